// The dialog services of the emulated platform: the message and text-entry
// dialogs (PopupDialogProtocol) and the password popups
// (PasswordPopupProtocol). Every dialog takes the next answer from a queue
// (a text, an empty entry, cancel or an option index) or, when the queue is
// empty and someone answers (Ask: the forms browser's keys), from there; it
// records what it showed and the answer it took. A dialog that gets no
// answer, or one that does not fit it, is a script fault: it is recorded
// with the dialog's text and the dialog returns as if the user left it, so
// a run never waits for input that cannot come.
//
// Entered passwords are handed out in pool buffers marked as secret, so the
// core reports whether they were zero when freed; the transcript shows only
// their length.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/PasswordPopup.h>
#include <Protocol/PopupDialog.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DxeCore.h"

namespace platform {

struct DialogAnswer {
  enum class Kind { Text, Empty, Cancel, Option };
  Kind What = Kind::Empty;
  std::u16string Text;  // Kind::Text
  UINTN Option = 0;     // Kind::Option: index of the chosen option or button

  static DialogAnswer Typed(std::u16string Text) { return {Kind::Text, std::move(Text), 0}; }
  static DialogAnswer Nothing() { return {Kind::Empty, {}, 0}; }
  static DialogAnswer Cancelled() { return {Kind::Cancel, {}, 0}; }
  static DialogAnswer Choice(UINTN Index) { return {Kind::Option, {}, Index}; }
  // An entered text given as UTF-8, which must be strictly valid (no
  // overlong forms, no NUL); nothing, with the reason in Error, otherwise.
  static std::optional<DialogAnswer> TypedUtf8(std::string_view Text, std::string &Error);
  // "text:<UTF-8 text>", "empty", "cancel" or "option:<index>"; nothing,
  // with the reason in Error, for anything else.
  static std::optional<DialogAnswer> Parse(const std::string &Text, std::string &Error);
};

// Writes zeros over the text of every answer (a password, perhaps) and
// drops them.
void WipeAnswers(std::vector<DialogAnswer> &Answers);

struct ShownLine {
  UINT8 Flag;
  std::optional<std::u16string> Text;  // nothing: the line's text pointer was NULL
};

// One dialog as it was shown, and what answered it.
struct ShownDialog {
  enum class Kind { Message, Input, Password, PasswordMessage };
  Kind What;
  std::optional<std::u16string> Title;
  std::vector<ShownLine> Lines;  // the lines; the prompts of a password popup
  std::vector<std::optional<std::u16string>> Options;  // options or buttons
  UINT16 MaxLength = 0;  // entry dialogs
  std::optional<DialogAnswer> Answer;  // nothing: no answer fitted
  EFI_STATUS Status = EFI_SUCCESS;

  // The dialog as text lines (dialog, title, line, option, answer, status),
  // an entered password shown only by its length.
  std::vector<std::string> Describe() const;
};

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(DxeCore &Core);
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs &) = delete;
  ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

  // Installs the two protocols that are switched on.
  void Install();
  bool InstallPopup = true;
  bool InstallPasswordPopup = true;

  void Queue(DialogAnswer Answer) { Answers.push_back(std::move(Answer)); }
  std::deque<DialogAnswer> Answers;
  // Answers a dialog while it is shown, once the queue is empty; nothing:
  // no answer came (the keys ran out). An entered text is handed over in
  // the answer only.
  std::function<std::optional<DialogAnswer>(const ShownDialog &)> Ask;

  const BoundedLog<ShownDialog> &Shown() const { return Dialogs; }
  // One text per dialog that found no fitting answer: what it showed and why.
  const BoundedLog<std::string> &ScriptFaults() const { return Faults; }
  // The faults so far, handed over and forgotten (a caller that expected them).
  std::vector<std::string> TakeScriptFaults() {
    std::vector<std::string> Taken = Faults.ToVector();
    Faults.clear();
    return Taken;
  }
  // Drops the dialogs shown so far (a long scripted run).
  void ForgetShown() { Dialogs.clear(); }
  // Every dialog shown, as Describe gives it.
  std::string Transcript() const;
  // With --trace on: one trace line per dialog shown since the first
  // Before dialogs were recorded (an entered password by its length only).
  void TraceShownSince(uint64_t Before) const;

  static ScriptedDialogs *Active;

  // The protocol members (the EFIAPI thunks call these).
  EFI_STATUS CreatePopup(CHAR16 *Title, DialogLine **Lines, DialogOption **Options, UINT64 *Result);
  EFI_STATUS CreateInputPopup(CHAR16 *Title, DialogLine **Lines, UINT16 MaxLength, UINT16 *Length, CHAR16 **Text);
  EFI_STATUS ReadPasswordPopup(CHAR16 *Title, CHAR16 **Prompts, UINT8 PromptCount, UINT16 MaxLength, UINT16 *Length,
                               CHAR16 **Password);
  EFI_STATUS PasswordMessagePopup(CHAR16 *Title, UINT8 LineCount, CHAR16 **Lines, UINT8 ButtonCount,
                                  CHAR16 **Buttons);

 private:
  // The next answer when it fits the dialog; records a fault otherwise.
  std::optional<DialogAnswer> TakeAnswer(ShownDialog &Dialog, bool Entry);
  ShownDialog &Record(ShownDialog Dialog);
  // A tracked pool copy of Text (Length characters and a NUL).
  CHAR16 *PoolText(const std::u16string &Text, bool Secret);

  DxeCore &Core;
  POPUP_DIALOG_PROTOCOL Popup{};
  PASSWORD_POPUP_PROTOCOL PasswordPopup{};
  BoundedLog<ShownDialog> Dialogs;
  BoundedLog<std::string> Faults;
  ScriptedDialogs *Previous = nullptr;
};

}  // namespace platform
