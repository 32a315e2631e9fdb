// The catalogue of the setup variable stores: every buffer store that the
// Main, Security and Advanced formsets declare, with its namespace, store id,
// size and the formsets that declare it, in the order of first declaration.
// It is the one source of the variable-store opcodes of the form packages
// (FormsGenerator writes each formset's stores in this order) and of the
// store sizes that driver code and tests use.
#pragma once

#include "../../Include/Guid/VariableNamespaces.h"
#include "../../Include/SetupVariables/AdvancedStores.h"
#include "../../Include/SetupVariables/SetupStores.h"

// Keeps one compile-time table of variable stores, the lookups over it and the proofs that it is
// right. A caller finds an entry by name with FindSetupStore and turns its namespace into a GUID
// with StoreNamespaceGuid; the entry's FormSets bits tell which formsets declare it. The same
// lookups run inside the static_asserts, which compare the table with the C++ records and the
// default tables, so a mismatch stops the build. All data is constant, so there is no state to set
// up and no call order to keep.
enum class StoreNamespace : UINT8 { Setup, Factory, TheftRecovery, NetworkDns };

// Formsets that declare a store.
constexpr UINT8 STORE_IN_MAIN = 0x01;
// Each formset has a bit of its own, so a store declared by several formsets ORs them:
// PlatformSupport carries 0x01 | 0x02 | 0x04 = 0x07, and testing one bit answers for one formset.
constexpr UINT8 STORE_IN_SECURITY = 0x02;
// The bits live in a UINT8, so the next free value is 0x08 and eight formsets is the most the
// field can hold. A new bit also needs a row in SetupStoreFormSets to be found by name.
constexpr UINT8 STORE_IN_ADVANCED = 0x04;

// One store as plain data. An entry is identified by its name or by its id; each of them alone
// must be unique in the catalogue, and CatalogueIsConsistent enforces both.
struct SetupStoreEntry {
  // Compared byte by byte and case-sensitively, so the spelling is part of the key. Correcting a
  // spelling here without changing the lookups that use it makes those lookups return NULL.
  const CHAR8 *Name;  // the variable name, ASCII as the form package holds it
  // Kept as an enumerator rather than a GUID so that entries can be compared and counted at
  // compile time; StoreNamespaceGuid gives the GUID. Lookups by name ignore this field.
  StoreNamespace Namespace;
  // Unique over the whole catalogue, not just within one formset or namespace, so a store shared
  // by several formsets has the same id in each. The ids are not in ascending order and must not
  // be searched as if they were.
  UINT16 Id;
  // Size in bytes, equal to sizeof the record type of the same name. It must not be zero, and it
  // is the upper bound for the offset plus width of each default placed in the store.
  UINT16 Size;
  // At least one bit must be set. An entry with no bit would belong to no formset, and
  // CatalogueIsConsistent rejects it.
  UINT8 FormSets;  // STORE_IN_* bits
};

// The formsets by the names the form source gives them.
struct SetupStoreFormSet {
  // A formset name, not a store name; the two kinds of name are kept in separate tables.
  const CHAR8 *Name;
  // A single STORE_IN_* bit, meant to be ANDed with the FormSets field of an entry: for Security,
  // 0x02 & 0x03 is nonzero for KV_VigilorSetup, while 0x02 & 0x01 is zero for KvCpuFlags.
  UINT8 Bit;
};
// Declared inline constexpr, so every source file that includes this header shares one object
// instead of getting its own copy. The same holds for the catalogue below.
inline constexpr SetupStoreFormSet SetupStoreFormSets[] = {
    {"Main", STORE_IN_MAIN},
    {"Security", STORE_IN_SECURITY},
    {"Advanced", STORE_IN_ADVANCED},
};

