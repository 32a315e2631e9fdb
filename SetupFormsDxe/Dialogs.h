// The driver's dialogs: message dialogs built from string ids, the text-entry
// editors of the identification data, and the BIOS password dialogs.
#pragma once

#include <BaseLib/BaseLib.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/PasswordPopup.h>
#include <Protocol/PopupDialog.h>

// ---- message dialogs -------------------------------------------------------------

// The located dialog service, cached for the life of the driver.
[[nodiscard]] EFI_STATUS GetPopupDialogProtocol(POPUP_DIALOG_PROTOCOL **Interface);

// One dialog with one option; after LineCount come LineCount string ids, each
// in a full argument slot. The user's choice is not returned.
EFI_STATUS EFIAPI ShowDialog(UINTN TitleId, UINTN AttributeA, UINTN AttributeB, UINTN OptionId, UINTN LineCount,
                             ...);

// After AttributeB come LineCount line ids and, when OptionId is 0,
// OptionCount option ids (option k gives the value k).
EFI_STATUS EFIAPI ShowDialogEx(UINTN TitleId, UINTN OptionId, UINTN LineCount, UINTN OptionCount, UINT64 *Result,
                               UINTN AttributeA, UINTN AttributeB, ...);

// Puts one option record into Options[*Count]; the array takes one option.
[[nodiscard]] EFI_STATUS AddDialogOption(DialogOption **Options, UINTN *Count, EFI_STRING_ID StringId, UINT64 Value);

// The number of slots of the string arrays filled by AppendDialogString.
constexpr UINTN DIALOG_STRING_SLOTS = 10;
// Strings[*Count] := the dialog string StringId.
[[nodiscard]] EFI_STATUS AppendDialogString(CHAR16 **Strings, UINTN *Count, EFI_STRING_ID StringId);

// Drops the cached dialog service (at every driver start).
void ResetDialogState();

// ---- identification-data editors ------------------------------------------------------

// A text-entry dialog that shows Field (Characters characters) and writes the
// entered text into it. Field must be readable for Characters + 1 characters.
[[nodiscard]] EFI_STATUS EditTextDialog(CHAR16 *Field, UINT16 Characters, CHAR16 *Title, BOOLEAN ShowClearHint);
[[nodiscard]] EFI_STATUS EditTagField(UINT16 QuestionId);
[[nodiscard]] EFI_STATUS EditFeatureByte();
[[nodiscard]] EFI_STATUS EditBuildId();
[[nodiscard]] EFI_STATUS EditMudField(UINT16 QuestionId);

// ---- BIOS password dialogs ----------------------------------------------------------------

[[nodiscard]] EFI_STATUS CreatePasswordDialog(CHAR16 *Name);
[[nodiscard]] EFI_STATUS ChangePasswordDialog(CHAR16 *Name);
[[nodiscard]] EFI_STATUS CheckClearPasswordJumper();
[[nodiscard]] BOOLEAN VerifyAdminPassword();
void NotifyPasswordChange(CHAR16 *Name, UINT8 Set);
void ShowPasswordPolicy(PASSWORD_POPUP_PROTOCOL *Popup);
// ApplyPendingPasswords is declared with PendingPasswordFlag in ConfigAccess.h.
