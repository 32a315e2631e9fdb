// The information pages of real machines: every shared SMBIOS dump served
// to the driver, the items compared field by field with what dmidecode
// decodes from the same file; and the same dumps damaged (cut, bad lengths,
// string numbers past the area, no closing double NUL) run through the
// loader and the fill, which must stay inside every record and end.
#include <Platform/Common/HostTools.h>
#include <Platform/Common/PeImage.h>
#include <Platform/Dxe/ImageLoader.h>

#include <sstream>

#include "SystemInfoFixture.h"

namespace {

// One structure as dmidecode prints it: its type and its "Key: Value" lines
// (values as printed, blanks kept).
struct DecodedRecord {
  UINT16 Handle;
  UINT8 Type;
  std::map<std::string, std::string> Fields;
  std::string Field(const std::string &Key) const {
    auto Found = Fields.find(Key);
    return Found == Fields.end() ? std::string() : Found->second;
  }
  bool Has(const std::string &Key) const { return Fields.count(Key) != 0; }
};

std::vector<DecodedRecord> ParseDmidecode(const std::string &Output) {
  std::vector<DecodedRecord> Records;
  std::istringstream Lines(Output);
  std::string Line;
  while (std::getline(Lines, Line)) {
    unsigned Handle = 0;
    unsigned Type = 0;
    if (std::sscanf(Line.c_str(), "Handle 0x%x, DMI type %u,", &Handle, &Type) == 2) {
      Records.push_back({static_cast<UINT16>(Handle), static_cast<UINT8>(Type), {}});
      continue;
    }
    if (Records.empty() || Line.size() < 2 || Line[0] != '\t' || Line[1] == '\t') {
      continue;
    }
    size_t Colon = Line.find(": ");
    if (Colon != std::string::npos) {
      Records.back().Fields[Line.substr(1, Colon - 1)] = Line.substr(Colon + 2);
    } else if (!Line.empty() && Line.back() == ':') {
      Records.back().Fields[Line.substr(1, Line.size() - 2)] = "";
    }
  }
  return Records;
}

// dmidecode prints "Not Specified" for string number 0 (the driver shows an
// empty text) and for a string that really says so.
bool SameString(const std::string &Item, const std::string &Decoded) {
  return Item == Decoded || (Decoded == "Not Specified" && Item.empty()) || (Decoded == "<BAD INDEX>" && Item.empty());
}

// A size as dmidecode prints it ("64 kB", "4 MB", "8 GB", "2 TB") in
// kilobytes; nothing for "No Module Installed", "Unknown" and the like.
std::optional<UINT64> Kilobytes(const std::string &Text) {
  unsigned long long Value = 0;
  char Unit[8] = {};
  if (std::sscanf(Text.c_str(), "%llu %7s", &Value, Unit) != 2) {
    return std::nullopt;
  }
  const std::pair<const char *, unsigned> Units[] = {{"bytes", 0}, {"kB", 10}, {"MB", 20}, {"GB", 30}, {"TB", 40}};
  for (const auto &[Name, Shift] : Units) {
    if (std::string(Unit) == Name) {
      return (Value << Shift) >> 10;
    }
  }
  return std::nullopt;
}

// The text FormatCacheSize gives for a size in kilobytes.
std::string CacheText(UINT64 Kb) {
  if (Kb == 0) {
    return "0";
  }
  const char *Units[] = {" KB", " MB", " GB"};
  UINTN Unit = 0;
  while (Kb % 1024 == 0 && Unit < 2) {
    Kb /= 1024;
    Unit++;
  }
  return std::to_string(Kb) + Units[Unit];
}

unsigned Number(const std::string &Text) { return static_cast<unsigned>(std::strtoul(Text.c_str(), nullptr, 10)); }

class SystemInfoPeerTest : public SystemInfoFixture {
 protected:
  // Compares one item with its expected text, counting the comparison.
  void ExpectItem(UINT32 Number, const std::string &Expected, const std::string &What) {
    Compared++;
    EXPECT_TRUE(SameString(Item(Number), Expected))
        << Dump << ": item " << Number << " (" << What << ") is '" << Item(Number) << "', dmidecode says '" << Expected
        << "'";
  }
  std::string Dump;
  UINTN Compared = 0;
};

const std::vector<DecodedRecord> *FindAll(const std::vector<DecodedRecord> &All, UINT8 Type,
                                          std::vector<DecodedRecord> &Out) {
  for (const auto &Record : All) {
    if (Record.Type == Type) {
      Out.push_back(Record);
    }
  }
  return &Out;
}

TEST_F(SystemInfoPeerTest, ItemsOfEverySharedDumpAgreeWithDmidecode) {
  std::string Missing;
  std::vector<std::string> Dumps = SharedSmbiosDumps(Missing);
  if (Dumps.empty()) {
    GTEST_SKIP() << Missing;
  }
  if (platform::FindTool("dmidecode").empty()) {
    const char *Ci = std::getenv("CI");
    if (Ci != nullptr && std::string(Ci) == "true") {
      FAIL() << "dmidecode is not installed (Tools/install-deps.sh installs it)";
    }
    GTEST_SKIP() << "dmidecode is not installed; run Tools/install-deps.sh";
  }
  for (const std::string &Path : Dumps) {
    Reboot();
    Dump = std::filesystem::path(Path).filename().string();
    UINTN Before = Compared;
    platform::ToolResult Decoded = platform::RunTool("dmidecode", {"--from-dump", Path});
    ASSERT_TRUE(Decoded.Succeeded()) << Decoded.Describe();
    std::vector<DecodedRecord> Records = ParseDmidecode(Decoded.Output);
    ASSERT_FALSE(Records.empty()) << Dump;
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxSmbiosDumpFileBytes, Error);
    ASSERT_TRUE(Bytes.has_value()) << Error;
    UseDump(*Bytes);
    Fill();
    if (HasFatalFailure()) {
      return;
    }
    auto Of = [&](UINT8 Type) {
      std::vector<DecodedRecord> Out;
      FindAll(Records, Type, Out);
      return Out;
    };

    for (const auto &Bios : Of(0)) {
      ExpectItem(39, Bios.Field("Version"), "BIOS version");
      ExpectItem(40, Bios.Field("Release Date"), "BIOS release date");
      ExpectItem(1, Bios.Field("Version") + "  " + Bios.Field("Release Date"), "System BIOS");
    }
    for (const auto &System : Of(1)) {
      ExpectItem(3, System.Field("Product Name"), "product name");
      ExpectItem(4, System.Field("Serial Number"), "serial number");
      ExpectItem(6, System.Field("SKU Number"), "SKU number");
      ExpectItem(21, System.Field("Family"), "family");
      std::string Uuid = System.Field("UUID");
      // dmidecode names the two reserved values instead of printing them.
      if (Uuid == "Not Present") {
        Uuid = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";
      } else if (Uuid == "Not Settable") {
        Uuid = "00000000-0000-0000-0000-000000000000";
      }
      for (char &C : Uuid) {
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
      }
      ExpectItem(8, Uuid, "UUID");
    }
    for (const auto &Board : Of(2)) {
      ExpectItem(22, Board.Field("Product Name"), "board product");
      ExpectItem(9, Board.Field("Serial Number"), "board serial number");
    }
    for (const auto &Chassis : Of(3)) {
      std::string Tag = Chassis.Field("Asset Tag");
      ExpectItem(10, Tag.size() > 50 ? Tag.substr(0, (Tag.size() + 1) / 2) : Tag, "chassis asset tag");
    }

    auto Processors = Of(4);
    for (UINTN Index = 0; Index < Processors.size() && Index < 2; Index++) {
      const DecodedRecord &Cpu = Processors[Index];
      UINT32 Base = static_cast<UINT32>(45 + Index);
      ExpectItem(Base - 2, Cpu.Field("Version"), "processor version");
      std::string Speed = Cpu.Field("Current Speed");
      ExpectItem(Base, Speed == "Unknown" ? "0 MHz" : Speed, "processor speed");
      unsigned Stepping = 0;
      std::string Signature = Cpu.Field("Signature");
      ASSERT_NE(Signature.find("Stepping "), std::string::npos) << Dump;
      Stepping = Number(Signature.substr(Signature.find("Stepping ") + 9));
      char Hex[4];
      std::snprintf(Hex, sizeof(Hex), "%X", Stepping);
      ExpectItem(Base + 2, Hex, "processor stepping");

      // The cache line: the cache records sorted into four lists of at most
      // two (level 3, level 2, level-1 data, other level 1) in table order;
      // each list's record counts when its handle is the processor's, and a
      // level-1 record also by its type.
      auto HandleOf = [&](const std::string &Key) -> int {
        unsigned Value = 0;
        return std::sscanf(Cpu.Field(Key).c_str(), "0x%x", &Value) == 1 ? static_cast<int>(Value) : -1;
      };
      UINT64 L1Data = 0, L1Instruction = 0, L2 = 0, L3 = 0;
      std::map<std::string, UINTN> ListUse;
      for (const auto &Cache : Of(7)) {
        std::string Configuration = Cache.Field("Configuration");
        std::string Type = Cache.Field("System Type");
        bool Level1 = Configuration.find("Level 1") != std::string::npos;
        std::string List = Configuration.find("Level 3") != std::string::npos   ? "L3"
                           : Configuration.find("Level 2") != std::string::npos ? "L2"
                           : Type == "Data"                                     ? "L1D"
                                                                                : "L1";
        if (ListUse[List]++ >= 2) {
          continue;
        }
        UINT64 Size = Kilobytes(Cache.Field("Installed Size")).value_or(0);
        bool L1Named = Cache.Handle == HandleOf("L1 Cache Handle");
        if (List == "L1D" && (L1Named || (Level1 && Type == "Data"))) {
          L1Data = Size;
        } else if (List == "L1" && (L1Named || (Level1 && Type == "Instruction"))) {
          L1Instruction = Size;
        } else if (List == "L2" && Cache.Handle == HandleOf("L2 Cache Handle")) {
          L2 = Size;
        } else if (List == "L3" && Cache.Handle == HandleOf("L3 Cache Handle")) {
          L3 = Size;
        }
      }
      UINT64 L1 = L1Data + L1Instruction;
      ExpectItem(static_cast<UINT32>(41 + Index), CacheText(L1) + " / " + CacheText(L2) + " / " + CacheText(L3),
                 "cache sizes");
    }
    EXPECT_EQ(Flags(u"KvCpuFlags").at(0), Processors.empty() ? 0 : 1) << Dump;

    // Memory: the mapped ranges added up, the devices of the first array.
    UINT64 MappedKb = 0;
    for (const auto &Range : Of(19)) {
      MappedKb += Kilobytes(Range.Field("Range Size")).value_or(0);
    }
    ExpectItem(14, std::to_string(MappedKb >> 10) + " MB", "memory size");
    auto Arrays = Of(16);
    ASSERT_FALSE(Arrays.empty()) << Dump;
    EXPECT_EQ(Flags(u"KvCpuFlags").at(2), Number(Arrays[0].Field("Number Of Devices"))) << Dump;
    UINTN Slot = 0;
    std::string LastSpeed;
    for (const auto &Device : Of(17)) {
      Slot++;
      UINT32 Line = static_cast<UINT32>((Slot - 1) % 8);
      ExpectItem(52 + Line, Device.Field("Locator"), "memory locator");
      UINT64 Gigabytes = Kilobytes(Device.Field("Size")).value_or(0) >> 20;
      std::string Maker = Device.Field("Manufacturer");
      std::string Value = Gigabytes == 0 ? "Empty" : std::to_string(Gigabytes) + " GB";
      bool WithMaker = Gigabytes > 0 && !Maker.empty() && Maker != "0000" && Maker != "Not Specified";
      if (WithMaker) {
        Value += " " + Maker;
      }
      ExpectItem(68 + Line, Value, "memory size and manufacturer");
      std::string Speed = Device.Field("Speed");
      if (!Speed.empty() && Speed != "Unknown" && Device.Has("Configured Memory Speed")) {
        std::string Configured = Device.Field("Configured Memory Speed");
        LastSpeed = (Configured == "Unknown" ? "0" : std::to_string(Number(Configured))) + " MHz";
      }
    }
    if (!LastSpeed.empty()) {
      ExpectItem(51, LastSpeed, "memory speed");
    }

    auto Batteries = Of(22);
    for (UINTN Index = 0; Index < Batteries.size() && Index < 2; Index++) {
      const DecodedRecord &Battery = Batteries[Index];
      std::string Serial = Battery.Field("Serial Number");
      std::string Date = Battery.Field("Manufacture Date");
      if (Serial.empty()) {
        char Text[8];
        std::snprintf(Text, sizeof(Text), "%05lu", std::strtoul(Battery.Field("SBDS Serial Number").c_str(), nullptr, 16));
        Serial = Text;
      }
      if (Date.empty()) {
        Date = Battery.Field("SBDS Manufacture Date");
        std::replace(Date.begin(), Date.end(), '-', '/');
      }
      ExpectItem(static_cast<UINT32>(28 + Index), Serial + " " + Date, "battery");
    }
    std::printf("[ compared ] %s: %zu fields\n", Dump.c_str(), static_cast<size_t>(Compared - Before));
  }
}

