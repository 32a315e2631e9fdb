// Images in the emulated DXE core: LoadImage from a firmware-volume file
// (through the volume's EFI_FIRMWARE_VOLUME2_PROTOCOL and the file's PE32
// section) or from a buffer, StartImage, Exit and UnloadImage, and the
// loaded image protocol on every image handle.
//
// An image is either played by the platform (a host image registered for its
// file GUID) or an x86-64 PE32+ image loaded into this process. Applications
// and images whose entry fails are unloaded when StartImage returns, as UEFI
// does; a driver that succeeds stays loaded.
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolume2.h>

#include <cstring>

#include "DxeCore.h"
#include "ImageLoader.h"

namespace platform {

namespace {

EFI_STATUS EFIAPI LoadImageThunk(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL *Path, void *Source,
                                 UINTN SourceSize, EFI_HANDLE *Image) {
  return DxeCore::Active().LoadImage(BootPolicy, Parent, Path, Source, SourceSize, Image);
}
EFI_STATUS EFIAPI StartImageThunk(EFI_HANDLE Image, UINTN *ExitDataSize, CHAR16 **ExitData) {
  return DxeCore::Active().StartImage(Image, ExitDataSize, ExitData);
}
EFI_STATUS EFIAPI ExitThunk(EFI_HANDLE Image, EFI_STATUS Status, UINTN ExitDataSize, CHAR16 *ExitData) {
  return DxeCore::Active().Exit(Image, Status, ExitDataSize, ExitData);
}
EFI_STATUS EFIAPI UnloadImageThunk(EFI_HANDLE Image) { return DxeCore::Active().UnloadImage(Image); }

// Thrown by Exit and caught by the StartImage of that image.
struct ImageExit {
  EFI_HANDLE Image;
  EFI_STATUS Status;
};

constexpr UINTN MaxPathBytes = 0x10000;

UINT16 NodeLength(const UINT8 *Node) { return static_cast<UINT16>(Node[2] | (Node[3] << 8)); }

// The bytes of a device path up to and including its end node; nothing when
// a node is shorter than its header or the path runs past MaxPathBytes.
std::optional<std::vector<UINT8>> PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  while (Offset + 4 <= MaxPathBytes) {
    UINT16 Length = NodeLength(Bytes + Offset);
    if (Length < 4 || Offset + Length > MaxPathBytes) {
      return std::nullopt;
    }
    bool End = Bytes[Offset] == END_DEVICE_PATH_TYPE && Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
    Offset += Length;
    if (End) {
      return std::vector<UINT8>(Bytes, Bytes + Offset);
    }
  }
  return std::nullopt;
}

}  // namespace

void DxeCore::SetImageServices() {
  Boot.LoadImage = LoadImageThunk;
  Boot.StartImage = StartImageThunk;
  Boot.Exit = ExitThunk;
  Boot.UnloadImage = UnloadImageThunk;
}

void DxeCore::RegisterHostImage(const EFI_GUID &File, HostImageEntry Entry) {
  for (auto &[Guid, Existing] : HostImages) {
    if (SameGuid(Guid, File)) {
      Existing = std::move(Entry);
      return;
    }
  }
  HostImages.emplace_back(File, std::move(Entry));
}

EFI_LOADED_IMAGE_PROTOCOL *DxeCore::LoadedImageOf(EFI_HANDLE Image) const {
  auto Found = Images.find(Image);
  return Found == Images.end() ? nullptr : &Found->second->Protocol;
}

EFI_STATUS DxeCore::CreateImage(EFI_HANDLE Parent, EFI_HANDLE Device, std::vector<UINT8> FilePath,
                                std::unique_ptr<ImageRecord> Record, EFI_HANDLE *Image) {
  Record->FilePath = std::move(FilePath);
  EFI_LOADED_IMAGE_PROTOCOL &Protocol = Record->Protocol;
  Protocol.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Protocol.ParentHandle = Parent;
  Protocol.SystemTable = &System;
  Protocol.DeviceHandle = Device;
  Protocol.FilePath = Record->FilePath.empty()
                          ? nullptr
                          : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Record->FilePath.data());
  if (Record->Code) {
    Protocol.ImageBase = const_cast<void *>(Record->Code->Base());
    Protocol.ImageSize = Record->Code->Size();
  }
  Protocol.ImageCodeType = EfiBootServicesCode;
  Protocol.ImageDataType = EfiBootServicesData;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = InstallProtocol(&Handle, &LoadedImageProtocolGuid, EFI_NATIVE_INTERFACE, &Protocol);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Images[Handle] = std::move(Record);
  *Image = Handle;
  return EFI_SUCCESS;
}

EFI_HANDLE DxeCore::CreateImageHandle(EFI_HANDLE DeviceHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  std::vector<UINT8> Path;
  if (FilePath != nullptr) {
    Path = PathBytes(FilePath).value_or(std::vector<UINT8>{});
  }
  EFI_HANDLE Image = nullptr;
  CreateImage(nullptr, DeviceHandle, std::move(Path), std::make_unique<ImageRecord>(), &Image);
  return Image;
}

void DxeCore::RemoveImage(EFI_HANDLE Image) {
  auto Found = Images.find(Image);
  if (Found == Images.end()) {
    return;
  }
  UninstallProtocol(Image, &LoadedImageProtocolGuid, &Found->second->Protocol);
  Images.erase(Found);
}

