// The firmware image of the driver (the PE32+ file the firmware build makes)
// loaded and run on the emulator: it must leave exactly what the host build
// of the same sources leaves, down to the bytes of every package list.
#include <Platform/Common/PeImage.h>
#include <Platform/Dxe/ImageLoader.h>

#include <cstdlib>
#include <filesystem>

#include "DriverFixture.h"

namespace {

// What one run leaves behind, in a form two runs can be compared by. The lists are raw exported
// bytes, so a difference in package order or padding counts as well.
struct Outcome {
  EFI_STATUS Status;
  std::vector<platform::Variable> Variables;
  std::vector<std::vector<UINT8>> Lists;
  UINTN LiveBlocks;
};

// Each call makes its own boot, so the second run cannot see variables or package lists left by
// the first. Both runs get the same inputs, which leaves the entry point as the only difference.
Outcome RunDriver(EFI_IMAGE_ENTRY_POINT Entry) {
  platform::DxeBoot Boot;
  // The 32 bytes run from 0xA0 to 0xBF and are all different, so a byte copied to or from the
  // wrong index changes the outcome.
  for (UINTN I = 0; I < 32; I++) {
    Boot.Capabilities.Bytes[I] = static_cast<UINT8>(0xA0 + I);
  }
  Boot.PlatformQuery.Results[0] = 1;
  Boot.Factory.Behaviour = platform::FactoryAccessDouble::Mode::True;
  Boot.Variables.Put(u"HddOptions", SetupVarGuid, 7, {2});
  Boot.Variables.Put(u"PwDisplay", SetupVarGuid, 6, {1, 1});
  UINT64 Mark = Boot.Core.AllocationCount();
  // A run that asks for a reset has no status and counts as EFI_ABORTED, which the test's check
  // for EFI_SUCCESS then rejects.
  Outcome Result{Boot.RunEntry(Entry).value_or(EFI_ABORTED), {}, {}, 0};
  // Signalled before anything is collected, so that what the driver does at this event is part of
  // the comparison.
  EXPECT_TRUE(Boot.SignalEndOfDxe());
  Result.Variables = Boot.Variables.All();
  for (EFI_HII_HANDLE Handle : Boot.Hii.Handles()) {
    Result.Lists.push_back(Boot.Hii.Export(*Boot.Hii.Find(Handle)));
  }
  Result.LiveBlocks = Boot.Core.LeaksSince(Mark).size();
  EXPECT_TRUE(Boot.Core.Faults().empty());
  return Result;
}

TEST(FirmwareImageTest, TheImageLeavesWhatTheHostBuildLeaves) {
  const std::string Path = SETUP_FORMS_IMAGE;
  if (!std::filesystem::exists(Path)) {
    const char *Ci = std::getenv("CI");
    // A missing image fails the test only when CI is exactly "true"; elsewhere the test is
    // skipped.
    if (Ci != nullptr && std::string(Ci) == "true") {
      FAIL() << Path << " was not built (the full build makes it)";
    }
    GTEST_SKIP() << Path << " was not built; run the full build first";
  }
  std::string Error;
  auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error);
  ASSERT_TRUE(Bytes.has_value()) << Error;
  auto Image = platform::LoadedImage::Load(*Bytes, Error);
  ASSERT_NE(Image, nullptr) << Error;

  Outcome FromImage = RunDriver(Image->Entry());
  Outcome FromHost = RunDriver(SetupFormsDxeEntry);
  EXPECT_EQ(FromImage.Status, EFI_SUCCESS);
  EXPECT_EQ(FromImage.Status, FromHost.Status);
  // Stops here on a mismatch because the loop indexes both vectors with the same I.
  ASSERT_EQ(FromImage.Variables.size(), FromHost.Variables.size());
  for (UINTN I = 0; I < FromImage.Variables.size(); I++) {
    const auto &A = FromImage.Variables[I];
    const auto &B = FromHost.Variables[I];
    EXPECT_EQ(A.Name, B.Name);
    EXPECT_EQ(A.Attributes, B.Attributes) << platform::Utf8FromUtf16(A.Name);
    EXPECT_EQ(A.Data, B.Data) << platform::Utf8FromUtf16(A.Name);
  }
  // Pins the count as well, since two runs that published nothing would also compare equal.
  EXPECT_EQ(FromImage.Lists.size(), 5u);
  EXPECT_EQ(FromImage.Lists, FromHost.Lists);
  EXPECT_EQ(FromImage.LiveBlocks, FromHost.LiveBlocks);
}

TEST(FirmwareImageTest, LoaderRefusesWhatIsNotAnX64Driver) {
  std::string Error;
  EXPECT_EQ(platform::LoadedImage::Load({'M', 'Z', 0, 0}, Error), nullptr);
  EXPECT_FALSE(Error.empty());
}

}  // namespace
