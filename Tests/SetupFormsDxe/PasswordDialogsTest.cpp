// BIOS password dialogs against the platform's password service and
// scripted popups: every outcome of create, change, clear, the jumper check
// and the administrator check, the pending passwords a save commits, and
// what survives a reboot.
#include <Platform/Common/HostTools.h>
#include <SetupVariables/SetupStores.h>

#include <algorithm>

#include "DialogFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

CHAR16 AdminName[] = u"AdminPW";
CHAR16 PowerOnName[] = u"PowerOnPW";

// KV_SecurityOptions: minimum length, the four character classes, spaces,
// and the clear-password jumper (byte 11).
Bytes SecurityOptions(UINT16 MinimumLength = 8, bool AllClasses = false, UINT8 Jumper = 0) {
  Bytes Options(15, 0);
  Options[0] = static_cast<UINT8>(MinimumLength);
  Options[1] = static_cast<UINT8>(MinimumLength >> 8);
  for (size_t Byte = 2; Byte <= 5; Byte++) {
    Options[Byte] = AllClasses ? 1 : 0;
  }
  Options[11] = Jumper;
  return Options;
}

class PasswordDialogsTest : public DialogFixture {
 protected:
  void SetUp() override {
    PutVariable(SetupVarGuid, u"KV_SecurityOptions", SecurityOptions(), NV_BS_RT);
    // The flows do not depend on the cost of the hash; the reboot test runs
    // at the service's own count.
    Boot.Passwords.Iterations = 1000;
    StartDriver();
    OpenFormSet(SECURITY_ROW);
  }

  // Creates and commits a password, as a create and a save do.
  void SetCommitted(CHAR16 *Name, const std::u16string &Password) {
    Queue({Typed(Password), Typed(Password)});
    ASSERT_EQ(CreatePasswordDialog(Name), EFI_SUCCESS);
    ApplyPendingPasswords(1);
    PendingPasswordFlag = 0;
    ASSERT_EQ(Boot.Passwords.StoredSet(Name), true);
  }

  // The password dialog at Index: its title and its one prompt.
  void ExpectPasswordDialog(size_t Index, EFI_STRING_ID Title, EFI_STRING_ID Prompt) {
    ASSERT_LT(Index, Dialogs().size());
    const Shown &Dialog = Dialogs()[Index];
    EXPECT_EQ(Dialog.What, Shown::Kind::Password);
    EXPECT_EQ(Dialog.Title.value_or(u"<null>"), English(Title));
    EXPECT_EQ(LineTexts(Dialog), std::vector<std::u16string>{English(Prompt)});
    EXPECT_EQ(Dialog.MaxLength, 32);
  }

  // One row of a failure table: the answers, the result, and the one
  // message (0: none) or the policy dialog the user sees last.
  struct Row {
    const char *Name;
    std::vector<Answer> Answers;
    EFI_STATUS Status;
    EFI_STRING_ID Message;
    bool Policy;
  };
  void RunRow(const Row &Each, EFI_STATUS (*Dialog)(CHAR16 *), CHAR16 *Name, EFI_STRING_ID Title) {
    SCOPED_TRACE(Each.Name);
    size_t Before = Dialogs().size();
    for (const Answer &A : Each.Answers) {
      Boot.Dialogs.Queue(A);
    }
    EXPECT_EQ(Dialog(Name), Each.Status);
    ASSERT_GT(Dialogs().size(), Before);
    const Shown &Last = Dialogs().back();
    if (Each.Message != 0) {
      ExpectMessage(Last, Title, Each.Message);
    } else if (Each.Policy) {
      EXPECT_EQ(Last.What, Shown::Kind::PasswordMessage);
      EXPECT_EQ(Last.Title.value_or(u"<null>"), English(931));
    } else {
      EXPECT_EQ(Last.What, Shown::Kind::Password);
    }
  }
};

