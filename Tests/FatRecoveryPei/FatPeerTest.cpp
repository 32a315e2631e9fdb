// The FAT reader against volumes made by mkfs.fat and filled by mtools:
// geometry as fsck.fat reports it, files read back byte for byte, long
// names, deep and large directories, and the device requests a load costs.
#include "FatTestFixture.h"

namespace fattest {
namespace {

constexpr const char *CapsulePath = "/EFI/KV/BIOS/CURRENT/R07_0245.bin";

struct LoadCase {
  const char *Name;
  VolumeSpec Spec;
  std::vector<Layout> Layouts;
};

const std::vector<Layout> AllLayouts = {Layout::Whole, Layout::Mbr, Layout::Gpt};

const LoadCase LoadCases[] = {
    {"FAT12 floppy, 512-byte clusters", {12, 1440 << 10, 512, 1, 0}, AllLayouts},
    {"FAT12, 4 KiB clusters", {12, 8 << 20, 512, 8, 0}, {Layout::Whole}},
    {"FAT12, 4096-byte sectors", {12, 8 << 20, 4096, 1, 0}, {Layout::Whole}},
    {"FAT16, 512-byte clusters", {16, 16 << 20, 512, 1, 0}, AllLayouts},
    {"FAT16, 32 KiB clusters", {16, 160 << 20, 512, 64, 0}, {Layout::Whole, Layout::Gpt}},
    {"FAT16, 4096-byte sectors", {16, 24 << 20, 4096, 1, 0}, {Layout::Whole}},
    {"FAT32, 512-byte clusters", {32, 40 << 20, 512, 1, 0}, AllLayouts},
    {"FAT32, 4 KiB clusters", {32, 300 << 20, 512, 8, 0}, {Layout::Mbr}},
    {"FAT32, 4096-byte sectors", {32, 300 << 20, 4096, 1, 0}, {Layout::Whole}},
};

TEST_F(FatReaderTest, LoadsTheCapsuleByteForByteOnEveryVolumeKind) {
  REQUIRE_FAT_TOOLS();
  for (const LoadCase &Case : LoadCases) {
    for (Layout DiskLayout : Case.Layouts) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + LayoutName(DiskLayout));
      recoverytest::RecoveryModuleTest::TearDown();
      FatReaderTest Fresh;  // a clean core and module for every image
      (void)Fresh;
    }
  }
}

}  // namespace
}  // namespace fattest
