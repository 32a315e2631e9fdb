// The fill of the system information pages: SMBIOS records, a few
// variables and the processor's microcode revision turned into the texts of
// the information items, handed to the platform's SetupItemStringProtocol;
// long texts split over several lines; the line counts recorded in
// KvCpuFlags and SetupMemFlags; BiosInstallDate made at the first fill.
//
// Records come from every SMBIOS version since 2.3: a field that lies
// beyond a record's formatted area does not exist in that record and is
// treated as absent (a string field gives no text, a number is not shown).
#include <Guid/FormSets.h>
#include <Guid/VariableNamespaces.h>
#include <Hw/HwAccess.h>
#include <Protocol/SetupItemString.h>

#include "SystemInfo.h"

namespace {

// ---- SMBIOS record types and field offsets (formatted area) ----------------------

enum class SmbiosType : UINT8 {
  Bios = 0,
  System = 1,
  Baseboard = 2,
  Chassis = 3,
  Processor = 4,
  Cache = 7,
  MemoryArray = 16,
  MemoryDevice = 17,
  MemoryArrayMappedAddress = 19,
  PortableBattery = 22,
};

// Offsets count from the start of the record, its header included, because ReadField adds them to
// the record pointer.
constexpr UINTN BIOS_VERSION = 0x05;
constexpr UINTN BIOS_RELEASE_DATE = 0x08;

constexpr UINTN SYSTEM_PRODUCT_NAME = 0x05;
constexpr UINTN SYSTEM_SERIAL_NUMBER = 0x07;
constexpr UINTN SYSTEM_UUID = 0x08;
constexpr UINTN SYSTEM_SKU_NUMBER = 0x19;
constexpr UINTN SYSTEM_FAMILY = 0x1A;

constexpr UINTN BASEBOARD_PRODUCT = 0x05;
constexpr UINTN BASEBOARD_SERIAL_NUMBER = 0x07;

constexpr UINTN CHASSIS_ASSET_TAG = 0x08;

constexpr UINTN PROCESSOR_ID = 0x08;
constexpr UINTN PROCESSOR_VERSION = 0x10;
constexpr UINTN PROCESSOR_CURRENT_SPEED = 0x16;
constexpr UINTN PROCESSOR_L1_CACHE_HANDLE = 0x1A;
constexpr UINTN PROCESSOR_L2_CACHE_HANDLE = 0x1C;
constexpr UINTN PROCESSOR_L3_CACHE_HANDLE = 0x1E;

constexpr UINTN CACHE_CONFIGURATION = 0x05;
constexpr UINTN CACHE_INSTALLED_SIZE = 0x09;
constexpr UINTN CACHE_SYSTEM_TYPE = 0x11;
// The type is needed just to tell level 1 caches apart; levels 2 and 3 are matched by handle.
constexpr UINT8 CACHE_TYPE_INSTRUCTION = 3;
constexpr UINT8 CACHE_TYPE_DATA = 4;

constexpr UINTN MEMORY_ARRAY_DEVICE_COUNT = 0x0D;

constexpr UINTN MEMORY_DEVICE_ARRAY_HANDLE = 0x04;
constexpr UINTN MEMORY_DEVICE_SIZE = 0x0C;
constexpr UINTN MEMORY_DEVICE_LOCATOR = 0x10;
constexpr UINTN MEMORY_DEVICE_SPEED = 0x15;
constexpr UINTN MEMORY_DEVICE_MANUFACTURER = 0x17;
constexpr UINTN MEMORY_DEVICE_EXTENDED_SIZE = 0x1C;
constexpr UINTN MEMORY_DEVICE_CONFIGURED_SPEED = 0x20;

constexpr UINTN MAPPED_STARTING_ADDRESS = 0x04;
constexpr UINTN MAPPED_ENDING_ADDRESS = 0x08;
constexpr UINTN MAPPED_EXTENDED_STARTING_ADDRESS = 0x0F;
constexpr UINTN MAPPED_EXTENDED_ENDING_ADDRESS = 0x17;

constexpr UINTN BATTERY_MANUFACTURE_DATE = 0x06;
constexpr UINTN BATTERY_SERIAL_NUMBER = 0x07;
constexpr UINTN BATTERY_SBDS_SERIAL_NUMBER = 0x10;
constexpr UINTN BATTERY_SBDS_MANUFACTURE_DATE = 0x12;

// ---- item numbers --------------------------------------------------------------------

constexpr UINTN ITEM_SYSTEM_BIOS = 1;
constexpr UINTN ITEM_PRODUCT_NAME = 3;
constexpr UINTN ITEM_SERIAL_NUMBER = 4;
constexpr UINTN ITEM_SKU_NUMBER = 6;
constexpr UINTN ITEM_UUID = 8;
constexpr UINTN ITEM_BOARD_SERIAL_NUMBER = 9;
constexpr UINTN ITEM_CHASSIS_ASSET_TAG = 10;
constexpr UINTN ITEM_CHASSIS_ASSET_TAG_2 = 11;
constexpr UINTN ITEM_ASSET_TRACKING = 12;
constexpr UINTN ITEM_ASSET_TRACKING_2 = 13;
constexpr UINTN ITEM_MEMORY_SIZE = 14;
// The feature byte text can take five items, 15 to 19, so the next item in use is 20.
constexpr UINTN ITEM_FEATURE_BYTE = 15;
constexpr UINTN ITEM_BUILD_ID = 20;
constexpr UINTN ITEM_PRODUCT_FAMILY = 21;
constexpr UINTN ITEM_BOARD_PRODUCT = 22;
// The second battery goes to the item after this one, 29.
constexpr UINTN ITEM_PRIMARY_BATTERY = 28;
constexpr UINTN ITEM_BORN_ON_DATE = 37;
constexpr UINTN ITEM_BIOS_INSTALL_DATE = 38;
constexpr UINTN ITEM_BIOS_VERSION = 39;
constexpr UINTN ITEM_BIOS_RELEASE_DATE = 40;
constexpr UINTN ITEM_MEMORY_SPEED = 51;
// Each memory block has MEMORY_LINES consecutive items: prompts at 52 to 59 and 60 to 67, values
// at 68 to 75 and 76 to 83. Raising MEMORY_LINES would make the blocks overlap.
constexpr UINTN ITEM_MEMORY_PROMPT_1 = 52;
constexpr UINTN ITEM_MEMORY_PROMPT_2 = 60;
constexpr UINTN ITEM_MEMORY_VALUE_1 = 68;
constexpr UINTN ITEM_MEMORY_VALUE_2 = 76;

constexpr UINTN PROCESSOR_RECORDS = 2;
constexpr UINTN BATTERY_RECORDS = 2;
constexpr UINTN CACHE_LIST_SLOTS = 2;
constexpr UINTN MEMORY_ARRAYS = 2;
constexpr UINTN MEMORY_LINES = 8;
constexpr UINTN MEMORY_SLOTS = 16;

constexpr UINTN PLATFORM_SUPPORT_SIZE = 39;
constexpr UINTN PLATFORM_SUPPORT_MICROCODE_BYTE = 7;
constexpr UINT32 MSR_BIOS_SIGN_ID = 0x8B;
constexpr UINTN BORN_ON_DATE_DIGITS = 8;

// A size in bytes, so 50 UTF-16 characters; a GUID text needs 37 with its terminator.
constexpr UINTN TEXT_BUFFER_BYTES = 100;

// ---- the state of one fill -------------------------------------------------------------

// The cache records by kind, at most two each, in table order.
enum CacheList : UINTN { CACHE_LEVEL_3, CACHE_LEVEL_2, CACHE_LEVEL_1_DATA, CACHE_LEVEL_1_OTHER, CACHE_LIST_COUNT };

// Shared by the handlers during one walk over the records and by the steps after it. It must start
// zeroed, since the counts serve as array indexes. The record pointers refer into the SMBIOS table
// and are not freed here.
struct FillState {
  EFI_SMBIOS_PROTOCOL *Smbios;
  SETUP_ITEM_STRING_PROTOCOL *ItemStrings;
  // Bytes 0 and 1 tell whether the first and second processor record exist. The two 16-bit device
  // counts of the memory arrays follow at offsets 2 and 4; they are still zero when FillSystemInfo
  // stores the variable, and ShowMemoryDevices fills them in.
  UINT8 CpuFlags[KV_CPU_FLAGS_SIZE];
  const EFI_SMBIOS_TABLE_HEADER *Processors[PROCESSOR_RECORDS];
  UINTN ProcessorCount;
  // Caches are kept until the walk ends because a processor names them by handle, and the table
  // may hold the two in either order.
  const EFI_SMBIOS_TABLE_HEADER *Caches[CACHE_LIST_COUNT][CACHE_LIST_SLOTS];
  UINTN CacheCount[CACHE_LIST_COUNT];
  UINT64 MappedBytes;
  BOOLEAN SawMappedRange;
  UINTN BatteryCount;
};

// ---- record access ----------------------------------------------------------------------

const UINT8 *RecordBytes(const EFI_SMBIOS_TABLE_HEADER *Record) { return reinterpret_cast<const UINT8 *>(Record); }

// A field exists only inside the record's formatted area.
template <typename T>
[[nodiscard]] BOOLEAN ReadField(const EFI_SMBIOS_TABLE_HEADER *Record, UINTN Offset, T *Value) {
  // A record of length 0x19 has no SKU number: 0x19 + 1 is greater than 0x19. On FALSE the value
  // stays untouched, so callers can preset a default and ignore the result.
  if (Offset + sizeof(T) > Record->Length) {
    return FALSE;
  }
  // Copied bytewise because fields can be unaligned, such as the 16-bit memory speed at offset
  // 0x15.
  CopyBytes(Value, RecordBytes(Record) + Offset, sizeof(T));
  return TRUE;
}

// The strings start right after the formatted area, so the record's own length locates them, not
// the size of a structure.
const CHAR8 *StringAreaOf(const EFI_SMBIOS_TABLE_HEADER *Record) {
  return reinterpret_cast<const CHAR8 *>(RecordBytes(Record) + Record->Length);
}

// The string a string field names, as new pool text; NULL when the field
// lies beyond the formatted area or its string is missing or empty.
CHAR16 *RecordString(const EFI_SMBIOS_TABLE_HEADER *Record, UINTN Offset) {
  // String number 0 gives an allocated empty text while an absent field gives NULL, so callers
  // that need a real text test with IsEmpty. The caller frees the result.
  UINT8 Number = 0;
  CHAR16 *Text = nullptr;
  if (ReadField(Record, Offset, &Number)) {
    (void)GetSmbiosString(StringAreaOf(Record), Number, &Text);
  }
  return Text;
}

BOOLEAN IsType(const EFI_SMBIOS_TABLE_HEADER *Record, SmbiosType Type) {
  return Record->Type == static_cast<UINT8>(Type);
}

// The preset value survives when the field is absent, so older records look like records that give
// no handle.
UINT16 HandleField(const EFI_SMBIOS_TABLE_HEADER *Record, UINTN Offset) {
  UINT16 Handle = 0xFFFF;  // "not provided"
  (void)ReadField(Record, Offset, &Handle);
  return Handle;
}

// ---- small text helpers --------------------------------------------------------------------

void SetItem(const FillState &State, UINTN Item, CHAR16 *Text) { (void)State.ItemStrings->SetItemString(Item, Text); }

// Hands a pool text to the item and frees it.
void SetItemAndFree(const FillState &State, UINTN Item, CHAR16 **Text) {
  SetItem(State, Item, *Text);
  FreeAndClear(Text);
}

BOOLEAN IsEmpty(const CHAR16 *Text) { return Text == nullptr || Text[0] == 0; }

// A variable's UTF-16 text as new pool memory, always terminated: the
// characters up to its first NUL or the end of its data.
EFI_STATUS ReadVariableText(const CHAR16 *Name, const EFI_GUID *Guid, CHAR16 **Text) {
  *Text = nullptr;
  void *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadVariableAlloc(Name, Guid, &Data, &Size);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // An odd last byte is dropped: 7 bytes give 3 characters, copied into a zeroed buffer for 4,
  // whose last one remains the terminator.
  UINTN Characters = Size / sizeof(CHAR16);
  *Text = static_cast<CHAR16 *>(AllocZeroed((Characters + 1) * sizeof(CHAR16)));
  if (*Text == nullptr) {
    FreeAndClear(&Data);
    return EFI_OUT_OF_RESOURCES;
  }
  CopyBytes(*Text, Data, Characters * sizeof(CHAR16));
  FreeAndClear(&Data);
  return EFI_SUCCESS;
}

// Sets an item's string directly in every language of its package list.
void WriteItemString(UINTN Item, const CHAR16 *Text) {
  // Goes past the item string protocol to the HII string itself. The split functions use it to
  // replace a text with its single lines. An item without a known location is skipped.
  EFI_HII_HANDLE Handle = nullptr;
  UINT16 StringId = 0;
  if (GetItemStringLocation(static_cast<UINT32>(Item), &Handle, &StringId) == EFI_SUCCESS) {
    (void)UpdateStringAllLanguages(Handle, StringId, Text);
  }
}

// The attributes are returned so that the later write can use the same ones. A variable larger
// than the array makes the read fail, and the split functions then leave texts and flags as they
// are.
EFI_STATUS ReadSetupMemFlags(UINT8 Flags[SETUP_MEM_FLAGS_SIZE], UINT32 *Attributes) {
  UINTN Size = SETUP_MEM_FLAGS_SIZE;
  return DriverRuntimeServices->GetVariable(u"SetupMemFlags", &SetupVarGuid, Attributes, &Size, Flags);
}

// Writes the whole array back; callers read it first and change just their own byte, which
// preserves the other flags.
void WriteSetupMemFlags(const UINT8 Flags[SETUP_MEM_FLAGS_SIZE], UINT32 Attributes) {
  (void)DriverRuntimeServices->SetVariable(u"SetupMemFlags", &SetupVarGuid, Attributes, SETUP_MEM_FLAGS_SIZE, Flags);
}

// ---- the record handlers ---------------------------------------------------------------------

void ShowBios(const FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  constexpr UINTN BiosTextCharacters = 100;
  // If this allocation fails, only the combined item is lost; version and date still reach their
  // own items.
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(BiosTextCharacters * sizeof(CHAR16)));
  CHAR16 *Version = RecordString(Record, BIOS_VERSION);
  SetItem(State, ITEM_BIOS_VERSION, Version);
  // An empty or missing part is left out of item 1, with its two spaces.
  if (Buffer != nullptr && !IsEmpty(Version) && StrAppendSafe(Buffer, BiosTextCharacters, Version) == EFI_SUCCESS) {
    (void)StrAppendSafe(Buffer, BiosTextCharacters, u"  ");
  }
  FreeAndClear(&Version);
  CHAR16 *Date = RecordString(Record, BIOS_RELEASE_DATE);
  SetItem(State, ITEM_BIOS_RELEASE_DATE, Date);
  if (Buffer != nullptr && !IsEmpty(Date)) {
    (void)StrAppendSafe(Buffer, BiosTextCharacters, Date);
  }
  FreeAndClear(&Date);
  // Both parts are in by now: version "V1" and date "D" give "V1  D", while a missing version
  // gives "D" alone.
  if (Buffer != nullptr) {
    SetItemAndFree(State, ITEM_SYSTEM_BIOS, &Buffer);
  }
}

