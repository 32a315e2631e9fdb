// BIOS password dialogs: create, change and clear the administrator and
// power-on passwords through the platform's password popup and password
// service, the clear-password jumper check, the administrator check before a
// restore of the security defaults, the policy dialog, and the hand-off of
// pending passwords after a save.
//
// An entered password lives only in the pool buffer the popup returned; it
// is overwritten with zeros over its whole length before that buffer is
// freed, on every path.
#include <Guid/VariableNamespaces.h>
#include <Protocol/AudioAlert.h>
#include <Protocol/PasswordChangeNotify.h>
#include <Protocol/PasswordServices.h>

#include "ConfigAccess.h"
#include "ConfigStrings.h"
#include "Dialogs.h"
#include "SetupFormsDxe.h"

namespace {

// Dialog string ids.
constexpr EFI_STRING_ID STR_EMPTY = 202;
constexpr EFI_STRING_ID STR_ADMIN_TITLE = 805;
constexpr EFI_STRING_ID STR_POWER_ON_TITLE = 806;
constexpr EFI_STRING_ID STR_ADMIN_CHANGE_TITLE = 808;
constexpr EFI_STRING_ID STR_POWER_ON_CHANGE_TITLE = 810;
constexpr EFI_STRING_ID STR_ADMIN_PROMPT = 811;
constexpr EFI_STRING_ID STR_POWER_ON_PROMPT = 812;
constexpr EFI_STRING_ID STR_CONFIRM_PROMPT = 813;
constexpr EFI_STRING_ID STR_NOT_THE_SAME = 814;
constexpr EFI_STRING_ID STR_MUST_CONTAIN_CHARACTERS = 815;
constexpr EFI_STRING_ID STR_OK = 816;
constexpr EFI_STRING_ID STR_OLD_PROMPT = 817;
constexpr EFI_STRING_ID STR_NEW_PROMPT = 818;
constexpr EFI_STRING_ID STR_INVALID_PASSWORD = 819;
constexpr EFI_STRING_ID STR_POLICY_ERROR = 820;
constexpr EFI_STRING_ID STR_POLICY_CRITERIA = 821;
constexpr EFI_STRING_ID STR_POLICY_MINIMUM_LENGTH = 822;
constexpr EFI_STRING_ID STR_POLICY_NO_SPACES = 823;
constexpr EFI_STRING_ID STR_POLICY_TITLE = 931;
constexpr EFI_STRING_ID STR_POLICY_SYMBOL = 932;
constexpr EFI_STRING_ID STR_POLICY_NUMBER = 933;
constexpr EFI_STRING_ID STR_POLICY_UPPER_CASE = 934;
constexpr EFI_STRING_ID STR_POLICY_LOWER_CASE = 935;
constexpr EFI_STRING_ID STR_JUMPER_REMOVED = 957;
constexpr EFI_STRING_ID STR_JUMPER_REPLACE = 958;
constexpr EFI_STRING_ID STR_JUMPER_BLANK = 959;
constexpr EFI_STRING_ID STR_JUMPER_TITLE = 960;
constexpr EFI_STRING_ID STR_JUMPER_CONFIRM = 961;

constexpr UINT16 PASSWORD_MAX_LENGTH = 32;
constexpr UINT8 PASSWORD_MODAL = 1;
constexpr UINT8 PASSWORD_SERVICE_MODE = 1;
constexpr UINT64 SET_PASSWORD_PARAM = 0xFFFFFFFF;

// KV_SecurityOptions as read here.
constexpr UINTN SECURITY_OPTIONS_SIZE = 15;
// Byte offsets into the variable. The minimum length fills bytes 0 and 1, so the single-byte
// settings start at 2.
constexpr UINTN POLICY_MINIMUM_LENGTH = 0;  // UINT16
constexpr UINTN POLICY_SYMBOL = 2;
constexpr UINTN POLICY_NUMBER = 3;
constexpr UINTN POLICY_UPPER_CASE = 4;
constexpr UINTN POLICY_LOWER_CASE = 5;
constexpr UINTN POLICY_SPACES_ALLOWED = 6;
// The highest offset read plus one, 6 + 1 = 7; ShowPasswordPolicy shows nothing for a shorter
// variable.
constexpr UINTN POLICY_BYTES_READ = POLICY_SPACES_ALLOWED + 1;
constexpr UINTN CLEAR_PASSWORD_JUMPER = 11;
constexpr UINT8 JUMPER_HONOURED = 1;
// Counted in characters, so the buffer takes 500 * 2 = 1000 bytes.
constexpr UINTN POLICY_LINE_CHARACTERS = 500;

// The texts of one password's dialogs.
struct PasswordTexts {
  const CHAR16 *Name;
  EFI_STRING_ID CreateTitle;
  EFI_STRING_ID CreatePrompt;
  EFI_STRING_ID ChangeTitle;
};
constexpr PasswordTexts KnownPasswords[] = {
    {u"AdminPW", STR_ADMIN_TITLE, STR_ADMIN_PROMPT, STR_ADMIN_CHANGE_TITLE},
    {u"PowerOnPW", STR_POWER_ON_TITLE, STR_POWER_ON_PROMPT, STR_POWER_ON_CHANGE_TITLE},
};
// Any other name gets empty texts (and an empty prompt).
constexpr PasswordTexts OtherPassword = {nullptr, STR_EMPTY, STR_EMPTY, STR_EMPTY};

// Returns a reference to a constant and always finds one: a name outside the table gets
// OtherPassword, whose null Name is never compared because it is not in the table.
const PasswordTexts &TextsFor(const CHAR16 *Name) {
  for (const PasswordTexts &Texts : KnownPasswords) {
    if (NameIs(Name, Texts.Name)) {
      return Texts;
    }
  }
  return OtherPassword;
}

// The text is a fresh allocation the caller frees, and null when neither the platform language nor
// English provides it.
CHAR16 *DialogText(EFI_STRING_ID StringId) { return GetStringOrEnglish(DialogStringsHiiHandle, StringId); }

// One entered password: the popup's pool buffer and its length in characters.
struct PasswordEntry {
  CHAR16 *Text = nullptr;
  UINT16 Length = 0;

