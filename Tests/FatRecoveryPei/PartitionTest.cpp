// Partition discovery on tables made by sfdisk and sgdisk, and on the
// hand-damaged tables that no tool writes.
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "RecoveryTestSupport.h"

namespace {

using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;
using recoverytest::MbrSector;
using recoverytest::MemoryDevice;
using recoverytest::Record;
using recoverytest::RecoveryModuleTest;

// A partition as the tools report it: first sector and sector count.
struct Span {
  UINT64 Start;
  UINT64 Sectors;
  bool operator==(const Span &Other) const { return Start == Other.Start && Sectors == Other.Sectors; }
};

std::ostream &operator<<(std::ostream &Stream, const Span &Value) {
  return Stream << "{start " << Value.Start << ", sectors " << Value.Sectors << "}";
}

std::vector<Span> ParseSfdiskDump(const std::string &Dump) {
  std::vector<Span> Result;
  std::regex Line(R"(start=\s*(\d+),\s*size=\s*(\d+))");
  std::istringstream Lines(Dump);
  std::string Text;
  std::smatch Match;
  while (std::getline(Lines, Text)) {
    if (std::regex_search(Text, Match, Line)) {
      Result.push_back({std::stoull(Match[1]), std::stoull(Match[2])});
    }
  }
  return Result;
}

std::vector<Span> ParseSgdiskPrint(const std::string &Print) {
  std::vector<Span> Result;
  std::regex Line(R"(^\s+\d+\s+(\d+)\s+(\d+)\s)");
  std::istringstream Lines(Print);
  std::string Text;
  std::smatch Match;
  while (std::getline(Lines, Text)) {
    if (std::regex_search(Text, Match, Line)) {
      UINT64 Start = std::stoull(Match[1]);
      Result.push_back({Start, std::stoull(Match[2]) - Start + 1});
    }
  }
  return Result;
}

// The link regions of an extended-partition chain (the entries that only
// hold the next extended boot record) are not partitions the tools list.
bool IsChainLink(const FatRecoveryPrivate *Private, UINT32 Index) {
  const RecoveryBlockDevice &Entry = Private->DeviceTable[Index];
  return Entry.IsPartition != 0 && Private->ExtendedPartition[Index] != 0 &&
         Private->ExtendedPartition[Entry.ParentIndex] != 0;
}

std::vector<Span> TablePartitions(const FatRecoveryPrivate *Private) {
  std::vector<Span> Result;
  for (UINT32 Index = 0; Index < Private->DeviceCount; Index++) {
    const RecoveryBlockDevice &Entry = Private->DeviceTable[Index];
    if (Entry.IsPartition != 0 && !IsChainLink(Private, Index)) {
      Result.push_back({recoverytest::AbsoluteOffset(Private, Index) / 512, Entry.LastBlock + 1});
    }
  }
  return Result;
}

std::vector<UINT8> Marker(UINT64 Sector) {
  std::string Text = "partition at " + std::to_string(Sector);
  return std::vector<UINT8>(Text.begin(), Text.end());
}

class PartitionTest : public RecoveryModuleTest {
 protected:
  // Writes a marker at the first sector of every listed partition, so that
  // reading block 0 of a table entry shows where it really points.
  void MarkPartitions(const std::string &Image, const std::vector<Span> &Partitions) {
    for (const Span &Partition : Partitions) {
      ASSERT_TRUE(testsupport::WriteFileBytes(Image, Partition.Start * 512 + 16, Marker(Partition.Start)));
    }
  }

