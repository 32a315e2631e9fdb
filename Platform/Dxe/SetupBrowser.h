// The setup screen of the emulated forms browser, independent of any
// terminal: the formsets open in the FormBrowser as top-level pages, each
// form's items with their prompt and value columns, the help of the selected
// item, the popups of one-of, numeric, date and time questions, and the keys
// that move through them. Values are the browser's pending (possibly unsaved)
// copies; conditions are evaluated on them. A front end feeds keys and draws
// Render(); the tests do the same without a terminal.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "FormBrowser.h"
#include "HiiDatabase.h"
#include "IfrForms.h"
#include "ScriptedDialogs.h"

namespace platform {

enum class BrowserKey { Up, Down, Left, Right, Enter, Escape, F9, F10, Backspace, Character };

struct BrowserInput {
  BrowserKey Key;
  char Character = 0;  // BrowserKey::Character: a printable ASCII character
};

// A key by its script name: up, down, left, right, enter, esc, f9, f10,
// backspace, space, or one printable character. Nothing for anything else.
std::optional<BrowserInput> ParseBrowserKey(const std::string &Name);

// One drawn screen: Rows lines of Columns cells each, and beside each line
// its attributes, one per cell: ' ' plain, 'r' reverse (the selected item,
// the current page), 'd' dim (grayed), 'b' bold (titles). A wide character
// (Han, kana: two terminal columns) takes two cells, the character and then
// WideTail. The text carries the same marks for screens without attributes:
// '>' in the first column before the selected item, '~' before a grayed one
// (shown, not changeable), and '>' before the highlighted option of a popup.
struct BrowserScreen {
  static constexpr char16_t WideTail = 0;

  UINTN Columns = 0, Rows = 0;
  std::vector<std::u16string> Text;
  std::vector<std::string> Style;

  // The screen as plain UTF-8 text, one line per row, trailing blanks kept
  // (WideTail cells left out: a line is Columns terminal columns wide).
  std::string PlainText() const;
};

// How a session ended.
// A failed save does not end the session: it stays Running with every
// pending value, and SaveStatus() says why. Reset: a callback of the driver
// reset the platform.
enum class BrowserOutcome { Running, Saved, Discarded, Reset };

// How the browser reaches the driver's callbacks.
struct BrowserDriverLink {
  // Runs a call that reaches the driver's callbacks (a change, a form shown
  // or left, defaults, a save); nothing when the driver reset the platform
  // during it.
  std::function<std::optional<EFI_STATUS>(const std::function<EFI_STATUS()> &)> Guard;
  // The last screen line of a session that a reset ended ("reset cold").
  std::function<std::string()> ResetLine;
};

class SetupBrowser {
 public:
  static constexpr UINTN MinimumColumns = 80, MinimumRows = 25;

  // Opens every package list of the database that has a form package and a
  // configuration access (through Browser.Open); Language is the display
  // language ("en-US" and the like), with English for ids it lacks.
  // Runtime gives the real-time clock of date and time questions. With
  // StartNow false nothing is opened until Start (after Connect, and after
  // what the board asks before the first page: AnswerDialog works before).
  SetupBrowser(FormBrowser &Browser, HiiDatabase &Hii, EFI_RUNTIME_SERVICES &Runtime, std::string Language,
               bool StartNow = true);
  // Opens the formsets and shows the first form of the first page (its
  // FORM_OPEN and RETRIEVE callbacks). Once; later calls do nothing.
  void Start();

  // Why no page could be opened (a form package the reader refuses, no
  // formset at all); empty when the browser is usable.
  const std::string &Error() const { return OpenError; }

  // Replaces the direct calls into the driver, for a boot that catches the
  // driver's resets.
  void Connect(BrowserDriverLink Link) { Driver = std::move(Link); }

  // The languages of the first formset's package list, in package order.
  static std::vector<std::string> LanguagesOf(const HiiDatabase &Hii);

  void Press(const BrowserInput &Input);

  // A dialog of the driver, drawn over the page while the driver waits for
  // its answer (a key's callback asked, through ScriptedDialogs::Ask). The
  // keys NextKey gives answer it: printable characters, Backspace and Enter
  // in an entry (a password drawn as one star per character), Up, Down,
  // Left, Right and Enter over the options, Esc to cancel. Nothing when
  // NextKey runs out before an answer. The typed text is wiped when the
  // dialog closes; it leaves only in the answer.
  std::optional<DialogAnswer> AnswerDialog(const ShownDialog &Shown,
                                           const std::function<std::optional<BrowserInput>()> &NextKey);
  bool DialogOpen() const { return Dialog.has_value(); }
  // The form whose FORM_OPEN the driver was last sent (and no FORM_CLOSE
  // since): page and form id; nothing before the first and after the end.
  std::optional<std::pair<UINTN, UINT16>> ShownForm() const { return Opened; }
  BrowserScreen Render(UINTN Columns, UINTN Rows) const;
  BrowserOutcome Outcome() const { return Ended; }
  EFI_STATUS SaveStatus() const { return SavedStatus; }

  // Opens a form of a page directly, as a reference to it would (the page's
  // first form beneath it); false when the page or the form does not exist.
  bool OpenForm(UINTN Page, UINT16 FormId);

