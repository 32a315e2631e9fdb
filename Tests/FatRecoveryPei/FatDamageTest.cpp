// What the FAT reader makes of boot sectors, directories and chains that are
// not what they should be: synthetic boot sectors at the type limits,
// real volumes damaged after mtools wrote them, and hand-written directory
// entries with broken long-name runs. Every case ends with a status.
#include <functional>

#include "FatTestFixture.h"

namespace fattest {
namespace {

// ---- boot sectors -------------------------------------------------------------------

struct BootSectorFields {
  // The defaults describe a FAT16 volume that mounts, so a case changes only what it is about. The
  // 64 FAT sectors hold 64 * 512 / 2 = 16384 entries, more than enough for 10000 clusters.
  UINT8 Jump = 0xEB;
  UINT16 BytesPerSector = 512;
  UINT8 SectorsPerCluster = 1;
  UINT16 Reserved = 1;
  UINT8 Fats = 2;
  UINT16 RootEntries = 512;
  UINT8 Media = 0xF8;
  UINT16 FatSize16 = 64;
  UINT32 FatSize32 = 0;
  UINT16 ExtFlags = 0;
  UINT16 Version = 0;
  UINT32 RootCluster = 2;
  UINT64 Clusters = 10000;  // data clusters wanted; total sectors follow from it
  // Selects the FAT32 layout: BootSector then zeroes the root entry count and the 16-bit FAT size
  // and writes the FAT32 fields, which are otherwise left out.
  bool Fat32 = false;
};

// Lays the fields out at their on-disk offsets and works out the total sector count from the
// clusters wanted. The defaults give 1 reserved + 2 * 64 FAT + 32 root + 10000 data = 10161
// sectors.
std::vector<UINT8> BootSector(const BootSectorFields &F) {
  std::vector<UINT8> Sector(512, 0);
  // FAT numbers are stored low byte first whatever the host does.
  auto Put16 = [&](std::size_t At, UINT32 Value) {
    Sector[At] = static_cast<UINT8>(Value);
    Sector[At + 1] = static_cast<UINT8>(Value >> 8);
  };
  auto Put32 = [&](std::size_t At, UINT32 Value) {
    Put16(At, Value & 0xFFFF);
    Put16(At + 2, Value >> 16);
  };
  Sector[0] = F.Jump;
  Put16(11, F.BytesPerSector);
  Sector[13] = F.SectorsPerCluster;
  Put16(14, F.Reserved);
  Sector[16] = F.Fats;
  Put16(17, F.Fat32 ? 0 : F.RootEntries);
  Sector[21] = F.Media;
  // A zero here is what makes the reader take the volume for FAT32, not the number of clusters.
  Put16(22, F.Fat32 ? 0 : F.FatSize16);
  UINT64 FatSectors = F.Fat32 ? F.FatSize32 : F.FatSize16;
  // The case with 0 bytes per sector would otherwise divide by zero while its sector is being
  // built. The root directory is rounded up to whole sectors.
  UINT64 RootSectors = F.Fat32 || F.BytesPerSector == 0
                           ? 0
                           : (F.RootEntries * 32ull + F.BytesPerSector - 1) / F.BytesPerSector;
  UINT64 Total = F.Reserved + F.Fats * FatSectors + RootSectors + F.Clusters * F.SectorsPerCluster;
  // A total below 65536 goes into the 16-bit field and a larger one into the 32-bit field, with
  // the other left 0. The case of 65524 clusters needs 66069 sectors and so uses the second.
  if (Total < 0x10000) {
    Put16(19, static_cast<UINT32>(Total));
  } else {
    Put32(32, static_cast<UINT32>(Total));
  }
  if (F.Fat32) {
    Put32(36, F.FatSize32);
    Put16(40, F.ExtFlags);
    Put16(42, F.Version);
    Put32(44, F.RootCluster);
  }
  Sector[510] = 0x55;
  Sector[511] = 0xAA;
  return Sector;
}

struct MountCase {
  const char *Name;
  std::function<void(BootSectorFields &)> Change;
  EFI_STATUS Expected;
  // Compared only when the mount is expected to succeed. Refused rows put 0 here.
  UINT32 FatType;
};

// Each row changes the defaults of BootSectorFields. A row that expects a refusal should leave the
// other fields valid, or it may pass for the wrong reason.
const MountCase MountCases[] = {
    {"4084 clusters is FAT12", [](BootSectorFields &F) { F.Clusters = 4084; }, EFI_SUCCESS, FatTypeFat12},
    {"4085 clusters is FAT16", [](BootSectorFields &F) { F.Clusters = 4085; }, EFI_SUCCESS, FatTypeFat16},
    {"65524 clusters is FAT16",
     [](BootSectorFields &F) {
       F.Clusters = 65524;
       // 65524 clusters and the two reserved entries need 65526 * 2 = 131052 bytes, which takes
       // 256 sectors. The default of 64 would have the volume refused for its FAT size.
       F.FatSize16 = 256;
     },
     EFI_SUCCESS, FatTypeFat16},
    {"65525 clusters without a FAT32 FAT size is refused", [](BootSectorFields &F) { F.Clusters = 65525; },
     EFI_NOT_FOUND, 0},
    {"FATSz16 0 is FAT32 even with few clusters",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       // One sector holds 128 four-byte entries, enough for 20 clusters.
       F.FatSize32 = 1;
       F.Clusters = 20;
     },
     EFI_SUCCESS, FatTypeFat32},
    {"jump 0x49 mounts", [](BootSectorFields &F) { F.Jump = 0x49; }, EFI_SUCCESS, FatTypeFat16},
    {"jump 0xE9 mounts", [](BootSectorFields &F) { F.Jump = 0xE9; }, EFI_SUCCESS, FatTypeFat16},
    {"jump 0x90 is refused", [](BootSectorFields &F) { F.Jump = 0x90; }, EFI_NOT_FOUND, 0},
    {"media 0x00 mounts", [](BootSectorFields &F) { F.Media = 0x00; }, EFI_SUCCESS, FatTypeFat16},
    {"media 0x01 mounts", [](BootSectorFields &F) { F.Media = 0x01; }, EFI_SUCCESS, FatTypeFat16},
    {"media 0xF0 mounts", [](BootSectorFields &F) { F.Media = 0xF0; }, EFI_SUCCESS, FatTypeFat16},
    {"media 0x02 is refused", [](BootSectorFields &F) { F.Media = 0x02; }, EFI_NOT_FOUND, 0},
    {"media 0xF7 is refused", [](BootSectorFields &F) { F.Media = 0xF7; }, EFI_NOT_FOUND, 0},
    {"128 sectors per cluster mounts",
     [](BootSectorFields &F) {
       F.SectorsPerCluster = 128;
       F.Clusters = 100;
     },
     EFI_SUCCESS, FatTypeFat12},
    {"3 sectors per cluster is refused", [](BootSectorFields &F) { F.SectorsPerCluster = 3; }, EFI_NOT_FOUND, 0},
    {"0 sectors per cluster is refused", [](BootSectorFields &F) { F.SectorsPerCluster = 0; }, EFI_NOT_FOUND, 0},
    {"0 bytes per sector is refused", [](BootSectorFields &F) { F.BytesPerSector = 0; }, EFI_NOT_FOUND, 0},
    {"no reserved sectors is refused", [](BootSectorFields &F) { F.Reserved = 0; }, EFI_NOT_FOUND, 0},
    {"no FATs is refused", [](BootSectorFields &F) { F.Fats = 0; }, EFI_NOT_FOUND, 0},
    {"no root entries on FAT16 is refused", [](BootSectorFields &F) { F.RootEntries = 0; }, EFI_NOT_FOUND, 0},
    {"FAT32 version 1 is refused",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       // Room for 76800 entries, so the version number is the only thing wrong with this volume.
       F.FatSize32 = 600;
       F.Version = 1;
     },
     EFI_NOT_FOUND, 0},
    {"FAT32 with unmirrored FATs is refused",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       F.FatSize32 = 600;
       // Bit 7 turns mirroring off, and the low bits then name the one FAT in use, here number 1.
       F.ExtFlags = 0x81;
     },
     EFI_NOT_FOUND, 0},
    // A FAT holds the two reserved entries and one per cluster; a volume
    // with more clusters than that is refused.
    {"a FAT12 FAT of 6 sectors holds 2046 clusters",
     [](BootSectorFields &F) {
       // 6 * 512 = 3072 bytes hold 2048 entries of 12 bits. Less the two reserved ones, that
       // leaves 2046 clusters.
       F.FatSize16 = 6;
       F.Clusters = 2046;
     },
     EFI_SUCCESS, FatTypeFat12},
    {"a FAT12 FAT of 6 sectors is too small for 2047 clusters",
     [](BootSectorFields &F) {
       F.FatSize16 = 6;
       // 2049 entries would need 3073.5 bytes, just more than the 3072 there are.
       F.Clusters = 2047;
     },
     EFI_NOT_FOUND, 0},
    {"a FAT16 FAT of 64 sectors holds 16382 clusters", [](BootSectorFields &F) { F.Clusters = 16382; },
     EFI_SUCCESS, FatTypeFat16},
    {"a FAT16 FAT of 64 sectors is too small for 16383 clusters", [](BootSectorFields &F) { F.Clusters = 16383; },
     EFI_NOT_FOUND, 0},
    {"a FAT32 FAT of one sector holds 126 clusters",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       F.FatSize32 = 1;
       // 512 / 4 = 128 entries, less the two reserved ones.
       F.Clusters = 126;
     },
     EFI_SUCCESS, FatTypeFat32},
    {"a FAT32 FAT of one sector is too small for 127 clusters",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       F.FatSize32 = 1;
       F.Clusters = 127;
     },
     EFI_NOT_FOUND, 0},
    {"FAT32 with FAT size 0 in both fields is refused",
     [](BootSectorFields &F) {
       F.Fat32 = true;
       F.FatSize32 = 0;
     },
     EFI_NOT_FOUND, 0},
};

