/*
 * Plays the user's side of two dialog protocols: a call to a popup is recorded, answered from a
 * prepared script and returned with the status and outputs that answer leads to. The protocol
 * functions carry no object pointer, so static thunks forward to the instance in Active, which has
 * to exist while they can be called. Each dialog method first logs what it was shown, then takes
 * an answer from the queue or from the Ask callback, and completes the logged entry in place. The
 * transcript, the trace and the fault messages are built from those same entries.
 */
#include "ScriptedDialogs.h"

#include <Platform/Common/Text.h>
#include <Platform/Common/Trace.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "HiiConfigRouting.h"

namespace platform {

ScriptedDialogs *ScriptedDialogs::Active = nullptr;

namespace {

// Arrays handed to a dialog end with NULL within this many entries; a
// longer array is read no further.
constexpr size_t MaxDialogEntries = 64;

// BoundedLength decides whether the text can be read. If it gives no length, the result is empty
// rather than an empty string, and Quoted then prints null without quotes, which a text reading
// "null" cannot be confused with.
std::optional<std::u16string> TextAt(const CHAR16 *Text) {
  auto Length = HiiConfigRouting::BoundedLength(Text);
  if (!Length) {
    return std::nullopt;
  }
  return std::u16string(Text, *Length);
}

std::string Quoted(const std::optional<std::u16string> &Text) {
  if (!Text) {
    return "null";
  }
  // Quotes and backslashes are escaped so that the end of the text stays recognisable in a
  // transcript line: a"b is written as "a\"b".
  std::string Out = "\"";
  for (char C : Utf8FromUtf16(*Text)) {
    if (C == '"' || C == '\\') {
      Out.push_back('\\');
    }
    Out.push_back(C);
  }
  return Out + "\"";
}

const char *KindName(ShownDialog::Kind Kind) {
  switch (Kind) {
    case ShownDialog::Kind::Message:
      return "message";
    case ShownDialog::Kind::Input:
      return "input";
    case ShownDialog::Kind::Password:
      return "password";
    case ShownDialog::Kind::PasswordMessage:
      return "password-message";
  }
  return "?";
}

// The statuses a dialog returns, by name; any other in hex.
std::string StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS:
      return "Success";
    case EFI_ABORTED:
      return "Aborted";
    case EFI_INVALID_PARAMETER:
      return "Invalid Parameter";
    case EFI_OUT_OF_RESOURCES:
      return "Out of Resources";
  }
  // EFI error codes have the top bit set, so on a 64-bit build EFI_UNSUPPORTED comes out as
  // 0x8000000000000003.
  std::ostringstream Out;
  Out << "0x" << std::hex << std::uppercase << Status;
  return Out.str();
}

// Fills the reserved entries of the protocol table, so that a call through one of them returns an
// error instead of jumping through a null pointer.
EFI_STATUS EFIAPI PopupReserved() { return EFI_UNSUPPORTED; }

// Traces the dialogs a call showed, each on one line as the transcript
// describes it (an entered password by its length only).
template <typename Call>
EFI_STATUS TracedDialog(Call Show) {
  if (!Tracing()) {
    return Show();
  }
  // The log's running count marks where this call begins. The trace is written after Show returns,
  // because the answer and the status are filled in during the call.
  uint64_t Before = ScriptedDialogs::Active->Shown().Recorded();
  EFI_STATUS Status = Show();
  ScriptedDialogs::Active->TraceShownSince(Before);
  return Status;
}

// The unnamed arguments are dropped. No count reaches CreatePopup, which walks both arrays to
// their NULL entry instead.
EFI_STATUS EFIAPI ThunkCreatePopup(CHAR16 *Title, UINTN, DialogLine **Lines, DialogOption **Options, UINT8, UINT8,
                                   UINT16, UINT64 *Result, UINT8, UINT8) {
  return TracedDialog([&] { return ScriptedDialogs::Active->CreatePopup(Title, Lines, Options, Result); });
}

EFI_STATUS EFIAPI ThunkCreateInputPopup(CHAR16 *Title, UINTN, DialogLine **Lines, void *, UINT16 MaxLength,
                                        UINT16 *Length, CHAR16 **Text) {
  return TracedDialog([&] { return ScriptedDialogs::Active->CreateInputPopup(Title, Lines, MaxLength, Length, Text); });
}

