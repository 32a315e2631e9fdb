// The FAT reader against volumes made by mkfs.fat and filled by mtools:
// geometry as fsck.fat reports it, files read back byte for byte, long
// names, deep and large directories, and the device requests a load costs.
#include <algorithm>

#include "FatTestFixture.h"

namespace fattest {
namespace {

constexpr const char *CapsulePath = "/EFI/KV/BIOS/CURRENT/R07_0245.bin";
constexpr const char *CapsuleReaderPath = "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin";

struct LoadCase {
  const char *Name;
  VolumeSpec Spec;
  Layout DiskLayout;
};

std::vector<LoadCase> LoadCases() {
  struct Kind {
    const char *Name;
    VolumeSpec Spec;
    bool Partitioned;  // also inside an MBR and a GPT partition
  };
  const Kind Kinds[] = {
      {"Fat12Floppy", {12, 1440 << 10, 512, 1, 0}, true},
      {"Fat12Clusters4K", {12, 8 << 20, 512, 8, 0}, false},
      {"Fat12Sectors4096", {12, 8 << 20, 4096, 1, 0}, true},
      {"Fat16Clusters512", {16, 16 << 20, 512, 1, 0}, true},
      {"Fat16Clusters32K", {16, 160 << 20, 512, 64, 0}, false},
      {"Fat16Sectors2048", {16, 24 << 20, 2048, 1, 0}, true},
      {"Fat16Sectors4096", {16, 24 << 20, 4096, 1, 0}, true},
      {"Fat32Clusters512", {32, 40 << 20, 512, 1, 0}, true},
      {"Fat32Clusters4K", {32, 300 << 20, 512, 8, 0}, true},
      {"Fat32Sectors4096", {32, 300 << 20, 4096, 1, 0}, true},
  };
  std::vector<LoadCase> Cases;
  for (const Kind &Entry : Kinds) {
    Cases.push_back({Entry.Name, Entry.Spec, Layout::Whole});
    if (Entry.Partitioned) {
      Cases.push_back({Entry.Name, Entry.Spec, Layout::Mbr});
      Cases.push_back({Entry.Name, Entry.Spec, Layout::Gpt});
    }
  }
  return Cases;
}

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const LoadCase &Case, std::ostream *Out) { *Out << Case.Name << ", " << LayoutName(Case.DiskLayout); }

class FatVolumeKindTest : public FatReaderTest, public ::testing::WithParamInterface<LoadCase> {};

// A capsule of a few clusters and an odd tail among other files, found,
// described and loaded through the PPI; the volume's type and cluster count
// agree with fsck.fat.
TEST_P(FatVolumeKindTest, LoadsTheCapsuleByteForByte) {
  REQUIRE_FAT_TOOLS();
  const LoadCase &Case = GetParam();
  FatVolumeFile Volume = NewVolume("volume.img", Case.Spec);
  VolumeGeometry Geometry;
  ASSERT_TRUE(Volume.Geometry(&Geometry));
  std::vector<UINT8> Capsule = PatternBytes(3 * Geometry.BytesPerCluster + 777, 1);
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/readme.txt", PatternBytes(100, 2)));
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/notes for the update.txt", PatternBytes(5000, 3)));
  ASSERT_TRUE(AddFile(Volume, CapsulePath, Capsule));
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/after.txt", PatternBytes(10, 4)));
  BootFrom(Volume, Case.DiskLayout);

  ASSERT_EQ(Private()->VolumeCount, 1u);
  const FatVolume &Mounted = Private()->VolumeTable[0];
  EXPECT_EQ(Private()->DeviceTable[Mounted.DeviceIndex].IsPartition, Case.DiskLayout == Layout::Whole ? 0 : 1);
  EXPECT_EQ(Mounted.FatType, Geometry.FatBits == 12 ? FatTypeFat12 : Geometry.FatBits == 16 ? FatTypeFat16
                                                                                            : FatTypeFat32);
  EXPECT_EQ(Mounted.ClusterCount, Geometry.ClusterCount);
  EXPECT_EQ(Mounted.BytesPerCluster, Geometry.BytesPerCluster);
  EXPECT_EQ(Mounted.FatOffset, Geometry.FatOffset);
  EXPECT_EQ(Mounted.DataOffset, Geometry.DataOffset);
  // A partition covers its whole extent in its 512-byte blocks, whatever
  // the disk's sector size (sgdisk's end sector is its own choice).
  if (Case.DiskLayout == Layout::Mbr || (Case.DiskLayout == Layout::Gpt && Case.Spec.SectorSize != 512)) {
    EXPECT_EQ((Private()->DeviceTable[Mounted.DeviceIndex].LastBlock + 1) * 512, Case.Spec.Bytes);
  }

  ASSERT_EQ(CapsuleCount(), 1u);
  EXPECT_EQ(ChosenPath(0), CapsuleReaderPath);
  std::vector<UINT8> Loaded;
  EFI_GUID Type{};
  ASSERT_EQ(LoadCapsule(0, &Loaded, &Type), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Capsule);
  EXPECT_EQ(std::memcmp(&Type, &CapsuleTypeUsbMassStorage, sizeof(Type)), 0);
  // Every call closed what it opened.
  for (const FatFile &Handle : Private()->FileTable) {
    EXPECT_EQ(Handle.InUse, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(RealVolumes, FatVolumeKindTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<LoadCase> &Info) {
                           const char *Where = Info.param.DiskLayout == Layout::Whole ? "Whole"
                                               : Info.param.DiskLayout == Layout::Mbr ? "Mbr"
                                                                                      : "Gpt";
                           return std::string(Info.param.Name) + Where;
                         });

// Names of 248 to 255 characters take 20 long-name parts (mcopy writes
// them, fsck.fat accepts them): the run names its entry, kept as its first
// 117 characters, and none of its parts shows up as an entry of its own.
TEST_F(FatReaderTest, ANameOfTwentyPartsNamesItsEntry) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("twenty.img", {16, 16 << 20, 512, 1, 0});
  const std::string Longest = "r07 " + std::string(247, 'x') + ".bin";
  ASSERT_EQ(Longest.size(), 255u);
  const std::string Long248 = std::string(244, 'y') + ".txt";
  ASSERT_TRUE(AddFile(Volume, "/names/" + Longest, PatternBytes(3000, 1)));
  ASSERT_TRUE(AddFile(Volume, "/names/" + Long248, PatternBytes(20, 2)));
  ASSERT_TRUE(AddFile(Volume, "/names/after.txt", PatternBytes(10, 3)));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);
  EXPECT_EQ(ListDirectory(0, "\\names"), (std::vector<std::string>{".", "..", Longest.substr(0, 117),
                                                                     Long248.substr(0, 117), "AFTER.TXT"}));
  std::vector<UINT8> Bytes;
  EXPECT_EQ(ReadPath(0, "\\names\\" + Longest.substr(0, 117), &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(3000, 1));
}

// Names as mtools writes them: long names with blanks and lower case, a name
// of 130 characters, many files and a deep folder tree.
TEST_F(FatReaderTest, FindsFilesByTheirLongNames) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("names.img", {16, 16 << 20, 512, 1, 0});
  const std::string Long130 = "recovery image " + std::string(105, 'x') + " final.bin";
  ASSERT_EQ(Long130.size(), 130u);
  ASSERT_TRUE(AddFile(Volume, "/docs/Release Notes Of The Update.txt", PatternBytes(40, 5)));
  ASSERT_TRUE(AddFile(Volume, "/docs/" + Long130, PatternBytes(600, 6)));
  ASSERT_TRUE(AddFile(Volume, "/docs/MixedCase.Txt", PatternBytes(7, 7)));
  for (int Index = 0; Index < 150; Index++) {
    ASSERT_TRUE(AddFile(Volume, "/many/file number " + std::to_string(Index) + ".dat",
                        PatternBytes(10 + Index, 100 + Index)));
  }
  std::string Deep;
  for (int Level = 1; Level <= 12; Level++) {
    Deep += "/level " + std::to_string(Level);
  }
  ASSERT_TRUE(AddFile(Volume, Deep + "/leaf.bin", PatternBytes(1234, 8)));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);

