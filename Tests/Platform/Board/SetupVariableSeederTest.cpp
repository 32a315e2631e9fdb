// The platform module that creates the missing setup variables with their
// standard defaults before the setup driver starts.
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/Forms/VariableStores.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;
constexpr UINT32 NvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

std::u16string Wide(const char *Name) { return std::u16string(Name, Name + std::strlen(Name)); }

TEST(SetupVariableSeederTest, CreatesEveryCatalogueStoreButTheDriversOwnFlags) {
  platform::VariableStore Variables;
  std::vector<std::u16string> Created = platform::SetupVariableSeeder{}.Seed(Variables);
  const std::set<std::string> DriverOwned = {"PlatformSupport",     "SetupMiscMemFlags",   "SetupMemFlags",
                                             "SecurtiyMemFlags",    "MudAndSysIdsDisplay", "RestoreApplyDisplay",
                                             "PwDisplay",           "KvCpuFlags"};
  size_t Expected = 0;
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    SCOPED_TRACE(Entry.Name);
    const platform::Variable *Found = Variables.Find(Wide(Entry.Name), StoreNamespaceGuid(Entry.Namespace));
    if (DriverOwned.count(Entry.Name) != 0) {
      EXPECT_EQ(Found, nullptr) << "the driver writes its own flag variables";
      continue;
    }
    Expected++;
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->Data.size(), Entry.Size);
    EXPECT_EQ(Found->Attributes, NvBsRt);
  }
  EXPECT_EQ(Created.size(), Expected);
  EXPECT_EQ(Variables.All().size(), Expected) << "nothing outside the catalogue";
}

TEST(SetupVariableSeederTest, StandardDefaultsAndZeroElsewhere) {
  platform::VariableStore Variables;
  platform::SetupVariableSeeder{}.Seed(Variables);
  struct DefaultCase {
    const char *Name;
    const EFI_GUID *Guid;
    size_t Offset;
    Bytes Expected;
  };
  const DefaultCase Cases[] = {
      {"KV_BootOptions", &SetupVarGuid, 0, {1, 0, 0, 0, 1, 1}},
      {"KV_SecurityOptions", &SetupVarGuid, 0, {8, 0, 0, 0, 0, 0, 0, 0}},  // a two-byte default, little-endian
      {"LegacyPortOptions", &SetupVarGuid, 0, {1, 1, 1, 1, 1, 1}},           // defaults of the Advanced table
      {"ExUsbPortConfig2", &SetupVarGuid, 0x45, {10, 0}},
      {"FactoryConfig", &FactoryVarGuid, 0, Bytes(500, 0)},                  // no defaults: all zero
      {"TheftRecoveryFlags", &TheftRecoveryVarGuid, 0, Bytes(33, 0)},
      {"KvNetworkTransferOptDns", &NetworkDnsVarGuid, 0, Bytes(512, 0)},
  };
  for (const DefaultCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const platform::Variable *Found = Variables.Find(Wide(Case.Name), *Case.Guid);
    ASSERT_NE(Found, nullptr);
    ASSERT_LE(Case.Offset + Case.Expected.size(), Found->Data.size());
    EXPECT_EQ(Bytes(Found->Data.begin() + Case.Offset, Found->Data.begin() + Case.Offset + Case.Expected.size()),
              Case.Expected);
  }
}

TEST(SetupVariableSeederTest, NeverTouchesAVariableThatExists) {
  platform::VariableStore Variables;
  // Another size, other attributes and other bytes than the seeder would give.
  Variables.Put(u"KV_BootOptions", SetupVarGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, {9, 9});
  std::vector<std::u16string> Created = platform::SetupVariableSeeder{}.Seed(Variables);
  const platform::Variable *Kept = Variables.Find(u"KV_BootOptions", SetupVarGuid);
  ASSERT_NE(Kept, nullptr);
  EXPECT_EQ(Kept->Data, (Bytes{9, 9}));
  EXPECT_EQ(Kept->Attributes, static_cast<UINT32>(EFI_VARIABLE_BOOTSERVICE_ACCESS));
  for (const std::u16string &Name : Created) {
    EXPECT_NE(Name, u"KV_BootOptions");
  }
  EXPECT_TRUE(platform::SetupVariableSeeder{}.Seed(Variables).empty()) << "a second run creates nothing";
}

TEST(SetupVariableSeederTest, TheBootSeedsUnlessAskedForABareStore) {
  platform::DxeBoot Seeded;
  Seeded.Start();
  EXPECT_NE(Seeded.Variables.Find(u"KV_SecurityOptions", SetupVarGuid), nullptr);

  platform::DxeBoot Bare;
  Bare.SeedSetupVariables = false;
  Bare.Start();
  EXPECT_TRUE(Bare.Variables.All().empty());
}

}  // namespace