TEST_F(PasswordDialogsTest, CreateAsksTwiceAndKeepsThePasswordPendingUntilTheSave) {
  Queue({Typed(u"Secret12"), Typed(u"Secret12")});
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 2u);
  ExpectPasswordDialog(0, 805, 811);
  ExpectPasswordDialog(1, 805, 813);
  EXPECT_EQ(PendingPasswordFlag, 1);
  ASSERT_EQ(Boot.PasswordNotify.Calls.size(), 1u);
  EXPECT_EQ(Boot.PasswordNotify.Calls[0].Name, u"AdminPW");
  EXPECT_EQ(Boot.PasswordNotify.Calls[0].Set, 1);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), true);
  EXPECT_EQ(Boot.Passwords.StoredSet(u"AdminPW"), false);
  // Both entries were wiped over their whole length (the fixture checks the
  // bytes of every one): 8 characters and the NUL.
  auto Frees = Boot.Core.SecretFrees();
  ASSERT_EQ(Frees.size(), 2u);
  EXPECT_EQ(Frees[0].Size, 18u);
  EXPECT_EQ(Boot.Dialogs.Transcript().find("Secret12"), std::string::npos);

  // The next successful save commits it, whichever store it saves.
  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  EXPECT_EQ(PendingPasswordFlag, 0);
  EXPECT_EQ(Boot.Passwords.Commits, std::vector<UINT8>{1});
  EXPECT_EQ(Boot.Passwords.StoredSet(u"AdminPW"), true);
}

TEST_F(PasswordDialogsTest, CreateFailuresChangeNothing) {
  const Row Rows[] = {
      {"entries differ", {Typed(u"Secret12"), Typed(u"Secret13"), Ok()}, EFI_SUCCESS, 814, false},
      // The shorter entry is the start of the longer: lengths are compared too.
      {"second entry longer", {Typed(u"Secret12"), Typed(u"Secret123"), Ok()}, EFI_SUCCESS, 814, false},
      {"second entry shorter", {Typed(u"Secret123"), Typed(u"Secret12"), Ok()}, EFI_SUCCESS, 814, false},
      {"first entry empty", {Answer::Nothing(), Typed(u"Secret12"), Ok()}, EFI_SUCCESS, 815, false},
      {"second entry empty", {Typed(u"Secret12"), Answer::Nothing(), Ok()}, EFI_SUCCESS, 815, false},
      {"first popup cancelled", {Answer::Cancelled()}, EFI_ABORTED, 0, false},
      {"second popup cancelled", {Typed(u"Secret12"), Answer::Cancelled()}, EFI_ABORTED, 0, false},
      {"too short for the policy", {Typed(u"Sec1"), Typed(u"Sec1"), Ok()}, EFI_SECURITY_VIOLATION, 0, true},
      {"spaces not allowed", {Typed(u"Secret 12"), Typed(u"Secret 12"), Ok()}, EFI_SECURITY_VIOLATION, 0, true},
  };
  for (const Row &Each : Rows) {
    RunRow(Each, CreatePasswordDialog, PowerOnName, 806);
  }
  EXPECT_EQ(PendingPasswordFlag, 0);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), false);
  EXPECT_TRUE(Boot.PasswordNotify.Calls.empty());
  ExpectPasswordDialog(0, 806, 812);
  ExpectPasswordDialog(1, 806, 813);
}

TEST_F(PasswordDialogsTest, CreateIsRefusedBeforeAnyPopup) {
  SetCommitted(AdminName, u"Secret12");
  size_t Shown = Dialogs().size();
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_ALREADY_STARTED);
  Boot.Passwords.ChangeAllowed = EFI_ACCESS_DENIED;
  EXPECT_EQ(CreatePasswordDialog(PowerOnName), EFI_WRITE_PROTECTED);
  EXPECT_EQ(ChangePasswordDialog(AdminName), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Dialogs().size(), Shown);
  // EFI_ALREADY_STARTED lets the dialogs run.
  Boot.Passwords.ChangeAllowed = EFI_ALREADY_STARTED;
  Queue({Typed(u"Power123"), Typed(u"Power123")});
  EXPECT_EQ(CreatePasswordDialog(PowerOnName), EFI_SUCCESS);
}

TEST_F(PasswordDialogsTest, WithoutTheServiceOrThePopupTheDialogsAreNotFound) {
  for (bool ServicePresent : {false, true}) {
    platform::DxeBoot Other;
    Other.Passwords.Present = ServicePresent;
    Other.Dialogs.InstallPasswordPopup = !ServicePresent;
    ASSERT_EQ(Other.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
    EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_NOT_FOUND);
    EXPECT_EQ(ChangePasswordDialog(AdminName), EFI_NOT_FOUND);
    // No service: no password can be set, the restore may go on; no popup
    // with a password set would refuse, but none is set here.
    EXPECT_EQ(VerifyAdminPassword(), TRUE);
    EXPECT_TRUE(Other.Dialogs.Shown().empty());
  }
}

