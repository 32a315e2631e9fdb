// Entering setup loads every store; saving writes the changed ones. This
// measures, per call, ExtractConfig of every store of the four formsets
// through the emulated config routing and the save of one changed byte
// through RouteConfig, against a plain GetVariable / SetVariable of the same
// data as the yardstick, and prints the ratios. It fails only when the work
// itself goes wrong (a call fails or moves the wrong bytes), never on a time.
#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/DevicePath.h>
#include <SetupFormsDxe/Forms/VariableStores.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::HiiConfigRouting;

// One store as one formset addresses it. A store declared by several formsets gets an entry for
// each, with a header built from that formset's device path.
struct Load {
  std::u16string Name;
  // Borrowed from StoreNamespaceGuid, not owned.
  const EFI_GUID *Guid;
  std::u16string Request;
  std::u16string Expected;
  std::vector<UINT8> Data;
};

bool Failed = false;
// Only the first failure is printed. Later ones are dropped, the run carries on, and Failed turns
// into the exit code at the end.
void Check(bool Condition, const char *What) {
  if (!Condition && !Failed) {
    std::fprintf(stderr, "ConfigAccessBench: %s\n", What);
    Failed = true;
  }
}

double NanosecondsPerCall(Clock::duration Elapsed, size_t Calls) {
  return std::chrono::duration<double, std::nano>(Elapsed).count() / static_cast<double>(Calls);
}

}  // namespace

