// The browser steps of fwemu setup: questions changed and called back,
// saves and discards, in command-line order after the entry and the
// --extract/--route calls, with the answers queued for the dialogs they open.
#pragma once

#include <Platform/Dxe/DxeBoot.h>

#include <array>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fwemu {

struct BrowserStep {
  enum class Kind { Set, Callback, Save, Discard };
  Kind What;
  EFI_QUESTION_ID Question = 0;
  UINT64 Value = 0;
  // The formset a FORMSET:QID names (Main, Security, Advanced, UefiDrivers);
  // empty for a bare id, which must be declared by one open formset only.
  std::string FormSet;
};

struct BrowserSteps {
  std::vector<BrowserStep> Steps;
  std::vector<platform::DialogAnswer> Answers;
  bool Any() const { return !Steps.empty() || !Answers.empty(); }
};

// Takes Arg (and its value through Value) when it is a browser step or a
// dialog answer. `--popup-input-fd N` takes the next line of the open file
// descriptor N as a typed answer, so that a secret never stands in the
// command line. Nothing: not such an option; an empty string: taken; else
// the reason the option is malformed.
std::optional<std::string> ParseBrowserStep(const std::string &Arg, const std::function<std::optional<std::string>()> &Value,
                                            BrowserSteps &Steps);

// What the driver's callbacks leave, printed as it happens: the dialogs
// shown, each callback's status, launched applications and changed CMOS
// bytes. Construct it before the callbacks it reports.
class DriverReport {
 public:
  // The lines go to Out: standard output, or a buffer while the browser
  // draws on the terminal. The launch lines are written as the
  // applications start.
  explicit DriverReport(platform::DxeBoot &Boot, std::ostream &Out = std::cout);
  ~DriverReport();
  DriverReport(const DriverReport &) = delete;
  DriverReport &operator=(const DriverReport &) = delete;
  // Prints what happened since the last call.
  void Print() { Print(Out); }
  void Print(std::ostream &To);
  // The dialogs the queued answers did not fit, on standard error.
  void PrintScriptFaults();

 private:
  platform::DxeBoot &Boot;
  std::ostream &Out;
  // Marks in the platform's records (their counts), which stay right when
  // the records drop their oldest entries.
  uint64_t DialogsShown, CallbacksSeen;
  std::array<UINT8, 128> Cmos;
};

// Whether a commit of pending passwords since Mark (a count of the password
// service's commits) failed; if so, says so on standard error: the stores
// may all be saved while the passwords were not.
bool PasswordCommitFailedSince(const platform::DxeBoot &Boot, uint64_t Mark);

// `reset <cold|warm|shutdown|platform-specific>` for the boot's last reset.
std::string ResetLine(const platform::DxeBoot &Boot);

// Opens every formset of the HII database in the browser and runs the steps
// (the answers are queued before, by the caller), printing the dialogs shown, the callbacks' statuses,
// launched applications, changed CMOS bytes and a reset (which ends the
// steps). Nothing when all ran; else the error line of the step that could
// not run. The queued answers are handed to the dialogs and wiped from
// Steps. SaveFailed is set when a save left passwords uncommitted (the save
// line then shows the commit's status).
std::optional<std::string> RunBrowserSteps(platform::DxeBoot &Boot, BrowserSteps &Steps, bool &SaveFailed);

}  // namespace fwemu
