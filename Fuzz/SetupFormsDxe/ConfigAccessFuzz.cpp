// libFuzzer target: arbitrary configuration strings into the setup driver's
// ExtractConfig and RouteConfig, called directly and through the emulated
// config routing. Every call must return without a sanitizer report, leave
// Progress inside the string, free what it allocated and never create a
// variable.
//
// Input: byte 0 selects the call (bit 0 RouteConfig, bit 1 through the
// routing, bit 2 one byte per character instead of UTF-16 pairs, bit 3 a
// pending password, bits 4-6 a valid header put in front, 0 for none); the
// rest is the string.
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/DevicePath.h>
#include <SetupFormsDxe/ConfigAccess.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct StoreSeed {
  const EFI_GUID *Guid;
  std::u16string Name;
  size_t Size;
};
const StoreSeed Seeds[] = {
    {&SetupVarGuid, u"KV_BootOptions", 6},  {&FactoryVarGuid, u"FactoryConfig", 500},
    {&FactoryVarGuid, u"BuildId", 112},     {&SetupVarGuid, u"TpmOptions", 4},
    {&FactoryVarGuid, u"FactoryConfigFlags", 24}, {&SetupVarGuid, u"KV_SecurityOptions", 15},
    {&SetupVarGuid, u"Missing", 4},
};

platform::DxeBoot *Boot = nullptr;
std::vector<UINT8> MainPath;

void ResetVariables() {
  for (const StoreSeed &Seed : Seeds) {
    if (Seed.Name != u"Missing") {
      Boot->Variables.Put(Seed.Name, *Seed.Guid, 7, std::vector<UINT8>(Seed.Size, 0));
    }
  }
}

[[noreturn]] void Fault(const char *Why) {
  fprintf(stderr, "ConfigAccessFuzz: %s\n", Why);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Boot = new platform::DxeBoot;
  ResetVariables();
  if (Boot->RunEntry(SetupFormsDxeEntry) != EFI_SUCCESS) {
    Fault("the driver did not start");
  }
  auto Path = platform::HiiConfigRouting::DevicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      Boot->Core.InterfaceOn(SetupFormsPrivates[3].DriverHandle, DevicePathProtocolGuid)));
  MainPath = Path.value_or(std::vector<UINT8>{});
  // The Security formset open in the browser, for the TpmOptions refresh.
  (void)Boot->Browser.Open(SetupFormsPrivates[2].HiiHandle);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  UINT8 Mode = Data[0];
  Data++;
  Size--;
  std::u16string Text;
  unsigned Seed = (Mode >> 4) & 7;
  if (Seed != 0 && Seed <= sizeof(Seeds) / sizeof(Seeds[0])) {
    Text = platform::HiiConfigRouting::HeaderText(*Seeds[Seed - 1].Guid, Seeds[Seed - 1].Name, MainPath);
  }
  if (Mode & 4) {
    for (size_t I = 0; I < Size; I++) {
      Text.push_back(static_cast<char16_t>(Data[I]));
    }
  } else {
    for (size_t I = 0; I + 1 < Size; I += 2) {
      Text.push_back(static_cast<char16_t>(Data[I] | Data[I + 1] << 8));
    }
  }
  // The string ends at its first NUL, as every caller's string does.
  std::vector<CHAR16> String(Text.begin(), Text.end());
  String.push_back(0);
  size_t Length = 0;
  while (String[Length] != 0) {
    Length++;
  }

  ResetVariables();
  PendingPasswordFlag = (Mode & 8) ? 1 : 0;
  size_t VariablesBefore = Boot->Variables.All().size();
  UINT64 Mark = Boot->Core.AllocationCount();

  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[3].ConfigAccess;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Boot->ConfigRouting.Protocol();
  EFI_STATUS Status;
  if (Mode & 1) {
    Status = (Mode & 2) ? Routing->RouteConfig(Routing, String.data(), &Progress)
                        : Access->RouteConfig(Access, String.data(), &Progress);
  } else {
    Status = (Mode & 2) ? Routing->ExtractConfig(Routing, String.data(), &Progress, &Results)
                        : Access->ExtractConfig(Access, String.data(), &Progress, &Results);
  }
  if (Progress != nullptr && (Progress < String.data() || Progress > String.data() + Length)) {
    Fault("Progress left the string");
  }
  if (Results != nullptr) {
    if (Status != EFI_SUCCESS) {
      Fault("results handed out with an error");
    }
    if (!platform::HiiConfigRouting::BoundedLength(Results)) {
      Fault("results without a terminator");
    }
    Boot->Core.FreePool(Results);
  }
  if (!Boot->Core.LeaksSince(Mark).empty()) {
    Fault("pool memory leaked");
  }
  if (Boot->Variables.All().size() != VariablesBefore) {
    Fault("a variable was created or deleted");
  }
  if (!Boot->Core.Faults().empty()) {
    Fault(Boot->Core.Faults().front().Detail.c_str());
  }
  return 0;
}