// ---- the firmware image ---------------------------------------------------------------------

struct FillOutcome {
  std::vector<platform::ItemText> Items;
  std::vector<platform::Variable> Variables;
};

FillOutcome FillWith(EFI_IMAGE_ENTRY_POINT Entry, const platform::SmbiosDump &Dump, bool CpuidStep) {
  platform::DxeBoot Boot;
  Boot.Capabilities.Bytes[8] = CpuidStep ? 1 : 0;  // PlatformSupport byte 7
  Boot.Processor.SetMicrocodeRevision(0x2A);
  Boot.UseSmbiosDump(Dump);
  FillOutcome Outcome;
  EXPECT_EQ(Boot.RunEntry(Entry).value_or(EFI_ABORTED), EFI_SUCCESS);
  EXPECT_TRUE(Boot.InstallSystemInfoReady());
  Outcome.Items = platform::ReadItemTexts(Boot.Core, Boot.Hii);
  Outcome.Variables = Boot.Variables.All();
  return Outcome;
}

TEST(SystemInfoImageTest, TheFirmwareImageFillsTheSameItemsAsTheHostBuild) {
  const std::string ImagePath = SETUP_FORMS_IMAGE;
  if (!std::filesystem::exists(ImagePath)) {
    const char *Ci = std::getenv("CI");
    if (Ci != nullptr && std::string(Ci) == "true") {
      FAIL() << ImagePath << " was not built (the full build makes it)";
    }
    GTEST_SKIP() << ImagePath << " was not built; run the full build first";
  }
  std::string Missing;
  std::vector<std::string> Dumps = SharedSmbiosDumps(Missing);
  if (Dumps.empty()) {
    GTEST_SKIP() << Missing;
  }
  std::string Error;
  auto ImageBytes = platform::ReadWholeFile(ImagePath, platform::MaxPeImageFileBytes, Error);
  ASSERT_TRUE(ImageBytes.has_value()) << Error;
  auto Image = platform::LoadedImage::Load(*ImageBytes, Error);
  ASSERT_NE(Image, nullptr) << Error;
  // The microcode read with its CPUID step needs the image's CPUID served.
  bool CpuidServed = Image->Trap().Cpuid() != platform::CpuidService::Native;
  for (const std::string &Path : Dumps) {
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxSmbiosDumpFileBytes, Error);
    ASSERT_TRUE(Bytes.has_value()) << Error;
    auto Dump = platform::ParseSmbiosDump(*Bytes, Error);
    ASSERT_TRUE(Dump.has_value()) << Path << ": " << Error;
    // The CPUID step depends on no table: the first dump shows it.
    for (bool CpuidStep : {false, true}) {
      if (CpuidStep && Path != Dumps.front()) {
        continue;
      }
      if (CpuidStep && !CpuidServed) {
        std::printf("[ skipped  ] %s with the CPUID step: %s\n", Path.c_str(), Image->Trap().Limitation().c_str());
        continue;
      }
      FillOutcome FromImage = FillWith(Image->Entry(), *Dump, CpuidStep);
      FillOutcome FromHost = FillWith(SetupFormsDxeEntry, *Dump, CpuidStep);
      ASSERT_EQ(FromImage.Items.size(), FromHost.Items.size()) << Path;
      for (UINTN I = 0; I < FromHost.Items.size(); I++) {
        EXPECT_EQ(FromImage.Items[I].Item, FromHost.Items[I].Item) << Path;
        EXPECT_EQ(FromImage.Items[I].Text, FromHost.Items[I].Text) << Path << " item " << FromHost.Items[I].Item;
      }
      ASSERT_EQ(FromImage.Variables.size(), FromHost.Variables.size()) << Path;
      for (UINTN I = 0; I < FromHost.Variables.size(); I++) {
        EXPECT_EQ(FromImage.Variables[I].Name, FromHost.Variables[I].Name) << Path;
        EXPECT_EQ(FromImage.Variables[I].Data, FromHost.Variables[I].Data)
            << Path << " " << platform::Utf8FromUtf16(FromHost.Variables[I].Name);
      }
    }
  }
}