TEST_F(PasswordDialogsTest, AllocationFailuresInTheMessagesStillWipeTheEntries) {
  // No line record for the mismatch message and no line array for the
  // policy dialog: the message shows no line, the policy dialog none at all.
  Boot.Core.FailAllocation = [](UINTN Size) { return Size == sizeof(DialogLine) || Size == 10 * sizeof(void *); };
  Queue({Typed(u"Secret12"), Typed(u"Secret13"), Ok()});
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SUCCESS);
  EXPECT_TRUE(Dialogs().back().Lines.empty());
  Queue({Typed(u"Sec1"), Typed(u"Sec1")});
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(Dialogs().back().What, Shown::Kind::Password);
  Boot.Core.FailAllocation = nullptr;
  EXPECT_EQ(Boot.Core.SecretFrees().size(), 4u);  // each wiped: the fixture checks the bytes
}

TEST_F(PasswordDialogsTest, ThePolicyDialogListsEveryRequirement) {
  PutVariable(SetupVarGuid, u"KV_SecurityOptions", SecurityOptions(8, true), NV_BS_RT);
  Queue({Typed(u"password"), Typed(u"password"), Ok()});
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SECURITY_VIOLATION);
  const Shown &Policy = Dialogs().back();
  EXPECT_EQ(Policy.What, Shown::Kind::PasswordMessage);
  EXPECT_EQ(Policy.Title.value_or(u"<null>"), English(931));
  EXPECT_EQ(LineTexts(Policy), (std::vector<std::u16string>{English(820), English(821), English(822) + u" : 8 characters",
                                                            English(932), English(933), English(934), English(935),
                                                            English(823)}));
  ASSERT_EQ(Policy.Options.size(), 1u);
  EXPECT_EQ(Policy.Options[0].value_or(u"<null>"), English(816));

  // Spaces allowed and no class required: three lines.
  Bytes Options = SecurityOptions(12);
  Options[6] = 1;
  PutVariable(SetupVarGuid, u"KV_SecurityOptions", Options, NV_BS_RT);
  Queue({Typed(u"Secret12"), Typed(u"Secret12"), Ok()});
  EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(LineTexts(Dialogs().back()),
            (std::vector<std::u16string>{English(820), English(821), English(822) + u" : 12 characters"}));
}

TEST_F(PasswordDialogsTest, ChangeOutcomes) {
  SetCommitted(AdminName, u"Secret12");
  const Row Rows[] = {
      {"old password wrong", {Typed(u"Wrong123"), Ok()}, EFI_SUCCESS, 819, false},
      {"old password empty", {Answer::Nothing(), Ok()}, EFI_SUCCESS, 819, false},
      {"old popup cancelled", {Answer::Cancelled()}, EFI_ABORTED, 0, false},
      {"new entries differ", {Typed(u"Secret12"), Typed(u"Better34"), Typed(u"Better35"), Ok()}, EFI_SUCCESS, 814, false},
      {"new entries of different lengths", {Typed(u"Secret12"), Typed(u"Better34"), Typed(u"Better345"), Ok()},
       EFI_SUCCESS, 814, false},
      {"one new entry empty", {Typed(u"Secret12"), Typed(u"Better34"), Answer::Nothing(), Ok()}, EFI_SUCCESS, 814, false},
      {"new popup cancelled", {Typed(u"Secret12"), Answer::Cancelled()}, EFI_ABORTED, 0, false},
      {"new password breaks the policy", {Typed(u"Secret12"), Typed(u"Bad"), Typed(u"Bad"), Ok()},
       EFI_SECURITY_VIOLATION, 0, true},
  };
  for (const Row &Each : Rows) {
    RunRow(Each, ChangePasswordDialog, AdminName, 808);
  }
  EXPECT_EQ(PendingPasswordFlag, 0);
  ExpectPasswordDialog(0 + 2, 808, 817);

  // The change itself: pending, no notification.
  size_t First = Dialogs().size();
  size_t Freed = Boot.Core.SecretFrees().size();
  Queue({Typed(u"Secret12"), Typed(u"Better34"), Typed(u"Better34")});
  EXPECT_EQ(ChangePasswordDialog(AdminName), EFI_SUCCESS);
  ExpectPasswordDialog(First, 808, 817);
  ExpectPasswordDialog(First + 1, 808, 818);
  ExpectPasswordDialog(First + 2, 808, 813);
  EXPECT_EQ(PendingPasswordFlag, 1);
  EXPECT_EQ(Boot.PasswordNotify.Calls.size(), 1u);  // only the create's
  // Three entries, each wiped (the fixture checks their bytes).
  EXPECT_EQ(Boot.Core.SecretFrees().size(), Freed + 3);
}

