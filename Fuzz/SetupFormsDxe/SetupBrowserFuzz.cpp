// libFuzzer target: the setup browser's screen driven by arbitrary keys over
// arbitrary flag and setting bytes. Every key must be taken without a
// sanitizer report, also in the driver's dialogs and across its resets;
// every drawn screen must keep its size, and the pending copies of the
// stores must keep theirs.
//
// Input: byte 0 is the number N of store edits (at most 16), then N triples
// (store, offset, value) that change the pending copies before the first
// key, so that conditions see any value; every further byte is one key.
//
// The platform is booted and the browser opened once; every input starts
// from that state, brought back: the variables, the clock, the browser's
// copies of the stores and its screen as they were after the boot, no
// pending password. A session that a reset ended is brought back the same
// way: what a reset leaves behind in the driver (its pending passwords, the
// pending-password flag) is part of what is brought back.
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/SetupBrowser.h>
#include <SetupFormsDxe/ConfigAccess.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

const char *const Keys[] = {"up", "down", "down", "left", "right", "enter", "enter", "esc", "f9", "backspace",
                            "space", "0", "1", "2", "5", "9", "/", ":", "x", "f10"};
constexpr size_t KeyCount = sizeof(Keys) / sizeof(Keys[0]);
constexpr size_t MaximumKeys = 200;

void Require(bool Condition, const char *What) {
  if (!Condition) {
    std::fprintf(stderr, "SetupBrowserFuzz: %s\n", What);
    std::abort();
  }
}

// The booted platform and what every input starts from.
struct Platform {
  platform::DxeBoot Boot;
  std::optional<platform::SetupBrowser> Opened;      // the browser as it opened
  std::vector<platform::BrowserFormSet> FormSets;  // its open formsets and their stores
  std::vector<platform::Variable> Variables;             // the store after the boot
  EFI_TIME Clock{};
  std::vector<platform::BrowserStore *> Stores;      // the loaded stores of every formset

  Platform() {
    Boot.Passwords.Iterations = 1;  // passwords made by the keys are hashed fast
    if (Boot.RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
      Require(false, "the driver did not start");
    }
    Opened.emplace(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), "en-US");
    Require(Opened->Error().empty(), "the generated formsets did not open");
    FormSets = Boot.Browser.FormSets();
    Variables = Boot.Variables.All();
    Clock = Boot.Runtime.Clock;
  }

  // Back to the state after the boot (a discard closes the formsets, a save
  // changes the stores and the variables).
  void Restore() {
    Boot.Browser.FormSets() = FormSets;
    Stores.clear();
    for (platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
      for (platform::BrowserStore &Store : FormSet.Stores) {
        if (!Store.Pending.empty()) {
          Stores.push_back(&Store);
        }
      }
    }
    Boot.Variables.ReplaceAll(Variables);
    Boot.Runtime.Clock = Clock;
    ApplyPendingPasswords(0);
    PendingPasswordFlag = 0;
    Boot.Dialogs.Answers.clear();
    (void)Boot.Dialogs.TakeScriptFaults();
    Boot.Dialogs.ForgetShown();
    Boot.LastReset.reset();
  }
};

std::unique_ptr<Platform> Booted;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (!Booted) {
    Booted = std::make_unique<Platform>();
  }
  Booted->Restore();
  platform::DxeBoot &Boot = Booted->Boot;
  platform::SetupBrowser Browser(*Booted->Opened);
  const std::vector<platform::BrowserStore *> &Stores = Booted->Stores;
  size_t At = 0;
  size_t Edits = Size > 0 ? Data[At++] % 17 : 0;
  for (size_t Edit = 0; Edit < Edits && At + 3 <= Size && !Stores.empty(); Edit++, At += 3) {
    platform::BrowserStore &Store = *Stores[Data[At] % Stores.size()];
    Store.Pending[Data[At + 1] % Store.Pending.size()] = Data[At + 2];
  }
  std::vector<size_t> Sizes;
  for (const platform::BrowserStore *Store : Stores) {
    Sizes.push_back(Store->Pending.size());
  }
  auto RequireScreen = [&] {
    platform::BrowserScreen Screen = Browser.Render(80, 25);
    Require(Screen.Text.size() == 25 && Screen.Style.size() == 25, "a screen is not 25 rows");
    for (size_t Row = 0; Row < 25; Row++) {
      Require(Screen.Text[Row].size() == 80 && Screen.Style[Row].size() == 80, "a row is not 80 columns");
    }
  };
  // The keys go to the page and to the driver's dialogs its callbacks open;
  // a reset ends the session.
  size_t Pressed = 0;
  auto NextKey = [&]() -> std::optional<platform::BrowserInput> {
    if (At >= Size || Pressed >= MaximumKeys) {
      return std::nullopt;
    }
    Pressed++;
    return platform::ParseBrowserKey(Keys[Data[At++] % KeyCount]);
  };
  Browser.Connect({[&](const std::function<EFI_STATUS()> &Call) { return Boot.Guarded(Call); },
                   [] { return std::string("reset"); }});
  Boot.Dialogs.Ask = [&](const platform::ShownDialog &Shown) {
    return Browser.AnswerDialog(Shown, [&]() -> std::optional<platform::BrowserInput> {
      RequireScreen();
      return NextKey();
    });
  };
  while (std::optional<platform::BrowserInput> Input = NextKey()) {
    Browser.Press(*Input);
    RequireScreen();
  }
  Boot.Dialogs.Ask = nullptr;
  if (Browser.Outcome() != platform::BrowserOutcome::Discarded) {
    for (size_t I = 0; I < Stores.size(); I++) {
      Require(Stores[I]->Pending.size() == Sizes[I], "a pending copy changed its size");
    }
  }
  return 0;
}