// The table of cases goes through discovery together, one device per row, and each is then mounted
// again by hand to see its status. Discovery looks up at most 32 instances, so the table cannot
// grow past 32 rows without being split.
TEST_F(FatReaderTest, BootSectorTestsAndTypeLimits) {
  for (const MountCase &Case : MountCases) {
    BootSectorFields Fields;
    Case.Change(Fields);
    // The device is a single block long although the boot sector describes thousands, so a row
    // that mounts does so from the boot sector alone.
    InstallDevice(recoverytest::MemoryDevice(1, 512, UsbMassStorage, BootSector(Fields)));
  }
  Start();
  // The sectors end in 0x55 0xAA like an MBR, but the bytes of the partition table are zero. No
  // partition entries are added, and the device index equals the row number.
  ASSERT_EQ(Private()->DeviceCount, std::size(MountCases));
  for (UINT32 Index = 0; Index < std::size(MountCases); Index++) {
    const MountCase &Case = MountCases[Index];
    SCOPED_TRACE(Case.Name);
    // Only DeviceIndex is filled in. The volume table would not do here, since a refused volume
    // leaves no status in it.
    FatVolume Volume{};
    Volume.DeviceIndex = Index;
    EXPECT_EQ(MountFatVolume(Private(), &Volume), Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Volume.FatType, Case.FatType);
    }
  }
}

