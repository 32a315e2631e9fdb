// The firmware volume protocol of the PI specification (version 2). Only
// ReadSection is called by the setup driver; the table keeps its standard
// layout.
#pragma once

#include "../Uefi/UefiSpec.h"

// Declares the interface for reading and writing the files of a firmware volume. A file is named
// by GUID, and ReadSection picks one section inside it by type and instance number. Callers reach
// the functions by their position in the table, so members can't be added, removed or reordered;
// the asserts at the end pin the positions.
constexpr EFI_GUID FirmwareVolume2ProtocolGuid = {
    0x220E73B6, 0x6BDB, 0x4413, {0x84, 0x05, 0xB9, 0x74, 0xB1, 0x08, 0x61, 0x9A}};

using EFI_FV_ATTRIBUTES = UINT64;
using EFI_FV_FILETYPE = UINT8;
using EFI_FV_FILE_ATTRIBUTES = UINT32;
using EFI_SECTION_TYPE = UINT8;
// Section type that makes ReadSection return a file's PE32 executable image; instance numbers
// count from 0 among sections of the same type.
constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  EFI_STATUS(EFIAPI *GetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *Attributes);
  EFI_STATUS(EFIAPI *SetVolumeAttributes)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, EFI_FV_ATTRIBUTES *Attributes);
  EFI_STATUS(EFIAPI *ReadFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid, void **Buffer,
                               UINTN *BufferSize, EFI_FV_FILETYPE *FoundType,
                               EFI_FV_FILE_ATTRIBUTES *FileAttributes, UINT32 *AuthenticationStatus);
  // *Buffer NULL: the section data is returned in new pool memory that the
  // caller frees.
  EFI_STATUS(EFIAPI *ReadSection)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                  EFI_SECTION_TYPE SectionType, UINTN SectionInstance, void **Buffer,
                                  UINTN *BufferSize, UINT32 *AuthenticationStatus);
  EFI_STATUS(EFIAPI *WriteFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, UINT32 NumberOfFiles, UINT32 WritePolicy,
                                void *FileData);
  EFI_STATUS(EFIAPI *GetNextFile)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, void *Key, EFI_FV_FILETYPE *FileType,
                                  EFI_GUID *NameGuid, EFI_FV_FILE_ATTRIBUTES *Attributes, UINTN *Size);
  // Bytes the caller must provide for the Key buffer of GetNextFile. A walk starts with that
  // buffer zeroed and hands it back unchanged to get the next file.
  UINT32 KeySize;
  EFI_HANDLE ParentHandle;
  EFI_STATUS(EFIAPI *GetInfo)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                              UINTN *BufferSize, void *Buffer);
  EFI_STATUS(EFIAPI *SetInfo)(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *InformationType,
                              UINTN BufferSize, const void *Buffer);
};
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME2_PROTOCOL, ReadSection) == 3 * sizeof(void *));
// Six function pointers come first, so with 8-byte pointers KeySize is at byte 48; it fills only 4
// bytes, and padding moves ParentHandle to 56.
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME2_PROTOCOL, KeySize) == 6 * sizeof(void *));
static_assert(OFFSET_OF(EFI_FIRMWARE_VOLUME2_PROTOCOL, ParentHandle) == 7 * sizeof(void *));
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 10 * sizeof(void *));
