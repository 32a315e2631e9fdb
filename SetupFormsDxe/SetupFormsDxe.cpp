// Globals of the setup forms driver, set by its entry point and used across
// the driver.
#include "SetupFormsDxe.h"

EFI_HANDLE DriverImageHandle = nullptr;
EFI_HII_STRING_PROTOCOL *HiiStringService = nullptr;
EFI_HII_DATABASE_PROTOCOL *HiiDatabaseService = nullptr;
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingService = nullptr;
SetupFormsPrivate *SetupFormsPrivates = nullptr;
EFI_HII_HANDLE DialogStringsHiiHandle = nullptr;
