// libFuzzer target: arbitrary SMBIOS tables through the table loader and the
// setup driver's fill of the information pages. An input that is a table
// dump (an entry point at offset 0) is loaded as one; any other input is
// taken as a raw structure table behind a 3.0 entry point (an odd length
// behind a 2.4 one, so both UUID orders are reached). Every fill must stay
// inside the records (the sanitizers watch every record's own buffer), end
// within the records the loader took, free what it allocated and close its
// event.
#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/SetupItemString.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

platform::DxeBoot *Boot = nullptr;
UINTN ItemCalls = 0;

[[noreturn]] void Fault(const char *Why) {
  std::fprintf(stderr, "SystemInfoFuzz: %s\n", Why);
  std::abort();
}

// The item service of the fuzzer: it reads every text to its end (where the
// sanitizers see any read past a buffer) and keeps nothing. The platform's
// own service writes every language of a package list per call, which the
// tests cover; here it would make each input a hundred times slower.
EFI_STATUS EFIAPI CheckItemString(UINTN Item, CHAR16 *Text) {
  if (Item > 116) {
    Fault("an item number beyond 116");
  }
  ItemCalls++;
  if (Text != nullptr) {
    volatile UINTN Length = 0;
    while (Text[Length] != 0) {
      Length = Length + 1;
    }
  }
  return EFI_SUCCESS;
}
SETUP_ITEM_STRING_PROTOCOL CheckingItemStrings = {CheckItemString};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Boot = new platform::DxeBoot;
  Boot->Capabilities.Bytes[8] = 1;  // PlatformSupport byte 7: the CPUID step of the microcode read
  Boot->ItemStrings.Present = false;
  Boot->Start();
  EFI_HANDLE Handle = nullptr;
  Boot->Core.InstallProtocol(&Handle, &SetupItemStringProtocolGuid, EFI_NATIVE_INTERFACE, &CheckingItemStrings);
  if (Boot->RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
    Fault("the driver did not start");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<UINT8> Bytes(Data, Data + Size);
  std::string Error;
  auto Dump = platform::ParseSmbiosDump(Bytes, Error);
  if (!Dump) {
    Dump = platform::ParseSmbiosDump(
        platform::MakeSmbiosDump(Bytes, (Size & 1) ? 2 : 3, (Size & 1) ? 4 : 0), Error);
    if (!Dump) {
      Fault("a wrapped table was refused");
    }
  }
  Boot->UseSmbiosDump(*Dump);
  Boot->Smbios.GetNextCalls = 0;
  EFI_EVENT Event = nullptr;
  if (Boot->Core.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, FillSystemInfo, nullptr, nullptr, &Event) !=
      EFI_SUCCESS) {
    Fault("no event for the fill");
  }
  UINT64 Mark = Boot->Core.AllocationCount();
  FillSystemInfo(Event, nullptr);
  if (!Boot->Core.LeaksSince(Mark).empty()) {
    Fault("pool memory leaked");
  }
  if (Boot->Core.IsEvent(Event)) {
    Fault("the fill left its event open");
  }
  if (Boot->Smbios.GetNextCalls > 2 * (Dump->Records.size() + 1)) {
    Fault("a walk did not end with the table");
  }
  if (!Boot->Core.Faults().empty()) {
    Fault(Boot->Core.Faults().front().Detail.c_str());
  }
  return 0;
}