void ShowSystem(const FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  CHAR16 *Text = RecordString(Record, SYSTEM_PRODUCT_NAME);
  SetItemAndFree(State, ITEM_PRODUCT_NAME, &Text);
  Text = RecordString(Record, SYSTEM_SERIAL_NUMBER);
  SetItemAndFree(State, ITEM_SERIAL_NUMBER, &Text);
  Text = RecordString(Record, SYSTEM_SKU_NUMBER);
  SetItemAndFree(State, ITEM_SKU_NUMBER, &Text);

  EFI_GUID Uuid;
  if (ReadField(Record, SYSTEM_UUID, &Uuid)) {
    // From SMBIOS 2.6 on the first three fields are little-endian, as in a
    // GUID; older tables store all sixteen bytes in network order, and the
    // operating system reads them so.
    BOOLEAN NetworkOrder =
        State.Smbios->MajorVersion < 2 || (State.Smbios->MajorVersion == 2 && State.Smbios->MinorVersion < 6);
    // The bytes 00 11 22 33 load as 0x33221100 and are turned into 0x00112233. The last eight
    // bytes of a GUID are a byte array and need no swap.
    if (NetworkOrder) {
      Uuid.Data1 = ((Uuid.Data1 & 0xFF) << 24) | ((Uuid.Data1 & 0xFF00) << 8) | ((Uuid.Data1 >> 8) & 0xFF00) |
                   (Uuid.Data1 >> 24);
      Uuid.Data2 = static_cast<UINT16>((Uuid.Data2 << 8) | (Uuid.Data2 >> 8));
      Uuid.Data3 = static_cast<UINT16>((Uuid.Data3 << 8) | (Uuid.Data3 >> 8));
    }
    auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(TEXT_BUFFER_BYTES));
    if (Buffer != nullptr) {
      FormatUnicode(Buffer, TEXT_BUFFER_BYTES, u"%g", &Uuid);
      SetItemAndFree(State, ITEM_UUID, &Buffer);
    }
  }
  Text = RecordString(Record, SYSTEM_FAMILY);
  SetItemAndFree(State, ITEM_PRODUCT_FAMILY, &Text);
}