// ---- damaged tables ------------------------------------------------------------------------

// The structure table of a dump (the bytes after its 3.0 or 2.x entry point).
std::vector<UINT8> TableOf(const std::vector<UINT8> &Dump) {
  std::string Error;
  auto Parsed = platform::ParseSmbiosDump(Dump, Error);
  std::vector<UINT8> Table;
  if (Parsed) {
    for (const auto &Record : Parsed->Records) {
      Table.insert(Table.end(), Record.begin(), Record.end());
    }
  }
  return Table;
}

// Record start offsets of a table.
std::vector<UINTN> RecordStarts(const std::vector<UINT8> &Table) {
  std::vector<UINTN> Starts;
  for (UINTN Offset = 0; Offset < Table.size();) {
    auto Size = platform::SmbiosRecordSize(Table.data() + Offset, Table.size() - Offset);
    if (!Size) {
      break;
    }
    Starts.push_back(Offset);
    Offset += *Size;
  }
  return Starts;
}

class SystemInfoDamageTest : public SystemInfoFixture {
 protected:
  // Serves the damaged table and runs the fill again on the running driver
  // (one entry per dump keeps the many cases fast); the walks must end
  // within the records the loader took, and the fill must free what it took.
  void FillFrom(const std::vector<UINT8> &Table, const std::string &What) {
    std::string Error;
    auto Parsed = platform::ParseSmbiosDump(platform::MakeSmbiosDump(Table), Error);
    ASSERT_TRUE(Parsed.has_value()) << What << ": " << Error;
    Boot.UseSmbiosDump(*Parsed);
    Boot.Smbios.GetNextCalls = 0;
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Boot.Core.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, FillSystemInfo, nullptr, nullptr, &Event),
              EFI_SUCCESS);
    UINT64 Before = Boot.Core.AllocationCount();
    FillSystemInfo(Event, nullptr);
    EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty()) << What << ": the fill left pool blocks behind";
    EXPECT_FALSE(Boot.Core.IsEvent(Event)) << What << ": the event stayed open";
    EXPECT_LE(Boot.Smbios.GetNextCalls, 2 * (Parsed->Records.size() + 1)) << What;
    Loaded = Parsed->Records.size();
  }
  UINTN Loaded = 0;
};