EFI_STATUS DxeCore::LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                              void *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle) {
  (void)BootPolicy;  // firmware-volume files load the same under either policy
  if (ImageHandle == nullptr || Images.find(ParentImageHandle) == Images.end()) {
    return EFI_INVALID_PARAMETER;
  }
  if (DevicePath == nullptr && SourceBuffer == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto Record = std::make_unique<ImageRecord>();
  EFI_HANDLE Device = nullptr;
  std::vector<UINT8> FilePath;
  std::vector<UINT8> Pe32;
  if (SourceBuffer != nullptr) {
    if (SourceSize == 0) {
      return EFI_LOAD_ERROR;
    }
    const auto *Bytes = static_cast<const UINT8 *>(SourceBuffer);
    Pe32.assign(Bytes, Bytes + SourceSize);
  } else {
    auto Whole = PathBytes(DevicePath);
    if (!Whole) {
      return EFI_INVALID_PARAMETER;
    }
    // The volume that owns the longest prefix of the path; what remains must
    // be one firmware-file node and the end node.
    EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
    if (LocateDevicePath(&FirmwareVolume2ProtocolGuid, &Remaining, &Device) != EFI_SUCCESS) {
      return EFI_NOT_FOUND;
    }
    UINTN Consumed = static_cast<UINTN>(reinterpret_cast<const UINT8 *>(Remaining) -
                                        reinterpret_cast<const UINT8 *>(DevicePath));
    const UINT8 *Node = Whole->data() + Consumed;
    if (Whole->size() - Consumed != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + 4 || Node[0] != MEDIA_DEVICE_PATH ||
        Node[1] != MEDIA_PIWG_FW_FILE_DP || NodeLength(Node) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      return EFI_NOT_FOUND;
    }
    EFI_GUID File;
    std::memcpy(&File, Node + 4, sizeof(File));
    auto *Volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(InterfaceOn(Device, FirmwareVolume2ProtocolGuid));
    if (Volume == nullptr) {
      return EFI_NOT_FOUND;
    }
    void *Section = nullptr;
    UINTN Size = 0;
    UINT32 Authentication = 0;
    EFI_STATUS Status = Volume->ReadSection(Volume, &File, EFI_SECTION_PE32, 0, &Section, &Size, &Authentication);
    if (Status != EFI_SUCCESS) {
      return EFI_NOT_FOUND;
    }
    const auto *Bytes = static_cast<const UINT8 *>(Section);
    Pe32.assign(Bytes, Bytes + Size);
    FreePool(Section);
    FilePath.assign(Node, Node + sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) + 4);
    for (const auto &[Guid, Entry] : HostImages) {
      if (SameGuid(Guid, File)) {
        Record->Host = Entry;
      }
    }
  }
  if (Record->Host) {
    // A played image still needs a section that looks like an image.
    if (Pe32.size() < 2 || Pe32[0] != 'M' || Pe32[1] != 'Z') {
      return EFI_LOAD_ERROR;
    }
  } else {
    std::string Error;
    std::unique_ptr<LoadedImage> Code = LoadedImage::Load(Pe32, Error);
    if (!Code) {
      return EFI_LOAD_ERROR;
    }
    Record->Code = std::move(Code);
  }
  return CreateImage(ParentImageHandle, Device, std::move(FilePath), std::move(Record), ImageHandle);
}

EFI_STATUS DxeCore::StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData) {
  auto Found = Images.find(ImageHandle);
  if (Found == Images.end() || Found->second->Started || (!Found->second->Host && !Found->second->Code)) {
    return EFI_INVALID_PARAMETER;
  }
  if (ExitDataSize != nullptr) {
    *ExitDataSize = 0;
  }
  if (ExitData != nullptr) {
    *ExitData = nullptr;
  }
  ImageRecord &Record = *Found->second;
  Record.Started = true;
  RunningImages.push_back(ImageHandle);
  EFI_STATUS Status;
  try {
    Status = Record.Host ? Record.Host(ImageHandle, &System) : Record.Code->Entry()(ImageHandle, &System);
  } catch (const ImageExit &Exit) {
    Status = Exit.Status;
  } catch (...) {
    // A reset (or another end of the boot) leaves the image as it is.
    RunningImages.pop_back();
    throw;
  }
  RunningImages.pop_back();
  // Played images stand for applications: like every image that fails, they
  // are unloaded when they return.
  if (Record.Host || EFI_ERROR(Status)) {
    RemoveImage(ImageHandle);
  }
  return Status;
}

EFI_STATUS DxeCore::Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  (void)ExitDataSize;
  (void)ExitData;
  auto Found = Images.find(ImageHandle);
  if (Found == Images.end()) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Found->second->Started) {
    // A loaded image that was never started is unloaded.
    RemoveImage(ImageHandle);
    return EFI_SUCCESS;
  }
  if (RunningImages.empty() || RunningImages.back() != ImageHandle) {
    return EFI_INVALID_PARAMETER;
  }
  // Only a played image can leave through Exit: the unwinding cannot cross
  // the frames of code loaded from a PE32+ file.
  if (!Found->second->Host) {
    return EFI_UNSUPPORTED;
  }
  throw ImageExit{ImageHandle, ExitStatus};
}

EFI_STATUS DxeCore::UnloadImage(EFI_HANDLE ImageHandle) {
  auto Found = Images.find(ImageHandle);
  if (Found == Images.end()) {
    return EFI_INVALID_PARAMETER;
  }
  if (Found->second->Started) {
    // Started images have no unload function in this platform.
    return EFI_UNSUPPORTED;
  }
  RemoveImage(ImageHandle);
  return EFI_SUCCESS;
}

}  // namespace platform