// The volume has 1024-byte sectors on a device with 512-byte blocks, so the expected offsets come
// out right only if they are computed with the volume's own sector size.
TEST_F(FatReaderTest, GeometryOfAFat16BootSector) {
  BootSectorFields Fields;
  Fields.Reserved = 4;
  Fields.SectorsPerCluster = 4;
  Fields.BytesPerSector = 1024;
  Fields.RootEntries = 100;  // 3200 bytes: 4 sectors of 1024
  InstallDevice(recoverytest::MemoryDevice(1, 512, UsbMassStorage, BootSector(Fields)));
  Start();
  ASSERT_EQ(Private()->VolumeCount, 1u);
  const FatVolume &Volume = Private()->VolumeTable[0];
  EXPECT_EQ(Volume.FatType, FatTypeFat16);
  EXPECT_EQ(Volume.ClusterCount, 10000u);
  EXPECT_EQ(Volume.BytesPerCluster, 4096u);
  EXPECT_EQ(Volume.FatOffset, 4 * 1024u);
  EXPECT_EQ(Volume.RootDirOffset, (4 + 2 * 64) * 1024u);
  // 4 reserved, 128 FAT and 4 root sectors put the data at 136 * 1024 = 139264. Rounding the 3200
  // bytes of root entries down to 3 sectors would shift each cluster by 1024 bytes.
  EXPECT_EQ(Volume.DataOffset, (4 + 2 * 64 + 4) * 1024u);
  EXPECT_EQ(Volume.RootEntryCount, 100u);
}

// Numbers that do not describe a volume: more FAT than volume, FAT sizes
// whose 32-bit product wraps. Refused rather than given a data region that
// starts past the end.
TEST_F(FatReaderTest, ABootSectorWhoseFatsOutgrowTheVolumeIsRefused) {
  BootSectorFields Wraps;
  Wraps.Fat32 = true;
  Wraps.Fats = 255;
  // The product is 0x1000000FE. Cut to 32 bits it becomes 254 sectors, which would fit easily into
  // the total set below.
  Wraps.FatSize32 = 0x01010102;  // 255 x this wraps 32 bits to a small number
  Wraps.Clusters = 0;
  std::vector<UINT8> Sector = BootSector(Wraps);
  // BootSector wrote its own total into these four bytes, because the sum was too large for the
  // 16-bit field. They are overwritten low byte first.
  Sector[32] = 0x00;  // total sectors: 0x00100000
  Sector[33] = 0x00;
  Sector[34] = 0x10;
  Sector[35] = 0x00;
  BootSectorFields Short;
  Short.Clusters = 0;
  std::vector<UINT8> Truncated = BootSector(Short);
  // The two FATs alone take 128 sectors, so subtracting them from 100 in unsigned arithmetic would
  // give a huge data region.
  Truncated[19] = 100;  // fewer sectors than the FATs alone
  Truncated[20] = 0;
  InstallDevice(recoverytest::MemoryDevice(1, 512, UsbMassStorage, Sector));
  InstallDevice(recoverytest::MemoryDevice(1, 512, UsbMassStorage, Truncated));
  Start();
  // The devices stay in the table although neither of them carries a volume.
  ASSERT_EQ(Private()->DeviceCount, 2u);
  EXPECT_EQ(Private()->VolumeCount, 0u);
}

// ---- damaged real volumes -----------------------------------------------------------

constexpr const char *CapsuleDosPath = "/EFI/KV/BIOS/CURRENT/R07_0245.bin";
// Has to match the 4 sectors of 512 bytes that NewVolume is given for the damaged volumes, since
// the expected byte counts are built from it.
constexpr UINT32 ClusterBytes = 2048;

// One way to break the capsule's chain, with what two readers make of it. The load wants the full
// size and fails on a short chain, while a plain read returns the bytes it got and reports
// success.
struct Damage {
  const char *Name;
  // Damages the volume; Runs are the capsule's clusters.
  std::function<::testing::AssertionResult(FatVolumeFile &, const std::vector<ClusterRun> &,
                                           const VolumeGeometry &)>
      Apply;
  EFI_STATUS Load;       // LoadRecoveryCapsule of instance 0
  UINT32 ReadableBytes;  // what ReadFatFile returns of the capsule (with EFI_SUCCESS), or ~0u for an error
};

// The capsule is 6 * 2048 + 100 bytes, so it takes seven clusters in a row and uses 100 bytes of
// the last. With F as the first cluster, the last one is F + 6.
const Damage Damages[] = {
    // Where the chain goes after the file's last cluster does not matter:
    // every byte of the file was read from a chain without a loop.
    {"the last cluster links back to the first",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       return V.SetFatEntry(R.back().second, R.front().first);
     },
     EFI_SUCCESS, 6 * ClusterBytes + 100},
    {"the last cluster links to itself",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       return V.SetFatEntry(R.back().second, R.back().second);
     },
     EFI_SUCCESS, 6 * ClusterBytes + 100},
    {"the last cluster links to a free cluster that links back to the last",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       ::testing::AssertionResult Done = V.SetFatEntry(R.back().second, R.back().second + 1);
       // The second link is written only if the first one was. Otherwise the failed result goes
       // back to the test, which asserts on it.
       return Done ? V.SetFatEntry(R.back().second + 1, R.back().second) : Done;
     },
     EFI_SUCCESS, 6 * ClusterBytes + 100},
    {"the second cluster links to itself",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       // F + 1 is the second of seven clusters, so the loop closes while the file still needs five
       // more.
       return V.SetFatEntry(R.front().first + 1, R.front().first + 1);
     },
     EFI_VOLUME_CORRUPTED, ~0u},
    {"the fifth cluster links back to the third",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       // The loop runs through F + 2, F + 3 and F + 4, so a check that only compares a link with
       // its own cluster would miss it.
       return V.SetFatEntry(R.front().first + 4, R.front().first + 2);
     },
     EFI_VOLUME_CORRUPTED, ~0u},
    {"the chain ends after two clusters",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       return V.SetFatEntry(R.front().first + 1, 0xFFFF);
     },
     EFI_VOLUME_CORRUPTED, 2 * ClusterBytes},
    {"a bad-cluster mark ends the chain",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       // The mark stands in the link of the third cluster. That cluster itself is still read,
       // which makes three clusters of data.
       return V.SetFatEntry(R.front().first + 2, 0xFFF7);
     },
     EFI_VOLUME_CORRUPTED, 3 * ClusterBytes},
    {"a free entry ends the chain",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       return V.SetFatEntry(R.front().first, 0);
     },
     EFI_VOLUME_CORRUPTED, 1 * ClusterBytes},
    {"a link past the last cluster",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &G) {
       // Clusters are numbered from 2, so the last one is ClusterCount + 1. A link past it is a
       // device error, unlike a chain that merely ends too early.
       return V.SetFatEntry(R.front().first + 1, G.ClusterCount + 10);
     },
     EFI_DEVICE_ERROR, ~0u},
    {"a link to cluster 1",
     [](FatVolumeFile &V, const std::vector<ClusterRun> &R, const VolumeGeometry &) {
       // Numbers 0 and 1 belong to no cluster. 0 marks a free entry and ends the chain, but 1 is
       // an invalid link.
       return V.SetFatEntry(R.front().first + 1, 1);
     },
     EFI_DEVICE_ERROR, ~0u},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const Damage &Case, std::ostream *Out) { *Out << Case.Name; }

