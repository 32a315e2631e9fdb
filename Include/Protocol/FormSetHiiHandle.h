// Installed by the setup forms driver: the HII handle of a setup formset.
#pragma once

#include "HiiDatabase.h"

constexpr EFI_GUID FormSetHiiHandleProtocolGuid = {
    0x456D3AC5, 0xCAF0, 0x4E4A, {0xA0, 0x6C, 0x9E, 0xBE, 0x60, 0xD3, 0xC5, 0xF1}};

struct FORMSET_HII_HANDLE_PROTOCOL {
  // NULL when FormSetGuid is not one of the four setup formsets.
  EFI_HII_HANDLE(EFIAPI *GetFormSetHiiHandle)(const EFI_GUID *FormSetGuid);
};
static_assert(sizeof(FORMSET_HII_HANDLE_PROTOCOL) == sizeof(void *));
