// The emulated core's image services over firmware volumes, and the
// question-handler registry's contract.
#include <Platform/Dxe/DxeBoot.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<UINT8>;
// Loads and starts images by device path from an emulated firmware volume, then checks section
// reads and the question-handler registry. SetUp stores a PE32 section under AppFile, installs the
// volume and makes Parent, an image handle, because LoadImage refuses other parents. FilePath
// builds the path bytes, Load passes them to the core, and App, bound to the same AppFile, records
// its starts and returns the Status a test sets. Failures are compared by exact status, so not
// found, malformed and not an image stay distinct.
constexpr EFI_GUID AppFile = {0xA0A0A0A0, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr EFI_GUID VolumeName = {0xB0B0B0B0, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

// The volume's path with a file node (or another node) after it.
Bytes FilePath(const EFI_GUID &Volume, const EFI_GUID &File, UINT8 SubType = MEDIA_PIWG_FW_FILE_DP) {
  Bytes Path;
  for (auto [Sub, Guid] : {std::pair{MEDIA_PIWG_FW_VOL_DP, Volume}, std::pair{SubType, File}}) {
    // {20, 0} is the node length, low byte first: 4 header bytes plus a 16-byte GUID. With the end
    // node a path is 20 + 20 + 4 = 44 bytes.
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node{{MEDIA_DEVICE_PATH, Sub, {20, 0}}, Guid};
    const auto *Raw = reinterpret_cast<const UINT8 *>(&Node);
    Path.insert(Path.end(), Raw, Raw + sizeof(Node));
  }
  Path.insert(Path.end(), {0x7F, 0xFF, 4, 0});
  return Path;
}

class DxeImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Volume.AddFile(AppFile, EFI_SECTION_PE32, platform::PlayedImageSection());
    Volume.Install();
    Parent = Boot.Core.CreateImageHandle(nullptr, nullptr);
  }
  // Path comes by value to give LoadImage a writable buffer. It is gone when Load returns, before
  // tests inspect the loaded image.
  EFI_STATUS Load(Bytes Path, EFI_HANDLE *Image) {
    return Boot.Core.LoadImage(TRUE, Parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0,
                               Image);
  }
  // Declared first because Volume and App are built on Boot.Core, and members are constructed in
  // this order.
  platform::DxeBoot Boot;
  platform::FirmwareVolume Volume{Boot.Core, VolumeName};
  platform::RecordingApplication App{Boot.Core, AppFile};
  EFI_HANDLE Parent = nullptr;
};