TEST_F(PasswordDialogsTest, TwoEmptyNewEntriesClearThePassword) {
  SetCommitted(PowerOnName, u"Power123");
  Queue({Typed(u"Power123"), Answer::Nothing(), Answer::Nothing()});
  EXPECT_EQ(ChangePasswordDialog(PowerOnName), EFI_SUCCESS);
  ExpectPasswordDialog(0 + 2, 810, 817);
  EXPECT_EQ(PendingPasswordFlag, 1);
  ASSERT_EQ(Boot.PasswordNotify.Calls.size(), 2u);
  EXPECT_EQ(Boot.PasswordNotify.Calls[1].Name, u"PowerOnPW");
  EXPECT_EQ(Boot.PasswordNotify.Calls[1].Set, 0);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), false);
  EXPECT_EQ(Boot.Passwords.StoredSet(u"PowerOnPW"), true);
}

TEST_F(PasswordDialogsTest, ChangingAPasswordThatIsNotSetSaysInvalidPassword) {
  Queue({Typed(u"Anything1"), Ok()});
  EXPECT_EQ(ChangePasswordDialog(PowerOnName), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 2u);
  ExpectPasswordDialog(0, 810, 817);
  ExpectMessage(Dialogs()[1], 810, 819);
  EXPECT_EQ(PendingPasswordFlag, 0);
}

TEST_F(PasswordDialogsTest, TheClearPasswordJumper) {
  struct Case {
    const char *Name;
    UINT8 Jumper;   // byte 11 of the browser's copy
    UINT8 Removed;  // the platform query's answer
    EFI_STATUS Status;
    bool Dialog;
  };
  const Case Cases[] = {
      {"honoured and removed", 1, 1, EFI_INVALID_PARAMETER, true},
      {"honoured and in place", 1, 0, EFI_SUCCESS, false},
      {"ignored and removed", 0, 1, EFI_SUCCESS, false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    Bytes Options = SecurityOptions(8, false, Each.Jumper);
    ASSERT_TRUE(SetBrowserStore(&SetupVarGuid, u"KV_SecurityOptions", Options.size(), Options.data()));
    Boot.PlatformQuery.Results[PLATFORM_QUERY_JUMPER_REMOVED] = Each.Removed;
    size_t Before = Dialogs().size();
    if (Each.Dialog) {
      Queue({Ok()});
    }
    EXPECT_EQ(CheckClearPasswordJumper(), Each.Status);
    ASSERT_EQ(Dialogs().size(), Before + (Each.Dialog ? 1 : 0));
    if (Each.Dialog) {
      const Shown &Dialog = Dialogs().back();
      EXPECT_EQ(Dialog.Title.value_or(u"<null>"), English(960));
      EXPECT_EQ(LineTexts(Dialog), (std::vector<std::u16string>{English(957), English(958), English(959)}));
      EXPECT_EQ(Dialog.Options[0].value_or(u"<null>"), English(961));
    }
  }
  EXPECT_EQ(Boot.PlatformQuery.Received.back().Function, PLATFORM_QUERY_JUMPER_REMOVED);

  // Without the browser's copy: refused without a dialog.
  Boot.Browser.Discard();
  EXPECT_EQ(CheckClearPasswordJumper(), EFI_INVALID_PARAMETER);
}

TEST_F(PasswordDialogsTest, TheAdministratorCheckBeforeARestore) {
  // No administrator password: the restore may go on without a popup.
  EXPECT_EQ(VerifyAdminPassword(), TRUE);
  EXPECT_TRUE(Dialogs().empty());

  SetCommitted(AdminName, u"Secret12");
  PutSetupVariable(u"KV_AudioAlert", {1, 1});
  size_t Before = Dialogs().size();
  Queue({Typed(u"Secret12")});
  EXPECT_EQ(VerifyAdminPassword(), TRUE);
  ExpectPasswordDialog(Before, 805, 811);
  EXPECT_EQ(Boot.AudioAlert.SuccessAlerts, 1u);

  Queue({Typed(u"Secret13"), Ok()});
  EXPECT_EQ(VerifyAdminPassword(), FALSE);
  ExpectMessage(Dialogs().back(), 805, 819);
  EXPECT_EQ(Boot.AudioAlert.FailureAlerts, 1u);

  // A cancelled popup declines without a message.
  Before = Dialogs().size();
  Queue({Answer::Cancelled()});
  EXPECT_EQ(VerifyAdminPassword(), FALSE);
  EXPECT_EQ(Dialogs().size(), Before + 1);

  // A system management command in progress asks for nothing.
  PutSetupVariable(u"SmcInProgress", {1});
  EXPECT_EQ(VerifyAdminPassword(), TRUE);
  EXPECT_EQ(Dialogs().size(), Before + 1);
}

TEST_F(PasswordDialogsTest, AlertsStayQuietWhenTheSettingIsOff) {
  SetCommitted(AdminName, u"Secret12");
  PutSetupVariable(u"KV_AudioAlert", {1, 0});
  Queue({Typed(u"Secret13"), Ok()});
  EXPECT_EQ(VerifyAdminPassword(), FALSE);
  EXPECT_EQ(Boot.AudioAlert.FailureAlerts + Boot.AudioAlert.SuccessAlerts, 0u);
}

TEST_F(PasswordDialogsTest, DroppedPendingPasswordsAndTheSecurityOptionsAfterFactoryAccess) {
  Queue({Typed(u"Secret12"), Typed(u"Secret12")});
  ASSERT_EQ(CreatePasswordDialog(AdminName), EFI_SUCCESS);
  ApplyPendingPasswords(0);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), false);
  EXPECT_EQ(PendingPasswordFlag, 1) << "the flag is left for the caller";

  // Leaving factory access during the commit: the browser shows the stored
  // security options again.
  Boot.Factory.Behaviour = platform::FactoryAccessDouble::Mode::True;
  Boot.Passwords.AfterCommit = [this] { Boot.Factory.Behaviour = platform::FactoryAccessDouble::Mode::False; };
  Bytes Edited = SecurityOptions(20);
  ASSERT_TRUE(SetBrowserStore(&SetupVarGuid, u"KV_SecurityOptions", Edited.size(), Edited.data()));
  ApplyPendingPasswords(1);
  EXPECT_EQ(Boot.Browser.FindStore(SetupVarGuid, u"KV_SecurityOptions")->Pending, SecurityOptions());
}

