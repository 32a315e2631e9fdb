#include "SetupBrowserSteps.h"

#include <Guid/FormSets.h>
#include <Platform/Common/Text.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "Cli.h"

namespace fwemu {

namespace {

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The 18
// characters hold 0x and sixteen digits, the widest UINT64. stoull would wrap a leading minus,
// turning -1 into 2^64 - 1, so a sign in first place is refused.
std::optional<UINT64> ParseValue(const std::string &Text, UINT64 Max) {
  if (Text.empty() || Text.size() > 18 || Text[0] == '-' || Text[0] == '+') {
    return std::nullopt;
  }
  size_t Used = 0;
  unsigned long long Value = 0;
  // stoull throws when there are no digits or the number is out of range.
  try {
    Value = std::stoull(Text, &Used, 0);
  } catch (...) {
    return std::nullopt;
  }
  // Used exposes trailing text: "12ab" stops after 2 of 4 characters.
  if (Used != Text.size() || Value > Max) {
    return std::nullopt;
  }
  return Value;
}

std::string QuestionText(EFI_QUESTION_ID Id) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "0x%04X", Id);
  return Text;
}

std::string ByteText(UINT8 Value) {
  char Text[8];
  std::snprintf(Text, sizeof(Text), "0x%02X", Value);
  return Text;
}

std::string ResetText(EFI_RESET_TYPE Type) {
  switch (Type) {
    case EfiResetCold:
      return "cold";
    case EfiResetWarm:
      return "warm";
    case EfiResetShutdown:
      return "shutdown";
    default:
      return "platform-specific";
  }
}

// A dialog's text as a line shows it: escaped, since titles, lines and
// answers carry outside text (SMBIOS strings, tags, what was typed).
std::string Text(const std::optional<std::u16string> &String) {
  return String ? platform::PrintableText(platform::Utf8FromUtf16(*String)) : std::string("<null>");
}

// dialog <title> | <line> | ... [| options <o1>,<o2>] [| answer <text>]
std::string DialogLine(const platform::ShownDialog &Dialog) {
  using Kind = platform::ShownDialog::Kind;
  std::string Line = "dialog " + Text(Dialog.Title);
  for (const platform::ShownLine &Shown : Dialog.Lines) {
    Line += " | " + Text(Shown.Text);
  }
  if (!Dialog.Options.empty()) {
    Line += " | options ";
    for (size_t Index = 0; Index < Dialog.Options.size(); Index++) {
      Line += (Index == 0 ? "" : ",") + Text(Dialog.Options[Index]);
    }
  }
  if (Dialog.Answer && Dialog.Answer->What == platform::DialogAnswer::Kind::Text) {
    // An entered password is never shown.
    bool Secret = Dialog.What == Kind::Password || Dialog.What == Kind::PasswordMessage;
    Line += " | answer " + (Secret ? std::string("***") : Text(Dialog.Answer->Text));
  }
  return Line;
}

// The formsets a FORMSET:QID names.
struct NamedFormSet {
  const char *Name;
  const EFI_GUID *Guid;
};
constexpr NamedFormSet FormSetNames[] = {{"Main", &MainFormSetGuid},
                                         {"Security", &SecurityFormSetGuid},
                                         {"Advanced", &AdvancedFormSetGuid},
                                         {"UefiDrivers", &UefiDriversFormSetGuid}};

std::string FormSetNameOf(const EFI_GUID &Guid) {
  for (const NamedFormSet &Each : FormSetNames) {
    if (std::memcmp(Each.Guid, &Guid, sizeof(EFI_GUID)) == 0) {
      return Each.Name;
    }
  }
  return platform::GuidText(Guid);
}

// "[FORMSET:]QID": the formset's name (empty for a bare id) and the id.
std::optional<std::pair<std::string, EFI_QUESTION_ID>> ParseQuestion(const std::string &Text) {
  std::string Name;
  std::string Id = Text;
  if (size_t Colon = Text.find(':'); Colon != std::string::npos) {
    Name = Text.substr(0, Colon);
    Id = Text.substr(Colon + 1);
    bool Known = std::any_of(std::begin(FormSetNames), std::end(FormSetNames),
                             [&](const NamedFormSet &Each) { return Name == Each.Name; });
    if (!Known) {
      return std::nullopt;
    }
  }
  auto Number = ParseValue(Id, 0xFFFF);
  if (!Number) {
    return std::nullopt;
  }
  return std::make_pair(Name, static_cast<EFI_QUESTION_ID>(*Number));
}

