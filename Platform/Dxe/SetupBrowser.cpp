/*
 * Runs a text-mode setup menu over the form packages of the HII database: each formset becomes a
 * page, keys move, open forms and edit values, and Render draws the state as a grid of characters.
 * Start has to fill Pages before keys have any effect; Press then hands each key to the open popup
 * or else to the page. Edited values go into the pending buffers of the FormBrowser's stores and
 * wait there for Submit or Discard. Form callbacks and submission run through Reach, so a reset
 * inside one ends the session, and once Ended leaves Running further keys are ignored. Driver
 * dialogs have their own key loop in AnswerDialog, which can run while a callback has not yet
 * returned.
 */
#include "SetupBrowser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string_view>

#include "../Common/Text.h"
#include "VariableStore.h"

namespace platform {

namespace {

// String turns to this language when the session's own has no text for an id.
constexpr const char *EnglishLanguage = "en-US";
// Layout of a screen: title row, form-title row, rule, items, rule, help
// beside the items, key line at the bottom.
constexpr UINTN ItemsTop = 3;
constexpr UINTN HelpColumns = 24;  // the help pane, right of the items
// With 80 columns the items get 80 - 24 - 1 = 55 columns and the values 55 - 30 - 3 = 22. Widening
// the help or the prompts takes room from the values, and the subtractions are unsigned, so
// MinimumColumns has to stay well above 58.
constexpr UINTN PromptColumns = 30;
constexpr const char16_t *KeyLine = u"^v Select  Enter Change  Esc Back  <> Page  F9 Defaults  F10 Save and Exit";

// Forwards to the UTF-8 conversion, so text beyond ASCII, such as a reset text, converts as well.
std::u16string Ascii(const std::string &Text) { return Utf16FromUtf8(Text); }

// Marks that stay with the wide character before (closing) or after
// (opening) them, so that no line starts with a comma or ends with a bracket.
bool ClosesWideText(char16_t C) {
  return std::u16string_view(u"、。，．：；！？）」』】〕ー・")
             .find(C) != std::u16string_view::npos;
}
bool OpensWideText(char16_t C) {
  return std::u16string_view(u"（「『【〔").find(C) != std::u16string_view::npos;
}

// Splits a text into lines of at most Width terminal columns: at blanks,
// after hyphens, and between wide characters (Han and kana text has no
// blanks between its words). A word wider than a line is broken where the
// line ends.
std::vector<std::u16string> Wrap(const std::u16string &Text, UINTN Width) {
  // A wide character takes two columns, so a narrower line could not hold one.
  Width = std::max<UINTN>(Width, 2);
  std::vector<std::u16string> Lines;
  std::u16string Line;
  size_t At = 0;
  while (At < Text.size()) {
    size_t Blanks = 0;
    while (At < Text.size() && Text[At] == u' ') {
      At++;
      Blanks++;
    }
    // Blanks at the end are dropped, so an empty or all-blank text gives no lines; callers that
    // need a row for it add an empty line themselves.
    if (At == Text.size()) {
      break;
    }
    // The next piece that may start a line: one wide character, or a run of
    // narrow ones up to a blank, a hyphen or a wide character; with the
    // marks that open before it and close after it.
    size_t End = At;
    // Stops one character short of the end, so that Text[End] below is still a character of the
    // text even when it consists of opening marks only.
    while (End + 1 < Text.size() && OpensWideText(Text[End])) {
      End++;
    }
    if (CharacterColumns(Text[End]) == 2) {
      End++;
    } else {
      while (End < Text.size() && Text[End] != u' ' && CharacterColumns(Text[End]) == 1) {
        // The hyphen stays with the piece before it: "low-level" gives "low-" and "level", which
        // join again without a gap when both fit on the line.
        if (Text[End++] == u'-') {
          break;
        }
      }
    }
    while (End < Text.size() && ClosesWideText(Text[End])) {
      End++;
    }
    std::u16string Word = Text.substr(At, End - At);
    At = End;
    std::u16string Gap = Line.empty() ? u"" : std::u16string(Blanks, u' ');
    // With a Width of 10, "Boot order list" first gives 4 + 1 + 5 = 10, which fits; adding "list"
    // would make 15, so it starts the next line and its gap is dropped.
    if (!Line.empty() && TextColumns(Line) + Gap.size() + TextColumns(Word) > Width) {
      Lines.push_back(Line);
      Line.clear();
      Gap.clear();
    }
    // A word wider than Width cannot join a started line, so Line is empty by now. A word of 25
    // narrow characters at Width 10 gives two full lines, and the last 5 start a line that later
    // words may join.
    while (Line.empty() && TextColumns(Word) > Width) {
      size_t Fits = 0;
      for (size_t Used = 0; Fits < Word.size() && Used + CharacterColumns(Word[Fits]) <= Width; Fits++) {
        Used += CharacterColumns(Word[Fits]);
      }
      // At least one character is taken each round, so Word shrinks and the loop ends.
      Fits = std::max<size_t>(Fits, 1);
      Lines.push_back(Word.substr(0, Fits));
      Word.erase(0, Fits);
    }
    Line += Gap + Word;
  }
  if (!Line.empty()) {
    Lines.push_back(Line);
  }
  return Lines;
}

// Puts the lowest byte first: the bytes 34 12 (hex) give 0x1234. The caller has to make sure that
// Offset + Width lies within Bytes and that Width is at most 8, as neither is checked here.
UINT64 ReadLe(const std::vector<UINT8> &Bytes, size_t Offset, size_t Width) {
  UINT64 Value = 0;
  for (size_t I = 0; I < Width; I++) {
    Value |= static_cast<UINT64>(Bytes[Offset + I]) << (8 * I);
  }
  return Value;
}

// An explicit default of class 0 that fits 64 bits comes first, then the checkbox flag, then the
// first option flagged as default. A checkbox thus has a default in any case, while a numeric
// without an explicit one gives nothing and ApplyDefaults leaves it alone.
std::optional<UINT64> StandardDefault(const IfrStatement &S) {
  for (const IfrDefault &D : S.Defaults) {
    if (D.DefaultId == 0 && !D.Value.empty() && D.Value.size() <= 8) {
      return ReadLe(D.Value, 0, D.Value.size());
    }
  }
  if (S.OpCode == ifr::Checkbox) {
    return (S.Flags & ifr::CheckboxDefault) ? 1 : 0;
  }
  for (const IfrOption &O : S.Options) {
    if (O.Flags & ifr::OptionDefault) {
      return O.Value;
    }
  }
  return std::nullopt;
}

// A date or time without a variable store shows the session's Clock instead of bytes from a
// pending buffer, so it needs no readable value to be selectable.
bool IsRtcQuestion(const IfrStatement &S) {
  return (S.OpCode == ifr::Date || S.OpCode == ifr::Time) && S.VarStoreId == 0;
}

std::u16string TwoDigits(unsigned Value) {
  // The remainder keeps an out-of-range field to two digits: 123 gives "23".
  char Text[8];
  std::snprintf(Text, sizeof(Text), "%02u", Value % 100);
  return Ascii(Text);
}

}  // namespace

// Names are matched exactly, in lower case. Any other single printable ASCII character stands for
// itself, so "a" is a typed a, while "F9" matches nothing; a blank has to be spelled "space".
std::optional<BrowserInput> ParseBrowserKey(const std::string &Name) {
  static constexpr std::pair<const char *, BrowserKey> Named[] = {
      {"up", BrowserKey::Up},         {"down", BrowserKey::Down}, {"left", BrowserKey::Left},
      {"right", BrowserKey::Right},   {"enter", BrowserKey::Enter}, {"esc", BrowserKey::Escape},
      {"f9", BrowserKey::F9},         {"f10", BrowserKey::F10},   {"backspace", BrowserKey::Backspace},
  };
  for (const auto &[Text, Key] : Named) {
    if (Name == Text) {
      return BrowserInput{Key};
    }
  }
  if (Name == "space") {
    return BrowserInput{BrowserKey::Character, ' '};
  }
  if (Name.size() == 1 && Name[0] > ' ' && Name[0] < 0x7F) {
    return BrowserInput{BrowserKey::Character, Name[0]};
  }
  return std::nullopt;
}

std::string BrowserScreen::PlainText() const {
  std::string Out;
  // Line is a copy on purpose: the markers in the second column of wide characters are erased from
  // it, which must not change the screen itself.
  for (std::u16string Line : Text) {
    std::erase(Line, WideTail);
    Out += Utf8FromUtf16(Line) + "\n";
  }
  return Out;
}

// Only the first package list that has forms counts, and its string packages give the languages in
// their order. Later lists are not looked at.
std::vector<std::string> SetupBrowser::LanguagesOf(const HiiDatabase &Hii) {
  std::vector<std::string> Languages;
  for (EFI_HII_HANDLE Handle : Hii.Handles()) {
    const HiiPackageList *List = Hii.Find(Handle);
    bool HasForms = false;
    for (const HiiPackage &Package : List->Packages) {
      HasForms = HasForms || Package.Type == EFI_HII_PACKAGE_FORMS;
    }
    if (!HasForms) {
      continue;
    }
    for (const HiiPackage &Package : List->Packages) {
      if (Package.Strings) {
        Languages.push_back(Package.Strings->Language);
      }
    }
    break;
  }
  return Languages;
}

SetupBrowser::SetupBrowser(FormBrowser &TheBrowser, HiiDatabase &TheHii, EFI_RUNTIME_SERVICES &TheRuntime,
                           std::string TheLanguage, bool StartNow)
    : Browser(TheBrowser), Hii(TheHii), Runtime(TheRuntime), Language(std::move(TheLanguage)) {
  // The default guard runs the call directly and so returns a status each time; one that returns
  // nothing tells Reach that the call ended in a reset. It has to be in place before Start, which
  // already runs the open callbacks of the first form through it.
  Driver.Guard = [](const std::function<EFI_STATUS()> &Call) -> std::optional<EFI_STATUS> { return Call(); };
  if (StartNow) {
    Start();
  }
}

void SetupBrowser::Start() {
  if (Started) {
    return;
  }
  // Set before any work, so a start that failed is not tried again. AnswerDialog also relies on
  // it: started without pages means there is no screen for a dialog.
  Started = true;
  for (EFI_HII_HANDLE Handle : Hii.Handles()) {
    const HiiPackageList *List = Hii.Find(Handle);
    const HiiPackage *Forms = nullptr;
    for (const HiiPackage &Package : List->Packages) {
      if (Package.Type == EFI_HII_PACKAGE_FORMS) {
        Forms = &Package;
        break;
      }
    }
    if (Forms == nullptr) {
      continue;
    }
    std::string Why;
    auto Set = DecodeFormPackage(Forms->Bytes.data(), Forms->Bytes.size(), Why);
    if (!Set) {
      OpenError = "package list " + std::to_string(List->Number) + ": form package: " + Why;
      return;
    }
    // EnterPage takes the first form of a page without checking, so a formset without forms must
    // not become one.
    if (Set->Forms.empty()) {
      continue;
    }
    EFI_STATUS Status = Browser.Open(Handle);
    // A formset that the browser already holds open is as good as one opened now.
    if (Status != EFI_SUCCESS && Status != EFI_ALREADY_STARTED) {
      continue;  // no configuration access: the formset cannot be shown
    }
    size_t Index = 0;
    // The browser keeps its own list, so the position is found by handle. An index past the end of
    // that list is what FormSetOf and StoreOf take for no formset.
    while (Index < Browser.FormSets().size() && Browser.FormSets()[Index].Handle != Handle) {
      Index++;
    }
    Pages.push_back({Handle, std::move(*Set), Index, {}});
  }
  if (Pages.empty()) {
    OpenError = "no formset to show";
    return;
  }
  // The pages in the order of their class codes (Main, Security, Advanced,
  // UEFI Drivers); formsets without one go last, in database order.
  std::stable_sort(Pages.begin(), Pages.end(), [](const Page &A, const Page &B) {
    return A.Set.ClassCode.value_or(0xFFFF) < B.Set.ClassCode.value_or(0xFFFF);
  });
  // The index points into the page's own forms, so it is made once the
  // pages no longer move.
  for (Page &P : Pages) {
    for (const IfrForm &F : P.Set.Forms) {
      for (const IfrStatement &S : F.Statements) {
        if (S.IsQuestion) {
          P.Questions.emplace(S.QuestionId, &S);  // the first of a repeated id, as the reader finds it
        }
      }
    }
  }
  EFI_TIME_CAPABILITIES Capabilities{};
  // The clock is read once, so the date and time on the page stand still until the user edits
  // them. A failed read leaves zeros, shown as [00/00/0000].
  if (Runtime.GetTime(&Clock, &Capabilities) != EFI_SUCCESS) {
    Clock = EFI_TIME{};
  }
  // EnterPage has to come first: ShowCurrentForm does nothing while Path is empty.
  EnterPage(0);
  ShowCurrentForm();
}

// The pointer leads into the browser's own list, so do not keep it across a call that may close
// the formset; Change looks it up again after its CHANGING callback for that reason.
BrowserFormSet *SetupBrowser::FormSetOf(const Page &P) {
  return P.BrowserIndex < Browser.FormSets().size() ? &Browser.FormSets()[P.BrowserIndex] : nullptr;
}

// Runs Call under the guard. False means the call ended in a reset: the popup is gone, the outcome
// is Reset, Status was not written, and the caller should return without touching the session
// further. True only says that the call returned, so its own failure has to be read from Status.
bool SetupBrowser::Reach(const std::function<EFI_STATUS()> &Call, EFI_STATUS *Status) {
  std::optional<EFI_STATUS> Result = Driver.Guard(Call);
  if (!Result) {
    Open = Popup{};
    // Forgetting the shown form keeps CloseShownForm from running its close callbacks after the
    // reset.
    Opened.reset();
    ResetText = Driver.ResetLine ? Driver.ResetLine() : std::string("reset");
    Ended = BrowserOutcome::Reset;
    return false;
  }
  if (Status != nullptr) {
    *Status = *Result;
  }
  return true;
}

// Brings the driver's view in line with the screen: when the form on the screen is not the one
// last opened, the old one is closed and the new one opened. Calling it again without a move does
// nothing, so Press can call it after every page key.
void SetupBrowser::ShowCurrentForm() {
  if (Ended != BrowserOutcome::Running || Pages.empty() || Path.empty()) {
    return;
  }
  std::pair<UINTN, UINT16> Current{PageIndex, Path.back().FormId};
  if (Opened == Current) {
    return;
  }
  // The close callbacks may themselves end in a reset, so the outcome is looked at again before
  // the next form opens.
  CloseShownForm();
  if (Ended != BrowserOutcome::Running) {
    return;
  }
  // Has to be set before the callbacks run: Reach clears it on a reset, and setting it afterwards
  // would bring the form back as open.
  Opened = Current;
  if (BrowserFormSet *FormSet = FormSetOf(Pages[Current.first])) {
    Reach([&] {
      // The lambda reports success whatever the callbacks did, because only a reset matters here;
      // a failing open callback does not keep the form off the screen.
      Browser.OpenFormCallbacks(*FormSet, Current.second);
      return EFI_SUCCESS;
    });
  }
}

void SetupBrowser::CloseShownForm() {
  if (!Opened) {
    return;
  }
  std::pair<UINTN, UINT16> Leaving = *Opened;
  // Cleared before the callbacks run, so the same form is not closed a second time if this method
  // is reached again.
  Opened.reset();
  if (BrowserFormSet *FormSet = FormSetOf(Pages[Leaving.first])) {
    Reach([&] {
      Browser.CloseFormCallbacks(*FormSet, Leaving.second);
      return EFI_SUCCESS;
    });
  }
}

// Path is the way through the forms, from the page's first form at the front to the one on the
// screen at the back. Entering a page starts it anew, so returning to a page does not bring back
// the form last seen there. No callbacks run here; that is left to ShowCurrentForm.
void SetupBrowser::EnterPage(size_t Index) {
  PageIndex = Index;
  Path.assign(1, {Pages[Index].Set.Forms.front().Id, 0});
  SelectFirst();
}

bool SetupBrowser::OpenForm(UINTN Page, UINT16 FormId) {
  if (Page >= Pages.size() || Ended != BrowserOutcome::Running) {
    return false;
  }
  for (const IfrForm &F : Pages[Page].Set.Forms) {
    if (F.Id == FormId) {
      EnterPage(Page);
      // A form other than the first is put on top of the first, so Escape leads back there instead
      // of asking to exit. References that would normally lead to the form are not followed or
      // checked.
      if (FormId != Path.front().FormId) {
        Path.push_back({FormId, 0});
        SelectFirst();
      }
      Open = Popup{};
      ShowCurrentForm();
      return true;
    }
  }
  return false;
}

std::vector<UINT16> SetupBrowser::FormIds(UINTN Page) const {
  std::vector<UINT16> Ids;
  if (Page < Pages.size()) {
    for (const IfrForm &F : Pages[Page].Set.Forms) {
      Ids.push_back(F.Id);
    }
  }
  return Ids;
}

// The form at the end of Path, or null before a page is entered; callers test for null before they
// use its statements.
const IfrForm *SetupBrowser::Form() const {
  if (Pages.empty() || Path.empty()) {
    return nullptr;
  }
  for (const IfrForm &F : Pages[PageIndex].Set.Forms) {
    if (F.Id == Path.back().FormId) {
      return &F;
    }
  }
  return nullptr;
}

UINT16 SetupBrowser::CurrentForm() const { return Path.empty() ? 0 : Path.back().FormId; }

std::string SetupBrowser::PageTitle(UINTN Index) const {
  return Index < Pages.size() ? Utf8FromUtf16(String(Pages[Index], Pages[Index].Set.Title)) : std::string();
}

std::string SetupBrowser::SelectedPrompt() const {
  const IfrForm *F = Form();
  if (F == nullptr || Path.back().Selected >= F->Statements.size()) {
    return {};
  }
  return Utf8FromUtf16(String(Pages[PageIndex], F->Statements[Path.back().Selected].Prompt));
}

// Gives indexes into the form's statements, not positions on the screen. The filter is the same as
// in LayOutItems; change both together, or this list no longer matches what is drawn.
std::vector<size_t> SetupBrowser::ShownStatements() const {
  std::vector<size_t> Shown;
  const IfrForm *F = Form();
  for (size_t I = 0; F != nullptr && I < F->Statements.size(); I++) {
    const IfrStatement &S = F->Statements[I];
    if (S.OpCode != ifr::Guid && VisibilityOf(Pages[PageIndex], S) != Visibility::Hidden) {
      Shown.push_back(I);
    }
  }
  return Shown;
}

std::u16string SetupBrowser::String(const Page &P, UINT16 Id) const {
  if (Id == 0) {
    return {};
  }
  // Only a string missing in the session's language is looked up in English; one that is present
  // but empty stays empty. Missing in both gives an empty text.
  auto Text = Hii.StringOf(P.Handle, Language, Id);
  if (!Text) {
    Text = Hii.StringOf(P.Handle, EnglishLanguage, Id);
  }
  return Text.value_or(std::u16string());
}

// Finds the store a question lives in, and only hands it out when the whole field lies inside the
// pending buffer: in a store of 8 bytes, offset 6 with width 2 fits and offset 7 does not. ValueOf
// and SetValue do no bounds check of their own and depend on this one.
const BrowserStore *SetupBrowser::StoreOf(const Page &P, const IfrStatement &S) const {
  if (S.VarStoreId == 0 || P.BrowserIndex >= Browser.FormSets().size()) {
    return nullptr;
  }
  for (const BrowserStore &Store : Browser.FormSets()[P.BrowserIndex].Stores) {
    if (Store.Id == S.VarStoreId) {
      bool Fits = !Store.Pending.empty() && S.Width != 0 && S.VarOffset + S.Width <= Store.Pending.size();
      return Fits ? &Store : nullptr;
    }
  }
  return nullptr;
}

// Reads the pending buffer, so an edit shows at once, before it is saved, and the conditions in
// VisibilityOf follow it too.
std::optional<UINT64> SetupBrowser::ValueOf(const Page &P, const IfrStatement &S) const {
  const BrowserStore *Store = StoreOf(P, S);
  if (Store == nullptr) {
    return std::nullopt;
  }
  return ReadLe(Store->Pending, S.VarOffset, S.Width);
}

std::optional<UINT64> SetupBrowser::PendingValue(UINT16 QuestionId) const {
  if (Pages.empty()) {
    return std::nullopt;
  }
  // Question ids are looked up within the current page only, as each formset has its own index of
  // them.
  auto Found = Pages[PageIndex].Questions.find(QuestionId);
  return Found == Pages[PageIndex].Questions.end() ? std::nullopt : ValueOf(Pages[PageIndex], *Found->second);
}

bool SetupBrowser::SetValue(const Page &P, const IfrStatement &S, UINT64 Value) {
  // The browser's stores are this session's to change; StoreOf only finds
  // the one the question addresses, and only when the field fits in it.
  BrowserStore *Edited = const_cast<BrowserStore *>(StoreOf(P, S));
  if (Edited == nullptr) {
    return false;
  }
  // Writes the low byte first, the mirror of ReadLe: 0x1234 with a width of 2 is stored as 34 12
  // (hex). Bits above the width are cut off, so range checks belong before this call.
  for (size_t I = 0; I < S.Width; I++) {
    Edited->Pending[S.VarOffset + I] = static_cast<UINT8>(Value >> (8 * I));
  }
  Browser.ShareChange(*Edited);
  return true;
}

// The strongest condition wins. A suppressing one that holds returns Hidden at once, while a
// graying one only marks the result, since a later condition may still hide the statement. A
// condition that refers to a question unknown on this page gets no value.
SetupBrowser::Visibility SetupBrowser::VisibilityOf(const Page &P, const IfrStatement &S) const {
  IfrQuestionValue Value = [&](UINT16 QuestionId) -> std::optional<UINT64> {
    auto Found = P.Questions.find(QuestionId);
    return Found == P.Questions.end() ? std::nullopt : ValueOf(P, *Found->second);
  };
  Visibility Result = Visibility::Shown;
  for (const IfrCondition &C : S.Conditions) {
    auto Holds = EvaluateCondition(C, Value);
    if (!Holds) {
      // A condition over a value that could not be read: shown, never
      // changeable, so nothing is edited on a guess.
      Result = Visibility::Grayed;
    } else if (*Holds && (C.OpCode == ifr::SuppressIf || C.OpCode == ifr::DisableIf)) {
      return Visibility::Hidden;
    } else if (*Holds) {
      Result = Visibility::Grayed;
    }
  }
  return Result;
}

// Decides what the cursor may stop on and what Activate may change. Apart from references, actions
// and clock fields, a question needs a readable value, and Activate relies on that when it uses
// ValueOf without testing it.
bool SetupBrowser::Selectable(const Page &P, const IfrStatement &S) const {
  if (!S.IsQuestion || VisibilityOf(P, S) != Visibility::Shown || (S.QuestionFlags & ifr::FlagReadOnly)) {
    return false;
  }
  switch (S.OpCode) {
    case ifr::Ref:
    case ifr::Action:
      return true;
    case ifr::Date:
    case ifr::Time:
      return IsRtcQuestion(S) || ValueOf(P, S).has_value();
    default:
      return ValueOf(P, S).has_value();
  }
}

void SetupBrowser::SelectFirst() {
  const IfrForm *F = Form();
  // When nothing on the form can be selected, Selected stays 0. Render then marks no item, because
  // it tests Selectable again.
  Path.back().Selected = 0;
  Path.back().Scroll = 0;
  if (F == nullptr) {
    return;
  }
  for (size_t I = 0; I < F->Statements.size(); I++) {
    if (Selectable(Pages[PageIndex], F->Statements[I])) {
      Path.back().Selected = I;
      return;
    }
  }
}

void SetupBrowser::MoveSelection(int Direction) {
  const IfrForm *F = Form();
  if (F == nullptr) {
    return;
  }
  Location &Here = Path.back();
  // Back up through what was scrolled on first.
  if (Direction < 0 && Here.Scroll > 0) {
    Here.Scroll--;
    return;
  }
  size_t At = Here.Selected;
  for (size_t Step = 0; Step < F->Statements.size(); Step++) {
    // At is unsigned, so the search has to stop at the first statement rather than step below
    // zero; the selection then stays where it was.
    if (Direction < 0 && At == 0) {
      return;
    }
    At = Direction < 0 ? At - 1 : At + 1;
    if (At >= F->Statements.size()) {
      break;
    }
    if (Selectable(Pages[PageIndex], F->Statements[At])) {
      Here.Selected = At;
      Here.Scroll = 0;
      return;
    }
  }
  // Past the last selectable item the page scrolls on, line by line, to the
  // end of the form.
  if (Direction > 0 && Here.Scroll < LayOutItems(LayoutColumns, LayoutRows).ScrollLimit) {
    // The limit is worked out for the size that Render last drew, so the scrolling ends where the
    // last line of that screen does.
    Here.Scroll++;
  }
}

std::u16string SetupBrowser::ValueText(const Page &P, const IfrStatement &S) const {
  if (IsRtcQuestion(S)) {
    if (S.OpCode == ifr::Date) {
      char Text[16];
      // The remainders bound each field, so the longest text, such as [12/31/2024], takes 12
      // characters and its NUL and fits the buffer.
      std::snprintf(Text, sizeof(Text), "[%02u/%02u/%04u]", Clock.Month % 100, Clock.Day % 100, Clock.Year % 10000);
      return Ascii(Text);
    }
    std::u16string Text = u"[" + TwoDigits(Clock.Hour) + u":" + TwoDigits(Clock.Minute);
    // This flag bit leaves the seconds out; AcceptEntry and the hint in Render test the same bit,
    // so what is shown, asked for and accepted agree.
    if (!(S.Flags & 0x04)) {
      Text += u":" + TwoDigits(Clock.Second);
    }
    return Text + u"]";
  }
  switch (S.OpCode) {
    case ifr::Text:
      return String(P, S.TextTwo);
    case ifr::Ref:
      return u"";
    case ifr::Action:
      return u"";
    default:
      break;
  }
  auto Value = ValueOf(P, S);
  if (!Value) {
    // Tells a question whose store is missing or too small from a plain statement, which simply
    // has no value.
    return S.IsQuestion ? u"[unavailable]" : u"";
  }
  if (S.OpCode == ifr::Checkbox) {
    return *Value ? u"[X]" : u"[ ]";
  }
  if (S.OpCode == ifr::OneOf) {
    for (const IfrOption &O : S.Options) {
      if (O.Value == *Value) {
        return u"[" + String(P, O.Text) + u"]";
      }
    }
    // A stored value that matches no option is shown as a number with a question mark, such as
    // [7?], instead of being passed off as one of the choices.
    return u"[" + Ascii(std::to_string(*Value)) + u"?]";
  }
  return u"[" + Ascii(std::to_string(*Value)) + u"]";
}

void SetupBrowser::Press(const BrowserInput &Input) {
  if (Ended != BrowserOutcome::Running || Pages.empty()) {
    return;
  }
  // An open popup takes the key alone, so arrows and function keys do not reach the page beneath
  // it.
  if (Open.Kind != PopupKind::None) {
    PressInPopup(Input);
    return;
  }
  switch (Input.Key) {
    case BrowserKey::Up:
      MoveSelection(-1);
      break;
    case BrowserKey::Down:
      MoveSelection(+1);
      break;
    case BrowserKey::Left:
    case BrowserKey::Right:
      // The page count is added before 1 is taken off, because PageIndex is unsigned: with 4
      // pages, Left on page 0 gives (0 + 4 - 1) % 4 = 3, and Right on page 3 gives 0.
      EnterPage(Input.Key == BrowserKey::Left ? (PageIndex + Pages.size() - 1) % Pages.size()
                                              : (PageIndex + 1) % Pages.size());
      break;
    case BrowserKey::Escape:
      // Escape goes back one form at a time; only on the page's first form does it ask about
      // leaving, and PressInPopup acts on the reply.
      if (Path.size() > 1) {
        Path.pop_back();
      } else {
        Open = Popup{};
        Open.Kind = PopupKind::ConfirmDiscard;
        Open.Statement = Path.back().Selected;
        Open.Heading = u"Exit";
        Open.Message = u"Exit without saving the changes? Enter: yes, Esc: no";
      }
      break;
    case BrowserKey::Enter:
      Activate();
      break;
    case BrowserKey::Character:
      if (Input.Character == ' ') {
        Activate();
      }
      break;
    case BrowserKey::F9:
      ApplyDefaults();
      break;
    case BrowserKey::F10:
      SaveAndExit();
      break;
    case BrowserKey::Backspace:
      break;
  }
  // A form reached or left by the key hears of it.
  ShowCurrentForm();
}

void SetupBrowser::Activate() {
  const IfrForm *F = Form();
  if (F == nullptr || Path.back().Selected >= F->Statements.size()) {
    return;
  }
  const Page &P = Pages[PageIndex];
  const IfrStatement &S = F->Statements[Path.back().Selected];
  // Tested again here because the selection may rest on an item that is grayed or hidden by now,
  // for example after an edit changed a condition. It also makes sure that the values read below
  // exist.
  if (!Selectable(P, S)) {
    return;
  }
  switch (S.OpCode) {
    case ifr::Ref: {
      bool Exists = false;
      for (const IfrForm &Target : P.Set.Forms) {
        Exists = Exists || Target.Id == S.TargetForm;
      }
      // A reference back to a form already on the way is a return to it.
      for (size_t Depth = 0; Depth < Path.size(); Depth++) {
        if (Path[Depth].FormId == S.TargetForm) {
          // With a path of forms 1, 5, 9, a reference to 5 cuts it to 1, 5, and form 5 keeps the
          // selection and scroll it had when it was left.
          Path.resize(Depth + 1);
          return;
        }
      }
      // A target that is not in this formset, or a path already 64 forms deep, leaves the screen
      // as it is.
      if (Exists && Path.size() < 64) {
        Path.push_back({S.TargetForm, 0});
        SelectFirst();
      }
      break;
    }
    case ifr::Checkbox:
      Change(P, S, *ValueOf(P, S) ? 0 : 1);
      break;
    case ifr::OneOf: {
      Open = Popup{};
      Open.Kind = PopupKind::OneOf;
      Open.Statement = Path.back().Selected;
      UINT64 Value = *ValueOf(P, S);
      for (size_t I = 0; I < S.Options.size(); I++) {
        if (S.Options[I].Value == Value) {
          Open.Choice = I;
        }
      }
      // Without options there is no popup, since Enter in it would read an option that does not
      // exist.
      if (S.Options.empty()) {
        Open.Kind = PopupKind::None;
      }
      break;
    }
    case ifr::Numeric:
    case ifr::Date:
    case ifr::Time:
      // The field starts empty, not with the current value, so pressing Enter right away brings
      // the format or range message and changes nothing.
      Open = Popup{};
      Open.Kind = PopupKind::Entry;
      Open.Statement = Path.back().Selected;
      break;
    case ifr::Action:
      // An action has no value to store; Change only runs its callbacks and acts on what they
      // request.
      Change(P, S, std::nullopt);
      break;
    // Question types that have a readable value but no editor here get a message only.
    default:
      Open = Popup{};
      Open.Kind = PopupKind::Message;
      Open.Statement = Path.back().Selected;
      Open.Message = u"This item is served by the driver's callback.";
      break;
  }
}

void SetupBrowser::PressInPopup(const BrowserInput &Input) {
  const IfrForm *F = Form();
  // Escape closes any popup without a change. A popup whose statement is not on the current form
  // is dropped as well, so the cases below may index the statements freely.
  if (Input.Key == BrowserKey::Escape || F == nullptr || Open.Statement >= F->Statements.size()) {
    Open = Popup{};
    return;
  }
  switch (Open.Kind) {
    case PopupKind::Message:
      if (Input.Key == BrowserKey::Enter) {
        Open = Popup{};
      }
      break;
    case PopupKind::ConfirmDiscard:
      if (Input.Key == BrowserKey::Enter) {
        Open = Popup{};
        // The close callbacks run while the pending values still exist, and if one of them ends in
        // a reset, that outcome stands and nothing is discarded here.
        CloseShownForm();
        if (Ended == BrowserOutcome::Running) {
          Browser.Discard();
          Ended = BrowserOutcome::Discarded;
        }
      }
      break;
    case PopupKind::OneOf: {
      const IfrStatement &S = F->Statements[Open.Statement];
      if (Input.Key == BrowserKey::Up && Open.Choice > 0) {
        Open.Choice--;
      } else if (Input.Key == BrowserKey::Down && Open.Choice + 1 < S.Options.size()) {
        Open.Choice++;
      } else if (Input.Key == BrowserKey::Enter) {
        // The value is read before Open is reset, because the reset clears the choice as well.
        UINT64 Chosen = S.Options[Open.Choice].Value;
        Open = Popup{};
        Change(Pages[PageIndex], S, Chosen);
      }
      break;
    }
    case PopupKind::Entry:
      // Twenty characters hold the longest 64-bit number, 18446744073709551615. Typing also clears
      // the message about the previous entry.
      if (Input.Key == BrowserKey::Character && Open.Entry.size() < 20) {
        Open.Entry.push_back(Input.Character);
        Open.Message.clear();
      } else if (Input.Key == BrowserKey::Backspace && !Open.Entry.empty()) {
        Open.Entry.pop_back();
      } else if (Input.Key == BrowserKey::Enter) {
        AcceptEntry();
      }
      break;
    case PopupKind::None:
      break;
  }
}

// Puts the dialog in Dialog, where Render finds it, and feeds it keys until PressInDialog gives an
// answer. The keys come from NextKey and bypass Press, so the page beneath does not react to them.
// Nothing is returned when another dialog is open, when a started session has no pages, or when
// the keys run out.
std::optional<DialogAnswer> SetupBrowser::AnswerDialog(const ShownDialog &Shown,
                                                       const std::function<std::optional<BrowserInput>()> &NextKey) {
  // The longest entry a dialog offers; more is not a field a person fills.
  constexpr size_t MaximumEntry = 1024;
  if (Dialog || (Started && Pages.empty())) {
    return std::nullopt;  // the driver waits in one dialog at a time
  }
  Dialog = DriverDialog{};
  Dialog->Title = Shown.Title.value_or(u"");
  for (const ShownLine &Line : Shown.Lines) {
    Dialog->Lines.push_back(Line.Text.value_or(u""));
  }
  for (const std::optional<std::u16string> &Option : Shown.Options) {
    Dialog->Options.push_back(Option.value_or(u""));
  }
  Dialog->Entry = Shown.What == ShownDialog::Kind::Input || Shown.What == ShownDialog::Kind::Password;
  Dialog->Secret = Shown.What == ShownDialog::Kind::Password;
  // A MaxLength of 0 lets no character in, so Enter then answers with an empty entry.
  Dialog->Limit = std::min<size_t>(Shown.MaxLength, MaximumEntry);
  // Reserving the full length keeps Typed from moving while it grows; a move would leave an
  // earlier part of a password in freed memory, where the overwriting below does not reach.
  Dialog->Typed.reserve(Dialog->Limit + 1);
  std::optional<DialogAnswer> Answer;
  while (!Answer) {
    std::optional<BrowserInput> Key = NextKey();
    if (!Key) {
      break;
    }
    Answer = PressInDialog(*Key);
  }
  // The typed text is overwritten before the dialog is dropped. A typed answer carries its own
  // copy, which passes to the caller.
  std::fill(Dialog->Typed.begin(), Dialog->Typed.end(), u'\0');
  Dialog.reset();
  return Answer;
}

// Returns nothing for a key that only edits the text or moves the choice, which keeps the loop in
// AnswerDialog going. Dialog has to be set.
std::optional<DialogAnswer> SetupBrowser::PressInDialog(const BrowserInput &Input) {
  DriverDialog &D = *Dialog;
  if (Input.Key == BrowserKey::Escape) {
    return DialogAnswer::Cancelled();
  }
  if (D.Entry) {
    if (Input.Key == BrowserKey::Character && D.Typed.size() < D.Limit) {
      D.Typed.push_back(static_cast<char16_t>(Input.Character));
    } else if (Input.Key == BrowserKey::Backspace && !D.Typed.empty()) {
      D.Typed.back() = u'\0';
      D.Typed.pop_back();
    } else if (Input.Key == BrowserKey::Enter) {
      // An empty entry confirmed with Enter is a different answer from Escape, so the caller can
      // tell the two apart.
      return D.Typed.empty() ? DialogAnswer::Nothing() : DialogAnswer::Typed(D.Typed);
    }
    return std::nullopt;
  }
  // The choice stops at either end and does not wrap around.
  if ((Input.Key == BrowserKey::Up || Input.Key == BrowserKey::Left) && D.Choice > 0) {
    D.Choice--;
  } else if ((Input.Key == BrowserKey::Down || Input.Key == BrowserKey::Right) && D.Choice + 1 < D.Options.size()) {
    D.Choice++;
  } else if (Input.Key == BrowserKey::Enter) {
    // A dialog without options can only be left.
    return D.Options.empty() ? DialogAnswer::Cancelled() : DialogAnswer::Choice(D.Choice);
  }
  return std::nullopt;
}

// Checks the typed text against the kind of question. A bad entry keeps the popup open with a
// message and an empty field; a good one closes it. PressInPopup has already made sure that the
// form exists and the statement is in range.
void SetupBrowser::AcceptEntry() {
  const Page &P = Pages[PageIndex];
  const IfrStatement &S = Form()->Statements[Open.Statement];
  auto Numbers = [&](char Separator, size_t Count) -> std::optional<std::vector<unsigned>> {
    std::vector<unsigned> Parts;
    std::string Part;
    // The separator added at the end closes the last part: "12/31/2024" gives 12, 31 and 2024,
    // while "12//2024" fails on its empty part. Parts of at most 4 digits also keep stoul from
    // overflowing.
    for (char C : Open.Entry + Separator) {
      if (C == Separator) {
        if (Part.empty() || Part.size() > 4) {
          return std::nullopt;
        }
        Parts.push_back(static_cast<unsigned>(std::stoul(Part)));
        Part.clear();
      } else if (C >= '0' && C <= '9') {
        Part.push_back(C);
      } else {
        return std::nullopt;
      }
    }
    return Parts.size() == Count ? std::optional(Parts) : std::nullopt;
  };
  if (S.OpCode == ifr::Numeric) {
    bool Digits = !Open.Entry.empty() && Open.Entry.size() <= 20 &&
                  std::all_of(Open.Entry.begin(), Open.Entry.end(), [](char C) { return C >= '0' && C <= '9'; });
    UINT64 Value = 0;
    bool Overflow = false;
    for (char C : Digits ? Open.Entry : std::string()) {
      // Tested before the digit goes in: up to this bound, ten times Value plus 9 still fits 64
      // bits. Once set, Overflow stays set, so a value that has wrapped around cannot pass as
      // small.
      Overflow = Overflow || Value > (~UINT64{0} - 9) / 10;
      Value = Value * 10 + static_cast<UINT64>(C - '0');
    }
    // Steps count from the minimum: with a minimum of 5 and a step of 10, 15 is accepted and 20 is
    // not. The order matters, as the minimum test keeps the subtraction from wrapping, and a step
    // of 0 or 1 skips the division.
    bool InRange = Digits && !Overflow && Value >= S.Minimum && Value <= S.Maximum &&
                   (S.Step <= 1 || (Value - S.Minimum) % S.Step == 0);
    if (!InRange) {
      std::string Why = "Enter a number from " + std::to_string(S.Minimum) + " to " + std::to_string(S.Maximum);
      if (S.Step > 1) {
        Why += " in steps of " + std::to_string(S.Step);
      }
      Open.Message = Ascii(Why + ".");
      Open.Entry.clear();
      return;
    }
    Open = Popup{};
    Change(P, S, Value);
    return;
  }
  // The fields go into a copy, so a rejected entry leaves Clock untouched and ValidTime judges the
  // new fields together with the kept ones.
  EFI_TIME Candidate = Clock;
  if (S.OpCode == ifr::Date) {
    auto Parts = Numbers('/', 3);
    if (Parts) {
      Candidate.Month = static_cast<UINT8>((*Parts)[0]);
      Candidate.Day = static_cast<UINT8>((*Parts)[1]);
      Candidate.Year = static_cast<UINT16>((*Parts)[2]);
    }
    if (!Parts || !ValidTime(Candidate)) {
      Open.Message = u"Enter a date as MM/DD/YYYY.";
      Open.Entry.clear();
      return;
    }
  } else {
    bool Seconds = !(S.Flags & 0x04);
    auto Parts = Numbers(':', Seconds ? 3 : 2);
    if (Parts) {
      // Limited before narrowing to a byte, since 256 would otherwise turn into 0 and look like a
      // real hour.
      Candidate.Hour = static_cast<UINT8>(std::min((*Parts)[0], 255u));
      Candidate.Minute = static_cast<UINT8>(std::min((*Parts)[1], 255u));
      Candidate.Second = Seconds ? static_cast<UINT8>(std::min((*Parts)[2], 255u)) : Candidate.Second;
    }
    if (!Parts || !ValidTime(Candidate)) {
      Open.Message = Seconds ? u"Enter a time as HH:MM:SS." : u"Enter a time as HH:MM.";
      Open.Entry.clear();
      return;
    }
  }
  // The new time stays in the session until SaveAndExit passes it to SetTime; leaving with the
  // changes discarded does not set the clock.
  Clock = Candidate;
  ClockChanged = true;
  Open = Popup{};
}

// Covers the forms of every page, not just the one on the screen, and changes pending values only;
// the user still has to save them.
void SetupBrowser::ApplyDefaults() {
  constexpr UINT8 CallbackFlag = 0x04;  // EFI_IFR_FLAG_CALLBACK
  for (const Page &P : Pages) {
    BrowserFormSet *FormSet = FormSetOf(P);
    std::vector<UINT16> Asked;  // a question on several forms is asked once
    for (const IfrForm &F : P.Set.Forms) {
      for (const IfrStatement &S : F.Statements) {
        if (!S.IsQuestion) {
          continue;
        }
        std::optional<UINT64> Default = StandardDefault(S);
        if (FormSet != nullptr && (S.QuestionFlags & CallbackFlag) &&
            std::find(Asked.begin(), Asked.end(), S.QuestionId) == Asked.end()) {
          Asked.push_back(S.QuestionId);
          // The driver may give the default itself; EFI_UNSUPPORTED leaves
          // it to the form's.
          EFI_IFR_TYPE_VALUE Given{};
          EFI_STATUS Status = EFI_UNSUPPORTED;
          if (!Reach([&] { return Browser.CallbackOn(*FormSet, S.QuestionId, EFI_BROWSER_ACTION_DEFAULT_STANDARD,
                                                     nullptr, &Given); },
                     &Status)) {
            // After a reset the remaining questions are left alone; defaults already set stay in
            // the pending buffers.
            return;
          }
          if (Status == EFI_SUCCESS && S.Width != 0 && S.Width <= sizeof(UINT64)) {
            // Starts from zero and copies just the question's width, so bytes of Given beyond the
            // field do not get into the value. If the callback fails, or the width is 0 or above
            // 8, the form's own default stays.
            UINT64 Value = 0;
            std::memcpy(&Value, &Given, S.Width);
            Default = Value;
          }
        }
        if (Default && (S.OpCode == ifr::Checkbox || S.OpCode == ifr::OneOf || S.OpCode == ifr::Numeric)) {
          SetValue(P, S, *Default);
        }
      }
    }
  }
}

// Stores a new value, with callbacks around it when the question asks for them: CHANGING first,
// then the store, then CHANGED, then the requests made by the callbacks. Without the callback flag
// or an open formset the value is stored directly. New is empty for an action, where only the
// callbacks matter.
void SetupBrowser::Change(const Page &P, const IfrStatement &S, std::optional<UINT64> New) {
  constexpr UINT8 CallbackFlag = 0x04;  // EFI_IFR_FLAG_CALLBACK
  BrowserFormSet *FormSet = FormSetOf(P);
  if (!S.IsQuestion || (S.QuestionFlags & CallbackFlag) == 0 || FormSet == nullptr) {
    if (New) {
      SetValue(P, S, *New);
    }
    return;
  }
  // Marks in the browser's records, which drop their oldest entries.
  uint64_t CallsBefore = Browser.Callbacks.Recorded();
  uint64_t SubmissionsBefore = Browser.Submissions().Recorded();
  EFI_STATUS Status = EFI_SUCCESS;
  // The callback gets the address of this copy, while the value stored below is taken from New.
  UINT64 Proposed = New.value_or(0);
  if (!Reach([&] { return Browser.CallbackOn(*FormSet, S.QuestionId, EFI_BROWSER_ACTION_CHANGING,
                                             New ? &Proposed : nullptr); },
             &Status)) {
    return;
  }
  // A CHANGING callback that fails (other than by not handling the action)
  // refuses the change: the value stays and no CHANGED callback follows.
  if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
    return;
  }
  if (New) {
    SetValue(P, S, *New);
  }
  // The formset may have been closed by what CHANGING asked for.
  FormSet = FormSetOf(P);
  if (FormSet == nullptr || !Reach([&] { return Browser.CallbackOn(*FormSet, S.QuestionId, EFI_BROWSER_ACTION_CHANGED); })) {
    return;
  }
  // FormBrowser has already saved or discarded for the requests that ask
  // it; what is left is whether the session ends.
  EFI_STATUS Submitted = EFI_SUCCESS;
  // Keeps the first failure among the submissions made since the mark, so a later success does not
  // hide it.
  for (const BrowserSubmission &Submission : Browser.Submissions().Since(SubmissionsBefore)) {
    if (EFI_ERROR(Submission.Status) && Submitted == EFI_SUCCESS) {
      Submitted = Submission.Status;
    }
  }
  // Covers the calls of both CHANGING and CHANGED in the order they were recorded; the first
  // request that ends the session returns, and later ones are not looked at.
  for (const BrowserCallbackCall &Call : Browser.Callbacks.Since(CallsBefore)) {
    if (!RequestHonoured(Call)) {
      continue;
    }
    switch (Call.Request) {
      case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
      case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
        SavedStatus = Submitted;
        // A failed save does not end the session: the error stays in SavedStatus, and the loop
        // goes on to the next call.
        if (Submitted == EFI_SUCCESS) {
          CloseShownForm();
          if (Ended == BrowserOutcome::Running) {
            Ended = BrowserOutcome::Saved;
          }
          return;
        }
        break;
      case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
        SavedStatus = Submitted;
        break;
      case EFI_BROWSER_ACTION_REQUEST_EXIT:
      case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
        // Both requests leave without saving, so they share one path. A reset during the close
        // callbacks keeps its own outcome.
        CloseShownForm();
        if (Ended == BrowserOutcome::Running) {
          Browser.Discard();
          Ended = BrowserOutcome::Discarded;
        }
        return;
      default:
        break;
    }
  }
}

