// The file-information record of the UEFI file protocol.
#pragma once

#include "../Uefi/UefiBaseType.h"

inline constexpr EFI_GUID EfiFileInfoGuid = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

constexpr UINT64 EFI_FILE_READ_ONLY = 0x01;
constexpr UINT64 EFI_FILE_HIDDEN = 0x02;
constexpr UINT64 EFI_FILE_SYSTEM = 0x04;
constexpr UINT64 EFI_FILE_RESERVED = 0x08;
constexpr UINT64 EFI_FILE_DIRECTORY = 0x10;
constexpr UINT64 EFI_FILE_ARCHIVE = 0x20;

struct EFI_FILE_INFO {
  UINT64 Size;  // of the whole record, FileName and its NUL included
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  CHAR16 FileName[1];  // NUL-terminated, as long as the record needs
};
static_assert(OFFSET_OF(EFI_FILE_INFO, FileSize) == 8);
static_assert(OFFSET_OF(EFI_FILE_INFO, CreateTime) == 24);
static_assert(OFFSET_OF(EFI_FILE_INFO, Attribute) == 72);
static_assert(OFFSET_OF(EFI_FILE_INFO, FileName) == 80);
static_assert(sizeof(EFI_FILE_INFO) == 88);
