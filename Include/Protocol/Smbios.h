// EFI_SMBIOS_PROTOCOL (PI specification, volume 5): the SMBIOS records of
// the platform, added by producers and walked with GetNext.
#pragma once

#include "../IndustryStandard/Smbios.h"

constexpr EFI_GUID SmbiosProtocolGuid = {0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};

using EFI_SMBIOS_HANDLE = UINT16;
using EFI_SMBIOS_TYPE = UINT8;
using EFI_SMBIOS_STRING = CHAR8;
using EFI_SMBIOS_TABLE_HEADER = SMBIOS_STRUCTURE;

// GetNext starts here; Add assigns a free handle for it.
constexpr EFI_SMBIOS_HANDLE SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;
// Longest string UpdateString accepts, without its NUL.
constexpr UINTN SMBIOS_STRING_MAX_LENGTH = 64;

struct EFI_SMBIOS_PROTOCOL {
  EFI_STATUS(EFIAPI *Add)(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                          EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
  EFI_STATUS(EFIAPI *UpdateString)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                   UINTN *StringNumber, CHAR8 *String);
  EFI_STATUS(EFIAPI *Remove)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
  EFI_STATUS(EFIAPI *GetNext)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                              EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle);
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
static_assert(OFFSET_OF(EFI_SMBIOS_PROTOCOL, GetNext) == 3 * sizeof(void *));
static_assert(OFFSET_OF(EFI_SMBIOS_PROTOCOL, MajorVersion) == 4 * sizeof(void *));
static_assert(OFFSET_OF(EFI_SMBIOS_PROTOCOL, MinorVersion) == 4 * sizeof(void *) + 1);
