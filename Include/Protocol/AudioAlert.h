// Another platform module's service: sounds or shows the outcome of a
// password entry.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID AudioAlertProtocolGuid = {0xB4E3E727, 0xA140, 0x4F8E, {0xBC, 0xD5, 0x2D, 0x71, 0xD3, 0xDD, 0x52, 0x41}};

struct AUDIO_ALERT_PROTOCOL {
  EFI_STATUS(EFIAPI *AlertFailure)();  // member 0: a password entry failed
  EFI_STATUS(EFIAPI *AlertSuccess)();  // member 1: a password entry succeeded
};
static_assert(sizeof(AUDIO_ALERT_PROTOCOL) == 2 * sizeof(void *));
