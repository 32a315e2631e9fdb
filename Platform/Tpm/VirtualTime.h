// Virtual time of the emulated platform, and the ACPI power-management timer
// that runs on it.
//
// The time-stamp counter of the SimpleHostPlatform is the clock: every TSC
// read moves it on by one microsecond's worth of ticks, and every PM-timer
// read by one microsecond too (a real read of the timer takes about that
// long), so a delay loop of the firmware makes time pass and a two-second
// timeout costs a few milliseconds of real time.
#pragma once

#include <Hw/Host/HostPlatform.h>

namespace platform {

class VirtualTime {
 public:
  static constexpr UINT64 DefaultTscHz = 1'000'000'000;

  // Sets Hardware's TscStep to one microsecond of ticks.
  explicit VirtualTime(SimpleHostPlatform &Hardware, UINT64 TscHz = DefaultTscHz);

  UINT64 TscHz() const { return Hz; }
  UINT64 NowNanoseconds() const;
  UINT64 NowMicroseconds() const { return NowNanoseconds() / 1000; }
  void AdvanceNanoseconds(UINT64 Nanoseconds);

 private:
  SimpleHostPlatform &Hw;
  UINT64 Hz;
};

// The ACPI PM timer: a 24-bit counter at 3.579545 MHz, read as 32 bits with
// the upper byte clear.
class AcpiPmTimer {
 public:
  static constexpr UINT16 DefaultPort = 0x1808;
  static constexpr UINT64 FrequencyHz = 3'579'545;
  static constexpr UINT64 ReadCostNanoseconds = 1000;

  explicit AcpiPmTimer(VirtualTime &Clock);
  // Hooks the timer's port; the timer must outlive Hardware's use of it.
  void Attach(SimpleHostPlatform &Hardware, UINT16 Port = DefaultPort);
  UINT32 Read();
  UINT64 Reads = 0;
  // A timer that never moves (a broken platform), for the firmware's
  // guard against it.
  bool Stopped = false;

 private:
  VirtualTime &Clock;
};

}  // namespace platform