  bool Empty() const { return Text == nullptr || Length == 0; }
  // The length without a terminator, in bytes: 8 characters give 16. The password service is
  // handed this value, and WipeEntry clears this many bytes.
  UINTN Bytes() const { return Text == nullptr ? 0 : static_cast<UINTN>(Length) * sizeof(CHAR16); }
};

// Overwrites the entry with zeros over its whole length and frees it. The
// stores go through a volatile pointer so they cannot be dropped as dead
// before the free.
void WipeEntry(PasswordEntry &Entry) {
  if (Entry.Text != nullptr) {
    volatile UINT8 *Bytes = reinterpret_cast<volatile UINT8 *>(Entry.Text);
    for (UINTN Index = 0; Index < Entry.Bytes(); Index++) {
      Bytes[Index] = 0;
    }
    FreeAndClear(&Entry.Text);
  }
  // Reset last, because Bytes() derives the wipe range from Length. Clearing it earlier would free
  // the text without overwriting it.
  Entry.Length = 0;
}

// The lengths are compared first, so the byte comparison never runs past the shorter text. Callers
// rule out empty entries before, so both pointers are set here.
bool SameEntries(const PasswordEntry &A, const PasswordEntry &B) {
  return A.Length == B.Length && CompareBytes(A.Text, B.Text, A.Bytes()) == 0;
}

// Asks for one password with one prompt. A popup that fails leaves no entry.
EFI_STATUS ReadEntry(PASSWORD_POPUP_PROTOCOL *Popup, CHAR16 *Title, CHAR16 *Prompt, PasswordEntry &Entry) {
  // The popup takes an array of prompts; here it always has one element, matching the count of 1
  // in the call.
  CHAR16 *Prompts[1] = {Prompt};
  EFI_STATUS Status =
      Popup->ReadPasswordPopup(Title, PASSWORD_MODAL, Prompts, 1, PASSWORD_MAX_LENGTH, &Entry.Length, &Entry.Text);
  if (Status != EFI_SUCCESS) {
    WipeEntry(Entry);
  }
  return Status;
}

// Finds a protocol by GUID. A success that delivers a null interface is turned into EFI_NOT_FOUND,
// so callers need to check only the status; on failure the output pointer is null.
template <typename Protocol>
EFI_STATUS Locate(const EFI_GUID &Guid, Protocol **Interface) {
  void *Found = nullptr;
  EFI_STATUS Status = DriverBootServices->LocateProtocol(&Guid, nullptr, &Found);
  if (Status == EFI_SUCCESS && Found == nullptr) {
    Status = EFI_NOT_FOUND;
  }
  *Interface = Status == EFI_SUCCESS ? static_cast<Protocol *>(Found) : nullptr;
  return Status;
}

// A message of one line with the dialog's title and "OK".
void ShowPasswordMessage(EFI_STRING_ID TitleId, EFI_STRING_ID LineId) {
  (void)ShowDialog(TitleId, 0, 0, STR_OK, 1, UINTN{LineId});
}

// The service and the popup both, and the service's consent to a change.
EFI_STATUS LocatePasswordProtocols(PASSWORD_SERVICES_PROTOCOL **Services, PASSWORD_POPUP_PROTOCOL **Popup) {
  EFI_STATUS Status = Locate(PasswordServicesProtocolGuid, Services);
  if (Status == EFI_SUCCESS) {
    Status = Locate(PasswordPopupProtocolGuid, Popup);
  }
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = (*Services)->CheckPasswordChangeAllowed();
  // EFI_ALREADY_STARTED counts as consent too. Any other answer becomes EFI_WRITE_PROTECTED, so
  // the service's own status does not reach the dialogs' callers.
  return Status == EFI_SUCCESS || Status == EFI_ALREADY_STARTED ? EFI_SUCCESS : EFI_WRITE_PROTECTED;
}

// GetPasswordInfo for Name with the record size the service expects.
EFI_STATUS ReadPasswordInfo(PASSWORD_SERVICES_PROTOCOL *Services, const CHAR16 *Name, PasswordInfoRecord &Record,
                            UINTN &Exists) {
  CHAR16 Owner[1] = {0};
  UINTN Size = sizeof(Record);
  // Record and Exists get defined values before the call, so a failing service does not leave the
  // caller with stack contents.
  ZeroBytes(&Record, sizeof(Record));
  Exists = 0;
  return Services->GetPasswordInfo(const_cast<CHAR16 *>(Name), Owner, &Size, &Record, &Exists);
}

// The key names the password in the later verify, change and clear calls. It is meaningful only
// after ReadPasswordInfo has filled the record.
UINT64 KeyOf(const PasswordInfoRecord &Record) {
  UINT64 Key;
  CopyBytes(&Key, Record.Key, sizeof(Key));
  return Key;
}

// Sounds the outcome of an administrator password entry when the audio
// alert is turned on.
void AlertPasswordOutcome(bool Accepted) {
  // The order matters: the setting is loaded first and its pointer tested before it is indexed.
  // Both of its first two bytes must be nonzero for a sound.
  if (LoadAudioAlertSetting() != EFI_SUCCESS || AudioAlertService == nullptr || AudioAlertSetting == nullptr ||
      AudioAlertSetting[0] == 0 || AudioAlertSetting[1] == 0) {
    return;
  }
  (void)(Accepted ? AudioAlertService->AlertSuccess() : AudioAlertService->AlertFailure());
}

}  // namespace

