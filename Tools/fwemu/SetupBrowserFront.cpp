/*
 * Runs the setup pages of an emulated boot, either from a key list given on the command line or
 * live on a curses terminal. TakeBrowserOption fills the options from the arguments, and
 * RunBrowser picks the mode by whether a key list is present. Each mode has a NextKey callback
 * shared by its main loop and the driver's dialogs, so one stream of keys serves both. The order
 * matters: install the dialog handler, run the board's entry step, start the browser, press keys,
 * then remove the handler.
 */
#include "SetupBrowserFront.h"

#include <Platform/Board/BoardLanguage.h>
#include <Platform/Common/Text.h>
#include <Platform/Dxe/SetupBrowser.h>

// Must be defined before curses.h is included, so that the header declares the wide-character
// calls such as get_wch and setcchar.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "Cli.h"
#include "Commands.h"
#include "SetupBrowserSteps.h"

namespace fwemu {

namespace {

constexpr UINTN MaximumScreenSide = 1000;
constexpr size_t MaximumKeys = 100000;

std::optional<std::pair<UINTN, UINTN>> ParseSize(const std::string &Text) {
  size_t Cross = Text.find('x');
  // Nine characters just fit the largest size, 1000x1000, and leave at most seven digits a side,
  // so the sums below cannot overflow. For 80x25 Cross is 2 and the parts are 80 and 25. A second
  // x fails the digit test, and TakeBrowserOption checks the range.
  if (Cross == std::string::npos || Cross == 0 || Cross + 1 >= Text.size() || Text.size() > 9) {
    return std::nullopt;
  }
  UINTN Sides[2] = {0, 0};
  std::string Parts[2] = {Text.substr(0, Cross), Text.substr(Cross + 1)};
  for (int I = 0; I < 2; I++) {
    for (char C : Parts[I]) {
      if (C < '0' || C > '9') {
        return std::nullopt;
      }
      Sides[I] = Sides[I] * 10 + static_cast<UINTN>(C - '0');
    }
  }
  return std::pair{Sides[0], Sides[1]};
}

const char *OutcomeText(platform::BrowserOutcome Outcome) {
  switch (Outcome) {
    case platform::BrowserOutcome::Saved: return "saved";
    case platform::BrowserOutcome::Discarded: return "discarded";
    case platform::BrowserOutcome::Reset: return "reset";
    case platform::BrowserOutcome::Running: break;
  }
  return "running";
}

int Refuse(const std::string &Message) { return Fail("setup: " + Message); }

// Key codes and characters overlap in number, so IsKeyCode decides how Code is read: KEY_UP is
// 259, which as a character would be a letter. Returns nothing for input without a browser key,
// and NextKey in RunTerminal then reads again.
std::optional<platform::BrowserInput> KeyFromTerminal(wint_t Code, bool IsKeyCode) {
  using platform::BrowserKey;
  if (IsKeyCode) {
    switch (Code) {
      case KEY_UP: return platform::BrowserInput{BrowserKey::Up};
      case KEY_DOWN: return platform::BrowserInput{BrowserKey::Down};
      case KEY_LEFT: return platform::BrowserInput{BrowserKey::Left};
      case KEY_RIGHT: return platform::BrowserInput{BrowserKey::Right};
      case KEY_ENTER: return platform::BrowserInput{BrowserKey::Enter};
      case KEY_BACKSPACE: return platform::BrowserInput{BrowserKey::Backspace};
      default:
        if (Code == static_cast<wint_t>(KEY_F(9))) {
          return platform::BrowserInput{BrowserKey::F9};
        }
        if (Code == static_cast<wint_t>(KEY_F(10))) {
          return platform::BrowserInput{BrowserKey::F10};
        }
        return std::nullopt;
    }
  }
  // Enter arrives as a carriage return because RunTerminal calls nonl; a line feed counts as well.
  if (Code == L'\n' || Code == L'\r') {
    return platform::BrowserInput{BrowserKey::Enter};
  }
  if (Code == 27) {
    return platform::BrowserInput{BrowserKey::Escape};
  }
  // Terminals send either DEL (127) or BS (8) for this key, and curses reports KEY_BACKSPACE only
  // when the byte matches the terminal description.
  if (Code == 127 || Code == 8) {
    return platform::BrowserInput{BrowserKey::Backspace};
  }
  if (Code >= 0x20 && Code < 0x7F) {
    return platform::BrowserInput{BrowserKey::Character, static_cast<char>(Code)};
  }
  return std::nullopt;
}

void Draw(const platform::BrowserScreen &Screen) {
  erase();
  for (UINTN Row = 0; Row < Screen.Rows; Row++) {
    for (UINTN Column = 0; Column < Screen.Columns; Column++) {
      // A wide character covers its tail cell on the terminal.
      if (Screen.Text[Row][Column] == platform::BrowserScreen::WideTail) {
        continue;
      }
      char Style = Screen.Style[Row][Column];
      attr_t Attribute = Style == 'r' ? A_REVERSE : Style == 'd' ? A_DIM : Style == 'b' ? A_BOLD : A_NORMAL;
      // setcchar takes a zero-terminated wide string, hence the second element.
      wchar_t Cell[2] = {static_cast<wchar_t>(Screen.Text[Row][Column]), 0};
      cchar_t Drawn;
      setcchar(&Drawn, Cell, Attribute, 0, nullptr);
      mvadd_wch(static_cast<int>(Row), static_cast<int>(Column), &Drawn);
    }
  }
  refresh();
}

// The interactive session: until a save, a discard or a reset ends it, or
// the terminal goes away. The board's entry prompt and the driver's dialogs
// are typed there too.
int RunTerminal(platform::SetupBrowser &Browser, platform::ScriptedDialogs &Dialogs,
                const std::function<void()> &BeforePages) {
  if (!isatty(STDIN_FILENO)) {
    return Refuse("the forms browser needs a terminal on standard input (give --keys or --no-browser)");
  }
  // The screen goes to the terminal; standard output keeps the result line,
  // so it may be redirected.
  FILE *Output = isatty(STDOUT_FILENO) ? stdout : std::fopen("/dev/tty", "w");
  if (Output == nullptr) {
    return Refuse("the forms browser cannot open the terminal for its screen");
  }
  std::setlocale(LC_ALL, "");
  // Unlike initscr, newterm accepts an output other than stdout and returns null on failure
  // instead of ending the process. The locale has to be set before it for wide characters to be
  // drawn properly.
  SCREEN *Terminal = newterm(nullptr, Output, stdin);
  if (Terminal == nullptr) {
    if (Output != stdout) {
      std::fclose(Output);
    }
    return Refuse("cannot start the terminal screen (is TERM set?)");
  }
  // Trace lines written to the terminal would tear the screen.
  bool HoldingTrace = isatty(STDERR_FILENO) != 0;
  if (HoldingTrace) {
    HoldTrace();
  }
  // The order counts: endwin still writes to Output, so the file is closed after it, and the trace
  // is released last, once the normal screen is back. Each return from here on has to call this
  // first.
  auto Close = [&] {
    endwin();
    delscreen(Terminal);
    if (Output != stdout) {
      std::fclose(Output);
    }
    if (HoldingTrace) {
      ReleaseTrace();
    }
  };
  auto TooSmall = [] { return COLS < 80 || LINES < 25; };
  if (TooSmall()) {
    // Copied because Close tears the screen down before the message is built.
    int Columns = COLS, Lines = LINES;
    Close();
    return Refuse("the terminal is " + std::to_string(Columns) + "x" + std::to_string(Lines) +
                  "; the forms browser needs at least 80x25");
  }
  // Curses waits this many milliseconds after an escape byte to see whether a function key
  // sequence follows; the usual default of a second would make the Escape key feel stuck.
  set_escdelay(25);
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  curs_set(0);
  // Draws the screen and waits for a key the browser takes; nothing once
  // the terminal keeps failing (closed input would fail every read).
  constexpr int MaximumFailedReads = 1000;
  auto NextKey = [&]() -> std::optional<platform::BrowserInput> {
    // Failed counts consecutive errors, since a successful read sets it back to zero. Each pass
    // draws again, so after a resize or an unknown key the page reappears at the current size.
    for (int Failed = 0; Failed < MaximumFailedReads;) {
      if (TooSmall()) {
        erase();
        mvaddstr(0, 0, "Make the terminal at least 80x25.");
        refresh();
      } else {
        Draw(Browser.Render(static_cast<UINTN>(COLS), static_cast<UINTN>(LINES)));
      }
      wint_t Code = 0;
      int Kind = get_wch(&Code);
      if (Kind == ERR) {
        Failed++;
        continue;
      }
      Failed = 0;
      // Keys typed while the terminal is too small are dropped, because the user sees the notice
      // and not the page they would act on.
      if ((Kind == KEY_CODE_YES && Code == KEY_RESIZE) || TooSmall()) {
        continue;
      }
      if (auto Input = KeyFromTerminal(Code, Kind == KEY_CODE_YES)) {
        return Input;
      }
    }
    return std::nullopt;
  };
  // The handler refers to locals of this function while Dialogs outlives it, so it is cleared on
  // both ways out below. It is set before BeforePages because the entry step may already ask.
  Dialogs.Ask = [&](const platform::ShownDialog &Shown) { return Browser.AnswerDialog(Shown, NextKey); };
  BeforePages();
  Browser.Start();
  if (!Browser.Error().empty()) {
    Dialogs.Ask = nullptr;
    Close();
    return Refuse(Browser.Error());
  }
  while (Browser.Outcome() == platform::BrowserOutcome::Running) {
    std::optional<platform::BrowserInput> Input = NextKey();
    // A lost terminal leaves the outcome at Running and still returns 0, so RunBrowser prints its
    // result line as usual.
    if (!Input) {
      break;
    }
    Browser.Press(*Input);
  }
  Dialogs.Ask = nullptr;
  Close();
  return 0;
}

}  // namespace

// Returns true when the argument is one of these options, even if its value is bad, so the caller
// must also look at Error. Index has to be valid on entry and is left on the value once one was
// found. A repeated option replaces the earlier value.
bool TakeBrowserOption(const std::vector<std::string> &Args, size_t &Index, BrowserOptions &Options,
                       std::string &Error) {
  const std::string &Arg = Args[Index];
  if (Arg != "--keys" && Arg != "--screen" && Arg != "--size" && Arg != "--lang") {
    return false;
  }
  if (Index + 1 >= Args.size()) {
    Error = Arg + " needs a value";
    return true;
  }
  const std::string &Text = Args[++Index];
  if (Arg == "--keys") {
    std::istringstream Words(Text);
    std::vector<std::string> Keys;
    for (std::string Word; Words >> Word;) {
      if (!platform::ParseBrowserKey(Word)) {
        Error = "--keys: unknown key '" + Word +
                "' (up, down, left, right, enter, esc, f9, f10, backspace, space or one character)";
        return true;
      }
      if (Keys.size() >= MaximumKeys) {
        Error = "--keys: more than " + std::to_string(MaximumKeys) + " keys";
        return true;
      }
      Keys.push_back(Word);
    }
    // Set even when the text held no words: an empty list still selects the scripted mode, which
    // then presses nothing.
    Options.Keys = std::move(Keys);
  } else if (Arg == "--screen") {
    if (Text.empty()) {
      Error = "--screen needs a file name";
      return true;
    }
    Options.ScreenFile = Text;
  } else if (Arg == "--size") {
    auto Size = ParseSize(Text);
    if (!Size || Size->first < platform::SetupBrowser::MinimumColumns ||
        Size->second < platform::SetupBrowser::MinimumRows || Size->first > MaximumScreenSide ||
        Size->second > MaximumScreenSide) {
      Error = "--size takes COLSxROWS, at least 80x25 and at most 1000x1000";
      return true;
    }
    Options.Columns = Size->first;
    Options.Rows = Size->second;
  } else {
    // Checked in RunBrowser, where the languages of the pages are known.
    Options.Language = Text;
  }
  return true;
}

int RunBrowser(platform::DxeBoot &Boot, const BrowserOptions &Options,
               const std::function<std::string()> &BeforePages) {
  std::vector<std::string> Languages = platform::SetupBrowser::LanguagesOf(Boot.Hii);
  // --lang wins; without it the pages follow the platform language, which
  // the board sets from the language saved in setup.
  const std::string Language =
      Options.Language ? *Options.Language : platform::DisplayLanguage(Boot.Variables, Languages);
  // With no languages at all this stays false, so the run is refused and the list reads "none".
  bool KnownLanguage = false;
  std::string List;
  for (const std::string &Offered : Languages) {
    KnownLanguage = KnownLanguage || Offered == Language;
    List += (List.empty() ? "" : ", ") + Offered;
  }
  if (!KnownLanguage) {
    return Refuse("--lang " + Language + " is not a language of the setup pages (" +
                  (List.empty() ? std::string("none") : List) + ")");
  }
  if (!Options.Keys && !Options.ScreenFile.empty()) {
    return Refuse("--screen needs --keys (the interactive browser draws on the terminal)");
  }
  // Nothing is opened before the board's entry module has run: the pages
  // load the flags it sets.
  platform::SetupBrowser Browser(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), Language, false);
  for (const platform::DialogAnswer &Answer : Options.Answers) {
    Boot.Dialogs.Queue(Answer);
  }
  // The screen is the terminal's in interactive mode: the lines wait for
  // the end of the session there, in the order they happened.
  bool PrintNow = Options.Keys.has_value();
  // Stays empty when a key list is given, so writing it out after the session adds nothing then.
  std::ostringstream Held;
  std::ostream &Lines = PrintNow ? std::cout : Held;
  DriverReport Report(Boot, Lines);
  // Printing right after each guarded call keeps the driver's lines next to the action that caused
  // them.
  Browser.Connect({[&](const std::function<EFI_STATUS()> &Call) {
                     std::optional<EFI_STATUS> Status = Boot.Guarded(Call);
                     Report.Print();
                     return Status;
                   },
                   [&] { return ResetLine(Boot); }});
  auto Entry = [&] {
    // The driver's lines from the entry step come out before the step's own text, which is
    // therefore kept until Report has printed.
    std::string Line = BeforePages();
    Report.Print();
    Lines << Line;
  };
  if (Options.Keys) {
    // The keys go to the page and to the driver's dialogs as they come. The
    // screen written is the one when the keys ran out: over a dialog that
    // still waits, if they ran out there.
    const std::vector<std::string> &Keys = *Options.Keys;
    size_t At = 0;
    std::optional<std::string> Screen;
    // With the keys "down enter" the first two calls return them, and the third renders the screen
    // and returns nothing. Later calls leave that first screen untouched.
    auto NextKey = [&]() -> std::optional<platform::BrowserInput> {
      if (At < Keys.size()) {
        return platform::ParseBrowserKey(Keys[At++]);
      }
      if (!Screen) {
        Screen = Browser.Render(Options.Columns, Options.Rows).PlainText();
      }
      return std::nullopt;
    };
    Boot.Dialogs.Ask = [&](const platform::ShownDialog &Shown) { return Browser.AnswerDialog(Shown, NextKey); };
    Entry();
    Browser.Start();
    if (!Browser.Error().empty()) {
      Boot.Dialogs.Ask = nullptr;
      return Refuse(Browser.Error());
    }
    // Ends when the keys run out, not when the outcome changes. TakeBrowserOption has checked that
    // each key parses, so the loop stops only after NextKey has filled Screen, which the file
    // output below dereferences.
    while (std::optional<platform::BrowserInput> Input = NextKey()) {
      Browser.Press(*Input);
    }
    Boot.Dialogs.Ask = nullptr;
    if (!Options.ScreenFile.empty()) {
      std::ofstream Out(Options.ScreenFile, std::ios::binary | std::ios::trunc);
      Out << *Screen;
      // Closing before the test flushes the buffer, so a failure such as a full disk shows up in
      // the stream state.
      Out.close();
      if (!Out) {
        return Refuse("cannot write " + Options.ScreenFile);
      }
    }
  } else if (int Status = RunTerminal(Browser, Boot.Dialogs, Entry); Status != 0) {
    return Status;
  }
  std::cout << Held.str();
  // Goes straight to standard output because Held has already been written out, and lines added to
  // it now would be lost.
  Report.Print(std::cout);
  if (Browser.Outcome() == platform::BrowserOutcome::Reset) {
    std::cout << ResetLine(Boot) << "\n";
  }
  Report.PrintScriptFaults();
  // Reads "browser saved status" and the status text after a save; "running" means the keys or the
  // terminal ended before the session did.
  std::cout << "browser " << OutcomeText(Browser.Outcome()) << " status " << StatusText(Browser.SaveStatus()) << "\n";
  return 0;
}

}  // namespace fwemu
