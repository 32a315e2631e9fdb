// Another platform module's service: told when a BIOS password was set or
// cleared. Its members are called without a This argument.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID PasswordChangeNotifyProtocolGuid = {
    0x5CEE1652, 0x7C4E, 0x4A1D, {0x8A, 0x77, 0x8A, 0x77, 0xBF, 0x5F, 0x1D, 0x2E}};

struct PASSWORD_CHANGE_NOTIFY_PROTOCOL {
  EFI_STATUS(EFIAPI *Reserved0)();
  // Member 1: Set is 1 when the named password was set, 0 when it was cleared.
  EFI_STATUS(EFIAPI *PasswordChanged)(CHAR16 *Name, UINT8 Set);
};
static_assert(OFFSET_OF(PASSWORD_CHANGE_NOTIFY_PROTOCOL, PasswordChanged) == sizeof(void *));
