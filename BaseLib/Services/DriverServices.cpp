// The service tables of the running driver.
#include <BaseLib/BaseLib.h>

// Constant-initialised: set only by InitializeDriverServices, never by a
// constructor.
constinit EFI_SYSTEM_TABLE *DriverSystemTable = NULL;
constinit EFI_BOOT_SERVICES *DriverBootServices = NULL;
constinit EFI_RUNTIME_SERVICES *DriverRuntimeServices = NULL;

void InitializeDriverServices(EFI_SYSTEM_TABLE *SystemTable) {
  DriverSystemTable = SystemTable;
  DriverBootServices = SystemTable->BootServices;
  DriverRuntimeServices = SystemTable->RuntimeServices;
}