// Joins the volume helpers of FatReaderTest with a parameter, so each row of Damages runs as its
// own test on its own volume.
class FatDamagedChainTest : public FatReaderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(FatDamagedChainTest, EndsWithAStatus) {
  REQUIRE_FAT_TOOLS();
  const Damage &Case = GetParam();
  FatVolumeFile Volume = NewVolume("damaged.img", {16, 16 << 20, 512, 4, 0});
  std::vector<UINT8> Capsule = PatternBytes(6 * ClusterBytes + 100, 21);
  ASSERT_TRUE(AddFile(Volume, CapsuleDosPath, Capsule));
  std::vector<ClusterRun> Runs;
  ASSERT_TRUE(Volume.Clusters(CapsuleDosPath, &Runs));
  // The damages reach clusters as first + n, which is right only while the capsule lies in one
  // unbroken run.
  ASSERT_EQ(Runs.size(), 1u);
  VolumeGeometry Geometry;
  ASSERT_TRUE(Volume.Geometry(&Geometry));
  // The image has to be damaged before BootFrom hands it to the module.
  ASSERT_TRUE(Case.Apply(Volume, Runs, Geometry));
  BootFrom(Volume);

  // The directory entry is intact, so the capsule is still counted. The damage shows only when its
  // data is read.
  ASSERT_EQ(CapsuleCount(), 1u);
  std::vector<UINT8> Loaded;
  EXPECT_EQ(LoadCapsule(0, &Loaded), Case.Load);

