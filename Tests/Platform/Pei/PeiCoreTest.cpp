// The emulated PEI foundation: the services as a module sees them.
#include <Platform/Pei/PeiCore.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::PeiCore;
using platform::PeimRunner;

// Left non-const because the descriptors hold plain EFI_GUID pointers, and global so that those
// pointers stay valid for as long as a core may keep them. GuidB mostly serves as the GUID that
// must not match.
EFI_GUID GuidA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
EFI_GUID GuidB = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};

// Notifications log what they saw, in call order.
std::vector<std::string> NotifyLog;

// Reads the interface as a C string, so PPIs watched by these functions have to be NUL-terminated
// char arrays: "one" is logged as "first:one".
EFI_STATUS EFIAPI NotifyFirst(const EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *Ppi) {
  NotifyLog.push_back(std::string("first:") + static_cast<const char *>(Ppi));
  return EFI_SUCCESS;
}
// Differs from NotifyFirst by its prefix alone, so the log shows which of two registrations was
// called, and when.
EFI_STATUS EFIAPI NotifySecond(const EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *Ppi) {
  NotifyLog.push_back(std::string("second:") + static_cast<const char *>(Ppi));
  return EFI_SUCCESS;
}

// Gives each test a fresh core. Core is declared before Services because members are initialized
// in that order and Services is obtained from it.
class PeiCoreTest : public ::testing::Test {
 protected:
  // The log is global, as notification functions take no context pointer of the test's own, so it
  // would otherwise carry entries over from the previous test.
  void SetUp() override { NotifyLog.clear(); }
  PeiCore Core;
  const EFI_PEI_SERVICES **Services = Core.Services();
  // Fetches the table through the double pointer, as a module does; the calls then pass Services
  // back as their first argument.
  const EFI_PEI_SERVICES *Table() { return *Services; }
};

TEST_F(PeiCoreTest, ServicesPointerSitsBelowTheIdt) {
  EXPECT_EQ(PeiServicesFromIdt(), Services);
  EXPECT_EQ(Table()->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  EXPECT_EQ(Table()->Hdr.HeaderSize, sizeof(EFI_PEI_SERVICES));
}

// A core makes itself the current platform and services while it lives. The nested blocks destroy
// Second before First, and each step out must bring back what was current before.
TEST(PeiCoreLifetime, RestoresThePreviousPlatformAndServices) {
  SimpleHostPlatform Outer;
  // Outer gives the cores a known platform to return to. Before is put back at the end because
  // Outer is a local and must not stay installed after the test.
  HostPlatform *Before = InstallHostPlatform(&Outer);
  {
    PeiCore First;
    const EFI_PEI_SERVICES **FirstServices = First.Services();
    {
      PeiCore Second;
      EXPECT_EQ(PeiServicesFromIdt(), Second.Services());
      // Each core still answers for itself through its own services.
      char Data[] = "x";
      // First is used while Second is the current core. Counts of 1 and 0 show that an install
      // goes to the core it was called on, not to the current one.
      EXPECT_EQ(First.InstallPpi(GuidA, Data), EFI_SUCCESS);
      EXPECT_EQ(First.PpiCount(GuidA), 1u);
      EXPECT_EQ(Second.PpiCount(GuidA), 0u);
    }
    EXPECT_EQ(PeiServicesFromIdt(), FirstServices);
  }
  EXPECT_EQ(&CurrentHostPlatform(), &Outer);
  InstallHostPlatform(Before);
}

TEST_F(PeiCoreTest, LocatePpiCountsInstancesInInstallationOrder) {
  char One[] = "one", Two[] = "two", Other[] = "other";
  // The GuidB entry between the two GuidA entries shows that instance numbers count matches and
  // not list positions: instance 1 of GuidA is List[2].
  EFI_PEI_PPI_DESCRIPTOR List[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidA, One},
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidB, Other},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, Two},
  };
  ASSERT_EQ(Table()->InstallPpi(Services, List), EFI_SUCCESS);
  void *Ppi = nullptr;
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  ASSERT_EQ(Table()->LocatePpi(Services, &GuidA, 1, &Descriptor, &Ppi), EFI_SUCCESS);
  EXPECT_EQ(Ppi, Two);
  // The result is the caller's own descriptor and not a copy, so a list has to stay in place for
  // as long as it is installed.
  EXPECT_EQ(Descriptor, &List[2]);
  ASSERT_EQ(Table()->LocatePpi(Services, &GuidA, 0, nullptr, &Ppi), EFI_SUCCESS);
  EXPECT_EQ(Ppi, One);
  // Instances count from 0, so with two of them index 2 is the first that doesn't exist.
  EXPECT_EQ(Table()->LocatePpi(Services, &GuidA, 2, nullptr, &Ppi), EFI_NOT_FOUND);
  EXPECT_EQ(Table()->LocatePpi(Services, &GuidA, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.PpiCount(GuidA), 2u);
}

