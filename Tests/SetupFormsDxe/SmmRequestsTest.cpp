// The communication-region allocator, the send step and both messages.
#include <Guid/SmmCommRegion.h>

#include <cstring>

#include "DriverFixture.h"

namespace {

// Fixture for the SMM send path: each test chooses its own region table and protocol, then calls
// the driver's functions directly and reads the descriptors back.
class SmmRequestsTest : public DriverFixture {
 protected:
  // The driver's service globals, without running its entry.
  void Prepare(std::vector<UINTN> Pages, std::vector<UINTN> InUse = {}, bool WithProtocol = true) {
    // Must be set before Start, so that the only region table and protocol are the ones installed
    // below. Pages gives the page count of each descriptor, index 0 included; InUse gives the
    // indexes that start out taken. With an empty Pages no table is installed.
    Boot.InstallSmm = false;
    Boot.Start();
    if (!Pages.empty()) {
      Boot.Smm.InstallRegionTable(Pages, InUse);
    }
    if (WithProtocol) {
      Boot.Smm.InstallProtocol();
    }
    InitializeDriverServices(Boot.Core.SystemTable());
    ResetSmmState();
  }
  // EfiConventionalMemory marks a free region, and 0 one that has been handed out.
  UINT32 TypeOf(UINTN Index) { return Boot.Smm.Descriptor(Index).Type; }
  void *StartOf(UINTN Index) { return reinterpret_cast<void *>(static_cast<UINTN>(Boot.Smm.Descriptor(Index).PhysicalStart)); }
};

TEST_F(SmmRequestsTest, RegionsAreHandedOutWholeFromDescriptorOneUpward) {
  Prepare({1, 1, 2});
  void *First = nullptr;
  ASSERT_EQ(AllocateCommBuffer(&First, 48), EFI_SUCCESS);
  EXPECT_EQ(First, StartOf(1));
  EXPECT_EQ(TypeOf(1), 0u);
  EXPECT_EQ(static_cast<UINT8 *>(First)[47], 0);  // the asked-for bytes are zeroed
  void *Second = nullptr;
  // The first 48 bytes used up all of descriptor 1, so this call moves on to descriptor 2 although
  // most of that page is unused.
  ASSERT_EQ(AllocateCommBuffer(&Second, 48), EFI_SUCCESS);
  EXPECT_EQ(Second, StartOf(2));
  void *Third = nullptr;
  // Descriptor 0 is still free here but is not handed out, so the request fails.
  EXPECT_EQ(AllocateCommBuffer(&Third, 48), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(TypeOf(0), static_cast<UINT32>(EfiConventionalMemory));
  EXPECT_EQ(AllocateCommBuffer(&Third, 0), EFI_INVALID_PARAMETER);
}

TEST_F(SmmRequestsTest, RegionMustHoldTheWholeRequest) {
  Prepare({1, 1, 2});
  void *Buffer = nullptr;
  // 4097 is one byte more than a 4096-byte page: descriptor 1 is passed over and stays free, and
  // the two-page descriptor 2 is taken.
  ASSERT_EQ(AllocateCommBuffer(&Buffer, 4097), EFI_SUCCESS);
  EXPECT_EQ(Buffer, StartOf(2));
  EXPECT_EQ(TypeOf(1), static_cast<UINT32>(EfiConventionalMemory));
}

TEST_F(SmmRequestsTest, OnlyDescriptorZeroFreeOrNoTableGivesOutOfResources) {
  Prepare({1, 1, 1}, {1, 2});
  void *Buffer = nullptr;
  EXPECT_EQ(AllocateCommBuffer(&Buffer, 48), EFI_OUT_OF_RESOURCES);
  SetupDataSmmRequest Request{};
  Request.Status = EFI_INVALID_PARAMETER;
  EXPECT_EQ(SendSetupDataRequest(&Request), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(Boot.Smm.Messages().empty());

  platform::DxeBoot Bare;
  Bare.InstallSmm = false;
  Bare.Start();
  InitializeDriverServices(Bare.Core.SystemTable());
  EXPECT_EQ(AllocateCommBuffer(&Buffer, 48), EFI_OUT_OF_RESOURCES);
  // Without a buffer the query leaves Result alone, so the caller reads back its own preset 0x5A.
  PlatformQueryMessage Query = {0, 0x5A};
  SendPlatformQuery(&Query);
  EXPECT_EQ(Query.Result, 0x5A);
}

TEST_F(SmmRequestsTest, SendingFreesEveryRegionEvenOnesInUseBefore) {
  // Descriptor 3 is taken from the start and not by this test; the send frees it along with the
  // buffer's own region.
  Prepare({1, 1, 1, 1}, {3});
  void *Buffer = nullptr;
  // 26 is the 24-byte communicate header (a 16-byte GUID and an 8-byte length) plus a 2-byte
  // message.
  ASSERT_EQ(AllocateCommBuffer(&Buffer, 26), EFI_SUCCESS);
  UINTN Size = 26;
  EXPECT_EQ(SendCommBuffer(Buffer, &Size), EFI_SUCCESS);
  for (UINTN Index = 1; Index < 4; Index++) {
    EXPECT_EQ(TypeOf(Index), static_cast<UINT32>(EfiConventionalMemory)) << Index;
  }
  EXPECT_EQ(SendCommBuffer(Buffer, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SmmRequestsTest, SetupDataRequestCarriesACopyOfTheTextAndReturnsTheHandlerStatus) {
  // Two usable regions are needed, one for the message and one for the copy of the text; both are
  // free again afterwards.
  Prepare({1, 1, 1});
  Boot.SetupData.Statuses[1] = EFI_CRC_ERROR;
  CHAR16 Text[] = u"ABC-123";
  SetupDataSmmRequest Request{};
  Request.Function = 1;
  Request.Data = Text;
  Request.Status = EFI_INVALID_PARAMETER;
  EXPECT_EQ(SendSetupDataRequest(&Request), EFI_CRC_ERROR);
  EXPECT_EQ(Request.Status, EFI_CRC_ERROR);
  // The caller's pointer is still in the request, not the address of the copy.
  EXPECT_EQ(Request.Data, Text);
  ASSERT_EQ(Boot.SetupData.Received.size(), 1u);
  EXPECT_EQ(Boot.SetupData.Received[0].Function, 1);
  EXPECT_EQ(Boot.SetupData.Received[0].Text, u"ABC-123");
  // The message went out in a 48-byte buffer with MessageLength 24.
  ASSERT_EQ(Boot.Smm.Messages().size(), 1u);
  EXPECT_EQ(Boot.Smm.Messages()[0].Data.size(), 24u);
  EXPECT_TRUE(SameGuid(Boot.Smm.Messages()[0].HeaderGuid, SetupDataSmmGuid));
  EXPECT_EQ(TypeOf(1), static_cast<UINT32>(EfiConventionalMemory));
  EXPECT_EQ(TypeOf(2), static_cast<UINT32>(EfiConventionalMemory));
}

TEST_F(SmmRequestsTest, SetupDataRequestWithoutTextOrWithoutRoomForItGoesOutWithNullData) {
  // Three descriptors leave room for a text, but none is given; with two, the message takes
  // descriptor 1 and the text has no region left. Either way the message is still sent.
  for (std::vector<UINTN> Pages : {std::vector<UINTN>{1, 1, 1}, std::vector<UINTN>{1, 1}}) {
    platform::DxeBoot Local;
    Local.SmmRegionPages = Pages;
    Local.Start();
    InitializeDriverServices(Local.Core.SystemTable());
    ResetSmmState();
    CHAR16 Text[] = u"X";
    SetupDataSmmRequest Request{};
    Request.Data = Pages.size() == 3 ? nullptr : Text;
    Request.Status = EFI_INVALID_PARAMETER;
    EXPECT_EQ(SendSetupDataRequest(&Request), EFI_SUCCESS);
    ASSERT_EQ(Local.SetupData.Received.size(), 1u);
    EXPECT_FALSE(Local.SetupData.Received[0].HasText);
    EXPECT_EQ(Request.Data, Pages.size() == 3 ? nullptr : Text);
  }
}

TEST_F(SmmRequestsTest, WithoutTheProtocolNothingReachesSmm) {
  Prepare({1, 1, 1}, {}, false);
  SetupDataSmmRequest Request{};
  // This preset is also the expected return value: with no handler reached, the request's status
  // comes back unchanged.
  Request.Status = EFI_INVALID_PARAMETER;
  EXPECT_EQ(SendSetupDataRequest(&Request), EFI_INVALID_PARAMETER);
  PlatformQueryMessage Query = {0, 7};
  SendPlatformQuery(&Query);
  EXPECT_EQ(Query.Function, 0);
  EXPECT_EQ(Query.Result, 7);
  EXPECT_TRUE(Boot.Smm.Messages().empty());
  EXPECT_EQ(TypeOf(1), static_cast<UINT32>(EfiConventionalMemory));
}

TEST_F(SmmRequestsTest, PlatformQueryReturnsTheHandlerResult) {
  // Descriptor 1 is the only usable region, so the second query succeeds only because the first
  // send freed it.
  Prepare({1, 1});
  Boot.PlatformQuery.Results[0] = 1;
  Boot.PlatformQuery.Results[1] = 9;
  for (UINT8 Function : {0, 1}) {
    PlatformQueryMessage Query = {Function, 0};
    SendPlatformQuery(&Query);
    EXPECT_EQ(Query.Result, Function == 0 ? 1 : 9);
  }
  EXPECT_EQ(Boot.Smm.Messages().back().Data.size(), 2u);
}

}  // namespace
