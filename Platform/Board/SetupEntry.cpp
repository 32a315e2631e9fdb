#include "SetupEntry.h"

#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeCore.h>
#include <Platform/Dxe/PasswordService.h>
#include <Platform/Dxe/ScriptedDialogs.h>
#include <Platform/Dxe/VariableStore.h>

#include <algorithm>
#include <initializer_list>

namespace platform {

namespace {

constexpr const char16_t *MiscFlagsName = u"SetupMiscMemFlags";
constexpr UINTN PagesEditable = 0, AdminPasswordSet = 1, PowerOnPasswordSet = 2;
constexpr UINT64 AdminPasswordKey = 1;  // the service's key of "AdminPW"
// The prompt takes as many characters as the service keeps.
constexpr UINT16 PromptMaxLength = static_cast<UINT16>(PasswordService::MaxPasswordCharacters);

// The flag bytes a board declares from its hardware and features. The other
// bytes of these variables are set by this module (the password flags), are
// values of questions, or are filled by the setup driver itself.
struct SettableFlags {
  const char *Store;
  std::initializer_list<UINTN> Offsets;
};
const SettableFlags Settable[] = {
    {"SetupMiscMemFlags", {3, 4}},   // fingerprint reader present; fast boot not offered
    {"SetupMemFlags", {2}},          // full system information page
    {"SecurtiyMemFlags", {0, 6, 8}}, // TPM present; secure boot keys locked; device guard ready
    {"MudAndSysIdsDisplay", {0, 1}},
    {"RestoreApplyDisplay", {0, 1, 2, 3}},
    {"PwDisplay", {0, 1}},
};

std::u16string Wide(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

// Writes Value at Offset of a variable the driver made, keeping its size and
// attributes; false when it does not exist or is too short.
bool SetFlagByte(VariableStore &Variables, const std::u16string &Name, UINTN Offset, UINT8 Value) {
  const Variable *Found = Variables.Find(Name, SetupVarGuid);
  if (Found == nullptr || Offset >= Found->Data.size()) {
    return false;
  }
  std::vector<UINT8> Data = Found->Data;
  Data[Offset] = Value;
  return Variables.Set(Name.c_str(), &SetupVarGuid, Found->Attributes, Data.size(), Data.data()) == EFI_SUCCESS;
}

// View-only pages offer no password item and no restore or apply of
// settings either: whoever does not know the administrator password does
// not set or change the power-on password, nor restore settings from a USB
// device, save custom defaults or apply custom or factory defaults (items
// that byte 0 of SetupMiscMemFlags does not gray). This comes after the
// declared flags, which cannot open them again.
void LockViewOnlyItems(VariableStore &Variables) {
  (void)SetFlagByte(Variables, u"PwDisplay", 0, 1);
  (void)SetFlagByte(Variables, u"PwDisplay", 1, 1);
  for (UINTN Offset = 0; Offset < 4; Offset++) {
    (void)SetFlagByte(Variables, u"RestoreApplyDisplay", Offset, 1);
  }
}

// The entry prompt: up to three tries; true when the administrator password
// was typed. The typed text lives only in the dialog's pool buffer, which is
// wiped before it is freed.
bool AskAdministrator(DxeCore &Core, PasswordService &Passwords, ScriptedDialogs &Dialogs,
                      BoardSetupEntry::Outcome &Result) {
  CHAR16 Title[] = u"BIOS Administrator Password";
  CHAR16 Enter[] = u"Enter BIOS Administrator Password";
  CHAR16 Wrong[] = u"Invalid Password";
  for (UINTN Try = 0; Try < BoardSetupEntry::PromptTries; Try++) {
    CHAR16 *Prompts[] = {Wrong, Enter};
    CHAR16 **Shown = Try == 0 ? Prompts + 1 : Prompts;
    UINT8 Count = Try == 0 ? 1 : 2;
    UINT16 Length = 0;
    CHAR16 *Password = nullptr;
    Result.Tries++;
    uint64_t Before = Dialogs.Shown().Recorded();
    EFI_STATUS Status =
        Dialogs.ReadPasswordPopup(Title, Shown, Count, PromptMaxLength, &Length, &Password);
    Dialogs.TraceShownSince(Before);
    if (Status != EFI_SUCCESS) {
      if (Password != nullptr) {
        std::fill(Password, Password + Length, u'\0');
        Core.FreePool(Password);
      }
      Result.How = BoardSetupEntry::Unlock::Cancelled;
      return false;
    }
    bool Right = Password != nullptr &&
                 Passwords.VerifyPassword(AdminPasswordKey, Password, static_cast<UINTN>(Length) * sizeof(CHAR16));
    if (Password != nullptr) {
      std::fill(Password, Password + Length, u'\0');
      Core.FreePool(Password);
    }
    if (Right) {
      Result.How = BoardSetupEntry::Unlock::Accepted;
      return true;
    }
  }
  Result.How = BoardSetupEntry::Unlock::Refused;
  return false;
}

}  // namespace

std::optional<std::string> BoardSetupEntry::CheckExtraFlag(const std::string &Store, UINTN Offset) {
  for (const SettableFlags &Flags : Settable) {
    if (Store != Flags.Store) {
      continue;
    }
    if (std::find(Flags.Offsets.begin(), Flags.Offsets.end(), Offset) != Flags.Offsets.end()) {
      return std::nullopt;
    }
    if (Store == "SetupMiscMemFlags" && Offset <= PowerOnPasswordSet) {
      return "the board sets " + Store + " bytes 0 to 2 from the passwords";
    }
    return "byte " + std::to_string(Offset) + " of " + Store + " is not a flag the board sets";
  }
  return "not a flag variable of the board";
}

std::string BoardSetupEntry::ExtraFlagList() {
  std::string List;
  for (const SettableFlags &Flags : Settable) {
    List += (List.empty() ? "" : " ") + std::string(Flags.Store) + ":";
    bool First = true;
    for (UINTN Offset : Flags.Offsets) {
      List += (First ? "" : ",") + std::to_string(Offset);
      First = false;
    }
  }
  return List;
}

const char *BoardSetupEntry::UnlockName(Unlock How) {
  switch (How) {
    case Unlock::Off:
      return "off";
    case Unlock::Locked:
      return "locked";
    case Unlock::NoPassword:
      return "no-password";
    case Unlock::Accepted:
      return "accepted";
    case Unlock::Refused:
      return "refused";
    case Unlock::Cancelled:
      return "cancelled";
    case Unlock::UnreadablePasswords:
      return "unreadable-passwords";
  }
  return "?";
}

BoardSetupEntry::Outcome BoardSetupEntry::Run(DxeCore &Core, VariableStore &Variables, PasswordService &Passwords,
                                              ScriptedDialogs &Dialogs) const {
  Outcome Result;
  if (!Enabled) {
    return Result;
  }
  for (const FlagByte &Flag : Extra) {
    if (!CheckExtraFlag(Flag.Store, Flag.Offset)) {
      (void)SetFlagByte(Variables, Wide(Flag.Store), Flag.Offset, Flag.Value);
    }
  }
  if (!SetsPasswordFlags) {
    Result.How = Unlock::Locked;
  } else {
    // The committed state: what a person who enters setup finds.
    std::optional<bool> Admin = Passwords.StoredSet(u"AdminPW");
    std::optional<bool> PowerOn = Passwords.StoredSet(u"PowerOnPW");
    if (!Admin || !PowerOn) {
      // Nothing can be verified against a store that cannot be read: the
      // pages stay view-only rather than open to anyone.
      Result.How = Unlock::UnreadablePasswords;
      LockViewOnlyItems(Variables);
    } else {
      (void)SetFlagByte(Variables, MiscFlagsName, AdminPasswordSet, *Admin ? 1 : 0);
      (void)SetFlagByte(Variables, MiscFlagsName, PowerOnPasswordSet, *PowerOn ? 1 : 0);
      bool Editable = !*Admin;
      if (*Admin) {
        Editable = AskAdministrator(Core, Passwords, Dialogs, Result);
      } else {
        Result.How = Unlock::NoPassword;
      }
      (void)SetFlagByte(Variables, MiscFlagsName, PagesEditable, Editable ? 1 : 0);
      if (!Editable) {
        LockViewOnlyItems(Variables);
      }
    }
  }
  return Result;
}

}  // namespace platform