// Asks for the new password twice and sets it when both entries agree. Empty or differing entries
// are answered with a message and still return EFI_SUCCESS, so the status alone does not tell that
// a password was set.
EFI_STATUS CreatePasswordDialog(CHAR16 *Name) {
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PASSWORD_SERVICES_PROTOCOL *Services = nullptr;
  PASSWORD_POPUP_PROTOCOL *Popup = nullptr;
  EFI_STATUS Status = LocatePasswordProtocols(&Services, &Popup);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  const PasswordTexts &Texts = TextsFor(Name);

  // A password that is set already is changed, not created.
  PasswordInfoRecord Record;
  UINTN Exists = 0;
  // Only EFI_NOT_FOUND together with Exists 0 lets creation go on. Any other result, a failing
  // service included, ends as EFI_ALREADY_STARTED.
  if (ReadPasswordInfo(Services, Name, Record, Exists) != EFI_NOT_FOUND || Exists != 0) {
    return EFI_ALREADY_STARTED;
  }

  CHAR16 *Title = DialogText(Texts.CreateTitle);
  CHAR16 *Prompt = DialogText(Texts.CreatePrompt);
  CHAR16 *Confirm = DialogText(STR_CONFIRM_PROMPT);
  PasswordEntry First;
  PasswordEntry Second;
  Status = ReadEntry(Popup, Title, Prompt, First);
  if (Status == EFI_SUCCESS) {
    Status = ReadEntry(Popup, Title, Confirm, Second);
  }
  if (Status == EFI_SUCCESS) {
    // Emptiness is tested before equality, since two empty entries would otherwise count as the
    // same.
    if (First.Empty() || Second.Empty()) {
      ShowPasswordMessage(Texts.CreateTitle, STR_MUST_CONTAIN_CHARACTERS);
    } else if (!SameEntries(First, Second)) {
      ShowPasswordMessage(Texts.CreateTitle, STR_NOT_THE_SAME);
    } else {
      UINT64 Param = SET_PASSWORD_PARAM;
      Status = Services->SetPassword(Name, First.Text, &Param);
      // The service rejects a password that breaks the policy with this status. The criteria are
      // shown, and the status is still returned to the caller.
      if (Status == EFI_SECURITY_VIOLATION) {
        ShowPasswordPolicy(Popup);
      } else if (Status == EFI_SUCCESS) {
        // Reached only once the service has taken the password. The 1 passed to
        // NotifyPasswordChange says set; clearing passes 0.
        PendingPasswordFlag = 1;
        NotifyPasswordChange(Name, 1);
      }
    }
  }

  // Every path after the texts were loaded comes through here, so Second is wiped as well when it
  // was never read: its null Text makes that a mere reset.
  WipeEntry(First);
  WipeEntry(Second);
  FreeAndClear(&Confirm);
  FreeAndClear(&Prompt);
  FreeAndClear(&Title);
  return Status;
}