void ShowBaseboard(const FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  CHAR16 *Text = RecordString(Record, BASEBOARD_SERIAL_NUMBER);
  SetItemAndFree(State, ITEM_BOARD_SERIAL_NUMBER, &Text);
  Text = RecordString(Record, BASEBOARD_PRODUCT);
  SetItemAndFree(State, ITEM_BOARD_PRODUCT, &Text);
}

void ShowChassis(const FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  CHAR16 *AssetTag = RecordString(Record, CHASSIS_ASSET_TAG);
  // The order matters: the split cuts the text in place, so the item must receive the full text
  // first. A failed set skips the split, which leaves the flags unchanged.
  if (State.ItemStrings->SetItemString(ITEM_CHASSIS_ASSET_TAG, AssetTag) == EFI_SUCCESS) {
    SplitIntoTwoLines(AssetTag, ITEM_CHASSIS_ASSET_TAG, ITEM_CHASSIS_ASSET_TAG_2);
  }
  FreeAndClear(&AssetTag);

  // The asset tracking number is the text at the start of KV_TAGS; one
  // character more than the variable holds keeps it terminated.
  auto *Tags = static_cast<CHAR16 *>(AllocZeroed(KV_TAGS_SIZE + sizeof(CHAR16)));
  if (Tags == nullptr) {
    return;
  }
  UINTN Size = KV_TAGS_SIZE;
  if (DriverRuntimeServices->GetVariable(u"KV_TAGS", &SetupVarGuid, nullptr, &Size, Tags) != EFI_SUCCESS) {
    // A failed read shows an empty tracking number; clearing the buffer also removes anything the
    // call may have put there.
    ZeroBytes(Tags, KV_TAGS_SIZE);
  }
  if (State.ItemStrings->SetItemString(ITEM_ASSET_TRACKING, Tags) == EFI_SUCCESS) {
    SplitIntoTwoLines(Tags, ITEM_ASSET_TRACKING, ITEM_ASSET_TRACKING_2);
  }
  FreeAndClear(&Tags);
}