  void ExpectMarkers(const std::vector<Span> &Partitions, bool SkipExtended) {
    std::vector<UINT8> Block(512);
    UINTN Next = 0;
    for (UINT32 Index = 0; Index < Private()->DeviceCount; Index++) {
      if (Private()->DeviceTable[Index].IsPartition == 0 || IsChainLink(Private(), Index)) {
        continue;
      }
      const Span &Expected = Partitions.at(Next++);
      if (SkipExtended && Private()->ExtendedPartition[Index] != 0) {
        continue;
      }
      ASSERT_EQ(ReadDeviceBlocks(Private(), Index, 0, 512, Block.data()), EFI_SUCCESS) << Index;
      std::vector<UINT8> Want = Marker(Expected.Start);
      EXPECT_EQ(std::vector<UINT8>(Block.begin() + 16, Block.begin() + 16 + static_cast<std::ptrdiff_t>(Want.size())),
                Want)
          << "entry " << Index;
    }
  }
};

// Two primary partitions, then an extended one with four logical drives.
constexpr const char *FourLogicalDrives =
    "label: dos\n"
    "unit: sectors\n"
    "\n"
    "start=2048, size=4096, type=c\n"
    "start=6144, size=4096, type=83\n"
    "start=10240, size=40960, type=5\n"
    "start=12288, size=4096, type=c\n"
    "start=18432, size=4096, type=83\n"
    "start=24576, size=4096, type=c\n"
    "start=30720, size=4096, type=83\n";

TEST_F(PartitionTest, ExtendedPartitionWithFourLogicalDrivesMatchesSfdisk) {
  REQUIRE_TOOL("sfdisk");
  for (EFI_PEI_BLOCK_DEVICE_TYPE Type : {IdeCDROM, UsbMassStorage}) {
    SCOPED_TRACE(Type);
    std::string Image = NewImage("logical" + std::to_string(Type) + ".img", 32 << 20);
    testsupport::ToolResult Made = testsupport::RunTool("sfdisk", {Image}, FourLogicalDrives);
    ASSERT_TRUE(Made.Succeeded()) << Made.Describe();
    testsupport::ToolResult Dump = testsupport::RunTool("sfdisk", {"--dump", Image});
    ASSERT_TRUE(Dump.Succeeded()) << Dump.Describe();
    std::vector<Span> Listed = ParseSfdiskDump(Dump.Output);
    ASSERT_EQ(Listed.size(), 7u) << Dump.Output;
    MarkPartitions(Image, Listed);

    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(OpenImage(Image, Type));
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    ASSERT_NE(Private(), nullptr);

    // Breadth first: the primary table, then each extended boot record
    // with its logical drive and its link to the next record.
    EXPECT_EQ(TablePartitions(Private()), Listed);
    EXPECT_EQ(Private()->DeviceCount, 1u + 3u + 2u * 4u - 1u);
    for (UINT32 Index = 1; Index < Private()->DeviceCount; Index++) {
      EXPECT_EQ(Private()->DeviceTable[Index].Scanned, 1) << Index;
      EXPECT_EQ(Private()->DeviceTable[Index].BlockSize, 512u);
      EXPECT_EQ(Private()->DeviceTable[Index].DeviceType, 0u);
    }
    ExpectMarkers(Listed, true);
  }
}

TEST_F(PartitionTest, GptPartitionsMatchSgdisk) {
  REQUIRE_TOOL("sgdisk");
  std::string Image = NewImage("gpt.img", 16 << 20);
  testsupport::ToolResult Made = testsupport::RunTool(
      "sgdisk", {"-n", "1:2048:4095", "-t", "1:ef00", "-n", "2:4096:+2M", "-n", "3:0:0", Image});
  ASSERT_TRUE(Made.Succeeded()) << Made.Describe();
  testsupport::ToolResult Print = testsupport::RunTool("sgdisk", {"--print", Image});
  ASSERT_TRUE(Print.Succeeded()) << Print.Describe();
  std::vector<Span> Listed = ParseSgdiskPrint(Print.Output);
  ASSERT_EQ(Listed.size(), 3u) << Print.Output;
  MarkPartitions(Image, Listed);

  InstallDevice(OpenImage(Image, UsbMassStorage));
  Start();
  // The MBR scan finds only the protective record; the GPT entries follow
  // the disk in entry order.
  ASSERT_EQ(Private()->DeviceCount, 4u);
  EXPECT_EQ(TablePartitions(Private()), Listed);
  for (UINT32 Index = 1; Index < 4; Index++) {
    EXPECT_EQ(Private()->DeviceTable[Index].ParentIndex, 0u);
  }
  ExpectMarkers(Listed, false);
}

TEST(IsValidMbrTest, Cases) {
  struct Case {
    const char *Name;
    std::vector<MbrPartitionRecord> Records;
    UINT32 DeviceType;
    UINT64 LastBlock;
    BOOLEAN Expected;
  };
  const Case Cases[] = {
      {"one record", {Record(0x0C, 2048, 1000)}, IdeCDROM, 4095, TRUE},
      {"adjacent records", {Record(0x0C, 100, 100), Record(0x83, 200, 100)}, IdeCDROM, 4095, TRUE},
      {"overlapping records", {Record(0x0C, 100, 101), Record(0x83, 200, 100)}, IdeCDROM, 4095, FALSE},
      {"overlapping records on USB", {Record(0x0C, 100, 101), Record(0x83, 200, 100)}, UsbMassStorage, 4095,
       TRUE},
      {"record ends on the last block", {Record(0x0C, 2048, 2048)}, IdeCDROM, 4095, TRUE},
      {"record past the last block", {Record(0x0C, 2048, 2049)}, IdeCDROM, 4095, FALSE},
      {"record past the last block on USB", {Record(0x0C, 2048, 2049)}, UsbMassStorage, 4095, TRUE},
      {"unused records do not count", {Record(0x00, 100, 5000), Record(0x83, 0, 0)}, IdeCDROM, 4095, FALSE},
      {"a record of size 0 cannot overlap", {Record(0x0C, 100, 100), Record(0x83, 150, 0)}, IdeCDROM, 4095, TRUE},
      // Ends counted in 64 bits: in 32 bits these wrap below the last block.
      {"a record near 2^32 on a floppy", {Record(0x0C, 0xFFFFFF00, 0x200)}, LegacyFloppy, 4095, FALSE},
      {"a record ending exactly at 2^32", {Record(0x0C, 0xFFFFFFFF, 1), Record(0x83, 8, 8)}, IdeCDROM,
       0xFFFFFFFFull, TRUE},
      {"a wrapping record over another", {Record(0x0C, 8, 8), Record(0x83, 0xFFFFFFF0, 0x20)}, IdeCDROM,
       0x1FFFFFFFFull, TRUE},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(IsValidMbr(MbrSector(Row.Records).data(), Row.DeviceType, Row.LastBlock), Row.Expected);
  }
  std::vector<UINT8> NoSignature = MbrSector({Record(0x0C, 2048, 1000)});
  NoSignature[511] = 0x00;
  EXPECT_EQ(IsValidMbr(NoSignature.data(), IdeCDROM, 4095), FALSE);
}

TEST_F(PartitionTest, HandMadeMbrTables) {
  struct Case {
    const char *Name;
    std::vector<MbrPartitionRecord> Records;
    EFI_PEI_BLOCK_DEVICE_TYPE Type;
    std::vector<Span> Expected;
  };
  const Case Cases[] = {
      {"USB stick whose record ends past LastBlock", {Record(0x0C, 8, 100)}, UsbMassStorage, {{8, 100}}},
      {"same table on a CD drive", {Record(0x0C, 8, 100)}, IdeCDROM, {}},
      {"overlapping records on a CD drive", {Record(0x0C, 8, 20), Record(0x83, 20, 8)}, IdeCDROM, {}},
      {"protective record alone", {Record(0xEE, 1, 63)}, IdeCDROM, {}},
      {"records in table order, gaps kept",
       {Record(0x83, 40, 8), Record(0, 0, 0), Record(0x0C, 8, 16)},
       IdeCDROM,
       {{40, 8}, {8, 16}}},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(MemoryDevice(64, 512, Row.Type, MbrSector(Row.Records)));
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    EXPECT_EQ(TablePartitions(Private()), Row.Expected);
    EXPECT_EQ(Private()->DeviceTable[0].Scanned, 1);
  }
}

TEST_F(PartitionTest, PhysicalDevicesComeBeforeAnyPartition) {
  InstallDevice(MemoryDevice(64, 512, IdeCDROM, MbrSector({Record(0x0C, 8, 8), Record(0x0C, 16, 8)})));
  InstallDevice(MemoryDevice(64, 512, IdeCDROM, MbrSector({Record(0x0C, 32, 8)})));
  Start();
  ASSERT_EQ(Private()->DeviceCount, 5u);
  const UINT32 Parents[] = {0, 0, 1};
  for (UINT32 Index = 2; Index < 5; Index++) {
    EXPECT_EQ(Private()->DeviceTable[Index].IsPartition, 1);
    EXPECT_EQ(Private()->DeviceTable[Index].ParentIndex, Parents[Index - 2]);
  }
}

TEST_F(PartitionTest, AFullTableTakesNoFurtherPartitions) {
  RecoveryBlockIoController &Controller = AddController();
  Controller.AddDevice(MemoryDevice(64, 512, IdeCDROM,
                                    MbrSector({Record(0x0C, 8, 8), Record(0x0C, 16, 8), Record(0x0C, 24, 8)})));
  for (int Index = 0; Index < 62; Index++) {
    Controller.AddDevice(MemoryDevice(2));
  }
  ASSERT_EQ(Controller.Install(Core), EFI_SUCCESS);
  Start();
  ASSERT_EQ(Private()->DeviceCount, 64u);
  EXPECT_EQ(Private()->DeviceTable[63].IsPartition, 1);
  EXPECT_EQ(Private()->DeviceTable[63].StartOffset, 8u * 512);
  // A scan that fills the table still reports what it appended; one that
  // finds the table full appends nothing.
  Private()->DeviceCount = 63;
  Private()->PartitionsAdded[0] = 0;
  EXPECT_EQ(ScanMbr(Private(), 0), TRUE);
  EXPECT_EQ(Private()->DeviceCount, 64u);
  EXPECT_EQ(ScanMbr(Private(), 0), FALSE);
  EXPECT_EQ(Private()->DeviceCount, 64u);
}

// The damaged GPT headers: each starts from sgdisk's table and changes one
// thing in the copy the device serves.
TEST_F(PartitionTest, DamagedGptTables) {
  REQUIRE_TOOL("sgdisk");
  std::string Image = NewImage("base.img", 16 << 20);
  testsupport::ToolResult Made = testsupport::RunTool(
      "sgdisk", {"-n", "1:2048:4095", "-n", "2:4096:8191", "-n", "3:8192:16383", Image});
  ASSERT_TRUE(Made.Succeeded()) << Made.Describe();
  std::optional<std::vector<UINT8>> Base = testsupport::ReadFileBytes(Image);
  ASSERT_TRUE(Base.has_value());

  auto Put32 = [](std::vector<UINT8> &Bytes, UINTN Offset, UINT32 Value) {
    std::memcpy(Bytes.data() + Offset, &Value, 4);
  };
  constexpr UINTN Header = 512;
  struct Case {
    std::string Name;
    std::function<void(std::vector<UINT8> &)> Damage;
    UINT32 Partitions;
  };
  std::vector<Case> Cases = {
      {"untouched", [](std::vector<UINT8> &) {}, 3},
      {"protective record starts at LBA 2", [&](std::vector<UINT8> &B) { Put32(B, 446 + 8, 2); }, 0},
      {"protective record marked bootable", [](std::vector<UINT8> &B) { B[446] = 0x80; }, 0},
      {"MyLBA is 2", [&](std::vector<UINT8> &B) { Put32(B, Header + 24, 2); }, 0},
      // Entries of 256 bytes over sgdisk's 128-byte ones: the first and
      // third of sgdisk's entries start where the first two are read.
      {"entry size 256 reads at its own stride", [&](std::vector<UINT8> &B) { Put32(B, Header + 84, 256); }, 2},
      {"entry size 64", [&](std::vector<UINT8> &B) { Put32(B, Header + 84, 64); }, 0},
      {"entry size 384, not 128 times a power of two", [&](std::vector<UINT8> &B) { Put32(B, Header + 84, 384); },
       0},
      {"entry size 0", [&](std::vector<UINT8> &B) { Put32(B, Header + 84, 0); }, 0},
      {"0x02000001 entries, a 32-bit product that wraps",
       [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 0x02000001); }, 0},
      {"8193 entries", [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 8193); }, 0},
      {"8192 entries", [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 8192); }, 3},
      {"5 entries, not a whole block of them", [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 5); }, 3},
      {"2 entries", [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 2); }, 2},
      {"no entries", [&](std::vector<UINT8> &B) { Put32(B, Header + 80, 0); }, 0},
  };
  for (UINTN Byte = 0; Byte < 8; Byte++) {
    Cases.push_back({"signature byte " + std::to_string(Byte) + " changed",
                     [Byte](std::vector<UINT8> &B) { B[Header + Byte] ^= 0x20; }, 0});
  }
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    std::vector<UINT8> Bytes = *Base;
    Row.Damage(Bytes);
    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(BlockImageDevice::FromBytes(std::move(Bytes), 512, IdeCDROM));
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    ASSERT_NE(Private(), nullptr);
    EXPECT_EQ(Private()->DeviceCount, 1 + Row.Partitions);
    EXPECT_EQ(Private()->DeviceTable[0].Scanned, 1);
    // No entry array is ever larger than the pages taken for it, and none
    // takes more than the largest table allowed.
    for (const platform::PageAllocation &Allocation : Fresh.PageAllocations()) {
      EXPECT_LE(Allocation.Pages, MaxGptEntryArrayBytes / EFI_PAGE_SIZE);
    }
  }
}

