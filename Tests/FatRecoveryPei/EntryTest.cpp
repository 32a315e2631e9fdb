// The module entry, the published interface and its answers while no volume
// exists.
#include "RecoveryTestSupport.h"

namespace {

using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;
using recoverytest::RecoveryModuleTest;

// The entry runs twice in a normal start, first from flash and then from memory. The first run may
// only register: a page allocated or an interface published here would come before the copy that
// does the work.
TEST_F(RecoveryModuleTest, FlashCopyOnlyAsksForShadowing) {
  platform::PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.RunFromFlash("FatRecoveryPei", FatRecoveryPeiEntry);
  EXPECT_EQ(Run.FlashStatus, EFI_SUCCESS);
  EXPECT_TRUE(Run.ShadowRequested);
  EXPECT_TRUE(Core.PageAllocations().empty());
  EXPECT_EQ(Ppi(), nullptr);
  EXPECT_EQ(Private(), nullptr);
}

TEST_F(RecoveryModuleTest, MemoryCopyPublishesTheInterface) {
  platform::PeimRun Run = Start();
  ASSERT_TRUE(Run.RanFromMemory);
  EXPECT_EQ(Run.MemoryStatus, EFI_SUCCESS);

  ASSERT_NE(Private(), nullptr);
  // Stored low byte first, 0x74616670 is the bytes 70 66 61 74, which read "pfat".
  EXPECT_EQ(Private()->Signature, 0x74616670u);
  EXPECT_EQ(std::memcmp(&Private()->Signature, "pfat", 4), 0);
  ASSERT_EQ(Core.PageAllocations().size(), 1u);
  EXPECT_EQ(Core.PageAllocations()[0].MemoryType, EfiBootServicesCode);
  // Rounded up to whole pages: a record of 4097 bytes would take two.
  EXPECT_EQ(Core.PageAllocations()[0].Pages, (sizeof(FatRecoveryPrivate) + 4095) / 4096);
  EXPECT_EQ(Core.PageAllocations()[0].Address, reinterpret_cast<UINTN>(Private()));

  // The high bit ends the descriptor list and 0x10 marks a PPI. The notify descriptor below has
  // 0x20 instead, a callback notification.
  EXPECT_EQ(Private()->PpiDescriptor.Flags, 0x80000010u);
  EXPECT_TRUE(SameGuid(*Private()->PpiDescriptor.Guid, EfiPeiDeviceRecoveryModulePpiGuid));
  EXPECT_EQ(Private()->PpiDescriptor.Ppi, &Private()->Interface);
  EXPECT_EQ(Ppi(), &Private()->Interface);
  // The interface lies inside the record, so a call that is handed only the interface pointer can
  // get back to the record.
  EXPECT_EQ(PrivateFromInterface(Ppi()), Private());

  EXPECT_EQ(Private()->NotifyDescriptor.Flags, 0x80000020u);
  EXPECT_TRUE(SameGuid(*Private()->NotifyDescriptor.Guid, EfiPeiRecoveryBlockIoPpiGuid));
  EXPECT_EQ(Private()->NotifyDescriptor.Notify, RecoveryBlockIoNotify);

  // The nine entries in their order.
  EXPECT_EQ(Ppi()->Standard.GetNumberRecoveryCapsules, GetNumberRecoveryCapsules);
  EXPECT_EQ(Ppi()->Standard.GetRecoveryCapsuleInfo, GetRecoveryCapsuleInfo);
  EXPECT_EQ(Ppi()->Standard.LoadRecoveryCapsule, LoadRecoveryCapsule);
  EXPECT_EQ(Ppi()->GetNumberRecoveryCapsulesEx, GetNumberRecoveryCapsulesEx);
  EXPECT_EQ(Ppi()->GetRecoveryCapsuleInfoEx, GetRecoveryCapsuleInfoEx);
  EXPECT_EQ(Ppi()->LoadRecoveryCapsuleEx, LoadRecoveryCapsuleEx);
  // The reserved entries are real functions, so a caller that reaches one gets a status instead of
  // jumping through a null pointer.
  for (DeviceRecoveryReservedEntry Entry : Ppi()->Reserved) {
    EXPECT_EQ(Entry(), EFI_UNSUPPORTED);
  }
}

// The flash copy still asks for shadowing on this boot path. What is left out is the run from
// memory, and with it the allocation, the interface and the device reads.
TEST_F(RecoveryModuleTest, NothingIsPublishedOnS3Resume) {
  Core.SetBootMode(BOOT_ON_S3_RESUME);
  InstallDevice(recoverytest::MemoryDevice(8));
  platform::PeimRun Run = Start();
  EXPECT_TRUE(Run.ShadowRequested);
  EXPECT_FALSE(Run.RanFromMemory);
  EXPECT_EQ(Ppi(), nullptr);
  EXPECT_TRUE(Core.PageAllocations().empty());
  EXPECT_EQ(Controllers[0]->Device(0).Counters().Calls, 0u);
}

// A module whose RegisterForShadow fails for another reason than running
// from memory still does its work.
TEST_F(RecoveryModuleTest, RegistrationErrorsDoNotStopTheEntry) {
  // The address of a local variable is no file handle the core knows, which makes the registration
  // fail.
  int NotAModuleFile = 0;
  EXPECT_EQ(FatRecoveryPeiEntry(&NotAModuleFile, Core.Services()), EFI_SUCCESS);
  EXPECT_NE(Ppi(), nullptr);
}

// The status differs from the one the entry is expected to return, so the table below shows that
// the entry replaces it.
EFI_STATUS EFIAPI FailingInstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *) {
  return EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI FailingNotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *) {
  return EFI_OUT_OF_RESOURCES;
}