// The order carries meaning. Stores that Main declares come first, then those that Security
// declares and Main does not, then those that Advanced alone declares. Filtering by one bit while
// walking from the top gives the order for that formset, so sorting the rows by name or id would
// change the generated packages. A new row also needs the totals in the static_asserts raised and
// a size assertion of its own.
inline constexpr SetupStoreEntry SetupStoreCatalogue[] = {
    {"KV_BootOptions", StoreNamespace::Setup, 0x0006, 6, STORE_IN_MAIN | STORE_IN_ADVANCED},
    {"PlatformSupport", StoreNamespace::Setup, 0x000A, 39, STORE_IN_MAIN | STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"KvCpuFlags", StoreNamespace::Setup, 0x000D, 6, STORE_IN_MAIN},
    {"SetupMiscMemFlags", StoreNamespace::Setup, 0x000E, 5, STORE_IN_MAIN | STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"FactoryConfig", StoreNamespace::Factory, 0x0012, 500, STORE_IN_MAIN},
    {"BuildId", StoreNamespace::Factory, 0x0013, 112, STORE_IN_MAIN},
    {"KV_MUD", StoreNamespace::Factory, 0x0007, 390, STORE_IN_MAIN},
    {"SecurtiyMemFlags", StoreNamespace::Setup, 0x0018, 9, STORE_IN_MAIN | STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"SetupMemFlags", StoreNamespace::Setup, 0x001A, 4, STORE_IN_MAIN | STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"FactoryConfigFlags", StoreNamespace::Factory, 0x000B, 24, STORE_IN_MAIN | STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"BiosRollback", StoreNamespace::Setup, 0x0025, 1, STORE_IN_MAIN},
    {"BiosMajorMinorVersion", StoreNamespace::Setup, 0x0027, 4, STORE_IN_MAIN},
    {"RestoreApplyDisplay", StoreNamespace::Setup, 0x002E, 4, STORE_IN_MAIN},
    {"MudAndSysIdsDisplay", StoreNamespace::Setup, 0x002F, 2, STORE_IN_MAIN},
    {"KV_VigilorSetup", StoreNamespace::Setup, 0x001C, 6, STORE_IN_MAIN | STORE_IN_SECURITY},
    {"VigilorGbeConfig", StoreNamespace::Setup, 0x0023, 1, STORE_IN_MAIN | STORE_IN_SECURITY},
    {"IntrusionDetectionConfiguration", StoreNamespace::Setup, 0x0026, 2, STORE_IN_MAIN | STORE_IN_SECURITY},
    {"BiosDataLock", StoreNamespace::Setup, 0x0028, 1, STORE_IN_MAIN | STORE_IN_SECURITY},
    {"KvNetUpdateBiosViaNetwork", StoreNamespace::Setup, 0x7000, 1, STORE_IN_MAIN},
    {"KvNetBiosUpdateServerBaseSourceType", StoreNamespace::Setup, 0x7002, 1, STORE_IN_MAIN},
    {"KvNetBiosUpdateFrequencyType", StoreNamespace::Setup, 0x7004, 1, STORE_IN_MAIN},
    {"KvNetBiosUpdateAutomaticSetting", StoreNamespace::Setup, 0x7005, 1, STORE_IN_MAIN},
    {"KvNetBiosUpdateForceCheckOnNextReboot", StoreNamespace::Setup, 0x7001, 1, STORE_IN_MAIN},
    {"KvNetBiosUpdateServerBaseUserDefinedUrl", StoreNamespace::Setup, 0x7003, 512, STORE_IN_MAIN},
    {"KvNetworkTransferOptUseProxy", StoreNamespace::Setup, 0x7100, 1, STORE_IN_MAIN},
    {"KvNetworkTransferOptDnsOptions", StoreNamespace::Setup, 0x7103, 1, STORE_IN_MAIN},
    {"KvNetworkTransferOptIpConfigMethods", StoreNamespace::Setup, 0x7104, 1, STORE_IN_MAIN},
    {"KvNetworkTransferOptDataTransferTimeout", StoreNamespace::Setup, 0x7101, 2, STORE_IN_MAIN},
    {"KvNetworkTransferOptForceHttpNoCache", StoreNamespace::Setup, 0x7102, 1, STORE_IN_MAIN},
    {"KvNetworkTransferOptProxyServer", StoreNamespace::Setup, 0x7105, 512, STORE_IN_MAIN},
    {"KvNetworkTransferOptDns", StoreNamespace::NetworkDns, 0x7106, 512, STORE_IN_MAIN},
    {"KvNetworkTransferOptStaticIp", StoreNamespace::Setup, 0x7107, 512, STORE_IN_MAIN},
    {"KvNetworkTransferOptStaticMask", StoreNamespace::Setup, 0x7108, 512, STORE_IN_MAIN},
    {"KvNetworkTransferOptStaticGateway", StoreNamespace::Setup, 0x7109, 512, STORE_IN_MAIN},
    {"KV_UsbTypeCController", StoreNamespace::Setup, 0x002B, 2, STORE_IN_MAIN | STORE_IN_ADVANCED},
    {"KV_UsbTypeCCount", StoreNamespace::Setup, 0x002C, 1, STORE_IN_MAIN | STORE_IN_ADVANCED},
    {"KV_SecurityOptions", StoreNamespace::Setup, 0x0004, 15, STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"TpmOptions", StoreNamespace::Setup, 0x000F, 4, STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"KV_TAGS", StoreNamespace::Setup, 0x000C, 324, STORE_IN_SECURITY},
    {"TpmPolicy", StoreNamespace::Setup, 0x0024, 1, STORE_IN_SECURITY},
    {"AdminAtPowerOnAuthPolicy", StoreNamespace::Setup, 0x0038, 1, STORE_IN_SECURITY},
    {"PwDisplay", StoreNamespace::Setup, 0x002D, 2, STORE_IN_SECURITY},
    {"WakeOnLanPowerOnPasswordPolicy", StoreNamespace::Setup, 0x0035, 1, STORE_IN_SECURITY},
    {"A37B8ABB", StoreNamespace::Setup, 0x0037, 1, STORE_IN_SECURITY},
    {"KV_DiskSeal", StoreNamespace::Setup, 0x0019, 12, STORE_IN_SECURITY},
    {"TheftRecoveryFlags", StoreNamespace::TheftRecovery, 0x0016, 33, STORE_IN_SECURITY},
    {"TheftRecoveryUserDisable", StoreNamespace::Setup, 0x0017, 2, STORE_IN_SECURITY},
    {"SmartCoverInfo", StoreNamespace::Setup, 0x803D, 4, STORE_IN_SECURITY},
    {"IntelTechnologiesOptions", StoreNamespace::Setup, 0x8000, 12, STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"SoftwareGuardTech", StoreNamespace::Setup, 0x804E, 8, STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"MeoptionsFactoryConfigFlags", StoreNamespace::Factory, 0x8070, 1, STORE_IN_SECURITY | STORE_IN_ADVANCED},
    {"KV_MbrSaveRestore", StoreNamespace::Setup, 0x001B, 2, STORE_IN_SECURITY},
    {"KV_GptSaveRestore", StoreNamespace::Setup, 0x0029, 2, STORE_IN_SECURITY},
    {"A3521D6A", StoreNamespace::Setup, 0x0033, 1, STORE_IN_SECURITY},
    {"FingerPrintReset", StoreNamespace::Setup, 0x001F, 1, STORE_IN_SECURITY},
    {"BlockSidAuthSetup", StoreNamespace::Setup, 0x0031, 2, STORE_IN_SECURITY},
    {"KV_SetupLanguage", StoreNamespace::Setup, 0x0010, 2, STORE_IN_ADVANCED},
    {"LegacyPortOptions", StoreNamespace::Setup, 0x0001, 6, STORE_IN_ADVANCED},
    {"KV_AudioAlert", StoreNamespace::Setup, 0x001E, 2, STORE_IN_ADVANCED},
    {"KV_LegacyBootOrder", StoreNamespace::Setup, 0x0008, 104, STORE_IN_ADVANCED},
    {"KV_UefiBootOrder", StoreNamespace::Setup, 0x0009, 104, STORE_IN_ADVANCED},
    {"KV_DeviceOptions", StoreNamespace::Setup, 0x0005, 5, STORE_IN_ADVANCED},
    {"HddOptions", StoreNamespace::Setup, 0x0002, 2, STORE_IN_ADVANCED},
    {"UefiCAState", StoreNamespace::Setup, 0x0022, 1, STORE_IN_ADVANCED},
    {"DeviceGuardState", StoreNamespace::Setup, 0x002A, 1, STORE_IN_ADVANCED},
    {"UefiCaAllowDisable", StoreNamespace::Setup, 0x0032, 1, STORE_IN_ADVANCED},
    {"BiosPowerOn", StoreNamespace::Setup, 0x0014, 11, STORE_IN_ADVANCED},
    {"PlatformPortOptions", StoreNamespace::Setup, 0x8001, 6, STORE_IN_ADVANCED},
    {"PlatfromMiscDeviceConfigurations", StoreNamespace::Setup, 0x8003, 3, STORE_IN_ADVANCED},
    {"PlatfromMiscBuiltInDeviceOptions", StoreNamespace::Setup, 0x8004, 12, STORE_IN_ADVANCED},
    {"PlatfromMiscBootOptions", StoreNamespace::Setup, 0x8006, 4, STORE_IN_ADVANCED},
    {"KV_GraphicsConfiguration", StoreNamespace::Setup, 0x0011, 2, STORE_IN_ADVANCED},
    {"AfterPowerLoss", StoreNamespace::Setup, 0x803C, 1, STORE_IN_ADVANCED},
    {"ConfigChangePrompt", StoreNamespace::Setup, 0x8047, 14, STORE_IN_ADVANCED},
    {"CpuPwrMgmt", StoreNamespace::Setup, 0x800A, 2, STORE_IN_ADVANCED},
    {"S5MaxPowerSavings", StoreNamespace::Setup, 0x8011, 1, STORE_IN_ADVANCED},
    {"DeepS3", StoreNamespace::Setup, 0x8013, 1, STORE_IN_ADVANCED},
    {"DeepS3Support", StoreNamespace::Setup, 0x8014, 1, STORE_IN_ADVANCED},
    {"SataPowerManagement", StoreNamespace::Setup, 0x8041, 1, STORE_IN_ADVANCED},
    {"PciePwrMgmt", StoreNamespace::Setup, 0x8012, 1, STORE_IN_ADVANCED},
    {"PwrOnFromKBPort", StoreNamespace::Setup, 0x8042, 1, STORE_IN_ADVANCED},
    {"UniqueSleepStateBlinkRatesOptions", StoreNamespace::Setup, 0x8037, 1, STORE_IN_ADVANCED},
    {"PromptRaidOROM", StoreNamespace::Setup, 0x8051, 1, STORE_IN_ADVANCED},
    {"IntelOptaneOptions", StoreNamespace::Setup, 0x8077, 4, STORE_IN_ADVANCED},
    {"IntelOptaneOptionsImplemented", StoreNamespace::Setup, 0x8078, 1, STORE_IN_ADVANCED},
    {"ExpansionSlotConfig", StoreNamespace::Setup, 0x800E, 6, STORE_IN_ADVANCED},
    {"ExpansionSlotInfo", StoreNamespace::Setup, 0x800F, 12, STORE_IN_ADVANCED},
    {"SerrDisableOptions", StoreNamespace::Setup, 0x8032, 2, STORE_IN_ADVANCED},
    {"PowerButtonOverrideConfig", StoreNamespace::Setup, 0x804A, 1, STORE_IN_ADVANCED},
    {"FusionDriverSetup", StoreNamespace::Setup, 0x8520, 4, STORE_IN_ADVANCED},
    {"LockLegacyResources", StoreNamespace::Setup, 0x8052, 8, STORE_IN_ADVANCED},
    {"SataPortConfig", StoreNamespace::Setup, 0x803E, 6, STORE_IN_ADVANCED},
    {"SataPortImplemented", StoreNamespace::Setup, 0x804B, 7, STORE_IN_ADVANCED},
    {"ExUsbPortConfig2", StoreNamespace::Setup, 0x803A, 85, STORE_IN_ADVANCED},
    {"ExUsbPortImplementation2", StoreNamespace::Setup, 0x803B, 30, STORE_IN_ADVANCED},
    {"MediaCardReaderConfig", StoreNamespace::Setup, 0x8049, 2, STORE_IN_ADVANCED},
    {"MediaCardReaderImplemented", StoreNamespace::Setup, 0x804C, 1, STORE_IN_ADVANCED},
    {"IgdPolicy2Setup", StoreNamespace::Setup, 0x8055, 17, STORE_IN_ADVANCED},
    {"UmaVideoMemory", StoreNamespace::Setup, 0x8008, 13, STORE_IN_ADVANCED},
    {"CommonBuiltInDevsConfig", StoreNamespace::Setup, 0x8030, 4, STORE_IN_ADVANCED},
    {"CommonBuiltInDevsSuppress", StoreNamespace::Setup, 0x8031, 4, STORE_IN_ADVANCED},
    {"SystemAudioDevice", StoreNamespace::Setup, 0x8044, 4, STORE_IN_ADVANCED},
    {"SystemAudioInfo", StoreNamespace::Setup, 0x8045, 4, STORE_IN_ADVANCED},
    {"CollaborationButton", StoreNamespace::Setup, 0x8071, 2, STORE_IN_ADVANCED},
    {"CollaborationButtonInfo", StoreNamespace::Setup, 0x8072, 1, STORE_IN_ADVANCED},
    {"WirelessDevs", StoreNamespace::Setup, 0x8007, 2, STORE_IN_ADVANCED},
    {"WirelessDevsConfig", StoreNamespace::Setup, 0x8709, 32, STORE_IN_ADVANCED},
    {"InternalUSBPortConfig", StoreNamespace::Setup, 0x8056, 1, STORE_IN_ADVANCED},
    {"InternalUSBImplement", StoreNamespace::Setup, 0x8057, 1, STORE_IN_ADVANCED},
    {"IncreaseIdleFanSpeed", StoreNamespace::Setup, 0x8039, 2, STORE_IN_ADVANCED},
    {"MeOptions", StoreNamespace::Setup, 0x8002, 42, STORE_IN_ADVANCED},
    {"ChipsetAdvancedSetupoptions", StoreNamespace::Setup, 0x8053, 172, STORE_IN_ADVANCED},
    {"ElectronicLabel", StoreNamespace::Setup, 0x8015, 10, STORE_IN_ADVANCED},
    {"KV_UsbControlOptions", StoreNamespace::Setup, 0x001D, 1, STORE_IN_ADVANCED},
};