TEST_F(PartitionTest, UnreadableTablesYieldNoPartitions) {
  REQUIRE_TOOL("sgdisk");
  std::string Image = NewImage("gpt.img", 16 << 20);
  ASSERT_TRUE(testsupport::RunTool("sgdisk", {"-n", "1:2048:4095", Image}).Succeeded());
  struct Case {
    const char *Name;
    EFI_PEI_LBA First;
    EFI_PEI_LBA Last;
  };
  const Case Cases[] = {
      {"block 0", 0, 0},
      {"the GPT header", 1, 1},
      {"the entry array", 5, 5},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(OpenImage(Image, IdeCDROM)).FailReads(Row.First, Row.Last);
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    EXPECT_EQ(Private()->DeviceCount, 1u);
    EXPECT_EQ(Private()->DeviceTable[0].Scanned, 1);
  }
}

TEST_F(PartitionTest, NoPagesForTheEntryArrayMeansNoGptPartitions) {
  REQUIRE_TOOL("sgdisk");
  std::string Image = NewImage("gpt.img", 16 << 20);
  ASSERT_TRUE(testsupport::RunTool("sgdisk", {"-n", "1:2048:4095", Image}).Succeeded());
  Start();
  Core.SetFreeMemory(0);
  InstallDevice(OpenImage(Image, IdeCDROM));  // the rebuild runs without memory
  EXPECT_EQ(Private()->DeviceCount, 1u);
  EXPECT_EQ(Private()->DeviceTable[0].Scanned, 1);
  Core.SetFreeMemory(1 << 20);
  ASSERT_EQ(EnumerateRecoveryVolumes(Private()), EFI_SUCCESS);
  EXPECT_EQ(Private()->DeviceCount, 2u);
}

