// Emulated recovery block devices and the EFI_PEI_RECOVERY_BLOCK_IO_PPI
// instances that serve them.
//
// Usage:
//
//   std::string Error;
//   auto Disk = platform::BlockImageDevice::OpenFile("stick.img", 512, UsbMassStorage, &Error);
//   if (!Disk) { ... Error says why ... }
//   platform::RecoveryBlockIoController Usb;
//   platform::BlockImageDevice &Stick = Usb.AddDevice(std::move(Disk));
//   Usb.Install(Core);                 // InstallPpi through the services: notifications fire
//   ...
//   Stick.Counters().Calls / .Blocks / .Bytes, Stick.Requests()  // every ReadBlocks call
//   Stick.FailReads(100, 199);         // reads touching LBAs 100..199 fail with EFI_DEVICE_ERROR
//
// A device reports the media information in its public fields, which tests
// may change (a LastBlock smaller or larger than the image, an absent medium,
// an odd block size); reads are checked against what it reports. Blocks the
// backing does not hold (beyond the end of the image) read as zeros.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Platform/Common/Files.h>
#include <Ppi/RecoveryBlockIo.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeiCore.h"

namespace platform {

struct BlockReadRequest {
  EFI_PEI_LBA Lba = 0;
  UINTN BufferSize = 0;
  EFI_STATUS Status = EFI_SUCCESS;
};

struct BlockReadCounters {
  UINT64 Calls = 0;   // every ReadBlocks call that reached the device
  UINT64 Blocks = 0;  // blocks those calls asked for
  UINT64 Bytes = 0;   // bytes those calls asked for
};

class BlockImageDevice {
 public:
  // A read-only device backed by the image file at Path. LastBlock is the
  // last whole block of the file. Returns nullptr with a one-line reason in
  // *Error when the file cannot be opened or holds less than one block.
  static std::unique_ptr<BlockImageDevice> OpenFile(const std::string &Path, UINTN BlockSize,
                                                    EFI_PEI_BLOCK_DEVICE_TYPE DeviceType, std::string *Error);
  // A device backed by Bytes; LastBlock covers the whole blocks of Bytes
  // (at least block 0).
  static std::unique_ptr<BlockImageDevice> FromBytes(std::vector<UINT8> Bytes, UINTN BlockSize,
                                                     EFI_PEI_BLOCK_DEVICE_TYPE DeviceType);
  ~BlockImageDevice();
  BlockImageDevice(const BlockImageDevice &) = delete;
  BlockImageDevice &operator=(const BlockImageDevice &) = delete;

  // The media information the device reports.
  EFI_PEI_BLOCK_DEVICE_TYPE DeviceType = UsbMassStorage;
  bool MediaPresent = true;
  UINTN LastBlock = 0;
  UINTN BlockSize = 512;
  // When not EFI_SUCCESS, GetBlockDeviceMediaInfo answers this for the device.
  EFI_STATUS MediaInfoStatus = EFI_SUCCESS;
  // Whether every ReadBlocks call is kept for Requests(); the counters are
  // kept either way. A front end that only reports the counters turns it off.
  bool KeepRequests = true;

  // Reads that touch any LBA in First..Last fail with Status.
  void FailReads(EFI_PEI_LBA First, EFI_PEI_LBA Last, EFI_STATUS Status = EFI_DEVICE_ERROR);
  void ClearFailures();

  const BlockReadCounters &Counters() const;
  const BoundedLog<BlockReadRequest> &Requests() const;
  void ResetCounters();

  // The ReadBlocks contract for this device.
  EFI_STATUS Read(EFI_PEI_LBA Lba, UINTN BufferSize, void *Buffer);

  // Bytes of the backing (file or memory), for tests that compare.
  UINT64 BackingSize() const;
  const std::string &Path() const;

 private:
  BlockImageDevice() = default;
  bool ReadBacking(UINT64 Offset, UINTN Length, UINT8 *Buffer);

  struct FailRange {
    EFI_PEI_LBA First;
    EFI_PEI_LBA Last;
    EFI_STATUS Status;
  };
  std::optional<InputFile> File;  // the image file; none for a device in memory
  std::string FilePath;
  std::vector<UINT8> Memory;
  UINT64 Size = 0;
  std::vector<FailRange> Failures;
  // Pieces of the backing file around the last small reads: directory and
  // FAT walks read one block at a time, alternating between the FAT and
  // the folder, and one read of the file serves many of them. Large reads
  // go straight into the caller's buffer.
  struct ReadWindow {
    std::vector<UINT8> Bytes;
    UINT64 Start = 0;
    UINTN Length = 0;
  };
  static constexpr UINTN ReadWindows = 4;
  ReadWindow Windows[ReadWindows];
  UINTN NextWindow = 0;
  BlockReadCounters Count;
  BoundedLog<BlockReadRequest> Log;
};

// One EFI_PEI_RECOVERY_BLOCK_IO_PPI instance: the devices of one recovery
// controller, numbered from 0 in the order added (IndexBase 1 numbers them
// from 1 instead).
class RecoveryBlockIoController {
 public:
  RecoveryBlockIoController();
  RecoveryBlockIoController(const RecoveryBlockIoController &) = delete;
  RecoveryBlockIoController &operator=(const RecoveryBlockIoController &) = delete;

  BlockImageDevice &AddDevice(std::unique_ptr<BlockImageDevice> Device);
  UINTN DeviceCount() const;
  BlockImageDevice &Device(UINTN Position);

  // Installs the PPI through Core's InstallPpi service (so notifications
  // registered for the block-I/O PPI fire).
  EFI_STATUS Install(PeiCore &Core);
  EFI_PEI_RECOVERY_BLOCK_IO_PPI *Ppi();

  UINTN IndexBase = 0;
  // When not EFI_SUCCESS, GetNumberOfBlockDevices answers this.
  EFI_STATUS NumberOfDevicesStatus = EFI_SUCCESS;
  UINT64 NumberOfDevicesCalls = 0;
  UINT64 MediaInfoCalls = 0;

  // Sum of the devices' counters.
  BlockReadCounters Counters() const;
  void ResetCounters();

  struct Interface {
    EFI_PEI_RECOVERY_BLOCK_IO_PPI Ppi;
    RecoveryBlockIoController *Owner;
  };

 private:
  BlockImageDevice *DeviceAt(UINTN DeviceIndex);
  static EFI_STATUS EFIAPI GetNumberOfBlockDevices(const EFI_PEI_SERVICES **PeiServices,
                                                   EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN *Number);
  static EFI_STATUS EFIAPI GetBlockDeviceMediaInfo(const EFI_PEI_SERVICES **PeiServices,
                                                   EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN DeviceIndex,
                                                   EFI_PEI_BLOCK_IO_MEDIA *MediaInfo);
  static EFI_STATUS EFIAPI ReadBlocks(const EFI_PEI_SERVICES **PeiServices, EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                      UINTN DeviceIndex, EFI_PEI_LBA StartLba, UINTN BufferSize, void *Buffer);

  Interface Published{};
  std::vector<std::unique_ptr<BlockImageDevice>> Devices;
};

}  // namespace platform