void SetupBrowser::SaveAndExit() {
  if (!Reach([&] { return Browser.Submit(); }, &SavedStatus)) {
    return;
  }
  // The clock is set even when the variables could not all be saved, but the status of Submit, if
  // it failed, is the one reported. ClockChanged stays set, so saving again sets the clock again.
  if (ClockChanged) {
    EFI_STATUS Status = Runtime.SetTime(&Clock);
    if (SavedStatus == EFI_SUCCESS) {
      SavedStatus = Status;
    }
  }
  if (SavedStatus == EFI_SUCCESS) {
    CloseShownForm();
    if (Ended == BrowserOutcome::Running) {
      Ended = BrowserOutcome::Saved;
    }
    return;
  }
  // The session goes on with every pending value kept: the user may try
  // again or leave without saving.
  Open = Popup{};
  Open.Kind = PopupKind::Message;
  Open.Statement = Path.back().Selected;
  Open.Heading = u"Save";
  Open.Message = u"The changes could not all be saved. Enter: back to the pages";
}

// Wraps every visible item and numbers the lines through, so that each knows its first line on an
// endless page; Top is the line at the upper edge of the screen. Render and MoveSelection both use
// it, which keeps drawing and scrolling in agreement.
SetupBrowser::ItemLayout SetupBrowser::LayOutItems(UINTN Columns, UINTN Rows) const {
  ItemLayout Layout;
  const IfrForm *F = Form();
  if (F == nullptr || Pages.empty()) {
    return Layout;
  }
  const Page &P = Pages[PageIndex];
  Columns = std::max(Columns, MinimumColumns);
  Rows = std::max(Rows, MinimumRows);
  UINTN ItemColumns = Columns - HelpColumns - 1;
  UINTN ValueColumns = ItemColumns - PromptColumns - 3;
  size_t TotalLines = 0;
  for (size_t I = 0; I < F->Statements.size(); I++) {
    const IfrStatement &S = F->Statements[I];
    if (S.OpCode == ifr::Guid || VisibilityOf(P, S) == Visibility::Hidden) {
      continue;
    }
    std::u16string Prompt = String(P, S.Prompt);
    if (S.OpCode == ifr::Ref) {
      Prompt = u"\u25BA " + Prompt;
    }
    std::u16string Value = ValueText(P, S);
    // An item without a value lets its prompt run across nearly the whole item area; otherwise
    // prompt and value wrap side by side in their own columns.
    ShownItem Entry{I, Wrap(Prompt, Value.empty() ? ItemColumns - 2 : PromptColumns), Wrap(Value, ValueColumns),
                    TotalLines};
    // An item without text still gets one line of its own.
    if (Entry.Prompt.empty()) {
      Entry.Prompt.emplace_back();
    }
    TotalLines += Entry.Height();
    // Counts within the visible items, not the statements, and stays empty when the selected
    // statement is hidden.
    if (I == Path.back().Selected) {
      Layout.Selected = Layout.Items.size();
    }
    Layout.Items.push_back(std::move(Entry));
  }
  // The items scroll so that the selected one is on the screen; past it the
  // page may scroll on to its last line.
  UINTN Lines = Rows - 2 - ItemsTop;
  if (Layout.Selected) {
    const ShownItem &Selected = Layout.Items[*Layout.Selected];
    size_t End = Selected.FirstLine + Selected.Height();
    Layout.Top = End > Lines ? std::min(End - Lines, Selected.FirstLine) : 0;
  }
  // For 30 lines in all, 19 on the screen and Top at 3, the last useful top is 11 and the limit 8;
  // a Scroll of 10 is cut to 8, which gives Top 11.
  size_t LastTop = TotalLines > Lines ? TotalLines - Lines : 0;
  Layout.ScrollLimit = LastTop > Layout.Top ? LastTop - Layout.Top : 0;
  Layout.Top += std::min(Path.back().Scroll, Layout.ScrollLimit);
  return Layout;
}

