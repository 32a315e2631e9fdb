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