// Runs in three stages: the old password is read and verified, the new one is read twice, and then
// the password is cleared or changed. Failure in one stage skips the later ones but not the
// cleanup.
EFI_STATUS ChangePasswordDialog(CHAR16 *Name) {
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PASSWORD_SERVICES_PROTOCOL *Services = nullptr;
  PASSWORD_POPUP_PROTOCOL *Popup = nullptr;
  EFI_STATUS Status = LocatePasswordProtocols(&Services, &Popup);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  EFI_STRING_ID TitleId = TextsFor(Name).ChangeTitle;
  CHAR16 *Title = DialogText(TitleId);
  CHAR16 *OldPrompt = DialogText(STR_OLD_PROMPT);
  CHAR16 *NewPrompt = DialogText(STR_NEW_PROMPT);
  CHAR16 *Confirm = DialogText(STR_CONFIRM_PROMPT);
  PasswordEntry Old;
  PasswordEntry New;
  PasswordEntry Again;

  Status = ReadEntry(Popup, Title, OldPrompt, Old);
  PasswordInfoRecord Record;
  UINTN Exists = 0;
  // Guards all later stages. It becomes true only after ReadPasswordInfo succeeded, so the uses of
  // KeyOf(Record) below always see a filled record.
  bool Verified = false;
  if (Status == EFI_SUCCESS) {
    Status = ReadPasswordInfo(Services, Name, Record, Exists);
    // A password that is not set (the service's EFI_NOT_FOUND) is told like
    // a wrong one.
    if (Status == EFI_NOT_FOUND || (Status == EFI_SUCCESS && Exists != 1)) {
      ShowPasswordMessage(TitleId, STR_INVALID_PASSWORD);
      // The user has already been told, so the caller gets success; Verified stays false and the
      // remaining stages are skipped.
      Status = EFI_SUCCESS;
    } else if (Status == EFI_SUCCESS) {
      Verified = Services->VerifyPassword(KeyOf(Record), PASSWORD_SERVICE_MODE, nullptr, Old.Text, Old.Bytes()) != FALSE;
      if (!Verified) {
        ShowPasswordMessage(TitleId, STR_INVALID_PASSWORD);
      }
    }
  }
  if (Verified) {
    Status = ReadEntry(Popup, Title, NewPrompt, New);
    if (Status == EFI_SUCCESS) {
      Status = ReadEntry(Popup, Title, Confirm, Again);
    }
  }
  if (Verified && Status == EFI_SUCCESS) {
    // Unlike in CreatePasswordDialog, two empty entries are a valid request here. One empty and
    // one filled entry fall to the next branch and are reported as not the same.
    if (New.Empty() && Again.Empty()) {
      // Two empty entries clear the password.
      if (Services->ClearPassword(KeyOf(Record))) {
        PendingPasswordFlag = 1;
        NotifyPasswordChange(Name, 0);
      }
    } else if (New.Empty() || Again.Empty() || !SameEntries(New, Again)) {
      ShowPasswordMessage(TitleId, STR_NOT_THE_SAME);
    } else {
      // The old text is handed over again although it was verified above, and the service can
      // still refuse it: EFI_ACCESS_DENIED is reported as an invalid password.
      Status = Services->ChangePassword(KeyOf(Record), PASSWORD_SERVICE_MODE, Old.Text, New.Text);
      if (Status == EFI_SECURITY_VIOLATION) {
        ShowPasswordPolicy(Popup);
      } else if (Status == EFI_ACCESS_DENIED) {
        ShowPasswordMessage(TitleId, STR_INVALID_PASSWORD);
      } else {
        PendingPasswordFlag = 1;
      }
    }
  }

  WipeEntry(Old);
  WipeEntry(New);
  WipeEntry(Again);
  FreeAndClear(&Confirm);
  FreeAndClear(&NewPrompt);
  FreeAndClear(&OldPrompt);
  FreeAndClear(&Title);
  return Status;
}

