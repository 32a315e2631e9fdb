// Every form of the four formsets in every language of the packages, drawn
// on an 80x25 screen and read back from the screen as a person sees it: each
// shown item's prompt and value, the help of each selected item and every
// option of every one-of popup must stand whole on the screen (wrapped at
// blanks, after hyphens or between wide characters, never cut or broken
// inside a word), every row must be 80 terminal columns wide with the item
// column ending where it should, no character may be a replacement
// character, and each text a language has must be its own (not the English
// one) and in its script. The terminal columns of the screen are counted
// with the C library's table, not the browser's.
#include <Platform/Common/Text.h>
#include <Platform/Dxe/SetupBrowser.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <map>
#include <set>
#include <sstream>

#include "DriverFixture.h"

namespace {

using platform::BrowserKey;

constexpr size_t ScreenColumns = 80, ScreenRows = 25;
// The item rows, the column of the bar between the items and the help, and
// the columns of the prompts (those without a value reach the bar), the
// values and the help.
constexpr size_t ItemsTop = 3, ItemsBottom = 23, Bar = 55;
constexpr size_t PromptFirst = 1, PromptEnd = 31, ValueFirst = 32, ItemsEnd = 54, HelpFirst = 57;

// Latin words and phrases that stay as they are in every language: product
// and feature names, key names and technical values. Acronyms (two capitals
// or more, or letters with digits) need no entry.
const std::u16string KeptNames[] = {
    u"Absolute® Persistence Module", u"Absolute® Persistence", u"Trusted Execution Technology", u"Type-C",
    u"Wake On LAN", u"Wake on LAN", u"Wake on WLAN", u"Option ROM", u"PCI Express", u"Super I/O", u"Device Guard",
    u"Intel Optane", u"Bluetooth", u"Thunderbolt", u"Vigilor", u"DiskSeal", u"Smart Cover", u"Turbo",
    u"Hyperthreading", u"no-cache", u"Escape", u"Esc", u"Enter", u"Legacy", u"Intel", u"sec", u"min", u"ms"};

// One row of the screen as terminal columns: the character drawn in each
// column, 0 in the right half of a wide one.
using ScreenRow = std::u16string;

bool IsWide(char16_t C) { return C != 0 && ::wcwidth(static_cast<wchar_t>(C)) == 2; }
bool IsLatinLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }
bool IsCyrillic(char16_t C) { return C >= 0x0400 && C <= 0x04FF; }
bool IsHanOrKana(char16_t C) {
  return (C >= 0x3040 && C <= 0x30FF) || (C >= 0x3400 && C <= 0x4DBF) || (C >= 0x4E00 && C <= 0x9FFF) ||
         (C >= 0xF900 && C <= 0xFAFF);
}

// A text as it reads whatever its wrapping: blanks collapsed and trimmed,
// and none left beside a wide character or after a hyphen (where a line may
// break without one).
std::u16string Normalized(const std::u16string &Text) {
  std::u16string Out;
  for (size_t I = 0; I < Text.size(); I++) {
    char16_t C = Text[I] < u' ' ? u' ' : Text[I];
    if (C == u' ') {
      if (Out.empty() || Out.back() == u' ' || Out.back() == u'-' || IsWide(Out.back())) {
        continue;
      }
      size_t Next = I + 1;
      while (Next < Text.size() && Text[Next] == u' ') {
        Next++;
      }
      if (Next == Text.size() || IsWide(Text[Next])) {
        continue;
      }
    }
    Out += C;
  }
  return Out;
}

struct WalkFaults {
  std::vector<std::string> List;
  std::set<std::string> Seen;

  void Add(const std::string &Where, const std::string &What, const std::u16string &Text) {
    std::string Line = Where + ": " + What + " \"" + platform::Utf8FromUtf16(Text) + "\"";
    if (Seen.insert(Line).second) {
      List.push_back(Line);
    }
  }
};

