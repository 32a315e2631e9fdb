// The setup screen driven by keys over the driver's formsets: pages, moves
// past grayed and hidden items, edits of the pending copies, the refusals of
// numeric and date entry, defaults, save through RouteConfig, discard, and
// the display language.
#include <Guid/GlobalVariable.h>
#include <Platform/Board/BoardLanguage.h>
#include <Platform/Common/Text.h>
#include <Platform/Dxe/SetupBrowser.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <iterator>
#include <memory>
#include <sstream>

#include "DriverFixture.h"

namespace {

using platform::BrowserInput;
using platform::BrowserKey;
using platform::BrowserOutcome;

class SetupBrowserTest : public DriverFixture {
 protected:
  std::unique_ptr<platform::SetupBrowser> Open(const std::string &Language = "en-US") {
    std::vector<UINT8> SecurityOptions(15, 0);
    SecurityOptions[0] = 8;  // password minimum length
    PutSetupVariable(u"KV_SecurityOptions", SecurityOptions, 7);
    EXPECT_EQ(RunEntry(), EFI_SUCCESS);
    auto Browser = std::make_unique<platform::SetupBrowser>(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(),
                                                            Language);
    EXPECT_EQ(Browser->Error(), "");
    return Browser;
  }

  // The browser reaches the driver through the boot, which catches resets.
  void ConnectToDriver(platform::SetupBrowser &Browser) {
    Browser.Connect({[&](const std::function<EFI_STATUS()> &Call) { return Boot.Guarded(Call); },
                     [] { return std::string("reset"); }});
  }

  static void Press(platform::SetupBrowser &Browser, const std::string &Keys) {
    std::istringstream Words(Keys);
    for (std::string Word; Words >> Word;) {
      auto Input = platform::ParseBrowserKey(Word);
      ASSERT_TRUE(Input.has_value()) << Word;
      Browser.Press(*Input);
    }
  }

  // Moves down to the item with this prompt; false when it is not reachable.
  static bool SelectPrompt(platform::SetupBrowser &Browser, const std::string &Prompt) {
    for (int Step = 0; Step < 200; Step++) {
      if (Browser.SelectedPrompt() == Prompt) {
        return true;
      }
      Browser.Press({BrowserKey::Down});
    }
    return false;
  }

  // Sets a byte of every open pending copy of a flag store, as if the
  // platform had set the flag before setup was entered.
  void SetPendingFlag(const std::string &Store, size_t Offset, UINT8 Value) {
    bool Found = false;
    for (platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
      for (platform::BrowserStore &Candidate : FormSet.Stores) {
        if (Candidate.Name == Store && Offset < Candidate.Pending.size()) {
          Candidate.Pending[Offset] = Value;
          Found = true;
        }
      }
    }
    ASSERT_TRUE(Found) << Store;
  }

  static std::string Screen(const platform::SetupBrowser &Browser) { return Browser.Render(80, 25).PlainText(); }

  void OpenPasswordPolicies(platform::SetupBrowser &Browser) {
    SetPendingFlag("SetupMiscMemFlags", 0x02, 1);  // the policies are grayed without it
    Press(Browser, "right");
    ASSERT_EQ(Browser.PageTitle(Browser.CurrentPage()), "Security");
    ASSERT_TRUE(SelectPrompt(Browser, "Password Policies"));
    Press(Browser, "enter");
    ASSERT_EQ(Browser.CurrentForm(), 0x0002);
    ASSERT_TRUE(SelectPrompt(Browser, "Password Minimum Length"));
  }

