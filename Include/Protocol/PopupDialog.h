// Another platform module's service: modal text dialogs. Its members are
// called without a This argument.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID PopupDialogProtocolGuid = {0xB8C7206A, 0x9ADC, 0x4D4B, {0x9B, 0x53, 0xCC, 0xAF, 0x64, 0x1A, 0x56, 0x5D}};

// One line of a dialog: a flag byte (1 marks the clear hint of a text-entry
// dialog, 0 an ordinary line) and the text, unaligned behind four zero bytes.
#pragma pack(push, 1)
struct DialogLine {
  UINT8 Flag;
  UINT8 Reserved[4];
  CHAR16 *Text;
};
#pragma pack(pop)
static_assert(sizeof(DialogLine) == 5 + sizeof(void *));
static_assert(OFFSET_OF(DialogLine, Text) == 5);

// One option of a message dialog: its text and the value a choice of it gives.
struct DialogOption {
  CHAR16 *Text;
  UINT64 Value;
};
static_assert(sizeof(void *) != 8 || sizeof(DialogOption) == 16);
static_assert(sizeof(void *) != 8 || OFFSET_OF(DialogOption, Value) == 8);

constexpr UINT8 DIALOG_LINE_PLAIN = 0;
constexpr UINT8 DIALOG_LINE_CLEAR_HINT = 1;

struct POPUP_DIALOG_PROTOCOL {
  EFI_STATUS(EFIAPI *Reserved0)();
  EFI_STATUS(EFIAPI *Reserved1)();
  EFI_STATUS(EFIAPI *Reserved2)();
  // Member 3: a message dialog. Lines and Options are NULL-terminated arrays;
  // *Result receives the Value of the chosen option.
  EFI_STATUS(EFIAPI *CreatePopup)(CHAR16 *Title, UINTN Reserved, DialogLine **Lines, DialogOption **Options,
                                  UINT8 Modal, UINT8 Reserved2, UINT16 Reserved3, UINT64 *Result,
                                  UINT8 AttributeA, UINT8 AttributeB);
  // Member 4: a text-entry dialog of at most MaxLength characters. On
  // EFI_SUCCESS, *Text is a pool buffer (the caller frees it) holding *Length
  // characters; *Length is 0 when nothing was entered. Any other status: the
  // user left the dialog without input.
  EFI_STATUS(EFIAPI *CreateInputPopup)(CHAR16 *Title, UINTN Reserved, DialogLine **Lines, void *Options,
                                       UINT16 MaxLength, UINT16 *Length, CHAR16 **Text);
};
static_assert(OFFSET_OF(POPUP_DIALOG_PROTOCOL, CreatePopup) == 3 * sizeof(void *));
static_assert(OFFSET_OF(POPUP_DIALOG_PROTOCOL, CreateInputPopup) == 4 * sizeof(void *));
