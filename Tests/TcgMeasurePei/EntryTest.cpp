// The entry point's decision tree: the flash, memory and S3-resume
// invocations, and every failing step of the TPM start-up.
#include <Platform/Common/Text.h>
#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/LockPhysicalPresence.h>
#include <Ppi/Pcd.h>

#include "TcgBoot.h"

namespace tcgtest {
namespace {

using platform::TcgPlatformSettings;
using platform::TisFaults;

// Drives the module's entry point through emulated boots and checks what each leaves behind: the
// commands sent, the PPIs installed, the error HOB, the status codes and the request to be
// shadowed. A table covers the first invocation, from flash; separate tests cover the second, from
// memory, which registers the notifications that lock and measure. The usual order is settings,
// TcgBoot, TPM preparation, faults, then the run, because a later step works on the state left by
// the earlier ones. S3 resume and the fixed GUIDs have their own tests at the end.
constexpr UINT32 GetCap = TPM_ORD_GetCapability;
constexpr UINT32 Startup = TPM_ORD_Startup;
constexpr UINT32 SelfTest = TPM_ORD_ContinueSelfTest;

// One row of the decision table: the first five fields set up the boot, the rest are what it must
// leave behind. Rows are initialized by position, so a field added or moved here has to be added
// or moved in each row.
struct EntryCase {
  const char *Name;
  EFI_BOOT_MODE BootMode;
  UINT8 Policy;
  // Has no effect in S3 rows, where the saved-state preparation is chosen instead.
  bool TpmStarted;                   // the TPM has seen TPM_Startup already
  void (*Arrange)(TcgPlatformSettings &, TisFaults &);
  EFI_STATUS FlashStatus;
  // Compared as a whole, so both the order and the absence of further commands are checked.
  std::vector<UINT32> Ordinals;      // the commands sent by the first invocation
  std::optional<UINT16> StartupType; // the type of the TPM_Startup sent, if any
  bool Initialized;                  // TPM-initialized PPI installed
  bool Done;                         // TPM-initialization-done PPI installed
  bool ErrorRecorded;                // error HOB and status code
};

// For rows without a fault; Arrange is called unconditionally and must not be null.
void Nothing(TcgPlatformSettings &, TisFaults &) {}

// The last three columns form three patterns. Success gives true, true, false. A module that
// declines to act, for a different TPM instance or a missing PI PCD PPI, gives false, false,
// false. A failed start-up gives false, true, true: the done PPI tells that the attempt is over,
// not that it worked.
const EntryCase EntryCases[] = {
    {"normal boot starts an unstarted TPM with ST_CLEAR and runs its self-test", BOOT_WITH_FULL_CONFIGURATION, 1,
     false, Nothing, EFI_SUCCESS, {GetCap, Startup, SelfTest}, TPM_ST_CLEAR, true, true, false},
    {"normal boot sends no TPM_Startup to a TPM that reports its flags", BOOT_WITH_FULL_CONFIGURATION, 1, true,
     Nothing, EFI_SUCCESS, {GetCap, SelfTest}, std::nullopt, true, true, false},
    {"policy other than 1 sends no start-up at all", BOOT_WITH_FULL_CONFIGURATION, 0, true, Nothing, EFI_SUCCESS,
     {SelfTest}, std::nullopt, true, true, false},
    {"S3 resume with policy 1 restores the saved state and skips the self-test", BOOT_ON_S3_RESUME, 1, false,
     Nothing, EFI_SUCCESS, {Startup}, TPM_ST_STATE, true, true, false},
    {"S3 resume with another policy sends nothing", BOOT_ON_S3_RESUME, 2, false, Nothing, EFI_SUCCESS, {},
     std::nullopt, true, true, false},
    {"a configured TPM that is not a TPM 1.2 is left alone", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &S, TisFaults &) { S.TpmInstance.Data1 ^= 1; }, EFI_UNSUPPORTED, {}, std::nullopt,
     false, false, false},
    {"without the PI PCD PPI the module does nothing", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &S, TisFaults &) { S.PcdPpi = false; }, EFI_NOT_FOUND, {}, std::nullopt, false, false,
     false},
    {"without the policy PCD PPI the start-up fails", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &S, TisFaults &) { S.PlatformPcdPpi = false; }, EFI_NOT_FOUND, {}, std::nullopt, false,
     true, true},
    {"no TPM on the bus", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) { F.NoTpm = true; }, EFI_NOT_FOUND, {}, std::nullopt, false, true,
     true},
    {"locality 0 never granted", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) { F.LocalityNeverGranted = true; }, EFI_TIMEOUT, {}, std::nullopt,
     false, true, true},
    {"start-up that never answers", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) {
       F.ResponseNeverComes = true;
       // Limited to this ordinal so that GetCapability is still answered; the timeout then falls
       // on TPM_Startup and no self-test follows.
       F.OnlyOrdinal = TPM_ORD_Startup;
     },
     EFI_TIMEOUT, {GetCap, Startup}, TPM_ST_CLEAR, false, true, true},
    {"S3 start-up answered with a bad tag", BOOT_ON_S3_RESUME, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) { F.ResponseTag = 0x00C1; }, EFI_DEVICE_ERROR, {Startup},
     TPM_ST_STATE, false, true, true},
    {"self-test that never answers", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) {
       F.ResponseNeverComes = true;
       // Both earlier commands succeed, which shows that a good start-up alone does not get the
       // initialized PPI installed.
       F.OnlyOrdinal = TPM_ORD_ContinueSelfTest;
     },
     EFI_TIMEOUT, {GetCap, Startup, SelfTest}, TPM_ST_CLEAR, false, true, true},
    // The TPM's return codes of the start-up steps.
    {"start-up refused by the TPM", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) {
       F.ResponseCode = TPM_FAIL;
       // A refusal is a well-formed answer with an error code, and it ends in EFI_DEVICE_ERROR
       // where silence ends in EFI_TIMEOUT.
       F.OnlyOrdinal = TPM_ORD_Startup;
     },
     EFI_DEVICE_ERROR, {GetCap, Startup}, TPM_ST_CLEAR, false, true, true},
    {"self-test refused by the TPM", BOOT_WITH_FULL_CONFIGURATION, 1, false,
     [](TcgPlatformSettings &, TisFaults &F) {
       F.ResponseCode = TPM_FAILEDSELFTEST;
       F.OnlyOrdinal = TPM_ORD_ContinueSelfTest;
     },
     EFI_DEVICE_ERROR, {GetCap, Startup, SelfTest}, TPM_ST_CLEAR, false, true, true},
    {"policy other than 1 on an unstarted TPM: the self-test is refused", BOOT_WITH_FULL_CONFIGURATION, 0, false,
     Nothing, EFI_DEVICE_ERROR, {SelfTest}, std::nullopt, false, true, true},
    {"a started TPM answers start-up with INVALID_POSTINIT, which is no error", BOOT_WITH_FULL_CONFIGURATION, 1,
     true,
     [](TcgPlatformSettings &, TisFaults &F) {
       F.ResponseCode = TPM_FAIL;  // the flags cannot be read, so start-up is sent
       // TPM_Startup is outside the fault, so its answer comes from the TPM itself, which was
       // started during preparation. The module carries on to the self-test.
       F.OnlyOrdinal = TPM_ORD_GetCapability;
     },
     EFI_SUCCESS, {GetCap, Startup, SelfTest}, TPM_ST_CLEAR, true, true, false},
};