  UINT8 SecurityOptionsByte(size_t Offset) {
    auto Data = SetupVariable(u"KV_SecurityOptions");
    EXPECT_TRUE(Data && Offset < Data->size());
    return Data && Offset < Data->size() ? (*Data)[Offset] : 0;
  }
};

TEST_F(SetupBrowserTest, PagesAreTheFormSetTitlesWithItemsAndTheKeyLine) {
  auto Browser = Open();
  ASSERT_GE(Browser->PageCount(), 2u);
  EXPECT_EQ(Browser->PageTitle(0), "Main");
  EXPECT_EQ(Browser->PageTitle(1), "Security");
  platform::BrowserScreen Shown = Browser->Render(80, 25);
  ASSERT_EQ(Shown.Text.size(), 25u);
  for (const std::u16string &Line : Shown.Text) {
    EXPECT_EQ(Line.size(), 80u);
  }
  std::string Text = Shown.PlainText();
  EXPECT_NE(Text.find(" Main "), std::string::npos);
  EXPECT_NE(Text.find("F10 Save and Exit"), std::string::npos) << "the key line is the last row";
  EXPECT_NE(platform::Utf8FromUtf16(Shown.Text[24]).find("F9 Defaults"), std::string::npos);
  // "Update System BIOS" is grayed on a fresh boot (no BIOS update flag):
  // shown dim and passed over by the selection.
  EXPECT_NE(Text.find("Update System BIOS"), std::string::npos);
  EXPECT_EQ(Browser->SelectedPrompt(), "System Information");
  Press(*Browser, "down down");
  EXPECT_EQ(Browser->SelectedPrompt(), "Change Date And Time");
  size_t Row = 0;
  while (Row < 25 && platform::Utf8FromUtf16(Shown.Text[Row]).find("Update System BIOS") == std::string::npos) {
    Row++;
  }
  ASSERT_LT(Row, 25u);
  EXPECT_EQ(Shown.Style[Row][3], 'd');
  // "Set Machine Unique Data" is hidden while its flag is 0.
  EXPECT_EQ(Text.find("Set Machine Unique Data"), std::string::npos);
}

// The help column beside the items shows the help text of the selected
// item, wrapped to its width, and follows the selection.
TEST_F(SetupBrowserTest, TheHelpColumnShowsTheSelectedItemsHelp) {
  auto Browser = Open();
  ASSERT_EQ(Browser->SelectedPrompt(), "System Information");
  std::string Text = Screen(*Browser);
  EXPECT_NE(Text.find("Shows the product,"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Runs the system"), std::string::npos);
  Press(*Browser, "down");
  ASSERT_EQ(Browser->SelectedPrompt(), "System Diagnostics");
  Text = Screen(*Browser);
  EXPECT_NE(Text.find("Runs the system"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Shows the product,"), std::string::npos);
}

TEST_F(SetupBrowserTest, EveryFormOpensAndEveryItemCanBeEnteredAndLeft) {
  auto Browser = Open();
  // Only the moves are looked at here: the driver's actions (resets,
  // dialogs) are not called.
  Browser->Connect({[](const std::function<EFI_STATUS()> &) { return std::optional<EFI_STATUS>(EFI_SUCCESS); },
                    [] { return std::string("reset"); }});
  EXPECT_FALSE(Browser->OpenForm(Browser->PageCount(), 1));
  EXPECT_FALSE(Browser->OpenForm(0, 0xFFFF));
  for (UINTN Page = 0; Page < Browser->PageCount(); Page++) {
    for (UINT16 Form : Browser->FormIds(Page)) {
      ASSERT_TRUE(Browser->OpenForm(Page, Form));
      EXPECT_EQ(Browser->CurrentForm(), Form);
      // Enter and leave each selectable item; the page stays the same and
      // nothing ends the session.
      for (int Item = 0; Item < 40; Item++) {
        std::string Before = Browser->SelectedPrompt();
        Press(*Browser, "enter esc");
        if (Screen(*Browser).find("Exit without saving") != std::string::npos) {
          Press(*Browser, "esc");  // the Esc reached the top: answered no
        }
        if (Browser->CurrentForm() != Form) {
          // A reference was followed: into a sub-form (Esc after it took the
          // browser back there) or back to the page's first form ("Yes" of
          // a confirmation form), which is left as it is and reopened.
          Press(*Browser, "esc");
          if (Screen(*Browser).find("Exit without saving") != std::string::npos) {
            Press(*Browser, "esc");
          }
          if (Browser->CurrentForm() != Form) {
            EXPECT_EQ(Browser->CurrentForm(), Browser->FormIds(Page).front()) << Before;
            ASSERT_TRUE(Browser->OpenForm(Page, Form));
            for (int Skip = 0; Skip < Item; Skip++) {
              Press(*Browser, "down");
            }
          }
        }
        ASSERT_EQ(Browser->CurrentForm(), Form) << Before;
        Press(*Browser, "down");
      }
      std::string Text = Screen(*Browser);
      EXPECT_NE(Text.find("F10 Save and Exit"), std::string::npos) << Browser->PageTitle(Page) << " " << Form;
      EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running);
    }
  }
}

// Showing and leaving forms sends FORM_OPEN and RETRIEVE to each callback
// question of a form when it is shown and FORM_CLOSE when it is left; the
// driver answers EFI_UNSUPPORTED and runs no handler.
TEST_F(SetupBrowserTest, OpeningAndLeavingEveryFormRunsNoHandler) {
  auto Browser = Open();
  ConnectToDriver(*Browser);
  ASSERT_TRUE(Browser->ShownForm().has_value()) << "the first form was shown at the start";
  std::array<UINT8, 128> Cmos = Boot.Cmos.Bytes;
  ASSERT_EQ(Boot.HandlerRegistry.Lookups.Recorded(), 0u);
  UINTN Forms = 0;
  for (UINTN Page = 0; Page < Browser->PageCount(); Page++) {
    for (UINT16 Form : Browser->FormIds(Page)) {
      ASSERT_TRUE(Browser->OpenForm(Page, Form));
      EXPECT_EQ(Browser->ShownForm(), std::make_pair(Page, Form));
      Press(*Browser, "esc");
      Forms++;
    }
  }
  if (Screen(*Browser).find("Exit without saving") == std::string::npos) {
    Press(*Browser, "esc");
  }
  Press(*Browser, "enter");  // leave without saving
  ASSERT_EQ(Browser->Outcome(), BrowserOutcome::Discarded);
  EXPECT_FALSE(Browser->ShownForm().has_value());
  EXPECT_GE(Forms, Browser->PageCount());
  EXPECT_EQ(Boot.HandlerRegistry.Lookups.Recorded(), 0u) << "a handler ran";
  EXPECT_TRUE(Boot.Dialogs.Shown().empty());
  EXPECT_TRUE(Boot.FullScreenApp.Starts.empty());
  EXPECT_EQ(Boot.Cmos.Bytes, Cmos);
  // Every FORM_OPEN has its RETRIEVE and its FORM_CLOSE; nothing else was
  // sent, and the driver handled none.
  std::map<EFI_QUESTION_ID, std::array<int, 3>> Seen;  // open, retrieve, close
  std::vector<platform::BrowserCallbackCall> Sent = Boot.Browser.Callbacks.Since(0);
  ASSERT_LT(Sent.size(), decltype(Boot.Browser.Callbacks)::Capacity);
  for (const platform::BrowserCallbackCall &Call : Sent) {
    EXPECT_EQ(Call.Status, EFI_UNSUPPORTED) << Call.Id;
    switch (Call.Action) {
      case EFI_BROWSER_ACTION_FORM_OPEN:
        Seen[Call.Id][0]++;
        break;
      case EFI_BROWSER_ACTION_RETRIEVE:
        Seen[Call.Id][1]++;
        EXPECT_GT(Seen[Call.Id][0], Seen[Call.Id][2]) << "RETRIEVE while the form is shown";
        break;
      case EFI_BROWSER_ACTION_FORM_CLOSE:
        Seen[Call.Id][2]++;
        break;
      default:
        ADD_FAILURE() << "action " << Call.Action << " for " << Call.Id;
    }
  }
  EXPECT_NE(Seen.find(0x3002), Seen.end()) << "Fast Boot's form was shown";
  for (const auto &[Id, Counts] : Seen) {
    EXPECT_EQ(Counts[0], Counts[1]) << Id;
    EXPECT_EQ(Counts[0], Counts[2]) << Id;
  }
}

// What one person's action makes the driver run, counted in handler runs
// (the registry is asked only for a handler that runs).
TEST_F(SetupBrowserTest, EachFlowRunsItsHandlerOnce) {
  Boot.Passwords.Iterations = 1000;
  auto Browser = Open();
  ConnectToDriver(*Browser);
  std::vector<std::string> Keys;
  size_t At = 0;
  Boot.Dialogs.Ask = [&](const platform::ShownDialog &Dialog) {
    return Browser->AnswerDialog(Dialog, [&]() -> std::optional<BrowserInput> {
      return At < Keys.size() ? platform::ParseBrowserKey(Keys[At++]) : std::nullopt;
    });
  };
  SetPendingFlag("SetupMiscMemFlags", 0x00, 1);
  struct Case {
    const char *Name;
    const char *Keys;         // pressed on the page
    const char *DialogKeys;   // the dialogs' keys
    uint64_t Runs;
    size_t Dialogs;
    size_t Launches;
  };
  const Case Cases[] = {
      {"System Diagnostics", "down enter", "", 1, 0, 1},
      {"create a password", "right enter", "S e c r e t 1 2 enter S e c r e t 1 2 enter", 1, 2, 0},
      {"Fast Boot on", "right right down down enter down enter", "", 1, 0, 0},
      {"defaults", "f9", "", 0, 0, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::istringstream Words(C.DialogKeys);
    Keys.assign(std::istream_iterator<std::string>(Words), {});
    At = 0;
    uint64_t Lookups = Boot.HandlerRegistry.Lookups.Recorded();
    size_t Dialogs = Boot.Dialogs.Shown().size();
    size_t Launches = Boot.FullScreenApp.Starts.size();
    ASSERT_TRUE(Browser->OpenForm(0, Browser->FormIds(0).front()));
    Press(*Browser, C.Keys);
    EXPECT_EQ(At, Keys.size());
    EXPECT_EQ(Boot.HandlerRegistry.Lookups.Recorded() - Lookups, C.Runs);
    EXPECT_EQ(Boot.Dialogs.Shown().size() - Dialogs, C.Dialogs);
    EXPECT_EQ(Boot.FullScreenApp.Starts.size() - Launches, C.Launches);
  }
  // Fast Boot was on in CMOS; F9 put the default (off) in the pending copy
  // without a CHANGED callback. The save's SUBMITTED runs the mirror once,
  // and CMOS 0x6B bit 0 is the saved value.
  ASSERT_EQ(Boot.Cmos.Bytes[0x6B] & 1, 1);
  uint64_t Lookups = Boot.HandlerRegistry.Lookups.Recorded();
  Press(*Browser, "f10");
  ASSERT_EQ(Browser->Outcome(), BrowserOutcome::Saved);
  EXPECT_EQ(Boot.HandlerRegistry.Lookups.Recorded() - Lookups, 1u);
  EXPECT_EQ(SetupVariable(u"KV_BootOptions").value_or(std::vector<UINT8>(6, 9))[2], 0);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B] & 1, 0);
  Boot.Dialogs.Ask = nullptr;
}

// The driver's dialogs during a key's callback take the keys that follow:
// entries typed (a password as stars, wiped before its buffer is freed),
// options chosen, Esc cancelling; keys that run out leave the dialog
// unanswered.
TEST_F(SetupBrowserTest, TheDriversDialogsTakeTheKeysThatFollow) {
  Boot.Passwords.Iterations = 1000;
  auto Browser = Open();
  ConnectToDriver(*Browser);
  std::vector<std::string> Keys;
  size_t At = 0;
  std::string Shown;  // every screen drawn while a dialog waited
  Boot.Dialogs.Ask = [&](const platform::ShownDialog &Dialog) {
    return Browser->AnswerDialog(Dialog, [&]() -> std::optional<BrowserInput> {
      Shown += Screen(*Browser);
      return At < Keys.size() ? platform::ParseBrowserKey(Keys[At++]) : std::nullopt;
    });
  };
  SetPendingFlag("SetupMiscMemFlags", 0x00, 1);  // the password items are grayed without it
  Press(*Browser, "right");
  ASSERT_EQ(Browser->SelectedPrompt(), "Create BIOS Administrator Password");
  struct Case {
    const char *Keys;
    EFI_STATUS Last;      // the last callback's status
    const char *Screen;   // drawn while a dialog waited
  };
  const Case Cases[] = {
      // Cancelled at the first entry.
      {"esc", EFI_ABORTED, "| Enter BIOS Administrator Password |"},
      // Two different entries: the driver's message, its option taken with
      // Enter; the handler runs once, so no other dialog follows.
      {"a b c enter x y z enter enter", EFI_SUCCESS, "| Passwords are not the same, Please try again |"},
      // The keys run out in the dialog.
      {"a b", EFI_ABORTED, "[**_]"},
      // Too short for the policy (8): its dialog lists the policy.
      {"S e c r e t 1 enter S e c r e t 1 enter enter", EFI_SECURITY_VIOLATION,
       "Doesn't meet the Password Policy requirements"},
      // Backspace takes the last character back; equal entries are accepted.
      {"S e c r e t 1 2 x backspace enter S e c r e t 1 2 enter", EFI_SUCCESS, "[********_]"},
  };
  for (const Case &C : Cases) {
    std::istringstream Words(C.Keys);
    Keys.assign(std::istream_iterator<std::string>(Words), {});
    At = 0;
    Shown.clear();
    (void)Boot.Dialogs.TakeScriptFaults();
    Press(*Browser, "enter");
    EXPECT_EQ(At, Keys.size()) << C.Keys;
    EXPECT_FALSE(Browser->DialogOpen()) << C.Keys;
    ASSERT_FALSE(Boot.Browser.Callbacks.empty());
    EXPECT_EQ(Boot.Browser.Callbacks.back().Status, C.Last) << C.Keys;
    EXPECT_NE(Shown.find(C.Screen), std::string::npos) << C.Keys << "\n" << Shown;
    EXPECT_EQ(Shown.find("Secret"), std::string::npos) << "a password is shown";
    EXPECT_EQ(Boot.Dialogs.TakeScriptFaults().size(), std::string(C.Keys) == "a b" ? 1u : 0u) << C.Keys;
    EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running);
  }
  EXPECT_EQ(Screen(*Browser).find("+-BIOS Administrator Password"), std::string::npos) << "a dialog stayed";
  // Every entered password was wiped before its buffer was freed.
  std::vector<platform::FreedBlock> Freed = Boot.Core.SecretFrees();
  EXPECT_GE(Freed.size(), 4u);
  for (const platform::FreedBlock &Block : Freed) {
    EXPECT_TRUE(Block.WasZeroed) << Block.Size;
  }
  // The save commits the accepted password.
  EXPECT_EQ(Boot.Variables.Find(platform::PasswordService::VariableName, platform::PasswordServiceVarGuid), nullptr);
  Press(*Browser, "f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Saved);
  EXPECT_NE(Boot.Variables.Find(platform::PasswordService::VariableName, platform::PasswordServiceVarGuid), nullptr);
  Boot.Dialogs.Ask = nullptr;
}

TEST_F(SetupBrowserTest, LongPromptsWrapAndTheSelectionScrollsIntoView) {
  auto Browser = Open();
  // A platform with TXT: its long prompt is shown.
  SetPendingFlag("IntelTechnologiesOptions", 0x05, 1);
  SetPendingFlag("MeoptionsFactoryConfigFlags", 0x00, 1);
  Press(*Browser, "right");
  std::string Text = Screen(*Browser);
  // Prompts longer than their column go on over the next lines, never cut.
  EXPECT_NE(Text.find("\n~Trusted Execution Technology "), std::string::npos) << "grayed, and marked so\n" << Text;
  EXPECT_NE(Text.find("\n (TXT) "), std::string::npos) << Text;
  for (int Step = 0; Step < 60; Step++) {
    Press(*Browser, "down");
  }
  Text = Screen(*Browser);
  EXPECT_NE(Text.find("\n>"), std::string::npos) << "the last item is on the screen\n" << Text;
  EXPECT_NE(platform::Utf8FromUtf16(Browser->Render(80, 25).Text[1]).find("Password Settings"), std::string::npos)
      << "the form title stays";
}

TEST_F(SetupBrowserTest, ReferencesOpenSubFormsAndEscReturns) {
  auto Browser = Open();
  Press(*Browser, "down down enter");
  EXPECT_EQ(Browser->CurrentForm(), 0x000C);
  EXPECT_NE(Screen(*Browser).find("Set Date (MM/DD/YYYY):         [01/01/2026]"), std::string::npos)
      << "the date of the emulated real-time clock\n"
      << Screen(*Browser);
  Press(*Browser, "esc");
  EXPECT_EQ(Browser->CurrentForm(), 0x0001);
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running);
}

TEST_F(SetupBrowserTest, NumericEntryIsHeldToItsRangeAndSavedThroughRouteConfig) {
  auto Browser = Open();
  OpenPasswordPolicies(*Browser);
  UINT8 Before = SecurityOptionsByte(0);
  struct Entry {
    const char *Keys;
    std::optional<UINT64> Expected;  // nothing: refused, the popup stays
  };
  const Entry Entries[] = {
      {"3 enter", std::nullopt},   // below the minimum 4
      {"3 3 enter", std::nullopt},  // above the maximum 32
      {"x enter", std::nullopt},    // not a number
      {"enter", std::nullopt},      // empty
      {"1 2 enter", 12},
  };
  Press(*Browser, "enter");
  for (const Entry &E : Entries) {
    Press(*Browser, E.Keys);
    if (!E.Expected) {
      EXPECT_NE(Screen(*Browser).find("Enter a number from 4 to 32."), std::string::npos) << E.Keys;
      EXPECT_EQ(Browser->PendingValue(0x0009), Before) << E.Keys;
    } else {
      EXPECT_EQ(Browser->PendingValue(0x0009), *E.Expected);
    }
  }
  EXPECT_NE(Screen(*Browser).find("Password Minimum Length        [12]"), std::string::npos) << Screen(*Browser);
  EXPECT_EQ(SecurityOptionsByte(0), Before) << "nothing is written before the save";
  Press(*Browser, "f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Saved);
  EXPECT_EQ(Browser->SaveStatus(), EFI_SUCCESS);
  EXPECT_EQ(SecurityOptionsByte(0), 12);
}

TEST_F(SetupBrowserTest, AFailedSaveKeepsTheSessionAndItsValues) {
  auto Browser = Open();
  OpenPasswordPolicies(*Browser);
  UINT8 Before = SecurityOptionsByte(0);
  Boot.Variables.WriteFault = [](const std::u16string &Name, const EFI_GUID &) {
    return Name == u"KV_SecurityOptions" ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  };
  Press(*Browser, "enter 1 6 enter f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running);
  EXPECT_EQ(Browser->SaveStatus(), EFI_DEVICE_ERROR);
  EXPECT_NE(Screen(*Browser).find("could not all be saved"), std::string::npos) << Screen(*Browser);
  EXPECT_EQ(SecurityOptionsByte(0), Before);
  Press(*Browser, "enter");
  EXPECT_EQ(Browser->PendingValue(0x0009), 16u) << "the change is kept";
  Boot.Variables.WriteFault = nullptr;
  Press(*Browser, "f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Saved);
  EXPECT_EQ(SecurityOptionsByte(0), 16);
}

TEST_F(SetupBrowserTest, CheckboxTogglesAndF9RestoresTheDefaults) {
  auto Browser = Open();
  OpenPasswordPolicies(*Browser);
  Press(*Browser, "enter 9 enter down");
  ASSERT_EQ(Browser->SelectedPrompt(), "At least one symbol is required in Administrator and User passwords");
  Press(*Browser, "enter");
  EXPECT_EQ(Browser->PendingValue(0x000A), 1u);
  EXPECT_EQ(Browser->PendingValue(0x0009), 9u);
  Press(*Browser, "space");
  EXPECT_EQ(Browser->PendingValue(0x000A), 0u) << "space toggles too";
  Press(*Browser, "space f9");
  EXPECT_EQ(Browser->PendingValue(0x000A), 0u);
  EXPECT_EQ(Browser->PendingValue(0x0009), 8u) << "the standard default";
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running);
}

// A configuration access of another driver in front of the setup driver's:
// for "Fast Boot" it gives the default itself and may refuse a change (at
// CHANGING, where it sees the proposed value); everything else is handed on.
const EFI_HII_CONFIG_ACCESS_PROTOCOL *BehindFront = nullptr;
UINT64 FrontDefault = 0;
bool FrontRefuses = false;
std::vector<UINT8> FrontProposed;
EFI_STATUS EFIAPI FrontCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID Id, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *Request) {
  if (Action == EFI_BROWSER_ACTION_DEFAULT_STANDARD && Id == 0x3002) {
    Value->u8 = static_cast<UINT8>(FrontDefault);
    return EFI_SUCCESS;
  }
  if (Action == EFI_BROWSER_ACTION_CHANGING && Id == 0x3002) {
    FrontProposed.push_back(Value->u8);
    if (FrontRefuses) {
      return EFI_ACCESS_DENIED;
    }
  }
  return BehindFront->Callback(BehindFront, Action, Id, Type, Value, Request);
}

TEST_F(SetupBrowserTest, ADriverGivesDefaultsAndRefusesChanges) {
  auto Browser = Open();
  ConnectToDriver(*Browser);
  SetPendingFlag("SetupMiscMemFlags", 0x00, 1);
  platform::BrowserFormSet *Advanced = nullptr;
  for (platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
    for (const platform::BrowserQuestion &Question : FormSet.Questions) {
      Advanced = Question.Id == 0x3002 ? &FormSet : Advanced;
    }
  }
  ASSERT_NE(Advanced, nullptr);
  EFI_HII_CONFIG_ACCESS_PROTOCOL Front = *Advanced->Access;
  Front.Callback = FrontCallback;
  BehindFront = Advanced->Access;
  Advanced->Access = &Front;
  Press(*Browser, "right right down down enter");
  ASSERT_EQ(Browser->PendingValue(0x3002), 0u);
  for (UINT64 Given : {1, 0}) {
    FrontDefault = Given;
    Press(*Browser, "f9");
    EXPECT_EQ(Browser->PendingValue(0x3002), Given) << "the driver's default";
  }
  // The driver's own Callback leaves every default to the forms: "USB
  // Storage Boot" (no callback) and the others keep the forms' defaults.
  EXPECT_EQ(Browser->PendingValue(0x0011), 1u);
  // CHANGING comes with the proposed value while the pending copy still
  // holds the old one; a refusal keeps it, and no CHANGED follows.
  ASSERT_TRUE(SelectPrompt(*Browser, "Fast Boot"));
  uint64_t Calls = Boot.Browser.Callbacks.Recorded();
  FrontRefuses = true;
  Press(*Browser, "enter");
  EXPECT_EQ(Browser->PendingValue(0x3002), 0u) << "refused";
  FrontRefuses = false;
  Press(*Browser, "enter");
  EXPECT_EQ(Browser->PendingValue(0x3002), 1u);
  EXPECT_EQ(FrontProposed, (std::vector<UINT8>{1, 1}));
  std::vector<EFI_BROWSER_ACTION> Sent;
  for (const platform::BrowserCallbackCall &Call : Boot.Browser.Callbacks.Since(Calls)) {
    Sent.push_back(Call.Action);
  }
  EXPECT_EQ(Sent, (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGING,
                                                   EFI_BROWSER_ACTION_CHANGED}));
  Advanced->Access = const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(BehindFront);
}

TEST_F(SetupBrowserTest, EscAtTheTopAsksAndThenDiscards) {
  auto Browser = Open();
  OpenPasswordPolicies(*Browser);
  UINT8 Before = SecurityOptionsByte(0);
  Press(*Browser, "enter 2 0 enter esc esc");
  EXPECT_NE(Screen(*Browser).find("Exit without saving the changes?"), std::string::npos);
  Press(*Browser, "esc");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Running) << "Esc answers no";
  Press(*Browser, "esc enter");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Discarded);
  Press(*Browser, "f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Discarded) << "keys after the end change nothing";
  EXPECT_EQ(SecurityOptionsByte(0), Before);
}

TEST_F(SetupBrowserTest, DateEntryIsCheckedAndSetOnSave) {
  // The date question is grayed unless the BIOS-update flag allows it.
  auto Browser = Open();
  SetPendingFlag("SetupMiscMemFlags", 0x00, 1);
  ASSERT_TRUE(SelectPrompt(*Browser, "Change Date And Time"));
  Press(*Browser, "enter");
  ASSERT_EQ(Browser->SelectedPrompt(), "Set Date (MM/DD/YYYY):");
  Press(*Browser, "enter 0 2 / 3 0 / 2 0 2 7 enter");
  EXPECT_NE(Screen(*Browser).find("Enter a date as MM/DD/YYYY."), std::string::npos) << "February has no 30th";
  Press(*Browser, "0 3 / 1 5 / 2 0 2 7 enter");
  EXPECT_NE(Screen(*Browser).find("[03/15/2027]"), std::string::npos) << Screen(*Browser);
  EXPECT_EQ(Boot.Runtime.Clock.Year, 2026) << "the clock is set on save";
  Press(*Browser, "f10");
  EXPECT_EQ(Browser->Outcome(), BrowserOutcome::Saved);
  EXPECT_EQ(Boot.Runtime.Clock.Year, 2027);
  EXPECT_EQ(Boot.Runtime.Clock.Month, 3);
  EXPECT_EQ(Boot.Runtime.Clock.Day, 15);
}

// Each language shows its own texts and English for the ids it has no text
// for: the page titles, and in de-DE the title of "Remote Management
// Options", a family that the translations leave in English.
TEST_F(SetupBrowserTest, EveryLanguageShowsItsOwnTextsAndEnglishForTheIdsItSkips) {
  auto English = Open();
  auto Languages = platform::SetupBrowser::LanguagesOf(Boot.Hii);
  ASSERT_EQ(Languages.size(), 15u);
  EXPECT_EQ(Languages.front(), "en-US");
  const EFI_STRING_ID Titles[] = {0x0283, 0x0397, 0x01E4, 0x03CC};  // Main, Security, Advanced, UEFI Drivers
  ASSERT_EQ(English->PageCount(), std::size(Titles));
  for (const std::string &Language : Languages) {
    platform::SetupBrowser Browser(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), Language);
    for (UINTN Page = 0; Page < Browser.PageCount(); Page++) {
      auto Own = Boot.Hii.StringOf(Browser.PageHandle(Page), Language, Titles[Page]);
      auto Fallback = Boot.Hii.StringOf(Browser.PageHandle(Page), "en-US", Titles[Page]);
      ASSERT_TRUE(Fallback.has_value());
      EXPECT_EQ(Browser.PageTitle(Page), platform::Utf8FromUtf16(Own.value_or(*Fallback))) << Language;
    }
  }
  platform::SetupBrowser German(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), "de-DE");
  EXPECT_NE(German.PageTitle(0), "Main");
  bool Seen = false;
  for (UINTN Page = 0; Page < German.PageCount(); Page++) {
    for (UINT16 Form : German.FormIds(Page)) {
      ASSERT_TRUE(German.OpenForm(Page, Form));
      if (German.CurrentFormContent()->Title == 0x00CF) {
        EXPECT_FALSE(Boot.Hii.StringOf(German.PageHandle(Page), "de-DE", 0x00CF).has_value());
        EXPECT_NE(platform::Utf8FromUtf16(German.Render(80, 25).Text[1]).find("Remote Management Options"),
                  std::string::npos);
        Seen = true;
      }
    }
  }
  EXPECT_TRUE(Seen) << "no form titled 0x00CF";
}

