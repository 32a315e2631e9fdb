// The driver entry end to end on the emulated platform.
#include <Guid/EventGroups.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FormSetHiiHandle.h>
#include <Protocol/HiiConfigAccess.h>
#include <Protocol/ItemStringLocation.h>

#include <cstring>

#include "DriverFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

// Runs the driver's entry on an emulated platform and checks what it leaves behind: package lists,
// protocols, variables, open events and pool blocks. A test sets up the platform's doubles, fault
// hooks or existing variables, runs the entry, and in some cases signals End-of-DXE or installs
// the system-information protocol to set off work the entry deferred. Parameterised suites repeat
// this for failing formsets, disk modes and factory access states. The GUIDs below stand in the
// order of the driver's table, so an index here is also a row number there.
constexpr const EFI_GUID *FormSetGuids[] = {&UefiDriversFormSetGuid, &AdvancedFormSetGuid, &SecurityFormSetGuid,
                                            &MainFormSetGuid};

struct SevenVariables {
  const char16_t *Name;
  UINTN Size;
};
// Names and exact byte sizes of the variables the entry writes. One test also uses the table to
// plant wrong copies, so a change here alters both what is planted and what is expected.
constexpr SevenVariables kFlagVariables[] = {
    {u"PlatformSupport", 39}, {u"SetupMiscMemFlags", 5},   {u"SetupMemFlags", 4}, {u"SecurtiyMemFlags", 9},
    {u"MudAndSysIdsDisplay", 2}, {u"RestoreApplyDisplay", 4}, {u"PwDisplay", 2},
};

class DriverEntryTest : public DriverFixture {
 protected:
  // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. If
  // the lookup fails the result stays null, and callers have to check it before use.
  FORMSET_HII_HANDLE_PROTOCOL *FormSetService() {
    void *Interface = nullptr;
    EXPECT_EQ(Boot.Core.LocateProtocol(&FormSetHiiHandleProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<FORMSET_HII_HANDLE_PROTOCOL *>(Interface);
  }

  // Gives each capability byte its own index as value, so a byte found in PlatformSupport tells
  // which capability byte it came from. It has to run before the entry reads them.
  void CapabilitiesCounting() {
    for (UINTN I = 0; I < 32; I++) {
      Boot.Capabilities.Bytes[I] = static_cast<UINT8>(I);
    }
  }

  // Checks presence, size and attributes but not contents. Attributes 6 is boot-service access (2)
  // plus runtime access (4), without the non-volatile bit. A missing variable ends this helper
  // only, and the calling test goes on.
  void ExpectSevenVariables() {
    for (const auto &Expected : kFlagVariables) {
      UINT32 Attributes = 0;
      auto Data = SetupVariable(Expected.Name, &Attributes);
      ASSERT_TRUE(Data.has_value()) << platform::Utf8FromUtf16(Expected.Name);
      EXPECT_EQ(Data->size(), Expected.Size) << platform::Utf8FromUtf16(Expected.Name);
      EXPECT_EQ(Attributes, 6u) << platform::Utf8FromUtf16(Expected.Name);
    }
  }
};

TEST_F(DriverEntryTest, PublishesFourFormsetsTheDialogStringsAndBothServices) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);

