// Firmware-volume launches and the device-path routines.
#include <SetupFormsDxe/QuestionHandlers.h>

#include <cstring>

#include "DriverFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

// Writes Length into the header as given but makes at least 4 bytes, so a broken node still has a
// full header: Node(4, 6, 2) is 4 bytes that claim to be 2. The 0xCC filling makes the body differ
// from zeroed memory.
Bytes Node(UINT8 Type, UINT8 SubType, UINT16 Length) {
  Bytes Result(Length < 4 ? 4 : Length, 0xCC);
  Result[0] = Type;
  Result[1] = SubType;
  Result[2] = static_cast<UINT8>(Length);
  Result[3] = static_cast<UINT8>(Length >> 8);
  return Result;
}
// Adds no end node by itself; callers pass EndNode where the path should have one, which lets the
// tests build paths without it.
Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes Result;
  for (const Bytes &Part : Parts) {
    Result.insert(Result.end(), Part.begin(), Part.end());
  }
  return Result;
}
const Bytes EndNode = {0x7F, 0xFF, 4, 0};

// The result points into Path and lives no longer than it. A temporary may be passed only when the
// pointer is used within the same full expression, as in the AppendPathNode call below.
const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &Path) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
}

struct PathCase {
  const char *Name;
  Bytes Path;
  UINTN Size;  // 0: invalid
};

TEST(DevicePathTest, SizeAndValidityWithinTheBuffer) {
  // A valid size includes the end node: 20 + 20 + 4 = 44. An end-instance node (subtype 0x01) is
  // walked over like any other, giving 8 + 4 + 4 = 16.
  const PathCase Cases[] = {
      {"end node alone", EndNode, 4},
      {"two nodes", Join({Node(1, 4, 20), Node(4, 6, 20), EndNode}), 44},
      {"second node of length 2", Join({Node(1, 4, 20), Node(4, 6, 2), EndNode}), 0},
      {"first node of length 0", Join({Node(1, 4, 0), EndNode}), 0},
      {"end node of length 5", Join({Node(1, 4, 8), Bytes{0x7F, 0xFF, 5, 0, 0}}), 0},
      {"end-instance node is not the end", Join({Node(1, 4, 8), Bytes{0x7F, 0x01, 4, 0}, EndNode}), 16},
      {"no end node within the buffer", Join({Node(1, 4, 8), Node(1, 4, 8)}), 0},
      {"a node running past the buffer", Join({Node(1, 4, 8), Bytes{1, 4, 0x40, 0}}), 0},
      {"a header cut by the buffer's end", Join({Node(1, 4, 8), Bytes{0x7F, 0xFF}}), 0},
  };
  for (const PathCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A buffer of exactly the path's bytes: the sanitizers see any read past it.
    std::unique_ptr<UINT8[]> Exact(new UINT8[Case.Path.size()]);
    std::memcpy(Exact.get(), Case.Path.data(), Case.Path.size());
    const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Exact.get());
    EXPECT_EQ(DevicePathSizeWithin(Path, Case.Path.size()), Case.Size);
    // Validity must agree with the size: a path is valid exactly when its size is not 0.
    EXPECT_EQ(IsValidDevicePathWithin(Path, Case.Path.size()), Case.Size != 0 ? TRUE : FALSE);
  }
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  EXPECT_FALSE(IsValidDevicePath(nullptr));
}

// Runs the driver's entry before each test, so the routines are called in the state it leaves. The
// helpers build the expected path text from the volume's name and the file's GUID.
class FvImagesTest : public DriverFixture {
 protected:
  void SetUp() override { ASSERT_EQ(RunEntry(), EFI_SUCCESS); }
  static std::string FvFileText(const EFI_GUID &File) { return "FvFile(" + platform::GuidText(File) + ")"; }
  std::string PathIn(const platform::FirmwareVolume &Volume, const EFI_GUID &File) const {
    return "Fv(" + platform::GuidText(Volume.Name()) + ")/" + FvFileText(File);
  }
};

TEST_F(FvImagesTest, AppendingBuildsNewPaths) {
  EFI_DEVICE_PATH_PROTOCOL *Empty = AppendPath(nullptr, nullptr);
  ASSERT_NE(Empty, nullptr);
  // Two null paths give a path of just an end node, not a null result.
  EXPECT_EQ(DevicePathSize(Empty), 4u);
  Bytes First = Join({Node(1, 4, 20), EndNode});
  Bytes Second = Join({Node(4, 6, 20), EndNode});
  EFI_DEVICE_PATH_PROTOCOL *Both = AppendPath(AsPath(First), AsPath(Second));
  ASSERT_NE(Both, nullptr);
  const auto *Joined = reinterpret_cast<const UINT8 *>(Both);
  // The end node of the first path is dropped and that of the second kept: 24 - 4 + 24 = 44 bytes.
  EXPECT_EQ(Bytes(Joined, Joined + DevicePathSize(Both)), Join({Node(1, 4, 20), Node(4, 6, 20), EndNode}));
  EFI_DEVICE_PATH_PROTOCOL *WithNode = AppendPathNode(AsPath(First), AsPath(Node(4, 6, 20)));
  ASSERT_NE(WithNode, nullptr);
  // A bare node has no end node of its own, so the result needs one added: 20 + 20 + 4 = 44.
  EXPECT_EQ(DevicePathSize(WithNode), 44u);
  Bytes Invalid = Join({Node(1, 4, 20), Node(4, 6, 2), EndNode});
  EXPECT_EQ(AppendPath(AsPath(Invalid), AsPath(Second)), nullptr);
  // The first path is checked even when there is nothing to append to it.
  EXPECT_EQ(AppendPath(AsPath(Invalid), nullptr), nullptr);
  // The results belong to the caller. Path is a copy in each pass, so Empty, Both and WithNode
  // themselves keep their old values and must not be used after the loop.
  for (EFI_DEVICE_PATH_PROTOCOL *Path : {Empty, Both, WithNode}) {
    FreeAndClear(&Path);
  }
}

