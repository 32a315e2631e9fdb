// The board's setup-entry module: the password flags, the administrator's
// prompt at setup entry, the switches that leave the driver's zeros, and
// the feature flags a board declares.
#include <Guid/VariableNamespaces.h>
#include <Platform/Dxe/DxeBoot.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;
using Unlock = platform::BoardSetupEntry::Unlock;

class SetupEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Boot.Passwords.Iterations = 1000;  // the hash strength is not what is tested here
    Boot.Start();
    // The flag variables as the setup driver leaves them at its entry.
    for (const auto &[Name, Size] : std::vector<std::pair<std::u16string, size_t>>{
             {u"SetupMiscMemFlags", 5}, {u"SetupMemFlags", 4}, {u"SecurtiyMemFlags", 9},
             {u"MudAndSysIdsDisplay", 2}, {u"RestoreApplyDisplay", 4}, {u"PwDisplay", 2}}) {
      Boot.Variables.Put(Name, SetupVarGuid, 6, Bytes(Size, 0));
    }
  }

  void SetPassword(const char16_t *Name, const char16_t *Text) {
    UINT64 Param = 0xFFFFFFFF;
    ASSERT_EQ(Boot.Passwords.SetPassword(reinterpret_cast<const CHAR16 *>(Name), reinterpret_cast<const CHAR16 *>(Text),
                                         &Param),
              EFI_SUCCESS);
    Boot.Passwords.CommitPendingPasswords(1);
  }

  Bytes Flags(const std::u16string &Name = u"SetupMiscMemFlags") const {
    const platform::Variable *Entry = Boot.Variables.Find(Name, SetupVarGuid);
    return Entry == nullptr ? Bytes{} : Entry->Data;
  }

  platform::DxeBoot Boot;
};

TEST_F(SetupEntryTest, PasswordFlagsAndTheAdministratorsPrompt) {
  using Answer = platform::DialogAnswer;
  const std::u16string Right = u"Adm1nPass9";
  struct Case {
    const char *Name;
    bool Admin, PowerOn;
    std::vector<Answer> Answers;
    Bytes Expected;  // SetupMiscMemFlags bytes 0 to 2
    Unlock How;
    UINTN Tries;
  };
  const Case Cases[] = {
      {"no password", false, false, {}, {1, 0, 0}, Unlock::NoPassword, 0},
      {"power-on password only", false, true, {}, {1, 0, 1}, Unlock::NoPassword, 0},
      {"right at once", true, false, {Answer::Typed(Right)}, {1, 1, 0}, Unlock::Accepted, 1},
      {"right at the third try", true, true,
       {Answer::Typed(u"wrong"), Answer::Nothing(), Answer::Typed(Right)}, {1, 1, 1}, Unlock::Accepted, 3},
      {"three wrong", true, false,
       {Answer::Typed(u"wrong"), Answer::Typed(u"Adm1nPass"), Answer::Typed(Right + u"x")}, {0, 1, 0},
       Unlock::Refused, 3},
      {"cancelled at the second", true, false, {Answer::Typed(u"wrong"), Answer::Cancelled()}, {0, 1, 0},
       Unlock::Cancelled, 2},
      {"nobody answers", true, false, {}, {0, 1, 0}, Unlock::Cancelled, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    platform::DxeBoot Fresh;
    Fresh.Passwords.Iterations = 1000;
    Fresh.Start();
    Fresh.Variables.Put(u"SetupMiscMemFlags", SetupVarGuid, 6, Bytes(5, 0));
    Fresh.Variables.Put(u"PwDisplay", SetupVarGuid, 6, Bytes(2, 0));
    Fresh.Variables.Put(u"RestoreApplyDisplay", SetupVarGuid, 6, Bytes(4, 0));
    // A board that declares the password or restore items open does not
    // open them on view-only pages.
    Fresh.SetupEntry.Extra = {{"PwDisplay", 1, 0}, {"RestoreApplyDisplay", 3, 0}};
    UINT64 Param = 0xFFFFFFFF;
    if (C.Admin) {
      ASSERT_EQ(Fresh.Passwords.SetPassword(u"AdminPW", reinterpret_cast<const CHAR16 *>(Right.c_str()), &Param),
                EFI_SUCCESS);
    }
    if (C.PowerOn) {
      ASSERT_EQ(Fresh.Passwords.SetPassword(u"PowerOnPW", u"P0werOnPass", &Param), EFI_SUCCESS);
    }
    Fresh.Passwords.CommitPendingPasswords(1);
    for (const Answer &Given : C.Answers) {
      Fresh.Dialogs.Queue(Given);
    }
    platform::BoardSetupEntry::Outcome Outcome = Fresh.RunBoardSetupEntry();
    EXPECT_EQ(Outcome.How, C.How);
    EXPECT_EQ(Outcome.Tries, C.Tries);
    const platform::Variable *Entry = Fresh.Variables.Find(u"SetupMiscMemFlags", SetupVarGuid);
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Bytes(Entry->Data.begin(), Entry->Data.begin() + 3), C.Expected);
    EXPECT_EQ(Entry->Attributes, 6u) << "the driver's attributes are kept";
    EXPECT_EQ(Entry->Data.size(), 5u);
    const platform::Variable *Items = Fresh.Variables.Find(u"PwDisplay", SetupVarGuid);
    ASSERT_NE(Items, nullptr);
    EXPECT_EQ(Items->Data, C.Expected[0] == 1 ? Bytes(2, 0) : Bytes(2, 1))
        << "view-only pages gray the password items";
    const platform::Variable *Restore = Fresh.Variables.Find(u"RestoreApplyDisplay", SetupVarGuid);
    ASSERT_NE(Restore, nullptr);
    EXPECT_EQ(Restore->Data, C.Expected[0] == 1 ? Bytes(4, 0) : Bytes(4, 1))
        << "view-only pages gray restoring settings and applying defaults";
    ASSERT_EQ(Fresh.Dialogs.Shown().size(), C.Tries);
    for (UINTN Try = 0; Try < C.Tries; Try++) {
      const platform::ShownDialog &Shown = Fresh.Dialogs.Shown()[Try];
      EXPECT_EQ(Shown.What, platform::ShownDialog::Kind::Password);
      EXPECT_EQ(Shown.Title.value_or(u""), u"BIOS Administrator Password");
      EXPECT_EQ(Shown.MaxLength, platform::PasswordService::MaxPasswordCharacters);
      ASSERT_EQ(Shown.Lines.size(), Try == 0 ? 1u : 2u);
      EXPECT_EQ(Shown.Lines.back().Text.value_or(u""), u"Enter BIOS Administrator Password");
      if (Try > 0) {
        EXPECT_EQ(Shown.Lines.front().Text.value_or(u""), u"Invalid Password") << "a retry says why";
      }
    }
    // Every typed entry was wiped before its buffer was freed.
    EXPECT_EQ(Fresh.Core.UnwipedSecretFrees(), 0u);
    for (const platform::FreedBlock &Freed : Fresh.Core.SecretFrees()) {
      EXPECT_TRUE(Freed.WasZeroed);
    }
    EXPECT_TRUE(Fresh.Core.Faults().empty());
  }
}