// Returns a reference to the namespace constant itself, so nothing is copied and the caller may
// keep its address.
constexpr const EFI_GUID &StoreNamespaceGuid(StoreNamespace Namespace) {
  switch (Namespace) {
    case StoreNamespace::Factory:
      return FactoryVarGuid;
    case StoreNamespace::TheftRecovery:
      return TheftRecoveryVarGuid;
    case StoreNamespace::NetworkDns:
      return NetworkDnsVarGuid;
    // Setup is listed although it only leaves the switch. With each enumerator named and no
    // default label, a compiler that warns about unhandled enumerators can point here when a
    // namespace is added.
    case StoreNamespace::Setup:
      break;
  }
  // Reached for Setup, and also for a value cast from outside the enumeration, so the function
  // returns a valid reference on every path.
  return SetupVarGuid;
}

// A constexpr string comparison, needed because the static_asserts call it during compilation.
// Both arguments must be non-null and end in a zero byte. Case matters, and no length limit is
// applied.
constexpr bool SameAsciiName(const CHAR8 *A, const CHAR8 *B) {
  UINTN Index = 0;
  // Stops at the end of A or at the first difference. If B is the shorter one, its zero byte
  // differs from the character in A, so the loop ends there and never reads past the end of B.
  while (A[Index] != 0 && A[Index] == B[Index]) {
    Index++;
  }
  // True only when both strings ended together. For "DeepS3" and "DeepS3Support" the loop stops at
  // index 6 with 0 against 'S', so a prefix is not taken for a match. "TpmOptions" and "TpmPolicy"
  // stop at index 3 with 'O' against 'P'.
  return A[Index] == B[Index];
}

