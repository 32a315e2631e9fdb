// The physical-presence lock policy, applied when the platform asks for the
// lock: the lifetime configuration, the platform's answer, the skip PPI and
// the command-enable rule.
#include <Ppi/LockPhysicalPresence.h>

#include <algorithm>

#include "TcgBoot.h"

namespace tcgtest {
namespace {

// Kept at file scope because the PPI callback receives only the services table and has nowhere to
// carry a per-case answer. The value outlives a test, so each case of the table sets it before it
// notifies.
bool LockAnswer = true;
BOOLEAN EFIAPI AnswerLock(const EFI_PEI_SERVICES **) { return LockAnswer ? TRUE : FALSE; }

// The built-in TPM that refuses some physical-presence values with
// TPM_BAD_PARAMETER without acting on them, as a TPM does with a setting it
// does not allow.
class RefusingTpm : public platform::TpmBackend {
 public:
  // The model is held by reference, so it must outlive this wrapper, and a test can read the
  // resulting flags straight from the model.
  RefusingTpm(platform::BuiltinTpm12 &Model, std::vector<UINT16> Values) : Inner(Model), Refused(std::move(Values)) {}
  bool PowerOn(std::string &Error) override { return Inner.PowerOn(Error); }
  std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) override {
    // The size is compared first, so the reads at offset 6 (the ordinal) and offset 10 (the
    // presence value) run only on a command of the right length. Other commands fall through to
    // the model.
    if (Command.size() == sizeof(TPM_CMD_PHYSICAL_PRESENCE) &&
        platform::GetBig32(Command, 6) == TSC_ORD_PhysicalPresence &&
        std::find(Refused.begin(), Refused.end(), platform::GetBig16(Command, 10)) != Refused.end()) {
      // Answered without passing the command on, so the model's flags stay as they were and a
      // refused lock is expected to leave Locked false.
      return platform::TpmResponse(TPM_BAD_PARAMETER);
    }
    return Inner.Execute(Command, Error);
  }
  std::string Name() const override { return "refusing builtin"; }

 private:
  platform::BuiltinTpm12 &Inner;
  std::vector<UINT16> Refused;
};

struct LockCase {
  const char *Name;
  bool LifetimeLock;
  bool CmdEnable;
  bool LockRequested;
  // Empty means that no skip answer is configured. True and false are both answers, and either one
  // costs a call to the skip PPI.
  std::optional<bool> Skip;
  std::vector<UINT16> Refused;  // the physical-presence values the TPM refuses
  // A refusal is kept as the result even when the lock that follows succeeds, which is why some
  // rows pair EFI_DEVICE_ERROR with Locked true.
  EFI_STATUS Expected;
  // Compared in order, and includes values the TPM refused, because the commands are recorded
  // whatever the answer to them is.
  std::vector<UINT16> Sent;  // the TSC_PhysicalPresence values sent
  bool Locked;               // presence locked for this boot afterwards
};

// 0x02A0 combines the TPM 1.2 bits 0x0200 (hardware disable), 0x0080 (lifetime lock) and 0x0020
// (command enable), so a fresh TPM that accepts it needs only 0x0004, the lock, afterwards. If it
// is refused and command enable is not already set, 0x0020 is sent by itself before the lock. Once
// the lifetime lock is set without command enable, nothing can be sent and a wanted lock ends in
// EFI_ABORTED.
const LockCase LockCases[] = {
    {"fresh TPM: lifetime configuration, then the lock", false, false, true, std::nullopt, {},
     EFI_SUCCESS, {0x02A0, 0x0004}, true},
    {"fresh TPM, no lock wanted: only the lifetime configuration", false, false, false, std::nullopt, {},
     EFI_SUCCESS, {0x02A0}, false},
    {"configured TPM with command enable: just the lock", true, true, true, std::nullopt, {}, EFI_SUCCESS,
     {0x0004}, true},
    {"configured TPM without command enable cannot be locked", true, false, true, std::nullopt, {},
     EFI_ABORTED, {}, false},
    {"configured TPM without command enable, no lock wanted", true, false, false, std::nullopt, {},
     EFI_SUCCESS, {}, false},
    {"skip PPI that says skip leaves presence unlocked", false, false, true, true, {}, EFI_SUCCESS,
     {0x02A0}, false},
    {"skip PPI that says go on", true, true, true, false, {}, EFI_SUCCESS, {0x0004}, true},
    // A refused lifetime configuration never keeps the lock from being sent.
    {"refused lifetime configuration: the lock is still sent, the refusal reported", false, true, true,
     std::nullopt, {0x02A0}, EFI_DEVICE_ERROR, {0x02A0, 0x0004}, true},
    {"refused lifetime configuration without command enable: command enable, then the lock", false, false, true,
     std::nullopt, {0x02A0}, EFI_DEVICE_ERROR, {0x02A0, 0x0020, 0x0004}, true},
    {"refused lifetime configuration, no lock wanted: the refusal is reported", false, true, false, std::nullopt,
     {0x02A0}, EFI_DEVICE_ERROR, {0x02A0}, false},
    {"refused configuration and command enable: the lock is still tried", false, false, true, std::nullopt,
     {0x02A0, 0x0020}, EFI_DEVICE_ERROR, {0x02A0, 0x0020, 0x0004}, false},
    {"refused lock after the configuration", false, false, true, std::nullopt, {0x0004}, EFI_DEVICE_ERROR,
     {0x02A0, 0x0004}, false},
};

class LockPolicy : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockPolicy, Notify) {
  const LockCase &Case = GetParam();
  platform::BuiltinTpm12 Model;
  Model.Permanent.PhysicalPresenceLifetimeLock = Case.LifetimeLock;
  Model.Permanent.PhysicalPresenceCmdEnable = Case.CmdEnable;
  RefusingTpm Tpm(Model, Case.Refused);
  platform::TcgPlatformSettings Settings;
  Settings.SkipLockAnswer = Case.Skip;
  TcgBoot Boot(Settings, &Tpm);
  // The two stages are run separately instead of through FullBoot, which also makes the platform
  // ask for the lock and would apply the policy before this case does.
  ASSERT_EQ(Boot.RunFromFlash(), EFI_SUCCESS);
  ASSERT_TRUE(Boot.RunFromMemory());
  // Drops the start-up traffic, so that only what the notification sends is compared below.
  Boot.Tis().Commands.clear();

