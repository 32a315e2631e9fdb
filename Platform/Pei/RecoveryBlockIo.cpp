// Emulated recovery block devices. See RecoveryBlockIo.h.
#include "RecoveryBlockIo.h"

#include <Platform/Common/Trace.h>

#include <cstring>
#include <string>

namespace platform {

// Returns a device backed by the open file, or null with the reason in *Error when Error is given.
// Only whole blocks are addressable: a 1300-byte image with 512-byte blocks gives Blocks = 2 and
// LastBlock = 1, and Read cannot reach the last 276 bytes.
std::unique_ptr<BlockImageDevice> BlockImageDevice::OpenFile(const std::string &Path, UINTN BlockSize,
                                                             EFI_PEI_BLOCK_DEVICE_TYPE DeviceType,
                                                             std::string *Error) {
  auto Fail = [&](const std::string &Reason) -> std::unique_ptr<BlockImageDevice> {
    if (Error != nullptr) {
      *Error = Reason;
    }
    return nullptr;
  };
  if (BlockSize == 0) {
    return Fail("block size of " + Path + " must not be 0");
  }
  std::string Reason;
  std::optional<InputFile> File = InputFile::Open(Path, Reason, "image");
  if (!File) {
    return Fail(Reason);
  }
  UINT64 Size = File->Size();
  if (Size < BlockSize) {
    return Fail("image " + Path + " holds less than one block of " + std::to_string(BlockSize) + " bytes");
  }
  UINT64 Blocks = Size / BlockSize;
  // LastBlock is a UINTN, so this check keeps the cast below from truncating on 32-bit builds.
  // Blocks is at least 1 here, so the subtraction cannot wrap.
  if (Blocks - 1 > static_cast<UINT64>(static_cast<UINTN>(-1))) {
    return Fail("image " + Path + " has more blocks than the media information can report");
  }
  std::unique_ptr<BlockImageDevice> Device(new BlockImageDevice());
  Device->File = std::move(File);
  Device->FilePath = Path;
  Device->Size = Size;
  Device->BlockSize = BlockSize;
  Device->LastBlock = static_cast<UINTN>(Blocks - 1);
  Device->DeviceType = DeviceType;
  return Device;
}

// Unlike OpenFile, nothing is rejected. A zero block size makes Read answer EFI_DEVICE_ERROR, and
// an image shorter than one block still shows block 0: 100 bytes with 512-byte blocks read back as
// those bytes followed by 412 zeros.
std::unique_ptr<BlockImageDevice> BlockImageDevice::FromBytes(std::vector<UINT8> Bytes, UINTN BlockSize,
                                                              EFI_PEI_BLOCK_DEVICE_TYPE DeviceType) {
  std::unique_ptr<BlockImageDevice> Device(new BlockImageDevice());
  // The size must be taken before the vector is moved from.
  Device->Size = Bytes.size();
  Device->Memory = std::move(Bytes);
  Device->BlockSize = BlockSize;
  UINT64 Blocks = BlockSize == 0 ? 0 : Device->Size / BlockSize;
  Device->LastBlock = Blocks == 0 ? 0 : static_cast<UINTN>(Blocks - 1);
  Device->DeviceType = DeviceType;
  return Device;
}

BlockImageDevice::~BlockImageDevice() = default;

// Both ends are inclusive. Ranges accumulate until ClearFailures, and where several overlap a
// request, the one added first decides the status.
void BlockImageDevice::FailReads(EFI_PEI_LBA First, EFI_PEI_LBA Last, EFI_STATUS Status) {
  Failures.push_back({First, Last, Status});
}

void BlockImageDevice::ClearFailures() { Failures.clear(); }

const BlockReadCounters &BlockImageDevice::Counters() const { return Count; }
const BoundedLog<BlockReadRequest> &BlockImageDevice::Requests() const { return Log; }

// Also empties the request log; injected failures stay in force.
void BlockImageDevice::ResetCounters() {
  Count = {};
  Log.clear();
}

UINT64 BlockImageDevice::BackingSize() const { return Size; }
const std::string &BlockImageDevice::Path() const { return FilePath; }

// Returns false only when the file read fails. Bytes past the end of the backing count as zeros,
// so an Offset at or beyond Size succeeds with a cleared buffer.
bool BlockImageDevice::ReadBacking(UINT64 Offset, UINTN Length, UINT8 *Buffer) {
  // Only what the backing does not hold is cleared: the rest is read
  // straight into the caller's buffer, which for a capsule load is many
  // megabytes.
  UINT64 Available = Offset < Size ? Size - Offset : 0;
  UINTN Wanted = Available < Length ? static_cast<UINTN>(Available) : Length;
  std::memset(Buffer + Wanted, 0, Length - Wanted);
  if (Wanted == 0) {
    return true;
  }
  if (!File) {
    std::memcpy(Buffer, Memory.data() + Offset, Wanted);
    return true;
  }
  std::string Ignored;
  constexpr UINTN WindowSize = 32 * 1024;
  constexpr UINTN WindowAlignment = 4096;
  // Aligning the start down costs at most 4095 bytes, so a request of up to 28672 bytes always
  // fits a 32768-byte window. Larger ones bypass the windows and go straight to the caller's
  // buffer.
  if (Wanted > WindowSize - WindowAlignment) {
    return File->ReadAt(Offset, Buffer, Wanted, Ignored);
  }
  for (const ReadWindow &Window : Windows) {
    // Comparing differences rather than end offsets avoids overflow. A window of Length 0 can
    // never match, because Wanted is at least 1 here.
    if (Offset >= Window.Start && Offset - Window.Start <= Window.Length &&
        Window.Length - (Offset - Window.Start) >= Wanted) {
      std::memcpy(Buffer, Window.Bytes.data() + (Offset - Window.Start), Wanted);
      return true;
    }
  }
  // Windows are replaced in turn; a hit does not protect a window from being the next one
  // refilled.
  ReadWindow &Window = Windows[NextWindow];
  NextWindow = (NextWindow + 1) % ReadWindows;
  Window.Bytes.resize(WindowSize);
  // Offset 5000 gives Start 4096, and the copy then begins 904 bytes into the window.
  Window.Start = Offset - Offset % WindowAlignment;
  UINT64 Left = Size - Window.Start;
  UINTN Fill = Left < WindowSize ? static_cast<UINTN>(Left) : WindowSize;
  // Length stays 0 until the read succeeds, so a failed read cannot leave old bytes matching under
  // the new Start.
  Window.Length = 0;
  if (!File->ReadAt(Window.Start, Window.Bytes.data(), Fill, Ignored)) {
    return false;
  }
  Window.Length = Fill;
  std::memcpy(Buffer, Window.Bytes.data() + (Offset - Window.Start), Wanted);
  return true;
}

// Counters grow before any check, so rejected requests count too. The order of the checks decides
// which status wins when several apply, for example EFI_NO_MEDIA over EFI_BAD_BUFFER_SIZE.
EFI_STATUS BlockImageDevice::Read(EFI_PEI_LBA Lba, UINTN BufferSize, void *Buffer) {
  Count.Calls++;
  if (BlockSize != 0) {
    Count.Blocks += BufferSize / BlockSize;
  }
  Count.Bytes += BufferSize;
  auto Answer = [&](EFI_STATUS Status) {
    if (KeepRequests) {
      Log.push_back({Lba, BufferSize, Status});
    }
    return Status;
  };
  if (Buffer == nullptr) {
    return Answer(EFI_INVALID_PARAMETER);
  }
  if (!MediaPresent) {
    return Answer(EFI_NO_MEDIA);
  }
  if (BlockSize == 0) {
    return Answer(EFI_DEVICE_ERROR);
  }
  if (BufferSize % BlockSize != 0) {
    return Answer(EFI_BAD_BUFFER_SIZE);
  }
  // An empty read succeeds whatever the Lba, and leaving here keeps Blocks - 1 below from
  // wrapping.
  if (BufferSize == 0) {
    return Answer(EFI_SUCCESS);
  }
  UINT64 Blocks = BufferSize / BlockSize;
  // Lba is tested first so that LastBlock - Lba cannot wrap. With LastBlock 99, three blocks from
  // 98 give 2 > 1 and are refused.
  if (Lba > LastBlock || Blocks - 1 > LastBlock - Lba) {
    return Answer(EFI_INVALID_PARAMETER);
  }
  EFI_PEI_LBA End = Lba + Blocks - 1;
  for (const FailRange &Range : Failures) {
    // One shared block fails the whole request and leaves the buffer untouched: a range of 10 to
    // 10 fails a read of blocks 8 to 11.
    if (Range.First <= End && Lba <= Range.Last) {
      return Answer(Range.Status);
    }
  }
  if (!ReadBacking(Lba * BlockSize, BufferSize, static_cast<UINT8 *>(Buffer))) {
    return Answer(EFI_DEVICE_ERROR);
  }
  return Answer(EFI_SUCCESS);
}

// ---- the PPI instance -------------------------------------------------------

RecoveryBlockIoController::RecoveryBlockIoController() {
  Published.Ppi.GetNumberOfBlockDevices = GetNumberOfBlockDevices;
  Published.Ppi.GetBlockDeviceMediaInfo = GetBlockDeviceMediaInfo;
  Published.Ppi.ReadBlocks = ReadBlocks;
  // ControllerFrom gets back to the controller through this pointer, so the object must stay at
  // its address once the PPI is in use.
  Published.Owner = this;
}

// Takes ownership. The reference survives later additions, since the vector moves only its
// pointers. Device must not be null.
BlockImageDevice &RecoveryBlockIoController::AddDevice(std::unique_ptr<BlockImageDevice> Device) {
  Devices.push_back(std::move(Device));
  return *Devices.back();
}

UINTN RecoveryBlockIoController::DeviceCount() const { return Devices.size(); }
// Position counts from 0 whatever IndexBase is; at() throws when it is out of range.
BlockImageDevice &RecoveryBlockIoController::Device(UINTN Position) { return *Devices.at(Position); }

EFI_STATUS RecoveryBlockIoController::Install(PeiCore &Core) {
  // The core receives a pointer into this object, which must outlive its use. Callback
  // notifications fire inside this call, so devices they should find have to be added beforehand.
  return Core.InstallPpi(EfiPeiRecoveryBlockIoPpiGuid, &Published.Ppi);
}

EFI_PEI_RECOVERY_BLOCK_IO_PPI *RecoveryBlockIoController::Ppi() { return &Published.Ppi; }

BlockReadCounters RecoveryBlockIoController::Counters() const {
  BlockReadCounters Sum;
  for (const auto &Device : Devices) {
    Sum.Calls += Device->Counters().Calls;
    Sum.Blocks += Device->Counters().Blocks;
    Sum.Bytes += Device->Counters().Bytes;
  }
  return Sum;
}

void RecoveryBlockIoController::ResetCounters() {
  for (auto &Device : Devices) {
    Device->ResetCounters();
  }
}

BlockImageDevice *RecoveryBlockIoController::DeviceAt(UINTN DeviceIndex) {
  // With IndexBase 1 and two devices, 1 and 2 are valid while 0 and 3 give null. The first test
  // keeps the subtraction from wrapping.
  if (DeviceIndex < IndexBase || DeviceIndex - IndexBase >= Devices.size()) {
    return nullptr;
  }
  return Devices[DeviceIndex - IndexBase].get();
}

namespace {
RecoveryBlockIoController *ControllerFrom(EFI_PEI_RECOVERY_BLOCK_IO_PPI *This) {
  if (This == nullptr) {
    return nullptr;
  }
  // The cast requires Ppi to sit at offset 0 of Interface, and This to be the address of a
  // controller's Published.Ppi.
  return reinterpret_cast<RecoveryBlockIoController::Interface *>(This)->Owner;
}
}  // namespace

EFI_STATUS EFIAPI RecoveryBlockIoController::GetNumberOfBlockDevices(const EFI_PEI_SERVICES **,
                                                                     EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                                                     UINTN *Number) {
  RecoveryBlockIoController *Controller = ControllerFrom(This);
  if (Controller == nullptr || Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Controller->NumberOfDevicesCalls++;
  // An injected status leaves *Number unwritten, though the call has been counted.
  if (Controller->NumberOfDevicesStatus != EFI_SUCCESS) {
    return Controller->NumberOfDevicesStatus;
  }
  *Number = Controller->Devices.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecoveryBlockIoController::GetBlockDeviceMediaInfo(const EFI_PEI_SERVICES **,
                                                                     EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                                                     UINTN DeviceIndex,
                                                                     EFI_PEI_BLOCK_IO_MEDIA *MediaInfo) {
  RecoveryBlockIoController *Controller = ControllerFrom(This);
  if (Controller == nullptr || MediaInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Controller->MediaInfoCalls++;
  BlockImageDevice *Device = Controller->DeviceAt(DeviceIndex);
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Device->MediaInfoStatus != EFI_SUCCESS) {
    return Device->MediaInfoStatus;
  }
  MediaInfo->DeviceType = Device->DeviceType;
  // Absent media is reported here with EFI_SUCCESS; it is Read that answers EFI_NO_MEDIA.
  MediaInfo->MediaPresent = Device->MediaPresent ? TRUE : FALSE;
  MediaInfo->LastBlock = Device->LastBlock;
  MediaInfo->BlockSize = Device->BlockSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecoveryBlockIoController::ReadBlocks(const EFI_PEI_SERVICES **,
                                                        EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN DeviceIndex,
                                                        EFI_PEI_LBA StartLba, UINTN BufferSize, void *Buffer) {
  RecoveryBlockIoController *Controller = ControllerFrom(This);
  if (Controller == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BlockImageDevice *Device = Controller->DeviceAt(DeviceIndex);
  if (Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Read checks Buffer itself. Requests with a bad index return before this point, so they are
  // neither counted nor traced.
  EFI_STATUS Status = Device->Read(StartLba, BufferSize, Buffer);
  if (Tracing()) {
    UINTN Blocks = Device->BlockSize != 0 ? BufferSize / Device->BlockSize : 0;
    TraceLine("readblocks device " + std::to_string(DeviceIndex) + " lba " + std::to_string(StartLba) + " blocks " +
              std::to_string(Blocks) + " bytes " + std::to_string(BufferSize) + " status " + TraceStatus(Status));
  }
  return Status;
}

}  // namespace platform