// The next line of an open file descriptor (without its newline), read a
// byte at a time so that answers after it stay for the next option.
// Nothing when a line was read; else the reason.
std::optional<std::string> ReadAnswerLine(int Fd, std::string &Line) {
  constexpr size_t MaximumAnswerBytes = 1024;
  Line.clear();
  Line.reserve(MaximumAnswerBytes);  // no reallocation leaves a copy behind
  bool Any = false;
  for (;;) {
    char Byte = 0;
    ssize_t Got = read(Fd, &Byte, 1);
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0) {
      return std::string("cannot read: ") + std::strerror(errno);
    }
    if (Got == 0) {
      if (!Any) {
        return std::string("no answer line left");
      }
      break;
    }
    Any = true;
    if (Byte == '\n') {
      break;
    }
    if (Line.size() >= MaximumAnswerBytes) {
      std::fill(Line.begin(), Line.end(), '\0');
      return "an answer line longer than " + std::to_string(MaximumAnswerBytes) + " bytes";
    }
    Line.push_back(Byte);
  }
  if (!Line.empty() && Line.back() == '\r') {
    Line.back() = '\0';
    Line.pop_back();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseBrowserStep(const std::string &Arg, const std::function<std::optional<std::string>()> &Value,
                                            BrowserSteps &Steps) {
  using Kind = BrowserStep::Kind;
  if (Arg == "--save" || Arg == "--discard") {
    Steps.Steps.push_back({Arg == "--save" ? Kind::Save : Kind::Discard, 0, 0, {}});
    return std::string();
  }
  if (Arg == "--popup-empty" || Arg == "--popup-cancel") {
    Steps.Answers.push_back(Arg == "--popup-empty" ? platform::DialogAnswer::Nothing()
                                                   : platform::DialogAnswer::Cancelled());
    return std::string();
  }
  if (Arg != "--callback" && Arg != "--set" && Arg != "--popup-input" && Arg != "--popup-input-fd" &&
      Arg != "--popup-option") {
    return std::nullopt;
  }
  auto Given = Value();
  if (!Given) {
    return Arg + " needs a value";
  }
  if (Arg == "--popup-input") {
    std::string Error;
    auto Answer = platform::DialogAnswer::TypedUtf8(*Given, Error);
    if (!Answer) {
      return "--popup-input: " + Error;
    }
    Steps.Answers.push_back(std::move(*Answer));
  } else if (Arg == "--popup-input-fd") {
    auto Fd = ParseValue(*Given, 0x7FFFFFFF);
    if (!Fd) {
      return "--popup-input-fd takes an open file descriptor number";
    }
    std::string Line;
    auto Failure = fcntl(static_cast<int>(*Fd), F_GETFD) < 0 ? std::optional<std::string>("not an open file descriptor")
                                                              : ReadAnswerLine(static_cast<int>(*Fd), Line);
    std::string Error;
    auto Answer = Failure ? std::nullopt : platform::DialogAnswer::TypedUtf8(Line, Error);
    std::fill(Line.begin(), Line.end(), '\0');
    if (!Answer) {
      return "--popup-input-fd " + *Given + ": " + (Failure ? *Failure : Error);
    }
    Steps.Answers.push_back(std::move(*Answer));
  } else if (Arg == "--popup-option") {
    auto Index = ParseValue(*Given, 255);
    if (!Index) {
      return "--popup-option takes an option index 0 to 255";
    }
    Steps.Answers.push_back(platform::DialogAnswer::Choice(static_cast<UINTN>(*Index)));
  } else if (Arg == "--callback") {
    auto Question = ParseQuestion(*Given);
    if (!Question) {
      return "--callback takes [FORMSET:]QID (a question id 0 to 0xFFFF; FORMSET Main, Security, Advanced or "
             "UefiDrivers)";
    }
    Steps.Steps.push_back({Kind::Callback, Question->second, 0, Question->first});
  } else {
    size_t Equals = Given->find('=');
    auto Question = Equals == std::string::npos ? std::nullopt : ParseQuestion(Given->substr(0, Equals));
    auto Number = Equals == std::string::npos ? std::nullopt : ParseValue(Given->substr(Equals + 1), ~UINT64{0});
    if (!Question || !Number) {
      return "--set takes [FORMSET:]QID=VALUE (a question id and a number; FORMSET Main, Security, Advanced or "
             "UefiDrivers)";
    }
    Steps.Steps.push_back({Kind::Set, Question->second, *Number, Question->first});
  }
  return std::string();
}

namespace {

std::function<void(const platform::RecordingApplication::Start &)> PrintStartTo(std::ostream &Out) {
  return [&Out](const platform::RecordingApplication::Start &Start) {
    Out << "launch " << Start.Path << " options "
        << (Start.Options.empty()
                ? std::string("none")
                : platform::HexText(Start.Options.data(), Start.Options.size(), platform::HexCase::Upper))
        << "\n";
  };
}

}  // namespace

DriverReport::DriverReport(platform::DxeBoot &TheBoot, std::ostream &TheOut)
    : Boot(TheBoot),
      Out(TheOut),
      DialogsShown(TheBoot.Dialogs.Shown().Recorded()),
      CallbacksSeen(TheBoot.Browser.Callbacks.Recorded()),
      Cmos(TheBoot.Cmos.Bytes) {
  Boot.FullScreenApp.OnStart = PrintStartTo(Out);
  Boot.FirmwareUpdateApp.OnStart = PrintStartTo(Out);
}

// A later start is printed straight away again, never into a buffer that
// may be gone.
DriverReport::~DriverReport() {
  Boot.FullScreenApp.OnStart = PrintStartTo(std::cout);
  Boot.FirmwareUpdateApp.OnStart = PrintStartTo(std::cout);
}

void DriverReport::Print(std::ostream &To) {
  for (const platform::ShownDialog &Dialog : Boot.Dialogs.Shown().Since(DialogsShown)) {
    To << DialogLine(Dialog) << "\n";
  }
  DialogsShown = Boot.Dialogs.Shown().Recorded();
  for (const platform::BrowserCallbackCall &Call : Boot.Browser.Callbacks.Since(CallbacksSeen)) {
    // What the browser sends on its own (a form shown or left, defaults, a
    // save) is printed when the driver handled it; a person's change always.
    bool Changed = Call.Action == EFI_BROWSER_ACTION_CHANGING || Call.Action == EFI_BROWSER_ACTION_CHANGED;
    if (!Changed && Call.Status == EFI_UNSUPPORTED) {
      continue;
    }
    To << "callback " << QuestionText(Call.Id) << " " << platform::BrowserActionName(Call.Action) << " status "
       << StatusText(Call.Status) << "\n";
  }
  CallbacksSeen = Boot.Browser.Callbacks.Recorded();
  for (size_t Index = 0; Index < Cmos.size(); Index++) {
    if (Cmos[Index] != Boot.Cmos.Bytes[Index]) {
      To << "cmos " << ByteText(static_cast<UINT8>(Index)) << " " << ByteText(Cmos[Index]) << " -> "
         << ByteText(Boot.Cmos.Bytes[Index]) << "\n";
    }
  }
  Cmos = Boot.Cmos.Bytes;
}

void DriverReport::PrintScriptFaults() {
  for (const std::string &Fault : Boot.Dialogs.ScriptFaults()) {
    std::cerr << "fwemu: setup: dialog without a fitting answer: " << platform::PrintableText(Fault) << "\n";
  }
}

bool PasswordCommitFailedSince(const platform::DxeBoot &Boot, uint64_t Mark) {
  std::vector<UINT8> Commits = Boot.Passwords.Commits.Since(Mark);
  bool Committing = std::find(Commits.begin(), Commits.end(), UINT8{1}) != Commits.end();
  if (!Committing || Boot.Passwords.CommitStatus == EFI_SUCCESS) {
    return false;
  }
  std::cerr << "fwemu: setup: the passwords were not saved (" << StatusText(Boot.Passwords.CommitStatus)
            << "); they stay pending\n";
  return true;
}

std::string ResetLine(const platform::DxeBoot &Boot) {
  return "reset " + (Boot.LastReset ? ResetText(Boot.LastReset->Type) : std::string("unknown"));
}

namespace {

// The open formset a step's question is taken from: the one its FORMSET
// names, or the only one that declares a bare id (NULL when none does).
// Nothing when found; else the error line.
std::optional<std::string> FormSetOfStep(platform::DxeBoot &Boot, const BrowserStep &Step,
                                         platform::BrowserFormSet *&Found) {
  std::string Option = (Step.What == BrowserStep::Kind::Set ? "--set " : "--callback ") +
                       (Step.FormSet.empty() ? "" : Step.FormSet + ":") + QuestionText(Step.Question);
  Found = nullptr;
  std::vector<platform::BrowserFormSet *> Declaring;
  for (platform::BrowserFormSet &FormSet : Boot.Browser.OpenFormSets()) {
    bool Named = FormSetNameOf(FormSet.FormSetGuid) == Step.FormSet;
    if (!Step.FormSet.empty() && !Named) {
      continue;
    }
    if (!Step.FormSet.empty() && Found == nullptr) {
      Found = &FormSet;  // the named formset, whether or not it declares the id
    }
    if (Boot.Browser.OwnerOf(Step.Question, nullptr, &FormSet) != nullptr) {
      Declaring.push_back(&FormSet);
    }
  }
  if (!Step.FormSet.empty()) {
    if (Found == nullptr) {
      return Option + ": the " + Step.FormSet + " formset is not open";
    }
    if (Declaring.empty()) {
      return Option + ": the " + Step.FormSet + " formset declares no such question";
    }
    return std::nullopt;
  }
  if (Declaring.size() > 1) {
    std::string Names;
    for (platform::BrowserFormSet *Each : Declaring) {
      Names += (Names.empty() ? "" : ", ") + FormSetNameOf(Each->FormSetGuid);
    }
    return Option + ": the question is declared in several formsets (" + Names + "); name one as FORMSET:" +
           QuestionText(Step.Question);
  }
  Found = Declaring.empty() ? nullptr : Declaring.front();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RunBrowserSteps(platform::DxeBoot &Boot, BrowserSteps &Steps, bool &SaveFailed) {
  for (EFI_HII_HANDLE Handle : Boot.Hii.Handles()) {
    (void)Boot.Browser.Open(Handle);  // lists without forms or access are not formsets
  }
  DriverReport Report(Boot);
  for (const BrowserStep &Step : Steps.Steps) {
    std::optional<EFI_STATUS> Status = EFI_SUCCESS;
    uint64_t CallbacksBefore = Boot.Browser.Callbacks.Recorded();
    platform::BrowserFormSet *FormSet = nullptr;
    if (Step.What == BrowserStep::Kind::Set || Step.What == BrowserStep::Kind::Callback) {
      if (auto Error = FormSetOfStep(Boot, Step, FormSet)) {
        return Error;
      }
    }
    std::string Named = (Step.FormSet.empty() ? "" : Step.FormSet + ":") + QuestionText(Step.Question);
    switch (Step.What) {
      case BrowserStep::Kind::Set: {
        Status = Boot.Browser.SetQuestionValue(Step.Question, Step.Value, FormSet);
        const platform::BrowserQuestion *Question = nullptr;
        if (*Status == EFI_INVALID_PARAMETER && Boot.Browser.OwnerOf(Step.Question, &Question, FormSet) != nullptr) {
          return "--set " + Named + "=" + std::to_string(Step.Value) + ": " +
                 platform::FormBrowser::RefusedValue(*Question, Step.Value).value_or("the value does not fit");
        }
        if (*Status != EFI_SUCCESS) {
          return "--set " + Named + ": no open formset stores the question";
        }
        break;
      }
      case BrowserStep::Kind::Callback:
        Status = Boot.ChangeQuestion(Step.Question, FormSet);
        if (Status == EFI_NOT_FOUND && CallbacksBefore == Boot.Browser.Callbacks.Recorded()) {
          return "--callback " + Named + ": no open formset declares the question";
        }
        if (Status == EFI_UNSUPPORTED && CallbacksBefore == Boot.Browser.Callbacks.Recorded()) {
          return "--callback " + Named + ": the question has no callback flag";
        }
        break;
      case BrowserStep::Kind::Save: {
        uint64_t CommitsBefore = Boot.Passwords.Commits.Recorded();
        // The save, then SUBMITTED to the callback questions.
        Status = Boot.Guarded([&] { return Boot.Browser.Submit(); });
        if (Status) {
          // A save whose passwords were not written failed, and says why.
          if (PasswordCommitFailedSince(Boot, CommitsBefore)) {
            if (*Status == EFI_SUCCESS) {
              Status = Boot.Passwords.CommitStatus;
            }
          }
          // A save the driver refused is the module's error too.
          SaveFailed = SaveFailed || *Status != EFI_SUCCESS;
          std::cout << "save status " << StatusText(*Status) << "\n";
        }
        break;
      }
      case BrowserStep::Kind::Discard:
        Boot.Browser.DiscardChanges();
        std::cout << "discard\n";
        break;
    }
    Report.Print();
    if (!Status) {
      std::cout << ResetLine(Boot) << "\n";
      break;
    }
  }
  Report.PrintScriptFaults();
  return std::nullopt;
}

}  // namespace fwemu