// Two boots over one variable file, as `fwemu setup --vars` runs them: the
// second boot's page shows what the first one saved.
TEST(SetupBrowserBootsTest, TheNextBootShowsWhatWasSaved) {
  std::string File = ::testing::TempDir() + "SetupBrowserBoots.vars";
  std::remove(File.c_str());
  auto Boot = [&](const std::string &Keys, UINT16 QuestionId) -> std::optional<UINT64> {
    platform::DxeBoot Platform;
    std::string Error;
    EXPECT_TRUE(Platform.Variables.BindFile(File, Error)) << Error;
    if (Platform.Variables.Find(u"KV_SecurityOptions", SetupVarGuid) == nullptr) {
      std::vector<UINT8> Options(15, 0);
      Options[0] = 8;
      Platform.Variables.Put(u"KV_SecurityOptions", SetupVarGuid, 7, Options);
    }
    EXPECT_EQ(Platform.RunEntry(SetupFormsDxeEntry), std::optional<EFI_STATUS>(EFI_SUCCESS));
    platform::SetupBrowser Browser(Platform.Browser, Platform.Hii, *Platform.Core.RuntimeServices(), "en-US");
    std::istringstream Words(Keys);
    for (std::string Word; Words >> Word;) {
      Browser.Press(*platform::ParseBrowserKey(Word));
    }
    auto Value = Browser.PendingValue(QuestionId);
    EXPECT_TRUE(Platform.Variables.Flush(Error)) << Error;
    return Value;
  };
  // First boot: the variable is created with its factory value; second: the
  // value is changed on "Password Policies" and saved; third: it is read back.
  EXPECT_EQ(Boot("right", 0x0009), 8u);
  {
    platform::DxeBoot Platform;
    std::string Error;
    ASSERT_TRUE(Platform.Variables.BindFile(File, Error)) << Error;
    ASSERT_EQ(Platform.RunEntry(SetupFormsDxeEntry), std::optional<EFI_STATUS>(EFI_SUCCESS));
    platform::SetupBrowser Browser(Platform.Browser, Platform.Hii, *Platform.Core.RuntimeServices(), "en-US");
    for (platform::BrowserFormSet &FormSet : Platform.Browser.FormSets()) {
      for (platform::BrowserStore &Store : FormSet.Stores) {
        if (Store.Name == "SetupMiscMemFlags") {
          Store.Pending[0x02] = 1;  // the password policies are changeable
        }
      }
    }
    Browser.Press({BrowserKey::Right});
    for (int Step = 0; Step < 50 && Browser.SelectedPrompt() != "Password Policies"; Step++) {
      Browser.Press({BrowserKey::Down});
    }
    for (const char *Key : {"enter", "enter", "2", "0", "enter", "f10"}) {
      Browser.Press(*platform::ParseBrowserKey(Key));
    }
    EXPECT_EQ(Browser.Outcome(), BrowserOutcome::Saved);
    ASSERT_TRUE(Platform.Variables.Flush(Error)) << Error;
  }
  EXPECT_EQ(Boot("right", 0x0009), 20u);
  std::remove(File.c_str());
}

