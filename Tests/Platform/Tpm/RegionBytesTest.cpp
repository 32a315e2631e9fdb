// Region bytes read from a file: held once, shared by copies, and carrying
// the digest of exactly the bytes read, whatever the file's size.
#include <Platform/Common/Files.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Tpm/RegionBytes.h>
#include <gtest/gtest.h>

namespace {

using platform::Bytes;

TEST(RegionBytes, AFileRegionCarriesTheDigestOfTheBytesRead) {
  platform::TempDir Temp("region-test");
  ASSERT_TRUE(Temp.Ok());
  // Sizes on both sides of 1 MiB, from which the digest is taken on a
  // thread of its own.
  for (size_t Size : {size_t{0}, size_t{1}, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{3} << 20) + 3}) {
    SCOPED_TRACE(Size);
    Bytes Content(Size);
    for (size_t Index = 0; Index < Size; Index++) {
      Content[Index] = static_cast<UINT8>((Index * 197) ^ (Index >> 9));
    }
    std::string Path = Temp.File("region");
    std::string Error;
    ASSERT_TRUE(platform::ReplaceFile(Path, Content, Error)) << Error;
    std::optional<platform::RegionBytes> Region =
        platform::RegionBytes::ReadFile(Path, size_t{4} << 20, "region A", Error);
    ASSERT_TRUE(Region) << Error;
    EXPECT_EQ(Region->Copy(), Content);
    EXPECT_EQ(platform::Sha1(*Region), platform::Sha1(Content));
    platform::RegionBytes Shared = *Region;
    EXPECT_EQ(Shared.data(), Region->data()) << "a copy shares the bytes";
  }
}

TEST(RegionBytes, ARegionLetGoBeforeItsDigestIsAskedForOutlivesTheHash) {
  platform::TempDir Temp("region-test");
  ASSERT_TRUE(Temp.Ok());
  std::string Path = Temp.File("region");
  std::string Error;
  ASSERT_TRUE(platform::ReplaceFile(Path, Bytes(size_t{8} << 20, 0x5A), Error)) << Error;
  for (int Round = 0; Round < 4; Round++) {
    std::optional<platform::RegionBytes> Region =
        platform::RegionBytes::ReadFile(Path, size_t{8} << 20, "region A", Error);
    ASSERT_TRUE(Region) << Error;
  }
}

TEST(RegionBytes, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  platform::TempDir Temp("region-test");
  ASSERT_TRUE(Temp.Ok());
  std::string Path = Temp.File("region");
  ASSERT_TRUE(platform::CreateSparseImage(Path, 4097));
  std::string Error;
  EXPECT_FALSE(platform::RegionBytes::ReadFile(Path, 4096, "region B", Error));
  EXPECT_NE(Error.find("region B " + Path + " is 4097 bytes; at most 4096 are accepted"), std::string::npos)
      << Error;
}

}  // namespace
