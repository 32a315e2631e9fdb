// libFuzzer target: the setup browser's screen driven by arbitrary keys over
// arbitrary flag and setting bytes. Every key must be taken without a
// sanitizer report, also in the driver's dialogs and across its resets;
// every drawn screen must keep its size, and the pending copies of the
// stores must keep theirs.
//
// Input: byte 0 is the number N of store edits (at most 16), then N triples
// (store, offset, value) that change the pending copies before the first
// key, so that conditions see any value; every further byte is one key.
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/SetupBrowser.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  platform::DxeBoot Boot;
  Boot.Passwords.Iterations = 1;  // passwords made by the keys are hashed fast
  if (Boot.RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
    return 0;
  }
  platform::SetupBrowser Browser(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), "en-US");
  Require(Browser.Error().empty(), "the generated formsets did not open");
  std::vector<platform::BrowserStore *> Stores;
  for (platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
    for (platform::BrowserStore &Store : FormSet.Stores) {
      if (!Store.Pending.empty()) {
        Stores.push_back(&Store);
      }
    }
  }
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