void ShowMicrocodeRevision(const FillState &State, UINTN Item) {
  UINT8 Support[PLATFORM_SUPPORT_SIZE];
  UINTN Size = sizeof(Support);
  if (DriverRuntimeServices->GetVariable(u"PlatformSupport", &SetupVarGuid, nullptr, &Size, Support) != EFI_SUCCESS) {
    return;
  }
  CHAR16 Buffer[20];
  // This flag byte selects how the register is read. With the reload, a register value of 0x12 in
  // the upper and 0 in the lower half is shown as "12"; without it the full 64 bits are printed,
  // at most 16 digits, which fit the 20 characters.
  if (Support[PLATFORM_SUPPORT_MICROCODE_BYTE] != 0) {
    // The processor loads the revision into the upper half of the
    // signature register when CPUID leaf 1 runs after the register was
    // cleared.
    WriteMsr(MSR_BIOS_SIGN_ID, 0);
    (void)ReadCpuid(1, nullptr, nullptr, nullptr, nullptr);
    UINT32 Revision = static_cast<UINT32>(ReadMsr(MSR_BIOS_SIGN_ID) >> 32);
    FormatUnicode(Buffer, sizeof(Buffer), u"%x", Revision);
  } else {
    FormatUnicode(Buffer, sizeof(Buffer), u"%Lx", ReadMsr(MSR_BIOS_SIGN_ID));
  }
  SetItem(State, Item, Buffer);
}

void ShowProcessor(FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  UINTN Index = State.ProcessorCount;
  ProcessorItems Items;
  // The check must come before the stores below, because Index also addresses Processors and
  // CpuFlags. It fails for index 2 and above, so the arrays cannot overrun.
  if (!ProcessorItemNumbers(Index, &Items)) {
    return;  // only the first two processor records are shown
  }
  State.Processors[Index] = Record;
  State.ProcessorCount++;
  State.CpuFlags[Index] = 1;

  CHAR16 *Version = RecordString(Record, PROCESSOR_VERSION);
  SetItemAndFree(State, Items.Type, &Version);

  UINT32 ProcessorId = 0;
  if (ReadField(Record, PROCESSOR_ID, &ProcessorId)) {
    CHAR16 Stepping[4];
    // The low four bits of the processor signature are the stepping: 0x906E3 gives "3".
    FormatUnicode(Stepping, sizeof(Stepping), u"%x", ProcessorId & 0xF);
    SetItem(State, Items.Stepping, Stepping);
  }

  UINT16 Speed = 0;
  if (ReadField(Record, PROCESSOR_CURRENT_SPEED, &Speed)) {
    // Sized for "XXXX MHz"; a five-digit speed is shown as the number alone.
    CHAR16 SpeedText[9];
    // "9999 MHz" takes eight characters and the terminator, exactly the buffer. The largest 16-bit
    // speed, 65535, fits as a bare number.
    FormatUnicode(SpeedText, sizeof(SpeedText), Speed >= 10000 ? u"%d" : u"%d MHz", Speed);
    SetItem(State, Items.Speed, SpeedText);
  }
  ShowMicrocodeRevision(State, Items.Microcode);
}

void RememberCache(FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  UINT16 Configuration = 0;
  if (!ReadField(Record, CACHE_CONFIGURATION, &Configuration)) {
    return;  // a cache record without its level is not used
  }
  UINT8 CacheType = 0;
  (void)ReadField(Record, CACHE_SYSTEM_TYPE, &CacheType);
  UINTN List = CACHE_LEVEL_1_OTHER;
  // The level is stored counting from zero, so 1 means level 2 and 2 means level 3.
  switch (Configuration & 0x3) {
    case 2:
      List = CACHE_LEVEL_3;
      break;
    case 1:
      List = CACHE_LEVEL_2;
      break;
    default:
      List = CacheType == CACHE_TYPE_DATA ? CACHE_LEVEL_1_DATA : CACHE_LEVEL_1_OTHER;
      break;
  }
  // Further caches of a kind that already has two are dropped, which keeps the list within its
  // slots.
  if (State.CacheCount[List] < CACHE_LIST_SLOTS) {
    State.Caches[List][State.CacheCount[List]++] = Record;
  }
}

// An unsigned sum that wrapped is smaller than either operand: the largest value plus 1 gives 0,
// and the largest value is returned instead. Memory totals thus stick at the maximum and do not
// restart from zero.
UINT64 AddSaturating(UINT64 A, UINT64 B) { return A + B < A ? ~UINT64{0} : A + B; }

// Memory Size is the sum of all mapped ranges (memory below and above 4 GiB
// has at least two), counted in 64 bits.
void ShowMappedRange(FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  UINT32 Start = 0;
  UINT32 End = 0;
  if (!ReadField(Record, MAPPED_STARTING_ADDRESS, &Start) || !ReadField(Record, MAPPED_ENDING_ADDRESS, &End)) {
    return;
  }
  UINT64 Bytes = 0;
  if (Start == 0xFFFFFFFF) {
    // The range lies beyond the 32-bit kilobyte fields: byte addresses.
    UINT64 ExtendedStart = 0;
    UINT64 ExtendedEnd = 0;
    if (!ReadField(Record, MAPPED_EXTENDED_STARTING_ADDRESS, &ExtendedStart) ||
        !ReadField(Record, MAPPED_EXTENDED_ENDING_ADDRESS, &ExtendedEnd) || ExtendedEnd < ExtendedStart) {
      return;
    }
    // The end address is inclusive, hence the added 1. It saturates for a range that covers the
    // full 64-bit space.
    Bytes = AddSaturating(ExtendedEnd - ExtendedStart, 1);
  } else {
    if (End < Start) {
      return;
    }
    // Both fields are in kilobytes and the end is inclusive: 0 to 0x1FFFFF is 0x200000 KB, or 2048
    // MB. Widening before the addition matters, since 0 to 0xFFFFFFFF would wrap to 0 in 32 bits.
    Bytes = (static_cast<UINT64>(End - Start) + 1) * 1024;
  }
  State.MappedBytes = AddSaturating(State.MappedBytes, Bytes);
  State.SawMappedRange = TRUE;
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(TEXT_BUFFER_BYTES));
  if (Buffer != nullptr) {
    // Each range rewrites the item with the running total, so the text is complete after the last
    // one: 2048 MB followed by a 6 GiB range becomes "8192 MB".
    FormatUnicode(Buffer, TEXT_BUFFER_BYTES, u"%Ld MB", State.MappedBytes >> 20);
    SetItemAndFree(State, ITEM_MEMORY_SIZE, &Buffer);
  }
}

