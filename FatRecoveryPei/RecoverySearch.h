// Which file on a volume is the recovery image: the name the running
// firmware expects, and the paths tried for it.
#pragma once

#include <FirmwareIdRecord.h>

#include "FatRecoveryPei.h"

// The paths tried on each volume, in order: the expected name (with
// RecoveryExactPathFormat) in each directory, then each pattern path.
inline constexpr const CHAR16 *RecoveryDirectories[] = {
    u"\\KAVORIN-DELTECH\\BIOS\\CURRENT\\",
    u"\\EFI\\KV\\BIOS\\CURRENT\\",
};
inline constexpr const CHAR16 *RecoveryPatternPaths[] = {
    u"\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07*.BIN",
    u"\\EFI\\KV\\BIOS\\CURRENT\\R07*.BIN",
};
inline constexpr const CHAR16 *RecoveryExactPathFormat = u"%s%s.bin";

// Bytes of the name buffer (15 characters and the NUL) and of each path.
constexpr UINTN RecoveryFileNameBytes = 32;
constexpr UINTN RecoveryPathBytes = 200;

// Formats the expected file name (family code, "_", both version numbers
// with at least two digits, e.g. R07_0245) into Buffer of
// RecoveryFileNameBytes bytes. EFI_NOT_FOUND when the platform has no
// readable identification record.
[[nodiscard]] EFI_STATUS BuildRecoveryFileName(CHAR16 *Buffer);