EFI_STATUS EFIAPI ThunkReadPasswordPopup(CHAR16 *Title, UINT8, CHAR16 **Prompts, UINT8 PromptCount, UINT16 MaxLength,
                                         UINT16 *Length, CHAR16 **Password) {
  // Here the count is passed on: the prompts are an array of PromptCount entries, not one ended by
  // NULL.
  return TracedDialog([&] {
    return ScriptedDialogs::Active->ReadPasswordPopup(Title, Prompts, PromptCount, MaxLength, Length, Password);
  });
}

EFI_STATUS EFIAPI ThunkPasswordMessagePopup(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, UINT8 ButtonCount,
                                            CHAR16 **Buttons, UINT16, void *) {
  return TracedDialog(
      [&] { return ScriptedDialogs::Active->PasswordMessagePopup(Title, LineCount, Lines, ButtonCount, Buttons); });
}

}  // namespace

std::optional<DialogAnswer> DialogAnswer::TypedUtf8(std::string_view Text, std::string &Error) {
  std::string Copy(Text);
  size_t FaultAt = 0;
  std::optional<std::u16string> Wide = Utf16FromUtf8Strict(Copy, &FaultAt);
  // Wiped before the result is looked at, so the working copy is cleared on the failure path too.
  std::fill(Copy.begin(), Copy.end(), '\0');
  if (!Wide) {
    // The text itself is not repeated: it may be a password.
    Error = "an entered text is not valid UTF-8 (an invalid, overlong or NUL sequence at byte " +
            std::to_string(FaultAt) + ")";
    return std::nullopt;
  }
  DialogAnswer Answer = Typed(std::move(*Wide));
  return Answer;
}

// The whole words are compared before the prefixes, so "text:empty" enters the word empty while
// "empty" alone enters nothing. Error is written on failure only.
std::optional<DialogAnswer> DialogAnswer::Parse(const std::string &Text, std::string &Error) {
  if (Text == "empty") {
    return Nothing();
  }
  if (Text == "cancel") {
    return Cancelled();
  }
  if (Text.rfind("text:", 0) == 0) {
    // Returns directly even when the conversion fails: the general message at the end repeats its
    // input, which may be a password. The view also avoids another copy of the text.
    return TypedUtf8(std::string_view(Text).substr(5), Error);
  }
  if (Text.rfind("option:", 0) == 0) {
    std::string Number = Text.substr(7);
    // At most four digits keeps std::stoul from throwing or overflowing. "option:12" gives 12,
    // while "option:", "option:-1" and "option:12345" fall through to the error. Whether the
    // dialog has such an option is checked later, in TakeAnswer.
    if (!Number.empty() && Number.size() <= 4 && Number.find_first_not_of("0123456789") == std::string::npos) {
      return Choice(std::stoul(Number));
    }
  }
  Error = "a dialog answer is text:<text>, empty, cancel or option:<index>, not '" + Text + "'";
  return std::nullopt;
}

// Gives one string per part, in a fixed order: heading, lines, options, answer, status. A password
// dialog answered with five characters ends in "answer text (5 characters)" and "status Success".
std::vector<std::string> ShownDialog::Describe() const {
  std::vector<std::string> Out;
  std::string Head = std::string("dialog ") + KindName(What) + " title " + Quoted(Title);
  if (What == Kind::Input || What == Kind::Password) {
    Head += " max " + std::to_string(MaxLength);
  }
  Out.push_back(Head);
  for (const ShownLine &Line : Lines) {
    Out.push_back((What == Kind::Password ? "prompt " : "line " + std::to_string(Line.Flag) + " ") + Quoted(Line.Text));
  }
  for (size_t Index = 0; Index < Options.size(); Index++) {
    Out.push_back("option " + std::to_string(Index) + " " + Quoted(Options[Index]));
  }
  std::string Taken = "answer ";
  // No answer is recorded when the call was refused for its parameters or TakeAnswer failed. It is
  // also the state while TakeAnswer is still running, so the descriptions inside fault messages
  // say "answer none".
  if (!Answer) {
    Taken += "none";
  } else {
    switch (Answer->What) {
      case DialogAnswer::Kind::Text:
        // An entered password is never shown, only its length.
        Taken += What == Kind::Password ? "text (" + std::to_string(Answer->Text.size()) + " characters)"
                                        : "text " + Quoted(Answer->Text);
        break;
      case DialogAnswer::Kind::Empty:
        Taken += "empty";
        break;
      case DialogAnswer::Kind::Cancel:
        Taken += "cancel";
        break;
      case DialogAnswer::Kind::Option:
        Taken += "option " + std::to_string(Answer->Option);
        break;
    }
  }
  Out.push_back(Taken);
  Out.push_back("status " + StatusName(Status));
  return Out;
}