TEST_F(PeiCoreTest, InstallPpiRefusesBadListsWithoutInstallingAnything) {
  char Data[] = "x";
  // The first entry is valid and the second has the terminator but no PPI flag. The list must be
  // checked to its end before anything is installed, or GuidA would be left behind.
  EFI_PEI_PPI_DESCRIPTOR SecondLacksPpiFlag[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidA, Data},
      {EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, Data},
  };
  EXPECT_EQ(Table()->InstallPpi(Services, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Table()->InstallPpi(Services, SecondLacksPpiFlag), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Core.PpiCount(GuidA), 0u);
}

TEST(PeiCoreLimitsTest, FullDatabasesAnswerOutOfResources) {
  platform::PeiCoreLimits Limits;
  // Limits this small make both databases overflow with lists of two or three entries.
  Limits.MaxPpis = 2;
  Limits.MaxNotifications = 1;
  PeiCore Core(Limits);
  char Data[] = "x";
  EFI_PEI_PPI_DESCRIPTOR Three[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidA, Data},
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidA, Data},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, Data},
  };
  // Three entries don't fit in two places, and the list is refused whole instead of filled up to
  // the limit.
  EXPECT_EQ(Core.InstallPpi(Three), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Core.PpiCount(GuidA), 0u);
  // Starting at the second element leaves a list of two, which fills the database exactly. It
  // would not fit if the refused call had left an entry behind.
  EXPECT_EQ(Core.InstallPpi(&Three[1]), EFI_SUCCESS);
  EFI_PEI_NOTIFY_DESCRIPTOR Two[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &GuidB, NotifyFirst},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, NotifySecond},
  };
  // Two registrations against a limit of one.
  EXPECT_EQ(Core.NotifyPpi(Two), EFI_OUT_OF_RESOURCES);
}

TEST_F(PeiCoreTest, CallbacksFireOnInstallInRegistrationOrder) {
  EFI_PEI_NOTIFY_DESCRIPTOR Notifies[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &GuidA, NotifyFirst},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, NotifySecond},
  };
  ASSERT_EQ(Table()->NotifyPpi(Services, Notifies), EFI_SUCCESS);
  // Nothing is installed yet, so registering alone calls no one.
  EXPECT_TRUE(NotifyLog.empty());
  char One[] = "one", Two[] = "two", Other[] = "other";
  EFI_PEI_PPI_DESCRIPTOR List[] = {
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidA, One},
      {EFI_PEI_PPI_DESCRIPTOR_PPI, &GuidB, Other},
      {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, Two},
  };
  ASSERT_EQ(Table()->InstallPpi(Services, List), EFI_SUCCESS);
  // The outer order is that of the PPIs and the inner one that of the registrations: both
  // functions see "one" before either sees "two". "other" is missing because no one watches GuidB.
  EXPECT_EQ(NotifyLog, (std::vector<std::string>{"first:one", "second:one", "first:two", "second:two"}));
}

TEST_F(PeiCoreTest, NotifyPpiReachesPpisInstalledBefore) {
  char Early[] = "early";
  // Installed before the registration, so the notification has to come from NotifyPpi itself.
  ASSERT_EQ(Core.InstallPpi(GuidA, Early), EFI_SUCCESS);
  EFI_PEI_NOTIFY_DESCRIPTOR Notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, NotifyFirst};
  ASSERT_EQ(Table()->NotifyPpi(Services, &Notify), EFI_SUCCESS);
  EXPECT_EQ(NotifyLog, std::vector<std::string>{"first:early"});

  // With the switch off, registering no longer reports PPIs that are already there. The log is
  // cleared so that "first:early" can't be taken for a call from the second registration.
  Core.NotifyExistingPpis = false;
  NotifyLog.clear();
  EFI_PEI_NOTIFY_DESCRIPTOR Late = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, NotifySecond};
  ASSERT_EQ(Table()->NotifyPpi(Services, &Late), EFI_SUCCESS);
  EXPECT_TRUE(NotifyLog.empty());
}