// Each row breaks one service and checks both the entry's status and whether the interface can
// still be found. When NotifyPpi fails the interface is already installed, and it stays installed.
TEST_F(RecoveryModuleTest, EntryFailures) {
  struct Case {
    const char *Name;
    void (*Break)(platform::PeiCore &Core);
    EFI_STATUS Expected;
    bool Published;
  };
  const Case Cases[] = {
      {"no memory for the record", [](platform::PeiCore &Core) { Core.SetFreeMemory(0); }, EFI_OUT_OF_RESOURCES,
       false},
      {"InstallPpi fails", [](platform::PeiCore &Core) { Core.ServiceTable().InstallPpi = FailingInstallPpi; },
       EFI_OUT_OF_RESOURCES, false},
      {"NotifyPpi's status is the entry's",
       [](platform::PeiCore &Core) { Core.ServiceTable().NotifyPpi = FailingNotifyPpi; }, EFI_OUT_OF_RESOURCES,
       true},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    // A new core for each row keeps a replaced service or an emptied memory out of the next one.
    platform::PeiCore Fresh;
    // The global pointer outlives the core, so it is cleared to let the row start like a first
    // load.
    RecoveryPrivate = nullptr;
    platform::PeimRunner Runner(Fresh);
    platform::PeimRun Run = Runner.RunFromFlash("FatRecoveryPei", FatRecoveryPeiEntry);
    // The break comes between the two runs: the flash run has to register for shadowing with
    // working services first.
    Row.Break(Fresh);
    Runner.RunFromMemory(Run, FatRecoveryPeiEntry);
    EXPECT_EQ(Run.MemoryStatus, Row.Expected);
    EXPECT_EQ(Fresh.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid) != nullptr, Row.Published);
  }
}