  std::vector<UINT8> Read;
  // The same file again by its path, to see how far a plain read gets where the load gives only a
  // status.
  EFI_STATUS Status = ReadPath(0, "\\EFI\\KV\\BIOS\\CURRENT\\R07_0245.bin", &Read);
  if (Case.ReadableBytes == ~0u) {
    EXPECT_TRUE(EFI_ERROR(Status));
  } else {
    ASSERT_EQ(Status, EFI_SUCCESS);
    ASSERT_EQ(Read.size(), Case.ReadableBytes);
    // A short read must return the start of the file unchanged, not just the right number of
    // bytes.
    EXPECT_TRUE(std::equal(Read.begin(), Read.end(), Capsule.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(Chains, FatDamagedChainTest, ::testing::ValuesIn(Damages),
                         [](const ::testing::TestParamInfo<Damage> &Info) {
                           std::string Name;
                           for (const char *C = Info.param.Name; *C != 0; C++) {
                             // Googletest takes only letters, digits and underscores in a test
                             // name, so the rest is dropped. The names in Damages must still
                             // differ after that. The cast is needed because isalnum is undefined
                             // for negative char values.
                             if (std::isalnum(static_cast<unsigned char>(*C))) {
                               Name.push_back(*C);
                             }
                           }
                           return Name;
                         });

// A file of whole clusters ends exactly on a cluster boundary: its read
// stops there, so where its last cluster links does not matter, unless the
// link leads back among the clusters it still needs.
TEST_F(FatReaderTest, AFileOfWholeClustersEndsAtItsSize) {
  REQUIRE_FAT_TOOLS();
  struct Case {
    const char *Name;
    UINT32 From;  // the capsule's cluster (counting from 0) whose link changes
    UINT32 To;
    EFI_STATUS Load;
  };
  // The file has four clusters, 0 to 3. In the last row the chain runs 0, 1, 2, 1 and never
  // reaches cluster 3, so the load has to fail.
  const Case Cases[] = {
      {"the last cluster links back to the first", 3, 0, EFI_SUCCESS},
      {"the last cluster links to itself", 3, 3, EFI_SUCCESS},
      {"the third cluster links back to the second", 2, 1, EFI_VOLUME_CORRUPTED},
  };
  std::vector<UINT8> Capsule = PatternBytes(4 * ClusterBytes, 41);
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    // Disks goes into the file name and is raised for each volume, so no volume overwrites the
    // image of an earlier one.
    FatVolumeFile Volume = NewVolume("whole" + std::to_string(Disks) + ".img", {16, 16 << 20, 512, 4, 0});
    ASSERT_TRUE(AddFile(Volume, CapsuleDosPath, Capsule));
    std::vector<ClusterRun> Runs;
    ASSERT_TRUE(Volume.Clusters(CapsuleDosPath, &Runs));
    ASSERT_EQ(Runs.size(), 1u);
    ASSERT_TRUE(Volume.SetFatEntry(Runs[0].first + Row.From, Runs[0].first + Row.To));
    UINT64 Offset = 0;
    std::string Disk = Volume.File() + ".disk";
    ASSERT_TRUE(AssembleDisk(Volume, Layout::Whole, Disk, &Offset));
    InstallDevice(OpenImage(Disk, UsbMassStorage));
    Disks++;
  }
  Start();
  // One capsule on each disk, in the order of installation, lets the row number serve as the
  // instance number.
  ASSERT_EQ(CapsuleCount(), std::size(Cases));
  for (UINTN Index = 0; Index < std::size(Cases); Index++) {
    SCOPED_TRACE(Cases[Index].Name);
    std::vector<UINT8> Loaded;
    EXPECT_EQ(LoadCapsule(Index, &Loaded), Cases[Index].Load);
    if (Cases[Index].Load == EFI_SUCCESS) {
      // Compares inside EXPECT_TRUE so that a failure does not print two buffers of 8192 bytes.
      EXPECT_TRUE(Loaded == Capsule);
    }
  }
}

// A capsule whose entry claims far more bytes than its chain holds: the load
// into a buffer of the claimed size ends with an error once the chain ends,
// has written only the chain's bytes, and has read nothing past the volume.
TEST_F(FatReaderTest, AClaimedSizeBeyondTheChainEndsWithAnError) {
  REQUIRE_FAT_TOOLS();
  // The largest unsigned and the largest signed 32-bit sizes. Rounding the first up to whole
  // clusters in 32 bits would wrap: 0xFFFFFFFF + 2047 becomes 2046.
  const UINT32 Claims[] = {0xFFFFFFFFu, 0x7FFFFFFFu};
  std::vector<UINT8> Capsule = PatternBytes(3 * ClusterBytes, 31);
  std::vector<platform::BlockImageDevice *> Devices;
  UINT64 VolumeBytes = 16 << 20;
  for (UINT32 Claimed : Claims) {
    FatVolumeFile Volume = NewVolume("claims" + std::to_string(Devices.size()) + ".img", {16, VolumeBytes, 512, 4, 0});
    ASSERT_TRUE(AddFile(Volume, CapsuleDosPath, Capsule));
    ASSERT_TRUE(Volume.PatchEntry("/EFI/KV/BIOS/CURRENT", "R07_0245BIN", [Claimed](std::vector<UINT8> &Entry) {
      // The file size is the four bytes at offset 28 of a directory entry. The entry is looked up
      // by its eleven-character name, which has no dot.
      std::memcpy(Entry.data() + 28, &Claimed, 4);
    }));
    UINT64 Offset = 0;
    std::string Disk = Volume.File() + ".disk";
    ASSERT_TRUE(AssembleDisk(Volume, Layout::Whole, Disk, &Offset));
    Devices.push_back(&InstallDevice(OpenImage(Disk, UsbMassStorage)));
  }
  Start();
  ASSERT_EQ(CapsuleCount(), 2u);
  for (UINTN Instance = 0; Instance < 2; Instance++) {
    SCOPED_TRACE(Claims[Instance]);
    UINTN Size = 0;
    EFI_GUID Type{};
    ASSERT_EQ(Standard()->GetRecoveryCapsuleInfo(Core.Services(), Standard(), Instance, &Size, &Type), EFI_SUCCESS);
    // The info call reports the size as the entry claims it, without walking the chain.
    EXPECT_EQ(Size, Claims[Instance]);
    // Room for the chain and a guard behind it; the load must not reach the guard.
    std::vector<UINT8> Buffer(Capsule.size() + 65536, 0xA5);
    // Clears the request log, so the checks below see only what the load itself reads.
    Devices[Instance]->ResetCounters();
    EXPECT_EQ(Standard()->LoadRecoveryCapsule(Core.Services(), Standard(), Instance, Buffer.data()),
              EFI_VOLUME_CORRUPTED);
    EXPECT_TRUE(std::equal(Capsule.begin(), Capsule.end(), Buffer.begin()));
    EXPECT_TRUE(std::all_of(Buffer.begin() + static_cast<std::ptrdiff_t>(Capsule.size()), Buffer.end(),
                            [](UINT8 Byte) { return Byte == 0xA5; }));
    // With an empty log the loop below would check nothing and pass.
    EXPECT_GT(Devices[Instance]->Requests().size(), 0u);
    for (const platform::BlockReadRequest &Request : Devices[Instance]->Requests()) {
      EXPECT_LE(Request.Lba * 512 + Request.BufferSize, VolumeBytes);
    }
  }
}

// A folder whose cluster links to itself and whose free slots were all
// marked deleted never shows an end: the scan stops at the loop.
TEST_F(FatReaderTest, AFolderThatNeverEndsIsNotScannedForever) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("endless.img", {32, 40 << 20, 512, 1, 0});
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/other.txt", PatternBytes(10, 1)));
  std::vector<ClusterRun> Runs;
  ASSERT_TRUE(Volume.Clusters("/EFI/KV/BIOS/CURRENT", &Runs));
  ASSERT_EQ(Runs.size(), 1u);
  // The folder must fill exactly one cluster, because only that cluster is rewritten and linked to
  // itself.
  ASSERT_EQ(Runs[0].first, Runs[0].second);
  VolumeGeometry Geometry;
  ASSERT_TRUE(Volume.Geometry(&Geometry));
  // Cluster 2 is the first one in the data region, so cluster 5 starts three clusters after
  // DataOffset.
  UINT64 Folder = Geometry.DataOffset + static_cast<UINT64>(Runs[0].first - 2) * Geometry.BytesPerCluster;
  std::vector<UINT8> Slots = Volume.Read(Folder, Geometry.BytesPerCluster);
  for (std::size_t At = 0; At < Slots.size(); At += 32) {
    // A first byte of 0 ends a folder, and 0xE5 marks a slot deleted, which a scan steps over.
    // With no 0 left, only the chain can tell the scan to stop.
    if (Slots[At] == 0) {
      Slots[At] = 0xE5;
    }
  }
  ASSERT_TRUE(Volume.Write(Folder, Slots));
  ASSERT_TRUE(Volume.SetFatEntry(Runs[0].first, Runs[0].first));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);

  // The capsule search passes through the same folder, so it has to come to an end as well.
  EXPECT_EQ(CapsuleCount(), 0u);
  EFI_STATUS End = EFI_SUCCESS;
  std::vector<std::string> Names = ListDirectory(0, "\\EFI\\KV\\BIOS\\CURRENT", &End);
  EXPECT_EQ(End, EFI_DEVICE_ERROR);
  // mtools keeps the lower case of a short name in flags, which the reader does not apply.
  EXPECT_EQ(Names, (std::vector<std::string>{".", "..", "OTHER.TXT"}));
}

// A folder that fills its cluster, on a medium whose FAT sector holding the
// folder's link cannot be read: the scan reads each slot once and ends with
// the device error at the cluster's end instead of reading the last slot
// again and again.
TEST_F(FatReaderTest, AnUnreadableFatSectorEndsAFolderScan) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("badfat.img", {16, 16 << 20, 512, 4, 0});
  ASSERT_TRUE(AddFile(Volume, "/EFI/KV/BIOS/CURRENT/other.txt", PatternBytes(10, 1)));
  std::vector<ClusterRun> Runs;
  ASSERT_TRUE(Volume.Clusters("/EFI/KV/BIOS/CURRENT", &Runs));
  ASSERT_EQ(Runs.size(), 1u);
  VolumeGeometry Geometry;
  ASSERT_TRUE(Volume.Geometry(&Geometry));
  UINT64 Folder = Geometry.DataOffset + static_cast<UINT64>(Runs[0].first - 2) * Geometry.BytesPerCluster;
  std::vector<UINT8> Slots = Volume.Read(Folder, Geometry.BytesPerCluster);
  for (std::size_t At = 0; At < Slots.size(); At += 32) {
    if (Slots[At] == 0) {
      Slots[At] = 0xE5;
    }
  }
  ASSERT_TRUE(Volume.Write(Folder, Slots));
  platform::BlockImageDevice &Device = BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);
  // A FAT16 link is two bytes, so the one for cluster n lies 2 * n bytes into the FAT. Dividing by
  // 512 gives the device block that holds it.
  UINT64 FatBlock = (Geometry.FatOffset + 2ull * Runs[0].first) / 512;
  // Set only after the start, so the mount checked above ran on a medium without errors.
  Device.FailReads(FatBlock, FatBlock);

  EXPECT_EQ(CapsuleCount(), 0u);
  EFI_STATUS End = EFI_SUCCESS;
  std::vector<std::string> Names = ListDirectory(0, "\\EFI\\KV\\BIOS\\CURRENT", &End);
  EXPECT_EQ(End, EFI_DEVICE_ERROR);
  EXPECT_EQ(Names, (std::vector<std::string>{".", "..", "OTHER.TXT"}));
}

