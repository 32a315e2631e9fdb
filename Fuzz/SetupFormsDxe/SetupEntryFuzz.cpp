// libFuzzer target: the setup driver's entry and its End-of-DXE refresh over
// what the platform answers (capabilities, the platform query, factory
// access) and over variables planted beforehand with any attributes, sizes
// and bytes (the seven flag variables and HddOptions). Checked on every
// input: the entry succeeds, and each flag variable comes out with the flag
// attributes, its own size and the bytes the platform's answers give, unless
// it was planted with attributes no caller may delete it with; the platform
// query is sent exactly when the capabilities were read.
//
// Input: byte 0 the capability and factory-access behaviour, byte 1 the
// query's answer, bytes 2-33 the capability bytes; then records of four
// bytes (variable, attributes, size, fill) each planting one variable.
//
// Every input gets a platform of its own, made cheap: the store starts as a
// copy of the one the platform's seeding made on the first input, and the
// HII database is a stand-in that takes the driver's package lists without
// parsing them (they are the driver's constant data, the same on every
// input; the database's parsing of them is covered by its own tests).
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

constexpr UINT32 FlagAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

struct FlagVariable {
  const char16_t *Name;
  size_t Size;
};
constexpr FlagVariable Flags[] = {
    {u"PlatformSupport", 39},     {u"SetupMiscMemFlags", 5},   {u"SetupMemFlags", 4}, {u"SecurtiyMemFlags", 9},
    {u"MudAndSysIdsDisplay", 2}, {u"RestoreApplyDisplay", 4}, {u"PwDisplay", 2},
};
constexpr size_t PlatformSupportIndex = 0;
constexpr size_t SetupMemFlagsIndex = 2;
constexpr size_t SecurityFlagsIndex = 3;
constexpr size_t HddOptionsIndex = std::size(Flags);

// The entry's copy of the capability bytes: PlatformSupport byte, capability
// byte. Byte 27 is the query's answer; bytes 32 and 37 come again at End of
// DXE.
constexpr std::pair<size_t, size_t> CapabilityCopies[] = {
    {0, 6},   {1, 7},   {7, 8},   {8, 0},   {9, 1},   {11, 2},  {12, 3},  {14, 4},  {15, 5},  {16, 9},
    {17, 10}, {18, 11}, {19, 12}, {20, 13}, {21, 14}, {22, 15}, {23, 16}, {24, 17}, {25, 18}, {26, 19},
    {28, 20}, {29, 21}, {30, 22}, {31, 23}, {33, 25}, {34, 26}, {35, 27}, {36, 29}, {37, 30}, {38, 31},
};
constexpr size_t QueryByte = 27;
constexpr size_t UsbByte = 32;
constexpr size_t OpticalByte = 37;

[[noreturn]] void Fault(const std::u16string &Name, const char *Why) {
  std::fprintf(stderr, "SetupEntryFuzz: %s: %s\n", platform::Utf8FromUtf16(Name).c_str(), Why);
  std::abort();
}