// The catalogue entry of a store, or NULL.
constexpr const SetupStoreEntry *FindSetupStore(const CHAR8 *Name) {
  // A linear scan that takes the first match, which is also the only one because names are unique.
  // The loop variable must stay a reference: the address returned below has to point into the
  // table, not at a local copy that ends with the iteration.
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    if (SameAsciiName(Entry.Name, Name)) {
      // The pointer refers to static constant data. It stays valid for as long as the image is
      // loaded and must not be freed.
      return &Entry;
    }
  }
  // An unknown name is an ordinary result here, so callers have to test for it before reading the
  // entry, as StoreSizeIs and DefaultsFitTheirStores do.
  return nullptr;
}

// False for an unknown name as well as for a wrong size. When one of the assertions below fails,
// check the spelling of the name first and then the number of bytes.
constexpr bool StoreSizeIs(const CHAR8 *Name, UINTN Size) {
  const SetupStoreEntry *Entry = FindSetupStore(Name);
  // The null test has to come first, since && then skips the read through Entry. In a
  // static_assert such a read would not be a constant expression at all.
  return Entry != nullptr && Entry->Size == Size;
}

// No two stores share a name or an id; every store is declared somewhere.
constexpr bool CatalogueIsConsistent() {
  // A quadratic check that costs nothing at run time when it is used in a static_assert. It
  // reports only true or false, so the offending row has to be found by hand.
  for (UINTN A = 0; A < ArrayCount(SetupStoreCatalogue); A++) {
    // Zero is never a legal value for these two fields, so this also catches a row whose last
    // initialisers were left out, because omitted members become zero.
    if (SetupStoreCatalogue[A].FormSets == 0 || SetupStoreCatalogue[A].Size == 0) {
      return false;
    }
    // Starting at A + 1 compares each pair once and never an entry with itself. For 114 entries
    // that makes 114 * 113 / 2 = 6441 comparisons.
    for (UINTN B = A + 1; B < ArrayCount(SetupStoreCatalogue); B++) {
      // The namespace is deliberately not part of the test. FindSetupStore searches by name alone,
      // so two stores with one name in different namespaces would leave the second one
      // unreachable.
      if (SetupStoreCatalogue[A].Id == SetupStoreCatalogue[B].Id ||
          SameAsciiName(SetupStoreCatalogue[A].Name, SetupStoreCatalogue[B].Name)) {
        return false;
      }
    }
  }
  return true;
}