// Previous takes the old Active before the body replaces it, so instances can nest and the
// destructor can put the outer one back. The tables are filled here but offered to callers only by
// Install.
ScriptedDialogs::ScriptedDialogs(DxeCore &TheCore) : Core(TheCore), Previous(Active) {
  Active = this;
  Popup.Reserved0 = PopupReserved;
  Popup.Reserved1 = PopupReserved;
  Popup.Reserved2 = PopupReserved;
  Popup.CreatePopup = ThunkCreatePopup;
  Popup.CreateInputPopup = ThunkCreateInputPopup;
  PasswordPopup.ReadPasswordPopup = ThunkReadPasswordPopup;
  PasswordPopup.PasswordMessagePopup = ThunkPasswordMessagePopup;
}

// clear() destroys the strings without overwriting them, so the characters are zeroed first.
void WipeAnswers(std::vector<DialogAnswer> &Answers) {
  for (DialogAnswer &Answer : Answers) {
    std::fill(Answer.Text.begin(), Answer.Text.end(), u'\0');
  }
  Answers.clear();
}

// Before is an earlier value of the log's Recorded(). Each later dialog becomes one trace line
// with its parts joined, such as: dialog message title "T" | option 0 "OK" | answer option 0 |
// status Success.
void ScriptedDialogs::TraceShownSince(uint64_t Before) const {
  if (!Tracing()) {
    return;
  }
  for (const ShownDialog &Dialog : Dialogs.Since(Before)) {
    std::string Line;
    for (const std::string &Part : Dialog.Describe()) {
      Line += (Line.empty() ? "" : " | ") + Part;
    }
    TraceLine(Line);
  }
}

ScriptedDialogs::~ScriptedDialogs() {
  // Answers no dialog took are not left behind in freed memory.
  for (DialogAnswer &Answer : Answers) {
    std::fill(Answer.Text.begin(), Answer.Text.end(), u'\0');
  }
  // An instance that is not the current one leaves Active alone, so destroying it does not take
  // the thunks away from a newer instance.
  if (Active == this) {
    Active = Previous;
  }
}

// Each protocol can be left out on its own through its flag, and each goes on a new handle, since
// the handle passed in is null. The core receives the address of a member table, so this object
// must outlive the use of the protocols.
void ScriptedDialogs::Install() {
  if (InstallPopup) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &PopupDialogProtocolGuid, EFI_NATIVE_INTERFACE, &Popup);
  }
  if (InstallPasswordPopup) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &PasswordPopupProtocolGuid, EFI_NATIVE_INTERFACE, &PasswordPopup);
  }
}

std::string ScriptedDialogs::Transcript() const {
  std::string Out;
  for (const ShownDialog &Dialog : Dialogs) {
    for (const std::string &Line : Dialog.Describe()) {
      Out += Line + "\n";
    }
  }
  return Out;
}

// Returns the log's own entry, not a copy, so the answer and status set on it afterwards appear in
// the transcript.
ShownDialog &ScriptedDialogs::Record(ShownDialog Dialog) {
  Dialogs.push_back(std::move(Dialog));
  return Dialogs.back();
}

