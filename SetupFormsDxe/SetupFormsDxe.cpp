// Entry point of the setup forms driver.
#include <BaseLib/BaseLib.h>

extern "C" EFI_STATUS EFIAPI SetupFormsDxeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (void)ImageHandle;
  if (SystemTable == nullptr || SystemTable->BootServices == nullptr || SystemTable->RuntimeServices == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  InitializeDriverServices(SystemTable);
  return EFI_SUCCESS;
}
