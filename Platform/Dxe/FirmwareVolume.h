// Firmware volumes of the emulated platform: each holds files by GUID with
// their sections and is published on a handle of its own with the firmware
// volume protocol and a device path (one firmware-volume node). And the
// recording application, a played image that notes how it was started.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/DevicePath.h>
#include <Protocol/FirmwareVolume2.h>

#include <map>
#include <string>
#include <vector>

#include "DxeCore.h"

namespace platform {

class FirmwareVolume {
 public:
  FirmwareVolume(DxeCore &Core, const EFI_GUID &Name);
  FirmwareVolume(const FirmwareVolume &) = delete;
  FirmwareVolume &operator=(const FirmwareVolume &) = delete;

  // Adds (or replaces) a file with one section of the given type.
  void AddFile(const EFI_GUID &File, EFI_SECTION_TYPE Type, std::vector<UINT8> Section);
  bool HasFile(const EFI_GUID &File) const;
  // Publishes the volume on a new handle (once).
  EFI_HANDLE Install();
  EFI_HANDLE Handle() const { return VolumeHandle; }
  const EFI_GUID &Name() const { return VolumeName; }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Protocol() { return &Instance.Interface; }

  // The files ReadSection was asked for, in order.
  BoundedLog<EFI_GUID> SectionReads;

  EFI_STATUS ReadSection(const EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                         void **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus);

 private:
  struct Wrapper {
    EFI_FIRMWARE_VOLUME2_PROTOCOL Interface;
    FirmwareVolume *Owner;
  };
  struct File {
    EFI_GUID Guid;
    std::map<EFI_SECTION_TYPE, std::vector<UINT8>> Sections;
  };
  File *Find(const EFI_GUID &Guid);
  DxeCore &Core;
  EFI_GUID VolumeName;
  Wrapper Instance{};
  std::vector<File> Files;
  std::vector<UINT8> Path;
  EFI_HANDLE VolumeHandle = nullptr;
};

// A played application: registered for a file GUID, it records each start
// (the image's file path, read through its loaded image protocol, and its
// load options) and returns Status.
class RecordingApplication {
 public:
  struct Start {
    std::string Path;  // text of the device path: volume path and file path
    std::vector<UINT8> Options;
  };
  RecordingApplication(DxeCore &Core, const EFI_GUID &File);
  EFI_STATUS Status = EFI_SUCCESS;
  BoundedLog<Start> Starts;
  // Called with every start, after it was recorded.
  std::function<void(const Start &)> OnStart;

 private:
  DxeCore &Core;
};

// Text of a device path in the UEFI text form for the nodes this platform
// builds (Fv, FvFile, VenHw), other nodes as Path(type,subtype,hex).
std::string DevicePathText(const EFI_DEVICE_PATH_PROTOCOL *Path);

// Placeholder PE32 section bytes of a played image (an "MZ" stub).
std::vector<UINT8> PlayedImageSection();

}  // namespace platform
