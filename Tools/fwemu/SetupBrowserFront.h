// fwemu setup without --no-browser: the setup screen in a terminal
// (ncurses), or played from a key script with the final screen written out.
#pragma once

#include <Platform/Dxe/DxeBoot.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fwemu {

struct BrowserOptions {
  std::optional<std::vector<std::string>> Keys;  // --keys: scripted, no terminal
  std::string ScreenFile;                         // --screen: the final screen as text
  UINTN Columns = 80, Rows = 25;                  // --size (scripted screens)
  std::optional<std::string> Language;             // --lang; nothing: the platform language
  std::vector<platform::DialogAnswer> Answers;    // --popup-*: the driver's dialogs in scripted mode
};

// Takes the browser option at Args[Index] (and its value, advancing Index).
// False when Args[Index] is no browser option; Error is set for a malformed
// one.
bool TakeBrowserOption(const std::vector<std::string> &Args, size_t &Index, BrowserOptions &Options,
                       std::string &Error);

// Runs the browser over the formsets of a booted driver, with the driver's
// callbacks reported as they happen (dialogs, callbacks, CMOS changes; a
// reset ends the session with its `reset ...` line). BeforePages runs once
// the browser can answer dialogs and before the first page is loaded (the
// board's setup entry); it returns the lines it wants printed. Prints
// `browser <saved|discarded|running|reset> status <status of the last save>`
// and returns 0, or prints one error line and returns ExitFailure.
int RunBrowser(platform::DxeBoot &Boot, const BrowserOptions &Options,
               const std::function<std::string()> &BeforePages);

}  // namespace fwemu
