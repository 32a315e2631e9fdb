/*
 * Converts between the platform's TSC and nanoseconds, and derives the PM timer's count from that
 * same clock, so both move together.
 */
#include "VirtualTime.h"

namespace platform {

namespace {
// Value * Numerator / Denominator without overflowing 64 bits for the
// ranges used here (Numerator and Denominator below 2^32).
UINT64 Scale(UINT64 Value, UINT64 Numerator, UINT64 Denominator) {
  // Rounds down: 1,500,000,000 ns at 3,579,545 Hz is 3,579,545 + 1,789,772 = 5,369,317 ticks.
  return (Value / Denominator) * Numerator + (Value % Denominator) * Numerator / Denominator;
}
}  // namespace

VirtualTime::VirtualTime(SimpleHostPlatform &Hardware, UINT64 TscHz) : Hw(Hardware), Hz(TscHz) {
  // Below 1 MHz the division gives 0, which would stop TSC reads from moving time.
  Hw.TscStep = Hz / 1'000'000 == 0 ? 1 : Hz / 1'000'000;
}

UINT64 VirtualTime::NowNanoseconds() const { return Scale(Hw.Tsc, 1'000'000'000, Hz); }

void VirtualTime::AdvanceNanoseconds(UINT64 Nanoseconds) { Hw.Tsc += Scale(Nanoseconds, Hz, 1'000'000'000); }

AcpiPmTimer::AcpiPmTimer(VirtualTime &TimeBase) : Clock(TimeBase) {}

void AcpiPmTimer::Attach(SimpleHostPlatform &Hardware, UINT16 Port) {
  Hardware.HookPort(
      Port, [this](UINTN) { return Read(); }, [](UINTN, UINT32) {});
}

UINT32 AcpiPmTimer::Read() {
  Reads++;
  if (Stopped) {
    return 0;
  }
  // Sampled before the read's cost is added. The 24-bit mask below makes the count wrap about
  // every 4.7 seconds.
  UINT64 Ticks = Scale(Clock.NowNanoseconds(), FrequencyHz, 1'000'000'000);
  Clock.AdvanceNanoseconds(ReadCostNanoseconds);
  return static_cast<UINT32>(Ticks & 0x00FFFFFF);
}

}  // namespace platform
