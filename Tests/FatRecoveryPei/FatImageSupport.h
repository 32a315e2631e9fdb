// FAT volumes made by the real tools for the reader's tests: mkfs.fat makes
// the volume in a file of its own, mtools fills it (mmd, mcopy, mdel) and
// reports where files lie (mshowfat), fsck.fat reports its geometry; the
// volume is then placed into a disk image, unpartitioned or inside one MBR
// (sfdisk) or GPT (sgdisk) partition.
#pragma once

#include <Tests/Support/DiskImageTool.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fattest {

struct VolumeSpec {
  int FatBits = 32;  // 12, 16 or 32
  std::uint64_t Bytes = 40ull << 20;
  std::uint32_t SectorSize = 512;
  std::uint32_t SectorsPerCluster = 0;  // 0: what mkfs.fat chooses
  std::uint32_t RootEntries = 0;        // FAT12/FAT16 root directory entries; 0: the default
};

// What fsck.fat reports about a volume.
struct VolumeGeometry {
  std::uint64_t FatOffset = 0;
  std::uint64_t DataOffset = 0;
  std::uint64_t RootDirOffset = 0;  // FAT12/FAT16: the fixed root directory
  std::uint32_t BytesPerCluster = 0;
  std::uint32_t ClusterCount = 0;
  int FatBits = 0;
};

// A cluster run of a file as mshowfat lists it: first and last cluster.
using ClusterRun = std::pair<std::uint32_t, std::uint32_t>;

class FatVolumeFile {
 public:
  FatVolumeFile(std::string Path, VolumeSpec Spec) : Path(std::move(Path)), Spec(Spec) {}

  // mkfs.fat on a new sparse file.
  ::testing::AssertionResult Format();
  // mmd of every level of DosPath that does not exist yet ("/EFI/KV/BIOS").
  ::testing::AssertionResult MakeDirectories(const std::string &DosPath);
  // mcopy of Bytes to DosPath (its folder must exist).
  ::testing::AssertionResult CopyIn(const std::string &DosPath, const std::vector<std::uint8_t> &Bytes);
  ::testing::AssertionResult Delete(const std::string &DosPath);
  // mshowfat: the runs of clusters that hold DosPath, in file order.
  ::testing::AssertionResult Clusters(const std::string &DosPath, std::vector<ClusterRun> *Runs);
  // fsck.fat -n -v.
  ::testing::AssertionResult Geometry(VolumeGeometry *Result);

  // Raw access to the volume's bytes, for damaging it.
  std::vector<std::uint8_t> Read(std::uint64_t Offset, std::size_t Length) const;
  bool Write(std::uint64_t Offset, const std::vector<std::uint8_t> &Bytes) const;
  // Changes the 32-byte short entry whose 11 name bytes are Name11
  // ("R07_0245BIN") in the folder FolderDosPath.
  ::testing::AssertionResult PatchEntry(const std::string &FolderDosPath, const std::string &Name11,
                                        const std::function<void(std::vector<std::uint8_t> &)> &Change);
  // Writes FAT entry Cluster of every FAT copy.
  ::testing::AssertionResult SetFatEntry(std::uint32_t Cluster, std::uint32_t Value);

  const std::string &File() const { return Path; }
  const VolumeSpec &Specification() const { return Spec; }

 private:
  ::testing::AssertionResult Mtools(const std::string &Tool, std::vector<std::string> Args);
  std::string Path;
  VolumeSpec Spec;
  int Scratch = 0;
};

enum class Layout { Whole, Mbr, Gpt };
const char *LayoutName(Layout Value);

// Places Volume into a new disk image at DiskPath: as the whole disk, or as
// partition 1 starting at 1 MiB of an MBR (type 0x0C) or GPT (basic data)
// disk whose sectors are the volume's (tables by sfdisk and sgdisk for
// 512-byte sectors, else written by the tests' own 64-bit table writer).
// *VolumeOffset receives where the volume starts. The disk's blocks are
// DiskBlockSize(Volume, DiskLayout) bytes.
::testing::AssertionResult AssembleDisk(const FatVolumeFile &Volume, Layout DiskLayout, const std::string &DiskPath,
                                        std::uint64_t *VolumeOffset);

std::uint32_t DiskBlockSize(const FatVolumeFile &Volume, Layout DiskLayout);

// Deterministic bytes that differ from file to file.
std::vector<std::uint8_t> PatternBytes(std::size_t Size, std::uint32_t Seed);

// Skips the test (or fails it in CI) when one of the FAT tools is missing.
#define REQUIRE_FAT_TOOLS()     \
  do {                          \
    REQUIRE_TOOL("mkfs.fat");   \
    REQUIRE_TOOL("fsck.fat");   \
    REQUIRE_TOOL("mcopy");      \
    REQUIRE_TOOL("mmd");        \
    REQUIRE_TOOL("mdel");       \
    REQUIRE_TOOL("mshowfat");   \
    REQUIRE_TOOL("sfdisk");     \
    REQUIRE_TOOL("sgdisk");     \
  } while (0)

}  // namespace fattest