// Partitions of disks with 2048- and 4096-byte sectors, tables written with
// 64-bit arithmetic: each partition is read in 512-byte blocks and covers
// its whole extent, its last 512-byte block included.
TEST_F(PartitionTest, PartitionsOfLargeSectorDisksCoverTheirWholeExtent) {
  for (UINTN BlockSize : {2048u, 4096u}) {
    for (bool Gpt : {false, true}) {
      SCOPED_TRACE(std::to_string(BlockSize) + (Gpt ? " GPT" : " MBR"));
      constexpr UINT64 DiskBlocks = 1024;
      constexpr UINT64 Start = 64;
      constexpr UINT64 Blocks = 512;
      std::vector<UINT8> Head = Gpt ? recoverytest::GptBlocks(BlockSize, DiskBlocks, {{Start, Start + Blocks - 1}})
                                    : MbrSector({Record(0x0C, Start, Blocks)}, BlockSize);
      std::vector<UINT8> Bytes(DiskBlocks * BlockSize, 0);
      std::copy(Head.begin(), Head.end(), Bytes.begin());
      // The partition's last 512 bytes, and the 512 bytes after it.
      UINT64 End = (Start + Blocks) * BlockSize;
      std::fill(Bytes.begin() + static_cast<std::ptrdiff_t>(End - 512), Bytes.begin() + static_cast<std::ptrdiff_t>(End),
                0x5A);
      platform::PeiCore Fresh;
      RecoveryPrivate = nullptr;
      RecoveryBlockIoController Controller;
      Controller.AddDevice(BlockImageDevice::FromBytes(std::move(Bytes), BlockSize, IdeCDROM));
      ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
      platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
      ASSERT_EQ(Private()->DeviceCount, 2u);
      const RecoveryBlockDevice &Partition = Private()->DeviceTable[1];
      EXPECT_EQ(Partition.BlockSize, 512u);
      EXPECT_EQ(Partition.StartOffset, Start * BlockSize);
      EXPECT_EQ(Partition.LastBlock, Blocks * BlockSize / 512 - 1);
      std::vector<UINT8> Last(512, 0);
      ASSERT_EQ(ReadDeviceBlocks(Private(), 1, Partition.LastBlock, 512, Last.data()), EFI_SUCCESS);
      EXPECT_EQ(Last, std::vector<UINT8>(512, 0x5A));
      EXPECT_EQ(ReadDeviceBlocks(Private(), 1, Partition.LastBlock + 1, 512, Last.data()), EFI_DEVICE_ERROR);
    }
  }
}