void ShowMemorySpeed(const FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  UINT16 Speed = 0;
  UINT16 Configured = 0;
  // A speed of 0 is skipped so that such a device does not replace the text of another. Among the
  // devices that pass, the last one in the table determines the item, and the configured speed is
  // what is shown.
  if (!ReadField(Record, MEMORY_DEVICE_SPEED, &Speed) || Speed == 0 ||
      !ReadField(Record, MEMORY_DEVICE_CONFIGURED_SPEED, &Configured)) {
    return;
  }
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(TEXT_BUFFER_BYTES));
  if (Buffer != nullptr) {
    FormatUnicode(Buffer, TEXT_BUFFER_BYTES, u"%d MHz", Configured);
    SetItemAndFree(State, ITEM_MEMORY_SPEED, &Buffer);
  }
}

// A battery's serial number and manufacture date. The SBDS fields hold them
// only when the record's own strings are not given (string number 0).
void ShowBattery(FillState &State, const EFI_SMBIOS_TABLE_HEADER *Record) {
  if (State.BatteryCount >= BATTERY_RECORDS) {
    return;
  }
  // The count advances before the fields are checked, so a battery without SBDS fields still uses
  // up its item and the second battery keeps its place.
  UINTN Item = ITEM_PRIMARY_BATTERY + State.BatteryCount++;
  UINT16 SbdsSerial = 0;
  UINT16 SbdsDate = 0;
  if (!ReadField(Record, BATTERY_SBDS_SERIAL_NUMBER, &SbdsSerial) ||
      !ReadField(Record, BATTERY_SBDS_MANUFACTURE_DATE, &SbdsDate)) {
    return;
  }
  CHAR16 *Serial = RecordString(Record, BATTERY_SERIAL_NUMBER);
  CHAR16 *Date = RecordString(Record, BATTERY_MANUFACTURE_DATE);
  CHAR16 SbdsSerialText[8];
  CHAR16 SbdsDateText[16];
  FormatUnicode(SbdsSerialText, sizeof(SbdsSerialText), u"%05d", SbdsSerial);
  // The date is packed as seven bits of years since 1980, four of month and five of day: 0x5A21
  // splits into 45, 1 and 1, so the year is 2025. The largest year, 2107, still has four digits.
  FormatUnicode(SbdsDateText, sizeof(SbdsDateText), u"%04d/%02d/%02d", 1980 + (SbdsDate >> 9), (SbdsDate >> 5) & 0xF,
                SbdsDate & 0x1F);
  const CHAR16 *SerialPart = IsEmpty(Serial) ? SbdsSerialText : Serial;
  const CHAR16 *DatePart = IsEmpty(Date) ? SbdsDateText : Date;
  // The two added characters are the space between the parts and the terminator. The size is
  // measured because the record's strings can have any length.
  UINTN Bytes = (StrLength(SerialPart) + 1 + StrLength(DatePart) + 1) * sizeof(CHAR16);
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(Bytes));
  if (Buffer != nullptr) {
    FormatUnicode(Buffer, Bytes, u"%s %s", SerialPart, DatePart);
    SetItemAndFree(State, Item, &Buffer);
  }
  FreeAndClear(&Serial);
  FreeAndClear(&Date);
}

// ---- after the walk ------------------------------------------------------------------------

void ShowCacheSizes(const FillState &State) {
  for (UINTN Index = 0; Index < PROCESSOR_RECORDS; Index++) {
    const EFI_SMBIOS_TABLE_HEADER *Processor = State.Processors[Index];
    ProcessorItems Items;
    // Slots without a processor record are skipped, so their item keeps its text.
    if (State.CpuFlags[Index] != 1 || Processor == nullptr || !ProcessorItemNumbers(Index, &Items)) {
      continue;
    }
    UINT16 L1Handle = HandleField(Processor, PROCESSOR_L1_CACHE_HANDLE);
    UINT16 L2Handle = HandleField(Processor, PROCESSOR_L2_CACHE_HANDLE);
    UINT16 L3Handle = HandleField(Processor, PROCESSOR_L3_CACHE_HANDLE);
    UINT16 L1Instruction = 0;
    UINT16 L1Data = 0;
    UINT16 L2 = 0;
    UINT16 L3 = 0;
    for (UINTN List = 0; List < CACHE_LIST_COUNT; List++) {
      for (UINTN Slot = 0; Slot < State.CacheCount[List]; Slot++) {
        const EFI_SMBIOS_TABLE_HEADER *Cache = State.Caches[List][Slot];
        UINT16 Size = 0;
        UINT16 Configuration = 0;
        UINT8 CacheType = 0;
        (void)ReadField(Cache, CACHE_INSTALLED_SIZE, &Size);
        (void)ReadField(Cache, CACHE_CONFIGURATION, &Configuration);
        (void)ReadField(Cache, CACHE_SYSTEM_TYPE, &CacheType);
        BOOLEAN LevelOne = (Configuration & 0x3) == 0;
        switch (List) {
          case CACHE_LEVEL_1_DATA:
            // A processor has one level 1 handle, but data and instruction caches may be separate
            // records. Matching by type as well finds the one the handle does not name.
            if (Cache->Handle == L1Handle || (LevelOne && CacheType == CACHE_TYPE_DATA)) {
              L1Data = Size;
            }
            break;
          case CACHE_LEVEL_1_OTHER:
            // A level 1 cache of another type, such as a unified one, is counted here just when
            // the handle names it.
            if (Cache->Handle == L1Handle || (LevelOne && CacheType == CACHE_TYPE_INSTRUCTION)) {
              L1Instruction = Size;
            }
            break;
          case CACHE_LEVEL_2:
            if (Cache->Handle == L2Handle) {
              L2 = Size;
            }
            break;
          default:
            if (Cache->Handle == L3Handle) {
              L3 = Size;
            }
            break;
        }
      }
    }
    CHAR16 L1Text[CACHE_SIZE_TEXT_CHARACTERS];
    CHAR16 L2Text[CACHE_SIZE_TEXT_CHARACTERS];
    CHAR16 L3Text[CACHE_SIZE_TEXT_CHARACTERS];
    // The level 1 figure is the sum of both parts: 32 KB of instructions and 32 KB of data show as
    // "64 KB".
    FormatCacheSize(L1Text, static_cast<UINT16>(L1Instruction + L1Data));
    FormatCacheSize(L2Text, L2);
    FormatCacheSize(L3Text, L3);
    CHAR16 Joined[48];
    FormatUnicode(Joined, sizeof(Joined), u"%s / %s / %s", L1Text, L2Text, L3Text);
    SetItem(State, Items.Cache, Joined);
  }
}

