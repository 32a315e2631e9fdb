// The standard defaults the pages declare are exactly the store defaults of
// their fields; none is a manufacturing default.
#include "FormSetFixture.h"

namespace {

// The defaulted comparison gives std::set its order and the final check its equality. All four
// members take part, so one field with two different values makes two entries, and a wrong width
// alone is a mismatch.
struct FieldDefault {
  std::string Store;
  UINT16 Offset;
  UINT8 Width;
  UINT64 Value;
  auto operator<=>(const FieldDefault &) const = default;
};

class PageDefaultsTest : public FormSetFixture {};

TEST_F(PageDefaultsTest, PageDefaultsAreTheStoreDefaults) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  std::set<FieldDefault> FromPages;
  std::set<std::pair<std::string, UINT16>> Fields;
  // The counters count questions, while the sets merge identical entries from several pages.
  size_t CheckboxesOn = 0, OneOfDefaults = 0, NumericDefaults = 0;
  for (const EFI_GUID *Guid : {&MainFormSetGuid, &SecurityFormSetGuid, &AdvancedFormSetGuid}) {
    std::string Error;
    auto Pages = FormWalker::Find(Boot.Hii, *Guid, Error);
    ASSERT_TRUE(Pages.has_value()) << Error;
    for (auto [FormId, S] : Pages->All()) {
      const platform::IfrVarStore *Store = Pages->FormSet().Store(S->VarStoreId);
      if (!S->IsQuestion || Store == nullptr || S->Prompt == 0) {
        continue;  // the flag declarations have no default
      }
      // Recorded even when the question declares no default, so that a store default the page
      // lacks makes the sets differ. Skipped questions never get here, and their fields are left
      // out of the comparison unless another question uses them.
      Fields.insert({Store->Name, S->VarOffset});
      for (const platform::IfrDefault &D : S->Defaults) {
        EXPECT_EQ(D.DefaultId, 0) << Store->Name << " " << S->VarOffset << ": only standard defaults";
        UINT64 Value = 0;
        for (size_t I = 0; I < D.Value.size() && I < 8; I++) {
          Value |= static_cast<UINT64>(D.Value[I]) << (8 * I);
        }
        EXPECT_EQ(D.Value.size(), S->Width) << Store->Name << ": the default has the field's width";
        FromPages.insert({Store->Name, S->VarOffset, S->Width, Value});
        NumericDefaults += S->OpCode == platform::ifr::Numeric ? 1 : 0;
      }
      if (S->OpCode == platform::ifr::Checkbox) {
        EXPECT_EQ(S->Flags & 0x02, 0) << "no manufacturing default";
        // A checkbox that is off also counts as a default, with value 0, so the store tables must
        // list it too.
        FromPages.insert({Store->Name, S->VarOffset, 1, static_cast<UINT64>(S->Flags & platform::ifr::CheckboxDefault)});
        CheckboxesOn += (S->Flags & platform::ifr::CheckboxDefault) != 0 ? 1 : 0;
      }
      for (const platform::IfrOption &O : S->Options) {
        EXPECT_EQ(O.Flags & 0x20, 0) << "no manufacturing default";
        if (O.Flags & platform::ifr::OptionDefault) {
          FromPages.insert({Store->Name, S->VarOffset, S->Width, O.Value});
          OneOfDefaults++;
        }
      }
    }
  }
  std::set<FieldDefault> FromStores;
  // A generic parameter lets the same lambda take both tables. Entries for fields that no page
  // asks about are passed over.
  auto AddStoreDefaults = [&](const auto &Table) {
    for (const SetupStoreDefault &D : Table) {
      if (Fields.count({D.Store, D.Offset}) != 0) {
        FromStores.insert({D.Store, D.Offset, D.Width, D.Value});
      }
    }
  };
  AddStoreDefaults(SetupStoreDefaults);
  AddStoreDefaults(AdvancedStoreDefaults);
  EXPECT_EQ(FromPages, FromStores);
  // 14 checkboxes on by default, 17 one-of and 16 numeric questions with one.
  EXPECT_EQ(CheckboxesOn, 14u);
  // The fixed counts also guard against a walk that finds no questions: both sets would then be
  // empty and compare equal.
  EXPECT_EQ(OneOfDefaults, 17u);
  EXPECT_EQ(NumericDefaults, 16u);
  // Multi-byte defaults are little-endian numbers of the field's width.
  EXPECT_EQ(FromPages.count({"KV_SecurityOptions", 0x00, 2, 8}), 1u);
  EXPECT_EQ(FromPages.count({"KvNetworkTransferOptDataTransferTimeout", 0x00, 2, 30}), 1u);
}

}  // namespace