// "Select Language" chosen and saved in one boot is the language of the
// next: the board makes it the platform language before the driver starts,
// the pages are shown in it, and the driver's own reads follow it. With the
// board's module off, the platform language stays as it was.
TEST(SetupBrowserBootsTest, TheLanguageSavedIsTheNextBootsLanguage) {
  const std::string File = ::testing::TempDir() + "SetupBrowserLanguage.vars";
  const std::string Untouched = File + ".untouched";
  std::remove(File.c_str());
  struct Boot {
    platform::DxeBoot Platform;
    explicit Boot(const std::string &Vars, bool BoardLanguage = true) {
      std::string Error;
      EXPECT_TRUE(Platform.Variables.BindFile(Vars, Error)) << Error;
      Platform.ApplyBoardLanguage = BoardLanguage;
      EXPECT_EQ(Platform.RunEntry(SetupFormsDxeEntry), std::optional<EFI_STATUS>(EFI_SUCCESS));
    }
    std::string Shown() const {
      return platform::DisplayLanguage(Platform.Variables, platform::SetupBrowser::LanguagesOf(Platform.Hii));
    }
    std::string PlatformLang() const {
      const platform::Variable *Lang = Platform.Variables.Find(u"PlatformLang", GlobalVariableGuid);
      return Lang == nullptr ? "(none)" : std::string(Lang->Data.begin(), Lang->Data.end());
    }
  };
  {
    Boot First(File);
    EXPECT_EQ(First.PlatformLang(), "(none)");
    ASSERT_EQ(First.Shown(), "en-US");
    platform::SetupBrowser Browser(First.Platform.Browser, First.Platform.Hii, *First.Platform.Core.RuntimeServices(),
                                   First.Shown());
    for (platform::BrowserFormSet &FormSet : First.Platform.Browser.FormSets()) {
      for (platform::BrowserStore &Store : FormSet.Stores) {
        if (Store.Name == "SetupMiscMemFlags") {
          Store.Pending[0x00] = 1;  // the settings are changeable
        }
      }
    }
    for (int Step = 0; Step < 4 && Browser.PageTitle(Browser.CurrentPage()) != "Advanced"; Step++) {
      Browser.Press({BrowserKey::Right});
    }
    ASSERT_EQ(Browser.PageTitle(Browser.CurrentPage()), "Advanced");
    ASSERT_EQ(Browser.SelectedPrompt(), "Display Language");
    Browser.Press({BrowserKey::Enter});
    ASSERT_EQ(Browser.SelectedPrompt(), "Select Language");
    for (BrowserKey Key : {BrowserKey::Enter, BrowserKey::Down, BrowserKey::Enter, BrowserKey::F10}) {
      Browser.Press({Key});
    }
    ASSERT_EQ(Browser.Outcome(), BrowserOutcome::Saved);
    EXPECT_EQ(First.PlatformLang(), "(none)") << "the choice takes effect at the next boot";
    std::string Error;
    ASSERT_TRUE(First.Platform.Variables.Flush(Error)) << Error;
  }
  std::filesystem::copy_file(File, Untouched, std::filesystem::copy_options::overwrite_existing);
  {
    Boot Second(File);
    EXPECT_EQ(Second.PlatformLang(), std::string("de-DE\0", 6));
    ASSERT_EQ(Second.Shown(), "de-DE");
    platform::SetupBrowser Browser(Second.Platform.Browser, Second.Platform.Hii,
                                   *Second.Platform.Core.RuntimeServices(), Second.Shown());
    platform::SetupBrowser AskedFor(Second.Platform.Browser, Second.Platform.Hii,
                                    *Second.Platform.Core.RuntimeServices(), "de-DE");
    EXPECT_EQ(Browser.Render(80, 25).PlainText(), AskedFor.Render(80, 25).PlainText());
    const platform::Variable *Saved = Second.Platform.Variables.Find(u"KV_SetupLanguage", SetupVarGuid);
    ASSERT_NE(Saved, nullptr);
    EXPECT_EQ(Saved->Data.at(0), 1) << "Deutsch, the second option";
  }
  {
    Boot Off(Untouched, false);
    EXPECT_EQ(Off.PlatformLang(), "(none)");
    EXPECT_EQ(Off.Shown(), "en-US");
  }
  std::remove(File.c_str());
  std::remove(Untouched.c_str());
}