// Returns EFI_SUCCESS when the caller may go on. EFI_INVALID_PARAMETER stands for two cases: the
// options could not be read from the browser store, or the jumper message was shown.
EFI_STATUS CheckClearPasswordJumper() {
  UINT8 Options[SECURITY_OPTIONS_SIZE];
  EFI_STATUS Status = GetBrowserStore(&SetupVarGuid, u"KV_SecurityOptions", sizeof(Options), Options)
                          ? EFI_SUCCESS
                          : EFI_INVALID_PARAMETER;
  // SendPlatformQuery answers in the same message: Result starts at 0 and is read back below.
  PlatformQueryMessage Query = {PLATFORM_QUERY_JUMPER_REMOVED, 0};
  SendPlatformQuery(&Query);
  // Status is tested before Options is indexed, because the array holds no defined contents when
  // the store could not be read.
  if (Query.Result != 0 && Status == EFI_SUCCESS && Options[CLEAR_PASSWORD_JUMPER] == JUMPER_HONOURED) {
    (void)ShowDialog(STR_JUMPER_TITLE, 0, 0, STR_JUMPER_CONFIRM, 3, UINTN{STR_JUMPER_REMOVED},
                     UINTN{STR_JUMPER_REPLACE}, UINTN{STR_JUMPER_BLANK});
    return EFI_INVALID_PARAMETER;
  }
  return Status;
}