TEST_F(RecoveryModuleTest, NoBlockDevicesMeansNoCapsules) {
  Start();
  ASSERT_NE(Ppi(), nullptr);
  EXPECT_EQ(Private()->DeviceCount, 0u);
  EXPECT_EQ(Private()->VolumeCount, 0u);

  const EFI_PEI_SERVICES **Services = Core.Services();
  // Starts at 99 so that a count of 0 shows the call wrote it.
  UINTN Count = 99;
  EXPECT_EQ(Standard()->GetNumberRecoveryCapsules(Services, Standard(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
  Count = 99;
  EXPECT_EQ(Ppi()->GetNumberRecoveryCapsulesEx(Services, Standard(), 1, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);

  // Size and Type hold recognisable values because a refused call must leave its outputs alone.
  // Index 0 is already out of range when there are no capsules.
  UINTN Size = 7;
  EFI_GUID Type = EfiFileInfoGuid;
  UINT8 Buffer[16] = {};
  EXPECT_EQ(Standard()->GetRecoveryCapsuleInfo(Services, Standard(), 0, &Size, &Type), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Standard()->LoadRecoveryCapsule(Services, Standard(), 0, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi()->GetRecoveryCapsuleInfoEx(Services, Standard(), 0, 1, &Size, &Type), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ppi()->LoadRecoveryCapsuleEx(Services, Standard(), 0, 1, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Size, 7u);
  EXPECT_TRUE(SameGuid(Type, EfiFileInfoGuid));
}

TEST_F(RecoveryModuleTest, CountAllocatesNothingAndInfoOrLoadTakeOnePageEach) {
  Start();
  const EFI_PEI_SERVICES **Services = Core.Services();
  // Starting the module has already allocated its record, so the checks below count from here.
  UINTN Before = Core.PageAllocations().size();
  UINTN Count = 0;
  ASSERT_EQ(Standard()->GetNumberRecoveryCapsules(Services, Standard(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Core.PageAllocations().size(), Before);

  UINTN Size = 0;
  EFI_GUID Type{};
  UINT8 Buffer[16] = {};
  EXPECT_EQ(Standard()->GetRecoveryCapsuleInfo(Services, Standard(), 0, &Size, &Type), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Standard()->LoadRecoveryCapsule(Services, Standard(), 0, Buffer), EFI_INVALID_PARAMETER);
  // One page for the info call and one for the load. Both allocate even though they then find no
  // capsule 0.
  ASSERT_EQ(Core.PageAllocations().size(), Before + 2);
  EXPECT_EQ(Core.PageAllocations()[Before].Pages, 1u);
  EXPECT_EQ(Core.PageAllocations()[Before].MemoryType, EfiBootServicesCode);

  // Without a page the calls fail before looking for capsules.
  Core.SetFreeMemory(0);
  EXPECT_EQ(Standard()->GetRecoveryCapsuleInfo(Services, Standard(), 0, &Size, &Type), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Standard()->LoadRecoveryCapsule(Services, Standard(), 0, Buffer), EFI_OUT_OF_RESOURCES);
}

TEST(CapsuleTypes, FollowTheDeviceType) {
  struct Case {
    UINT32 DeviceType;
    const EFI_GUID *Expected;
  };
  // Types 1, 2 and 4 share one GUID and type 5 has its own. From 6 on there is none, up to the
  // largest 32-bit value.
  const Case Cases[] = {
      {LegacyFloppy, &CapsuleTypeLegacyFloppy}, {IdeCDROM, &CapsuleTypeIde}, {IdeLS120, &CapsuleTypeIde},
      {UsbMassStorage, &CapsuleTypeUsbMassStorage}, {4, &CapsuleTypeIde}, {5, &CapsuleTypeDevice5},
      {6, nullptr}, {0xFFFFFFFF, nullptr},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.DeviceType);
    const EFI_GUID *Found = CapsuleTypeForDevice(Row.DeviceType);
    if (Row.Expected == nullptr) {
      EXPECT_EQ(Found, nullptr);
    } else {
      ASSERT_NE(Found, nullptr);
      EXPECT_TRUE(SameGuid(*Found, *Row.Expected));
    }
  }
  // The GUID values the recovery loader knows them by.
  EFI_GUID Usb = {0x0FFBCE19, 0x324C, 0x4690, {0xA0, 0x09, 0x98, 0xC6, 0xAE, 0x2E, 0xB1, 0x86}};
  EXPECT_TRUE(SameGuid(*CapsuleTypeForDevice(UsbMassStorage), Usb));
}

}  // namespace
