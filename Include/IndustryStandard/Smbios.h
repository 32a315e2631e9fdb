// SMBIOS (DMTF DSP0134) entry points and the structure header. The record
// fields a module reads are named where they are read; a field exists only
// when it lies inside the record's formatted area (Length), since older
// versions of the standard have shorter records.
#pragma once

#include "../Uefi/UefiBaseType.h"

#pragma pack(push, 1)

// The 2.x entry point, anchor "_SM_" (31 bytes; a few old tables say 30).
struct SMBIOS_TABLE_ENTRY_POINT {
  CHAR8 AnchorString[4];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT16 MaxStructureSize;
  UINT8 EntryPointRevision;
  UINT8 FormattedArea[5];
  CHAR8 IntermediateAnchorString[5];  // "_DMI_"
  UINT8 IntermediateChecksum;
  UINT16 TableLength;
  UINT32 TableAddress;
  UINT16 NumberOfSmbiosStructures;
  UINT8 SmbiosBcdRevision;
};
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 0x1F);
static_assert(OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString) == 0x10);
static_assert(OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, TableLength) == 0x16);
static_assert(OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, TableAddress) == 0x18);
static_assert(OFFSET_OF(SMBIOS_TABLE_ENTRY_POINT, NumberOfSmbiosStructures) == 0x1C);

// The 3.x entry point, anchor "_SM3_" (24 bytes).
struct SMBIOS_TABLE_3_0_ENTRY_POINT {
  CHAR8 AnchorString[5];
  UINT8 EntryPointStructureChecksum;
  UINT8 EntryPointLength;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
  UINT8 DocRev;
  UINT8 EntryPointRevision;
  UINT8 Reserved;
  UINT32 TableMaximumSize;
  UINT64 TableAddress;
};
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 0x18);
static_assert(OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, TableMaximumSize) == 0x0C);
static_assert(OFFSET_OF(SMBIOS_TABLE_3_0_ENTRY_POINT, TableAddress) == 0x10);

// Every structure starts with this header; the formatted area (Length bytes,
// the header included) is followed by the string area: NUL-terminated ASCII
// strings, numbered from 1, closed by an empty string.
struct SMBIOS_STRUCTURE {
  UINT8 Type;
  UINT8 Length;
  UINT16 Handle;
};
static_assert(sizeof(SMBIOS_STRUCTURE) == 4);

#pragma pack(pop)

constexpr UINT8 SMBIOS_TYPE_END_OF_TABLE = 127;
