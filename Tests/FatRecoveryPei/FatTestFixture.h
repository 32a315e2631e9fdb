// The FAT reader's tests: the recovery module started on disk images made by
// the real tools, and helpers that open and read files through the reader.
#pragma once

#include <FatRecoveryPei/FatVolume.h>
#include <FatRecoveryPei/RecoverySearch.h>

#include <string>
#include <vector>

#include "FatImageSupport.h"
#include "RecoveryTestSupport.h"

namespace fattest {

// UTF-16 text from ASCII, and back (for messages).
inline std::u16string Wide(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }
inline std::string Narrow(const CHAR16 *Text) {
  std::string Result;
  for (; *Text != 0; Text++) {
    Result.push_back(*Text < 0x80 ? static_cast<char>(*Text) : '?');
  }
  return Result;
}

class FatReaderTest : public recoverytest::RecoveryModuleTest {
 protected:
  void SetUp() override {
    RecoveryModuleTest::SetUp();
    MapIdRecord("R07", 2, 45);
  }

  // The platform's identification record with a family code and version.
  void MapIdRecord(const std::string &Family, UINT16 Major, UINT16 Minor) {
    std::vector<UINT8> Record(0x260, 0);
    for (std::size_t Index = 0; Index < 3 && Index < Family.size(); Index++) {
      Record[0x240 + Index] = static_cast<UINT8>(Family[Index]);
    }
    Record[0x258] = static_cast<UINT8>(Major);
    Record[0x259] = static_cast<UINT8>(Major >> 8);
    Record[0x25A] = static_cast<UINT8>(Minor);
    Record[0x25B] = static_cast<UINT8>(Minor >> 8);
    Core.MapFirmwareIdRecord(0xFFE00000, Record);
  }

  // A volume file in the test's folder, formatted.
  FatVolumeFile NewVolume(const std::string &Name, const VolumeSpec &Spec) {
    FatVolumeFile Volume(Temp.File(Name), Spec);
    EXPECT_TRUE(Volume.Format());
    return Volume;
  }

  ::testing::AssertionResult AddFile(FatVolumeFile &Volume, const std::string &DosPath,
                                     const std::vector<UINT8> &Bytes) {
    std::string Folder = DosPath.substr(0, DosPath.rfind('/'));
    if (!Folder.empty()) {
      ::testing::AssertionResult Made = Volume.MakeDirectories(Folder);
      if (!Made) {
        return Made;
      }
    }
    return Volume.CopyIn(DosPath, Bytes);
  }

  // Places the volume on a disk, serves it as one device and starts the
  // module on it.
  platform::BlockImageDevice &BootFrom(const FatVolumeFile &Volume, Layout DiskLayout = Layout::Whole,
                                       EFI_PEI_BLOCK_DEVICE_TYPE Type = UsbMassStorage) {
    std::string Disk = Volume.File() + ".disk" + std::to_string(Disks++);
    UINT64 Offset = 0;
    EXPECT_TRUE(AssembleDisk(Volume, DiskLayout, Disk, &Offset));
    platform::BlockImageDevice &Device =
        InstallDevice(OpenImage(Disk, Type, DiskBlockSize(Volume, DiskLayout)));
    Start();
    return Device;
  }

  // Opens Path on a volume, reads it whole and closes it.
  EFI_STATUS ReadPath(UINT32 Volume, const std::string &Path, std::vector<UINT8> *Bytes) {
    std::u16string WidePath = Wide(Path);
    FatFile *File = nullptr;
    EFI_STATUS Status = OpenFileByPath(Private(), Volume, WidePath.c_str(), &File);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    Bytes->assign(File->FileSize, 0);
    UINT32 Size = File->FileSize;
    Status = ReadFatFile(Private(), File, &Size, Bytes->data());
    Bytes->resize(Size);
    EXPECT_EQ(CloseFatFile(File), EFI_SUCCESS);
    return Status;
  }

  // The names ReadNextDirEntry returns for a directory, in order.
  std::vector<std::string> ListDirectory(UINT32 Volume, const std::string &Path, EFI_STATUS *End = nullptr) {
    FatFile Directory;
    std::vector<std::string> Names;
    if (Path.empty()) {
      EXPECT_EQ(OpenRootDirectory(Private(), &Private()->VolumeTable[Volume], &Directory), EFI_SUCCESS);
    } else {
      std::u16string WidePath = Wide(Path);
      FatFile *Handle = nullptr;
      EXPECT_EQ(OpenFileByPath(Private(), Volume, WidePath.c_str(), &Handle), EFI_SUCCESS) << Path;
      if (Handle == nullptr) {
        return Names;
      }
      Directory = *Handle;
      EXPECT_EQ(CloseFatFile(Handle), EFI_SUCCESS);
    }
    FatFile Entry;
    EFI_STATUS Status = EFI_SUCCESS;
    for (int Guard = 0; Guard < 100000; Guard++) {
      Status = ReadNextDirEntry(Private(), &Directory, &Entry);
      if (Status != EFI_SUCCESS) {
        break;
      }
      Names.push_back(Narrow(Entry.Name));
    }
    if (End != nullptr) {
      *End = Status;
    }
    return Names;
  }

  UINTN CapsuleCount() {
    UINTN Count = 99;
    EXPECT_EQ(Standard()->GetNumberRecoveryCapsules(Core.Services(), Standard(), &Count), EFI_SUCCESS);
    return Count;
  }

  // Loads capsule Instance through the PPI into a buffer sized by its info.
  EFI_STATUS LoadCapsule(UINTN Instance, std::vector<UINT8> *Bytes, EFI_GUID *Type = nullptr) {
    UINTN Size = 0;
    EFI_GUID CapsuleType{};
    EFI_STATUS Status = Standard()->GetRecoveryCapsuleInfo(Core.Services(), Standard(), Instance, &Size, &CapsuleType);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    if (Type != nullptr) {
      *Type = CapsuleType;
    }
    Bytes->assign(Size, 0xA5);
    return Standard()->LoadRecoveryCapsule(Core.Services(), Standard(), Instance, Bytes->data());
  }

  // The path by which the capsule of volume Volume was found, or "".
  std::string ChosenPath(UINT32 Volume) {
    FatFile *File = nullptr;
    if (FindRecoveryFile(Private(), Volume, 0, &File) != EFI_SUCCESS) {
      return std::string();
    }
    std::string Path = Narrow(File->Path);
    EXPECT_EQ(CloseFatFile(File), EFI_SUCCESS);
    return Path;
  }

  int Disks = 0;
};

}  // namespace fattest