TEST_F(SetupEntryTest, SwitchedOffOrLockedLeavesTheDriversZeros) {
  SetPassword(u"AdminPW", u"Adm1nPass9");
  Boot.SetupEntry.Enabled = false;
  Boot.SetupEntry.Extra = {{"SetupMiscMemFlags", 3, 1}};
  EXPECT_EQ(Boot.RunBoardSetupEntry().How, Unlock::Off);
  EXPECT_EQ(Flags(), Bytes(5, 0));
  EXPECT_TRUE(Boot.Dialogs.Shown().empty());

  // Locked: no prompt and no password flag, but the board's feature flags.
  Boot.SetupEntry.Enabled = true;
  Boot.SetupEntry.SetsPasswordFlags = false;
  EXPECT_EQ(Boot.RunBoardSetupEntry().How, Unlock::Locked);
  EXPECT_EQ(Flags(), (Bytes{0, 0, 0, 1, 0}));
  EXPECT_TRUE(Boot.Dialogs.Shown().empty());
}

TEST_F(SetupEntryTest, AnUnreadablePasswordStoreKeepsThePagesViewOnly) {
  Boot.Variables.Put(platform::PasswordService::VariableName, platform::PasswordServiceVarGuid,
                     platform::PasswordService::VariableAttributes, Bytes(7, 0xAA));
  EXPECT_EQ(Boot.RunBoardSetupEntry().How, Unlock::UnreadablePasswords);
  EXPECT_EQ(Flags()[0], 0) << "nothing can be verified, so nothing is opened";
  EXPECT_EQ(Flags(u"PwDisplay"), Bytes(2, 1));
  EXPECT_TRUE(Boot.Dialogs.Shown().empty());
}

TEST_F(SetupEntryTest, FeatureFlagsTheBoardMaySet) {
  struct Case {
    const char *Store;
    UINTN Offset;
    bool Settable;
  };
  const Case Cases[] = {
      {"SetupMiscMemFlags", 3, true},  {"SetupMiscMemFlags", 4, true},  {"SecurtiyMemFlags", 8, true},
      {"PwDisplay", 1, true},          {"RestoreApplyDisplay", 3, true}, {"SetupMemFlags", 2, true},
      {"SetupMiscMemFlags", 0, false},  // derived from the passwords: no way around the prompt
      {"SetupMiscMemFlags", 2, false}, {"SecurtiyMemFlags", 2, false},  // a question's value
      {"SecurtiyMemFlags", 7, false},                                    // the driver's factory-access byte
      {"SetupMemFlags", 3, false},     {"PwDisplay", 2, false},          // past the end
      {"KV_BootOptions", 0, false},    {"", 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Store) + ":" + std::to_string(C.Offset));
    EXPECT_EQ(!platform::BoardSetupEntry::CheckExtraFlag(C.Store, C.Offset).has_value(), C.Settable);
  }
  Boot.SetupEntry.Extra = {{"SecurtiyMemFlags", 8, 1}, {"PwDisplay", 1, 1}, {"SecurtiyMemFlags", 7, 1}};
  Boot.RunBoardSetupEntry();
  EXPECT_EQ(Flags(u"SecurtiyMemFlags"), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1})) << "a refused byte is not written";
  EXPECT_EQ(Flags(u"PwDisplay"), (Bytes{0, 1}));
  // A flag variable the driver did not make is not created.
  Boot.Variables.Set(u"MudAndSysIdsDisplay", &SetupVarGuid, 6, 0, nullptr);
  Boot.SetupEntry.Extra = {{"MudAndSysIdsDisplay", 0, 1}};
  Boot.RunBoardSetupEntry();
  EXPECT_EQ(Boot.Variables.Find(u"MudAndSysIdsDisplay", SetupVarGuid), nullptr);
}

}  // namespace