// The handle must be null on entry. With no section read and no start recorded, the refusal is
// known to come before either volume is searched.
TEST_F(FvImagesTest, AHandleThatIsNotEmptyLoadsNothing) {
  EFI_HANDLE Image = Boot.ImageHandle;
  EXPECT_EQ(LoadAndStartFvFile(&FullScreenAppFileGuid, nullptr, 0, &Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LoadAndStartFvFile(nullptr, nullptr, 0, &Image), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Boot.FullScreenApp.Starts.empty());
  EXPECT_TRUE(Boot.OwnVolume.SectionReads.empty());
}

TEST_F(FvImagesTest, TheOwnVolumeIsTriedFirstThenTheOthers) {
  // In the driver's own volume: loaded from there.
  UINT64 Before = Boot.Core.AllocationCount();
  EFI_HANDLE Image = nullptr;
  UINT8 Options[3] = {1, 2, 3};
  EXPECT_EQ(LoadAndStartFvFile(&FullScreenAppFileGuid, Options, sizeof(Options), &Image), EFI_SUCCESS);
  EXPECT_NE(Image, nullptr);
  ASSERT_EQ(Boot.FullScreenApp.Starts.size(), 1u);
  EXPECT_EQ(Boot.FullScreenApp.Starts[0].Path, PathIn(Boot.OwnVolume, FullScreenAppFileGuid));
  EXPECT_EQ(Boot.FullScreenApp.Starts[0].Options, (Bytes{1, 2, 3}));
  // Finding the file in the own volume ends the search, so the other one is not read at all.
  EXPECT_TRUE(Boot.OtherVolume.SectionReads.empty());

  // Only in the other volume: the own one is asked, then the other.
  Image = nullptr;
  // The status of the started application is what the launch returns, so this value must come back
  // unchanged.
  Boot.FirmwareUpdateApp.Status = EFI_ABORTED;
  EXPECT_EQ(LoadAndStartFvFile(&FirmwareUpdateAppFileGuid, nullptr, 0, &Image), EFI_ABORTED);
  EXPECT_NE(Image, nullptr) << "the handle is returned also when the start failed";
  ASSERT_EQ(Boot.FirmwareUpdateApp.Starts.size(), 1u);
  EXPECT_EQ(Boot.FirmwareUpdateApp.Starts[0].Path, PathIn(Boot.OtherVolume, FirmwareUpdateAppFileGuid));
  EXPECT_TRUE(Boot.FirmwareUpdateApp.Starts[0].Options.empty());
  // The own volume's last read was for this file, which shows it was asked although it does not
  // hold it.
  EXPECT_TRUE(SameGuid(Boot.OwnVolume.SectionReads.back(), FirmwareUpdateAppFileGuid));

  // Nowhere: nothing is started.
  Image = nullptr;
  constexpr EFI_GUID Missing = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(LoadAndStartFvFile(&Missing, nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_EQ(Image, nullptr);
  // Covers all three launches, so temporary paths and buffers must be freed on the failing ways
  // out too.
  EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty());
}

TEST_F(FvImagesTest, AFileInBothVolumesComesFromTheOwnOne) {
  // Gives the other volume a second copy; without it the test could not tell which volume has
  // priority.
  Boot.OtherVolume.AddFile(FullScreenAppFileGuid, EFI_SECTION_PE32, platform::PlayedImageSection());
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(FindFvFilePath(&FullScreenAppFileGuid, &Path), EFI_SUCCESS);
  EXPECT_EQ(platform::DevicePathText(Path), PathIn(Boot.OwnVolume, FullScreenAppFileGuid));
  // Path is used again for the next search, so the first result has to be freed before it is
  // overwritten.
  FreeAndClear(&Path);
  ASSERT_EQ(FindFvFilePath(&FirmwareUpdateAppFileGuid, &Path), EFI_SUCCESS);
  EXPECT_EQ(platform::DevicePathText(Path), PathIn(Boot.OtherVolume, FirmwareUpdateAppFileGuid));
  FreeAndClear(&Path);
}

// The driver finds its own volume through its loaded image protocol. Once that is removed, a
// launch must end in an error without starting anything.
TEST_F(FvImagesTest, WithoutItsLoadedImageTheDriverLaunchesNothing) {
  EFI_LOADED_IMAGE_PROTOCOL *Own = Boot.Core.LoadedImageOf(Boot.ImageHandle);
  ASSERT_EQ(Boot.Core.UninstallProtocol(Boot.ImageHandle, &LoadedImageProtocolGuid, Own), EFI_SUCCESS);
  EFI_HANDLE Image = nullptr;
  EXPECT_TRUE(EFI_ERROR(LoadAndStartFvFile(&FullScreenAppFileGuid, nullptr, 0, &Image)));
  // This call's result is not looked at; its effect is judged by the list of starts, which must
  // still be empty.
  LaunchFullScreenApp();
  EXPECT_TRUE(Boot.FullScreenApp.Starts.empty());
}

}  // namespace