TEST_F(PeiCoreTest, NotifyPpiRefusesDescriptorsWithoutANotifyType) {
  // The list is properly terminated, but its entry carries the PPI flag where a callback or
  // dispatch flag is needed.
  EFI_PEI_NOTIFY_DESCRIPTOR Bad = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA,
                                   NotifyFirst};
  EXPECT_EQ(Table()->NotifyPpi(Services, &Bad), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Table()->NotifyPpi(Services, nullptr), EFI_INVALID_PARAMETER);
}

// Installs a PPI and then logs its own end, so the log tells whether a notification ran during the
// install or after the module returned. The descriptor and its data are static because the core
// still refers to them after the return.
EFI_STATUS EFIAPI DispatchEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **PeiServices) {
  static char Ppi[] = "installed";
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, Ppi};
  EFI_STATUS Status = (*PeiServices)->InstallPpi(PeiServices, &Descriptor);
  NotifyLog.push_back("entry returns");
  return Status;
}

TEST_F(PeiCoreTest, DispatchNotificationsWaitUntilTheModuleReturns) {
  // The dispatch flag is the point here: a callback for the same PPI would run inside InstallPpi
  // and put "first:installed" ahead of "entry returns".
  EFI_PEI_NOTIFY_DESCRIPTOR Notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, NotifyFirst};
  ASSERT_EQ(Core.NotifyPpi(&Notify), EFI_SUCCESS);
  PeimRunner Runner(Core);
  Runner.Run("Installer", DispatchEntry);
  EXPECT_EQ(NotifyLog, (std::vector<std::string>{"entry returns", "first:installed"}));
}

// Returns an error so that the record of a call can be told from a default success. The install
// that triggers it is still expected to succeed.
EFI_STATUS EFIAPI NotifyFailing(const EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *Ppi) {
  NotifyLog.push_back(std::string("failing:") + static_cast<const char *>(Ppi));
  return EFI_DEVICE_ERROR;
}

TEST_F(PeiCoreTest, EveryNotificationCallIsRecordedWithItsStatus) {
  EFI_PEI_NOTIFY_DESCRIPTOR Notifies[] = {
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &GuidA, NotifyFailing},
      {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidB, NotifyFirst},
  };
  ASSERT_EQ(Core.NotifyPpi(Notifies), EFI_SUCCESS);
  // Records stand for calls made, not for registrations, so there are none yet.
  EXPECT_TRUE(Core.Notifications().empty());
  char One[] = "one";
  ASSERT_EQ(Core.InstallPpi(GuidA, One), EFI_SUCCESS);
  PeimRunner Runner(Core);
  Runner.Run("Installer", DispatchEntry);  // installs GuidB: the dispatch notification runs after it
  // One record per call, in call order: the callback that failed while GuidA was installed, then
  // the dispatch notification for GuidB.
  ASSERT_EQ(Core.Notifications().size(), 2u);
  EXPECT_TRUE(SameGuid(Core.Notifications()[0].Guid, GuidA));
  EXPECT_EQ(Core.Notifications()[0].Function, NotifyFailing);
  EXPECT_EQ(Core.Notifications()[0].Status, EFI_DEVICE_ERROR);
  EXPECT_TRUE(SameGuid(Core.Notifications()[1].Guid, GuidB));
  EXPECT_EQ(Core.Notifications()[1].Status, EFI_SUCCESS);
}