class ScreenWalkTest : public DriverFixture, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "no C.UTF-8 locale"; }

  std::string Language;
  std::unique_ptr<platform::SetupBrowser> Browser;
  WalkFaults Faults;
  std::string Where;  // page and form of the screen being read
  EFI_HII_HANDLE Handle = nullptr;

  void OpenBrowser() {
    Language = GetParam();
    EXPECT_EQ(RunEntry(), EFI_SUCCESS);
    Browser = std::make_unique<platform::SetupBrowser>(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), Language);
    ASSERT_EQ(Browser->Error(), "");
    Browser->Connect({[&](const std::function<EFI_STATUS()> &Call) { return Boot.Guarded(Call); },
                      [] { return std::string("reset"); }});
  }

  // The text of an id as the screen should show it: the language's own, or
  // English for an id the language has no text for. The language's own texts
  // are checked for their script and for English left in place.
  std::u16string Expected(UINT16 Id) {
    if (Id == 0) {
      return {};
    }
    auto English = Boot.Hii.StringOf(Handle, "en-US", Id);
    auto Own = Boot.Hii.StringOf(Handle, Language, Id);
    if (!Own) {
      return English.value_or(u"");
    }
    CheckOwnText(Id, *Own, English.value_or(u""));
    return *Own;
  }

  void CheckOwnText(UINT16 Id, const std::u16string &Text, const std::u16string &English) {
    char IdText[16];
    std::snprintf(IdText, sizeof(IdText), "0x%04X", Id);
    if (Text.find(u'\uFFFD') != std::u16string::npos) {
      Faults.Add(IdText, "replacement character in", Text);
    }
    if (Language == "en-US") {
      return;
    }
    // The language options are each language's own name, the same everywhere.
    if (Id >= 0x01FF && Id <= 0x020D) {
      return;
    }
    bool OwnScript = Language == "ru-RU" || Language.starts_with("ja") || Language.starts_with("zh");
    std::u16string Words = Text;
    for (const std::u16string &Name : KeptNames) {
      for (size_t At = Words.find(Name); At != std::u16string::npos; At = Words.find(Name, At)) {
        Words.replace(At, Name.size(), u" ");
      }
    }
    // Latin words: an acronym, a kept name, or (only in the languages written
    // in Latin) a word of the language. A phrase of such words the same as
    // the English text is English left in place; one word may well be the
    // same in both ("No", "Manual").
    size_t LatinWords = 0;
    for (size_t At = 0; At < Words.size();) {
      if (!IsLatinLetter(Words[At])) {
        At++;
        continue;
      }
      size_t End = At;
      size_t Capitals = 0, Digits = 0;
      while (End < Words.size() && (IsLatinLetter(Words[End]) || (Words[End] >= u'0' && Words[End] <= u'9'))) {
        Capitals += Words[End] >= u'A' && Words[End] <= u'Z';
        Digits += Words[End] >= u'0' && Words[End] <= u'9';
        End++;
      }
      std::u16string Word = Words.substr(At, End - At);
      At = End;
      if (Capitals >= 2 || Digits > 0 || Word.size() == 1) {
        continue;
      }
      LatinWords++;
      if (OwnScript) {
        Faults.Add(IdText, "Latin word \"" + platform::Utf8FromUtf16(Word) + "\" in", Text);
      }
    }
    if (OwnScript) {
      for (char16_t C : Text) {
        bool Kana = C >= 0x3040 && C <= 0x30FF;
        bool Foreign = Language == "ru-RU" ? IsHanOrKana(C) : IsCyrillic(C) || (Kana && Language.starts_with("zh"));
        if (Foreign) {
          Faults.Add(IdText, "character of another script in", Text);
          break;
        }
      }
    } else {
      if (LatinWords >= 2 && Text == English) {
        Faults.Add(IdText, "English text kept in", Text);
      }
      for (char16_t C : Text) {
        if (IsHanOrKana(C) || IsCyrillic(C)) {
          Faults.Add(IdText, "character of another script in", Text);
          break;
        }
      }
    }
  }

  // The screen as terminal columns; every row must be 80 of them.
  std::vector<ScreenRow> Read(const platform::BrowserScreen &Screen) {
    std::vector<ScreenRow> Rows;
    std::istringstream Lines(Screen.PlainText());
    for (std::string Line; std::getline(Lines, Line);) {
      ScreenRow Row;
      for (char16_t C : platform::Utf16FromUtf8(Line)) {
        if (C == u'\uFFFD') {
          Faults.Add(Where, "replacement character on the screen", platform::Utf16FromUtf8(Line));
        }
        Row += C;
        if (IsWide(C)) {
          Row += char16_t(0);
        }
      }
      if (Row.size() != ScreenColumns) {
        Faults.Add(Where, "row of " + std::to_string(Row.size()) + " columns", platform::Utf16FromUtf8(Line));
      }
      Row.resize(ScreenColumns, u' ');
      Rows.push_back(Row);
    }
    EXPECT_EQ(Rows.size(), ScreenRows);
    Rows.resize(ScreenRows, ScreenRow(ScreenColumns, u' '));
    return Rows;
  }

  static std::u16string Cells(const ScreenRow &Row, size_t First, size_t End) {
    std::u16string Text;
    for (size_t I = First; I < End && I < Row.size(); I++) {
      if (Row[I] != 0) {
        Text += Row[I];
      }
    }
    return Text;
  }

  // Whether the columns [First, End) of the item rows hold Text whole, on
  // consecutive rows from some row on.
  static bool Holds(const std::vector<ScreenRow> &Rows, size_t First, size_t End, const std::u16string &Text) {
    std::u16string Want = Normalized(Text);
    for (size_t Top = ItemsTop; Top < ItemsBottom; Top++) {
      std::u16string Joined;
      for (size_t Row = Top; Row < ItemsBottom; Row++) {
        std::u16string Line = Normalized(Cells(Rows[Row], First, End));
        if (Line.empty()) {
          break;
        }
        Joined = Normalized(Joined + u" " + Line);
        if (Joined == Want) {
          return true;
        }
        if (!Want.starts_with(Joined)) {
          break;
        }
      }
    }
    return false;
  }

  // The value column of a statement as the page shows it; nothing for a
  // date or time (the clock's, not a text).
  std::optional<std::u16string> ValueOf(const platform::IfrStatement &S) {
    switch (S.OpCode) {
      case platform::ifr::Text: return Expected(S.TextTwo);
      case platform::ifr::Ref:
      case platform::ifr::Action:
      case platform::ifr::Subtitle: return u"";
      case platform::ifr::Date:
      case platform::ifr::Time: return std::nullopt;
      default: break;
    }
    auto Value = Browser->PendingValue(S.QuestionId);
    if (!Value) {
      return std::nullopt;
    }
    if (S.OpCode == platform::ifr::Checkbox) {
      return *Value ? u"[X]" : u"[ ]";
    }
    if (S.OpCode == platform::ifr::OneOf) {
      for (const platform::IfrOption &O : S.Options) {
        if (O.Value == *Value) {
          return u"[" + Expected(O.Text) + u"]";
        }
      }
      return std::nullopt;
    }
    return platform::Utf16FromUtf8("[" + std::to_string(*Value) + "]");
  }

  std::u16string PromptOf(const platform::IfrStatement &S) {
    return (S.OpCode == platform::ifr::Ref ? u"\u25BA " : u"") + Expected(S.Prompt);
  }

  // The statements of the current form found whole on the screens so far:
  // prompt and value.
  std::map<size_t, std::pair<bool, bool>> Found;

  void ReadPage(const std::vector<ScreenRow> &Rows) {
    for (size_t Row = ItemsTop; Row < ItemsBottom; Row++) {
      if (Rows[Row][Bar] != u'|') {
        Faults.Add(Where, "the item column does not end at column 55 on row " + std::to_string(Row),
                   Cells(Rows[Row], 0, ScreenColumns));
      }
    }
    const platform::IfrForm *Form = Browser->CurrentFormContent();
    for (size_t Index : Browser->ShownStatements()) {
      const platform::IfrStatement &S = Form->Statements[Index];
      std::u16string Prompt = PromptOf(S);
      std::optional<std::u16string> Value = ValueOf(S);
      bool HasValue = !Value || !Value->empty();
      auto &[PromptSeen, ValueSeen] = Found[Index];
      PromptSeen = PromptSeen || Normalized(Prompt).empty() ||
                   Holds(Rows, PromptFirst, HasValue ? PromptEnd : ItemsEnd, Prompt);
      ValueSeen = ValueSeen || !Value || Value->empty() || Holds(Rows, ValueFirst, ItemsEnd, *Value);
    }
    // The help of the selected item, whole in the help column.
    size_t Selected = Browser->SelectedStatement();
    bool Marked = false;
    for (size_t Row = ItemsTop; Row < ItemsBottom; Row++) {
      Marked = Marked || Rows[Row][0] == u'>';
    }
    if (Marked && Selected < Form->Statements.size()) {
      std::u16string Help = Expected(Form->Statements[Selected].Help);
      std::u16string Shown;
      for (size_t Row = ItemsTop; Row < ItemsBottom; Row++) {
        Shown += u" " + Cells(Rows[Row], HelpFirst, ScreenColumns);
      }
      if (Normalized(Shown) != Normalized(Help)) {
        Faults.Add(Where, "help not shown whole", Help);
      }
    }
  }

  // The option highlighted in the open popup: the reversed lines inside the
  // box, from the one marked '>' on.
  std::u16string Highlighted(const platform::BrowserScreen &Screen, const std::vector<ScreenRow> &Rows) {
    std::u16string Text;
    size_t First = ScreenColumns;
    for (size_t Row = ItemsTop; Row < ItemsBottom; Row++) {
      if (First == ScreenColumns) {
        for (size_t Column = 1; Column < ScreenColumns; Column++) {
          if (Screen.Style[Row][Column] == 'r' && Rows[Row][Column] == u'>') {
            First = Column;
            break;
          }
        }
        if (First == ScreenColumns) {
          continue;
        }
      } else if (Screen.Style[Row][First] != 'r') {
        break;
      }
      Text += u" ";
      for (size_t Column = First; Column < ScreenColumns && Screen.Style[Row][Column] == 'r'; Column++) {
        if (Rows[Row][Column] != 0) {
          Text += Rows[Row][Column];
        }
      }
    }
    return Text;
  }

  void WalkPopup(const platform::IfrStatement &S) {
    Browser->Press({BrowserKey::Enter});
    for (size_t I = 0; I < S.Options.size(); I++) {
      Browser->Press({BrowserKey::Up});
    }
    for (size_t I = 0; I < S.Options.size(); I++) {
      platform::BrowserScreen Screen = Browser->Render(ScreenColumns, ScreenRows);
      std::vector<ScreenRow> Rows = Read(Screen);
      std::u16string Option = Expected(S.Options[I].Text);
      if (Normalized(Highlighted(Screen, Rows)) != Normalized(u"> " + Option)) {
        Faults.Add(Where + " popup of \"" + platform::Utf8FromUtf16(Expected(S.Prompt)) + "\"",
                   "option not seen whole", Option);
      }
      if (I == 0) {
        bool Heading = false;
        for (size_t Row = ItemsTop; Row < ItemsBottom && !Heading; Row++) {
          Heading = Normalized(Cells(Rows[Row], 0, ScreenColumns)).find(Normalized(Expected(S.Prompt))) !=
                    std::u16string::npos;
        }
        if (!Heading) {
          Faults.Add(Where, "popup heading not whole", Expected(S.Prompt));
        }
      }
      Browser->Press({BrowserKey::Down});
    }
    Browser->Press({BrowserKey::Escape});
  }

  void WalkForm(UINTN Page, UINT16 FormId) {
    ASSERT_TRUE(Browser->OpenForm(Page, FormId));
    Handle = Browser->PageHandle(Page);
    Where = Language + " " + Browser->PageTitle(Page) + " form " + std::to_string(FormId);
    Found.clear();
    const platform::IfrForm *Form = Browser->CurrentFormContent();
    std::u16string Title = Expected(Form->Title);
    std::set<size_t> Visited;
    std::string Before;
    for (int Step = 0; Step < 400; Step++) {
      platform::BrowserScreen Screen = Browser->Render(ScreenColumns, ScreenRows);
      if (Screen.PlainText() == Before) {
        break;  // the end of the form
      }
      Before = Screen.PlainText();
      std::vector<ScreenRow> Rows = Read(Screen);
      if (Step == 0) {
        if (Normalized(Cells(Rows[1], 0, ScreenColumns)) != Normalized(Title)) {
          Faults.Add(Where, "form title not whole", Title);
        }
        for (UINTN Other = 0; Other < Browser->PageCount(); Other++) {
          std::u16string PageTitle = platform::Utf16FromUtf8(Browser->PageTitle(Other));
          if (Cells(Rows[0], 0, ScreenColumns).find(PageTitle) == std::u16string::npos) {
            Faults.Add(Where, "page title not whole", PageTitle);
          }
        }
      }
      ReadPage(Rows);
      size_t Selected = Browser->SelectedStatement();
      // Each one-of popup once, when its question is first selected.
      bool First = Visited.insert(Selected).second;
      if (First && Selected < Form->Statements.size() && Form->Statements[Selected].OpCode == platform::ifr::OneOf &&
          !Form->Statements[Selected].Options.empty()) {
        WalkPopup(Form->Statements[Selected]);
      }
      Browser->Press({BrowserKey::Down});
    }
    for (const auto &[Index, Seen] : Found) {
      const platform::IfrStatement &S = Form->Statements[Index];
      if (!Seen.first) {
        Faults.Add(Where, "prompt never seen whole", PromptOf(S));
      }
      if (!Seen.second) {
        Faults.Add(Where, "value never seen whole of \"" + platform::Utf8FromUtf16(PromptOf(S)) + "\"",
                   ValueOf(S).value_or(u""));
      }
    }
  }


  void WalkEveryForm() {
    for (UINTN Page = 0; Page < Browser->PageCount(); Page++) {
      for (UINT16 Form : Browser->FormIds(Page)) {
        WalkForm(Page, Form);
      }
    }
  }

  // Sets every byte of the flags that the pages' conditions read (the
  // numerics without prompt) to 0xFF in the pending copies: the conditions
  // compare flags with 0 and 1, so the items a fresh boot hides are shown.
  void SetEveryFlag() {
    for (UINTN Page = 0; Page < Browser->PageCount(); Page++) {
      for (UINT16 Form : Browser->FormIds(Page)) {
        ASSERT_TRUE(Browser->OpenForm(Page, Form));
        for (const platform::IfrStatement &S : Browser->CurrentFormContent()->Statements) {
          if (S.OpCode != platform::ifr::Numeric || S.Prompt != 0) {
            continue;
          }
          for (platform::BrowserFormSet &Set : Boot.Browser.FormSets()) {
            for (platform::BrowserStore &Store : Set.Stores) {
              if (Set.Handle == Browser->PageHandle(Page) && Store.Id == S.VarStoreId &&
                  S.VarOffset + S.Width <= Store.Pending.size()) {
                std::fill_n(Store.Pending.begin() + S.VarOffset, S.Width, 0xFF);
              }
            }
          }
        }
      }
    }
  }
};

TEST_P(ScreenWalkTest, EveryFormAndPopupShowsItsTextsWholeInTheLanguage) {
  OpenBrowser();
  ASSERT_EQ(Browser->PageCount(), 4u);
  WalkEveryForm();
  SetEveryFlag();
  WalkEveryForm();
  EXPECT_EQ(Browser->Outcome(), platform::BrowserOutcome::Running);
  std::string Report;
  for (const std::string &Line : Faults.List) {
    Report += "\n  " + Line;
  }
  EXPECT_TRUE(Faults.List.empty()) << Faults.List.size() << " faults:" << Report;
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenWalkTest,
                         ::testing::Values("en-US", "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA",
                                           "nl-BE", "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW", "ru-RU"),
                         [](const ::testing::TestParamInfo<const char *> &Info) {
                           std::string Name = Info.param;
                           std::erase(Name, '-');
                           return Name;
                         });

}  // namespace