  // Five package lists: the formsets in table order, then the dialog strings.
  auto Handles = Boot.Hii.Handles();
  ASSERT_EQ(Handles.size(), 5u);
  for (UINTN Row = 0; Row < 4; Row++) {
    const platform::HiiPackageList *List = Boot.Hii.Find(Handles[Row]);
    EXPECT_TRUE(SameGuid(List->Guid, *FormSetGuids[Row])) << Row;
    // The forms package comes last, after 15 others. The dialog list below has no forms and holds
    // 15 packages.
    ASSERT_EQ(List->Packages.size(), 16u);
    EXPECT_EQ(List->Packages.back().Type, EFI_HII_PACKAGE_FORMS);
    // Each formset handle carries its vendor device path and the access protocol.
    EFI_HANDLE Driver = List->DriverHandle;
    auto *Path = static_cast<const UINT8 *>(Boot.Core.InterfaceOn(Driver, DevicePathProtocolGuid));
    ASSERT_NE(Path, nullptr);
    // A vendor hardware node: type 1, subtype 4, length 20, which is a 4-byte header plus the
    // 16-byte GUID. The end node follows at offset 20, so the whole path takes 24 bytes.
    const UINT8 Head[] = {0x01, 0x04, 20, 0};
    EXPECT_EQ(std::memcmp(Path, Head, 4), 0);
    EXPECT_EQ(std::memcmp(Path + 4, FormSetGuids[Row], 16), 0);
    const UINT8 End[] = {0x7F, 0xFF, 4, 0};
    EXPECT_EQ(std::memcmp(Path + 20, End, 4), 0);
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Boot.Core.InterfaceOn(Driver, HiiConfigAccessProtocolGuid));
    ASSERT_NE(Access, nullptr);
    // Goes from the protocol pointer back to the record that holds it; the signature and the HII
    // handle show that it reached the record of this row.
    SetupFormsPrivate *Record = PrivateFromConfigAccess(Access);
    EXPECT_EQ(Record->Signature, SETUP_FORMS_PRIVATE_SIGNATURE);
    EXPECT_EQ(Record->HiiHandle, Handles[Row]);
  }
  const platform::HiiPackageList *Dialogs = Boot.Hii.Find(Handles[4]);
  EXPECT_TRUE(SameGuid(Dialogs->Guid, SetupStringsPackageListGuid));
  EXPECT_EQ(Dialogs->DriverHandle, nullptr);
  EXPECT_EQ(Dialogs->Packages.size(), 15u);
  EXPECT_EQ(DialogStringsHiiHandle, Handles[4]);

  // The formset lookup: four different handles, NULL for anything else.
  FORMSET_HII_HANDLE_PROTOCOL *Service = FormSetService();
  ASSERT_NE(Service, nullptr);
  for (UINTN Row = 0; Row < 4; Row++) {
    EXPECT_EQ(Service->GetFormSetHiiHandle(FormSetGuids[Row]), Handles[Row]);
  }
  // The dialog strings are a registered package list too, but not a formset, so the service must
  // not return their handle.
  EXPECT_EQ(Service->GetFormSetHiiHandle(&SetupStringsPackageListGuid), nullptr);
  EXPECT_EQ(Service->GetFormSetHiiHandle(&SetupVarGuid), nullptr);
  void *Location = nullptr;
  ASSERT_EQ(Boot.Core.LocateProtocol(&ItemStringLocationProtocolGuid, nullptr, &Location), EFI_SUCCESS);
  // Both services have to sit on the same handle, not merely both exist.
  EXPECT_EQ(Boot.Core.HandlesWith(ItemStringLocationProtocolGuid), Boot.Core.HandlesWith(FormSetHiiHandleProtocolGuid));

  ExpectSevenVariables();
}

TEST_F(DriverEntryTest, EntryKeepsOnlyTheRecordsAndDevicePathsItNeverFrees) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  std::vector<UINTN> Sizes;
  for (const platform::PoolBlock &Block : Boot.Core.LeaksSince(Mark)) {
    Sizes.push_back(Block.Size);
  }
  // One block holds all four records, and each device path takes 20 + 4 = 24 bytes. Any other pool
  // block still live after the entry makes the list differ.
  EXPECT_EQ(Sizes, (std::vector<UINTN>{4 * sizeof(SetupFormsPrivate), 24, 24, 24, 24}));
}

TEST_F(DriverEntryTest, CapabilityBytesMapOntoPlatformSupportAndEndOfDxeRefreshesTwoBytes) {
  CapabilitiesCounting();
  Boot.PlatformQuery.Results[0] = 1;
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // Index 32 is zero here although capability byte 24 holds 0x18: the entry leaves that byte for
  // the refresh at End-of-DXE.
  const Bytes AtEntry = {0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x03,
                         0x00, 0x04, 0x05, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                         0x13, 0x01, 0x14, 0x15, 0x16, 0x17, 0x00, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F};
  EXPECT_EQ(SetupVariable(u"PlatformSupport"), AtEntry);
  ASSERT_EQ(Boot.PlatformQuery.Received.size(), 1u);
  EXPECT_EQ(Boot.PlatformQuery.Received[0].Function, 0);

  // The two capability buffers are distinct driver buffers.
  ASSERT_TRUE(Boot.SignalEndOfDxe());
  ASSERT_EQ(Boot.Capabilities.Buffers.size(), 2u);
  EXPECT_NE(Boot.Capabilities.Buffers[0], Boot.Capabilities.Buffers[1]);
  Bytes Refreshed = AtEntry;
  // Capability byte 24 goes to index 32. The refresh also rewrites index 37 from capability byte
  // 30, but that already held 0x1E, so only one byte looks different.
  Refreshed[32] = 0x18;
  EXPECT_EQ(SetupVariable(u"PlatformSupport"), Refreshed);
  EXPECT_EQ(Boot.Core.LeaksSince(Mark).size(), 5u);  // the refresh freed its copy

  // The refresh runs once: its event is closed.
  Boot.Capabilities.Bytes[24] = 0x55;
  ASSERT_TRUE(Boot.SignalEndOfDxe());
  EXPECT_EQ(SetupVariable(u"PlatformSupport"), Refreshed);
  EXPECT_EQ(Boot.Capabilities.Calls, 2u);
}