// The option values of "Select Language" and "Select Keyboard Layout" in
// their option order (German second), and the values no option has.
TEST(BoardLanguageTest, OptionValuesAreLanguageCodesInOptionOrder) {
  const char *Codes[] = {"en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT", "da-DA",
                         "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW", "ru-RU"};
  for (UINT8 Value = 0; Value < std::size(Codes); Value++) {
    EXPECT_EQ(platform::SetupLanguageCode(Value), std::optional<std::string>(Codes[Value]));
  }
  EXPECT_EQ(platform::SetupLanguageCode(15), std::nullopt);
  EXPECT_EQ(platform::SetupLanguageCode(0xFF), std::nullopt);
}

// What the board does with each saved value at boot, and which language the
// pages are then shown in.
TEST(BoardLanguageTest, SavedValueSetsThePlatformLanguageOnlyWhenItChangesIt) {
  struct Case {
    const char *Name;
    std::optional<std::vector<UINT8>> Saved;  // KV_SetupLanguage
    std::optional<std::string> Before;        // PlatformLang, with its terminator
    std::optional<std::string> Written;
    std::string Shown;
  };
  const std::vector<std::string> Offered = {"en-US", "da-DA", "de-DE", "ja-JA", "ru-RU"};
  const Case Cases[] = {
      {"nothing saved", std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {"English over no platform language", std::vector<UINT8>{0, 0}, std::nullopt, std::nullopt, "en-US"},
      {"Deutsch", std::vector<UINT8>{1, 0}, std::nullopt, "de-DE", "de-DE"},
      {"Deutsch again", std::vector<UINT8>{1, 0}, std::string("de-DE", 6), std::nullopt, "de-DE"},
      {"back to English", std::vector<UINT8>{0, 1}, std::string("de-DE", 6), "en-US", "en-US"},
      {"Japanese, Danish keyboard", std::vector<UINT8>{5, 7}, std::nullopt, "ja-JA", "ja-JA"},
      {"no such option", std::vector<UINT8>{15, 0}, std::string("ru-RU", 6), std::nullopt, "ru-RU"},
      {"empty variable", std::vector<UINT8>{}, std::nullopt, std::nullopt, "en-US"},
      {"a platform language the pages lack", std::nullopt, std::string("xx-XX", 6), std::nullopt, "en-US"},
  };
  for (const Case &C : Cases) {
    platform::VariableStore Variables;
    const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
    if (C.Saved) {
      Variables.Put(u"KV_SetupLanguage", SetupVarGuid, Attributes, *C.Saved);
    }
    if (C.Before) {
      Variables.Put(u"PlatformLang", GlobalVariableGuid, Attributes, std::vector<UINT8>(C.Before->begin(), C.Before->end()));
    }
    EXPECT_EQ(platform::ApplySavedLanguage(Variables), C.Written) << C.Name;
    if (C.Written) {
      const platform::Variable *Lang = Variables.Find(u"PlatformLang", GlobalVariableGuid);
      ASSERT_NE(Lang, nullptr) << C.Name;
      EXPECT_EQ(std::string(Lang->Data.begin(), Lang->Data.end()), *C.Written + '\0') << C.Name;
      EXPECT_EQ(Lang->Attributes, Attributes) << C.Name;
    }
    EXPECT_EQ(platform::DisplayLanguage(Variables, Offered), C.Shown) << C.Name;
  }
}

}  // namespace
