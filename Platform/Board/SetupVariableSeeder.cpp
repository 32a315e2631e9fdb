#include "SetupVariableSeeder.h"

#include <Platform/Dxe/VariableStore.h>
#include <SetupFormsDxe/Forms/VariableStores.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// The volatile flag variables the setup driver makes at every start, and the
// processor flags its information fill writes: the driver owns them.
constexpr const char *DriverFlagVariables[] = {"PlatformSupport", "SetupMiscMemFlags", "SetupMemFlags",
                                               "SecurtiyMemFlags", "MudAndSysIdsDisplay", "RestoreApplyDisplay",
                                               "PwDisplay",       "KvCpuFlags"};

template <UINTN N>
void ApplyDefaults(const SetupStoreDefault (&Defaults)[N], const char *Store, std::vector<UINT8> &Bytes) {
  for (const SetupStoreDefault &Default : Defaults) {
    if (!SameAsciiName(Default.Store, Store)) {
      continue;
    }
    for (UINTN Index = 0; Index < Default.Width && Default.Offset + Index < Bytes.size(); Index++) {
      Bytes[Default.Offset + Index] = static_cast<UINT8>(Default.Value >> (8 * Index));  // little-endian
    }
  }
}
}  // namespace

bool SetupVariableSeeder::IsDriverFlagVariable(const char *Name) {
  return std::any_of(std::begin(DriverFlagVariables), std::end(DriverFlagVariables),
                     [Name](const char *Flag) { return std::strcmp(Flag, Name) == 0; });
}

std::vector<std::u16string> SetupVariableSeeder::Seed(VariableStore &Variables) const {
  std::vector<std::u16string> Created;
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    if (IsDriverFlagVariable(Entry.Name)) {
      continue;
    }
    std::u16string Name(Entry.Name, Entry.Name + std::strlen(Entry.Name));
    const EFI_GUID &Guid = StoreNamespaceGuid(Entry.Namespace);
    if (Variables.Find(Name, Guid) != nullptr) {
      continue;
    }
    std::vector<UINT8> Bytes(Entry.Size, 0);
    ApplyDefaults(SetupStoreDefaults, Entry.Name, Bytes);
    ApplyDefaults(AdvancedStoreDefaults, Entry.Name, Bytes);
    Variables.Put(Name, Guid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                  std::move(Bytes));
    Created.push_back(std::move(Name));
  }
  return Created;
}

}  // namespace platform
