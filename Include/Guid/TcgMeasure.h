// GUIDs of the TPM measurement module's HOBs and status codes, and the layout
// of the measured-region HOBs that the platform leaves for it.
#pragma once

#include "../Uefi/UefiBaseType.h"

// Left (with no data) once the TPM has failed; later TPM work is refused.
constexpr EFI_GUID TpmErrorHobGuid = {0xEF598499, 0xB25E, 0x473A, {0xBF, 0xAF, 0xE7, 0xE5, 0x7D, 0xCE, 0x82, 0xC4}};

// Data: UINT64, time-stamp counter ticks per second.
constexpr EFI_GUID TscFrequencyHobGuid = {
    0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};

// Data: one TCG_PCR_EVENT (header and event data), one HOB per event.
constexpr EFI_GUID TcgEventHobGuid = {0x2B9FFB52, 0x1B13, 0x416F, {0xA8, 0x7B, 0xBC, 0x93, 0x0D, 0xEF, 0x92, 0xA8}};

// Data: MEASURED_REGION_HOB_DATA, the bytes of each firmware region to hash.
constexpr EFI_GUID MeasuredRegionAHobGuid = {
    0x4E812764, 0x2A8C, 0x4D45, {0xAC, 0x41, 0x49, 0x9F, 0x8E, 0x26, 0x84, 0xBD}};
constexpr EFI_GUID MeasuredRegionBHobGuid = {
    0x3071587A, 0x9206, 0x4086, {0x98, 0xF2, 0x99, 0x24, 0xEE, 0x64, 0x26, 0xF2}};

// Caller id of the module's status codes.
constexpr EFI_GUID TcgMeasurePeiCallerId = {
    0x2BE1E4A6, 0x6505, 0x43B3, {0x9F, 0xFC, 0xA3, 0xC8, 0x33, 0x0E, 0x04, 0x32}};

// The region HOB kinds: 100 logs the region's own base and length, 102 the
// alternative pair of the measurement record.
constexpr UINT32 MEASURED_REGION_KIND_OWN = 100;
constexpr UINT32 MEASURED_REGION_KIND_ALTERNATIVE = 102;

#pragma pack(push, 1)
struct MEASURED_REGION_HOB_DATA {
  UINT32 Kind;
  UINT8 Reserved1[6];
  UINT32 HashAddress;  // physical address of the bytes to hash
  UINT8 Reserved2[4];
  UINT32 HashLength;
};
#pragma pack(pop)
static_assert(sizeof(MEASURED_REGION_HOB_DATA) == 22);
static_assert(OFFSET_OF(MEASURED_REGION_HOB_DATA, HashAddress) == 10);
static_assert(OFFSET_OF(MEASURED_REGION_HOB_DATA, HashLength) == 18);
