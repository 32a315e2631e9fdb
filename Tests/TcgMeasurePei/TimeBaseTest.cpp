// The time base: the TSC rate measured against the ACPI PM timer once, kept
// in the TSC-frequency HOB, and the delays built on it.
#include <cstring>

#include "TcgBoot.h"

namespace tcgtest {
namespace {

UINT64 FrequencyHob(const TcgBoot &Boot) {
  std::vector<const EFI_HOB_GUID_TYPE *> Hobs = Boot.Core.GuidHobs(TscFrequencyHobGuid);
  EXPECT_EQ(Hobs.size(), 1u);
  if (Hobs.empty()) {
    return 0;
  }
  Bytes Data = platform::PeiCore::GuidHobBytes(Hobs[0]);
  EXPECT_EQ(Data.size(), 8u);
  UINT64 Value = 0;
  std::memcpy(&Value, Data.data(), sizeof(Value));
  return Value;
}

TEST(TimeBase, MeasuresOnceAgainstThePmTimerAndSharesTheRate) {
  TcgBoot Boot;
  UINT64 Hz = TscTicksPerSecond();
  // The emulated TSC runs at 1 GHz; one millisecond of PM timer gives it to
  // within the timer's resolution and the cost of the reads.
  EXPECT_GT(Hz, 990000000u);
  EXPECT_LT(Hz, 1010000000u);
  EXPECT_EQ(FrequencyHob(Boot), Hz);
  UINT64 TimerReads = Boot.Platform->PmTimer().Reads;
  EXPECT_GT(TimerReads, 100u);
  EXPECT_EQ(TscTicksPerSecond(), Hz);
  EXPECT_EQ(Boot.Platform->PmTimer().Reads, TimerReads);
  EXPECT_EQ(Boot.Core.GuidHobs(TscFrequencyHobGuid).size(), 1u);
}

TEST(TimeBase, AFrequencyHobOfAnEarlierModuleIsUsedAsItIs) {
  TcgBoot Boot;
  UINT64 Given = 2000000000;
  Boot.Core.AddGuidHob(TscFrequencyHobGuid, &Given, sizeof(Given));
  EXPECT_EQ(TscTicksPerSecond(), Given);
  EXPECT_EQ(Boot.Platform->PmTimer().Reads, 0u);
  // With the TSC believed twice as fast, a delay waits twice the TSC ticks.
  UINT64 Start = Boot.Core.Hardware().Tsc;
  DelayMicroseconds(30);
  EXPECT_GE(Boot.Core.Hardware().Tsc - Start, 60000u);
}

TEST(TimeBase, DelayWaitsAtLeastItsTime) {
  TcgBoot Boot;
  TscTicksPerSecond();
  UINT64 Start = Boot.VirtualMicroseconds();
  DelayMicroseconds(30);
  UINT64 Waited = Boot.VirtualMicroseconds() - Start;
  EXPECT_GE(Waited, 30u);
  EXPECT_LE(Waited, 40u);
}

TEST(TimeBase, TheMeasurementSpansTheWrapOfThe24BitTimer) {
  // Start the measurement a few hundred timer ticks before the 24-bit timer
  // wraps to 0: the millisecond is still measured in full.
  TcgBoot Boot;
  platform::VirtualTime &Clock = Boot.Platform->Time();
  UINT64 WrapNs = (UINT64{1} << 24) * 1'000'000'000ull / platform::AcpiPmTimer::FrequencyHz;
  Clock.AdvanceNanoseconds(WrapNs - 100'000 - Clock.NowNanoseconds());
  UINT64 Hz = TscTicksPerSecond();
  EXPECT_GT(Hz, 990000000u);
  EXPECT_LT(Hz, 1010000000u);
  EXPECT_LT(Boot.Platform->PmTimer().Reads, 2000u);
}

TEST(TimeBase, AStoppedPmTimerEndsTheMeasurementWithoutSharingIt) {
  TcgBoot Boot;
  Boot.Platform->PmTimer().Stopped = true;
  TscTicksPerSecond();
  EXPECT_TRUE(Boot.Core.GuidHobs(TscFrequencyHobGuid).empty());
  EXPECT_GE(Boot.Platform->PmTimer().Reads, 0x01000000u);
}

}  // namespace
}  // namespace tcgtest