TEST_F(FatReaderTest, AVolumeWithoutItsBootSectorIsNoVolume) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("zeroed.img", {32, 40 << 20, 512, 1, 0});
  ASSERT_TRUE(AddFile(Volume, CapsuleDosPath, PatternBytes(5000, 1)));
  // Only the first sector is wiped. The FATs, the folders and the capsule are still there, but
  // nothing says where they lie.
  ASSERT_TRUE(Volume.Write(0, std::vector<UINT8>(512, 0)));
  BootFrom(Volume, Layout::Mbr);
  // The disk and its partition. The partition comes from the MBR and is listed whether or not a
  // volume can be mounted on it.
  EXPECT_EQ(Private()->DeviceCount, 2u);
  EXPECT_EQ(Private()->VolumeCount, 0u);
  EXPECT_EQ(CapsuleCount(), 0u);
  std::vector<UINT8> Loaded;
  EXPECT_EQ(LoadCapsule(0, &Loaded), EFI_INVALID_PARAMETER);
}

TEST_F(FatReaderTest, AFat32RootClusterOutsideTheVolumeOpensNothing) {
  REQUIRE_FAT_TOOLS();
  FatVolumeFile Volume = NewVolume("badroot.img", {32, 40 << 20, 512, 1, 0});
  ASSERT_TRUE(AddFile(Volume, CapsuleDosPath, PatternBytes(5000, 1)));
  // Offset 44 holds the root cluster, here 0x0FFFFFFF. The mount accepts it, and the error comes
  // when a path is opened.
  ASSERT_TRUE(Volume.Write(44, {0xFF, 0xFF, 0xFF, 0x0F}));
  BootFrom(Volume);
  ASSERT_EQ(Private()->VolumeCount, 1u);
  EXPECT_EQ(CapsuleCount(), 0u);
  FatFile *File = nullptr;
  EXPECT_EQ(OpenFileByPath(Private(), 0, u"\\EFI", &File), EFI_DEVICE_ERROR);
}

// ---- hand-written directory entries ---------------------------------------------------------

using Slot = std::vector<UINT8>;

// Builds a plain 32-byte entry with cluster and size 0. Name11 has to be exactly eleven
// characters, padded with blanks and without a dot: "NEXT    TXT" is listed as NEXT.TXT.
Slot ShortSlot(const std::string &Name11, UINT8 Attr = 0x20) {
  Slot Entry(32, 0);
  std::copy(Name11.begin(), Name11.end(), Entry.begin());
  Entry[11] = Attr;
  return Entry;
}

// Uses the module's own checksum, so the cases test how a match or mismatch is handled, not the
// sum itself.
UINT8 Checksum(const Slot &Short) { return ShortNameChecksum(Short.data()); }