  // For tests and the front end.
  UINTN PageCount() const { return Pages.size(); }
  // The form ids of a page, in package order.
  std::vector<UINT16> FormIds(UINTN Page) const;
  UINTN CurrentPage() const { return PageIndex; }
  UINT16 CurrentForm() const;
  std::string PageTitle(UINTN Page) const;
  std::string SelectedPrompt() const;
  // The package list of a page (its strings), and the current form as read
  // from it with the indexes of the statements that it shows now (not
  // hidden by their conditions), in package order.
  EFI_HII_HANDLE PageHandle(UINTN Page) const { return Page < Pages.size() ? Pages[Page].Handle : nullptr; }
  const IfrForm *CurrentFormContent() const { return Form(); }
  std::vector<size_t> ShownStatements() const;
  // The index of the selected statement in the current form.
  size_t SelectedStatement() const { return Path.empty() ? 0 : Path.back().Selected; }
  // The pending value of a question of the current page; nothing when the
  // page has no such question or its store could not be loaded.
  std::optional<UINT64> PendingValue(UINT16 QuestionId) const;

 private:
  struct Page {
    EFI_HII_HANDLE Handle;
    IfrFormSet Set;
    size_t BrowserIndex;  // into FormBrowser::FormSets()
    // Question id to its statement: conditions look questions up on every
    // draw, and the large formsets hold hundreds of them.
    std::unordered_map<UINT16, const IfrStatement *> Questions;
  };
  struct Location {
    UINT16 FormId;
    size_t Selected;  // statement index in the form
    // Lines scrolled on past the selected item, towards the items after the
    // last selectable one (text lines a person must be able to read).
    size_t Scroll = 0;
  };
  enum class PopupKind { None, OneOf, Entry, Message, ConfirmDiscard };
  struct Popup {
    PopupKind Kind = PopupKind::None;
    size_t Statement = 0;
    size_t Choice = 0;         // OneOf: option index
    std::string Entry;         // Entry: the typed text
    std::u16string Message;    // Message, or the entry's refusal
    std::u16string Heading;    // empty: the prompt of the statement
  };
  enum class Visibility { Hidden, Grayed, Shown };
  struct DriverDialog {
    std::u16string Title;
    std::vector<std::u16string> Lines, Options;
    bool Entry = false, Secret = false;
    size_t Limit = 0;      // Entry: characters that can be typed
    std::u16string Typed;  // reserved to Limit: never moved to a new buffer
    size_t Choice = 0;     // option index
  };

  // The current form's shown items laid out for a screen size: each with
  // its wrapped prompt and value and the line it starts on, the selected
  // one, the first line shown (the selected item in view, then the lines
  // scrolled on past it) and how far the page can scroll on past it.
  struct ShownItem {
    size_t Statement;
    std::vector<std::u16string> Prompt, Value;
    size_t FirstLine;
    size_t Height() const { return std::max(Prompt.size(), Value.size()); }
  };
  struct ItemLayout {
    std::vector<ShownItem> Items;
    std::optional<size_t> Selected;  // into Items
    size_t Top = 0, ScrollLimit = 0;
  };
  ItemLayout LayOutItems(UINTN Columns, UINTN Rows) const;

  const IfrForm *Form() const;
  Visibility VisibilityOf(const Page &P, const IfrStatement &S) const;
  bool Selectable(const Page &P, const IfrStatement &S) const;
  std::optional<UINT64> ValueOf(const Page &P, const IfrStatement &S) const;
  bool SetValue(const Page &P, const IfrStatement &S, UINT64 Value);
  std::u16string String(const Page &P, UINT16 Id) const;
  std::u16string ValueText(const Page &P, const IfrStatement &S) const;
  const BrowserStore *StoreOf(const Page &P, const IfrStatement &S) const;

  void MoveSelection(int Direction);
  void SelectFirst();
  void EnterPage(size_t Index);
  void Activate();
  void PressInPopup(const BrowserInput &Input);
  // One key in the driver's dialog; its answer when the key ends it.
  std::optional<DialogAnswer> PressInDialog(const BrowserInput &Input);
  void AcceptEntry();
  void ApplyDefaults();
  void SaveAndExit();
  // A user's change of a question to New (nothing: Enter on an action): for
  // a callback question CHANGING with the proposed value, the change unless
  // the driver refused it, then CHANGED; and what the driver asked for.
  void Change(const Page &P, const IfrStatement &S, std::optional<UINT64> New);
  // Runs a call into the driver through the link; false when the driver
  // reset the platform (the session has ended).
  bool Reach(const std::function<EFI_STATUS()> &Call, EFI_STATUS *Status = nullptr);
  // Sends FORM_CLOSE to the form last opened and FORM_OPEN and RETRIEVE to
  // the current one, when they differ.
  void ShowCurrentForm();
  // FORM_CLOSE to the form last opened (the session ends).
  void CloseShownForm();
  BrowserFormSet *FormSetOf(const Page &P);

  FormBrowser &Browser;
  HiiDatabase &Hii;
  EFI_RUNTIME_SERVICES &Runtime;
  std::string Language;
  std::string OpenError;
  std::vector<Page> Pages;
  size_t PageIndex = 0;
  std::vector<Location> Path;  // forms entered on the current page, the root first
  Popup Open;
  std::optional<DriverDialog> Dialog;  // while the driver waits for it
  EFI_TIME Clock{};            // pending date and time
  bool ClockChanged = false;
  BrowserOutcome Ended = BrowserOutcome::Running;
  EFI_STATUS SavedStatus = EFI_NOT_STARTED;
  BrowserDriverLink Driver;
  std::string ResetText;
  bool Started = false;
  std::optional<std::pair<UINTN, UINT16>> Opened;
  // The size of the last screen drawn (the smallest before the first): the
  // page scrolls as far as it needs at that size.
  mutable UINTN LayoutColumns = MinimumColumns, LayoutRows = MinimumRows;
};

}  // namespace platform