  std::vector<UINT8> Bytes;
  EXPECT_EQ(ReadPath(0, "\\docs\\Release Notes Of The Update.txt", &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(40, 5));
  // Case does not matter, and a name that mtools stored without a long
  // name is found under its 8.3 name.
  EXPECT_EQ(ReadPath(0, "\\DOCS\\release notes of the update.TXT", &Bytes), EFI_SUCCESS);
  EXPECT_EQ(ReadPath(0, "\\docs\\mixedcase.txt", &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(7, 7));

  // The 130-character name is kept as its first 117 characters.
  std::vector<std::string> Names = ListDirectory(0, "\\docs");
  EXPECT_NE(std::find(Names.begin(), Names.end(), Long130.substr(0, 117)), Names.end());
  EXPECT_EQ(ReadPath(0, "\\docs\\" + Long130.substr(0, 117), &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(600, 6));
  EXPECT_EQ(ReadPath(0, "\\docs\\" + Long130, &Bytes), EFI_NOT_FOUND);

  // A directory of several clusters lists every file, in the order written.
  Names = ListDirectory(0, "\\many");
  ASSERT_EQ(Names.size(), 152u);  // with "." and ".."
  EXPECT_EQ(Names[0], ".");
  EXPECT_EQ(Names[1], "..");
  for (int Index = 0; Index < 150; Index++) {
    EXPECT_EQ(Names[2 + Index], "file number " + std::to_string(Index) + ".dat");
  }
  EXPECT_EQ(ReadPath(0, "\\many\\file number 149.dat", &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(159, 249));

  std::string ReaderDeep = Deep + "/leaf.bin";
  std::replace(ReaderDeep.begin(), ReaderDeep.end(), '/', '\\');
  EXPECT_EQ(ReadPath(0, ReaderDeep, &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(1234, 8));
}

// Separators, patterns in every component, the handle's copy of the path,
// and paths that name nothing.
TEST_F(FatReaderTest, OpensPathsWithPatternsAndOddSeparators) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("paths.img", {12, 1440 << 10, 512, 1, 0});
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/R07_0245.bin", PatternBytes(900, 9)));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);

  struct PathCase {
    const char *Path;
    EFI_STATUS Expected;
  };
  const PathCase Cases[] = {
      {"\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin", EFI_SUCCESS},
      {"\\\\EFI\\\\KV\\BIOS\\\\\\CURRENT\\R07_0245.bin", EFI_SUCCESS},
      {"EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin\\", EFI_SUCCESS},
      {"\\E?I\\K*\\B[I-J]OS\\CUR*\\r07_[0-9]245.*", EFI_SUCCESS},
      // "*" takes the first entry of the folder, which is "." (the folder itself).
      {"\\EFI\\*\\BIOS", EFI_NOT_FOUND},
      {"\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin\\more", EFI_NOT_FOUND},  // a file is no folder
      {"\\EFI\\KV\\BIOS\\CURRENT\\R07_0245", EFI_NOT_FOUND},
      {"\\EFI\\KV\\BIOS\\CURRENT\\R07_[0245.bin", EFI_NOT_FOUND},  // a set without "]"
      {"\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bi", EFI_NOT_FOUND},
      {"", EFI_INVALID_PARAMETER},
      {"\\\\\\", EFI_INVALID_PARAMETER},
  };
  for (const PathCase &Case : Cases) {
    SCOPED_TRACE(Case.Path);
    std::vector<UINT8> Bytes;
    EXPECT_EQ(ReadPath(0, Case.Path, &Bytes), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_TRUE(Bytes == PatternBytes(900, 9));
    }
  }

  // A path of 256 characters opens its file; the handle keeps 255 of them.
  std::string LongPath = std::string(256 - std::strlen(CapsuleReaderPath), '\\') + CapsuleReaderPath;
  ASSERT_EQ(LongPath.size(), 256u);
  std::u16string WidePath = Wide(LongPath);
  FatFile *File = nullptr;
  ASSERT_EQ(OpenFileByPath(Private(), 0, WidePath.c_str(), &File), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(File->Path), WidePath.substr(0, 255));

  // The file-information record: too small an area gets the size it needs.
  UINTN Capacity = 10;
  std::vector<UINT8> Info(600, 0xCC);
  EXPECT_EQ(GetFatFileSize(File, &Capacity, Info.data()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Capacity, 88u + 2 * 255);
  EXPECT_EQ(Info[0], 0xCC);
  Capacity = Info.size();
  ASSERT_EQ(GetFatFileSize(File, &Capacity, Info.data()), EFI_SUCCESS);
  const auto *Record = reinterpret_cast<const EFI_FILE_INFO *>(Info.data());
  EXPECT_EQ(Record->Size, 88u + 2 * 255);
  EXPECT_EQ(Record->FileSize, 900u);
  EXPECT_EQ(Record->Attribute, 0x20u);  // archive, as mcopy leaves it
  EXPECT_EQ(std::u16string(Record->FileName), WidePath.substr(0, 255));

  EXPECT_EQ(CloseFatFile(File), EFI_SUCCESS);
  EXPECT_EQ(CloseFatFile(File), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFatFileSize(File, &Capacity, Info.data()), EFI_INVALID_PARAMETER);

  // Other volumes and absent paths.
  EXPECT_EQ(OpenFileByPath(Private(), 1, u"\\EFI", &File), EFI_INVALID_PARAMETER);
  EXPECT_EQ(OpenFileByPath(Private(), 0, nullptr, &File), EFI_INVALID_PARAMETER);
}

TEST_F(FatReaderTest, ThirtyTwoHandlesCanBeOpenAtOnce) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("handles.img", {12, 1440 << 10, 512, 1, 0});
  ASSERT_TRUE(AddFile(Volume, "/a.bin", PatternBytes(10, 1)));
  BootFrom(Volume);
  std::vector<FatFile *> Open;
  for (int Index = 0; Index < 32; Index++) {
    FatFile *File = nullptr;
    ASSERT_EQ(OpenFileByPath(Private(), 0, u"\\a.bin", &File), EFI_SUCCESS);
    Open.push_back(File);
  }
  FatFile *Extra = nullptr;
  EXPECT_EQ(OpenFileByPath(Private(), 0, u"\\a.bin", &Extra), EFI_OUT_OF_RESOURCES);
  // The capsule calls find no free handle either, and say so by finding no capsule.
  EXPECT_EQ(CapsuleCount(), 0u);
  ASSERT_EQ(CloseFatFile(Open[7]), EFI_SUCCESS);
  ASSERT_EQ(OpenFileByPath(Private(), 0, u"\\A.BIN", &Extra), EFI_SUCCESS);
  EXPECT_EQ(Extra, Open[7]);  // the first free entry is taken
}

// The device requests of a load: one large ReadBlocks call per contiguous
// run of the file; only the partial blocks at the ends of a run, the FAT
// and the directories pass through the cache.
TEST_F(FatReaderTest, AFragmentedCapsuleCostsOneRequestPerRun) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("fragments.img", {16, 16 << 20, 512, 4, 0});  // 2 KiB clusters
  // Interleaved writes: the capsule fills the hole left by b, then goes on
  // after c.
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/a.txt", PatternBytes(3 * 2048, 1)));
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/b.txt", PatternBytes(2 * 2048, 2)));
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/c.txt", PatternBytes(3 * 2048, 3)));
  ASSERT_TRUE(Volume.Delete("/EFI/KV/BIOS/CURRENT/b.txt"));
  std::vector<UINT8> Capsule = PatternBytes(6 * 2048 + 100, 4);
  ASSERT_TRUE(Volume.CopyIn(CapsulePath, Capsule));
  std::vector<ClusterRun> Runs;
  ASSERT_TRUE(Volume.Clusters(CapsulePath, &Runs));
  ASSERT_EQ(Runs.size(), 2u) << "mtools did not fragment the capsule";
  VolumeGeometry Geometry;
  ASSERT_TRUE(Volume.Geometry(&Geometry));

  platform::BlockImageDevice &Device = BootFrom(Volume);
  UINTN Size = 0;
  EFI_GUID Type{};
  ASSERT_EQ(Standard()->GetRecoveryCapsuleInfo(Core.Services(), Standard(), 0, &Size, &Type), EFI_SUCCESS);
  std::vector<UINT8> Loaded(Size);
  Device.ResetCounters();
  ASSERT_EQ(Standard()->LoadRecoveryCapsule(Core.Services(), Standard(), 0, Loaded.data()), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Capsule);

  std::vector<platform::BlockReadRequest> Large;
  for (const platform::BlockReadRequest &Request : Device.Requests()) {
    if (Request.BufferSize > 512) {
      Large.push_back(Request);
    }
  }
  ASSERT_EQ(Large.size(), Runs.size());
  for (std::size_t Index = 0; Index < Runs.size(); Index++) {
    UINT64 RunStart = Geometry.DataOffset + static_cast<UINT64>(Runs[Index].first - 2) * 2048;
    // The run's first block comes through the cache, the rest in one request.
    EXPECT_EQ(Large[Index].Lba, RunStart / 512 + 1) << "run " << Index;
  }
  EXPECT_EQ(Large[0].BufferSize, 2 * 2048u - 512);
  EXPECT_EQ(Large[1].BufferSize, 4 * 2048u - 512);  // the last 100 bytes are a cached block
}

// Positions inside a file of three contiguous clusters, and a file of
// exactly one cluster read in one request.
TEST_F(FatReaderTest, PositionsMoveAlongTheChain) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("positions.img", {16, 16 << 20, 512, 4, 0});  // 2 KiB clusters
  ASSERT_TRUE(AddFile(Volume, "/one.bin", PatternBytes(2048, 1)));
  ASSERT_TRUE(AddFile(Volume, "/three.bin", PatternBytes(3 * 2048, 2)));
  platform::BlockImageDevice &Device = BootFrom(Volume);

  Device.ResetCounters();
  std::vector<UINT8> Bytes;
  ASSERT_EQ(ReadPath(0, "\\one.bin", &Bytes), EFI_SUCCESS);
  EXPECT_TRUE(Bytes == PatternBytes(2048, 1));
  EXPECT_EQ(std::count_if(Device.Requests().begin(), Device.Requests().end(),
                          [](const platform::BlockReadRequest &Request) { return Request.BufferSize > 512; }),
            1);

  FatFile *File = nullptr;
  ASSERT_EQ(OpenFileByPath(Private(), 0, u"\\three.bin", &File), EFI_SUCCESS);
  const UINT32 First = File->FirstCluster;
  // An open or a position change measures the run only to the end of the
  // current cluster; a read lengthens it as far as it needs.
  EXPECT_EQ(File->RunBytes, 2048u);
  ASSERT_EQ(AdvancePosition(Private(), File, 2048 + 5, FALSE), EFI_SUCCESS);
  EXPECT_EQ(File->Position, 2053u);
  EXPECT_EQ(File->CurrentCluster, First + 1);
  EXPECT_EQ(File->RunBytes, 2048u - 5);
  // The very end of the last cluster belongs to the cluster after it, which
  // the chain does not have.
  EXPECT_EQ(AdvancePosition(Private(), File, 2 * 2048 - 5, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(File->Position, 2053u);
  ASSERT_EQ(AdvancePosition(Private(), File, 0, TRUE), EFI_SUCCESS);
  EXPECT_EQ(File->Position, 0u);
  EXPECT_EQ(File->CurrentCluster, First);
  UINT32 Size = 100;
  std::vector<UINT8> Head(Size);
  ASSERT_EQ(ReadFatFile(Private(), File, &Size, Head.data()), EFI_SUCCESS);
  EXPECT_EQ(Size, 100u);
  EXPECT_TRUE(std::equal(Head.begin(), Head.end(), PatternBytes(3 * 2048, 2).begin()));
  EXPECT_EQ(CloseFatFile(File), EFI_SUCCESS);
}

TEST_F(FatReaderTest, AThirtyTwoMebibyteCapsuleIsOneLargeRead) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("large.img", {32, 300 << 20, 512, 8, 0});
  std::vector<UINT8> Capsule = PatternBytes(32u << 20, 11);
  ASSERT_TRUE(AddFile(Volume, CapsulePath, Capsule));
  std::vector<ClusterRun> Runs;
  ASSERT_TRUE(Volume.Clusters(CapsulePath, &Runs));
  ASSERT_EQ(Runs.size(), 1u);

  platform::BlockImageDevice &Device = BootFrom(Volume, Layout::Gpt);
  // Counting and describing the capsule open it but read none of it: the
  // 64 FAT sectors of its run are walked by the load alone.
  Device.ResetCounters();
  UINTN Count = 0;
  UINTN Size = 0;
  EFI_GUID Type{};
  ASSERT_EQ(Standard()->GetNumberRecoveryCapsules(Core.Services(), Standard(), &Count), EFI_SUCCESS);
  ASSERT_EQ(Standard()->GetRecoveryCapsuleInfo(Core.Services(), Standard(), 0, &Size, &Type), EFI_SUCCESS);
  EXPECT_EQ(Size, Capsule.size());
  EXPECT_LT(Device.Counters().Calls, 32u);

  std::vector<UINT8> Loaded(Capsule.size());
  Device.ResetCounters();
  ASSERT_EQ(Standard()->LoadRecoveryCapsule(Core.Services(), Standard(), 0, Loaded.data()), EFI_SUCCESS);
  EXPECT_TRUE(Loaded == Capsule);
  UINT64 LargeCalls = 0;
  for (const platform::BlockReadRequest &Request : Device.Requests()) {
    LargeCalls += Request.BufferSize > 4096 ? 1 : 0;
  }
  EXPECT_EQ(LargeCalls, 1u);
  EXPECT_LE(Device.Counters().Bytes, Capsule.size() + (64u << 10));
}

}  // namespace
}  // namespace fattest