TEST_F(PeiCoreTest, ReInstallPpiReplacesTheEntryAndNotifies) {
  char Old[] = "old", New[] = "new";
  EFI_PEI_PPI_DESCRIPTOR OldDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                          &GuidA, Old};
  EFI_PEI_PPI_DESCRIPTOR NewDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                          &GuidA, New};
  ASSERT_EQ(Core.InstallPpi(&OldDescriptor), EFI_SUCCESS);
  EFI_PEI_NOTIFY_DESCRIPTOR Notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, NotifyFirst};
  // Switched off before the registration, so that "old", which is already installed, isn't
  // reported and the log holds the replacement alone.
  Core.NotifyExistingPpis = false;
  ASSERT_EQ(Core.NotifyPpi(&Notify), EFI_SUCCESS);
  EXPECT_EQ(Table()->ReInstallPpi(Services, &OldDescriptor, &NewDescriptor), EFI_SUCCESS);
  EXPECT_EQ(Core.FindPpi(GuidA), New);
  // A count of 1 shows that the new descriptor took the old one's place and was not added beside
  // it.
  EXPECT_EQ(Core.PpiCount(GuidA), 1u);
  EXPECT_EQ(NotifyLog, std::vector<std::string>{"first:new"});
  // The old descriptor left the database in the first call, so the same replacement finds nothing
  // the second time.
  EXPECT_EQ(Table()->ReInstallPpi(Services, &OldDescriptor, &NewDescriptor), EFI_NOT_FOUND);
  EXPECT_EQ(Table()->ReInstallPpi(Services, nullptr, &NewDescriptor), EFI_INVALID_PARAMETER);
}

TEST_F(PeiCoreTest, BootModeIsKeptInTheHandoffHob) {
  // Starts with a value other than the expected mode, so the check can't pass unless GetBootMode
  // writes to it.
  EFI_BOOT_MODE Mode = 0xFF;
  ASSERT_EQ(Table()->GetBootMode(Services, &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, BOOT_WITH_FULL_CONFIGURATION);
  ASSERT_EQ(Table()->SetBootMode(Services, BOOT_IN_RECOVERY_MODE), EFI_SUCCESS);
  // Read straight from the handoff HOB, which shows that SetBootMode changes the list itself and
  // not a separate copy.
  EXPECT_EQ(Core.HobList()->BootMode, BOOT_IN_RECOVERY_MODE);
  EXPECT_EQ(Table()->GetBootMode(Services, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PeiCoreTest, HobListGrowsBeforeItsEndAndCanBeWalked) {
  void *List = nullptr;
  ASSERT_EQ(Table()->GetHobList(Services, &List), EFI_SUCCESS);
  EXPECT_EQ(List, Core.HobList());
  EXPECT_EQ(Core.HobList()->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Core.HobList()->Version, EFI_HOB_HANDOFF_TABLE_VERSION);

  const UINT8 Prefilled[] = {1, 2, 3};
  // The 24-byte GUID HOB header and 3 data bytes make 27, rounded up to 32. That leaves 8 bytes of
  // data space, which is why the comparison below expects five zeros after 1, 2, 3.
  ASSERT_NE(Core.AddGuidHob(GuidA, Prefilled, sizeof(Prefilled)), nullptr);
  void *Hob = nullptr;
  ASSERT_EQ(Table()->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, sizeof(EFI_HOB_GUID_TYPE) + 5, &Hob),
            EFI_SUCCESS);
  auto *Created = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  EXPECT_EQ(Created->Header.HobLength, 32u);  // rounded up to 8
  // The caller asked for the type and length alone, so it has to write the GUID itself before
  // GuidHobs can find the HOB.
  Created->Name = GuidA;

  std::vector<const EFI_HOB_GUID_TYPE *> Found = Core.GuidHobs(GuidA);
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(PeiCore::GuidHobBytes(Found[0]), (std::vector<UINT8>{1, 2, 3, 0, 0, 0, 0, 0}));
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<UINTN>(Core.HobList()->EfiEndOfHobList));
  EXPECT_EQ(End->HobType, EFI_HOB_TYPE_END_OF_HOB_LIST);
  // The end marker begins right behind the newest HOB: a new HOB goes before the marker, which
  // moves on by the rounded 32 bytes.
  EXPECT_EQ(reinterpret_cast<UINT8 *>(End), reinterpret_cast<UINT8 *>(Hob) + 32);
}

TEST(PeiCoreHobs, CreateHobStatuses) {
  platform::PeiCoreLimits Limits;
  Limits.HobListBytes = 128;
  PeiCore Core(Limits);
  const EFI_PEI_SERVICES **Services = Core.Services();
  void *Hob = nullptr;
  // Four bytes can't even hold the 8-byte generic header.
  EXPECT_EQ((*Services)->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, 4, &Hob), EFI_INVALID_PARAMETER);
  EXPECT_EQ((*Services)->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, 24, nullptr), EFI_INVALID_PARAMETER);
  // 128 bytes hold the PHIT (56), one 64-byte HOB and the end of the list.
  EXPECT_EQ((*Services)->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, 64, &Hob), EFI_SUCCESS);
  // 56 + 64 + 8 uses up the 128 bytes, so not even a HOB made of a bare header fits.
  EXPECT_EQ((*Services)->CreateHob(Services, EFI_HOB_TYPE_GUID_EXTENSION, 8, &Hob), EFI_OUT_OF_RESOURCES);
  // Pool memory is taken from the same list, so one byte fails as well.
  EXPECT_EQ((*Services)->AllocatePool(Services, 1, &Hob), EFI_OUT_OF_RESOURCES);
}

