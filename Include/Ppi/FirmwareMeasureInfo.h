// The platform PPI that tells the measurement module what to measure at the
// end of PEI: it fills a measurement record whose fields at fixed offsets
// locate the firmware identification record and the measured regions.
#pragma once

#include "../FirmwareIdRecord.h"
#include "../Pi/PiPeiCis.h"

constexpr EFI_GUID FirmwareMeasureInfoPpiGuid = {
    0x7BBE8ED7, 0x9F34, 0x4CFA, {0xA5, 0x86, 0xE7, 0x4F, 0x10, 0xC6, 0xC7, 0x88}};

// The measurement record: a byte buffer of this size. Each field below is a
// little-endian UINT32 at its offset.
constexpr UINTN MEASUREMENT_RECORD_SIZE = 584;
constexpr UINTN MEASUREMENT_FIRMWARE_ID_ADDRESS = 0x030;
constexpr UINTN MEASUREMENT_REGION_A = 0x100;      // base, then length at +4
constexpr UINTN MEASUREMENT_ALTERNATIVE = 0x120;   // base, then length at +4
constexpr UINTN MEASUREMENT_REGION_B = 0x1B0;      // base, then length at +4

// A region of the record: base address and length (0: not measured).
struct MEASUREMENT_REGION {
  UINT32 Base;
  UINT32 Length;
};
static_assert(sizeof(MEASUREMENT_REGION) == 8);

// Fills Record (MEASUREMENT_RECORD_SIZE bytes); EFI_SUCCESS when it is filled.
using FIRMWARE_MEASURE_INFO_FUNCTION = EFI_STATUS(EFIAPI *)(UINT8 *Record);

struct FIRMWARE_MEASURE_INFO_PPI {
  FIRMWARE_MEASURE_INFO_FUNCTION GetMeasurementRecord;
};
static_assert(sizeof(FIRMWARE_MEASURE_INFO_PPI) == sizeof(void *));