// Draws in layers, page first, then help, popup and the driver's dialog, so whatever comes later
// covers what is beneath. Sizes below the minimum are raised, so the screen may be larger than
// asked for; read the size from the result.
BrowserScreen SetupBrowser::Render(UINTN Columns, UINTN Rows) const {
  Columns = std::max(Columns, MinimumColumns);
  Rows = std::max(Rows, MinimumRows);
  BrowserScreen Screen;
  Screen.Columns = Columns;
  Screen.Rows = Rows;
  Screen.Text.assign(Rows, std::u16string(Columns, u' '));
  Screen.Style.assign(Rows, std::string(Columns, ' '));
  // Draws Text from Column on, in at most Limit columns; a wide character
  // that would not fit whole is left out. Half of a wide character that the
  // text overwrites is blanked.
  auto Put = [&](UINTN Row, UINTN Column, const std::u16string &Text, char Style, UINTN Limit) {
    std::u16string &Line = Screen.Text[Row];
    UINTN End = std::min(Columns, Column + Limit);
    UINTN At = Column;
    for (char16_t C : Text) {
      UINTN Width = CharacterColumns(C);
      if (At + Width > End) {
        break;
      }
      if (Line[At] == BrowserScreen::WideTail && At > 0) {
        Line[At - 1] = u' ';
      }
      // This cell is the right half of a wide character whose left half is being covered. Left in
      // place, the marker would be erased by PlainText and the row would come out a column short.
      if (At + Width < Columns && Line[At + Width] == BrowserScreen::WideTail) {
        Line[At + Width] = u' ';
      }
      // Control characters become blanks, so a line break inside a string cannot split a row of
      // the plain text.
      Line[At] = C < u' ' ? u' ' : C;
      Screen.Style[Row][At] = Style;
      if (Width == 2) {
        Line[At + 1] = BrowserScreen::WideTail;
        Screen.Style[Row][At + 1] = Style;
      }
      At += Width;
    }
  };
  auto Rule = [&](UINTN Row) { Put(Row, 0, std::u16string(Columns, u'-'), ' ', Columns); };
  UINTN ItemsBottom = Rows - 2;  // rule row
  // A box drawn over the middle of the page: a heading and lines of text,
  // of which the lines from First on fit.
  using BoxLines = std::vector<std::pair<std::u16string, char>>;
  auto DrawBox = [&](const std::u16string &Heading, const BoxLines &Body, size_t Focus) {
    UINTN Inner = 12;
    Inner = std::max<UINTN>(Inner, std::min<UINTN>(TextColumns(Heading), Columns - 6));
    for (const auto &[Text, Style] : Body) {
      Inner = std::max<UINTN>(Inner, std::min<UINTN>(TextColumns(Text), Columns - 6));
    }
    // The two extra rows are the borders; the box never leaves the item area, so titles and the
    // key line stay visible.
    UINTN Height = std::min<UINTN>(Body.size() + 2, ItemsBottom - ItemsTop);
    UINTN Left = (Columns - Inner - 4) / 2;
    UINTN TopRow = ItemsTop + (ItemsBottom - ItemsTop - Height) / 2;
    // Bodies longer than the box scroll with their focus line.
    size_t First = Focus + 2 >= Height ? Focus + 3 - Height : 0;
    for (UINTN Row = 0; Row < Height; Row++) {
      std::u16string Line(Inner + 4, u' ');
      Line.front() = Line.back() = u'|';
      if (Row == 0 || Row + 1 == Height) {
        Line = u"+" + std::u16string(Inner + 2, u'-') + u"+";
      }
      Put(TopRow + Row, Left, Line, ' ', Line.size());
      if (Row == 0) {
        Put(TopRow, Left + 2, Heading, 'b', Inner);
      } else if (Row + 1 < Height && First + Row - 1 < Body.size()) {
        Put(TopRow + Row, Left + 2, Body[First + Row - 1].first, Body[First + Row - 1].second, Inner);
      }
    }
  };
  // The driver's dialog (or the board's, before the first page), over any
  // popup that led to it.
  auto DrawDialog = [&] {
    if (!Dialog) {
      return;
    }
    BoxLines Body;
    size_t Focus = 0;  // the entry field or the chosen option
    for (const std::u16string &Shown : Dialog->Lines) {
      for (const std::u16string &Line : Wrap(Shown, 60)) {
        Body.emplace_back(Line, ' ');
      }
    }
    if (Dialog->Entry) {
      // A password appears as one asterisk per character typed, which keeps its text out of the
      // rendered screen.
      std::u16string Field = Dialog->Secret ? std::u16string(Dialog->Typed.size(), u'*') : Dialog->Typed;
      Focus = Body.size();
      Body.emplace_back(u"[" + Field + u"_]", 'r');
    }
    for (size_t I = 0; I < Dialog->Options.size(); I++) {
      bool Chosen = I == Dialog->Choice;
      Focus = Chosen ? Body.size() : Focus;
      Body.emplace_back((Chosen ? u"> [" : u"  [") + Dialog->Options[I] + u"]", Chosen ? 'r' : ' ');
    }
    DrawBox(Dialog->Title, Body, Focus);
  };
  // Before Start, or when no page could be made, only the error text and a dialog are drawn;
  // everything below needs a current page.
  if (Pages.empty()) {
    Put(0, 0, Ascii(OpenError), ' ', Columns);
    DrawDialog();
    return Screen;
  }
  // Row 0: the formset titles, the current one in reverse.
  UINTN Column = 1;
  for (size_t I = 0; I < Pages.size(); I++) {
    std::u16string Title = u" " + String(Pages[I], Pages[I].Set.Title) + u" ";
    // Titles beyond the right edge are cut by Put. Even when Column has passed Columns, the
    // unsigned limit wraps and adds up to Columns again, so nothing is written outside the row.
    Put(0, Column, Title, I == PageIndex ? 'r' : 'b', Columns - Column);
    Column += TextColumns(Title) + 1;
  }
  const Page &P = Pages[PageIndex];
  const IfrForm *F = Form();
  std::u16string FormTitle = F == nullptr ? u"" : String(P, F->Title);
  Put(1, (Columns - std::min<UINTN>(TextColumns(FormTitle), Columns)) / 2, FormTitle, 'b', Columns);
  Rule(2);
  Rule(ItemsBottom);
  UINTN ItemColumns = Columns - HelpColumns - 1;
  for (UINTN Row = ItemsTop; Row < ItemsBottom; Row++) {
    Put(Row, ItemColumns, u"|", ' ', 1);
  }
  // Keys no longer act after a reset, so its text takes the place of the key line.
  if (Ended == BrowserOutcome::Reset) {
    Put(Rows - 1, 0, std::u16string(Columns, u' '), ' ', Columns);
    Put(Rows - 1, 1, Ascii(ResetText), ' ', Columns - 1);
  } else {
    Put(Rows - 1, 1, KeyLine, ' ', Columns - 1);
  }
  if (F == nullptr) {
    return Screen;
  }
  // Remembered for MoveSelection, which has no screen size of its own when it works out how far
  // the page may scroll.
  LayoutColumns = Columns;
  LayoutRows = Rows;
  ItemLayout Layout = LayOutItems(Columns, Rows);
  const std::vector<ShownItem> &Shown = Layout.Items;
  const ShownItem *SelectedItem = Layout.Selected ? &Shown[*Layout.Selected] : nullptr;
  UINTN Lines = ItemsBottom - ItemsTop;
  UINTN ValueColumns = ItemColumns - PromptColumns - 3;
  size_t Top = Layout.Top;
  for (const ShownItem &Entry : Shown) {
    const IfrStatement &S = F->Statements[Entry.Statement];
    // Selected may point at an item that cannot be chosen, as on a form without any selectable
    // one; such an item gets no cursor.
    bool Selected = &Entry == SelectedItem && Selectable(P, S);
    char Style = Selected ? 'r' : (S.IsQuestion && !Selectable(P, S)) ? 'd' : S.OpCode == ifr::Subtitle ? 'b' : ' ';
    char ValueStyle = Style == 'b' ? ' ' : Style;
    size_t Height = std::max(Entry.Prompt.size(), Entry.Value.size());
    for (size_t Line = 0; Line < Height; Line++) {
      size_t At = Entry.FirstLine + Line;
      // The test against Top comes first because At - Top is unsigned. An item that is partly off
      // the screen is drawn with the lines that remain.
      if (At < Top || At - Top >= Lines) {
        continue;
      }
      UINTN Row = ItemsTop + (At - Top);
      // The selected and the grayed items are marked for plain-text
      // screens too.
      if (Line == 0 && (Selected || Style == 'd')) {
        Put(Row, 0, Selected ? u">" : u"~", ' ', 1);
      }
      if (Line < Entry.Prompt.size()) {
        Put(Row, 1, Entry.Prompt[Line], Style, Entry.Value.empty() ? ItemColumns - 2 : PromptColumns);
      }
      if (Line < Entry.Value.size()) {
        Put(Row, 2 + PromptColumns, Entry.Value[Line], ValueStyle, ValueColumns);
      }
    }
  }
  // The help of the selected item.
  if (Path.back().Selected < F->Statements.size()) {
    const IfrStatement &S = F->Statements[Path.back().Selected];
    // A grayed or read-only item shows no help, even when Selected rests on it. Help longer than
    // the pane is cut at the bottom rule.
    if (Selectable(P, S)) {
      UINTN Row = ItemsTop;
      for (const std::u16string &Line : Wrap(String(P, S.Help), HelpColumns - 1)) {
        if (Row >= ItemsBottom) {
          break;
        }
        Put(Row++, ItemColumns + 2, Line, ' ', HelpColumns - 1);
      }
    }
  }
  if (Open.Kind != PopupKind::None) {
    // Used when the popup's statement is not on the form, so S refers to something in any case; it
    // is static because S is only a reference.
    static const IfrStatement NoStatement{};
    const IfrStatement &S = Open.Statement < F->Statements.size() ? F->Statements[Open.Statement] : NoStatement;
    BoxLines Body;
    size_t Focus = 0;
    if (Open.Kind == PopupKind::OneOf) {
      // An option too long for the box wraps, indented under its first
      // line; the box scrolls so that the whole chosen option is seen.
      for (size_t I = 0; I < S.Options.size(); I++) {
        bool Chosen = I == Open.Choice;
        // The box takes at most Columns - 6 columns of text, and the mark or indent before each
        // line takes 2 of them.
        std::vector<std::u16string> Lines = Wrap(String(P, S.Options[I].Text), Columns - 8);
        if (Lines.empty()) {
          Lines.emplace_back();
        }
        for (size_t Line = 0; Line < Lines.size(); Line++) {
          Body.emplace_back((Line > 0 ? u"  " : Chosen ? u"> " : u"  ") + Lines[Line], Chosen ? 'r' : ' ');
        }
        Focus = Chosen ? Body.size() - 1 : Focus;
      }
    } else if (Open.Kind == PopupKind::Entry) {
      std::string Hint = S.OpCode == ifr::Numeric ? std::to_string(S.Minimum) + " to " + std::to_string(S.Maximum)
                         : S.OpCode == ifr::Date  ? std::string("MM/DD/YYYY")
                         : (S.Flags & 0x04)       ? std::string("HH:MM")
                                                  : std::string("HH:MM:SS");
      Body.emplace_back(Ascii(Hint), ' ');
      Body.emplace_back(u"[" + Ascii(Open.Entry) + u"_]", 'r');
    }
    if (!Open.Message.empty()) {
      for (const std::u16string &Line : Wrap(Open.Message, 44)) {
        Body.emplace_back(Line, 'b');
      }
    }
    // A popup that sets no heading of its own, such as an entry field or an option list, is headed
    // by the prompt of its question.
    DrawBox(Open.Heading.empty() ? String(P, S.Prompt) : Open.Heading, Body, Focus);
  }
  DrawDialog();
  return Screen;
}

}  // namespace platform
