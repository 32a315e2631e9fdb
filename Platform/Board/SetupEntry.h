// The board module that runs when the person enters setup, after the setup
// driver's entry and End of DXE and before the browser shows the first page.
// It sets the flag bytes that follow from the board's own state and that
// the setup driver leaves at 0:
//   SetupMiscMemFlags byte 1  1 while a BIOS administrator password is set
//   SetupMiscMemFlags byte 2  1 while a POST power-on password is set
//   SetupMiscMemFlags byte 0  1 (the pages are editable) when no
//                             administrator password is set, or when the
//                             person types it at the entry prompt (three
//                             tries); a wrong or cancelled prompt leaves it
//                             at 0 and the pages are view-only.
//   PwDisplay bytes 0 and 1   1 on view-only pages: the create and change
//                             items of both passwords are grayed too.
// and the flag bytes of features the board declares (Extra: a fingerprint
// reader, a device that is not there, ...). The flags are written into the
// variables the driver made, with the attributes they have; a variable the
// driver did not make is not created.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

class DxeCore;
class VariableStore;
class PasswordService;
class ScriptedDialogs;

class BoardSetupEntry {
 public:
  struct FlagByte {
    std::string Store;  // one of the driver's flag variables
    UINTN Offset;
    UINT8 Value;
  };
  enum class Unlock {
    Off,             // the module is switched off: nothing is set
    Locked,          // the password flags are left at the driver's zeros
    NoPassword,      // no administrator password: editable without a prompt
    Accepted,        // the administrator typed the password
    Refused,         // three wrong answers: view-only
    Cancelled,       // the prompt was left: view-only
    UnreadablePasswords,  // the password store cannot be read: view-only, no prompt
  };
  struct Outcome {
    Unlock How = Unlock::Off;
    UINTN Tries = 0;  // prompts shown
  };

  static constexpr UINTN PromptTries = 3;

  bool Enabled = true;
  // False keeps every password flag at the driver's zero (locked pages).
  bool SetsPasswordFlags = true;
  std::vector<FlagByte> Extra;

  // Why a flag byte cannot be set from outside (a byte this module derives,
  // a question's value, a byte the driver fills, a store or an offset that
  // does not exist); nothing when it can.
  static std::optional<std::string> CheckExtraFlag(const std::string &Store, UINTN Offset);
  // The settable flag bytes, for error messages and help ("Store:0,1 ...").
  static std::string ExtraFlagList();

  Outcome Run(DxeCore &Core, VariableStore &Variables, PasswordService &Passwords, ScriptedDialogs &Dialogs) const;

  static const char *UnlockName(Unlock How);
};

}  // namespace platform
