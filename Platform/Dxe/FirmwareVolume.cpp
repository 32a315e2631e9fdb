/*
 * Publishes in-memory firmware files through the firmware volume protocol and records how played
 * images are started. A protocol call enters a thunk, which recovers the C++ object from the
 * interface pointer and forwards section reads to it; the other entries give fixed answers. Files
 * can be added before or after Install, because each read looks them up afresh. The recording side
 * registers a host image callback that turns the loaded image's device paths into text and logs it
 * with the load options.
 */
#include "FirmwareVolume.h"

#include <Protocol/LoadedImage.h>

#include <cstring>

namespace platform {

namespace {

// Repeats the private Wrapper of FirmwareVolume so that the free functions here can reach Owner.
// Interface must stay first and both structs must keep the same order, because a protocol pointer
// is cast straight to this type.
struct Layout {
  EFI_FIRMWARE_VOLUME2_PROTOCOL Interface;
  FirmwareVolume *Owner;
};

FirmwareVolume *Owner(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This) {
  return This == nullptr ? nullptr : reinterpret_cast<const Layout *>(This)->Owner;
}

EFI_STATUS EFIAPI GetVolumeAttributesThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *Attributes) {
  if (Attributes == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Attributes = 0;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetVolumeAttributesThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, EFI_FV_ATTRIBUTES *) {
  return EFI_ACCESS_DENIED;
}
EFI_STATUS EFIAPI ReadFileThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, void **, UINTN *,
                                EFI_FV_FILETYPE *, EFI_FV_FILE_ATTRIBUTES *, UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI ReadSectionThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *This, const EFI_GUID *NameGuid,
                                   EFI_SECTION_TYPE SectionType, UINTN SectionInstance, void **Buffer,
                                   UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  FirmwareVolume *Volume = Owner(This);
  return Volume == nullptr ? EFI_INVALID_PARAMETER
                           : Volume->ReadSection(NameGuid, SectionType, SectionInstance, Buffer, BufferSize,
                                                 AuthenticationStatus);
}
EFI_STATUS EFIAPI WriteFileThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, UINT32, UINT32, void *) {
  return EFI_WRITE_PROTECTED;
}
EFI_STATUS EFIAPI GetNextFileThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, void *, EFI_FV_FILETYPE *, EFI_GUID *,
                                   EFI_FV_FILE_ATTRIBUTES *, UINTN *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetInfoThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN *, void *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI SetInfoThunk(const EFI_FIRMWARE_VOLUME2_PROTOCOL *, const EFI_GUID *, UINTN, const void *) {
  return EFI_UNSUPPORTED;
}

// The length is stored low byte first in bytes 2 and 3 and is put together bytewise, so the node
// needs no alignment: 0x14, 0x00 gives 20.
UINT16 NodeLength(const UINT8 *Node) { return static_cast<UINT16>(Node[2] | (Node[3] << 8)); }

}  // namespace

FirmwareVolume::FirmwareVolume(DxeCore &TheCore, const EFI_GUID &Name) : Core(TheCore), VolumeName(Name) {
  Instance.Interface = {GetVolumeAttributesThunk, SetVolumeAttributesThunk, ReadFileThunk, ReadSectionThunk,
                        WriteFileThunk, GetNextFileThunk, 0, nullptr, GetInfoThunk, SetInfoThunk};
  Instance.Owner = this;
  // Ties Wrapper to the cast in the thunks: Owner has to follow the interface with no padding
  // between them.
  static_assert(OFFSET_OF(Wrapper, Owner) == sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL));
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node{};
  // The node is 20 bytes, a 4-byte header and a 16-byte GUID, so its size fits the low length byte
  // and the high one is 0.
  Node.Header = {MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, {sizeof(Node), 0}};
  Node.FvFileName = Name;
  const auto *Bytes = reinterpret_cast<const UINT8 *>(&Node);
  Path.assign(Bytes, Bytes + sizeof(Node));
  // The 4-byte end node brings the path to 24 bytes. A reader that walks the path, such as
  // DevicePathText, stops at it.
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
}

FirmwareVolume::File *FirmwareVolume::Find(const EFI_GUID &Guid) {
  for (File &Entry : Files) {
    if (SameGuid(Entry.Guid, Guid)) {
      return &Entry;
    }
  }
  return nullptr;
}

// For a GUID already present, only the section of this type is replaced; sections of other types
// stay.
void FirmwareVolume::AddFile(const EFI_GUID &Guid, EFI_SECTION_TYPE Type, std::vector<UINT8> Section) {
  File *Entry = Find(Guid);
  if (Entry == nullptr) {
    Files.push_back({Guid, {}});
    Entry = &Files.back();
  }
  Entry->Sections[Type] = std::move(Section);
}

bool FirmwareVolume::HasFile(const EFI_GUID &Guid) const {
  return const_cast<FirmwareVolume *>(this)->Find(Guid) != nullptr;
}

EFI_HANDLE FirmwareVolume::Install() {
  // A handle that is already set makes later calls return it without publishing again. The
  // interface and path passed below are members of this object, so it must live as long as the
  // handle is in use.
  if (VolumeHandle == nullptr) {
    Core.InstallMultiple(&VolumeHandle,
                         {{&FirmwareVolume2ProtocolGuid, &Instance.Interface}, {&DevicePathProtocolGuid, Path.data()}});
  }
  return VolumeHandle;
}

