// CMOS with its checksum, video modes, the audio-alert setting, the SMC flag
// and CPUID.
#include "DriverFixture.h"

namespace {

// Each case gets its own simulated platform from the base fixture, while the driver's services and
// audio pointers are globals that outlive a case. SetUp therefore sets the seeding switch before
// Start, binds the services to this platform's system table, and nulls both audio pointers so that
// nothing found by an earlier case is reused.
class PlatformAccessTest : public DriverFixture {
 protected:
  void SetUp() override {
    Boot.SeedSetupVariables = false;  // the cases start without settings (KV_AudioAlert missing, ...)
    Boot.Start();
    InitializeDriverServices(Boot.Core.SystemTable());
    AudioAlertService = nullptr;
    AudioAlertSetting = nullptr;
  }
  // The high byte sits at the lower address: 0xAA at 0x5E and 0xBB at 0x5F read back as 0xAABB.
  UINT16 StoredChecksum() { return static_cast<UINT16>((Boot.Cmos.Bytes[0x5E] << 8) | Boot.Cmos.Bytes[0x5F]); }
};

struct CmosCase {
  const char *Name;
  UINT8 Index;
  bool Renews;
};

TEST_F(PlatformAccessTest, OnlyBytesTenToFiveDRenewTheChecksum) {
  const CmosCase Cases[] = {{"BootFlags", 0x6B, false}, {"First", 0x10, true},  {"Last", 0x5D, true},
                            {"ChecksumHigh", 0x5E, false}, {"Below", 0x0F, false}, {"Middle", 0x40, true}};
  for (const CmosCase &Case : Cases) {
    Boot.Cmos.Bytes.fill(0);
    // These two bytes alone add up to 0x110, so the sum must carry into the high byte. With 0x80
    // written inside the range it becomes 0x190, stored as 0x01 and 0x90.
    Boot.Cmos.Bytes[0x20] = 0xF0;
    Boot.Cmos.Bytes[0x21] = 0x20;
    // A marker that differs from the real sum 0x0110, so a checksum renewed by mistake shows up.
    Boot.Cmos.Bytes[0x5E] = 0xAA;
    Boot.Cmos.Bytes[0x5F] = 0xBB;
    UINT8 Value = 0x80;
    WriteCmosByte(Case.Index, &Value, Case.Index);
    EXPECT_EQ(Boot.Cmos.Bytes[Case.Index], 0x80) << Case.Name;
    if (Case.Renews) {
      EXPECT_EQ(StoredChecksum(), 0xF0 + 0x20 + 0x80) << Case.Name;
    } else if (Case.Index != 0x5E) {
      EXPECT_EQ(StoredChecksum(), 0xAABB) << Case.Name;
    } else {
      // Writing 0x5E replaces the high byte of the marker itself, so just the low byte can prove
      // that no sum was stored.
      EXPECT_EQ(Boot.Cmos.Bytes[0x5F], 0xBB) << Case.Name;
    }
  }
}

TEST_F(PlatformAccessTest, ChecksumIsTheBigEndianSixteenBitSum) {
  for (UINT8 Index = 0x10; Index <= 0x5D; Index++) {
    Boot.Cmos.Bytes[Index] = 0xFF;
  }
  // The range holds 78 bytes, and 78 * 0xFF is 0x4DB2. The function returns the low byte, 0xB2,
  // while CMOS receives both.
  EXPECT_EQ(UpdateCmosChecksum(), static_cast<UINT8>(78 * 0xFF));
  EXPECT_EQ(StoredChecksum(), 78 * 0xFF);
}

// Positions in Modes are the mode numbers that Failing and the two expected lists refer to. An
// empty expected list means that SetMode must not be called.
struct VideoCase {
  const char *Name;
  std::vector<platform::GraphicsOutputDouble::ModeSize> Modes;
  std::vector<UINT32> Failing;
  std::vector<UINT32> LargestSets;
  std::vector<UINT32> XgaSets;
};

TEST_F(PlatformAccessTest, VideoModeChoice) {
  // With equal sizes at modes 2 and 3 the earlier one wins. 1600x900 beats 1280x1024 despite
  // having fewer rows. When no query succeeds the largest choice falls back to mode 0, but the
  // 1024x768 choice sets nothing.
  const VideoCase Cases[] = {
      {"EqualModesKeepTheFirst", {{1024, 768}, {1920, 1080}, {1920, 1200}, {1920, 1200}}, {}, {2}, {0}},
      {"WiderBeatsTaller", {{1280, 1024}, {1600, 900}}, {}, {1}, {}},
      {"NoQuerySucceedsGivesModeZero", {{800, 600}, {1024, 768}}, {0, 1}, {0}, {}},
      {"FailedQueryIsSkipped", {{1024, 768}, {1920, 1080}}, {1}, {0}, {0}},
  };
  for (const VideoCase &Case : Cases) {
    platform::DxeBoot Local;
    Local.Graphics.Modes = Case.Modes;
    Local.Graphics.FailingQueries = Case.Failing;
    Local.Start();
    // The services must be bound again for each local platform, or the calls would still reach the
    // previous one.
    InitializeDriverServices(Local.Core.SystemTable());
    UINT64 Mark = Local.Core.AllocationCount();
    SelectLargestVideoMode();
    EXPECT_EQ(Local.Graphics.SetModeCalls, Case.LargestSets) << Case.Name;
    Local.Graphics.SetModeCalls.clear();
    SelectVideoMode1024x768();
    EXPECT_EQ(Local.Graphics.SetModeCalls, Case.XgaSets) << Case.Name;
    EXPECT_TRUE(Local.Core.LeaksSince(Mark).empty()) << Case.Name << ": mode information not released";
  }
  platform::DxeBoot NoGraphics;
  NoGraphics.InstallGraphics = false;
  NoGraphics.Start();
  InitializeDriverServices(NoGraphics.Core.SystemTable());
  SelectLargestVideoMode();
  SelectVideoMode1024x768();
  EXPECT_TRUE(NoGraphics.Graphics.SetModeCalls.empty());
}

TEST_F(PlatformAccessTest, SmcInProgressFlag) {
  UINT8 Flag = 0x55;
  EXPECT_EQ(ReadSmcInProgress(&Flag), EFI_NOT_FOUND);
  EXPECT_EQ(Flag, 0);
  PutSetupVariable(u"SmcInProgress", {1});
  EXPECT_EQ(ReadSmcInProgress(&Flag), EFI_SUCCESS);
  EXPECT_EQ(Flag, 1);
  // Two bytes do not fit the one-byte flag. Unlike a missing variable, which zeroes the flag, this
  // failure leaves the caller's value alone.
  PutSetupVariable(u"SmcInProgress", {0, 0});
  Flag = 0x55;
  EXPECT_EQ(ReadSmcInProgress(&Flag), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Flag, 0x55);
}

TEST_F(PlatformAccessTest, AudioAlertSettingIsReadOnce) {
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_NOT_FOUND);  // no setting yet, read again next time
  EXPECT_EQ(AudioAlertSetting, nullptr);
  PutSetupVariable(u"KV_AudioAlert", {1, 1});
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  ASSERT_NE(AudioAlertSetting, nullptr);
  EXPECT_EQ(AudioAlertSetting[1], 1);
  Boot.Variables.Put(u"KV_AudioAlert", SetupVarGuid, 6, {0, 0});
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_SUCCESS);
  EXPECT_EQ(AudioAlertSetting[1], 1);  // the first read is kept
  // Releases the buffer before the services move to another platform, and leaves a null pointer so
  // that the next load cannot be answered from the first read.
  FreeAndClear(&AudioAlertSetting);

  platform::DxeBoot Silent;
  Silent.AudioAlert.Present = false;
  Silent.Start();
  InitializeDriverServices(Silent.Core.SystemTable());
  AudioAlertService = nullptr;
  EXPECT_EQ(LoadAudioAlertSetting(), EFI_NOT_FOUND);
  EXPECT_EQ(AudioAlertSetting, nullptr);
}

TEST_F(PlatformAccessTest, CpuidUsesTheIndexAsLeafAndSubleaf) {
  Boot.Host.SetCpuid(4, 4, {1, 2, 3, 4});
  // Subleaf 0 holds different values, so a call that ignored the subleaf would return nines. The
  // null pointer below shows that a register the caller does not want may be left out.
  Boot.Host.SetCpuid(4, 0, {9, 9, 9, 9});
  UINT32 Eax = 0, Ebx = 0, Edx = 0;
  EXPECT_EQ(ReadCpuid(4, &Eax, &Ebx, nullptr, &Edx), 4u);
  EXPECT_EQ(Eax, 1u);
  EXPECT_EQ(Ebx, 2u);
  EXPECT_EQ(Edx, 4u);
}

}  // namespace