// The long-name slots of Name in disk order (the last part first).
std::vector<Slot> LongSlots(const std::u16string &Name, UINT8 Sum) {
  // Thirteen characters go into a slot, rounded up: a name of 32 characters takes three slots and
  // one of 255 takes twenty.
  std::size_t Parts = (Name.size() + 12) / 13;
  std::vector<Slot> Result;
  for (std::size_t Part = Parts; Part >= 1; Part--) {
    Slot Entry(32, 0);
    // The slot that comes first on disk holds the end of the name and carries the 0x40 flag. Three
    // parts are numbered 0x43, 0x02, 0x01.
    Entry[0] = static_cast<UINT8>(Part | (Part == Parts ? 0x40 : 0));
    Entry[11] = 0x0F;
    Entry[13] = Sum;
    // Where the 13 characters sit in the slot. The gaps leave room for the attribute, type and
    // checksum bytes at 11 to 13 and the cluster number at 26.
    const std::size_t Offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (std::size_t Index = 0; Index < 13; Index++) {
      std::size_t At = (Part - 1) * 13 + Index;
      // A name that does not fill its last slot gets a terminating 0 and then 0xFFFF. A name of
      // exactly 13, 26 or more such characters gets neither.
      CHAR16 Character = At < Name.size() ? Name[At] : At == Name.size() ? 0 : 0xFFFF;
      Entry[Offsets[Index]] = static_cast<UINT8>(Character);
      Entry[Offsets[Index] + 1] = static_cast<UINT8>(Character >> 8);
    }
    Result.push_back(Entry);
  }
  return Result;
}

// A complete, valid run followed by the entry it names. The cases below take it apart.
std::vector<Slot> Named(const std::u16string &Long, const std::string &Name11) {
  Slot Short = ShortSlot(Name11);
  std::vector<Slot> Result = LongSlots(Long, Checksum(Short));
  Result.push_back(Short);
  return Result;
}

struct DirectoryCase {
  const char *Name;
  std::function<std::vector<Slot>()> Slots;
  std::vector<std::string> Listed;
};

// Follows the slots of nearly all cases, to show that a broken run does not take the next good
// entry down with it.
const Slot Next = ShortSlot("NEXT    TXT");