class EntryDecisions : public ::testing::TestWithParam<EntryCase> {};

// Prepares the TPM as the row asks, runs the module once from flash and compares the traces it
// left.
TEST_P(EntryDecisions, FirstInvocation) {
  const EntryCase &Case = GetParam();
  TcgPlatformSettings Settings;
  Settings.BootMode = Case.BootMode;
  Settings.InitPolicy = Case.Policy;
  TisFaults Faults;
  // Settings must be complete before TcgBoot is built from them; Faults waits in a local until the
  // preparation is over.
  Case.Arrange(Settings, Faults);
  TcgBoot Boot(Settings);
  // An S3 resume restores saved state, so the TPM must have saved some before the module runs.
  if (Case.BootMode == BOOT_ON_S3_RESUME) {
    std::string Error;
    ASSERT_TRUE(Boot.Platform->PrepareS3Resume(Error)) << Error;
  } else if (Case.TpmStarted) {
    std::string Error;
    Bytes Type;
    platform::PutBig16(Type, TPM_ST_CLEAR);
    // This start-up is not among the commands compared later: the row of a TPM that reports its
    // flags expects just GetCap and SelfTest.
    ASSERT_EQ(platform::ResponseCode(*Boot.Platform->DirectCommand(platform::TpmCommand(Startup, Type), Error)),
              TPM_SUCCESS);
  }
  // Installed after the preparation, so that the preparation itself runs without faults.
  Boot.Faults() = Faults;

  // Comparing names rather than numbers makes a failure message readable.
  EXPECT_EQ(StatusName(Boot.RunFromFlash()), StatusName(Case.FlashStatus));
  EXPECT_EQ(Boot.Ordinals(), Case.Ordinals);
  std::optional<UINT16> SentType;
  for (const Bytes &Command : Boot.Tis().Commands) {
    // The ordinal sits at offset 6 and the start-up type at offset 10, right after the header. A
    // second TPM_Startup would overwrite SentType, but the comparison of ordinals has already
    // ruled that out.
    if (platform::GetBig32(Command, 6) == Startup) {
      SentType = platform::GetBig16(Command, 10);
    }
  }
  EXPECT_EQ(SentType, Case.StartupType);
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializedPpiGuid), Case.Initialized ? 1u : 0u);
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializationDonePpiGuid), Case.Done ? 1u : 0u);
  EXPECT_EQ(Boot.ErrorHob(), Case.ErrorRecorded);
  // The status code goes with the error HOB: exactly one when the HOB exists, none otherwise.
  EXPECT_EQ(Boot.TpmErrorStatusCodes(), Case.ErrorRecorded ? 1u : 0u);
  // Only a normal boot asks to be shadowed, and only when it got that far.
  bool ShadowExpected = Case.BootMode != BOOT_ON_S3_RESUME && Case.FlashStatus != EFI_UNSUPPORTED &&
                        Case.Name != std::string("without the PI PCD PPI the module does nothing");
  // A failed TPM start-up still asks for the shadow copy. The row without a TPM and the row
  // without the PI PCD PPI both return EFI_NOT_FOUND, yet just the first expects the request, so
  // the status cannot separate them and the row's name does. Renaming that row means changing the
  // string above too.
  EXPECT_EQ(Boot.Run.ShadowRequested, ShadowExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryDecisions, ::testing::ValuesIn(EntryCases),
                         [](const ::testing::TestParamInfo<EntryCase> &Info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them to be unique. "no TPM on the bus" becomes
                           // "no_TPM_on_the_bus"; two rows that differ in punctuation alone would
                           // collide.
                           std::string Name;
                           for (const char *Text = Info.param.Name; *Text != '\0'; Text++) {
                             // The cast matters because isalnum is undefined for negative values
                             // other than EOF, which a signed char can hold.
                             Name += std::isalnum(static_cast<unsigned char>(*Text)) ? *Text : '_';
                           }
                           return Name;
                         });