// Counts the stores of one namespace over all formsets. A store that several formsets declare has
// one row and therefore counts once.
constexpr UINTN CountStores(StoreNamespace Namespace) {
  UINTN Count = 0;
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    // The comparison binds tighter than the conditional operator, so this adds 1 for a match and 0
    // otherwise.
    Count += Entry.Namespace == Namespace ? 1 : 0;
  }
  return Count;
}

// Pins the number of rows, so that a row lost or doubled in an edit is noticed. Raise it together
// with the namespace totals below when a store is added.
static_assert(ArrayCount(SetupStoreCatalogue) == 114);
// Runs the uniqueness check during compilation. The lookups below rely on it, because they stop at
// the first matching name.
static_assert(CatalogueIsConsistent());
// The totals add up to the row count: 107 + 5 + 1 + 1 = 114. A store moved to another namespace
// leaves the row count alone but changes two of these numbers, so the move cannot pass unnoticed.
static_assert(CountStores(StoreNamespace::Setup) == 107 && CountStores(StoreNamespace::Factory) == 5 &&
              CountStores(StoreNamespace::TheftRecovery) == 1 && CountStores(StoreNamespace::NetworkDns) == 1);

// Every store record has the size the catalogue declares, and every default
// lies inside its store.
static_assert(StoreSizeIs("KV_BootOptions", sizeof(KV_BootOptions)));
// The assertions follow the order of the catalogue, one for each row: 56 in this group and 58 in
// the Advanced group, 114 together. The size 39 is odd, so a record that gained even one byte of
// padding would fail here.
static_assert(StoreSizeIs("PlatformSupport", sizeof(PlatformSupport)));
static_assert(StoreSizeIs("KvCpuFlags", sizeof(KvCpuFlags)));
static_assert(StoreSizeIs("SetupMiscMemFlags", sizeof(SetupMiscMemFlags)));
// The string is the key in the catalogue and the sizeof operand is the C++ type. They are spelled
// alike, but the compiler does not link them, so renaming a type means changing the sizeof operand
// while the string must keep the variable name.
static_assert(StoreSizeIs("FactoryConfig", sizeof(FactoryConfig)));
static_assert(StoreSizeIs("BuildId", sizeof(BuildId)));
static_assert(StoreSizeIs("KV_MUD", sizeof(KV_MUD)));
// The name is spelled as in the catalogue row. A corrected spelling in the string alone would make
// the lookup return NULL and the assertion fail.
static_assert(StoreSizeIs("SecurtiyMemFlags", sizeof(SecurtiyMemFlags)));
static_assert(StoreSizeIs("SetupMemFlags", sizeof(SetupMemFlags)));
static_assert(StoreSizeIs("FactoryConfigFlags", sizeof(FactoryConfigFlags)));
static_assert(StoreSizeIs("BiosRollback", sizeof(BiosRollback)));
static_assert(StoreSizeIs("BiosMajorMinorVersion", sizeof(BiosMajorMinorVersion)));
static_assert(StoreSizeIs("RestoreApplyDisplay", sizeof(RestoreApplyDisplay)));
static_assert(StoreSizeIs("MudAndSysIdsDisplay", sizeof(MudAndSysIdsDisplay)));
static_assert(StoreSizeIs("KV_VigilorSetup", sizeof(KV_VigilorSetup)));
static_assert(StoreSizeIs("VigilorGbeConfig", sizeof(VigilorGbeConfig)));
static_assert(StoreSizeIs("IntrusionDetectionConfiguration", sizeof(IntrusionDetectionConfiguration)));
static_assert(StoreSizeIs("BiosDataLock", sizeof(BiosDataLock)));
static_assert(StoreSizeIs("KvNetUpdateBiosViaNetwork", sizeof(KvNetUpdateBiosViaNetwork)));
static_assert(StoreSizeIs("KvNetBiosUpdateServerBaseSourceType", sizeof(KvNetBiosUpdateServerBaseSourceType)));
static_assert(StoreSizeIs("KvNetBiosUpdateFrequencyType", sizeof(KvNetBiosUpdateFrequencyType)));
static_assert(StoreSizeIs("KvNetBiosUpdateAutomaticSetting", sizeof(KvNetBiosUpdateAutomaticSetting)));
static_assert(StoreSizeIs("KvNetBiosUpdateForceCheckOnNextReboot", sizeof(KvNetBiosUpdateForceCheckOnNextReboot)));
// The record fills the whole 512 bytes that the catalogue gives the store. Changing the length of
// the record means changing the catalogue row with it.
static_assert(StoreSizeIs("KvNetBiosUpdateServerBaseUserDefinedUrl", sizeof(KvNetBiosUpdateServerBaseUserDefinedUrl)));
static_assert(StoreSizeIs("KvNetworkTransferOptUseProxy", sizeof(KvNetworkTransferOptUseProxy)));
static_assert(StoreSizeIs("KvNetworkTransferOptDnsOptions", sizeof(KvNetworkTransferOptDnsOptions)));
static_assert(StoreSizeIs("KvNetworkTransferOptIpConfigMethods", sizeof(KvNetworkTransferOptIpConfigMethods)));
// Two bytes, where several neighbouring transfer options take one. Narrowing this record to a byte
// would fail here.
static_assert(StoreSizeIs("KvNetworkTransferOptDataTransferTimeout", sizeof(KvNetworkTransferOptDataTransferTimeout)));
static_assert(StoreSizeIs("KvNetworkTransferOptForceHttpNoCache", sizeof(KvNetworkTransferOptForceHttpNoCache)));
static_assert(StoreSizeIs("KvNetworkTransferOptProxyServer", sizeof(KvNetworkTransferOptProxyServer)));
// The only store of the NetworkDns namespace. This assertion compares the size alone; the
// namespace is covered by the totals above.
static_assert(StoreSizeIs("KvNetworkTransferOptDns", sizeof(KvNetworkTransferOptDns)));
static_assert(StoreSizeIs("KvNetworkTransferOptStaticIp", sizeof(KvNetworkTransferOptStaticIp)));
static_assert(StoreSizeIs("KvNetworkTransferOptStaticMask", sizeof(KvNetworkTransferOptStaticMask)));
static_assert(StoreSizeIs("KvNetworkTransferOptStaticGateway", sizeof(KvNetworkTransferOptStaticGateway)));
static_assert(StoreSizeIs("KV_UsbTypeCController", sizeof(KV_UsbTypeCController)));
static_assert(StoreSizeIs("KV_UsbTypeCCount", sizeof(KV_UsbTypeCCount)));
// From here on come the stores that Main does not declare. Those that Advanced also declares, such
// as this one, are checked here and not again in the Advanced group.
static_assert(StoreSizeIs("KV_SecurityOptions", sizeof(KV_SecurityOptions)));
static_assert(StoreSizeIs("TpmOptions", sizeof(TpmOptions)));
static_assert(StoreSizeIs("KV_TAGS", sizeof(KV_TAGS)));
static_assert(StoreSizeIs("TpmPolicy", sizeof(TpmPolicy)));
static_assert(StoreSizeIs("AdminAtPowerOnAuthPolicy", sizeof(AdminAtPowerOnAuthPolicy)));
static_assert(StoreSizeIs("PwDisplay", sizeof(PwDisplay)));
static_assert(StoreSizeIs("WakeOnLanPowerOnPasswordPolicy", sizeof(WakeOnLanPowerOnPasswordPolicy)));
static_assert(StoreSizeIs("A37B8ABB", sizeof(A37B8ABB)));
static_assert(StoreSizeIs("KV_DiskSeal", sizeof(KV_DiskSeal)));
// The only store of the TheftRecovery namespace, 33 bytes long, which is again a size that padding
// to an even boundary would break.
static_assert(StoreSizeIs("TheftRecoveryFlags", sizeof(TheftRecoveryFlags)));
static_assert(StoreSizeIs("TheftRecoveryUserDisable", sizeof(TheftRecoveryUserDisable)));
static_assert(StoreSizeIs("SmartCoverInfo", sizeof(SmartCoverInfo)));
static_assert(StoreSizeIs("IntelTechnologiesOptions", sizeof(IntelTechnologiesOptions)));
static_assert(StoreSizeIs("SoftwareGuardTech", sizeof(SoftwareGuardTech)));
static_assert(StoreSizeIs("MeoptionsFactoryConfigFlags", sizeof(MeoptionsFactoryConfigFlags)));
static_assert(StoreSizeIs("KV_MbrSaveRestore", sizeof(KV_MbrSaveRestore)));
static_assert(StoreSizeIs("KV_GptSaveRestore", sizeof(KV_GptSaveRestore)));
static_assert(StoreSizeIs("A3521D6A", sizeof(A3521D6A)));
static_assert(StoreSizeIs("FingerPrintReset", sizeof(FingerPrintReset)));
static_assert(StoreSizeIs("BlockSidAuthSetup", sizeof(BlockSidAuthSetup)));