const DirectoryCase DirectoryCases[] = {
    {"a complete run names its entry",
     [] {
       std::vector<Slot> S = Named(u"A long recovery name.bin", "ALONGR~1BIN");
       S.push_back(Next);
       return S;
     },
     {"A long recovery name.bin", "NEXT.TXT"}},
    {"a run whose checksum does not fit the entry hides it",
     [] {
       // The checksum of this short name is 0x99, so 0x11 does not fit. The entry is dropped
       // altogether and not listed under its short name.
       std::vector<Slot> S = LongSlots(u"A long recovery name.bin", 0x11);
       S.push_back(ShortSlot("ALONGR~1BIN"));
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"a missing middle part hides the entry",
     [] {
       std::vector<Slot> S = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       // On disk the order is part 3, part 2, part 1, short entry, so index 1 is the middle part.
       S.erase(S.begin() + 1);
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"parts out of order hide the entry",
     [] {
       std::vector<Slot> S = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       std::swap(S[1], S[2]);
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"a part with another checksum hides the entry",
     [] {
       std::vector<Slot> S = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       // An exclusive or with a value other than 0 always changes the byte, whatever the right
       // checksum is.
       S[1][13] ^= 0x5A;
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"a deleted part hides the entry",
     [] {
       std::vector<Slot> S = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       S[1][0] = 0xE5;
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"a run that breaks where another starts gives way to it",
     [] {
       std::vector<Slot> Orphan = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       std::vector<Slot> S(Orphan.begin(), Orphan.begin() + 2);  // parts 3 and 2 only
       // This run opens with its own 0x40 flag, which starts the name afresh although part 1 of
       // the first run never came.
       std::vector<Slot> Second = Named(u"Second file.txt", "SECOND~1TXT");
       S.insert(S.end(), Second.begin(), Second.end());
       S.push_back(Next);
       return S;
     },
     {"Second file.txt", "NEXT.TXT"}},
    {"a run whose first part carries another checksum hides the entry",
     [] {
       std::vector<Slot> S = Named(u"Thirty-two characters long name!", "THIRTY~1   ");
       // Here the opening slot is the odd one out, so the parts after it disagree with the run
       // they should continue.
       S[0][13] ^= 0x5A;
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"a name of 20 parts names its entry",
     [] {
       // Twenty parts are accepted as a run, but the listed name is cut to 117 characters, which
       // is nine parts of 13.
       std::vector<Slot> S = Named(std::u16string(255, u'n'), "NNNNNN~1   ");
       S.push_back(Next);
       return S;
     },
     {std::string(117, 'n'), "NEXT.TXT"}},
    {"a part outside any run is never an entry",
     [] {
       std::vector<Slot> Orphan = LongSlots(u"Thirty-two characters long name!", 0x33);
       // Orphan[1] is part 2 and has no 0x40 flag, so it opens no run and cannot hide the entry
       // after it.
       return std::vector<Slot>{Orphan[1], Next};
     },
     {"NEXT.TXT"}},
    {"a part with ordinal 21 is never an entry",
     [] {
       std::vector<Slot> S = LongSlots(u"Short", 0x44);
       // A name has at most 20 parts. The slot is passed over without opening a run, so the entry
       // after it keeps its short name.
       S[0][0] = 0x40 | 21;
       S.push_back(ShortSlot("SHORT      "));
       S.push_back(Next);
       return S;
     },
     {"SHORT", "NEXT.TXT"}},
    {"a long-name slot with a cluster number is never an entry",
     [] {
       std::vector<Slot> S = LongSlots(u"Short", 0x44);
       // A long-name slot has 0 here. With another value it opens no run, and the next entry is
       // listed as usual.
       S[0][26] = 5;  // LDIR_FstClusLO
       S.push_back(Next);
       return S;
     },
     {"NEXT.TXT"}},
    {"deleted entries and short names",
     [] {
       Slot Deleted = ShortSlot("GONE    TXT");
       Deleted[0] = 0xE5;
       return std::vector<Slot>{Deleted, ShortSlot("README     "), ShortSlot("SUB        ", 0x10), Next};
     },
     {"README", "SUB", "NEXT.TXT"}},
    {"an entry whose cluster lies outside the volume hides nothing",
     [] {
       Slot Broken = ShortSlot("BROKEN  BIN");
       // The cluster bytes spell 0x7FFF0034. Listing a folder does not follow an entry's cluster,
       // so the name still appears.
       Broken[20] = 0xFF;  // DIR_FstClusHI
       Broken[21] = 0x7F;
       Broken[26] = 0x34;
       return std::vector<Slot>{Broken, Next};
     },
     {"BROKEN.BIN", "NEXT.TXT"}},
    {"an entry with first byte 0 ends the folder",
     [] {
       // Next stands behind the end mark and must not be listed.
       Slot End(32, 0);
       return std::vector<Slot>{ShortSlot("FIRST   BIN"), End, Next};
     },
     {"FIRST.BIN"}},
};

TEST_F(FatReaderTest, LongNameRunsAreTakenOnlyWhole) {
  REQUIRE_FAT_TOOLS();
  for (const DirectoryCase &Case : DirectoryCases) {
    SCOPED_TRACE(Case.Name);
    FatVolumeFile Volume = NewVolume(std::string("dir") + std::to_string(Disks) + ".img", {12, 1440 << 10, 512, 1, 0});
    VolumeGeometry Geometry;
    ASSERT_TRUE(Volume.Geometry(&Geometry));
    // A FAT12 root directory has a fixed place on the volume, so the slots can be written there
    // directly without touching the FAT.
    ASSERT_NE(Geometry.RootDirOffset, 0u);
    std::vector<UINT8> Root;
    for (const Slot &Entry : Case.Slots()) {
      Root.insert(Root.end(), Entry.begin(), Entry.end());
    }
    // Only the first slots are written. The unused ones behind them are still zero and end the
    // folder.
    ASSERT_TRUE(Volume.Write(Geometry.RootDirOffset, Root));
    UINT64 Offset = 0;
    std::string Disk = Volume.File() + ".disk";
    ASSERT_TRUE(AssembleDisk(Volume, Layout::Whole, Disk, &Offset));
    // Every case on its own device: the reader only ever sees its volume.
    InstallDevice(OpenImage(Disk, UsbMassStorage));
    Disks++;
  }
  Start();
  // If each volume mounts, the volume index is the row number.
  ASSERT_EQ(Private()->VolumeCount, std::size(DirectoryCases));
  for (UINT32 Index = 0; Index < std::size(DirectoryCases); Index++) {
    SCOPED_TRACE(DirectoryCases[Index].Name);
    EFI_STATUS End = EFI_SUCCESS;
    EXPECT_EQ(ListDirectory(Index, "", &End), DirectoryCases[Index].Listed);
    // Not found is the normal end of a folder. A device error here would mean that the scan broke
    // off.
    EXPECT_EQ(End, EFI_NOT_FOUND);
  }
}

// ---- names ------------------------------------------------------------------------------------

TEST(FatNames, ShortNamesWidenToUtf16) {
  struct Case {
    const char *Name;
    std::vector<UINT8> Bytes;
    UINTN Count;
    std::u16string Expected;
  };
  const Case Cases[] = {
      {"blanks are dropped at the end only", {'A', ' ', 'B', ' ', ' '}, 5, u"A B"},
      {"a byte 0 ends the name", {'A', 'B', 0, 'C'}, 4, u"AB"},
      {"a first byte 0 is the empty name", {0, 'A'}, 2, u""},
      {"at most Count bytes are taken", {'A', 'B', 'C'}, 2, u"AB"},
      {"bytes of 0x80 and above have no code page",
       {'R', 0x80, 0xE9, 0xFF},
       4,
       std::u16string{u'R', 0xFFFD, 0xFFFD, 0xFFFD}},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    CHAR16 Out[16];
    // The filler is not zero, so a missing terminator would show up as extra characters in the
    // string read back below.
    std::fill(std::begin(Out), std::end(Out), CHAR16(0x4242));
    ShortNameToUnicode(Row.Count, Row.Bytes.data(), Out);
    EXPECT_EQ(std::u16string(Out), Row.Expected);
  }
}

TEST(FatNames, WildcardsMatchAsTheSearchNeedsThem) {
  struct Case {
    const char16_t *Name;
    const char16_t *Pattern;
    bool Matches;
  };
  // Letters match in either case and a star may stand for nothing. The last two rows set many
  // stars against repeating text, where a matcher that retries each star in turn would take far
  // too long.
  const Case Cases[] = {
      {u"r07_0245.bin", u"R07*.BIN", true},
      {u"R07.BIN", u"R07*.BIN", true},
      {u"R07_0245.BIN.OLD", u"R07*.BIN", false},
      {u"R070245.BI", u"R07*.BIN", false},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"AB", u"A?", true},
      {u"A", u"A?", false},
      {u"A5B", u"A[0-9]B", true},
      {u"a5b", u"A[0-9]B", true},
      {u"AXB", u"A[0-9]B", false},
      {u"ACB", u"A[abc]B", true},
      {u"A-B", u"A[-]B", true},
      {u"AB", u"A[]B", false},
      {u"AB", u"A[B-]", false},
      {u"AB", u"A[B", false},  // no closing "]": nothing matches
      {u"AB", u"A[B*", false},
      {u"ÄB", u"äB", false},  // only ASCII letters fold
      {u"abcabcabcabcabcabcabcabcabcabd", u"*a*b*c*a*b*c*a*b*c*d", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", u"*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Narrow(Row.Pattern));
    EXPECT_EQ(MatchWildcard(Row.Name, Row.Pattern),
              Row.Matches ? TRUE : FALSE);
  }
}

}  // namespace
}  // namespace fattest