TEST_F(PeiCoreTest, AllocatePagesRecordsTypeAndDescribesItInAHob) {
  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ(Table()->AllocatePages(Services, EfiBootServicesCode, 3, &Memory), EFI_SUCCESS);
  EXPECT_EQ(Memory % EFI_PAGE_SIZE, 0u);
  // Writes to the whole range, which shows that the returned address is real host memory of three
  // full pages.
  std::memset(reinterpret_cast<void *>(static_cast<UINTN>(Memory)), 0, 3 * EFI_PAGE_SIZE);
  ASSERT_EQ(Core.PageAllocations().size(), 1u);
  EXPECT_EQ(Core.PageAllocations()[0].MemoryType, EfiBootServicesCode);
  EXPECT_EQ(Core.PageAllocations()[0].Pages, 3u);
  bool Described = false;
  for (const EFI_HOB_GENERIC_HEADER *Hob : Core.Hobs()) {
    if (Hob->HobType == EFI_HOB_TYPE_MEMORY_ALLOCATION) {
      auto *Allocation = reinterpret_cast<const EFI_HOB_MEMORY_ALLOCATION *>(Hob);
      // This assigns instead of accumulating, so the last memory allocation HOB in the list
      // decides; here it is the one for the request just made.
      Described = Allocation->AllocDescriptor.MemoryBaseAddress == Memory &&
                  Allocation->AllocDescriptor.MemoryLength == 3 * EFI_PAGE_SIZE &&
                  Allocation->AllocDescriptor.MemoryType == EfiBootServicesCode;
    }
  }
  EXPECT_TRUE(Described);
  // Conventional memory is the type of free memory, so it can't be asked for in an allocation.
  EXPECT_EQ(Table()->AllocatePages(Services, EfiConventionalMemory, 1, &Memory), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  // A budget of one page: the request for two fails and must take nothing, the request for one
  // then uses the budget up, and the last one finds it empty.
  Core.SetFreeMemory(EFI_PAGE_SIZE);
  EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 2, &Memory), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 1, &Memory), EFI_SUCCESS);
  EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 1, &Memory), EFI_OUT_OF_RESOURCES);
  // A page count whose byte size does not fit in UINTN is simply too much.
  Core.SetFreeMemory(~0ull);
  EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, ~static_cast<UINTN>(0), &Memory),
            EFI_OUT_OF_RESOURCES);
}