// Each default of a table lies inside a store that the formsets named by
// FormSets declare, its value fits its width, and no two defaults cover the
// same byte.
template <UINTN N>
constexpr bool DefaultsFitTheirStores(const SetupStoreDefault (&Defaults)[N], UINT8 FormSets) {
  // N is deduced from the array, so the whole table is checked without passing a count. Offsets
  // are compared only within this one table.
  for (UINTN A = 0; A < N; A++) {
    const SetupStoreDefault &Default = Defaults[A];
    // The lookup result is needed for two things, the formset bits and the size. A misspelled
    // store name in a default gives NULL and is rejected in the next test.
    const SetupStoreEntry *Entry = FindSetupStore(Default.Store);
    // The order of the tests matters. NULL is ruled out before Entry is read, and a width above 4
    // is ruled out before the shift, which therefore moves by at most 32 bits; the cast to UINT64
    // keeps a shift by 32 defined. With width 1, the value 0xFF gives 0 and passes, while 0x100
    // gives 1 and fails. One shared formset bit is enough.
    if (Entry == nullptr || (Entry->FormSets & FormSets) == 0 || Default.Offset + Default.Width > Entry->Size ||
        Default.Width > 4 || (static_cast<UINT64>(Default.Value) >> (8 * Default.Width)) != 0) {
      return false;
    }
    // Each pair is compared once. The overlap test is symmetric, so the reverse order would add
    // nothing.
    for (UINTN B = A + 1; B < N; B++) {
      const SetupStoreDefault &Other = Defaults[B];
      // Treats each default as the half-open range from Offset to Offset + Width. Offset 0 with
      // width 2 and offset 2 with width 1 only touch, because 2 < 2 is false, and both are
      // accepted. Offset 1 with width 2 and offset 2 with width 1 share byte 2 and are rejected.
      // Equal offsets in different stores never clash.
      if (SameAsciiName(Default.Store, Other.Store) && Default.Offset < Other.Offset + Other.Width &&
          Other.Offset < Default.Offset + Default.Width) {
        return false;
      }
    }
  }
  return true;
}
// The mask is 0x03, and either bit will do. A default for KvCpuFlags passes the formset test with
// 0x01 & 0x03, while one for HddOptions fails it because 0x04 & 0x03 is zero.
static_assert(DefaultsFitTheirStores(SetupStoreDefaults, STORE_IN_MAIN | STORE_IN_SECURITY));

