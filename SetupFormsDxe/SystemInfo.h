// The system information pages: where each information item is shown, and
// the routines of the fill that the tests reach one by one.
#pragma once

#include <Protocol/Smbios.h>

#include "SetupFormsDxe.h"

// One row of InfoItemTable: an information item, the formset whose package
// list shows it (NULL: any list) and its string id there.
struct InfoItemRow {
  UINT64 Item;
  const EFI_GUID *FormSet;
  UINT64 StringId;
};
constexpr UINTN INFO_ITEM_ROW_COUNT = 111;
// Items up to this number are accepted; those without a row are not found.
constexpr UINT32 INFO_ITEM_LAST_ACCEPTED = 116;
struct InfoItemRowTable {
  InfoItemRow Rows[INFO_ITEM_ROW_COUNT];
};
extern const InfoItemRowTable InfoItemTable;

// Variable sizes and attributes of the fill.
constexpr UINTN KV_CPU_FLAGS_SIZE = 6;
constexpr UINT32 KV_CPU_FLAGS_ATTRIBUTES = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN SETUP_MEM_FLAGS_SIZE = 4;
constexpr UINTN KV_TAGS_SIZE = 324;
constexpr UINT32 BIOS_INSTALL_DATE_ATTRIBUTES =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINTN SPLIT_LINE_CHARACTERS = 50;
constexpr UINTN FEATURE_BYTE_LINES = 5;
constexpr UINTN FEATURE_BYTE_BUFFER_CHARACTERS = 250;
constexpr UINTN CACHE_SIZE_TEXT_CHARACTERS = 12;

// String Number of the string area at StringArea (the bytes after a
// record's formatted area): Number 0 gives an empty string; a string that
// does not exist or is empty gives NULL. Always EFI_SUCCESS.
EFI_STATUS GetSmbiosString(const CHAR8 *StringArea, UINTN Number, CHAR16 **Text);
// The size word of a cache record as text ("64 KB", "8 MB", "0") into a
// buffer of CACHE_SIZE_TEXT_CHARACTERS.
void FormatCacheSize(CHAR16 *Buffer, UINT16 Size);
// The item numbers of processor Index (0 or 1); FALSE for another index.
struct ProcessorItems {
  UINTN Type;
  UINTN Speed;
  UINTN Stepping;
  UINTN Microcode;
  UINTN Cache;
};
BOOLEAN ProcessorItemNumbers(UINTN Index, ProcessorItems *Items);
// Long texts over two lines (asset tag, asset tracking number) and over up
// to five lines (feature byte); both shorten Text and record the number of
// lines in SetupMemFlags.
void SplitIntoTwoLines(CHAR16 *Text, UINTN FirstItem, UINTN SecondItem);
void SplitIntoLines(CHAR16 *Text, const UINTN Items[FEATURE_BYTE_LINES]);
void ShowMemoryDevices();