TEST_F(SystemInfoDamageTest, DamagedRealTablesStayInsideEveryRecord) {
  std::string Missing;
  std::vector<std::string> Dumps = SharedSmbiosDumps(Missing);
  if (Dumps.empty()) {
    GTEST_SKIP() << Missing;
  }
  for (const std::string &Path : Dumps) {
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxSmbiosDumpFileBytes, Error);
    ASSERT_TRUE(Bytes.has_value()) << Error;
    const std::string Name = std::filesystem::path(Path).filename().string();
    const std::vector<UINT8> Table = TableOf(*Bytes);
    const std::vector<UINTN> Starts = RecordStarts(Table);
    ASSERT_GT(Starts.size(), 10u) << Name;
    Reboot();
    ASSERT_EQ(RunEntry(), EFI_SUCCESS);

    // Cut at every record boundary: the records before the cut are taken.
    // The fill runs on every cut of the first dump (a cut table is a
    // shorter tidy one, so one dump shows it); the loader on all of them.
    for (UINTN Index = 1; Index < Starts.size(); Index++) {
      std::vector<UINT8> Cut(Table.begin(), Table.begin() + Starts[Index]);
      if (Path == Dumps.front()) {
        FillFrom(Cut, Name + " cut before record " + std::to_string(Index));
        EXPECT_EQ(Loaded, Index) << Name;
      } else {
        std::string Error;
        auto Parsed = platform::ParseSmbiosDump(platform::MakeSmbiosDump(Cut), Error);
        ASSERT_TRUE(Parsed.has_value()) << Error;
        EXPECT_EQ(Parsed->Records.size(), Index) << Name << " cut before record " << Index;
      }
    }
    // Cut inside the first processor record: in its formatted area and in its strings.
    for (UINTN Index = 0; Index < Starts.size(); Index++) {
      if (Table[Starts[Index]] != 4) {
        continue;
      }
      UINTN End = Index + 1 < Starts.size() ? Starts[Index + 1] : Table.size();
      for (UINTN Cut : {Starts[Index] + 3, Starts[Index] + 0x11, End - 2, End - 1}) {
        FillFrom(std::vector<UINT8>(Table.begin(), Table.begin() + Cut), Name + " cut inside the processor record");
        EXPECT_EQ(Loaded, Index) << Name;
      }
      // Length 0 to 3 stops the walk there.
      for (UINT8 Length = 0; Length < 4; Length++) {
        std::vector<UINT8> Bad = Table;
        Bad[Starts[Index] + 1] = Length;
        FillFrom(Bad, Name + " processor Length " + std::to_string(Length));
        EXPECT_EQ(Loaded, Index) << Name;
      }
      break;
    }
    // Every formatted byte 0xFF (string numbers past every string area, sizes
    // and handles at their extremes), then 0x00.
    for (UINT8 Fill : {UINT8{0xFF}, UINT8{0x00}, UINT8{0x7F}}) {
      std::vector<UINT8> Bad = Table;
      for (UINTN Index = 0; Index < Starts.size(); Index++) {
        UINTN Length = Bad[Starts[Index] + 1];
        for (UINTN Offset = 4; Offset < Length; Offset++) {
          Bad[Starts[Index] + Offset] = Fill;
        }
      }
      FillFrom(Bad, Name + " formatted areas filled");
      EXPECT_EQ(Loaded, Starts.size()) << Name;
    }
    // No double NUL at the end: the last record does not fit.
    std::vector<UINT8> Open = Table;
    Open[Open.size() - 1] = 'X';
    Open[Open.size() - 2] = 'X';
    FillFrom(Open, Name + " without the closing double NUL");
    EXPECT_EQ(Loaded, Starts.size() - 1) << Name;
  }
}

}  // namespace