TEST(EntrySecondInvocation, RegistersBothNotificationsAndSendsNothingButTheLocalityRequest) {
  TcgBoot Boot;
  ASSERT_EQ(Boot.RunFromFlash(), EFI_SUCCESS);
  // Taken between the two invocations, so the later comparison counts just what the run from
  // memory sends.
  size_t CommandsBefore = Boot.Tis().Commands.size();
  ASSERT_TRUE(Boot.RunFromMemory());
  EXPECT_EQ(Boot.Run.MemoryStatus, EFI_SUCCESS);
  EXPECT_EQ(Boot.Tis().Commands.size(), CommandsBefore);
  // Still 1 after two invocations: the second does not install the PPIs again.
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializedPpiGuid), 1u);
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializationDonePpiGuid), 1u);

  // Both notifications answer: the lock request and the end of PEI.
  Boot.Platform->RequestPhysicalPresenceLock();
  EXPECT_EQ(Boot.Platform->LockCalls, 1u);
  Boot.Platform->EndPei();
  EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 1u);
  // The three events are the version and the two regions.
  EXPECT_EQ(Boot.Events().size(), 3u);
}

TEST(EntrySecondInvocation, LocalityFailureRegistersNoNotification) {
  TcgBoot Boot;
  ASSERT_EQ(Boot.RunFromFlash(), EFI_SUCCESS);
  // Set after the flash run, so the first invocation succeeds and just the locality request of the
  // second fails.
  Boot.Faults().NoTpm = true;
  ASSERT_TRUE(Boot.RunFromMemory());
  EXPECT_EQ(Boot.Run.MemoryStatus, EFI_NOT_FOUND);
  // With the TPM back, the zero counts below can come only from notifications that were not
  // registered, not from a TPM that is absent.
  Boot.Faults().NoTpm = false;
  Boot.Platform->RequestPhysicalPresenceLock();
  Boot.Platform->EndPei();
  EXPECT_EQ(Boot.Platform->LockCalls, 0u);
  EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 0u);
  EXPECT_TRUE(Boot.Events().empty());
}

