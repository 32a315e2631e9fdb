// Shared set-up of the recovery module's tests: an emulated PEI core in the
// recovery boot mode, recovery block devices, and the module started the way
// the core starts it.
#pragma once

#include <FatRecoveryPei/FatRecoveryPei.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>
#include <Tests/Support/DiskImageTool.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace recoverytest {

using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;

// A sector with an MBR signature and up to four partition records.
inline std::vector<UINT8> MbrSector(const std::vector<MbrPartitionRecord> &Records, UINTN Size = 512) {
  std::vector<UINT8> Sector(Size, 0);
  for (UINTN Index = 0; Index < Records.size() && Index < 4; Index++) {
    std::memcpy(Sector.data() + MbrRecordOffset + 16 * Index, &Records[Index], sizeof(MbrPartitionRecord));
  }
  Sector[510] = 0x55;
  Sector[511] = 0xAA;
  return Sector;
}

inline MbrPartitionRecord Record(UINT8 OsType, UINT32 Start, UINT32 Size, UINT8 Boot = 0) {
  MbrPartitionRecord Result{};
  Result.BootIndicator = Boot;
  Result.OsType = OsType;
  Result.StartingLba = Start;
  Result.SizeInLba = Size;
  return Result;
}

// A partition of a hand-written GPT: first and last block, in the disk's
// blocks (64 bits, so any value a header can carry).
struct GptSpan {
  UINT64 Start;
  UINT64 End;
};

// The first blocks of a GPT disk of BlockSize-byte blocks, written with
// 64-bit arithmetic for the block sizes and entry sizes the partition tools
// cannot write into a file: a protective MBR, the header in block 1 and the
// entry array from block 2 (EntryCount entries of EntrySize bytes, the
// first Spans.size() of them used, basic-data type). CRCs are not filled
// in; the reader does not check them.
inline std::vector<UINT8> GptBlocks(UINTN BlockSize, UINT64 DiskBlocks, const std::vector<GptSpan> &Spans,
                                    UINT32 EntrySize = 128, UINT32 EntryCount = 128) {
  UINT64 ArrayBlocks = (static_cast<UINT64>(EntrySize) * EntryCount + BlockSize - 1) / BlockSize;
  std::vector<UINT8> Bytes((2 + ArrayBlocks) * BlockSize, 0);
  auto Put32 = [&](UINT64 At, UINT32 Value) { std::memcpy(Bytes.data() + At, &Value, 4); };
  auto Put64 = [&](UINT64 At, UINT64 Value) { std::memcpy(Bytes.data() + At, &Value, 8); };
  UINT64 ProtectiveBlocks = DiskBlocks - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFull : DiskBlocks - 1;
  std::vector<UINT8> Mbr = MbrSector({Record(0xEE, 1, static_cast<UINT32>(ProtectiveBlocks))}, BlockSize);
  std::copy(Mbr.begin(), Mbr.end(), Bytes.begin());
  const UINT64 Header = BlockSize;
  std::memcpy(Bytes.data() + Header, "EFI PART", 8);
  Put32(Header + 8, 0x00010000);  // revision 1.0
  Put32(Header + 12, 92);
  Put64(Header + 24, 1);               // MyLBA
  Put64(Header + 32, DiskBlocks - 1);  // AlternateLBA
  Put64(Header + 40, 2 + ArrayBlocks);
  Put64(Header + 48, DiskBlocks - 2 - ArrayBlocks);
  Put64(Header + 72, 2);  // PartitionEntryLBA
  Put32(Header + 80, EntryCount);
  Put32(Header + 84, EntrySize);
  constexpr UINT8 BasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
  for (UINTN Index = 0; Index < Spans.size() && Index < EntryCount; Index++) {
    UINT64 Entry = 2 * static_cast<UINT64>(BlockSize) + Index * static_cast<UINT64>(EntrySize);
    std::memcpy(Bytes.data() + Entry, BasicData, sizeof(BasicData));
    Bytes[Entry + 16] = static_cast<UINT8>(Index + 1);  // a unique partition GUID
    Put64(Entry + 32, Spans[Index].Start);
    Put64(Entry + 40, Spans[Index].End);
  }
  return Bytes;
}

// A memory-backed device of Blocks blocks whose first bytes are Head.
inline std::unique_ptr<BlockImageDevice> MemoryDevice(UINTN Blocks, UINTN BlockSize = 512,
                                                      EFI_PEI_BLOCK_DEVICE_TYPE Type = UsbMassStorage,
                                                      const std::vector<UINT8> &Head = {}) {
  std::vector<UINT8> Bytes(Blocks * BlockSize, 0);
  std::copy_n(Head.begin(), std::min(Head.size(), Bytes.size()), Bytes.begin());
  return BlockImageDevice::FromBytes(std::move(Bytes), BlockSize, Type);
}

// Where an entry of DeviceTable lies on its physical device, in bytes.
inline UINT64 AbsoluteOffset(const FatRecoveryPrivate *Private, UINT32 Index) {
  UINT64 Offset = 0;
  for (UINT32 Step = 0; Step < MaxRecoveryDevices && Private->DeviceTable[Index].IsPartition != 0; Step++) {
    Offset += Private->DeviceTable[Index].StartOffset;
    Index = Private->DeviceTable[Index].ParentIndex;
  }
  return Offset;
}

class RecoveryModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecoveryPrivate = nullptr;
    BlockCacheReplaceCounter = 0;
    Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
  }

  RecoveryBlockIoController &AddController() {
    Controllers.push_back(std::make_unique<RecoveryBlockIoController>());
    return *Controllers.back();
  }

  // A controller with one device, installed.
  BlockImageDevice &InstallDevice(std::unique_ptr<BlockImageDevice> Device) {
    RecoveryBlockIoController &Controller = AddController();
    BlockImageDevice &Added = Controller.AddDevice(std::move(Device));
    EXPECT_EQ(Controller.Install(Core), EFI_SUCCESS);
    return Added;
  }

  platform::PeimRun Start() {
    platform::PeimRunner Runner(Core);
    return Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  }

  FatRecoveryPrivate *Private() const { return RecoveryPrivate; }

  DeviceRecoveryModuleExPpi *Ppi() const {
    return static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  }
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard() const { return &Ppi()->Standard; }

  // An image file in the test's folder, made by a tool afterwards.
  std::string NewImage(const std::string &Name, UINT64 Bytes) {
    std::string Path = Temp.File(Name);
    EXPECT_TRUE(testsupport::CreateSparseImage(Path, Bytes)) << Path;
    return Path;
  }

  std::unique_ptr<BlockImageDevice> OpenImage(const std::string &Path, EFI_PEI_BLOCK_DEVICE_TYPE Type,
                                              UINTN BlockSize = 512) {
    std::string Error;
    std::unique_ptr<BlockImageDevice> Device = BlockImageDevice::OpenFile(Path, BlockSize, Type, &Error);
    EXPECT_NE(Device, nullptr) << Error;
    return Device;
  }

  platform::PeiCore Core;
  std::vector<std::unique_ptr<RecoveryBlockIoController>> Controllers;
  testsupport::TempDir Temp;
};

}  // namespace recoverytest
