// Which file on a volume is the recovery image: the name the running
// firmware expects, and the paths tried for it.
#pragma once

#include "FatRecoveryPei.h"

// Where the platform keeps the 32-bit pointer to its firmware identification
// record, and the fields of the record that name the firmware.
constexpr EFI_PHYSICAL_ADDRESS FirmwareIdRecordPointer = 0xFFFFFF28;
constexpr UINTN FirmwareIdFamilyOffset = 0x240;  // three ASCII characters
constexpr UINTN FirmwareIdFamilyLength = 3;
constexpr UINTN FirmwareIdMajorOffset = 0x258;  // UINT16
constexpr UINTN FirmwareIdMinorOffset = 0x25A;  // UINT16

// Bytes of the name buffer (15 characters and the NUL) and of each path.
constexpr UINTN RecoveryFileNameBytes = 32;
constexpr UINTN RecoveryPathBytes = 200;

// Formats the expected file name (family code, "_", both version numbers
// with at least two digits, e.g. R07_0245) into Buffer of
// RecoveryFileNameBytes bytes. EFI_NOT_FOUND when the platform has no
// readable identification record.
[[nodiscard]] EFI_STATUS BuildRecoveryFileName(CHAR16 *Buffer);