// GPT entries that do not lie wholly on their disk are not taken; the good
// entries around them still are. The disk has 4096-byte blocks, where a
// start of 2^55 + 2048 blocks wraps to 8 MiB in a 64-bit byte offset.
TEST_F(PartitionTest, GptEntriesOutsideTheDiskAreNotTaken) {
  constexpr UINTN BlockSize = 4096;
  constexpr UINT64 DiskBlocks = 16384;  // 64 MiB
  const std::vector<recoverytest::GptSpan> Spans = {
      {256, 1279},                          // good
      {(1ull << 55) + 2048, (1ull << 55) + 4095},  // wraps onto blocks 2048..4095
      {12160, 2048},                        // reversed
      {8192, DiskBlocks},                   // one block past the end
      {~0ull - 1, ~0ull},                   // at the top of the 64-bit range
      {2048, 4095},                         // good
      {DiskBlocks - 34, DiskBlocks - 34},   // good: the disk's last usable block
  };
  std::vector<UINT8> Bytes(DiskBlocks * BlockSize, 0);
  std::vector<UINT8> Head = recoverytest::GptBlocks(BlockSize, DiskBlocks, Spans);
  std::copy(Head.begin(), Head.end(), Bytes.begin());
  InstallDevice(BlockImageDevice::FromBytes(std::move(Bytes), BlockSize, UsbMassStorage));
  Start();
  EXPECT_EQ(TablePartitions(Private()),
            (std::vector<Span>{{256 * 8, 1024 * 8}, {2048 * 8, 2048 * 8}, {(DiskBlocks - 34) * 8, 8}}));
}