int main(int Argc, char **Argv) {
  // An argument that is not a number parses as 0 and is raised to 1 below, so the divisions by the
  // call counts never see zero rounds.
  size_t Rounds = Argc > 1 ? std::strtoul(Argv[1], nullptr, 10) : 200;
  if (Rounds == 0) {
    Rounds = 1;
  }
  platform::DxeBoot Boot;
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    std::vector<UINT8> Data(Entry.Size);
    for (size_t I = 0; I < Data.size(); I++) {
      // The Id shifts the pattern, so stores with different Ids get different bytes. With Id 5 the
      // bytes run 5, 18, 31, and byte 20 is 265, cut to 9.
      Data[I] = static_cast<UINT8>(I * 13 + Entry.Id);
    }
    Boot.Variables.Put(std::u16string(Entry.Name, Entry.Name + std::strlen(Entry.Name)),
                       StoreNamespaceGuid(Entry.Namespace), 7, Data);
  }
  if (Boot.RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
    std::fprintf(stderr, "ConfigAccessBench: the driver did not start\n");
    return 1;
  }

  // Every declaration of every formset, addressed to that formset's handle.
  const struct {
    UINTN Row;
    // Selects the stores whose FormSets mask shares this bit. The last row has 0, which matches no
    // store, so that formset adds no loads.
    UINT8 Bit;
  } FormSets[] = {{3, STORE_IN_MAIN}, {2, STORE_IN_SECURITY}, {1, STORE_IN_ADVANCED}, {0, 0}};
  std::vector<Load> Loads;
  for (const auto &FormSet : FormSets) {
    auto Path = HiiConfigRouting::DevicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        Boot.Core.InterfaceOn(SetupFormsPrivates[FormSet.Row].DriverHandle, DevicePathProtocolGuid)));
    for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
      if ((Entry.FormSets & FormSet.Bit) == 0) {
        continue;
      }
      Load L;
      L.Name.assign(Entry.Name, Entry.Name + std::strlen(Entry.Name));
      L.Guid = &StoreNamespaceGuid(Entry.Namespace);
      // Read back after the driver has started, so Expected follows what the variable holds now,
      // not the pattern put there earlier.
      L.Data = Boot.Variables.Find(L.Name, *L.Guid)->Data;
      std::u16string Header = HiiConfigRouting::HeaderText(*L.Guid, L.Name, Path.value_or(std::vector<UINT8>{}));
      // The request names the whole block without values; Expected is the same header with the
      // values filled in.
      L.Request = Header + HiiConfigRouting::WholeBlockText(nullptr, Entry.Size, false);
      L.Expected = Header + HiiConfigRouting::WholeBlockText(L.Data.data(), L.Data.size(), true);
      Loads.push_back(std::move(L));
    }
  }

  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Boot.ConfigRouting.Protocol();
  EFI_RUNTIME_SERVICES *Runtime = Boot.Core.RuntimeServices();

  // Entering setup: ExtractConfig of every store.
  auto Start = Clock::now();
  for (size_t Round = 0; Round < Rounds; Round++) {
    for (const Load &L : Loads) {
      EFI_STRING Progress = nullptr;
      EFI_STRING Results = nullptr;
      EFI_STATUS Status = Routing->ExtractConfig(Routing, L.Request.c_str(), &Progress, &Results);
      Check(Status == EFI_SUCCESS && Results != nullptr, "an ExtractConfig failed");
      // The text is compared in the first round only, which keeps its cost to one round in 200 by
      // default.
      if (Round == 0 && Results != nullptr) {
        Check(std::u16string(Results) == L.Expected, "an ExtractConfig gave other bytes than the variable's");
      }
      // The caller owns the returned string. It is freed inside the timed loop, so the figure
      // includes the release.
      if (Results != nullptr) {
        Boot.Core.FreePool(Results);
      }
    }
  }
  auto ExtractTime = Clock::now() - Start;

  std::vector<UINT8> Buffer(4096);
  Start = Clock::now();
  for (size_t Round = 0; Round < Rounds; Round++) {
    for (const Load &L : Loads) {
      UINT32 Attributes = 0;
      // Size is both input and output: left over from a smaller variable, it would be too small
      // for the next one.
      UINTN Size = Buffer.size();
      EFI_STATUS Status =
          Runtime->GetVariable(const_cast<CHAR16 *>(L.Name.c_str()), L.Guid, &Attributes, &Size, Buffer.data());
      Check(Status == EFI_SUCCESS && Size == L.Data.size(), "a GetVariable failed");
    }
  }
  auto GetTime = Clock::now() - Start;

  // Saving one changed byte of KV_BootOptions, alternating its value.
  const Load *Boot6 = nullptr;
  for (const Load &L : Loads) {
    if (L.Name == u"KV_BootOptions") {
      Boot6 = &L;
      break;
    }
  }
  size_t Saves = Rounds * 10;
  // Cutting at the first block element leaves the bare routing header, to which the values are
  // appended.
  std::u16string Header = Boot6->Request.substr(0, Boot6->Request.find(u"&OFFSET="));
  std::vector<UINT8> Data = Boot6->Data;
  std::u16string Configurations[2];
  // Both texts are built before the clock starts and differ only in byte 2, so every save after
  // the first changes the stored value.
  for (int Value = 0; Value < 2; Value++) {
    Data[2] = static_cast<UINT8>(Value);
    Configurations[Value] = Header + HiiConfigRouting::WholeBlockText(Data.data(), Data.size(), true);
  }
  UINTN WritesBefore = Boot.Variables.WriteCount();
  Start = Clock::now();
  for (size_t Save = 0; Save < Saves; Save++) {
    EFI_STRING Progress = nullptr;
    Check(Routing->RouteConfig(Routing, Configurations[Save % 2].c_str(), &Progress) == EFI_SUCCESS,
          "a RouteConfig failed");
  }
  auto RouteTime = Clock::now() - Start;
  // Catches a save that was skipped as well as one that wrote twice.
  Check(Boot.Variables.WriteCount() == WritesBefore + Saves, "a save did not write the variable exactly once");
  // Saves is a multiple of 10, so the last index is odd: 200 rounds give 2000 saves, and 1999 % 2
  // leaves 1.
  Check(Boot.Variables.Find(u"KV_BootOptions", SetupVarGuid)->Data[2] == (Saves - 1) % 2, "the saved byte is wrong");

  Start = Clock::now();
  for (size_t Save = 0; Save < Saves; Save++) {
    // Repeats the alternation of the routed saves, so both sides write the same bytes.
    Data[2] = static_cast<UINT8>(Save % 2);
    Check(Runtime->SetVariable(const_cast<CHAR16 *>(u"KV_BootOptions"), &SetupVarGuid, 7, Data.size(),
                               Data.data()) == EFI_SUCCESS,
          "a SetVariable failed");
  }
  auto SetTime = Clock::now() - Start;

  // The GetVariable loop makes as many calls as the ExtractConfig loop, so one count serves both.
  size_t Extracts = Rounds * Loads.size();
  double Extract = NanosecondsPerCall(ExtractTime, Extracts);
  double Get = NanosecondsPerCall(GetTime, Extracts);
  double Route = NanosecondsPerCall(RouteTime, Saves);
  double Set = NanosecondsPerCall(SetTime, Saves);
  std::printf("stores per entry into setup: %zu (four formsets)\n", Loads.size());
  std::printf("ExtractConfig via routing: %10.0f ns/call  GetVariable: %8.0f ns/call  ratio %.1f\n", Extract, Get,
              Extract / Get);
  std::printf("RouteConfig, one byte:     %10.0f ns/call  SetVariable: %8.0f ns/call  ratio %.1f\n", Route, Set,
              Route / Set);
  // The mean call times the number of loads: 20 loads at 5000 ns would print 100.0 us.
  std::printf("entering setup (all stores): %.1f us\n", Extract * static_cast<double>(Loads.size()) / 1000.0);
  return Failed ? 1 : 0;
}