// The stores only the Advanced formset declares: the same checks.
static_assert(StoreSizeIs("KV_SetupLanguage", sizeof(KV_SetupLanguage)));
// Rows whose only bit is STORE_IN_ADVANCED, again in catalogue order, so this list can be compared
// with the end of the table line by line.
static_assert(StoreSizeIs("LegacyPortOptions", sizeof(LegacyPortOptions)));
static_assert(StoreSizeIs("KV_AudioAlert", sizeof(KV_AudioAlert)));
static_assert(StoreSizeIs("KV_LegacyBootOrder", sizeof(KV_LegacyBootOrder)));
static_assert(StoreSizeIs("KV_UefiBootOrder", sizeof(KV_UefiBootOrder)));
static_assert(StoreSizeIs("KV_DeviceOptions", sizeof(KV_DeviceOptions)));
static_assert(StoreSizeIs("HddOptions", sizeof(HddOptions)));
static_assert(StoreSizeIs("UefiCAState", sizeof(UefiCAState)));
static_assert(StoreSizeIs("DeviceGuardState", sizeof(DeviceGuardState)));
static_assert(StoreSizeIs("UefiCaAllowDisable", sizeof(UefiCaAllowDisable)));
static_assert(StoreSizeIs("BiosPowerOn", sizeof(BiosPowerOn)));
static_assert(StoreSizeIs("PlatformPortOptions", sizeof(PlatformPortOptions)));
// The spelling of this name and of the next two matches both the catalogue rows and the types, and
// has to be changed in all places or in none.
static_assert(StoreSizeIs("PlatfromMiscDeviceConfigurations", sizeof(PlatfromMiscDeviceConfigurations)));
static_assert(StoreSizeIs("PlatfromMiscBuiltInDeviceOptions", sizeof(PlatfromMiscBuiltInDeviceOptions)));
static_assert(StoreSizeIs("PlatfromMiscBootOptions", sizeof(PlatfromMiscBootOptions)));
static_assert(StoreSizeIs("KV_GraphicsConfiguration", sizeof(KV_GraphicsConfiguration)));
static_assert(StoreSizeIs("AfterPowerLoss", sizeof(AfterPowerLoss)));
static_assert(StoreSizeIs("ConfigChangePrompt", sizeof(ConfigChangePrompt)));
static_assert(StoreSizeIs("CpuPwrMgmt", sizeof(CpuPwrMgmt)));
static_assert(StoreSizeIs("S5MaxPowerSavings", sizeof(S5MaxPowerSavings)));
static_assert(StoreSizeIs("DeepS3", sizeof(DeepS3)));
static_assert(StoreSizeIs("DeepS3Support", sizeof(DeepS3Support)));
static_assert(StoreSizeIs("SataPowerManagement", sizeof(SataPowerManagement)));
static_assert(StoreSizeIs("PciePwrMgmt", sizeof(PciePwrMgmt)));
static_assert(StoreSizeIs("PwrOnFromKBPort", sizeof(PwrOnFromKBPort)));
static_assert(StoreSizeIs("UniqueSleepStateBlinkRatesOptions", sizeof(UniqueSleepStateBlinkRatesOptions)));
static_assert(StoreSizeIs("PromptRaidOROM", sizeof(PromptRaidOROM)));
static_assert(StoreSizeIs("IntelOptaneOptions", sizeof(IntelOptaneOptions)));
static_assert(StoreSizeIs("IntelOptaneOptionsImplemented", sizeof(IntelOptaneOptionsImplemented)));
static_assert(StoreSizeIs("ExpansionSlotConfig", sizeof(ExpansionSlotConfig)));
static_assert(StoreSizeIs("ExpansionSlotInfo", sizeof(ExpansionSlotInfo)));
static_assert(StoreSizeIs("SerrDisableOptions", sizeof(SerrDisableOptions)));
static_assert(StoreSizeIs("PowerButtonOverrideConfig", sizeof(PowerButtonOverrideConfig)));
static_assert(StoreSizeIs("FusionDriverSetup", sizeof(FusionDriverSetup)));
static_assert(StoreSizeIs("LockLegacyResources", sizeof(LockLegacyResources)));
static_assert(StoreSizeIs("SataPortConfig", sizeof(SataPortConfig)));
// Seven bytes, one more than SataPortConfig. The two records have different layouts, and neither
// size can be derived from the other.
static_assert(StoreSizeIs("SataPortImplemented", sizeof(SataPortImplemented)));
// An 85-byte record, and its companion below has 30. Both sizes are checked separately, so a
// change to one record does not force a change to the other.
static_assert(StoreSizeIs("ExUsbPortConfig2", sizeof(ExUsbPortConfig2)));
static_assert(StoreSizeIs("ExUsbPortImplementation2", sizeof(ExUsbPortImplementation2)));
static_assert(StoreSizeIs("MediaCardReaderConfig", sizeof(MediaCardReaderConfig)));
static_assert(StoreSizeIs("MediaCardReaderImplemented", sizeof(MediaCardReaderImplemented)));
static_assert(StoreSizeIs("IgdPolicy2Setup", sizeof(IgdPolicy2Setup)));
static_assert(StoreSizeIs("UmaVideoMemory", sizeof(UmaVideoMemory)));
static_assert(StoreSizeIs("CommonBuiltInDevsConfig", sizeof(CommonBuiltInDevsConfig)));
static_assert(StoreSizeIs("CommonBuiltInDevsSuppress", sizeof(CommonBuiltInDevsSuppress)));
static_assert(StoreSizeIs("SystemAudioDevice", sizeof(SystemAudioDevice)));
static_assert(StoreSizeIs("SystemAudioInfo", sizeof(SystemAudioInfo)));
static_assert(StoreSizeIs("CollaborationButton", sizeof(CollaborationButton)));
static_assert(StoreSizeIs("CollaborationButtonInfo", sizeof(CollaborationButtonInfo)));
static_assert(StoreSizeIs("WirelessDevs", sizeof(WirelessDevs)));
static_assert(StoreSizeIs("WirelessDevsConfig", sizeof(WirelessDevsConfig)));
static_assert(StoreSizeIs("InternalUSBPortConfig", sizeof(InternalUSBPortConfig)));
static_assert(StoreSizeIs("InternalUSBImplement", sizeof(InternalUSBImplement)));
static_assert(StoreSizeIs("IncreaseIdleFanSpeed", sizeof(IncreaseIdleFanSpeed)));
static_assert(StoreSizeIs("MeOptions", sizeof(MeOptions)));
// At 172 bytes the largest record in this group, so an inserted field is easy to miss by eye; the
// assertion catches it when the total size changes.
static_assert(StoreSizeIs("ChipsetAdvancedSetupoptions", sizeof(ChipsetAdvancedSetupoptions)));
static_assert(StoreSizeIs("ElectronicLabel", sizeof(ElectronicLabel)));
static_assert(StoreSizeIs("KV_UsbControlOptions", sizeof(KV_UsbControlOptions)));

// The mask is 0x04, so defaults for shared stores are allowed too: KV_BootOptions has 0x05 and
// passes the formset test. A default for KvCpuFlags, with 0x01, would stop the build.
static_assert(DefaultsFitTheirStores(AdvancedStoreDefaults, STORE_IN_ADVANCED));