// Entry is true for dialogs that take typed text and false for those that take a choice. An empty
// result means the script failed, and a fault is noted; callers return EFI_ABORTED for it just as
// for a cancel, so Faults is what tells the two apart.
std::optional<DialogAnswer> ScriptedDialogs::TakeAnswer(ShownDialog &Dialog, bool Entry) {
  auto Fault = [&](const std::string &Why) {
    std::string Text;
    for (const std::string &Line : Dialog.Describe()) {
      Text += (Text.empty() ? "" : " | ") + Line;
    }
    Faults.push_back(Why + ": " + Text);
  };
  DialogAnswer Answer;
  // Queued answers go before Ask. A queued answer is used up even if it then turns out not to fit
  // the dialog.
  if (!Answers.empty()) {
    Answer = Answers.front();
    // The queued copy of the text (a password, perhaps) is not left behind.
    std::fill(Answers.front().Text.begin(), Answers.front().Text.end(), u'\0');
    Answers.pop_front();
  } else if (!Ask) {
    Fault("no answer queued");
    return std::nullopt;
  } else if (std::optional<DialogAnswer> Given = Ask(Dialog)) {
    Answer = std::move(*Given);
  } else {
    Fault("no answer given");
    return std::nullopt;
  }
  // Cancel fits either sort of dialog. A choice must be below the number of recorded options: with
  // two options, 1 fits and 2 is a fault. CreatePopup relies on this when it indexes the caller's
  // array without a check of its own.
  bool Fits = Answer.What == DialogAnswer::Kind::Cancel ||
              (Entry ? Answer.What != DialogAnswer::Kind::Option
                     : Answer.What == DialogAnswer::Kind::Option && Answer.Option < Dialog.Options.size());
  if (!Fits) {
    Fault(Entry ? "an entry dialog takes text, empty or cancel" : "the answer is not one of the dialog's options");
    return std::nullopt;
  }
  return Answer;
}

CHAR16 *ScriptedDialogs::PoolText(const std::u16string &Text, bool Secret) {
  // One extra character leaves room for the terminator: five characters take 12 bytes. The buffer
  // goes to the dialog's caller through an output pointer, and null means the allocation failed.
  auto *Buffer = static_cast<CHAR16 *>(Core.AllocateTracked((Text.size() + 1) * sizeof(CHAR16)));
  if (Buffer != nullptr) {
    std::memcpy(Buffer, Text.data(), Text.size() * sizeof(CHAR16));
    Buffer[Text.size()] = 0;
    if (Secret) {
      Core.MarkSecret(Buffer);
    }
  }
  return Buffer;
}

EFI_STATUS ScriptedDialogs::CreatePopup(CHAR16 *Title, DialogLine **Lines, DialogOption **Options, UINT64 *Result) {
  ShownDialog Shown{ShownDialog::Kind::Message, TextAt(Title), {}, {}, 0, std::nullopt, EFI_SUCCESS};
  for (size_t Index = 0; Lines != nullptr && Index < MaxDialogEntries && Lines[Index] != nullptr; Index++) {
    Shown.Lines.push_back({Lines[Index]->Flag, TextAt(Lines[Index]->Text)});
  }
  for (size_t Index = 0; Options != nullptr && Index < MaxDialogEntries && Options[Index] != nullptr; Index++) {
    Shown.Options.push_back(TextAt(Options[Index]->Text));
  }
  // Recorded before the parameters are checked, so a refused call is in the transcript as well,
  // and it takes no answer from the script.
  ShownDialog &Dialog = Record(std::move(Shown));
  if (Result == nullptr || Lines == nullptr || Options == nullptr) {
    Dialog.Status = EFI_INVALID_PARAMETER;
    return Dialog.Status;
  }
  Dialog.Answer = TakeAnswer(Dialog, false);
  // On an abort *Result is left untouched. Otherwise it receives the chosen option's Value, not
  // its index: with values 10 and 20, "option:1" stores 20.
  if (!Dialog.Answer || Dialog.Answer->What == DialogAnswer::Kind::Cancel) {
    Dialog.Status = EFI_ABORTED;
  } else {
    *Result = Options[Dialog.Answer->Option]->Value;
  }
  return Dialog.Status;
}

EFI_STATUS ScriptedDialogs::CreateInputPopup(CHAR16 *Title, DialogLine **Lines, UINT16 MaxLength, UINT16 *Length,
                                             CHAR16 **Text) {
  ShownDialog Shown{ShownDialog::Kind::Input, TextAt(Title), {}, {}, MaxLength, std::nullopt, EFI_SUCCESS};
  for (size_t Index = 0; Lines != nullptr && Index < MaxDialogEntries && Lines[Index] != nullptr; Index++) {
    Shown.Lines.push_back({Lines[Index]->Flag, TextAt(Lines[Index]->Text)});
  }
  ShownDialog &Dialog = Record(std::move(Shown));
  if (Length == nullptr || Text == nullptr) {
    Dialog.Status = EFI_INVALID_PARAMETER;
    return Dialog.Status;
  }
  Dialog.Answer = TakeAnswer(Dialog, true);
  if (!Dialog.Answer || Dialog.Answer->What == DialogAnswer::Kind::Cancel) {
    Dialog.Status = EFI_ABORTED;
    return Dialog.Status;
  }
  // The entry field takes at most MaxLength characters, as typing would.
  std::u16string Entered = Dialog.Answer->Text.substr(0, MaxLength);
  // With MaxLength 4, "abcdef" is handed over as "abcd", while the recorded answer keeps the full
  // text. An empty entry still gets a buffer, holding just the terminator, unlike in
  // ReadPasswordPopup.
  CHAR16 *Buffer = PoolText(Entered, false);
  if (Buffer == nullptr) {
    Dialog.Status = EFI_OUT_OF_RESOURCES;
    return Dialog.Status;
  }
  *Length = static_cast<UINT16>(Entered.size());
  *Text = Buffer;
  return Dialog.Status;
}

