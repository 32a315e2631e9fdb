// Installed by the setup forms driver: where an information item is shown.
#pragma once

#include "HiiDatabase.h"

constexpr EFI_GUID ItemStringLocationProtocolGuid = {
    0xBD5C43F3, 0x7BEB, 0x4764, {0x85, 0x5C, 0x22, 0xA1, 0xD7, 0x93, 0xAD, 0xEC}};

struct ITEM_STRING_LOCATION_PROTOCOL {
  EFI_STATUS(EFIAPI *GetItemStringLocation)(UINT32 Item, EFI_HII_HANDLE *HiiHandle, UINT16 *StringId);
};
static_assert(sizeof(ITEM_STRING_LOCATION_PROTOCOL) == sizeof(void *));