// Entry sizes of 128 times a power of two are all read, each entry by its
// first 128 bytes.
TEST_F(PartitionTest, GptEntriesOfAnyValidSizeAreRead) {
  for (UINT32 EntrySize : {128u, 256u, 512u, 1024u}) {
    SCOPED_TRACE(EntrySize);
    std::vector<UINT8> Head = recoverytest::GptBlocks(512, 4096, {{64, 127}, {1024, 2047}}, EntrySize, 16);
    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(MemoryDevice(4096, 512, IdeCDROM, Head));
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    EXPECT_EQ(TablePartitions(Private()), (std::vector<Span>{{64, 64}, {1024, 1024}}));
  }
}

// One disk with 128 used GPT entries cannot fill the table: every physical
// device gets its share of the free entries, in either order.
TEST_F(PartitionTest, OneMediumCannotTakeTheWholeTable) {
  std::vector<recoverytest::GptSpan> Many;
  for (UINT64 Index = 0; Index < 128; Index++) {
    Many.push_back({64 + 8 * Index, 64 + 8 * Index + 7});
  }
  std::vector<UINT8> Crowded = recoverytest::GptBlocks(512, 2048, Many);
  std::vector<UINT8> Stick = MbrSector({Record(0x0C, 8, 56)});
  for (bool CrowdedFirst : {true, false}) {
    SCOPED_TRACE(CrowdedFirst ? "the crowded disk first" : "the stick first");
    platform::PeiCore Fresh;
    RecoveryPrivate = nullptr;
    RecoveryBlockIoController Controller;
    Controller.AddDevice(CrowdedFirst ? MemoryDevice(2048, 512, IdeCDROM, Crowded)
                                      : MemoryDevice(64, 512, UsbMassStorage, Stick));
    Controller.AddDevice(CrowdedFirst ? MemoryDevice(64, 512, UsbMassStorage, Stick)
                                      : MemoryDevice(2048, 512, IdeCDROM, Crowded));
    ASSERT_EQ(Controller.Install(Fresh), EFI_SUCCESS);
    platform::PeimRunner(Fresh).Run("FatRecoveryPei", FatRecoveryPeiEntry);
    UINT32 CrowdedIndex = CrowdedFirst ? 0 : 1;
    UINT32 FromCrowded = 0;
    UINT32 FromStick = 0;
    for (UINT32 Index = 2; Index < Private()->DeviceCount; Index++) {
      (Private()->DeviceTable[Index].ParentIndex == CrowdedIndex ? FromCrowded : FromStick)++;
    }
    EXPECT_EQ(FromStick, 1u);
    // Half of the 62 free entries (the stick keeps the rest of its half for
    // tables nested in its partition).
    EXPECT_EQ(FromCrowded, 31u);
  }
}

// A table is read from a block of at least 512 bytes: a device of 3-byte
// blocks after one with an MBR finds no partition in the bytes the other
// left in the scratch buffer, and is still taken whole.
TEST_F(PartitionTest, DevicesWithBlocksBelow512BytesAreNotScannedForTables) {
  InstallDevice(MemoryDevice(64, 512, IdeCDROM, MbrSector({Record(0x0C, 8, 8)})));
  InstallDevice(MemoryDevice(600, 3, IdeCDROM));
  Start();
  ASSERT_EQ(Private()->DeviceCount, 3u);
  EXPECT_EQ(Private()->DeviceTable[1].BlockSize, 3u);
  EXPECT_EQ(Private()->DeviceTable[1].Scanned, 1);
  EXPECT_EQ(Private()->DeviceTable[2].ParentIndex, 0u);
  EXPECT_EQ(ScanGpt(Private(), 1), FALSE);
  EXPECT_EQ(Private()->DeviceCount, 3u);
}

}  // namespace
