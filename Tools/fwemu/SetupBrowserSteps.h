// The browser steps of fwemu setup: questions changed and called back,
// saves and discards, in command-line order after the entry and the
// --extract/--route calls, with the answers queued for the dialogs they open.
#pragma once

#include <Platform/Dxe/DxeBoot.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fwemu {

struct BrowserStep {
  enum class Kind { Set, Callback, Save, Discard };
  Kind What;
  EFI_QUESTION_ID Question = 0;
  UINT64 Value = 0;
};

struct BrowserSteps {
  std::vector<BrowserStep> Steps;
  std::vector<platform::DialogAnswer> Answers;
  bool Any() const { return !Steps.empty() || !Answers.empty(); }
};

// Takes Arg (and its value through Value) when it is a browser step or a
// dialog answer. Nothing: not such an option; an empty string: taken; else
// the reason the option is malformed.
std::optional<std::string> ParseBrowserStep(const std::string &Arg, const std::function<std::optional<std::string>()> &Value,
                                            BrowserSteps &Steps);

// Opens every formset of the HII database in the browser, queues the answers
// and runs the steps, printing the dialogs shown, the callbacks' statuses,
// launched applications, changed CMOS bytes and a reset (which ends the
// steps). Nothing when all ran; else the error line of the step that could
// not run.
std::optional<std::string> RunBrowserSteps(platform::DxeBoot &Boot, const BrowserSteps &Steps);

}  // namespace fwemu