// Attributes a variable may be deleted with by a caller without authority:
// none, or boot-service access with at most non-volatile and runtime access.
bool Removable(UINT32 Attributes) {
  return Attributes == 0 ||
         ((Attributes & ~UINT32{EFI_VARIABLE_NON_VOLATILE | FlagAttributes}) == 0 &&
          (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0);
}

void Expect(const platform::DxeBoot &Boot, size_t Index, const Bytes &Want, const std::array<bool, 8> &Strict) {
  const std::u16string Name = Flags[Index].Name;
  const platform::Variable *Found = Boot.Variables.Find(Name, SetupVarGuid);
  if (!Strict[Index]) {
    return;
  }
  if (Found == nullptr) {
    Fault(Name, "missing after the entry");
  }
  if (Found->Attributes != FlagAttributes) {
    Fault(Name, "not written with the flag attributes");
  }
  if (Found->Data != Want) {
    Fault(Name, "bytes other than the platform's answers give");
  }
}

// The stand-in HII database: the boot's own database, except that a package
// list whose header holds its length gets a handle of its own unparsed.
UINTN ListsAccepted = 0;
EFI_STATUS EFIAPI AcceptPackageList(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *List,
                                    EFI_HANDLE, EFI_HII_HANDLE *Handle) {
  if (List == nullptr || Handle == nullptr || List->PackageLength < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4) {
    return EFI_INVALID_PARAMETER;
  }
  *Handle = reinterpret_cast<EFI_HII_HANDLE>(++ListsAccepted);
  return EFI_SUCCESS;
}
EFI_HII_DATABASE_PROTOCOL StandInDatabase{};

// The store as the platform's seeding leaves it before the driver starts.
const std::vector<platform::Variable> &SeededStore() {
  static const std::vector<platform::Variable> Seeded = [] {
    platform::DxeBoot Boot;
    Boot.VariableSeeder.Seed(Boot.Variables);
    return Boot.Variables.All();
  }();
  return Seeded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 34) {
    return 0;
  }
  platform::DxeBoot Boot;
  Boot.SeedSetupVariables = false;
  Boot.Variables.ReplaceAll(SeededStore());
  // The HII protocols as the boot installs them, with the stand-in database.
  Boot.InstallHii = false;
  StandInDatabase = *Boot.Hii.DatabaseProtocol();
  StandInDatabase.NewPackageList = AcceptPackageList;
  EFI_HANDLE HiiHandle = nullptr;
  Boot.Core.InstallMultiple(&HiiHandle, {{&HiiDatabaseProtocolGuid, &StandInDatabase},
                                         {&HiiStringProtocolGuid, Boot.Hii.StringProtocol()}});
  Boot.ConfigRouting.Install();
  Boot.Browser.Install();
  using Capability = platform::PlatformCapabilityDouble::Mode;
  using Factory = platform::FactoryAccessDouble::Mode;
  constexpr Capability CapabilityModes[] = {Capability::Answer, Capability::Fail, Capability::Absent, Capability::Answer};
  constexpr Factory FactoryModes[] = {Factory::False, Factory::True, Factory::NullInterface, Factory::Absent};
  Boot.Capabilities.Behaviour = CapabilityModes[Data[0] & 3];
  Boot.Capabilities.FailStatus = (Data[0] & 0x40) ? EFI_NOT_READY : EFI_DEVICE_ERROR;
  Boot.Factory.Behaviour = FactoryModes[(Data[0] >> 2) & 3];
  bool QueryAnswered = (Data[0] & 0x10) == 0;
  if (QueryAnswered) {
    Boot.PlatformQuery.Results[PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER] = Data[1];
  } else {
    Boot.PlatformQuery.Results.erase(PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER);
  }
  for (size_t I = 0; I < PLATFORM_CAPABILITY_RECORD_SIZE; I++) {
    Boot.Capabilities.Bytes[I] = Data[2 + I];
  }

  // Planted variables: a later record of the same variable replaces it.
  std::array<bool, 8> Strict;
  Strict.fill(true);
  std::optional<Bytes> HddOptions;
  for (size_t At = 34; At + 4 <= Size; At += 4) {
    size_t Which = Data[At] % (std::size(Flags) + 1);
    UINT32 Attributes = Data[At + 1];
    // Sizes 1 to 512: a variable of no bytes does not exist.
    size_t Length = 1 + (Data[At + 2] | (Data[At + 3] & 1) << 8);
    Bytes Content(Length);
    for (size_t I = 0; I < Length; I++) {
      Content[I] = static_cast<UINT8>(Data[At + 3] + I);
    }
    const char16_t *Name = Which == HddOptionsIndex ? u"HddOptions" : Flags[Which].Name;
    if (Which == HddOptionsIndex) {
      HddOptions = Content;
    } else {
      Strict[Which] = Removable(Attributes);
    }
    Boot.Variables.Put(Name, SetupVarGuid, Attributes, std::move(Content));
  }

  std::optional<EFI_STATUS> Status = Boot.RunEntry(SetupFormsDxeEntry);
  if (!Status || *Status != EFI_SUCCESS) {
    Fault(u"entry", "the driver did not start");
  }

  Bytes Support(39, 0);
  bool Answered = Boot.Capabilities.Behaviour == Capability::Answer;
  // The jumper query goes out once, and only when the capabilities were read.
  const auto &Queries = Boot.PlatformQuery.Received;
  if (Queries.size() != (Answered ? 1u : 0u) ||
      (Answered && Queries[0].Function != PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER)) {
    Fault(u"PlatformSupport", "the platform query was not sent exactly when the capabilities were read");
  }
  if (Answered) {
    for (const auto &[SupportByte, CapabilityByte] : CapabilityCopies) {
      Support[SupportByte] = Boot.Capabilities.Bytes[CapabilityByte];
    }
    Support[QueryByte] = QueryAnswered ? Data[1] : 0;
  }
  Expect(Boot, PlatformSupportIndex, Support, Strict);
  Bytes MemFlags(4, 0);
  MemFlags[3] = HddOptions && (*HddOptions)[0] == 2 ? 1 : 0;
  Expect(Boot, SetupMemFlagsIndex, MemFlags, Strict);
  Bytes SecurityFlags(9, 0);
  SecurityFlags[7] = Boot.Factory.Behaviour == Factory::True ? 1 : 0;
  Expect(Boot, SecurityFlagsIndex, SecurityFlags, Strict);
  for (size_t Index : {size_t{1}, size_t{4}, size_t{5}, size_t{6}}) {
    Expect(Boot, Index, Bytes(Flags[Index].Size, 0), Strict);
  }

  // End of DXE takes the USB and optical bytes from the capabilities again.
  if (!Boot.SignalEndOfDxe()) {
    Fault(u"End of DXE", "a reset was asked for");
  }
  if (Answered) {
    Support[UsbByte] = Boot.Capabilities.Bytes[24];
    Support[OpticalByte] = Boot.Capabilities.Bytes[30];
  }
  Expect(Boot, PlatformSupportIndex, Support, Strict);
  if (!Boot.Core.Faults().empty()) {
    Fault(u"core", Boot.Core.Faults().front().Detail.c_str());
  }
  return 0;
}
