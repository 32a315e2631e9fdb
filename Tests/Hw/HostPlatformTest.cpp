// The host backend of the hardware facade: what module code sees through the
// facade when a test or the emulator installs a platform.
#include <Hw/Host/HostPlatform.h>
#include <Pi/PiPeiCis.h>
#include <gtest/gtest.h>

namespace {

// Puts Platform behind the facade's free functions for the length of one test. IoRead8, ReadMsr
// and the others take no platform argument, so they reach whichever one is installed. The test
// framework builds a new fixture for each test, so values, hooks and regions don't carry over, and
// TearDown puts the earlier platform back before this one is destroyed.
class HostPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { Previous = InstallHostPlatform(&Platform); }
  void TearDown() override { InstallHostPlatform(Previous); }

  SimpleHostPlatform Platform;
  HostPlatform *Previous = nullptr;
};

TEST_F(HostPlatformTest, UntouchedPortsAndRegistersFloatHigh) {
  EXPECT_EQ(IoRead8(0x80), 0xFF);
  EXPECT_EQ(IoRead32(0x1808), 0xFFFFFFFFu);
  EXPECT_EQ(MmioRead8(0xFED40000), 0xFF);
}

TEST_F(HostPlatformTest, WritesAreReadBackAtTheirWidth) {
  IoWrite16(0x72, 0xBEEF);
  // A narrower read takes the low byte of the stored word: 0xEF out of 0xBEEF.
  EXPECT_EQ(IoRead8(0x72), 0xEF);
  EXPECT_EQ(IoRead16(0x72), 0xBEEF);
  MmioWrite32(0xFED40018, 0x12345678);
  EXPECT_EQ(MmioRead16(0xFED40018), 0x5678);
}

TEST_F(HostPlatformTest, HookedRegisterChangesWhenRead) {
  UINT32 Reads = 0;
  UINT32 Written = 0;
  Platform.HookMmio(
      0xFED40018, [&](UINTN) { return ++Reads; }, [&](UINTN, UINT32 Value) { Written = Value; });
  EXPECT_EQ(MmioRead8(0xFED40018), 1);
  EXPECT_EQ(MmioRead8(0xFED40018), 2);
  MmioWrite8(0xFED40018, 0x40);
  EXPECT_EQ(Written, 0x40u);
}

TEST_F(HostPlatformTest, StringReadTakesOneWordPerPortAccess) {
  UINT16 Next = 0x0100;
  // Any access that isn't two bytes wide gets 0xFF and leaves Next alone, so a transfer split into
  // bytes would fail the checks below.
  Platform.HookPort(0x1F0, [&](UINTN Width) { return Width == 2 ? Next++ : 0xFFu; });
  UINT16 Words[3] = {};
  IoReadFifo16(0x1F0, Words, 3);
  EXPECT_EQ(Words[0], 0x0100);
  EXPECT_EQ(Words[2], 0x0102);
  // A count of zero must not touch the port: three words moved Next from 0x0100 to 0x0103, and it
  // stays there.
  IoReadFifo16(0x1F0, Words, 0);
  EXPECT_EQ(Next, 0x0103);
}

TEST_F(HostPlatformTest, TimeStampCounterAdvancesOnEveryRead) {
  Platform.TscStep = 1000;
  UINT64 First = ReadTimeStampCounter();
  UINT64 Second = ReadTimeStampCounter();
  EXPECT_EQ(Second - First, 1000u);
  CpuPause();
  EXPECT_EQ(Platform.PauseCount, 1u);
}

TEST_F(HostPlatformTest, PhysicalRangesMustLieInsideOneRegion) {
  // Four bytes cover 0xFFFFFF28 to 0xFFFFFF2B. Three bytes from 0xFFFFFF29 end exactly at the
  // region's end, while four run one past it.
  Platform.MapRegion(0xFFFFFF28, {1, 2, 3, 4});
  const UINT8 *Bytes = static_cast<const UINT8 *>(MapPhysicalRange(0xFFFFFF29, 3));
  ASSERT_NE(Bytes, nullptr);
  EXPECT_EQ(Bytes[0], 2);
  EXPECT_EQ(MapPhysicalRange(0xFFFFFF29, 4), nullptr) << "range runs past the region";
  EXPECT_EQ(MapPhysicalRange(0xFFFFFF20, 4), nullptr) << "range before any region";
  EXPECT_EQ(MapPhysicalRange(0xFFFFFF2C, 0), Bytes + 3) << "empty range at the region's end";
}

TEST_F(HostPlatformTest, PeiServicesPointerSitsBelowTheIdtBase) {
  EFI_PEI_SERVICES Table = {};
  const EFI_PEI_SERVICES *Pointer = &Table;
  Platform.SetPeiServices(&Pointer);
  // The result is the address of the pointer variable, not of the table, as PEI code passes its
  // services around by double indirection.
  EXPECT_EQ(PeiServicesFromIdt(), &Pointer);
}

TEST_F(HostPlatformTest, CpuidAndMsrComeFromTables) {
  Platform.SetCpuid(1, 0, {0x000906EA, 1, 2, 3});
  EXPECT_EQ(ReadCpuid(1, 0).Eax, 0x000906EAu);
  // A leaf that was not set reads as zero, unlike an untouched port, which reads as all ones.
  EXPECT_EQ(ReadCpuid(2, 0).Eax, 0u);
  WriteMsr(0x8B, 0xAB00000000ULL);
  EXPECT_EQ(ReadMsr(0x8B), 0xAB00000000ULL);
}

}  // namespace