  LockAnswer = Case.LockRequested;
  LOCK_PHYSICAL_PRESENCE_PPI Lock = {AnswerLock};
  EXPECT_EQ(StatusName(LockPhysicalPresenceNotify(Boot.Core.Services(), nullptr, &Lock)),
            StatusName(Case.Expected));
  std::vector<UINT16> Sent;
  // The handler also reads the TPM's flags, so the other ordinals are filtered out before the
  // comparison.
  for (const Bytes &Command : Boot.Tis().Commands) {
    if (platform::GetBig32(Command, 6) == TSC_ORD_PhysicalPresence) {
      Sent.push_back(platform::GetBig16(Command, 10));
    }
  }
  EXPECT_EQ(Sent, Case.Sent);
  EXPECT_EQ(Model.Volatile.PhysicalPresenceLock, Case.Locked);
  bool ConfigurationRefused = std::find(Case.Refused.begin(), Case.Refused.end(), 0x02A0) != Case.Refused.end();
  // The lifetime lock ends up set if it was set before or if 0x02A0 was accepted. A fresh TPM that
  // refuses 0x02A0 gives false || !true, so it stays clear.
  EXPECT_EQ(Model.Permanent.PhysicalPresenceLifetimeLock, Case.LifetimeLock || !ConfigurationRefused);
  // Case.Skip tests whether an answer exists, not what it is: a PPI that answers false still
  // counts one call. Without a lock request the PPI is not asked.
  EXPECT_EQ(Boot.Platform->SkipCalls, Case.Skip && Case.LockRequested ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockPolicy, ::testing::ValuesIn(LockCases),
                         [](const ::testing::TestParamInfo<LockCase> &Info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so two rows may not differ in
                           // punctuation alone. The cast keeps a negative char out of isalnum.
                           std::string Name;
                           for (const char *Text = Info.param.Name; *Text != '\0'; Text++) {
                             Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
                           }
                           return Name;
                         });

TEST(LockPolicyFailures, UnreadableFlagsAndARefusedLockAreReported) {
  {
    TcgBoot Boot;  // TPM never started: the flags cannot be read
    // Neither boot stage has run here, so the test requests the locality itself. The single
    // recorded command shows that the policy stops after the failed read and sends no presence
    // value.
    ASSERT_EQ(TpmRequestLocality0(), EFI_SUCCESS);
    LOCK_PHYSICAL_PRESENCE_PPI Lock = {AnswerLock};
    EXPECT_EQ(LockPhysicalPresenceNotify(Boot.Core.Services(), nullptr, &Lock), EFI_DEVICE_ERROR);
    EXPECT_TRUE(Boot.Tis().Commands.size() == 1);
  }
  {
    // Presence already locked for this boot: the TPM refuses a second lock.
    platform::BuiltinTpm12 Tpm;
    // With both flags set the policy goes straight to the lock. FullBoot sends it once, so the
    // direct call below is the second attempt.
    Tpm.Permanent.PhysicalPresenceLifetimeLock = true;
    Tpm.Permanent.PhysicalPresenceCmdEnable = true;
    TcgBoot Boot({}, &Tpm);
    Boot.FullBoot();
    ASSERT_TRUE(Tpm.Volatile.PhysicalPresenceLock);
    LockAnswer = true;
    LOCK_PHYSICAL_PRESENCE_PPI Lock = {AnswerLock};
    EXPECT_EQ(LockPhysicalPresenceNotify(Boot.Core.Services(), nullptr, &Lock), EFI_DEVICE_ERROR);
  }
  {
    TcgBoot Boot;
    Boot.FullBoot();
    // Set after FullBoot so that the boot itself is undisturbed. LockAnswer is still true from the
    // block above, and the timeout comes back as EFI_TIMEOUT, not as EFI_DEVICE_ERROR.
    Boot.Faults().ResponseNeverComes = true;
    LOCK_PHYSICAL_PRESENCE_PPI Lock = {AnswerLock};
    EXPECT_EQ(LockPhysicalPresenceNotify(Boot.Core.Services(), nullptr, &Lock), EFI_TIMEOUT);
  }
}

TEST(LockPolicyFailures, TheNotificationThroughThePlatformLocksAFreshTpm) {
  // Here the handler is reached through the platform's own notification instead of a direct call.
  // The permanent flags show the effect of 0x02A0, and the volatile one that of the lock after it.
  platform::BuiltinTpm12 Tpm;
  TcgBoot Boot({}, &Tpm);
  Boot.FullBoot();
  EXPECT_EQ(Boot.Platform->LockCalls, 1u);
  EXPECT_TRUE(Tpm.Permanent.PhysicalPresenceLifetimeLock);
  EXPECT_TRUE(Tpm.Permanent.PhysicalPresenceCmdEnable);
  EXPECT_FALSE(Tpm.Permanent.PhysicalPresenceHwEnable);
  EXPECT_TRUE(Tpm.Volatile.PhysicalPresenceLock);
}

}  // namespace
}  // namespace tcgtest