TEST_F(PeiCoreTest, AllocatePoolComesFromTheHobList) {
  void *Buffer = nullptr;
  ASSERT_EQ(Table()->AllocatePool(Services, 100, &Buffer), EFI_SUCCESS);
  std::memset(Buffer, 0x5A, 100);
  // The pool HOB's header lies directly before the returned buffer. Its length is 8 + 100 = 108,
  // rounded up to 112.
  auto *Header = static_cast<EFI_HOB_GENERIC_HEADER *>(Buffer) - 1;
  EXPECT_EQ(Header->HobType, EFI_HOB_TYPE_MEMORY_POOL);
  EXPECT_EQ(Header->HobLength, 112u);
  // A HOB length is a 16-bit field with 65535 as its maximum, so 65536 bytes can't be described by
  // one pool HOB.
  EXPECT_EQ(Table()->AllocatePool(Services, 0x10000, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Table()->AllocatePool(Services, 8, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(PeiCoreTest, StatusCodesAreRecordedWithTheirData) {
  // The payload follows its 20-byte header directly. The header's size field of 4 tells the core
  // how many bytes to take beyond it.
  struct {
    EFI_STATUS_CODE_DATA Header;
    UINT32 Payload;
  } Data = {{sizeof(EFI_STATUS_CODE_DATA), 4, GuidB}, 0xCAFEF00D};
  ASSERT_EQ(Table()->ReportStatusCode(Services, EFI_ERROR_CODE | EFI_ERROR_MAJOR, 0x12345678, 2, &GuidA,
                                      &Data.Header),
            EFI_SUCCESS);
  // The caller id and data may be null; the record then holds no id and no bytes, where the first
  // one holds both.
  ASSERT_EQ(Table()->ReportStatusCode(Services, EFI_PROGRESS_CODE, 7, 0, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Core.StatusCodes().size(), 2u);
  const platform::StatusCodeRecord &First = Core.StatusCodes()[0];
  EXPECT_EQ(First.Type, EFI_ERROR_CODE | EFI_ERROR_MAJOR);
  EXPECT_EQ(First.Value, 0x12345678u);
  EXPECT_EQ(First.Instance, 2u);
  ASSERT_TRUE(First.CallerId.has_value());
  EXPECT_TRUE(SameGuid(*First.CallerId, GuidA));
  ASSERT_EQ(First.Data.size(), sizeof(EFI_STATUS_CODE_DATA) + 4);
  // Offset 20 is the first payload byte, and in little-endian order that is the lowest byte of
  // 0xCAFEF00D.
  EXPECT_EQ(First.Data[20], 0x0D);
  EXPECT_FALSE(Core.StatusCodes()[1].CallerId.has_value());
  EXPECT_TRUE(Core.StatusCodes()[1].Data.empty());
}

TEST_F(PeiCoreTest, MappedPhysicalRegionsAndTheFirmwareIdRecord) {
  std::vector<UINT8> Record(0x260, 0);
  Record[0x240] = 'R';
  // Maps the record at the given address and also makes that address readable at
  // FirmwareIdRecordPointer. The lines below take the path of a reader: fetch the 4-byte pointer,
  // then map what it points to.
  Core.MapFirmwareIdRecord(0xFFE00000, Record);
  const void *PointerBytes = MapPhysicalRange(FirmwareIdRecordPointer, 4);
  ASSERT_NE(PointerBytes, nullptr);
  UINT32 Pointer = 0;
  std::memcpy(&Pointer, PointerBytes, 4);
  EXPECT_EQ(Pointer, 0xFFE00000u);
  const auto *Mapped = static_cast<const UINT8 *>(MapPhysicalRange(Pointer, 0x260));
  ASSERT_NE(Mapped, nullptr);
  EXPECT_EQ(Mapped[0x240], 'R');
  // One byte more than the record's 0x260. A range has to fit the mapped region whole; it is not
  // cut short.
  EXPECT_EQ(MapPhysicalRange(Pointer, 0x261), nullptr);
}

// A module that does its work from memory, as both PEI modules do.
struct ShadowLog {
  std::vector<EFI_STATUS> Registrations;
  UINTN Entries = 0;
};
// Global because an entry point receives nothing from the test. Tests that use it reset it first,
// as the fixture clears NotifyLog alone.
ShadowLog Shadow;

// RegisterForShadow tells the module which copy is running: success on the first call,
// EFI_ALREADY_STARTED when it is called again from memory. The two return values differ so that a
// test can match them to the two runs.
EFI_STATUS EFIAPI ShadowingEntry(EFI_PEI_FILE_HANDLE File, const EFI_PEI_SERVICES **PeiServices) {
  Shadow.Entries++;
  EFI_STATUS Status = (*PeiServices)->RegisterForShadow(File);
  Shadow.Registrations.push_back(Status);
  return Status == EFI_SUCCESS ? EFI_SUCCESS : EFI_WARN_STALE_DATA;
}

TEST_F(PeiCoreTest, RunnerCallsAShadowedModuleAgainFromMemory) {
  Shadow = {};
  PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.Run("Shadowed", ShadowingEntry);
  EXPECT_TRUE(Run.ShadowRequested);
  EXPECT_TRUE(Run.RanFromMemory);
  EXPECT_EQ(Run.FlashStatus, EFI_SUCCESS);
  EXPECT_EQ(Run.MemoryStatus, EFI_WARN_STALE_DATA);
  EXPECT_EQ(Shadow.Registrations, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_ALREADY_STARTED}));
  EXPECT_EQ(Core.ModuleName(Run.File), "Shadowed");
  // The address of an unrelated object serves as a handle that the core did not give out.
  EXPECT_EQ((*Services)->RegisterForShadow(reinterpret_cast<EFI_PEI_FILE_HANDLE>(&Shadow)), EFI_NOT_FOUND);
}

TEST_F(PeiCoreTest, NothingIsShadowedOnS3Resume) {
  Shadow = {};
  // Has to be set before Run, which is where the second call is made or left out. The module's
  // request is still granted and noted, but it is entered once.
  Core.SetBootMode(BOOT_ON_S3_RESUME);
  PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.Run("Shadowed", ShadowingEntry);
  EXPECT_TRUE(Run.ShadowRequested);
  EXPECT_FALSE(Run.RanFromMemory);
  EXPECT_EQ(Shadow.Entries, 1u);
}

TEST_F(PeiCoreTest, DispatchAllRunsFlashCopiesBeforeMemoryCopies) {
  Shadow = {};
  PeimRunner Runner(Core);
  Runner.Add("A", ShadowingEntry);
  Runner.Add("B", ShadowingEntry);
  std::vector<platform::PeimRun> Runs = Runner.DispatchAll();
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_TRUE(Runs[0].RanFromMemory && Runs[1].RanFromMemory);
  // Both successes come before both repeats. Finishing one module before starting the next would
  // alternate the two statuses instead.
  EXPECT_EQ(Shadow.Registrations,
            (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_SUCCESS, EFI_ALREADY_STARTED, EFI_ALREADY_STARTED}));
}


// A module that takes pool and pages in its entry and leaves a notification
// that takes more when the platform installs GuidA later.
EFI_STATUS EFIAPI AllocatingNotify(const EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  void *Buffer = nullptr;
  return (*PeiServices)->AllocatePool(PeiServices, 5000, &Buffer);
}
EFI_PEI_NOTIFY_DESCRIPTOR AllocatingNotifyDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &GuidA, AllocatingNotify};

EFI_STATUS EFIAPI AllocatingEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **PeiServices) {
  void *Buffer = nullptr;
  EFI_PHYSICAL_ADDRESS Pages = 0;
  if ((*PeiServices)->AllocatePool(PeiServices, 100, &Buffer) != EFI_SUCCESS ||
      (*PeiServices)->AllocatePages(PeiServices, EfiBootServicesData, 2, &Pages) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  return (*PeiServices)->NotifyPpi(PeiServices, &AllocatingNotifyDescriptor);
}

TEST_F(PeiCoreTest, AllocationsCountForTheModuleThatMadeThem) {
  PeimRunner Runner(Core);
  ASSERT_EQ(Runner.Run("Allocating", AllocatingEntry).FlashStatus, EFI_SUCCESS);
  EXPECT_EQ(Core.RunningModule(), "");
  // The platform's own allocations count for no module; the notification
  // the module left counts for it even when the platform sets it off.
  void *Buffer = nullptr;
  ASSERT_EQ(Table()->AllocatePool(Services, 64, &Buffer), EFI_SUCCESS);
  char Data[] = "a";
  ASSERT_EQ(Core.InstallPpi(GuidA, Data), EFI_SUCCESS);
  {
    PeiCore::ModuleScope Loader(Core, "Loader");
    EFI_PHYSICAL_ADDRESS Pages = 0;
    ASSERT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 3, &Pages), EFI_SUCCESS);
    // A refused allocation takes nothing.
    Core.SetFreeMemory(0);
    EXPECT_EQ(Table()->AllocatePages(Services, EfiBootServicesData, 1, &Pages), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Table()->AllocatePool(Services, 0x10000, &Buffer), EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(Core.RunningModule(), "");

  const std::vector<platform::ModuleMemoryFigures> &Figures = Core.MemoryFigures();
  ASSERT_EQ(Figures.size(), 2u);
  EXPECT_EQ(platform::PeiMemoryStatsLine(Figures[0]),
            "stats pei Allocating pool-bytes 5100 pool-calls 2 pages 2 page-calls 1 largest 8192");
  EXPECT_EQ(platform::PeiMemoryStatsLine(Figures[1]),
            "stats pei Loader pool-bytes 0 pool-calls 0 pages 3 page-calls 1 largest 12288");
}

}  // namespace
