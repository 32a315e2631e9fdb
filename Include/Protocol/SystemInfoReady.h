// Installed by the platform once the data of the system information pages is
// available. Only its installation matters; the interface carries nothing.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID SystemInfoReadyProtocolGuid = {
    0x769ECFD6, 0xAA42, 0x4DE4, {0x84, 0x1C, 0xE7, 0x74, 0xB7, 0x9D, 0x55, 0xBD}};
