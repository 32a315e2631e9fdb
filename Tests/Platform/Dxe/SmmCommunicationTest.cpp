// The emulated SMM transport: buffers must lie in a communication region and
// carry a message that fits them; handlers are found by header GUID.
#include <Platform/Dxe/DxeBoot.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Sends messages through the emulated SMM transport and checks which of them reach a handler. The
// fixture boots with two one-page regions, registers a handler for this GUID and writes its
// messages into the second region. The handler counts its calls and inverts the first payload
// byte, so a test can see both that it ran and that it worked on the caller's buffer.
constexpr EFI_GUID EchoGuid = {0xEC, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

class SmmCommunicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Region sizes are given before Start, which sets up the regions.
    Boot.SmmRegionPages = {1, 1};
    Boot.Start();
    Boot.Smm.SetHandler(EchoGuid, [this](UINT8 *Message, UINT64 Length) {
      Handled++;
      if (Length != 0) {
        Message[0] ^= 0xFF;
      }
      return EFI_SUCCESS;
    });
    void *Interface = nullptr;
    ASSERT_EQ(Boot.Core.LocateProtocol(&SmmCommunicationProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Smm = static_cast<EFI_SMM_COMMUNICATION_PROTOCOL *>(Interface);
    Region = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Boot.Smm.Descriptor(1).PhysicalStart));
  }
  // Writes the header: 16 bytes of GUID, then the 8-byte payload length. The payload itself starts
  // at byte 24.
  void Message(UINT8 *Buffer, const EFI_GUID &Guid, UINT64 Length) {
    std::memcpy(Buffer, &Guid, sizeof(Guid));
    std::memcpy(Buffer + 16, &Length, sizeof(Length));
  }
  platform::DxeBoot Boot;
  EFI_SMM_COMMUNICATION_PROTOCOL *Smm = nullptr;
  UINT8 *Region = nullptr;
  int Handled = 0;
};

TEST_F(SmmCommunicationTest, TheRegionTableIsInTheConfigurationTable) {
  EFI_SYSTEM_TABLE *System = Boot.Core.SystemTable();
  bool Found = false;
  for (UINTN I = 0; I < System->NumberOfTableEntries; I++) {
    if (SameGuid(System->ConfigurationTable[I].VendorGuid, SmmCommRegionTableGuid)) {
      Found = System->ConfigurationTable[I].VendorTable == Boot.Smm.RegionTable();
    }
  }
  EXPECT_TRUE(Found);
  EXPECT_EQ(Boot.Smm.RegionTable()->NumberOfEntries, 2u);
  EXPECT_EQ(Boot.Smm.Descriptor(1).NumberOfPages, 1u);
}

TEST_F(SmmCommunicationTest, MessagesReachTheirHandlerOnlyFromARegion) {
  Message(Region, EchoGuid, 1);
  Region[24] = 0x0F;
  // 24 header bytes and one of payload. The handler turns 0x0F into 0xF0.
  UINTN Size = 25;
  EXPECT_EQ(Smm->Communicate(Smm, Region, &Size), EFI_SUCCESS);
  EXPECT_EQ(Region[24], 0xF0);
  EXPECT_EQ(Handled, 1);

  UINT8 Outside[32] = {};
  Message(Outside, EchoGuid, 1);
  Size = sizeof(Outside);
  EXPECT_EQ(Smm->Communicate(Smm, Outside, &Size), EFI_ACCESS_DENIED);
  Size = EFI_PAGE_SIZE + 1;  // runs past the region's end
  EXPECT_EQ(Smm->Communicate(Smm, Region, &Size), EFI_ACCESS_DENIED);
  // A payload of 100 needs 124 bytes, but the buffer is said to have 30. The size of 10 below does
  // not even hold the header.
  Message(Region, EchoGuid, 100);
  Size = 30;
  EXPECT_EQ(Smm->Communicate(Smm, Region, &Size), EFI_BAD_BUFFER_SIZE);
  Size = 10;
  EXPECT_EQ(Smm->Communicate(Smm, Region, &Size), EFI_INVALID_PARAMETER);
  // A well-formed message whose GUID has no handler.
  Message(Region, SmmCommRegionTableGuid, 0);
  Size = 24;
  EXPECT_EQ(Smm->Communicate(Smm, Region, &Size), EFI_NOT_FOUND);
  // Still 1, so none of the refused messages got through to the handler.
  EXPECT_EQ(Handled, 1);
}

}  // namespace