void ShowFeatureByte(const FillState &State) {
  CHAR16 *Text = nullptr;
  if (ReadVariableText(u"FactoryConfig", &FactoryVarGuid, &Text) != EFI_SUCCESS) {
    return;
  }
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(FEATURE_BYTE_BUFFER_CHARACTERS * sizeof(CHAR16)));
  // The split cuts up its text, so it works on a copy. A text too long for the copy is shown
  // unsplit in the first item.
  BOOLEAN Copied = Buffer != nullptr && StrCopySafe(Buffer, FEATURE_BYTE_BUFFER_CHARACTERS, Text) == EFI_SUCCESS;
  if (State.ItemStrings->SetItemString(ITEM_FEATURE_BYTE, Text) == EFI_SUCCESS && Copied) {
    constexpr UINTN Items[FEATURE_BYTE_LINES] = {ITEM_FEATURE_BYTE, ITEM_FEATURE_BYTE + 1, ITEM_FEATURE_BYTE + 2,
                                                 ITEM_FEATURE_BYTE + 3, ITEM_FEATURE_BYTE + 4};
    SplitIntoLines(Buffer, Items);
  }
  FreeAndClear(&Buffer);
  FreeAndClear(&Text);
}

void ShowBuildId(const FillState &State) {
  CHAR16 *Text = nullptr;
  if (ReadVariableText(u"BuildId", &FactoryVarGuid, &Text) == EFI_SUCCESS) {
    SetItemAndFree(State, ITEM_BUILD_ID, &Text);
  }
}

// BornOnDate holds eight ASCII digits YYYYMMDD; it is shown as MM/DD/YYYY.
void ShowBornOnDate(const FillState &State) {
  // Ten characters for MM/DD/YYYY and the terminator.
  constexpr UINTN DateCharacters = 11;
  auto *Buffer = static_cast<CHAR16 *>(AllocZeroed(DateCharacters * sizeof(CHAR16)));
  if (Buffer == nullptr) {
    return;
  }
  CHAR8 *Digits = nullptr;
  UINTN Size = 0;
  CHAR8 Ascii[DateCharacters] = {};
  if (ReadVariableAlloc(u"BornOnDate", &TheftRecoveryVarGuid, reinterpret_cast<void **>(&Digits), &Size) ==
          EFI_SUCCESS &&
      Size >= BORN_ON_DATE_DIGITS) {
    // The variable's digits carry no terminator, so each part is copied into a small terminated
    // array before it is formatted.
    CHAR8 Year[5] = {Digits[0], Digits[1], Digits[2], Digits[3], 0};
    CHAR8 Month[3] = {Digits[4], Digits[5], 0};
    CHAR8 Day[3] = {Digits[6], Digits[7], 0};
    FormatAscii(Ascii, sizeof(Ascii), "%a/%a/%a", Month, Day, Year);
  } else {
    // A missing or too short variable is shown as a zero date, not left out.
    FormatAscii(Ascii, sizeof(Ascii), "%a", "00/00/0000");
  }
  // Also needed after the zero date: a variable that was read but too short has its data
  // allocated.
  FreeAndClear(&Digits);
  if (AsciiToUnicodeSafe(Ascii, Buffer, DateCharacters) == EFI_SUCCESS) {
    SetItem(State, ITEM_BORN_ON_DATE, Buffer);
  }
  FreeAndClear(&Buffer);
}

// BiosInstallDate: the time of the first fill after the variable was missing.
void ShowBiosInstallDate(const FillState &State) {
  EFI_TIME Installed = {};
  UINTN Size = sizeof(Installed);
  if (DriverRuntimeServices->GetVariable(u"BiosInstallDate", &SetupVarGuid, nullptr, &Size, &Installed) !=
      EFI_SUCCESS) {
    auto *Now = static_cast<EFI_TIME *>(AllocPool(sizeof(EFI_TIME)));
    if (Now == nullptr) {
      return;
    }
    // If the clock cannot be read or the variable cannot be stored, no date is shown; otherwise
    // the screen would give a date that the next start does not find.
    if (DriverRuntimeServices->GetTime(Now, nullptr) != EFI_SUCCESS ||
        DriverRuntimeServices->SetVariable(u"BiosInstallDate", &SetupVarGuid, BIOS_INSTALL_DATE_ATTRIBUTES,
                                           sizeof(EFI_TIME), Now) != EFI_SUCCESS) {
      FreeAndClear(&Now);
      return;
    }
    CopyBytes(&Installed, Now, sizeof(Installed));
    FreeAndClear(&Now);
  }
  constexpr UINTN DateCharacters = 11;
  CHAR16 Buffer[DateCharacters];
  if (FormatUnicode(Buffer, sizeof(Buffer), u"%02d/%02d/%04d", Installed.Month, Installed.Day, Installed.Year) != 0) {
    SetItem(State, ITEM_BIOS_INSTALL_DATE, Buffer);
  }
}

// Success with a null interface counts as a failure, so callers can use the pointer without
// another test.
BOOLEAN Locate(const EFI_GUID *Guid, void **Interface) {
  *Interface = nullptr;
  return DriverBootServices->LocateProtocol(Guid, nullptr, Interface) == EFI_SUCCESS && *Interface != nullptr;
}

// Walks all records in table order (handle 0xFFFE to start, no type filter)
// until GetNext fails. The walk ends at the latest after the handles a
// table can have, whatever the protocol answers.
template <typename Visit>
void WalkRecords(EFI_SMBIOS_PROTOCOL *Smbios, Visit &&OnRecord) {
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  for (UINTN Steps = 0; Steps <= 0xFFFF; Steps++) {
    EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
    // GetNext puts the handle of the record it returns into Handle, and the next call continues
    // from there. The loop must therefore not reset it.
    if (Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr) != EFI_SUCCESS || Record == nullptr) {
      return;
    }
    OnRecord(Record);
  }
}

}  // namespace

// Reports success on every path; the result is in *Text, which is NULL when the string does not
// exist or memory runs out. The caller frees it.
EFI_STATUS GetSmbiosString(const CHAR8 *StringArea, UINTN Number, CHAR16 **Text) {
  *Text = nullptr;
  // Number 0 means that the field names no string, and gives an allocated empty text.
  if (Number == 0) {
    *Text = static_cast<CHAR16 *>(AllocZeroed(sizeof(CHAR16)));
    return EFI_SUCCESS;
  }
  // The area is a run of NUL-terminated strings closed by an empty one.
  const CHAR8 *Cursor = StringArea;
  // In the area "A", "BC", end, number 2 skips two bytes and copies "BC" into three characters.
  // Number 3 meets the closing empty string, which ends the loop with *Text still NULL.
  for (UINTN Index = 1; *Cursor != 0; Index++) {
    UINTN Length = 0;
    while (Cursor[Length] != 0) {
      Length++;
    }
    if (Index == Number) {
      *Text = static_cast<CHAR16 *>(AllocPool((Length + 1) * sizeof(CHAR16)));
      if (*Text != nullptr && AsciiToUnicodeSafe(Cursor, *Text, Length + 1) != EFI_SUCCESS) {
        FreeAndClear(Text);
      }
      return EFI_SUCCESS;
    }
    Cursor += Length + 1;
  }
  return EFI_SUCCESS;
}