EFI_STATUS ScriptedDialogs::ReadPasswordPopup(CHAR16 *Title, CHAR16 **Prompts, UINT8 PromptCount, UINT16 MaxLength,
                                              UINT16 *Length, CHAR16 **Password) {
  ShownDialog Shown{ShownDialog::Kind::Password, TextAt(Title), {}, {}, MaxLength, std::nullopt, EFI_SUCCESS};
  for (size_t Index = 0; Prompts != nullptr && Index < PromptCount; Index++) {
    Shown.Lines.push_back({0, TextAt(Prompts[Index])});
  }
  ShownDialog &Dialog = Record(std::move(Shown));
  if (Length == nullptr || Password == nullptr) {
    Dialog.Status = EFI_INVALID_PARAMETER;
    return Dialog.Status;
  }
  Dialog.Answer = TakeAnswer(Dialog, true);
  if (!Dialog.Answer || Dialog.Answer->What == DialogAnswer::Kind::Cancel) {
    Dialog.Status = EFI_ABORTED;
    return Dialog.Status;
  }
  // Nothing entered: no buffer. The text is cut in place: a copy would be
  // one more place the password is left in.
  std::u16string &Entered = Dialog.Answer->Text;
  // resize() alone would leave the cut characters in the string's memory, so they are zeroed
  // first. With MaxLength 4, six typed characters become four, and four is the length the
  // transcript reports.
  if (Entered.size() > MaxLength) {
    std::fill(Entered.begin() + MaxLength, Entered.end(), u'\0');
    Entered.resize(MaxLength);
  }
  *Length = 0;
  *Password = nullptr;
  if (!Entered.empty()) {
    CHAR16 *Buffer = PoolText(Entered, true);
    // There is no early return here, so the script's copy is still wiped below when the allocation
    // fails. The caller then sees length 0 and a null pointer with the error status.
    if (Buffer == nullptr) {
      Dialog.Status = EFI_OUT_OF_RESOURCES;
    } else {
      *Length = static_cast<UINT16>(Entered.size());
      *Password = Buffer;
    }
  }
  // The script's copy of the password is not kept beyond its use (zeros of
  // its length stay, for the transcript).
  std::fill(Entered.begin(), Entered.end(), u'\0');
  return Dialog.Status;
}

// The status is the sole result: any valid button gives EFI_SUCCESS, and which one was taken
// appears only in the record. Without buttons no option index can fit, so cancel is the one answer
// that causes no fault.
EFI_STATUS ScriptedDialogs::PasswordMessagePopup(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, UINT8 ButtonCount,
                                                 CHAR16 **Buttons) {
  ShownDialog Shown{ShownDialog::Kind::PasswordMessage, TextAt(Title), {}, {}, 0, std::nullopt, EFI_SUCCESS};
  for (size_t Index = 0; Lines != nullptr && Index < LineCount; Index++) {
    Shown.Lines.push_back({0, TextAt(Lines[Index])});
  }
  for (size_t Index = 0; Buttons != nullptr && Index < ButtonCount; Index++) {
    Shown.Options.push_back(TextAt(Buttons[Index]));
  }
  ShownDialog &Dialog = Record(std::move(Shown));
  Dialog.Answer = TakeAnswer(Dialog, false);
  if (!Dialog.Answer || Dialog.Answer->What == DialogAnswer::Kind::Cancel) {
    Dialog.Status = EFI_ABORTED;
  }
  return Dialog.Status;
}

}  // namespace platform
