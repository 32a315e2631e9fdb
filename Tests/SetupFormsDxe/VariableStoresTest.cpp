// The variable stores the published form packages declare, read back from the
// HII database by the emulated browser, against the store catalogue; and
// entering setup with every store present.
#include <SetupFormsDxe/Forms/VariableStores.h>

#include <cstring>

#include "ConfigFixture.h"

namespace {

// Checks the store catalogue from two sides: what the published forms declare, and what the
// browser loads once those forms are opened. The fixture starts the driver before each test, so
// that SetupFormsPrivates holds the handles used to find the package lists. The first test parses
// the packages without opening a form. The second fills in absent variables, opens four form sets
// and then saves.
class VariableStoresTest : public ConfigFixture {
 protected:
  void SetUp() override { StartDriver(); }
};

TEST_F(VariableStoresTest, EachFormSetDeclaresItsCatalogueStoresInOrder) {
  const struct {
    UINTN Row;
    // Selects catalogue entries by their FormSets mask; 0 matches none, so the UEFI drivers form
    // set must declare no store.
    UINT8 Bit;
  } FormSets[] = {{UEFI_DRIVERS_ROW, 0}, {ADVANCED_ROW, STORE_IN_ADVANCED}, {SECURITY_ROW, STORE_IN_SECURITY},
                  {MAIN_ROW, STORE_IN_MAIN}};
  for (const auto &FormSet : FormSets) {
    SCOPED_TRACE(FormSet.Row);
    const platform::HiiPackageList *List = Boot.Hii.Find(SetupFormsPrivates[FormSet.Row].HiiHandle);
    ASSERT_NE(List, nullptr);
    std::vector<platform::BrowserStore> Declared;
    for (const platform::HiiPackage &Package : List->Packages) {
      if (Package.Type == EFI_HII_PACKAGE_FORMS) {
        Declared = platform::FormBrowser::DeclaredStores(Package.Bytes);
      }
    }
    std::vector<const SetupStoreEntry *> Expected;
    for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
      if ((Entry.FormSets & FormSet.Bit) != 0) {
        Expected.push_back(&Entry);
      }
    }
    // Stops on a size mismatch, because the loop below indexes Expected by the positions of
    // Declared.
    ASSERT_EQ(Declared.size(), Expected.size());
    for (size_t I = 0; I < Declared.size(); I++) {
      EXPECT_EQ(Declared[I].Name, Expected[I]->Name);
      EXPECT_EQ(Declared[I].Id, Expected[I]->Id);
      EXPECT_EQ(Declared[I].Size, Expected[I]->Size);
      EXPECT_EQ(std::memcmp(&Declared[I].Guid, &StoreNamespaceGuid(Expected[I]->Namespace), sizeof(EFI_GUID)), 0)
          << Declared[I].Name;
    }
  }
}

TEST_F(VariableStoresTest, EnteringSetupLoadsEveryStoreThatExists) {
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    std::u16string Name(Entry.Name, Entry.Name + std::strlen(Entry.Name));
    // Variables that exist already keep their contents; just the absent ones get filler of the
    // catalogue size.
    if (!Boot.Variables.Find(Name, StoreNamespaceGuid(Entry.Namespace))) {
      Boot.Variables.Put(Name, StoreNamespaceGuid(Entry.Namespace), 7, std::vector<UINT8>(Entry.Size, 0x5A));
    }
  }
  for (UINTN Row : {MAIN_ROW, SECURITY_ROW, ADVANCED_ROW, UEFI_DRIVERS_ROW}) {
    OpenFormSet(Row);
  }
  size_t Loaded = 0;
  for (const platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
    for (const platform::BrowserStore &Store : FormSet.Stores) {
      EXPECT_EQ(Store.LoadStatus, EFI_SUCCESS) << Store.Name;
      EXPECT_EQ(Store.Pending.size(), Store.Size) << Store.Name;
      Loaded++;
    }
  }
  // Stores shared by several formsets are loaded by each of them.
  size_t Declarations = 0;
  for (const SetupStoreEntry &Entry : SetupStoreCatalogue) {
    // An entry with two bits set adds 2, one load for each form set.
    Declarations += __builtin_popcount(Entry.FormSets);
  }
  EXPECT_EQ(Loaded, Declarations);

  // A save with nothing changed writes nothing.
  UINTN Writes = Boot.Variables.WriteCount();
  // Writes was read after the Put calls, so the count compares the save alone.
  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  EXPECT_EQ(Boot.Variables.WriteCount(), Writes);
}

}  // namespace