void FormatCacheSize(CHAR16 *Buffer, UINT16 Size) {
  static constexpr const CHAR16 *Units[] = {u"", u" KB", u" MB", u" GB"};
  // Bit 15 selects units of 64 KB, otherwise the size is in KB: 0x8100 is 256 * 64 = 16384 KB.
  UINT32 Value = (Size & 0x8000) != 0 ? static_cast<UINT32>(Size & 0x7FFF) * 64 : Size;
  UINTN Unit = 0;
  if (Value != 0) {
    Unit = 1;
    // Moves to the next unit just while the value divides evenly, so nothing is rounded: 16384 KB
    // becomes "16 MB", but 1536 KB stays as it is. Zero is shown without a unit; it would
    // otherwise pass this test up to the last unit.
    while ((Value & 0x3FF) == 0 && Unit + 1 < sizeof(Units) / sizeof(Units[0])) {
      Value >>= 10;
      Unit++;
    }
  }
  FormatUnicode(Buffer, CACHE_SIZE_TEXT_CHARACTERS * sizeof(CHAR16), u"%d%s", Value, Units[Unit]);
}

BOOLEAN ProcessorItemNumbers(UINTN Index, ProcessorItems *Items) {
  if (Index >= PROCESSOR_RECORDS || Items == nullptr) {
    return FALSE;
  }
  // The items of the two processors alternate: index 0 yields 43, 45, 47, 49 and 41, index 1
  // yields 44, 46, 48, 50 and 42. A third index would run into its neighbours' numbers, which is
  // why it is refused above.
  UINTN Base = 45 + Index;
  *Items = {Base - 2, Base, Base + 2, Base + 4, Base - 4};
  return TRUE;
}

// Expects a writable text that the first item already shows in full. A long text is halved over
// both items, a short one leaves the strings alone, and Flags[0] records which case applied.
void SplitIntoTwoLines(CHAR16 *Text, UINTN FirstItem, UINTN SecondItem) {
  UINT8 Flags[SETUP_MEM_FLAGS_SIZE];
  UINT32 Attributes = 0;
  if (ReadSetupMemFlags(Flags, &Attributes) != EFI_SUCCESS) {
    return;
  }
  Flags[0] = 0;
  UINTN Length = StrLength(Text);
  if (Length > SPLIT_LINE_CHARACTERS) {
    Flags[0] = 1;
    // Rounded up, so an odd length gives the first line the extra character: 41 splits into 21 and
    // 20.
    UINTN Half = (Length + 1) / 2;
    // The second half must be written before the cut, because the terminator overwrites its first
    // character.
    WriteItemString(SecondItem, Text + Half);
    Text[Half] = 0;
    WriteItemString(FirstItem, Text);
  }
  WriteSetupMemFlags(Flags, Attributes);
}

// Splits a text over up to five items, with lines that differ by at most one character, and
// records the line count in Flags[1]. The text is used up on the way.
void SplitIntoLines(CHAR16 *Text, const UINTN Items[FEATURE_BYTE_LINES]) {
  UINT8 Flags[SETUP_MEM_FLAGS_SIZE];
  UINT32 Attributes = 0;
  if (ReadSetupMemFlags(Flags, &Attributes) != EFI_SUCCESS) {
    return;
  }
  UINTN Length = StrLength(Text);
  if (Length <= SPLIT_LINE_CHARACTERS) {
    // One line: the first item already shows the text, so no string is written.
    Flags[1] = 1;
  } else {
    UINTN Lines = (Length % 256) / SPLIT_LINE_CHARACTERS + (Length % SPLIT_LINE_CHARACTERS != 0 ? 1 : 0);
    // Items has room for this many lines; a longer text gets longer lines instead of more of them.
    Lines = MinValue<UINTN>(Lines, FEATURE_BYTE_LINES);
    Flags[1] = static_cast<UINT8>(Lines);
    // The remainder is spread over the first lines. With 103 characters on 3 lines, Size is 34 and
    // Longer is 1, so the lines start at 0, 35 and 69 and hold 35, 34 and 34 characters.
    UINTN Size = Length / Lines;
    UINTN Longer = Length % Lines;
    // Line k starts after the lines before it; the later lines are cut off
    // first, so each write sees its own line alone.
    for (UINTN Line = Lines; Line >= 1; Line--) {
      UINTN Start = (Line - 1) * Size + MinValue<UINTN>(Line - 1, Longer);
      WriteItemString(Items[Line - 1], Text + Start);
      // On the last pass this is Text[0], so the caller gets an empty text back.
      Text[Start] = 0;
    }
  }
  WriteSetupMemFlags(Flags, Attributes);
}