// The dialogs speak the platform language: de-DE has its own texts for
// them (the driver's reads fall back to English only for the ids a language
// lacks, which the package tests show).
TEST_F(PasswordDialogsTest, DialogTextsFollowThePlatformLanguage) {
  SetPlatformLanguage("de-DE");
  auto German = [&](EFI_STRING_ID Id) {
    auto Text = StringIn("de-DE", Id);
    EXPECT_TRUE(Text.has_value()) << Id;
    return Text.value_or(u"<none>");
  };
  ASSERT_NE(German(805), English(805));
  SetCommitted(AdminName, u"Secret12");
  Queue({Typed(u"Secret13"), Ok()});
  EXPECT_EQ(VerifyAdminPassword(), FALSE);
  ASSERT_EQ(Dialogs().size(), 4u);
  const EFI_STRING_ID Lines[] = {811, 813, 811, 819};
  for (size_t I = 0; I < Dialogs().size(); I++) {
    EXPECT_EQ(Dialogs()[I].Title.value_or(u"<null>"), German(805)) << I;
    EXPECT_EQ(LineTexts(Dialogs()[I]), std::vector<std::u16string>{German(Lines[I])}) << I;
  }
  ASSERT_EQ(Dialogs()[3].Options.size(), 1u);
  EXPECT_EQ(Dialogs()[3].Options[0].value_or(u"<null>"), German(816));
}

// Whole boots with the variable store in a file: what a save commits
// survives a reboot, what was left unsaved is gone, and the store never
// holds a password's text.
class PasswordRebootTest : public ::testing::Test {
 protected:
  platform::TempDir Folder{"dialogs"};
  std::string VarsFile() const { return Folder.File("vars.bin"); }

  struct Session {
    platform::DxeBoot Boot;
    explicit Session(const std::string &Path) {
      std::string Error;
      EXPECT_TRUE(Boot.Variables.BindFile(Path, Error)) << Error;
      EXPECT_EQ(Boot.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
      EXPECT_EQ(Boot.Browser.Open(SetupFormsPrivates[SECURITY_ROW].HiiHandle), EFI_SUCCESS);
    }
    void Answer(std::initializer_list<std::u16string> Texts) {
      for (const std::u16string &Text : Texts) {
        Boot.Dialogs.Queue(platform::DialogAnswer::Typed(Text));
      }
    }
    ~Session() {
      for (const std::string &Fault : Boot.Dialogs.ScriptFaults()) {
        ADD_FAILURE() << Fault;
      }
      for (const platform::FreedBlock &Block : Boot.Core.SecretFrees()) {
        EXPECT_TRUE(Block.WasZeroed);
      }
    }
  };

