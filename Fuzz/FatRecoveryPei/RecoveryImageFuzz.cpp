// Feeds one disk image to the recovery image locator: the image is served as
// a USB stick, the module runs its discovery (partitions and FAT volumes),
// counts the capsules and loads the first one. Whatever the bytes, the module
// must answer with statuses, never read or write outside the device or its
// buffers, and never loop without end.
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Larger capsules are not loaded: the buffer would have to be that large,
// and the loop that fills it is the same for every size.
constexpr UINTN MaxLoadBytes = 16u << 20;

std::vector<UINT8> FirmwareIdRecord() {
  std::vector<UINT8> Record(0x260, 0);
  Record[0x240] = 'R';
  Record[0x241] = '0';
  Record[0x242] = '7';
  Record[0x258] = 2;
  Record[0x25A] = 45;
  return Record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 512) {
    return 0;
  }
  // The module builds no HOBs: a small HOB list keeps every run cheap.
  platform::PeiCoreLimits Limits;
  Limits.HobListBytes = 64 * 1024;
  platform::PeiCore Core(Limits);
  Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
  Core.MapFirmwareIdRecord(0xFFE00000, FirmwareIdRecord());
  platform::RecoveryBlockIoController Controller;
  Controller.AddDevice(platform::BlockImageDevice::FromBytes(std::vector<UINT8>(Data, Data + Size), 512,
                                                             UsbMassStorage));
  if (Controller.Install(Core) != EFI_SUCCESS) {
    return 0;
  }
  RecoveryPrivate = nullptr;
  BlockCacheReplaceCounter = 0;
  platform::PeimRunner Runner(Core);
  Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  auto *Ppi = static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  if (Ppi == nullptr) {
    return 0;
  }
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard = &Ppi->Standard;
  UINTN Count = 0;
  Standard->GetNumberRecoveryCapsules(Core.Services(), Standard, &Count);
  if (Count == 0) {
    return 0;
  }
  UINTN CapsuleSize = 0;
  EFI_GUID Type{};
  if (Standard->GetRecoveryCapsuleInfo(Core.Services(), Standard, 0, &CapsuleSize, &Type) != EFI_SUCCESS ||
      CapsuleSize > MaxLoadBytes) {
    return 0;
  }
  // Exactly the size the info call reported: ASan catches a byte beyond it.
  std::vector<UINT8> Buffer(CapsuleSize);
  Standard->LoadRecoveryCapsule(Core.Services(), Standard, 0, Buffer.data());
  return 0;
}