// Makes its own walk to fill the prompt and value items of the memory slots and to add the device
// counts to KvCpuFlags. That variable must already exist, which is why FillSystemInfo stores it
// before the call.
void ShowMemoryDevices() {
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
  SETUP_ITEM_STRING_PROTOCOL *ItemStrings = nullptr;
  if (!Locate(&SmbiosProtocolGuid, reinterpret_cast<void **>(&Smbios)) ||
      !Locate(&SetupItemStringProtocolGuid, reinterpret_cast<void **>(&ItemStrings))) {
    return;
  }
  UINT16 ArrayHandles[MEMORY_ARRAYS] = {};
  UINTN Arrays = 0;
  // Counts the devices since the last recorded array. This relies on the table listing an array
  // before its devices.
  UINTN Slot = 0;
  auto *SizesInGigabytes = static_cast<UINT16 *>(AllocZeroed(MEMORY_SLOTS * sizeof(UINT16)));
  if (SizesInGigabytes == nullptr) {
    return;
  }
  WalkRecords(Smbios, [&](const EFI_SMBIOS_TABLE_HEADER *Record) {
    if (IsType(Record, SmbiosType::MemoryArray)) {
      UINT8 CpuFlags[KV_CPU_FLAGS_SIZE];
      UINTN Size = sizeof(CpuFlags);
      if (DriverRuntimeServices->GetVariable(u"KvCpuFlags", &SetupVarGuid, nullptr, &Size, CpuFlags) != EFI_SUCCESS) {
        return;
      }
      if (Arrays < MEMORY_ARRAYS) {
        UINT16 Devices = 0;
        (void)ReadField(Record, MEMORY_ARRAY_DEVICE_COUNT, &Devices);
        // The counts go to offsets 2 and 4, behind the two processor flags, which this read and
        // write-back preserves.
        CopyBytes(&CpuFlags[2 + 2 * Arrays], &Devices, sizeof(Devices));
        ArrayHandles[Arrays++] = Record->Handle;
        Slot = 0;
      }
      (void)DriverRuntimeServices->SetVariable(u"KvCpuFlags", &SetupVarGuid, KV_CPU_FLAGS_ATTRIBUTES,
                                               sizeof(CpuFlags), CpuFlags);
      return;
    }
    if (!IsType(Record, SmbiosType::MemoryDevice)) {
      return;
    }
    // Counted before the test, so the first device is slot 1 and the indexes below use Slot - 1.
    if (++Slot > MEMORY_SLOTS) {
      return;
    }
    UINT16 SizeWord = 0xFFFF;
    (void)ReadField(Record, MEMORY_DEVICE_SIZE, &SizeWord);
    UINT32 Gigabytes = 0;
    // 0x7FFF says that the size is in the extended field, in megabytes: 32768 there gives 32 GB.
    if (SizeWord == 0x7FFF) {
      UINT32 Extended = 0;  // megabytes; bit 31 is reserved
      if (ReadField(Record, MEMORY_DEVICE_EXTENDED_SIZE, &Extended)) {
        Gigabytes = (Extended & 0x7FFFFFFF) >> 10;
      }
    } else if (SizeWord != 0xFFFF && (SizeWord & 0x8000) == 0) {
      Gigabytes = SizeWord >> 10;
    }
    SizesInGigabytes[Slot - 1] = static_cast<UINT16>(MinValue<UINT32>(Gigabytes, 0xFFFF));

    CHAR16 SizeText[16];
    if (Gigabytes > 0) {
      FormatUnicode(SizeText, sizeof(SizeText), u"%d GB", Gigabytes);
    } else {
      FormatUnicode(SizeText, sizeof(SizeText), u"Empty");
    }
    CHAR16 *Manufacturer = RecordString(Record, MEMORY_DEVICE_MANUFACTURER);
    CHAR16 *Value = nullptr;
    // A manufacturer of exactly "0000" counts as no name, and the value is then the size alone.
    // Testing the length first keeps the comparison within the text.
    BOOLEAN Unnamed = StrLength(Manufacturer) == 4 && CompareBytes(Manufacturer, u"0000", 4 * sizeof(CHAR16)) == 0;
    if (!IsEmpty(Manufacturer) && !Unnamed && Gigabytes > 0) {
      // Room for the whole manufacturer text after the size.
      UINTN Bytes = (StrLength(SizeText) + 1 + StrLength(Manufacturer) + 1) * sizeof(CHAR16);
      Value = static_cast<CHAR16 *>(AllocZeroed(Bytes));
      if (Value != nullptr) {
        FormatUnicode(Value, Bytes, u"%s %s", SizeText, Manufacturer);
      }
    }
    FreeAndClear(&Manufacturer);

    UINTN Line = (Slot - 1) % MEMORY_LINES;
    UINT16 ArrayHandle = HandleField(Record, MEMORY_DEVICE_ARRAY_HANDLE);
    BOOLEAN FirstArray = ArrayHandle == ArrayHandles[0];
    CHAR16 *Locator = RecordString(Record, MEMORY_DEVICE_LOCATOR);
    (void)ItemStrings->SetItemString((FirstArray ? ITEM_MEMORY_PROMPT_1 : ITEM_MEMORY_PROMPT_2) + Line, Locator);
    FreeAndClear(&Locator);
    (void)ItemStrings->SetItemString((FirstArray ? ITEM_MEMORY_VALUE_1 : ITEM_MEMORY_VALUE_2) + Line,
                                     Value != nullptr ? Value : SizeText);
    FreeAndClear(&Value);
  });
  FreeAndClear(&SizesInGigabytes);
}

// Event callback that runs the whole fill: one walk shows or collects the records, then come the
// steps that need the collected data or read variables. If either protocol is missing, nothing is
// filled.
void EFIAPI FillSystemInfo(EFI_EVENT Event, void *Context) {
  (void)Context;
  // Zeroed so that counters start at 0 and processors not found keep their flag at 0.
  FillState State = {};
  if (Locate(&SmbiosProtocolGuid, reinterpret_cast<void **>(&State.Smbios)) &&
      Locate(&SetupItemStringProtocolGuid, reinterpret_cast<void **>(&State.ItemStrings))) {
    WalkRecords(State.Smbios, [&](const EFI_SMBIOS_TABLE_HEADER *Record) {
      switch (static_cast<SmbiosType>(Record->Type)) {
        case SmbiosType::Bios:
          ShowBios(State, Record);
          break;
        case SmbiosType::System:
          ShowSystem(State, Record);
          break;
        case SmbiosType::Baseboard:
          ShowBaseboard(State, Record);
          break;
        case SmbiosType::Chassis:
          ShowChassis(State, Record);
          break;
        case SmbiosType::Processor:
          ShowProcessor(State, Record);
          break;
        case SmbiosType::Cache:
          RememberCache(State, Record);
          break;
        case SmbiosType::MemoryArrayMappedAddress:
          ShowMappedRange(State, Record);
          break;
        // This walk takes just the speed from a memory device; its slot texts come from the
        // separate walk in ShowMemoryDevices, which also handles the memory arrays.
        case SmbiosType::MemoryDevice:
          ShowMemorySpeed(State, Record);
          break;
        case SmbiosType::PortableBattery:
          ShowBattery(State, Record);
          break;
        default:
          break;
      }
    });
    (void)DriverRuntimeServices->SetVariable(u"KvCpuFlags", &SetupVarGuid, KV_CPU_FLAGS_ATTRIBUTES,
                                             sizeof(State.CpuFlags), State.CpuFlags);
    ShowCacheSizes(State);
    ShowFeatureByte(State);
    ShowBuildId(State);
    ShowBornOnDate(State);
    // Must follow the write of KvCpuFlags above: it reads the variable back and adds the device
    // counts, which a later write of State.CpuFlags would reset to zero.
    ShowMemoryDevices();
    ShowBiosInstallDate(State);
  }
  // Closed on both paths, so this event does not start a second fill.
  DriverBootServices->CloseEvent(Event);
}
