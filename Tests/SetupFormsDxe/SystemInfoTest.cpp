// The information pages from small SMBIOS tables built here: item locations,
// the texts of every record type, the line splitting, cache and memory units,
// the variables the fill reads and writes, and the missing-protocol rows.
#include <Guid/FormSets.h>
#include <Protocol/FormSetHiiHandle.h>

#include "SystemInfoFixture.h"

namespace {

// Builds small SMBIOS tables record by record, runs the driver's entry and fill over them, and
// compares the item texts, setup variables and string calls that result with values worked out by
// hand. The builder functions place values at the standard's field offsets and their bytes go to
// AddRecord, so records and variables have to be in place before Fill starts the work.
// Table-driven cases call Reboot between rows, because records, variables and texts would
// otherwise carry over. A few tests call RunEntry and InstallSystemInfoReady themselves, to change
// state between the two or because nothing should be filled.
constexpr UINT8 TypeBios = 0, TypeSystem = 1, TypeChassis = 3, TypeProcessor = 4, TypeCache = 7, TypeArray = 16,
                TypeDevice = 17, TypeMapped = 19, TypeBattery = 22;

// Version and Date are string numbers, not texts: they count from 1 into Strings, and 0 means no
// string. A number past the end of Strings is allowed, so a test can build a record that points at
// nothing.
std::vector<UINT8> Bios(int Version, int Date, std::vector<std::string> Strings) {
  return SmbiosRecord(TypeBios, 0, SmbiosFields(0x18).Byte(0x05, Version).Byte(0x08, Date), Strings);
}

// L1, L2 and L3 are handles of cache records, with 0xFFFF for no cache. A Length below 0x2A cuts
// the tail off the record: 0x12 keeps the signature at 0x08 and the string number at 0x10 but
// loses the speed at 0x16 and the handles after it.
std::vector<UINT8> Processor(UINT16 Handle, UINT32 Id, UINT16 Speed, UINT16 L1, UINT16 L2, UINT16 L3,
                             UINTN Length = 0x2A) {
  SmbiosFields F(0x2A);
  F.Dword(0x08, Id).Byte(0x10, 1).Word(0x16, Speed).Word(0x1A, L1).Word(0x1C, L2).Word(0x1E, L3);
  std::vector<UINT8> Area = F;
  // Field offsets count from the start of the record while Area holds only what follows the
  // four-byte header, hence the subtraction; a Length under 4 would wrap.
  Area.resize(Length - 4);
  return SmbiosRecord(TypeProcessor, Handle, Area, {"Test CPU @ 2.20GHz"});
}

// The configuration word carries the level less one in its low three bits, so level 3 is stored as
// 0x182. CacheType uses the standard's codes: 3 instruction, 4 data, 5 unified. Size is the raw
// 16-bit word, including the unit bit.
std::vector<UINT8> Cache(UINT16 Handle, UINT8 Level, UINT8 CacheType, UINT16 Size) {
  return SmbiosRecord(TypeCache, Handle,
                      SmbiosFields(0x13).Word(0x05, static_cast<UINT16>(0x180 | (Level - 1))).Word(0x09, Size).Byte(0x11, CacheType));
}

// Devices is what the array claims to hold. The fill reports this number, so it need not match how
// many device records a test adds.
std::vector<UINT8> Array(UINT16 Handle, UINT16 Devices) {
  return SmbiosRecord(TypeArray, Handle, SmbiosFields(0x17).Word(0x0D, Devices));
}

// Size is the raw size word: megabytes normally, kilobytes when bit 15 is set, and 0x7FFF to send
// the reader to Extended, which is in megabytes.
std::vector<UINT8> Device(UINT16 Handle, UINT16 ArrayHandle, UINT16 Size, const std::string &Locator,
                          const std::string &Maker, UINT32 Extended = 0, UINT16 Speed = 2400, UINT16 Configured = 2133) {
  SmbiosFields F(0x28);
  F.Word(0x04, ArrayHandle).Word(0x0C, Size).Byte(0x10, 1).Word(0x15, Speed).Word(0x20, Configured).Dword(0x1C, Extended);
  std::vector<std::string> Strings = {Locator};
  // An empty maker keeps string number 0 and adds no string, since an empty string in the area
  // would read as its closing double NUL.
  if (!Maker.empty()) {
    F.Byte(0x17, 2);
    Strings.push_back(Maker);
  }
  return SmbiosRecord(TypeDevice, Handle, F, Strings);
}

class SystemInfoTest : public SystemInfoFixture {};

// ---- GetItemStringLocation ------------------------------------------------------------

struct LocationCase {
  const char *Name;
  UINT32 Item;
  EFI_STATUS Status;
  const EFI_GUID *FormSet;  // the handle expected: this formset's, or the first list's for NULL
  UINT16 StringId;
};

// Items 111 and 116 pass the range check but have no row, which gives a different status from 117,
// the first number refused outright.
TEST_F(SystemInfoTest, ItemLocationsFollowTheTable) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  const LocationCase Cases[] = {
      {"beyond 116 is refused", 117, EFI_INVALID_PARAMETER, nullptr, 0},
      {"accepted but without a row", 111, EFI_NOT_FOUND, nullptr, 0},
      {"last accepted", 116, EFI_NOT_FOUND, nullptr, 0},
      {"product name", 3, EFI_SUCCESS, &MainFormSetGuid, 0x286},
      {"TPM version", 0, EFI_SUCCESS, &SecurityFormSetGuid, 0x3B5},
      {"no formset: first list", 23, EFI_SUCCESS, nullptr, 0x0CA},
      {"battery 2", 29, EFI_SUCCESS, &MainFormSetGuid, 0x2AC},
      {"last prompt of processor 1", 59, EFI_SUCCESS, &MainFormSetGuid, 0x2E0},
      {"first value of processor 2", 76, EFI_SUCCESS, &MainFormSetGuid, 0x2E1},
      {"last value of processor 2", 83, EFI_SUCCESS, &MainFormSetGuid, 0x2EF},
      {"language name", 98, EFI_SUCCESS, &AdvancedFormSetGuid, 0x20C},
      {"MAC address 2", 35, EFI_SUCCESS, &MainFormSetGuid, 0x30D},
      {"panel CT number", 109, EFI_SUCCESS, &MainFormSetGuid, 0x2B9},
      {"Russian", 110, EFI_SUCCESS, &AdvancedFormSetGuid, 0x20D},
  };
  for (const LocationCase &Case : Cases) {
    // A made-up non-null value, so a call that reports success without storing a handle fails the
    // comparison below.
    EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(1);
    UINT16 Id = 0;
    EXPECT_EQ(GetItemStringLocation(Case.Item, &Handle, &Id), Case.Status) << Case.Name;
    if (Case.Status != EFI_SUCCESS) {
      continue;
    }
    EXPECT_EQ(Id, Case.StringId) << Case.Name;
    // Rows without a formset are expected to resolve to whichever package list was registered
    // first.
    EFI_HII_HANDLE Expected = Case.FormSet != nullptr ? GetFormSetHiiHandle(Case.FormSet) : Boot.Hii.Handles().front();
    EXPECT_EQ(Handle, Expected) << Case.Name;
  }
  EFI_HII_HANDLE Handle = nullptr;
  UINT16 Id = 0;
  // Item 3 has a valid row, so the null output pointer is the only thing left to refuse.
  EXPECT_EQ(GetItemStringLocation(3, nullptr, &Id), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetItemStringLocation(3, &Handle, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SystemInfoTest, ItemOfAFormsetNotYetPublishedIsNotFound) {
  // Only the main formset's package list fails to register. The entry then returns the error, and
  // the lookup has a row for item 3 but no handle to go with it.
  Boot.Hii.NewPackageListFault = [](const EFI_GUID &Guid) {
    return SameGuid(Guid, MainFormSetGuid) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  };
  EXPECT_EQ(RunEntry(), EFI_OUT_OF_RESOURCES);
  EFI_HII_HANDLE Handle = reinterpret_cast<EFI_HII_HANDLE>(1);
  UINT16 Id = 0;
  EXPECT_EQ(GetItemStringLocation(3, &Handle, &Id), EFI_NOT_FOUND);
  // The handle went in as 1, so null shows that the lookup cleared it. The string number is still
  // stored, because it comes from the row and not from the published list.
  EXPECT_EQ(Handle, nullptr);
  EXPECT_EQ(Id, 0x286);
}

// ---- BIOS, system, processor --------------------------------------------------------------

struct BiosCase {
  const char *Name;
  int Version;
  int Date;
  std::vector<std::string> Strings;
  std::string Item1, Item39, Item40;
};

// The two spaces belong to the version: without one the joined text is just the date, and without
// a date "1.31.0" keeps its two trailing spaces. A string number past the strings behaves like
// number 0.
TEST_F(SystemInfoTest, BiosTextsJoinVersionAndDateWithTwoSpaces) {
  const BiosCase Cases[] = {
      {"both", 1, 2, {"N22ET52W (1.29 )", "01/16/2019"}, "N22ET52W (1.29 )  01/16/2019", "N22ET52W (1.29 )", "01/16/2019"},
      {"no version string", 0, 1, {"10/18/2007"}, "10/18/2007", "", "10/18/2007"},
      {"version number past the strings", 5, 1, {"10/18/2007"}, "10/18/2007", "", "10/18/2007"},
      {"no date", 1, 0, {"1.31.0"}, "1.31.0  ", "1.31.0", ""},
  };
  for (const BiosCase &Case : Cases) {
    Reboot();
    AddRecord(Bios(Case.Version, Case.Date, Case.Strings));
    Fill();
    EXPECT_EQ(Item(1), Case.Item1) << Case.Name;
    EXPECT_EQ(Item(39), Case.Item39) << Case.Name;
    EXPECT_EQ(Item(40), Case.Item40) << Case.Name;
  }
}

// From SMBIOS 2.6 the first three UUID fields are little-endian, so the bytes 81 28 2B D0 read as
// D02B2881; before that they are shown in stored order. The last eight bytes read the same either
// way.
TEST_F(SystemInfoTest, UuidIsNetworkOrderBeforeVersionTwoSix) {
  const UINT8 Raw[16] = {0x81, 0x28, 0x2B, 0xD0, 0xC7, 0x49, 0xCB, 0x11, 0xAF, 0x0D, 0xF6, 0xE4, 0xFB, 0x59, 0x6C, 0x58};
  for (auto [Minor, Expected] : {std::pair<UINT8, const char *>{6, "D02B2881-49C7-11CB-AF0D-F6E4FB596C58"},
                                 {4, "81282BD0-C749-CB11-AF0D-F6E4FB596C58"}}) {
    Reboot();
    SmbiosFields F(0x1B);
    for (UINTN I = 0; I < 16; I++) {
      F.Byte(0x08 + I, Raw[I]);
    }
    // The byte order depends on the table's version, which a whole dump carries and a single added
    // record does not.
    UseDump(TableDump({SmbiosRecord(TypeSystem, 1, F.Byte(0x05, 1))}, 2, Minor));
    Fill();
    EXPECT_EQ(Item(8), Expected) << "SMBIOS 2." << int(Minor);
  }
}

TEST_F(SystemInfoTest, FieldsBeyondTheFormattedAreaAreAbsent) {
  // A version 2.0 system record: product and serial, no UUID, SKU or family.
  AddRecord(SmbiosRecord(TypeSystem, 1, SmbiosFields(0x08).Byte(0x05, 1).Byte(0x07, 2), {"Product", "Serial", "Family"}));
  // A processor record without speed or cache handles, a device without speeds.
  AddRecord(Processor(4, 0x306C3, 3400, 0, 0, 0, 0x12));
  // A length of 0x15 ends the record just before the speed word. The size 0x2000 is 8192 MB, shown
  // as 8 GB.
  AddRecord(SmbiosRecord(TypeDevice, 0x11, SmbiosFields(0x15).Word(0x0C, 0x2000).Byte(0x10, 1), {"DIMM0"}));
  Fill();
  EXPECT_EQ(Item(3), "Product");
  EXPECT_EQ(Item(4), "Serial");
  // Item returns an empty string both for an item never written and for one written empty; WasSet
  // tells the two apart.
  EXPECT_FALSE(WasSet(8)) << "a UUID beyond the record was shown";
  EXPECT_EQ(Item(6), "");
  EXPECT_EQ(Item(21), "") << "the family was read from the string area";
  EXPECT_EQ(Item(43), "Test CPU @ 2.20GHz");
  // The stepping is the lowest hex digit of the signature, 3 in 0x306C3.
  EXPECT_EQ(Item(47), "3");
  EXPECT_FALSE(WasSet(45)) << "a speed beyond the record was shown";
  EXPECT_EQ(Item(41), "0 / 0 / 0");
  EXPECT_FALSE(WasSet(51));
  EXPECT_EQ(Item(52), "DIMM0");
  EXPECT_EQ(Item(68), "8 GB");
}

// "XXXX MHz" fills the text: from 10000 MHz on, the number stands alone.
TEST_F(SystemInfoTest, ProcessorSpeedAtTheFiveDigitBound) {
  AddRecord(Processor(4, 0x906EB, 9999, 0xFFFF, 0xFFFF, 0xFFFF));
  AddRecord(Processor(5, 0x906EA, 10000, 0xFFFF, 0xFFFF, 0xFFFF));
  Fill();
  EXPECT_EQ(Item(45), "9999 MHz");
  EXPECT_EQ(Item(46), "10000");
}

TEST_F(SystemInfoTest, ProcessorsOneAndTwoAreShownAndAThirdIsNot) {
  Boot.Capabilities.Bytes[8] = 1;  // PlatformSupport byte 7: read the revision after CPUID leaf 1
  Boot.Processor.SetMicrocodeRevision(0x2A);
  // The register starts with a different revision, 0x12345678, in its upper half. Items 49 and 50
  // showing 2A therefore prove that the value was read after the CPUID step and not left over from
  // before.
  Boot.Host.Msrs[0x8B] = 0x1234567800000005;
  AddRecord(Processor(4, 0x906EB, 2800, 0xFFFF, 0xFFFF, 0xFFFF));
  AddRecord(Processor(5, 0x906EA, 12345, 0xFFFF, 0xFFFF, 0xFFFF));
  AddRecord(Processor(6, 0x906E9, 1000, 0xFFFF, 0xFFFF, 0xFFFF));
  Fill();
  EXPECT_EQ(Item(43), "Test CPU @ 2.20GHz");
  EXPECT_EQ(Item(44), "Test CPU @ 2.20GHz");
  EXPECT_EQ(Item(45), "2800 MHz");
  EXPECT_EQ(Item(46), "12345") << "a five-digit speed keeps only the number";
  EXPECT_EQ(Item(47), "B");
  EXPECT_EQ(Item(48), "A");
  EXPECT_EQ(Item(49), "2A");
  EXPECT_EQ(Item(50), "2A");
  // Bytes 0 and 1 mark the first and second processor, and the third record leaves no trace. The
  // memory counts at bytes 2 and 4 stay 0 because no array was added.
  EXPECT_EQ(Flags(u"KvCpuFlags"), (std::vector<UINT8>{1, 1, 0, 0, 0, 0}));
  UINT32 Attributes = 0;
  SetupVariable(u"KvCpuFlags", &Attributes);
  // Boot-service and runtime access without the non-volatile bit, so the flags do not outlive the
  // boot they describe.
  EXPECT_EQ(Attributes, 6u);
}

// Without the step all 64 bits are printed as one hex number: the upper half 2A loses its leading
// zeros, while the lower half keeps its own, giving 2A00000005.
TEST_F(SystemInfoTest, WithoutTheCpuidStepTheWholeSignatureRegisterIsShown) {
  Boot.Processor.SetMicrocodeRevision(0x2A);
  Boot.Host.Msrs[0x8B] = 0x0000002A00000005;
  AddRecord(Processor(4, 0x906EB, 2800, 0xFFFF, 0xFFFF, 0xFFFF));
  Fill();
  EXPECT_EQ(Item(49), "2A00000005");
}

// ---- caches -----------------------------------------------------------------------------------

struct CacheSizeCase {
  UINT16 Size;
  const char *Text;
};

// Bit 15 of the word selects 64 KB units instead of 1 KB. 0x8080 is 128 times 64 KB, or 8192 KB,
// which divides evenly into 8 MB. 0xFFFF is 32767 times 64 KB, or 2097088 KB, which is no whole
// number of megabytes and so stays in kilobytes.
TEST_F(SystemInfoTest, CacheSizeWordsBecomeTextWithTheLargestWholeUnit) {
  const CacheSizeCase Cases[] = {{0, "0"},          {0x20, "32 KB"},      {0x400, "1 MB"},  {0x8080, "8 MB"},
                                 {0x8001, "64 KB"}, {0x7FFF, "32767 KB"}, {0xC000, "1 GB"}, {0xFFFF, "2097088 KB"},
                                 {0x0C00, "3 MB"}};
  for (const CacheSizeCase &Case : Cases) {
    CHAR16 Buffer[CACHE_SIZE_TEXT_CHARACTERS];
    FormatCacheSize(Buffer, Case.Size);
    EXPECT_EQ(platform::Utf8FromUtf16(Buffer), Case.Text) << std::hex << Case.Size;
  }
}

TEST_F(SystemInfoTest, CacheSizesOfEachProcessorComeFromItsHandles) {
  AddRecord(Cache(0x10, 1, 4, 0x0020));  // L1 data
  AddRecord(Cache(0x11, 1, 3, 0x0020));  // L1 instruction
  AddRecord(Cache(0x12, 2, 5, 0x0100));
  AddRecord(Cache(0x13, 3, 5, 0x2000));
  AddRecord(Cache(0x22, 2, 5, 0x0200));
  AddRecord(Cache(0x23, 3, 5, 0x8080));
  // This processor names only the instruction cache and the next one only the data cache, yet both
  // show 64 KB: level-1 records also count by their type, so 32 KB and 32 KB are added. Levels 2
  // and 3 count by handle alone, which is why the two lines differ in level 2.
  AddRecord(Processor(4, 0x906EB, 2800, 0x11, 0x12, 0x13));
  AddRecord(Processor(5, 0x906EB, 2800, 0x10, 0x22, 0x23));
  Fill();
  EXPECT_EQ(Item(41), "64 KB / 256 KB / 8 MB");
  EXPECT_EQ(Item(42), "64 KB / 512 KB / 8 MB");
}

// ---- memory -----------------------------------------------------------------------------------

TEST_F(SystemInfoTest, MemoryLinesShowLocatorSizeAndManufacturer) {
  // The array claims four devices although seven follow. All seven get a line, and the flags
  // report the claimed 4.
  AddRecord(Array(0x30, 4));
  // 512 MB is less than one whole gigabyte, so the line reads as an empty slot.
  AddRecord(Device(0x40, 0x30, 0x0200, "DIMM A", "Samsung"));
  AddRecord(Device(0x41, 0x30, 0x2000, "DIMM B", "Samsung Electronics Co Ltd"));
  AddRecord(Device(0x42, 0x30, 0x2000, "DIMM C", "0000"));
  // 0x7FFF defers to the extended size, and 65536 MB is 64 GB.
  AddRecord(Device(0x43, 0x30, 0x7FFF, "DIMM D", "Micron", 65536));
  // Bit 15 makes this 512 KB, not 512 MB; it too comes to zero gigabytes.
  AddRecord(Device(0x44, 0x30, 0x8000 | 512, "DIMM E", "Micron"));
  AddRecord(Device(0x45, 0x30, 0xFFFF, "DIMM F", ""));
  // With a speed of 0 the configured 1600 is ignored, so the memory speed stays at the 2133 of the
  // device before it.
  AddRecord(Device(0x46, 0x30, 0x0400, "DIMM G", "", 0, 0, 1600));
  Fill();
  const std::pair<std::string, std::string> Lines[] = {
      {"DIMM A", "Empty"}, {"DIMM B", "8 GB Samsung Electronics Co Ltd"}, {"DIMM C", "8 GB"}, {"DIMM D", "64 GB Micron"},
      {"DIMM E", "Empty"}, {"DIMM F", "Empty"},                           {"DIMM G", "1 GB"}};
  for (UINT32 Line = 0; Line < 7; Line++) {
    EXPECT_EQ(Item(52 + Line), Lines[Line].first) << "line " << Line;
    EXPECT_EQ(Item(68 + Line), Lines[Line].second) << "line " << Line;
  }
  EXPECT_EQ(Item(51), "2133 MHz") << "the last device with a speed gives the memory speed";
  EXPECT_EQ(Flags(u"KvCpuFlags"), (std::vector<UINT8>{0, 0, 4, 0, 0, 0}));
}

TEST_F(SystemInfoTest, SlotsBeyondEightReuseTheLinesAndBeyondSixteenAreNotShown) {
  AddRecord(Array(0x30, 18));
  for (UINT16 Slot = 1; Slot <= 18; Slot++) {
    AddRecord(Device(static_cast<UINT16>(0x40 + Slot), 0x30, 0x0400, "SLOT" + std::to_string(Slot), "Maker"));
  }
  Fill();
  for (UINT32 Line = 0; Line < 8; Line++) {
    EXPECT_EQ(Item(52 + Line), "SLOT" + std::to_string(Line + 9)) << "line " << Line;
  }
  // The final texts cannot show a write that was later replaced or that went to some other item,
  // so the whole list of calls is searched.
  for (const auto &Call : Boot.ItemStrings.Calls) {
    EXPECT_FALSE(Call.Text && (*Call.Text == u"SLOT17" || *Call.Text == u"SLOT18")) << "slot beyond 16 shown";
  }
  // The count is passed on as 18, not limited to the sixteen slots shown.
  EXPECT_EQ(Flags(u"KvCpuFlags"), (std::vector<UINT8>{0, 0, 18, 0, 0, 0}));
}

TEST_F(SystemInfoTest, TwoMemoryArraysFillTheLinesOfBothProcessors) {
  AddRecord(Array(0x30, 2));
  AddRecord(Device(0x40, 0x30, 0x1000, "P1-A", "Hynix"));
  AddRecord(Device(0x41, 0x30, 0x1000, "P1-B", "Hynix"));
  AddRecord(Array(0x31, 3));
  AddRecord(Device(0x50, 0x31, 0x2000, "P2-A", "Kingston"));
  AddRecord(Array(0x32, 7));  // a third array is not counted
  Fill();
  EXPECT_EQ(Item(52), "P1-A");
  EXPECT_EQ(Item(69), "4 GB Hynix");
  // The second array's lines begin eight after the first's: locators at 60 instead of 52, sizes at
  // 76 instead of 68.
  EXPECT_EQ(Item(60), "P2-A");
  EXPECT_EQ(Item(76), "8 GB Kingston");
  EXPECT_EQ(Flags(u"KvCpuFlags"), (std::vector<UINT8>{0, 0, 2, 0, 3, 0}));
}

TEST_F(SystemInfoTest, MemorySizeIsTheSumOfAllMappedRanges) {
  // 0 to 2 GiB, 4 GiB to 6 GiB in kilobytes, and 8 TiB in the extended byte fields.
  AddRecord(SmbiosRecord(TypeMapped, 0x60, SmbiosFields(0x1F).Dword(0x04, 0).Dword(0x08, 0x1FFFFF)));
  // End addresses are inclusive: 0x5FFFFF less 0x400000 plus 1 is 2097152 KB, or 2048 MB. With the
  // same amount from the first range the sum is 4096 MB, and the gap between the ranges is not
  // counted.
  AddRecord(SmbiosRecord(TypeMapped, 0x61, SmbiosFields(0x1F).Dword(0x04, 0x400000).Dword(0x08, 0x5FFFFF)));
  Fill();
  EXPECT_EQ(Item(14), "4096 MB");

  Reboot();
  AddRecord(SmbiosRecord(TypeMapped, 0x60, SmbiosFields(0x1F).Dword(0x04, 0).Dword(0x08, 0xFFFFFFFE)));
  // 0xFFFFFFFF in both 32-bit fields means that the range is given in bytes in the 64-bit fields
  // further on.
  AddRecord(SmbiosRecord(TypeMapped, 0x61, SmbiosFields(0x1F)
                                               .Dword(0x04, 0xFFFFFFFF)
                                               .Dword(0x08, 0xFFFFFFFF)
                                               .Qword(0x0F, 0x80000000000)
                                               .Qword(0x17, 0x80000000000 + (UINT64{8} << 40) - 1)));
  // Subtracting these unsigned addresses would wrap to a huge size; the expected sum has no share
  // for this range.
  AddRecord(SmbiosRecord(TypeMapped, 0x62, SmbiosFields(0x1F).Dword(0x04, 0x500).Dword(0x08, 0x100)));  // ends before it starts
  Fill();
  // The first range is 4294967295 KB, which rounds down to 4194303 MB. The second adds 8388608 MB,
  // for 12582911 MB in all.
  EXPECT_EQ(Item(14), std::to_string(((UINT64{0xFFFFFFFF} * 1024) >> 20) + (UINT64{8} << 20)) + " MB");
}

// ---- batteries and dates ------------------------------------------------------------------------

TEST_F(SystemInfoTest, BatteriesShowSerialAndManufactureDate) {
  // A packed date: years since 1980 from bit 9, the month from bit 5 and the day below, here
  // 2017/05/23.
  UINT16 Date = static_cast<UINT16>((37 << 9) | (5 << 5) | 23);
  AddRecord(SmbiosRecord(TypeBattery, 0x70, SmbiosFields(0x1A).Word(0x10, 42).Word(0x12, Date)));
  // Serial number and date as strings: the SBDS fields are not used then.
  AddRecord(SmbiosRecord(TypeBattery, 0x71, SmbiosFields(0x1A).Byte(0x06, 1).Byte(0x07, 2).Word(0x10, 7).Word(0x12, Date),
                         {"09/25/2021", "02DB"}));
  // Only two batteries have a line, so this one must leave both texts as they are.
  AddRecord(SmbiosRecord(TypeBattery, 0x72, SmbiosFields(0x1A).Word(0x10, 99)));
  Fill();
  // The numeric serial is printed in decimal and padded to five digits.
  EXPECT_EQ(Item(28), "00042 2017/05/23");
  EXPECT_EQ(Item(29), "02DB 09/25/2021");
}

TEST_F(SystemInfoTest, BornOnDateIsShownMonthDayYear) {
  const std::pair<std::vector<UINT8>, const char *> Cases[] = {
      {{'2', '0', '1', '7', '0', '5', '2', '3'}, "05/23/2017"},
      {{'2', '0', '1'}, "00/00/0000"},
      {{}, "00/00/0000"},
  };
  for (const auto &[Digits, Text] : Cases) {
    Reboot();
    // The empty row leaves the variable out altogether, so it covers a missing date, while the
    // three-digit row covers one that is too short. Both give zeros.
    if (!Digits.empty()) {
      Boot.Variables.Put(u"BornOnDate", TheftRecoveryVarGuid, 7, Digits);
    }
    Fill();
    EXPECT_EQ(Item(37), Text);
  }
}

TEST_F(SystemInfoTest, BiosInstallDateIsMadeOnceAndKept) {
  Boot.Runtime.Clock = {2025, 3, 14, 9, 26, 53, 0, 0, 0x07FF, 0, 0};
  Fill();
  EXPECT_EQ(Item(38), "03/14/2025");
  UINT32 Attributes = 0;
  auto Stored = SetupVariable(u"BiosInstallDate", &Attributes);
  ASSERT_TRUE(Stored.has_value());
  // Non-volatile with boot-service and runtime access, which is what lets the date last beyond
  // this boot.
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(Stored->size(), 16u);

  // The next boot with the same non-volatile variables keeps the date.
  std::vector<UINT8> Kept = *Stored;
  // Reboot throws away the variable store, so the bytes were copied first and are put back to
  // stand in for non-volatile storage.
  Reboot();
  Boot.Variables.Put(u"BiosInstallDate", SetupVarGuid, 7, Kept);
  // A later clock, so a date made afresh would show as 12/24/2026.
  Boot.Runtime.Clock = {2026, 12, 24, 9, 0, 0, 0, 0, 0x07FF, 0, 0};
  Fill();
  EXPECT_EQ(Item(38), "03/14/2025");
  EXPECT_EQ(SetupVariable(u"BiosInstallDate").value(), Kept);
}

TEST_F(SystemInfoTest, BiosInstallDateThatCannotBeWrittenIsNotShown) {
  // Only writes of this one variable fail. The rest of the fill has to carry on, and Fill still
  // checks that no pool memory is left behind.
  Boot.Variables.WriteFault = [](const std::u16string &Name, const EFI_GUID &) {
    return Name == u"BiosInstallDate" ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  };
  Fill();
  EXPECT_FALSE(WasSet(38));
}

// ---- splitting --------------------------------------------------------------------------------

struct TwoLineCase {
  UINTN Length;
  std::string First, Second;
  UINT8 Flag;
};

// Fifty characters is the most one line takes. At 51 the first line gets the larger half, (51 + 1)
// / 2 = 26, and the second the remaining 25.
TEST_F(SystemInfoTest, AssetTextsLongerThanFiftyCharactersGoOverTwoLines) {
  std::string Long(51, 'x');
  for (UINTN I = 0; I < Long.size(); I++) {
    Long[I] = static_cast<char>('A' + I % 26);
  }
  const TwoLineCase Cases[] = {
      {51, Long.substr(0, 26), Long.substr(26), 1},
      {50, Long.substr(0, 50), "", 0},
      {0, "", "", 0},
  };
  for (const TwoLineCase &Case : Cases) {
    Reboot();
    std::string Text = Long.substr(0, Case.Length);
    std::u16string Wide = platform::Utf16FromUtf8(Text);
    // The buffer is zeroed and larger than the text, so the copied characters are followed by a
    // NUL.
    std::vector<UINT8> Tags(KV_TAGS_SIZE, 0);
    std::memcpy(Tags.data(), Wide.data(), Wide.size() * 2);
    PutSetupVariable(u"KV_TAGS", Tags, 7);
    // The chassis tag repeats the text in KV_TAGS, so items 10 and 11 must split exactly as 12 and
    // 13 do. The empty case uses string number 0, because a record cannot hold an empty string.
    AddRecord(SmbiosRecord(TypeChassis, 3, SmbiosFields(0x16).Byte(0x08, Case.Length ? 1 : 0),
                           Case.Length ? std::vector<std::string>{Text} : std::vector<std::string>{}));
    Fill();
    EXPECT_EQ(Item(10), Case.First) << Case.Length;
    EXPECT_EQ(Item(11), Case.Second) << Case.Length;
    EXPECT_EQ(Item(12), Case.First) << Case.Length;
    EXPECT_EQ(Item(13), Case.Second) << Case.Length;
    EXPECT_EQ(Flags(u"SetupMemFlags").at(0), Case.Flag) << Case.Length;
  }
}

TEST_F(SystemInfoTest, AssetTrackingNumberFillingAllOfKvTagsStaysInside) {
  PutSetupVariable(u"KV_TAGS", std::vector<UINT8>(KV_TAGS_SIZE, 'A'), 7);  // no NUL anywhere
  AddRecord(SmbiosRecord(TypeChassis, 3, SmbiosFields(0x16)));
  Fill();
  // Two 'A' bytes make the character U+4141, which takes three bytes in UTF-8. The two lines
  // together must hold 162 of them, 486 bytes, with nothing read from beyond the variable.
  EXPECT_EQ(Item(12).size() + Item(13).size(), platform::Utf8FromUtf16(std::u16string(162, u'\u4141')).size());
}

struct FeatureCase {
  UINTN Length;
  std::vector<UINTN> Lines;  // characters per line
  UINT8 Flag;
};

// The line count is the length divided by 50, rounded up, and the characters are spread evenly
// with the remainder going to the first lines. For example, 201 needs five lines: 40 on each and
// one extra on the first. 249 leaves a remainder of four, so only the last line is one short of
// 50.
TEST_F(SystemInfoTest, FeatureByteGoesOverUpToFiveLines) {
  const FeatureCase Cases[] = {
      {120, {40, 40, 40}, 3}, {51, {26, 25}, 2}, {50, {50}, 1}, {249, {50, 50, 50, 50, 49}, 5}, {201, {41, 40, 40, 40, 40}, 5},
      {250, {250}, 0},  // no terminator within the 250-character copy: shown as read, not split
  };
  for (const FeatureCase &Case : Cases) {
    Reboot();
    std::u16string Text;
    for (UINTN I = 0; I < Case.Length; I++) {
      Text.push_back(static_cast<CHAR16>(u'a' + I % 26));
    }
    std::vector<UINT8> Data(Text.size() * 2);
    std::memcpy(Data.data(), Text.data(), Data.size());  // stored without a NUL
    Boot.Variables.Put(u"FactoryConfig", FactoryVarGuid, 7, Data);
    Fill();
    // Start moves through the source text by the expected line lengths, so a character lost or
    // repeated at a break shows up as a mismatch.
    UINTN Start = 0;
    for (UINTN Line = 0; Line < Case.Lines.size(); Line++) {
      EXPECT_EQ(Item(static_cast<UINT32>(15 + Line)), platform::Utf8FromUtf16(Text.substr(Start, Case.Lines[Line])))
          << Case.Length << " line " << Line;
      Start += Case.Lines[Line];
    }
    EXPECT_EQ(Flags(u"SetupMemFlags").at(1), Case.Flag) << Case.Length;
  }
}

TEST_F(SystemInfoTest, WithoutSetupMemFlagsNothingIsSplit) {
  std::u16string Text(120, u'b');
  Boot.Variables.Put(u"FactoryConfig", FactoryVarGuid, 7,
                     std::vector<UINT8>(reinterpret_cast<const UINT8 *>(Text.data()),
                                        reinterpret_cast<const UINT8 *>(Text.data() + Text.size())));
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // A size of 0 deletes the variable. This has to happen after the entry and before the fill,
  // which is why Fill, running both at once, is not used here.
  ASSERT_EQ(Boot.Variables.Set(u"SetupMemFlags", &SetupVarGuid, 0, 0, nullptr), EFI_SUCCESS);
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  auto Items = platform::ReadItemTexts(Boot.Core, Boot.Hii);
  std::string Feature;
  for (const auto &Entry : Items) {
    if (Entry.Item == 15) {
      Feature = platform::Utf8FromUtf16(Entry.Text);
    }
  }
  EXPECT_EQ(Feature.size(), 120u);
  // The fill must not create the variable again when it finds it gone.
  EXPECT_FALSE(SetupVariable(u"SetupMemFlags").has_value());
}

TEST_F(SystemInfoTest, BuildIdIsShownAsStored) {
  std::u16string Id = u"KV2345";
  // Six characters in twelve bytes with no closing NUL, so the end of the text has to come from
  // the size of the data.
  std::vector<UINT8> Data(Id.size() * 2);
  std::memcpy(Data.data(), Id.data(), Data.size());
  Boot.Variables.Put(u"BuildId", FactoryVarGuid, 7, Data);
  Fill();
  EXPECT_EQ(Item(20), "KV2345");
}

// ---- missing services ---------------------------------------------------------------------------

TEST_F(SystemInfoTest, WithoutSmbiosOrTheItemServiceNothingIsFilled) {
  for (bool SmbiosMissing : {true, false}) {
    Reboot();
    // One service is taken away per pass: first SMBIOS with the item service present, then the
    // other way round.
    Boot.InstallSmbios = !SmbiosMissing;
    Boot.ItemStrings.Present = SmbiosMissing;
    AddRecord(Bios(1, 2, {"V", "D"}));
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);
    // Counted after the entry, so it includes the event waiting for the ready protocol. The fill
    // has to close that event even when it gives up early.
    UINTN Events = Boot.Core.EventCount();
    ASSERT_TRUE(Boot.InstallSystemInfoReady());
    EXPECT_TRUE(Boot.ItemStrings.Calls.empty());
    EXPECT_FALSE(SetupVariable(u"KvCpuFlags").has_value());
    EXPECT_FALSE(SetupVariable(u"BiosInstallDate").has_value());
    EXPECT_EQ(Boot.Core.EventCount(), Events - 1) << "the fill's event was not closed";
  }
}

TEST_F(SystemInfoTest, TheFillRunsOnceAndItemTextsAreInEveryLanguage) {
  AddRecord(Bios(1, 2, {"V1", "D1"}));
  Fill();
  UINTN Calls = Boot.ItemStrings.Calls.size();
  ASSERT_TRUE(Boot.InstallSystemInfoReady());
  // Calls only grows as texts are set, so an unchanged size means that the second signal started
  // no second fill.
  EXPECT_EQ(Boot.ItemStrings.Calls.size(), Calls);
  EFI_HII_HANDLE Main = GetFormSetHiiHandle(&MainFormSetGuid);
  for (const char *Language : {"en-US", "de-DE", "ja-JA", "ru-RU"}) {
    EXPECT_EQ(Boot.Hii.StringOf(Main, Language, 0x29F).value_or(u"<none>"), u"V1  D1") << Language;
  }
}

}  // namespace