  // Neither the UTF-16 nor the ASCII bytes of Text anywhere in the file.
  void ExpectNotInFile(const std::string &Text) {
    std::string Error;
    auto File = platform::ReadWholeFile(VarsFile(), platform::VariableStore::MaxFileSize, Error);
    ASSERT_TRUE(File.has_value()) << Error;
    std::string Wide;
    for (char C : Text) {
      Wide += C;
      Wide += '\0';
    }
    std::string Bytes(File->begin(), File->end());
    EXPECT_EQ(Bytes.find(Wide), std::string::npos) << "the store file holds " << Text << " as UTF-16";
    EXPECT_EQ(Bytes.find(Text), std::string::npos) << "the store file holds " << Text;
  }
};

TEST_F(PasswordRebootTest, CreateSaveRebootChangeSaveRebootVerify) {
  ASSERT_TRUE(Folder.Ok());
  {
    Session First(VarsFile());
    EXPECT_EQ(First.Boot.Passwords.Iterations, platform::PasswordService::DefaultIterations);
    ASSERT_EQ(First.Boot.Variables.Set(u"KV_SecurityOptions", &SetupVarGuid, NV_BS_RT, 15,
                                       SecurityOptions().data()),
              EFI_SUCCESS);
    ASSERT_EQ(First.Boot.Browser.Open(SetupFormsPrivates[SECURITY_ROW].HiiHandle), EFI_ALREADY_STARTED);
    First.Boot.Browser.Discard();
    ASSERT_EQ(First.Boot.Browser.Open(SetupFormsPrivates[SECURITY_ROW].HiiHandle), EFI_SUCCESS);
    First.Answer({u"Secret12", u"Secret12"});
    EXPECT_EQ(CreatePasswordDialog(AdminName), EFI_SUCCESS);
    EXPECT_EQ(First.Boot.Browser.Save(), EFI_SUCCESS);
    EXPECT_EQ(First.Boot.Passwords.StoredSet(u"AdminPW"), true);
  }
  ExpectNotInFile("Secret12");
  {
    Session Second(VarsFile());
    EXPECT_EQ(Second.Boot.Passwords.StoredSet(u"AdminPW"), true);
    Second.Answer({u"Secret12", u"Better34", u"Better34"});
    EXPECT_EQ(ChangePasswordDialog(AdminName), EFI_SUCCESS);
    // Before the save the store still holds the old password.
    auto Stored = Second.Boot.Variables.Find(platform::PasswordService::VariableName,
                                             platform::PasswordServiceVarGuid)->Data;
    EXPECT_EQ(Second.Boot.Browser.Save(), EFI_SUCCESS);
    EXPECT_NE(Second.Boot.Variables.Find(platform::PasswordService::VariableName,
                                         platform::PasswordServiceVarGuid)->Data,
              Stored);
  }
  ExpectNotInFile("Better34");
  {
    Session Third(VarsFile());
    Third.Answer({u"Better34"});
    EXPECT_EQ(VerifyAdminPassword(), TRUE);
    Third.Answer({u"Secret12"});
    Third.Boot.Dialogs.Queue(platform::DialogAnswer::Choice(0));
    EXPECT_EQ(VerifyAdminPassword(), FALSE);
    // A create left without saving ...
    Third.Answer({u"Power123", u"Power123"});
    EXPECT_EQ(CreatePasswordDialog(PowerOnName), EFI_SUCCESS);
    EXPECT_EQ(Third.Boot.Passwords.EffectiveSet(u"PowerOnPW"), true);
  }
  {
    // ... is gone after the next boot.
    Session Fourth(VarsFile());
    EXPECT_EQ(Fourth.Boot.Passwords.StoredSet(u"PowerOnPW"), false);
    Fourth.Answer({u"Power123"});
    Fourth.Boot.Dialogs.Queue(platform::DialogAnswer::Choice(0));
    EXPECT_EQ(ChangePasswordDialog(PowerOnName), EFI_SUCCESS);
    EXPECT_EQ(Fourth.Boot.Dialogs.Shown().back().Lines[0].Text.value_or(u""), u"Invalid Password");
  }
}

}  // namespace