TEST_F(DriverEntryTest, EndOfDxeTakesBothBytesFromTheLaterCapabilities) {
  CapabilitiesCounting();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  Boot.Capabilities.Bytes[24] = 0x01;
  Boot.Capabilities.Bytes[30] = 0x00;
  Boot.Capabilities.Bytes[5] = 0x77;  // not refreshed
  std::vector<EFI_TPL> WriteTpls;
  // The fault hook serves as a probe: it notes the task priority of each PlatformSupport write and
  // lets the write go on. It is set after the entry, so the entry's own write is not recorded.
  Boot.Variables.WriteFault = [&](const std::u16string &Name, const EFI_GUID &) {
    if (Name == u"PlatformSupport") {
      WriteTpls.push_back(Boot.Core.CurrentTpl());
    }
    return EFI_SUCCESS;
  };
  ASSERT_TRUE(Boot.SignalEndOfDxe());
  EXPECT_EQ(WriteTpls, std::vector<EFI_TPL>{TPL_CALLBACK});  // the refresh runs as a notification
  auto Support = SetupVariable(u"PlatformSupport");
  ASSERT_TRUE(Support.has_value());
  // Byte 24 arrives at index 32 and byte 30 at index 37. Index 15 keeps the 5 it was given at
  // entry, though its source byte is now 0x77.
  EXPECT_EQ((*Support)[32], 0x01);
  EXPECT_EQ((*Support)[37], 0x00);
  EXPECT_EQ((*Support)[15], 0x05);
}

