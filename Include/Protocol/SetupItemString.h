// Another platform module's service: writes the text of a setup information
// item into every language of the package list that shows it. EFI_SUCCESS
// means the text is now the item's string in every language; Text may be
// NULL (no text) and may be freed after the call.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID SetupItemStringProtocolGuid = {
    0x4C55150B, 0x5245, 0x4F24, {0xAE, 0x9E, 0x9C, 0xEA, 0x02, 0x55, 0xF9, 0x86}};

struct SETUP_ITEM_STRING_PROTOCOL {
  EFI_STATUS(EFIAPI *SetItemString)(UINTN Item, CHAR16 *Text);
};
static_assert(sizeof(SETUP_ITEM_STRING_PROTOCOL) == sizeof(void *));
