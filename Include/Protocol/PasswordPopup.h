// Another platform module's service: the dialogs that read a password and
// show password messages. Its members are called without a This argument.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID PasswordPopupProtocolGuid = {
    0x6CFCB09A, 0xA74D, 0x4CC2, {0xB5, 0x80, 0x50, 0xE5, 0x68, 0x79, 0x88, 0xCF}};

struct PASSWORD_POPUP_PROTOCOL {
  // Member 0: reads one password of at most MaxLength characters. EFI_SUCCESS
  // with *Length characters in the pool buffer *Password (NULL when nothing
  // was entered; the caller wipes and frees it); EFI_ABORTED when cancelled.
  EFI_STATUS(EFIAPI *ReadPasswordPopup)(CHAR16 *Title, UINT8 Modal, CHAR16 **Prompts, UINT8 PromptCount,
                                        UINT16 MaxLength, UINT16 *Length, CHAR16 **Password);
  // Member 1: a message of LineCount lines with buttons.
  EFI_STATUS(EFIAPI *PasswordMessagePopup)(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, UINT8 ButtonCount,
                                           CHAR16 **Buttons, UINT16 Reserved, void *Result);
};
static_assert(OFFSET_OF(PASSWORD_POPUP_PROTOCOL, PasswordMessagePopup) == sizeof(void *));
