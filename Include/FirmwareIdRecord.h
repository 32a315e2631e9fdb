// The platform's firmware identification record in flash: where its pointer
// lives and the fields the modules read from it.
#pragma once

#include "Uefi/UefiBaseType.h"

// Where the platform keeps the 32-bit pointer to the record.
constexpr EFI_PHYSICAL_ADDRESS FirmwareIdRecordPointer = 0xFFFFFF28;

// The version text block.
constexpr UINTN FirmwareIdVersionTextOffset = 0x030;
constexpr UINTN FirmwareIdVersionTextSize = 256;
// The family code block; its first three bytes are the ASCII family code.
constexpr UINTN FirmwareIdFamilyOffset = 0x240;
constexpr UINTN FirmwareIdFamilySize = 16;
constexpr UINTN FirmwareIdFamilyLength = 3;
// The version number block: the major and the minor number (UINT16 each)
// and what follows them.
constexpr UINTN FirmwareIdVersionOffset = 0x258;
constexpr UINTN FirmwareIdVersionSize = 8;
constexpr UINTN FirmwareIdMajorOffset = 0x258;
constexpr UINTN FirmwareIdMinorOffset = 0x25A;
// Bytes of the record up to the end of the last field read.
constexpr UINTN FirmwareIdRecordReadSize = FirmwareIdVersionOffset + FirmwareIdVersionSize;