TEST(EntrySecondInvocation, FirstInvocationFailureStopsTheSecondAndTheMeasurement) {
  TcgBoot Boot;
  Boot.Faults().LocalityNeverGranted = true;
  ASSERT_EQ(Boot.RunFromFlash(), EFI_TIMEOUT);
  // Clearing the fault shows that the second invocation stops on the recorded error: it returns
  // EFI_DEVICE_ERROR, where a locality fault would give EFI_TIMEOUT again.
  Boot.Faults().LocalityNeverGranted = false;
  // The failed flash run has still asked to be shadowed, so there is a run from memory.
  ASSERT_TRUE(Boot.RunFromMemory());
  EXPECT_EQ(Boot.Run.MemoryStatus, EFI_DEVICE_ERROR);
  Boot.Platform->EndPei();
  // Empty for the whole boot, since the first invocation failed before its first command.
  EXPECT_TRUE(Boot.Tis().Commands.empty());
  EXPECT_TRUE(Boot.Events().empty());
}

TEST(EntryErrorState, AnExistingErrorHobStopsEveryInvocation) {
  TcgBoot Boot;
  // The HOB carries no data; its GUID alone marks the error.
  Boot.Core.AddGuidHob(TpmErrorHobGuid, nullptr, 0);
  EXPECT_EQ(Boot.RunFromFlash(), EFI_DEVICE_ERROR);
  EXPECT_FALSE(Boot.Run.ShadowRequested);
  // Differs from a failure met during the run, which does install this PPI.
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializationDonePpiGuid), 0u);
  // The module returns before it touches a TPM register.
  EXPECT_EQ(Boot.Tis().RegisterAccesses, 0u);
  // The error is not reported a second time.
  EXPECT_EQ(Boot.TpmErrorStatusCodes(), 0u);
}

TEST(EntryErrorState, ErrorHobIsTwentyFourBytesWithNoData) {
  TcgBoot Boot;
  Boot.Faults().NoTpm = true;
  ASSERT_EQ(Boot.RunFromFlash(), EFI_NOT_FOUND);
  std::vector<const EFI_HOB_GUID_TYPE *> Hobs = Boot.Core.GuidHobs(TpmErrorHobGuid);
  ASSERT_EQ(Hobs.size(), 1u);
  // An 8-byte HOB header plus the 16-byte GUID makes 24, leaving no room for data.
  EXPECT_EQ(Hobs[0]->Header.HobLength, 24u);
}