TEST_F(DriverEntryTest, MissingOrFailingCapabilitiesGiveZeroSupportAndNoQuery) {
  for (auto Mode : {platform::PlatformCapabilityDouble::Mode::Fail, platform::PlatformCapabilityDouble::Mode::Absent}) {
    // Each mode gets a fresh platform, so no variable or protocol carries over from the previous
    // round.
    platform::DxeBoot Local;
    Local.Capabilities.Behaviour = Mode;
    // Non-zero filler, so any byte copied in spite of the failure would show up in the expected
    // zeros.
    Local.Capabilities.Bytes.fill(0x5A);
    ASSERT_EQ(Local.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
    const platform::Variable *Support = Local.Variables.Find(u"PlatformSupport", SetupVarGuid);
    ASSERT_NE(Support, nullptr);
    EXPECT_EQ(Support->Data, Bytes(39, 0));
    EXPECT_TRUE(Local.PlatformQuery.Received.empty());
    // The refresh is skipped too: the variable keeps its entry value.
    Local.Capabilities.Behaviour = platform::PlatformCapabilityDouble::Mode::Fail;
    ASSERT_TRUE(Local.SignalEndOfDxe());
    EXPECT_EQ(Local.Variables.Find(u"PlatformSupport", SetupVarGuid)->Data, Bytes(39, 0));
  }
}

TEST_F(DriverEntryTest, ShortenedPlatformSupportIsNotRefreshedPastItsEnd) {
  CapabilitiesCounting();
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // The refresh writes at indexes 32 and 37, both beyond these 10 bytes, so it must leave the
  // variable's contents and its length alone.
  PutSetupVariable(u"PlatformSupport", Bytes(10, 0x33));
  ASSERT_TRUE(Boot.SignalEndOfDxe());
  EXPECT_EQ(SetupVariable(u"PlatformSupport"), Bytes(10, 0x33));
}

struct RowFailure {
  const char *Name;
  bool FailPackageList;  // else the protocol installation fails
  EFI_STATUS Expected;
};

void PrintTo(const RowFailure &Case, std::ostream *Out) { *Out << Case.Name; }

class FormsetFailureTest : public DriverEntryTest, public ::testing::WithParamInterface<RowFailure> {};

// Formsets are published row by row. When the second fails, the later rows are not tried and its
// status becomes the entry's result, yet the dialog strings, the services and the flag variables
// are still set up.
TEST_P(FormsetFailureTest, FailingSecondRowStopsTheLoopButNotTheRest) {
  const RowFailure &Case = GetParam();
  if (Case.FailPackageList) {
    Boot.Hii.NewPackageListFault = [](const EFI_GUID &Guid) {
      return SameGuid(Guid, AdvancedFormSetGuid) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    };
  } else {
    // Another handle already carries the device path the Advanced row would
    // install, which the core refuses.
    static UINT8 Path[24] = {0x01, 0x04, 20, 0};
    std::memcpy(Path + 4, &AdvancedFormSetGuid, 16);
    const UINT8 End[] = {0x7F, 0xFF, 4, 0};
    std::memcpy(Path + 20, End, 4);
    EFI_HANDLE Other = nullptr;
    ASSERT_EQ(Boot.Core.InstallProtocol(&Other, &DevicePathProtocolGuid, EFI_NATIVE_INTERFACE, Path), EFI_SUCCESS);
  }
  CapabilitiesCounting();
  EXPECT_EQ(RunEntry(), Case.Expected);

  FORMSET_HII_HANDLE_PROTOCOL *Service = FormSetService();
  ASSERT_NE(Service, nullptr);
  EXPECT_NE(Service->GetFormSetHiiHandle(&UefiDriversFormSetGuid), nullptr);
  EXPECT_EQ(Service->GetFormSetHiiHandle(&AdvancedFormSetGuid), nullptr);
  EXPECT_EQ(Service->GetFormSetHiiHandle(&SecurityFormSetGuid), nullptr);
  EXPECT_EQ(Service->GetFormSetHiiHandle(&MainFormSetGuid), nullptr);
  // The failing row keeps its handle only when its installation succeeded.
  EXPECT_EQ(SetupFormsPrivates[1].DriverHandle != nullptr, Case.FailPackageList);
  EXPECT_EQ(SetupFormsPrivates[2].DriverHandle, nullptr);
  // A failed package list comes after the row's protocols were installed, so two handles carry the
  // access protocol. A failed installation leaves only the first row's.
  EXPECT_EQ(Boot.Core.HandlesWith(HiiConfigAccessProtocolGuid).size(), Case.FailPackageList ? 2u : 1u);
  EXPECT_NE(DialogStringsHiiHandle, nullptr);
  // The first formset and the dialog strings, in both cases.
  EXPECT_EQ(Boot.Hii.Handles().size(), 2u);
  void *Location = nullptr;
  EXPECT_EQ(Boot.Core.LocateProtocol(&ItemStringLocationProtocolGuid, nullptr, &Location), EFI_SUCCESS);
  ExpectSevenVariables();

  // No End-of-DXE refresh and no information-page notification.
  UINTN Events = Boot.Core.EventCount();
  Boot.Capabilities.Bytes[24] = 0x44;
  ASSERT_TRUE(Boot.SignalEndOfDxe());
  EXPECT_EQ((*SetupVariable(u"PlatformSupport"))[32], 0x00);
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  EXPECT_EQ(Boot.Core.EventCount(), Events);
  // The failed row leaves no unreferenced device path behind.
  UINTN Paths = 0;
  for (const platform::PoolBlock &Block : Boot.Core.LeaksSince(Mark)) {
    Paths += Block.Size == 24 ? 1 : 0;
  }
  // Device paths are the 24-byte blocks. With a failed package list the second row's path is still
  // installed on its handle and must stay, giving 2; with a failed installation it has to be
  // freed, leaving 1.
  EXPECT_EQ(Paths, Case.FailPackageList ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, FormsetFailureTest,
                         ::testing::Values(RowFailure{"Install", false, EFI_ALREADY_STARTED},
                                           RowFailure{"PackageList", true, EFI_OUT_OF_RESOURCES}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Values left from before the start must not survive it: the entry writes zeros over them instead
// of keeping what it finds.
TEST_F(DriverEntryTest, DisplayLockVariablesAreZeroAfterEveryStart) {
  PutSetupVariable(u"PwDisplay", {1, 1});
  PutSetupVariable(u"RestoreApplyDisplay", {1, 2, 3, 4});
  PutSetupVariable(u"MudAndSysIdsDisplay", {0, 1});
  PutSetupVariable(u"SetupMiscMemFlags", {1, 1, 1, 1, 1});
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(SetupVariable(u"PwDisplay"), Bytes(2, 0));
  EXPECT_EQ(SetupVariable(u"RestoreApplyDisplay"), Bytes(4, 0));
  EXPECT_EQ(SetupVariable(u"MudAndSysIdsDisplay"), Bytes(2, 0));
  EXPECT_EQ(SetupVariable(u"SetupMiscMemFlags"), Bytes(5, 0));
}

// Flag variables planted with other attributes (a non-volatile copy written
// at run time would otherwise survive every boot, since SetVariable refuses
// the change of attributes) are remade with the driver's own.
TEST_F(DriverEntryTest, FlagVariablesWithOtherAttributesAreRemadeAtEveryStart) {
  constexpr UINT32 OtherAttributes[] = {EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                            EFI_VARIABLE_RUNTIME_ACCESS,
                                        EFI_VARIABLE_BOOTSERVICE_ACCESS};
  UINTN Index = 0;
  for (const auto &Flag : kFlagVariables) {
    // Alternates the two attribute sets over the table and makes each copy one byte too long with
    // non-zero contents, so a variable that was kept or only partly replaced fails on attributes,
    // size or value.
    Boot.Variables.Put(Flag.Name, SetupVarGuid, OtherAttributes[Index++ % 2], Bytes(Flag.Size + 1, 0x5A));
  }
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ExpectSevenVariables();
  EXPECT_EQ(SetupVariable(u"SetupMiscMemFlags"), Bytes(5, 0));
  EXPECT_EQ(SetupVariable(u"SetupMemFlags"), Bytes(4, 0));
  EXPECT_EQ(SetupVariable(u"PwDisplay"), Bytes(2, 0));
  EXPECT_EQ(SetupVariable(u"RestoreApplyDisplay"), Bytes(4, 0));
  EXPECT_EQ(SetupVariable(u"MudAndSysIdsDisplay"), Bytes(2, 0));
  EXPECT_EQ(SetupVariable(u"PlatformSupport")->at(0), 0);
}

struct HddCase {
  const char *Name;
  // No value means the variable is not created at all, which differs from one that exists with
  // other contents.
  std::optional<Bytes> HddOptions;
  UINT8 RaidFlag;
};

// GoogleTest finds this overload by name and uses it to print the parameter in its messages.
void PrintTo(const HddCase &Case, std::ostream *Out) { *Out << Case.Name; }

class HddOptionsTest : public DriverEntryTest, public ::testing::WithParamInterface<HddCase> {};

// Only the first byte of HddOptions decides: {2} alone sets the flag, while {1, 2} does not.
// Without the variable the flag stays 0.
TEST_P(HddOptionsTest, RaidModeSetsByteThreeOfSetupMemFlags) {
  if (GetParam().HddOptions) {
    PutSetupVariable(u"HddOptions", *GetParam().HddOptions, 7);
  }
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(SetupVariable(u"SetupMemFlags"), (Bytes{0, 0, 0, GetParam().RaidFlag}));
  // The records and four device paths make five blocks; a sixth would mean that the copy read from
  // HddOptions was not freed.
  EXPECT_TRUE(Boot.Core.LeaksSince(Mark).size() == 5u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HddOptionsTest,
                         ::testing::Values(HddCase{"Raid", Bytes{2, 0, 0}, 1}, HddCase{"RaidOneByte", Bytes{2}, 1},
                                           HddCase{"Ahci", Bytes{1, 2}, 0}, HddCase{"Absent", std::nullopt, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct FactoryCase {
  const char *Name;
  platform::FactoryAccessDouble::Mode Mode;
  UINT8 Byte7;
};

void PrintTo(const FactoryCase &Case, std::ostream *Out) { *Out << Case.Name; }

class FactoryAccessTest : public DriverEntryTest, public ::testing::WithParamInterface<FactoryCase> {};

// Only a protocol that answers true sets the byte. A null interface or a missing protocol counts
// as no access, and the entry still succeeds.
TEST_P(FactoryAccessTest, FactoryAccessBecomesByteSevenOfSecurityFlags) {
  Boot.Factory.Behaviour = GetParam().Mode;
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  Bytes Expected(9, 0);
  Expected[7] = GetParam().Byte7;
  EXPECT_EQ(SetupVariable(u"SecurtiyMemFlags"), Expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, FactoryAccessTest,
                         ::testing::Values(FactoryCase{"True", platform::FactoryAccessDouble::Mode::True, 1},
                                           FactoryCase{"False", platform::FactoryAccessDouble::Mode::False, 0},
                                           FactoryCase{"NullInterface", platform::FactoryAccessDouble::Mode::NullInterface, 0},
                                           FactoryCase{"Absent", platform::FactoryAccessDouble::Mode::Absent, 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DriverEntryTest, SystemInfoReadyBeforeTheDriverStartsIsNotSeen) {
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // The registration looks only at later installations: the fill has not
  // run, so its event is still open until the next installation.
  UINTN Events = Boot.Core.EventCount();
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  EXPECT_EQ(Boot.Core.EventCount(), Events - 1);
}

TEST_F(DriverEntryTest, SystemInfoNotificationRunsOnceAtTheFirstLaterInstallation) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  UINTN Events = Boot.Core.EventCount();
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  EXPECT_EQ(Boot.Core.EventCount(), Events - 1);  // the fill closed its event
  // With the event closed, a further installation has nothing to notify and the count stays the
  // same.
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  EXPECT_EQ(Boot.Core.EventCount(), Events - 1);
}

TEST_F(DriverEntryTest, ResetAskedForInsideTheDriverEndsTheBoot) {
  // The platform ends the boot while the driver is writing its variables;
  // the runner sees which reset it was, whatever module frames lie between.
  Boot.Variables.WriteFault = [](const std::u16string &Name, const EFI_GUID &) -> EFI_STATUS {
    if (Name == u"SetupMemFlags") {
      throw platform::ResetRequest{EfiResetShutdown, EFI_SUCCESS, {}};
    }
    return EFI_SUCCESS;
  };
  // Calls the platform's runner directly because its optional result is needed: it is empty when a
  // reset ended the boot before the entry returned.
  EXPECT_FALSE(Boot.RunEntry(SetupFormsDxeEntry).has_value());
  ASSERT_TRUE(Boot.LastReset.has_value());
  EXPECT_EQ(Boot.LastReset->Type, EfiResetShutdown);
  // The entry writes SetupMiscMemFlags before SetupMemFlags. The hook throws before the second one
  // is stored, so only the first exists.
  EXPECT_NE(SetupVariable(u"SetupMiscMemFlags"), std::nullopt);
  EXPECT_EQ(SetupVariable(u"SetupMemFlags"), std::nullopt);
}

TEST_F(DriverEntryTest, FailedVariableWritesAreNotReported) {
  // Every write fails, yet the entry reports success; a caller cannot learn from its status
  // whether the variables exist.
  Boot.Variables.WriteFault = [](const std::u16string &, const EFI_GUID &) { return EFI_OUT_OF_RESOURCES; };
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(SetupVariable(u"PlatformSupport"), std::nullopt);
}

TEST_F(DriverEntryTest, WithoutHiiDatabaseTheEntryFailsWithoutPublishing) {
  // Has to be set before the entry runs, since the platform is put together without the database.
  // The flag variables do not depend on it and are still written.
  Boot.InstallHii = false;
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(DialogStringsHiiHandle, nullptr);
  ExpectSevenVariables();
}

TEST_F(DriverEntryTest, FailedRecordAllocationPublishesNothing) {
  Boot.Start();
  // Matches the size of the record array alone, so other allocations still succeed. This failure
  // ends the entry before it writes any variable, unlike the missing database above.
  Boot.Core.FailAllocation = [](UINTN Size) { return Size == 4 * sizeof(SetupFormsPrivate); };
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Boot.Hii.Handles().empty());
  EXPECT_EQ(Boot.Variables.Find(u"PlatformSupport", SetupVarGuid), nullptr);
}

}  // namespace
