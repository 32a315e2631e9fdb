// Where every information item is shown (InfoItemTable), and the published
// lookup of GetItemStringLocation.
#include <Guid/FormSets.h>

#include "SystemInfo.h"

namespace {

// The table in the form it is written down: a run of items on consecutive
// string ids (Step 2 in the memory rows), or items with ids of their own.
struct ItemRun {
  UINT32 FirstItem;
  UINT32 LastItem;
  const EFI_GUID *FormSet;
  UINT16 FirstStringId;
  UINT16 Step;
};

constexpr const EFI_GUID *Main = &MainFormSetGuid;
constexpr const EFI_GUID *Security = &SecurityFormSetGuid;
constexpr const EFI_GUID *Advanced = &AdvancedFormSetGuid;

constexpr ItemRun ItemRuns[] = {
    {0, 0, Security, 0x3B5, 1},     // TPM Specification Version
    {1, 1, Main, 0x29F, 1},         // System BIOS
    {2, 2, Main, 0x2CE, 1},         // Most Recent Update Check
    {3, 3, Main, 0x286, 1},         // Product Name
    {4, 4, Main, 0x2A0, 1},         // Serial Number
    {5, 5, Main, 0x292, 1},         //
    {6, 6, Main, 0x290, 1},         // SKU Number
    {7, 7, Main, 0x294, 1},         //
    {8, 8, Main, 0x2A1, 1},         // UUID
    {9, 9, Main, 0x28E, 1},         // System Board CT Number
    {10, 11, Main, 0x2A2, 1},       // chassis asset tag, two lines
    {12, 13, Main, 0x2A4, 1},       // Asset Tracking Number, two lines
    {14, 14, Main, 0x29E, 1},       // Memory Size
    {15, 19, Main, 0x2F2, 1},       // Feature Byte, five lines
    {20, 20, Main, 0x288, 1},       // Build ID
    {21, 21, Main, 0x28A, 1},       // Product Family
    {22, 22, Main, 0x28C, 1},       // System Board ID
    {23, 23, nullptr, 0x0CA, 1},    // no formset
    {24, 26, Main, 0x2A6, 1},       // video BIOS, embedded controller, super I/O versions
    {27, 27, Main, 0x296, 1},       //
    {28, 28, Main, 0x2AA, 1},       // Primary Battery Serial Number
    {29, 29, Main, 0x2AC, 1},       // Secondary Battery Serial Number
    {30, 33, Main, 0x2AD, 1},       //
    {34, 34, Main, 0x30B, 1},       // Integrated MAC Address 1
    {35, 35, Main, 0x30D, 1},       // Integrated MAC Address 2
    {36, 36, Main, 0x308, 1},       // ME Firmware Version
    {37, 37, Main, 0x298, 1},       // Born On Date
    {38, 38, Main, 0x2CC, 1},       // Installation Date of Current BIOS
    {39, 39, Main, 0x2C8, 1},       // Current System BIOS Version
    {40, 40, Main, 0x2CA, 1},       // Current BIOS Release Date
    {41, 42, Main, 0x2FD, 1},       // Cache Size of processors 1, 2
    {43, 44, Main, 0x299, 1},       // Processor 1, 2
    {45, 46, Main, 0x29C, 1},       // Processor Speed of processors 1, 2
    {47, 48, Main, 0x303, 1},       // Processor Stepping of processors 1, 2
    {49, 50, Main, 0x300, 1},       // MicroCode Revision of processors 1, 2
    {51, 51, Main, 0x306, 1},       // Memory Speed
    {52, 59, Main, 0x2D2, 2},       // memory line prompts, processor 1
    {60, 67, Main, 0x2E2, 2},       // memory line prompts, processor 2
    {68, 75, Main, 0x2D1, 2},       // memory line values, processor 1
    {76, 83, Main, 0x2E1, 2},       // memory line values, processor 2
    {84, 84, Advanced, 0x1FE, 1},   // Select Language
    {85, 98, Advanced, 0x1FF, 1},   // language names English to the traditional Chinese name
    {99, 104, Main, 0x27D, 1},      // FIRMWARE section
    {105, 105, Security, 0x37F, 1}, // BIOS settings protection
    {106, 106, Main, 0x3CD, 1},     //
    {107, 107, Main, 0x321, 1},     // Reference Code Revision
    {108, 108, Main, 0x2B7, 1},     // Panel Type
    {109, 109, Main, 0x2B9, 1},     // Panel CT Number
    {110, 110, Advanced, 0x20D, 1}, // the language name of Russian
};

constexpr InfoItemRowTable Expand() {
  InfoItemRowTable Table{};
  UINTN Row = 0;
  for (const ItemRun &Run : ItemRuns) {
    for (UINT32 Item = Run.FirstItem; Item <= Run.LastItem; Item++) {
      Table.Rows[Row++] = {Item, Run.FormSet, static_cast<UINT64>(Run.FirstStringId + (Item - Run.FirstItem) * Run.Step)};
    }
  }
  return Table;
}

// Every item 0 to 110 has exactly one row.
constexpr bool EveryItemOnce(const InfoItemRowTable &Table) {
  for (UINT64 Item = 0; Item < INFO_ITEM_ROW_COUNT; Item++) {
    UINTN Seen = 0;
    for (const InfoItemRow &Row : Table.Rows) {
      Seen += Row.Item == Item ? 1 : 0;
    }
    if (Seen != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Made at compile time: the firmware image carries it as plain data.
constexpr InfoItemRowTable InfoItemTable = Expand();
static_assert(EveryItemOnce(InfoItemTable));
static_assert(InfoItemTable.Rows[INFO_ITEM_ROW_COUNT - 1].Item == 110 && InfoItemTable.Rows[57].StringId == 0x2DC);

EFI_STATUS EFIAPI GetItemStringLocation(UINT32 Item, EFI_HII_HANDLE *HiiHandle, UINT16 *StringId) {
  if (HiiHandle == nullptr || StringId == nullptr || Item > INFO_ITEM_LAST_ACCEPTED) {
    return EFI_INVALID_PARAMETER;
  }
  const InfoItemRow *Found = nullptr;
  for (const InfoItemRow &Row : InfoItemTable.Rows) {
    if (Row.Item == Item) {
      Found = &Row;
      break;
    }
  }
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_HANDLE *Handles = FindHiiHandles(Found->FormSet);
  *StringId = static_cast<UINT16>(Found->StringId);
  if (Handles == nullptr) {
    *HiiHandle = nullptr;
    return EFI_NOT_FOUND;
  }
  *HiiHandle = Handles[0];
  FreeAndClear(&Handles);
  return EFI_SUCCESS;
}