EFI_STATUS FirmwareVolume::ReadSection(const EFI_GUID *NameGuid, EFI_SECTION_TYPE SectionType, UINTN SectionInstance,
                                       void **Buffer, UINTN *BufferSize, UINT32 *AuthenticationStatus) {
  if (NameGuid == nullptr || Buffer == nullptr || BufferSize == nullptr || AuthenticationStatus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Logged before the lookup, so a request for a file that is absent is recorded too; calls with
  // null arguments are not.
  SectionReads.push_back(*NameGuid);
  File *Entry = Find(*NameGuid);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto Section = Entry->Sections.find(SectionType);
  // One section of each type per file: instance 0 only.
  if (Section == Entry->Sections.end() || SectionInstance != 0) {
    return EFI_NOT_FOUND;
  }
  *AuthenticationStatus = 0;
  const std::vector<UINT8> &Data = Section->second;
  // A null *Buffer asks for a pool allocation, which then belongs to the caller. On failure
  // neither *Buffer nor *BufferSize is changed.
  if (*Buffer == nullptr) {
    void *Copy = nullptr;
    if (Core.AllocatePool(EfiBootServicesData, Data.size(), &Copy) != EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    std::memcpy(Copy, Data.data(), Data.size());
    *Buffer = Copy;
    *BufferSize = Data.size();
    return EFI_SUCCESS;
  }
  // A caller's buffer gets what fits, and the warning when that is not all.
  UINTN Fits = std::min<UINTN>(*BufferSize, Data.size());
  // With a 4-byte buffer and a 10-byte section, 4 bytes are copied, *BufferSize becomes 10 and the
  // warning is returned.
  std::memcpy(*Buffer, Data.data(), Fits);
  bool Truncated = Fits < Data.size();
  *BufferSize = Data.size();
  return Truncated ? EFI_WARN_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

RecordingApplication::RecordingApplication(DxeCore &TheCore, const EFI_GUID &File) : Core(TheCore) {
  // The callback captures this, so the recorder must stay alive and in place while the image can
  // be started. An image without a loaded image protocol is still logged, with empty path and
  // options.
  Core.RegisterHostImage(File, [this](EFI_HANDLE Image, EFI_SYSTEM_TABLE *) -> EFI_STATUS {
    Start Record;
    if (EFI_LOADED_IMAGE_PROTOCOL *Loaded = Core.LoadedImageOf(Image)) {
      std::string Volume;
      if (auto *VolumePath =
              static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Core.InterfaceOn(Loaded->DeviceHandle, DevicePathProtocolGuid))) {
        Volume = DevicePathText(VolumePath);
      }
      std::string FilePath = Loaded->FilePath == nullptr ? std::string() : DevicePathText(Loaded->FilePath);
      // The slash is added only when both parts have text, giving for example Fv(...)/FvFile(...).
      Record.Path = Volume.empty() ? FilePath : FilePath.empty() ? Volume : Volume + "/" + FilePath;
      if (Loaded->LoadOptions != nullptr && Loaded->LoadOptionsSize != 0) {
        const auto *Bytes = static_cast<const UINT8 *>(Loaded->LoadOptions);
        Record.Options.assign(Bytes, Bytes + Loaded->LoadOptionsSize);
      }
    }
    Starts.push_back(Record);
    if (OnStart) {
      OnStart(Starts.back());
    }
    // Read after OnStart has run, so that handler can still choose the result of the start it was
    // called for.
    return Status;
  });
}

std::string DevicePathText(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return "";
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  std::string Text;
  // Bounded walk: at most 64 KiB of path, nodes of at least 4 bytes.
  for (UINTN Offset = 0; Offset + 4 <= 0x10000;) {
    const UINT8 *Node = Bytes + Offset;
    UINT16 Length = NodeLength(Node);
    if (Node[0] == END_DEVICE_PATH_TYPE && Node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      break;
    }
    // A length below 4 does not even cover the node header, and 0 would keep the walk at the same
    // offset. The text gathered so far is kept and marked.
    if (Length < 4) {
      Text += Text.empty() ? "<bad node>" : "/<bad node>";
      break;
    }
    std::string Part;
    EFI_GUID Guid{};
    // The three named node kinds are exactly a 4-byte header and a 16-byte GUID. A node of the
    // same type but another length falls through to the generic form.
    if (Length == 20) {
      std::memcpy(&Guid, Node + 4, sizeof(Guid));
    }
    if (Length == 20 && Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_PIWG_FW_VOL_DP) {
      Part = "Fv(" + GuidText(Guid) + ")";
    } else if (Length == 20 && Node[0] == MEDIA_DEVICE_PATH && Node[1] == MEDIA_PIWG_FW_FILE_DP) {
      Part = "FvFile(" + GuidText(Guid) + ")";
    } else if (Length == 20 && Node[0] == HARDWARE_DEVICE_PATH && Node[1] == HW_VENDOR_DP) {
      Part = "VenHw(" + GuidText(Guid) + ")";
    } else {
      Part = "Path(" + std::to_string(Node[0]) + "," + std::to_string(Node[1]) + "," + HexText(Node + 4, Length - 4) +
             ")";
    }
    Text += (Text.empty() ? "" : "/") + Part;
    Offset += Length;
  }
  return Text;
}

std::vector<UINT8> PlayedImageSection() { return {'M', 'Z', 0, 0}; }

}  // namespace platform
