// Another platform module's service: whether the machine is in factory access.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID FactoryAccessProtocolGuid = {
    0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

struct FACTORY_ACCESS_PROTOCOL {
  BOOLEAN(EFIAPI *QueryFactoryAccess)();
};
static_assert(sizeof(FACTORY_ACCESS_PROTOCOL) == sizeof(void *));
