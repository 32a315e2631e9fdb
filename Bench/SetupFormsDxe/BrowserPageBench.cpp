// Entering setup opens every formset (each store through ExtractConfig, each
// form package through the platform's reader); moving around draws one page
// at a time. This measures both against the driver's entry on the same
// emulated platform as the yardstick: the browser's opening of all formsets,
// and the opening and drawing of every form of every formset, and prints
// the times and the ratios. It fails only when the work itself goes wrong
// (the driver does not start, a formset cannot be read, a form does not
// open), never on a time.
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/SetupBrowser.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration Elapsed) { return std::chrono::duration<double, std::micro>(Elapsed).count(); }

}  // namespace

int main(int Argc, char **Argv) {
  size_t Rounds = Argc > 1 ? std::strtoul(Argv[1], nullptr, 10) : 50;
  Rounds = std::max<size_t>(Rounds, 1);
  double Entry = 0, Open = 0, PageSum = 0, PageWorst = 0;
  size_t PageCount = 0;
  std::string WorstPage;
  for (size_t Round = 0; Round < Rounds; Round++) {
    platform::DxeBoot Boot;
    auto Start = Clock::now();
    auto Status = Boot.RunEntry(SetupFormsDxeEntry);
    Entry += Microseconds(Clock::now() - Start);
    if (Status != EFI_SUCCESS) {
      std::fprintf(stderr, "BrowserPageBench: the driver did not start\n");
      return 1;
    }
    Start = Clock::now();
    platform::SetupBrowser Browser(Boot.Browser, Boot.Hii, *Boot.Core.RuntimeServices(), "en-US");
    Open += Microseconds(Clock::now() - Start);
    if (!Browser.Error().empty() || Browser.PageCount() == 0) {
      std::fprintf(stderr, "BrowserPageBench: %s\n", Browser.Error().c_str());
      return 1;
    }
    for (UINTN Page = 0; Page < Browser.PageCount(); Page++) {
      for (UINT16 Form : Browser.FormIds(Page)) {
        Start = Clock::now();
        bool Opened = Browser.OpenForm(Page, Form);
        platform::BrowserScreen Screen = Browser.Render(80, 25);
        double Took = Microseconds(Clock::now() - Start);
        if (!Opened || Screen.Text.size() != 25) {
          std::fprintf(stderr, "BrowserPageBench: form 0x%04X of page %zu did not open\n", Form,
                       static_cast<size_t>(Page));
          return 1;
        }
        PageSum += Took;
        PageCount++;
        if (Took > PageWorst) {
          PageWorst = Took;
          WorstPage = Browser.PageTitle(Page) + " form " + std::to_string(Form);
        }
      }
    }
  }
  double EntryMean = Entry / static_cast<double>(Rounds);
  double OpenMean = Open / static_cast<double>(Rounds);
  double PageMean = PageSum / static_cast<double>(PageCount);
  std::printf("rounds %zu, forms per round %zu\n", Rounds, PageCount / Rounds);
  std::printf("driver entry           %10.1f us\n", EntryMean);
  std::printf("open all formsets      %10.1f us  ratio to entry %.2f\n", OpenMean, OpenMean / EntryMean);
  std::printf("open and draw a form   %10.1f us  ratio to entry %.3f (mean)\n", PageMean, PageMean / EntryMean);
  std::printf("slowest form           %10.1f us  ratio to entry %.3f (%s)\n", PageWorst, PageWorst / EntryMean,
              WorstPage.c_str());
  return 0;
}
