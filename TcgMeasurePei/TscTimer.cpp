// The module's time base: busy-wait delays on the time-stamp counter, whose
// rate is measured once against the ACPI power-management timer and then
// shared with later code through the TSC-frequency HOB.
#include <Guid/TcgMeasure.h>
#include <Hw/HwAccess.h>

#include "TcgMeasurePei.h"

namespace {

// A power-management timer that does not move would keep the measurement
// spinning for ever; after this many reads (far more than one whole turn of
// the 24-bit timer) the measurement gives up with what it has.
constexpr UINT32 MAX_PM_TIMER_READS = 0x01000000;
constexpr UINT32 PM_TIMER_ELAPSED_BIT = 0x00800000;

}  // namespace

UINT64 TscTicksPerSecond() {
  EFI_HOB_GUID_TYPE *Hob = FindGuidHob(&TscFrequencyHobGuid);
  if (Hob != NULL && GuidHobDataSize(Hob) >= sizeof(UINT64)) {
    UINT64 Frequency;
    CopyBytes(&Frequency, GuidHobData(Hob), sizeof(Frequency));
    return Frequency;
  }

  UINT32 Target = IoRead32(ACPI_PM_TIMER_PORT) + ACPI_PM_TIMER_TICKS_PER_MS;
  UINT64 Start = ReadTimeStampCounter();
  BOOLEAN TimerMoved = FALSE;
  for (UINT32 Reads = 0; Reads < MAX_PM_TIMER_READS; Reads++) {
    // Bit 23 of the distance to the target turns on once the 24-bit timer
    // has passed it, whatever the timer wrapped through.
    if (((Target - IoRead32(ACPI_PM_TIMER_PORT)) & PM_TIMER_ELAPSED_BIT) != 0) {
      TimerMoved = TRUE;
      break;
    }
    CpuPause();
  }
  UINT64 Frequency = (ReadTimeStampCounter() - Start) * 1000;

  // Only a real measurement is shared; a HOB of a stuck timer's figure
  // would mislead every later module.
  if (TimerMoved && Hob == NULL) {
    void *Data = AddGuidHob(&TscFrequencyHobGuid, sizeof(UINT64));
    if (Data != NULL) {
      CopyBytes(Data, &Frequency, sizeof(Frequency));
    }
  }
  return Frequency;
}

void DelayMicroseconds(UINT32 Microseconds) {
  UINT64 Ticks = TscTicksPerSecond() * Microseconds / 1000000u;
  UINT64 Target = ReadTimeStampCounter() + Ticks;
  while (ReadTimeStampCounter() <= Target) {
    CpuPause();
  }
}