TEST_F(DxeImagesTest, AFileOfAVolumeLoadsStartsAndIsUnloaded) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(FilePath(VolumeName, AppFile), &Image), EFI_SUCCESS);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = Boot.Core.LoadedImageOf(Image);
  ASSERT_NE(Loaded, nullptr);
  EXPECT_EQ(Loaded->ParentHandle, Parent);
  EXPECT_EQ(Loaded->DeviceHandle, Volume.Handle());
  // The loaded image's path is relative to DeviceHandle, so the volume node is absent; the path
  // App records has both nodes.
  EXPECT_EQ(platform::DevicePathText(Loaded->FilePath), "FvFile(" + platform::GuidText(AppFile) + ")");
  App.Status = EFI_ABORTED;
  EXPECT_EQ(Boot.Core.StartImage(Image, nullptr, nullptr), EFI_ABORTED);
  ASSERT_EQ(App.Starts.size(), 1u);
  EXPECT_EQ(App.Starts[0].Path, "Fv(" + platform::GuidText(VolumeName) + ")/FvFile(" + platform::GuidText(AppFile) + ")");
  EXPECT_FALSE(Boot.Core.IsHandle(Image)) << "an application is unloaded when it returns";
  EXPECT_EQ(Boot.Core.StartImage(Image, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(DxeImagesTest, LoadImageRefusals) {
  constexpr EFI_GUID Other = {0xC0C0C0C0, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const char *Name;
    Bytes Path;
    EFI_STATUS Expected;
  };
  // This file exists and has a PE32 section, but its two bytes are no image, which gives a load
  // error instead of not found.
  Volume.AddFile(Other, EFI_SECTION_PE32, {0x00, 0x01});
  // The last path holds one node claiming length 3, less than the four header bytes a node needs.
  const Case Cases[] = {
      {"a file the volume does not hold", FilePath(VolumeName, VolumeName), EFI_NOT_FOUND},
      {"a volume that does not exist", FilePath(Other, AppFile), EFI_NOT_FOUND},
      {"a node that is not a file node", FilePath(VolumeName, AppFile, 0x05), EFI_NOT_FOUND},
      {"a section that is not an image", FilePath(VolumeName, Other), EFI_LOAD_ERROR},
      {"a path without an end node", Bytes{4, 7, 3, 0}, EFI_INVALID_PARAMETER},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    EFI_HANDLE Image = nullptr;
    EXPECT_EQ(Load(Each.Path, &Image), Each.Expected);
    EXPECT_EQ(Image, nullptr);
  }
  EFI_HANDLE Image = nullptr;
  Bytes Path = FilePath(VolumeName, AppFile);
  auto *Raw = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EXPECT_EQ(Boot.Core.LoadImage(TRUE, Volume.Handle(), Raw, nullptr, 0, &Image), EFI_INVALID_PARAMETER)
      << "the parent must be an image";
  EXPECT_EQ(Boot.Core.LoadImage(TRUE, Parent, nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  EXPECT_EQ(Boot.Core.LoadImage(TRUE, Parent, Raw, nullptr, 0, nullptr), EFI_INVALID_PARAMETER);
  Bytes NotPe = {'M', 'Z', 0, 0};
  EXPECT_EQ(Boot.Core.LoadImage(TRUE, Parent, nullptr, NotPe.data(), NotPe.size(), &Image), EFI_LOAD_ERROR)
      << "a buffer is loaded as a PE32+ image";
  EXPECT_TRUE(Boot.Core.Faults().empty());
}

TEST_F(DxeImagesTest, ExitLeavesTheImageWithItsStatus) {
  platform::DxeCore &Core = Boot.Core;
  // Registered for AppFile, so StartImage runs this function rather than App.
  Core.RegisterHostImage(AppFile, [&Core](EFI_HANDLE Image, EFI_SYSTEM_TABLE *System) -> EFI_STATUS {
    // Exit does not return: StartImage ends with EFI_NO_MEDIA, and the next line reports a failure
    // if control ever gets there.
    System->BootServices->Exit(Image, EFI_NO_MEDIA, 0, nullptr);
    ADD_FAILURE() << "Exit returned";
    (void)Core;
    return EFI_SUCCESS;
  });
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(FilePath(VolumeName, AppFile), &Image), EFI_SUCCESS);
  EXPECT_EQ(Boot.Core.Exit(Image, EFI_SUCCESS, 0, nullptr), EFI_SUCCESS) << "a loaded image that never ran is unloaded";
  EXPECT_FALSE(Boot.Core.IsHandle(Image));
  Image = nullptr;
  ASSERT_EQ(Load(FilePath(VolumeName, AppFile), &Image), EFI_SUCCESS);
  EXPECT_EQ(Boot.Core.StartImage(Image, nullptr, nullptr), EFI_NO_MEDIA);
}

TEST_F(DxeImagesTest, ReadSectionHandsOutCopiesAndWarnsWhenABufferIsShort) {
  void *Buffer = nullptr;
  UINTN Size = 0;
  // Starts at 1 so that the 0 checked below must have been written by the call.
  UINT32 Authentication = 1;
  auto *Fv = Volume.Protocol();
  ASSERT_EQ(Fv->ReadSection(Fv, &AppFile, EFI_SECTION_PE32, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Authentication, 0u);
  Boot.Core.FreePool(Buffer);
  UINT8 Short[2] = {};
  // A null buffer above made the call allocate from the pool; a given one is filled up to Size.
  // Here 2 of 4 bytes are copied and Size comes back as 4.
  Buffer = Short;
  Size = sizeof(Short);
  EXPECT_EQ(Fv->ReadSection(Fv, &AppFile, EFI_SECTION_PE32, 0, &Buffer, &Size, &Authentication),
            EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ(Short[0], 'M');
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Fv->ReadSection(Fv, &AppFile, EFI_SECTION_PE32, 1, &Buffer, &Size, &Authentication), EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadSection(Fv, &AppFile, 0x19, 0, &Buffer, &Size, &Authentication), EFI_NOT_FOUND);
  EXPECT_EQ(Fv->ReadSection(Fv, &AppFile, EFI_SECTION_PE32, 0, nullptr, &Size, &Authentication), EFI_INVALID_PARAMETER);
}

EFI_STATUS EFIAPI First(QuestionCallbackContext *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI Second(QuestionCallbackContext *) { return EFI_SUCCESS; }

TEST(QuestionHandlerRegistryTest, HandsOutEveryHandlerOfAnIdThenStartsOver) {
  platform::QuestionHandlerRegistryDouble Registry;
  Registry.Register(5, First);
  Registry.Register(6, First);
  Registry.Register(5, Second);
  EXPECT_EQ(Registry.Register(5, nullptr), EFI_INVALID_PARAMETER);
  QUESTION_HANDLER Handler = nullptr;
  for (int Round = 0; Round < 2; Round++) {
    // EFI_VOLUME_FULL means a handler was returned and more follow for this id; EFI_SUCCESS marks
    // the last one, after which the next Get starts over.
    EXPECT_EQ(Registry.Get(5, &Handler), EFI_VOLUME_FULL);
    EXPECT_EQ(Handler, First);
    EXPECT_EQ(Registry.Get(5, &Handler), EFI_SUCCESS);
    EXPECT_EQ(Handler, Second);
  }
  EXPECT_EQ(Registry.Get(6, &Handler), EFI_SUCCESS);
  EXPECT_EQ(Registry.Get(7, &Handler), EFI_NOT_FOUND);
}

}  // namespace