// The PEI core answers InstallPpi of the TPM-initialized PPI with an error.
EFI_STATUS(EFIAPI *RealInstallPpi)(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *) = nullptr;
// Stands in for the service table entry, so it needs the exact service signature and finds the
// real function through a global. Other PPIs are passed on. Just the first descriptor of a list is
// examined.
EFI_STATUS EFIAPI RefuseTpmInitialized(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *List) {
  if (List != nullptr && List->Guid != nullptr && SameGuid(*List->Guid, TpmInitializedPpiGuid)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return RealInstallPpi(Services, List);
}

TEST(EntryErrorState, FailingInstallOfTheInitializedPpiCountsAsATpmFailure) {
  TcgBoot Boot;
  RealInstallPpi = Boot.Core.ServiceTable().InstallPpi;
  Boot.Core.ServiceTable().InstallPpi = RefuseTpmInitialized;
  // The status of the failed install is returned unchanged.
  EXPECT_EQ(Boot.RunFromFlash(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Boot.ErrorHob());
  EXPECT_EQ(Boot.TpmErrorStatusCodes(), 1u);
  // This install is forwarded to the real service, so the done PPI appears although the
  // initialized one was refused.
  EXPECT_EQ(Boot.Core.PpiCount(TpmInitializationDonePpiGuid), 1u);
}

// The S3 resume start-up as the built-in TPM answers it: without a saved
// state it goes into failure mode; already started, it answers
// TPM_INVALID_POSTINIT.
TEST(EntryS3, StartupReturnCodesDecideTheOutcome) {
  struct ResumeCase {
    const char *Name;
    bool SaveState;     // the TPM saved its state before the reset
    // Makes the module's own TPM_Startup arrive at a TPM that is already running.
    bool StartedAgain;  // something started the TPM after the reset
    EFI_STATUS Expected;
    UINT32 StartupAnswer;
  };
  const ResumeCase Cases[] = {
      {"saved state restored", true, false, EFI_SUCCESS, TPM_SUCCESS},
      {"no saved state: failure mode", false, false, EFI_DEVICE_ERROR, TPM_FAILEDSELFTEST},
      {"started already", false, true, EFI_SUCCESS, TPM_INVALID_POSTINIT},
  };
  for (const ResumeCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TcgPlatformSettings Settings;
    Settings.BootMode = BOOT_ON_S3_RESUME;
    TcgBoot Boot(Settings);
    std::string Error;
    // Without this step the TPM has no state to restore, and TPM_ST_STATE is answered with
    // TPM_FAILEDSELFTEST.
    if (Case.SaveState) {
      ASSERT_TRUE(Boot.Platform->PrepareS3Resume(Error)) << Error;
    }
    if (Case.StartedAgain) {
      Bytes Type;
      platform::PutBig16(Type, TPM_ST_CLEAR);
      ASSERT_EQ(platform::ResponseCode(*Boot.Platform->DirectCommand(platform::TpmCommand(Startup, Type), Error)),
                TPM_SUCCESS);
    }
    EXPECT_EQ(StatusName(Boot.RunFromFlash()), StatusName(Case.Expected));
    // One answer, because a resume sends neither GetCapability nor a self-test. The assertion also
    // guards the index below.
    ASSERT_EQ(Boot.Tis().Responses.size(), 1u);
    // Checks the TPM's own code as well as the module's status, so the row proves which answer led
    // to the outcome.
    EXPECT_EQ(platform::ResponseCode(Boot.Tis().Responses[0]), Case.StartupAnswer);
    // TPM_INVALID_POSTINIT is not a success code of the TPM, yet the module returns EFI_SUCCESS
    // for it and it counts as passed here.
    bool Failed = Case.Expected != EFI_SUCCESS;
    EXPECT_EQ(Boot.Core.PpiCount(TpmInitializedPpiGuid), Failed ? 0u : 1u);
    EXPECT_EQ(Boot.Core.PpiCount(TpmInitializationDonePpiGuid), 1u);
    EXPECT_EQ(Boot.ErrorHob(), Failed);
    EXPECT_EQ(Boot.TpmErrorStatusCodes(), Failed ? 1u : 0u);
  }
}

TEST(EntryS3, ResumeIsNotShadowedAndRegistersNoNotification) {
  TcgPlatformSettings Settings;
  Settings.BootMode = BOOT_ON_S3_RESUME;
  TcgBoot Boot(Settings);
  std::string Error;
  ASSERT_TRUE(Boot.Platform->PrepareS3Resume(Error)) << Error;
  // Runs the whole boot rather than the flash invocation alone, so a notification registered by
  // mistake would have the chance to fire.
  Boot.FullBoot();
  EXPECT_EQ(Boot.Run.FlashStatus, EFI_SUCCESS);
  EXPECT_FALSE(Boot.Run.RanFromMemory);
  // Both counters stay 0 because registration belongs to the run from memory, which does not take
  // place here.
  EXPECT_EQ(Boot.Platform->LockCalls, 0u);
  EXPECT_EQ(Boot.Platform->MeasureInfoCalls, 0u);
  EXPECT_EQ(Boot.Ordinals(), std::vector<UINT32>{TPM_ORD_Startup});
}

// The names the module looks up, installs and leaves behind are fixed by the
// platform and by the DXE code that reads the HOBs: each is checked against
// its registry text.
TEST(EntryNames, PpiHobAndPcdNamesAreThePlatformsOwn) {
  struct Name {
    const char *What;
    // A reference, so the module's own constant is compared and not a copy.
    const EFI_GUID &Guid;
    const char *Text;
  };
  const Name Names[] = {
      {"TPM-initialized PPI", TpmInitializedPpiGuid, "E9DB0D58-D48D-47F6-9C6E-6F40E86C7B41"},
      {"TPM-initialization-done PPI", TpmInitializationDonePpiGuid, "A030D115-54DD-447B-9064-F206883D7CCC"},
      {"lock-physical-presence PPI", LockPhysicalPresencePpiGuid, "EF9AEFE5-2BD3-4031-AF7D-5EFE5ABB9A0D"},
      {"end-of-PEI PPI", EfiEndOfPeiPhasePpiGuid, "605EA650-C65C-42E1-BA80-91A52AB618C6"},
      {"TPM error HOB", TpmErrorHobGuid, "EF598499-B25E-473A-BFAF-E7E57DCE82C4"},
      {"TSC frequency HOB", TscFrequencyHobGuid, "DBA6A7E3-BB57-4BE7-8AF8-D578DB7E5687"},
      {"TCG event HOB", TcgEventHobGuid, "2B9FFB52-1B13-416F-A87B-BC930DEF92A8"},
      {"PI PCD PPI", EfiPeiPcdPpiGuid, "01F34D25-4DE2-23AD-3FF3-36353FF323F1"},
      {"TPM PCD token space", TpmPcdTokenSpaceGuid, "0D3FB176-9569-4D51-A3EF-7D61C64FEABA"},
      {"TPM 1.2 instance", Tpm12InstanceGuid, "8B01E5B6-4F19-46E8-AB93-1C53671B90CC"},
      {"platform PCD PPI", PlatformPcdPpiGuid, "06E81C58-4AD7-44BC-8390-F10265F72480"},
      {"status code caller id", TcgMeasurePeiCallerId, "2BE1E4A6-6505-43B3-9FFC-A3C8330E0432"},
      {"measurement information PPI", FirmwareMeasureInfoPpiGuid, "7BBE8ED7-9F34-4CFA-A586-E74F10C6C788"},
      {"region A HOB", MeasuredRegionAHobGuid, "4E812764-2A8C-4D45-AC41-499F8E2684BD"},
      {"region B HOB", MeasuredRegionBHobGuid, "3071587A-9206-4086-98F2-9924EE6426F2"},
  };
  for (const Name &Entry : Names) {
    // The comparison is exact, so the texts in the table must be upper case with dashes, as
    // GuidText writes them.
    EXPECT_EQ(platform::GuidText(Entry.Guid), Entry.Text) << Entry.What;
  }
}

}  // namespace
}  // namespace tcgtest