// TRUE lets the caller proceed. That is the answer when the SMC flag is set, when there is no
// password service, when no administrator password exists, or when the entered one is verified.
// Other outcomes give FALSE.
BOOLEAN VerifyAdminPassword() {
  UINT8 SmcInProgress = 0;
  if (ReadSmcInProgress(&SmcInProgress) == EFI_SUCCESS && SmcInProgress != 0) {
    return TRUE;
  }
  // Without the service no password can be set.
  PASSWORD_SERVICES_PROTOCOL *Services = nullptr;
  if (Locate(PasswordServicesProtocolGuid, &Services) != EFI_SUCCESS) {
    return TRUE;
  }
  PasswordInfoRecord Record;
  UINTN Exists = 0;
  EFI_STATUS Status = ReadPasswordInfo(Services, u"AdminPW", Record, Exists);
  // EFI_NOT_FOUND and a record with Exists other than 1 both mean that no password is set. Other
  // errors leave that open and are refused below.
  if (Status == EFI_NOT_FOUND || (Status == EFI_SUCCESS && Exists != 1)) {
    return TRUE;
  }
  if (Status != EFI_SUCCESS) {
    return FALSE;
  }
  PASSWORD_POPUP_PROTOCOL *Popup = nullptr;
  if (Locate(PasswordPopupProtocolGuid, &Popup) != EFI_SUCCESS) {
    // A password exists at this point but cannot be asked for, so the answer is a refusal, unlike
    // the missing service above.
    return FALSE;
  }

  // In the platform language, or in English where it has no text.
  CHAR16 *Title = DialogText(STR_ADMIN_TITLE);
  CHAR16 *Prompt = DialogText(STR_ADMIN_PROMPT);
  PasswordEntry Entry;
  BOOLEAN Accepted = FALSE;
  Status = ReadEntry(Popup, Title, Prompt, Entry);
  if (Status == EFI_SUCCESS) {
    Accepted = Services->VerifyPassword(KeyOf(Record), PASSWORD_SERVICE_MODE, nullptr, Entry.Text, Entry.Bytes()) != FALSE
                   ? TRUE
                   : FALSE;
    // Sounded before the message, since the dialog is modal and would hold the sound back until it
    // is closed.
    AlertPasswordOutcome(Accepted != FALSE);
    if (!Accepted) {
      ShowPasswordMessage(STR_ADMIN_TITLE, STR_INVALID_PASSWORD);
    }
  } else if (Status != EFI_ABORTED) {
    // An aborted entry returns FALSE without a message; other popup failures are reported like a
    // wrong password.
    ShowPasswordMessage(STR_ADMIN_TITLE, STR_INVALID_PASSWORD);
  }
  WipeEntry(Entry);
  FreeAndClear(&Prompt);
  FreeAndClear(&Title);
  return Accepted;
}

void ApplyPendingPasswords(UINT8 Commit) {
  PASSWORD_SERVICES_PROTOCOL *Services = nullptr;
  if (Locate(PasswordServicesProtocolGuid, &Services) != EFI_SUCCESS) {
    return;
  }
  // Read before the commit, because the code below compares it with the state afterwards to detect
  // that factory access was left.
  BOOLEAN Before = GetFactoryAccess();
  Services->CommitPendingPasswords(Commit);
  // Leaving factory access may have changed the security options: the page
  // shows them as they are stored now.
  if (Before && !GetFactoryAccess()) {
    // Holds the variable in a buffer of its actual size. At least 15 bytes are required, and
    // exactly the first 15 go into the browser store.
    UINT8 *Options = nullptr;
    UINTN Size = 0;
    if (ReadVariableAlloc(u"KV_SecurityOptions", &SetupVarGuid, reinterpret_cast<void **>(&Options), &Size) ==
            EFI_SUCCESS &&
        Size >= SECURITY_OPTIONS_SIZE) {
      (void)SetBrowserStore(&SetupVarGuid, u"KV_SecurityOptions", SECURITY_OPTIONS_SIZE, Options);
    }
    FreeAndClear(&Options);
  }
}

// The listener is optional: without the protocol nothing happens, and its result does not
// influence the password dialogs.
void NotifyPasswordChange(CHAR16 *Name, UINT8 Set) {
  PASSWORD_CHANGE_NOTIFY_PROTOCOL *Notify = nullptr;
  if (Locate(PasswordChangeNotifyProtocolGuid, &Notify) == EFI_SUCCESS) {
    (void)Notify->PasswordChanged(Name, Set);
  }
}

