// Another platform module's service: the 32 capability bytes of the platform.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID PlatformCapabilityProtocolGuid = {
    0xA1B8CF93, 0xF8C0, 0x440F, {0xAF, 0x50, 0x52, 0xEC, 0x4C, 0xF2, 0xA4, 0x2E}};

constexpr UINTN PLATFORM_CAPABILITY_RECORD_SIZE = 32;

struct PLATFORM_CAPABILITY_PROTOCOL {
  // Fills the 32-byte Buffer with one capability flag per byte.
  EFI_STATUS(EFIAPI *GetPlatformCapabilities)(void *Buffer);
};
static_assert(sizeof(PLATFORM_CAPABILITY_PROTOCOL) == sizeof(void *));
