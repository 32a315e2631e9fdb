// Which file is the recovery image: the name built from the platform's
// identification record, and the four paths in their order, on volumes
// written by mtools.
#include "FatTestFixture.h"

namespace fattest {
namespace {

using recoverytest::RecoveryModuleTest;

// Both folders are spelled the way mtools takes them, with forward slashes, and end in a slash so
// that a file name can be appended directly. The expected paths in the tables below name the same
// folders with backslashes.
constexpr const char *First = "/KAVORIN-DELTECH/BIOS/CURRENT/";
constexpr const char *Second = "/EFI/KV/BIOS/CURRENT/";

TEST_F(FatReaderTest, TheNameComesFromTheIdentificationRecord) {
  struct Case {
    const char *Family;
    UINT16 Major;
    UINT16 Minor;
    const char16_t *Expected;
  };
  // Major and minor are each written in decimal with at least two digits and are never cut: 2 and
  // 45 give 0245, 100 and 7 give 10007. The longest row has 14 characters, which with the
  // terminator takes 15 of the 16 elements of Name.
  const Case Cases[] = {
      {"R07", 2, 45, u"R07_0245"},
      {"R07", 0, 0, u"R07_0000"},
      {"X9z", 100, 7, u"X9z_10007"},
      {"R07", 65535, 65535, u"R07_6553565535"},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Narrow(Row.Expected));
    MapIdRecord(Row.Family, Row.Major, Row.Minor);
    CHAR16 Name[16];
    // The buffer starts without a zero in it, so the comparison below holds only if
    // BuildRecoveryFileName writes its own terminator.
    std::fill(std::begin(Name), std::end(Name), CHAR16(0x4242));
    ASSERT_EQ(BuildRecoveryFileName(Name), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Name), Row.Expected);
  }
  EXPECT_EQ(BuildRecoveryFileName(nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FatReaderTest, ARecordThatCannotNameAFileGivesNoName) {
  CHAR16 Name[16];
  // Family codes that would add a folder level, a wildcard or end the name.
  for (const char *Family : {"R\\7", "R*7", "R?7", "[07", "R 7"}) {
    SCOPED_TRACE(Family);
    MapIdRecord(Family, 2, 45);
    EXPECT_EQ(BuildRecoveryFileName(Name), EFI_NOT_FOUND);
  }
  // Only the byte at 0x240 is set, so the letter is followed by zero bytes, which would end the
  // name after one character.
  std::vector<UINT8> WithZero(0x260, 0);
  WithZero[0x240] = 'R';
  Core.MapFirmwareIdRecord(0xFFE00000, WithZero);
  EXPECT_EQ(BuildRecoveryFileName(Name), EFI_NOT_FOUND);

  // A pointer to nothing readable, to 0, or erased flash.
  for (UINT32 Pointer : {0x12340000u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(Pointer);
    // The pointer is stored low byte first: 0x12340000 becomes the bytes 00 00 34 12.
    Core.MapPhysical(FirmwareIdRecordPointer,
                     {static_cast<UINT8>(Pointer), static_cast<UINT8>(Pointer >> 8),
                      static_cast<UINT8>(Pointer >> 16), static_cast<UINT8>(Pointer >> 24)});
    EXPECT_EQ(BuildRecoveryFileName(Name), EFI_NOT_FOUND);
  }
}

// A platform that maps nothing at the pointer's address has no record.
TEST_F(RecoveryModuleTest, WithoutAnyRecordNoNameIsBuilt) {
  CHAR16 Name[16];
  EXPECT_EQ(BuildRecoveryFileName(Name), EFI_NOT_FOUND);
}

struct SelectionCase {
  const char *Name;
  std::vector<std::string> Files;  // in the order mcopy writes them
  // Also picks the expected bytes, since the test keeps the contents in the same order as Files.
  int Chosen;                      // index into Files, or -1 when the volume holds no capsule
  const char *Path;                // the path that opened it
  // Rows that leave this out run with the record the fixture supplies, from which the name
  // R07_0245.bin is built.
  bool WithRecord = true;
};

// These strings must stay above the tables that use them: objects in one source file are
// initialized in the order of their definition, and the rows build their file names from F1 and
// F2.
const std::string F1 = First;
const std::string F2 = Second;

// Together the rows fix the search order: exact name in the first folder, exact name in the
// second, pattern in the first, pattern in the second. Path is the path as the search spelled it,
// not the name on the volume, so a pattern match is reported as R07*.BIN and r07_0245.BIN as
// R07_0245.bin. The star may stand for nothing, which is why R07.BIN matches.
const SelectionCase SelectionCases[] = {
    {"the exact name in the first folder beats the pattern",
     {F1 + "R07_0100.BIN", F1 + "R07_0245.bin"}, 1, "\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07_0245.bin"},
    {"the exact name in the second folder beats a pattern match in the first",
     {F1 + "R07_0100.BIN", F2 + "R07_0245.bin"}, 1, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin"},
    {"the first folder beats the second for the exact name",
     {F2 + "R07_0245.bin", F1 + "R07_0245.bin"}, 1, "\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07_0245.bin"},
    {"the exact name is matched in any case",
     {F2 + "r07_0245.BIN"}, 0, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin"},
    {"among pattern matches the first in the folder wins, not the highest version",
     {F1 + "R07_0200.BIN", F1 + "R07_0100.BIN"}, 0, "\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07*.BIN"},
    {"a name that only starts like the pattern is no match",
     {F2 + "R07_0245.BIN.OLD", F2 + "R070245.BI", F2 + "R07.BIN"}, 2, "\\EFI\\KV\\BIOS\\CURRENT\\R07*.BIN"},
    {"files at the root are not looked at", {"/R07_0245.BIN", "/EFI/KV/BIOS/R07_0245.BIN"}, -1, ""},
    {"without an identification record only the patterns are tried",
     {F1 + "R07_0100.BIN", F2 + "R07_0245.bin"}, 0, "\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07*.BIN", false},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const SelectionCase &Case, std::ostream *Out) { *Out << Case.Name; }

class RecoverySelectionTest : public FatReaderTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RecoverySelectionTest, ChoosesTheFileTheRulesName) {
  REQUIRE_FAT_TOOLS();
  const SelectionCase &Case = GetParam();
  if (!Case.WithRecord) {
    // Replaces the pointer to the fixture's record with the value of erased flash, for which
    // BuildRecoveryFileName returns EFI_NOT_FOUND, so the search has no exact name to try.
    Core.MapPhysical(FirmwareIdRecordPointer, {0xFF, 0xFF, 0xFF, 0xFF});
  }
  FatVolumeFile Volume = NewVolume("select.img", {12, 1440 << 10, 512, 1, 0});
  std::vector<std::vector<UINT8>> Contents;
  for (std::size_t Index = 0; Index < Case.Files.size(); Index++) {
    // Each file gets its own length and seed (700 bytes with seed 1, 701 with seed 2), so equal
    // contents at the end prove which file was chosen.
    Contents.push_back(PatternBytes(700 + Index, static_cast<std::uint32_t>(Index + 1)));
    ASSERT_TRUE(AddFile(Volume, Case.Files[Index], Contents.back()));
  }
  BootFrom(Volume);
  // A volume is counted even when it holds no capsule; in that case the chosen path is empty and
  // the capsule count is 0.
  ASSERT_EQ(Private()->VolumeCount, 1u);
  EXPECT_EQ(ChosenPath(0), Case.Path);
  ASSERT_EQ(CapsuleCount(), Case.Chosen < 0 ? 0u : 1u);
  // With -1 there is nothing to load, and the value must not reach the index into Contents below.
  if (Case.Chosen < 0) {
    return;
  }
  std::vector<UINT8> Loaded;
  ASSERT_EQ(LoadCapsule(0, &Loaded), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Contents[Case.Chosen]);
}

// GoogleTest wants parameter names that are unique and free of spaces and punctuation. Each word
// is joined to the last with a capital: "files at the root are not looked at" becomes
// FilesAtTheRootAreNotLookedAt.
INSTANTIATE_TEST_SUITE_P(Rules, RecoverySelectionTest, ::testing::ValuesIn(SelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase> &Info) {
                           std::string Name;
                           bool Upper = true;
                           for (const char *C = Info.param.Name; *C != 0; C++) {
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             if (std::isalnum(static_cast<unsigned char>(*C))) {
                               Name.push_back(Upper ? static_cast<char>(std::toupper(*C)) : *C);
                               Upper = false;
                             } else {
                               Upper = true;
                             }
                           }
                           return Name;
                         });

// Capsule instances follow the volume table: on three partitions of which
// the first and third hold a recovery file, instance 1 is the third's.
TEST_F(FatReaderTest, CapsulesAreNumberedInVolumeOrder) {
  REQUIRE_FAT_TOOLS();
  std::string Disk = Temp.File("three.img");
  ASSERT_TRUE(testsupport::CreateSparseImage(Disk, 8ull << 20));
  ASSERT_TRUE(testsupport::RunTool("sfdisk", {"--no-reread", "--no-tell-kernel", Disk},
                                   "start=2048,size=4096,type=1\nstart=6144,size=4096,type=1\n"
                                   "start=10240,size=4096,type=1\n")
                  .Succeeded());
  for (int Part = 0; Part < 3; Part++) {
    // Each volume is 2 MiB, exactly the 4096 sectors of its partition, so copying it into the disk
    // image does not reach the next partition.
    FatVolumeFile Volume = NewVolume("part" + std::to_string(Part) + ".img", {12, 2 << 20, 512, 1, 0});
    // The middle partition is still a valid FAT volume, only without a recovery file. That makes
    // volume and capsule numbers differ: three volumes, two capsules.
    if (Part != 1) {
      ASSERT_TRUE(AddFile(Volume, std::string(Second) + "R07_0245.bin", PatternBytes(1000 + Part, 50 + Part)));
    }
    auto Bytes = testsupport::ReadFileBytes(Volume.File());
    ASSERT_TRUE(Bytes.has_value());
    // Partitions lie 4096 sectors apart from sector 2048, matching the sfdisk script: part 2 goes
    // to sector 10240, byte 5242880.
    ASSERT_TRUE(testsupport::WriteFileBytes(Disk, (2048 + 4096ull * Part) * 512, *Bytes));
  }
  InstallDevice(OpenImage(Disk, IdeCDROM));
  Start();
  ASSERT_EQ(Private()->VolumeCount, 3u);
  EXPECT_EQ(CapsuleCount(), 2u);
  std::vector<UINT8> Loaded;
  EFI_GUID Type{};
  ASSERT_EQ(LoadCapsule(1, &Loaded, &Type), EFI_SUCCESS);
  // Length 1002 and seed 52 are those of Part 2, the third partition.
  EXPECT_TRUE(Loaded == PatternBytes(1002, 52));
  EXPECT_EQ(std::memcmp(&Type, &CapsuleTypeIde, sizeof(Type)), 0);
  // Two capsules have the instances 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(LoadCapsule(2, &Loaded), EFI_INVALID_PARAMETER);
  FatFile *File = nullptr;
  EXPECT_EQ(FindRecoveryFile(Private(), 0, 1, &File), EFI_INVALID_PARAMETER);
}

// Offset 11 of a 32-byte FAT directory entry holds the attribute byte.
void SetAttribute(std::vector<UINT8> &Entry, UINT8 Attribute) { Entry[11] = Attribute; }
// A directory entry keeps the first cluster in two little-endian halves, the high one at offset 20
// and the low one at 26. 0x0FFFFF00 is stored as FF 0F and 00 FF; the low half alone, 65280, is
// already beyond a 1440 KiB volume, which has 2880 sectors.
void SetFirstCluster(std::vector<UINT8> &Entry, UINT32 Cluster) {
  Entry[20] = static_cast<UINT8>(Cluster >> 16);
  Entry[21] = static_cast<UINT8>(Cluster >> 24);
  Entry[26] = static_cast<UINT8>(Cluster);
  Entry[27] = static_cast<UINT8>(Cluster >> 8);
}

// Only files whose data the volume holds are candidates of the search: a
// folder, a volume label, a long-name slot or an entry whose first cluster
// lies outside the volume, named like the capsule, is passed over and the
// search goes on, to the next match in the folder or the next path.
struct CandidateCase {
  const char *Name;
  std::vector<std::string> Files;  // in the order mcopy writes them (a name ending in "/" is a folder)
  // Runs after all files are written and before the module sees the volume; a failed result stops
  // the test.
  std::function<::testing::AssertionResult(FatVolumeFile &)> Damage;
  int Chosen;        // index into Files
  const char *Path;  // the path that opened it
};

::testing::AssertionResult NoDamage(FatVolumeFile &) { return ::testing::AssertionSuccess(); }

const CandidateCase CandidateCases[] = {
    {"a folder with the exact name in the first folder",
     {F1 + "R07_0245.bin/", F2 + "R07_0245.bin"}, NoDamage, 1, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin"},
    {"a folder matching the pattern before a file that matches it too",
     {F1 + "R07_0300.BIN/", F1 + "R07_0100.BIN"}, NoDamage, 1, "\\KAVORIN-DELTECH\\BIOS\\CURRENT\\R07*.BIN"},
    {"a volume label with the exact name",
     {F1 + "R07_0245.bin", F2 + "R07_0245.bin"},
     [](FatVolumeFile &V) {
       // PatchEntry gets the name in its on-disk form: eight characters and three of extension, in
       // capitals and without the dot. Attribute 0x08 marks a volume label.
       return V.PatchEntry(F1, "R07_0245BIN", [](std::vector<UINT8> &E) { SetAttribute(E, 0x08); });
     },
     1, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin"},
    {"the exact name whose first cluster lies outside the volume",
     {F1 + "R07_0245.bin", F2 + "R07_0245.bin"},
     [](FatVolumeFile &V) {
       return V.PatchEntry(F1, "R07_0245BIN", [](std::vector<UINT8> &E) { SetFirstCluster(E, 0x0FFFFF00); });
     },
     1, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin"},
    {"a pattern match without a first cluster but with bytes, before a good one",
     {F2 + "R07_0100.BIN", F2 + "R07_0200.BIN"},
     [](FatVolumeFile &V) {
       // Cluster 0 is what an empty file has, but the size in the entry stays at 900 bytes, so the
       // entry promises data it has no place for.
       return V.PatchEntry(F2, "R07_0100BIN", [](std::vector<UINT8> &E) { SetFirstCluster(E, 0); });
     },
     1, "\\EFI\\KV\\BIOS\\CURRENT\\R07*.BIN"},
    {"a long-name slot named like a pattern match",
     {F2 + "R07_0100.BIN", F2 + "R07_0200.BIN"},
     [](FatVolumeFile &V) {
       // 0x0F is the attribute combination that marks a long-name slot; the name bytes stay and
       // would still match the pattern.
       return V.PatchEntry(F2, "R07_0100BIN", [](std::vector<UINT8> &E) { SetAttribute(E, 0x0F); });
     },
     1, "\\EFI\\KV\\BIOS\\CURRENT\\R07*.BIN"},
};

void PrintTo(const CandidateCase &Case, std::ostream *Out) { *Out << Case.Name; }

class RecoveryCandidateTest : public FatReaderTest, public ::testing::WithParamInterface<CandidateCase> {};

TEST_P(RecoveryCandidateTest, OnlyReadableFilesAreCandidates) {
  REQUIRE_FAT_TOOLS();
  const CandidateCase &Case = GetParam();
  FatVolumeFile Volume = NewVolume("candidates.img", {12, 1440 << 10, 512, 1, 0});
  std::vector<std::vector<UINT8>> Contents;
  for (std::size_t Index = 0; Index < Case.Files.size(); Index++) {
    // Contents are added for folders too, though never written, so that Chosen indexes Files and
    // Contents alike.
    Contents.push_back(PatternBytes(900 + Index, static_cast<std::uint32_t>(Index + 7)));
    const std::string &File = Case.Files[Index];
    if (File.back() == '/') {
      ASSERT_TRUE(Volume.MakeDirectories(File.substr(0, File.size() - 1)));
    } else {
      ASSERT_TRUE(AddFile(Volume, File, Contents.back()));
    }
  }
  ASSERT_TRUE(Case.Damage(Volume));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);
  EXPECT_EQ(ChosenPath(0), Case.Path);
  // Every row leaves exactly one usable file, so the entry passed over must not add to the count.
  ASSERT_EQ(CapsuleCount(), 1u);
  std::vector<UINT8> Loaded;
  ASSERT_EQ(LoadCapsule(0, &Loaded), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Contents[Case.Chosen]);
}

INSTANTIATE_TEST_SUITE_P(Candidates, RecoveryCandidateTest, ::testing::ValuesIn(CandidateCases),
                         [](const ::testing::TestParamInfo<CandidateCase> &Info) {
                           std::string Name;
                           // Letters and digits are kept as they are and the rest dropped, so case
                           // names must still differ once their spaces and punctuation are gone.
                           for (const char *C = Info.param.Name; *C != 0; C++) {
                             if (std::isalnum(static_cast<unsigned char>(*C))) {
                               Name.push_back(*C);
                             }
                           }
                           return Name;
                         });

// A stick labelled "EFI": the label stands in the root before the folder
// of the same name, and the search walks through the folder.
TEST_F(FatReaderTest, AVolumeLabelNamedLikeAFolderOnThePathIsPassedOver) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume(Temp.File("label.img"), {12, 1440 << 10, 512, 1, 0});
  ASSERT_TRUE(testsupport::CreateSparseImage(Volume.File(), 1440 << 10));
  // Formatting with -n puts the label into the root before AddFile creates the EFI folder, which
  // gives the label the earlier entry.
  ASSERT_TRUE(testsupport::RunTool("mkfs.fat", {"-F", "12", "-n", "EFI", Volume.File()}).Succeeded());
  std::vector<UINT8> Capsule = PatternBytes(5000, 9);
  ASSERT_TRUE(AddFile(Volume, F2 + "R07_0245.bin", Capsule));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);
  ASSERT_EQ(ListDirectory(0, "").front(), "EFI");  // the label comes first
  EXPECT_EQ(ChosenPath(0), "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin");
  std::vector<UINT8> Loaded;
  ASSERT_EQ(LoadCapsule(0, &Loaded), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Capsule);
}

}  // namespace
}  // namespace fattest