// Builds a list of text lines from the stored policy bytes and shows it with a single button. It
// reports nothing back: when the variable or the memory is missing, it returns without a dialog.
void ShowPasswordPolicy(PASSWORD_POPUP_PROTOCOL *Popup) {
  if (DialogStringsHiiHandle == nullptr || Popup == nullptr) {
    return;
  }
  UINT8 *Policy = nullptr;
  UINTN Size = 0;
  if (ReadVariableAlloc(u"KV_SecurityOptions", &SetupVarGuid, reinterpret_cast<void **>(&Policy), &Size) !=
      EFI_SUCCESS) {
    return;
  }
  CHAR16 **Lines = nullptr;
  // The size is tested first, so Lines is allocated only for a variable long enough for every
  // offset read below. On either failure only Policy is left to free.
  if (Size < POLICY_BYTES_READ || AllocZeroedInto(&Lines, DIALOG_STRING_SLOTS * sizeof(CHAR16 *)) != EFI_SUCCESS) {
    FreeAndClear(&Policy);
    return;
  }

  // A line whose text is missing is left out.
  UINTN Count = 0;
  (void)AppendDialogString(Lines, &Count, STR_POLICY_ERROR);
  (void)AppendDialogString(Lines, &Count, STR_POLICY_CRITERIA);
  CHAR16 *Label = GetDialogString(STR_POLICY_MINIMUM_LENGTH);
  // AppendDialogString checks for a free slot itself; this line is stored directly, so the check
  // is repeated here.
  if (Label != nullptr && Count < DIALOG_STRING_SLOTS) {
    auto *Line = static_cast<CHAR16 *>(AllocZeroed(POLICY_LINE_CHARACTERS * sizeof(CHAR16)));
    if (Line != nullptr) {
      UINT16 MinimumLength = 0;
      CopyBytes(&MinimumLength, Policy + POLICY_MINIMUM_LENGTH, sizeof(MinimumLength));
      // The size is given in bytes, not characters. Policy bytes 8, 0 read as a little-endian
      // UINT16 give the label followed by " : 8 characters".
      FormatUnicode(Line, POLICY_LINE_CHARACTERS * sizeof(CHAR16), u"%s : %d characters", Label,
                    static_cast<INT32>(MinimumLength));
      Lines[Count++] = Line;
    }
  }
  FreeAndClear(&Label);
  struct Requirement {
    UINTN Byte;
    EFI_STRING_ID Line;
  };
  // Pairs each policy byte with its line. The table order is the order on screen, and a line
  // appears only when its byte is nonzero.
  constexpr Requirement Requirements[] = {{POLICY_SYMBOL, STR_POLICY_SYMBOL},
                                          {POLICY_NUMBER, STR_POLICY_NUMBER},
                                          {POLICY_UPPER_CASE, STR_POLICY_UPPER_CASE},
                                          {POLICY_LOWER_CASE, STR_POLICY_LOWER_CASE}};
  for (const Requirement &Each : Requirements) {
    if (Policy[Each.Byte] != 0) {
      (void)AppendDialogString(Lines, &Count, Each.Line);
    }
  }
  // The sense is reversed here: the byte permits spaces, so the line about them appears when it is
  // 0.
  if (Policy[POLICY_SPACES_ALLOWED] == 0) {
    (void)AppendDialogString(Lines, &Count, STR_POLICY_NO_SPACES);
  }

  CHAR16 *Title = GetDialogString(STR_POLICY_TITLE);
  CHAR16 *Button = GetDialogString(STR_OK);
  CHAR16 *Buttons[2] = {Button, nullptr};
  (void)Popup->PasswordMessagePopup(Title, static_cast<UINT8>(Count), Lines, 1, Buttons, 0, nullptr);

  // Goes over all slots instead of the first Count. The array was allocated zeroed and a failed
  // append stores null, so unused slots hold null.
  for (UINTN Index = 0; Index < DIALOG_STRING_SLOTS; Index++) {
    FreeAndClear(&Lines[Index]);
  }
  FreeAndClear(&Title);
  FreeAndClear(&Policy);
  FreeAndClear(&Lines);
  FreeAndClear(&Button);
}
