#include "SetupBrowserSteps.h"

#include <Platform/Common/Text.h>

#include <array>
#include <cstdio>
#include <iostream>

#include "Cli.h"

namespace fwemu {

namespace {

std::optional<UINT64> ParseValue(const std::string &Text, UINT64 Max) {
  if (Text.empty() || Text.size() > 18 || Text[0] == '-' || Text[0] == '+') {
    return std::nullopt;
  }
  size_t Used = 0;
  unsigned long long Value = 0;
  try {
    Value = std::stoull(Text, &Used, 0);
  } catch (...) {
    return std::nullopt;
  }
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

// dialog <title> | <line> | ... | options <o1>,<o2> [| answer <text>]
std::string DialogLine(const platform::ShownDialog &Dialog) {
  using Kind = platform::ShownDialog::Kind;
  std::string Line = "dialog " + Text(Dialog.Title);
  for (const platform::ShownLine &Shown : Dialog.Lines) {
    Line += " | " + Text(Shown.Text);
  }
  Line += " | options ";
  for (size_t Index = 0; Index < Dialog.Options.size(); Index++) {
    Line += (Index == 0 ? "" : ",") + Text(Dialog.Options[Index]);
  }
  if (Dialog.Answer && Dialog.Answer->What == platform::DialogAnswer::Kind::Text) {
    // An entered password is never shown.
    bool Secret = Dialog.What == Kind::Password || Dialog.What == Kind::PasswordMessage;
    Line += " | answer " + (Secret ? std::string("***") : Text(Dialog.Answer->Text));
  }
  return Line;
}

}  // namespace

std::optional<std::string> ParseBrowserStep(const std::string &Arg, const std::function<std::optional<std::string>()> &Value,
                                            BrowserSteps &Steps) {
  using Kind = BrowserStep::Kind;
  if (Arg == "--save" || Arg == "--discard") {
    Steps.Steps.push_back({Arg == "--save" ? Kind::Save : Kind::Discard});
    return std::string();
  }
  if (Arg == "--popup-empty" || Arg == "--popup-cancel") {
    Steps.Answers.push_back(Arg == "--popup-empty" ? platform::DialogAnswer::Nothing()
                                                   : platform::DialogAnswer::Cancelled());
    return std::string();
  }
  if (Arg != "--callback" && Arg != "--set" && Arg != "--popup-input" && Arg != "--popup-option") {
    return std::nullopt;
  }
  auto Given = Value();
  if (!Given) {
    return Arg + " needs a value";
  }
  if (Arg == "--popup-input") {
    Steps.Answers.push_back(platform::DialogAnswer::Typed(platform::Utf16FromUtf8(*Given)));
  } else if (Arg == "--popup-option") {
    auto Index = ParseValue(*Given, 255);
    if (!Index) {
      return "--popup-option takes an option index 0 to 255";
    }
    Steps.Answers.push_back(platform::DialogAnswer::Choice(static_cast<UINTN>(*Index)));
  } else if (Arg == "--callback") {
    auto Id = ParseValue(*Given, 0xFFFF);
    if (!Id) {
      return "--callback takes a question id 0 to 0xFFFF";
    }
    Steps.Steps.push_back({Kind::Callback, static_cast<EFI_QUESTION_ID>(*Id)});
  } else {
    size_t Equals = Given->find('=');
    auto Id = Equals == std::string::npos ? std::nullopt : ParseValue(Given->substr(0, Equals), 0xFFFF);
    auto Number = Equals == std::string::npos ? std::nullopt : ParseValue(Given->substr(Equals + 1), ~UINT64{0});
    if (!Id || !Number) {
      return "--set takes QID=VALUE (a question id and a number)";
    }
    Steps.Steps.push_back({Kind::Set, static_cast<EFI_QUESTION_ID>(*Id), *Number});
  }
  return std::string();
}

DriverReport::DriverReport(platform::DxeBoot &TheBoot)
    : Boot(TheBoot),
      DialogsShown(TheBoot.Dialogs.Shown().Recorded()),
      CallbacksSeen(TheBoot.Browser.Callbacks.Recorded()),
      Cmos(TheBoot.Cmos.Bytes) {
  auto PrintStart = [](const platform::RecordingApplication::Start &Start) {
    std::cout << "launch " << Start.Path << " options "
              << (Start.Options.empty() ? std::string("none")
                                        : platform::HexText(Start.Options.data(), Start.Options.size(),
                                                            platform::HexCase::Upper))
              << "\n";
  };
  Boot.FullScreenApp.OnStart = PrintStart;
  Boot.FirmwareUpdateApp.OnStart = PrintStart;
}

void DriverReport::Print() {
  for (const platform::ShownDialog &Dialog : Boot.Dialogs.Shown().Since(DialogsShown)) {
    std::cout << DialogLine(Dialog) << "\n";
  }
  DialogsShown = Boot.Dialogs.Shown().Recorded();
  for (const platform::BrowserCallbackCall &Call : Boot.Browser.Callbacks.Since(CallbacksSeen)) {
    std::cout << "callback " << QuestionText(Call.Id) << " status " << StatusText(Call.Status) << "\n";
  }
  CallbacksSeen = Boot.Browser.Callbacks.Recorded();
  for (size_t Index = 0; Index < Cmos.size(); Index++) {
    if (Cmos[Index] != Boot.Cmos.Bytes[Index]) {
      std::cout << "cmos " << ByteText(static_cast<UINT8>(Index)) << " " << ByteText(Cmos[Index]) << " -> "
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

std::string ResetLine(const platform::DxeBoot &Boot) {
  return "reset " + (Boot.LastReset ? ResetText(Boot.LastReset->Type) : std::string("unknown"));
}

std::optional<std::string> RunBrowserSteps(platform::DxeBoot &Boot, const BrowserSteps &Steps) {
  for (EFI_HII_HANDLE Handle : Boot.Hii.Handles()) {
    (void)Boot.Browser.Open(Handle);  // lists without forms or access are not formsets
  }
  for (const platform::DialogAnswer &Answer : Steps.Answers) {
    Boot.Dialogs.Queue(Answer);
  }
  DriverReport Report(Boot);
  for (const BrowserStep &Step : Steps.Steps) {
    std::optional<EFI_STATUS> Status = EFI_SUCCESS;
    uint64_t CallbacksBefore = Boot.Browser.Callbacks.Recorded();
    switch (Step.What) {
      case BrowserStep::Kind::Set:
        Status = Boot.Browser.SetQuestionValue(Step.Question, Step.Value);
        if (*Status != EFI_SUCCESS) {
          return "--set " + QuestionText(Step.Question) + ": " +
                 (*Status == EFI_NOT_FOUND ? "no open formset stores the question"
                                           : "the value does not fit the question");
        }
        break;
      case BrowserStep::Kind::Callback:
        Status = Boot.ChangeQuestion(Step.Question);
        if (Status == EFI_NOT_FOUND && CallbacksBefore == Boot.Browser.Callbacks.Recorded()) {
          return "--callback " + QuestionText(Step.Question) + ": no open formset declares the question";
        }
        if (Status == EFI_UNSUPPORTED && CallbacksBefore == Boot.Browser.Callbacks.Recorded()) {
          return "--callback " + QuestionText(Step.Question) + ": the question has no callback flag";
        }
        break;
      case BrowserStep::Kind::Save:
        Status = Boot.Browser.Save();
        std::cout << "save status " << StatusText(*Status) << "\n";
        break;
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
