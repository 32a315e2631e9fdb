// Firmware-volume images: finding a file by its GUID in the driver's own
// firmware volume or any other, loading it with its load options and
// starting it; and the device-path routines that build its path.
#include <Protocol/FirmwareVolume2.h>
#include <Protocol/LoadedImage.h>

#include "QuestionHandlers.h"

namespace {

// Four bytes: type, subtype and a two-byte length. It is the size of an end node and also the
// smallest length that any node may state.
constexpr UINTN END_NODE_LENGTH = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// The length is stored low byte first and is read by bytes, so the node needs no alignment. The
// bytes 0x04, 0x01 give 4 + 256 = 260.
UINT16 NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return static_cast<UINT16>(Node->Length[0] | (Node->Length[1] << 8));
}

// Both fields are tested because an end-of-instance node has the same type. Such a node does not
// stop the walks below, so paths with several instances are handled as a whole.
bool IsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

// Writes four bytes; the caller provides the room for them.
void SetEndNode(EFI_DEVICE_PATH_PROTOCOL *Node) {
  Node->Type = END_DEVICE_PATH_TYPE;
  Node->SubType = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  Node->Length[0] = END_NODE_LENGTH;
  Node->Length[1] = 0;
}

// Returns a single node of 20 bytes without an end node, so it is not a complete path yet. The
// high length byte stays zero from the initialiser.
MEDIA_FW_VOL_FILEPATH_DEVICE_PATH FileNode(const EFI_GUID *FileGuid) {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node{};
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  Node.Header.Length[0] = sizeof(Node);
  CopyBytes(&Node.FvFileName, FileGuid, sizeof(EFI_GUID));
  return Node;
}

// *Status is written on every call, so a caller that gets NULL can pass on the reason. The record
// belongs to the firmware and must not be freed.
EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Image, EFI_STATUS *Status) {
  void *Interface = nullptr;
  *Status = DriverBootServices->HandleProtocol(Image, &LoadedImageProtocolGuid, &Interface);
  return *Status == EFI_SUCCESS ? static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface) : nullptr;
}

// Loads the file from the driver's own volume, or else from the first other
// volume that holds it. *Path receives the path that was tried last.
EFI_STATUS LoadFvFile(const EFI_GUID *FileGuid, EFI_DEVICE_PATH_PROTOCOL **Path, EFI_HANDLE *NewImage) {
  EFI_STATUS Status;
  EFI_LOADED_IMAGE_PROTOCOL *Own = LoadedImageOf(DriverImageHandle, &Status);
  if (Own == nullptr) {
    return Status;
  }
  // The node may live on the stack because AppendPathNode copies it.
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node = FileNode(FileGuid);
  *Path = AppendPathNode(GetHandleDevicePath(Own->DeviceHandle), &Node.Header);
  // With no source buffer given, the firmware reads the image through the path.
  Status = DriverBootServices->LoadImage(TRUE, DriverImageHandle, *Path, nullptr, 0, NewImage);
  if (Status == EFI_SUCCESS) {
    return Status;
  }
  // The first path has to go before the search, which overwrites the pointer with NULL and would
  // leak the allocation.
  FreeAndClear(Path);
  Status = FindFvFilePath(FileGuid, Path);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // The path is left to the caller on success and on failure alike, so both callers free it in
  // either case.
  return DriverBootServices->LoadImage(TRUE, DriverImageHandle, *Path, nullptr, 0, NewImage);
}

// ReadSection of the file's PE32 section on one volume handle.
bool VolumeHoldsFile(EFI_HANDLE Volume, const EFI_GUID *FileGuid) {
  void *Interface = nullptr;
  if (Volume == nullptr ||
      DriverBootServices->HandleProtocol(Volume, &FirmwareVolume2ProtocolGuid, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    return false;
  }
  auto *Fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(Interface);
  // A NULL buffer pointer asks ReadSection to allocate the buffer itself. Only the status is of
  // interest, so the data is freed unread. A file without a PE32 section counts as not held.
  void *Section = nullptr;
  UINTN SectionSize = 0;
  UINT32 Authentication = 0;
  EFI_STATUS Status = Fv->ReadSection(Fv, FileGuid, EFI_SECTION_PE32, 0, &Section, &SectionSize, &Authentication);
  FreeAndClear(&Section);
  return Status == EFI_SUCCESS;
}

}  // namespace

// Walks the nodes without reading past Limit bytes, and must succeed before any code follows the
// stated lengths.
BOOLEAN IsValidDevicePathWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  if (Path == nullptr) {
    return FALSE;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  // Every node is at least 4 bytes, so the walk ends within Limit / 4 nodes.
  for (;;) {
    // The first test keeps the subtraction from wrapping below zero. With Limit 24, a header may
    // start at offset 20 at the latest.
    if (Limit < END_NODE_LENGTH || Offset > Limit - END_NODE_LENGTH) {
      return FALSE;  // no room for another node header
    }
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    UINT16 Length = NodeLength(Node);
    // A length of zero would keep the walk on the same node for ever. Limit - Offset cannot wrap,
    // because the test above left at least four bytes.
    if (Length < END_NODE_LENGTH || Length > Limit - Offset) {
      return FALSE;
    }
    if (IsEndEntire(Node)) {
      return Length == END_NODE_LENGTH ? TRUE : FALSE;
    }
    Offset += Length;
  }
}

BOOLEAN IsValidDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  // For callers that do not know the size of their buffer; the fixed limit bounds the walk.
  return IsValidDevicePathWithin(Path, DEVICE_PATH_WALK_LIMIT);
}

// Returns the size including the end node, or 0 for an invalid path. One 20-byte node and its end
// node give 24.
UINTN DevicePathSizeWithin(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  if (!IsValidDevicePathWithin(Path, Limit)) {
    return 0;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  for (;;) {
    const auto *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + Offset);
    // The length is added before the end test so that the end node is counted. No bounds are
    // tested here, since the validation has already covered the same nodes.
    Offset += NodeLength(Node);
    if (IsEndEntire(Node)) {
      return Offset;
    }
  }
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) { return DevicePathSizeWithin(Path, DEVICE_PATH_WALK_LIMIT); }

// The result is a new pool allocation that the caller frees; neither input is changed. NULL means
// an invalid path or no memory.
EFI_DEVICE_PATH_PROTOCOL *AppendPath(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == nullptr || Second == nullptr) {
    const EFI_DEVICE_PATH_PROTOCOL *Only = First != nullptr ? First : Second;
    if (Only == nullptr) {
      // Two NULL inputs give an empty path, a lone end node, rather than a failure.
      auto *End = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocPool(END_NODE_LENGTH));
      if (End != nullptr) {
        SetEndNode(End);
      }
      return End;
    }
    UINTN Size = DevicePathSize(Only);
    return Size == 0 ? nullptr : static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocCopy(Size, Only));
  }
  UINTN FirstSize = DevicePathSize(First);
  UINTN SecondSize = DevicePathSize(Second);
  if (FirstSize == 0 || SecondSize == 0) {
    return nullptr;
  }
  // Only one end node is kept, so two paths of 24 bytes join into 24 + 24 - 4 = 44.
  auto *Joined = static_cast<UINT8 *>(AllocPool(FirstSize + SecondSize - END_NODE_LENGTH));
  if (Joined == nullptr) {
    return nullptr;
  }
  CopyBytes(Joined, First, FirstSize);
  // Starts on the end node of the first path and overwrites it; otherwise the joined path would
  // end there.
  CopyBytes(Joined + FirstSize - END_NODE_LENGTH, Second, SecondSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Joined);
}

// Node needs no end node behind it. It is first wrapped into a complete path of its own, because
// AppendPath accepts nothing less. A NULL Node gives a copy of Path.
EFI_DEVICE_PATH_PROTOCOL *AppendPathNode(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return AppendPath(Path, nullptr);
  }
  UINT16 Length = NodeLength(Node);
  if (Length < END_NODE_LENGTH) {
    return nullptr;
  }
  auto *Single = static_cast<UINT8 *>(AllocPool(Length + END_NODE_LENGTH));
  if (Single == nullptr) {
    return nullptr;
  }
  CopyBytes(Single, Node, Length);
  SetEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Single + Length));
  EFI_DEVICE_PATH_PROTOCOL *Joined = AppendPath(Path, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Single));
  FreeAndClear(&Single);
  return Joined;
}

// The returned path belongs to the handle, so callers copy it and never free it.
EFI_DEVICE_PATH_PROTOCOL *GetHandleDevicePath(EFI_HANDLE Handle) {
  void *Interface = nullptr;
  if (Handle == nullptr ||
      DriverBootServices->HandleProtocol(Handle, &DevicePathProtocolGuid, &Interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}

// NULL when the loaded image record cannot be read; VolumeHoldsFile accepts that as a volume
// without the file.
EFI_HANDLE GetImageDeviceHandle() {
  EFI_STATUS Status;
  EFI_LOADED_IMAGE_PROTOCOL *Own = LoadedImageOf(DriverImageHandle, &Status);
  return Own == nullptr ? nullptr : Own->DeviceHandle;
}

// On success *DevicePath is a pool allocation for the caller to free. Every failure after the
// argument check leaves it NULL.
EFI_STATUS FindFvFilePath(const EFI_GUID *FileGuid, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (FileGuid == nullptr || DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DevicePath = nullptr;
  EFI_HANDLE OwnVolume = GetImageDeviceHandle();
  EFI_HANDLE Volume = nullptr;
  EFI_HANDLE *Handles = nullptr;
  if (VolumeHoldsFile(OwnVolume, FileGuid)) {
    Volume = OwnVolume;
  } else {
    UINTN Count = 0;
    if (DriverBootServices->LocateHandleBuffer(ByProtocol, &FirmwareVolume2ProtocolGuid, nullptr, &Count,
                                               &Handles) != EFI_SUCCESS) {
      // A failed search is treated as an empty list, which leads to EFI_NOT_FOUND below.
      Handles = nullptr;
      Count = 0;
    }
    for (UINTN Index = 0; Index < Count && Volume == nullptr; Index++) {
      // The own volume was already tried, so it is skipped in the list.
      if (Handles[Index] != OwnVolume && VolumeHoldsFile(Handles[Index], FileGuid)) {
        Volume = Handles[Index];
      }
    }
  }
  // Frees only the list; the handle kept in Volume stays usable.
  FreeAndClear(&Handles);
  if (Volume == nullptr) {
    return EFI_NOT_FOUND;
  }
  void *VolumePath = nullptr;
  EFI_STATUS Status = DriverBootServices->HandleProtocol(Volume, &DevicePathProtocolGuid, &VolumePath);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // Packed so that the end node follows the file node directly, 20 + 4 = 24 bytes. Padding between
  // them would be read as a broken node.
  struct {
    MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File;
    EFI_DEVICE_PATH_PROTOCOL End;
  } __attribute__((packed)) * FilePath = nullptr;
  static_assert(sizeof(*FilePath) == 24);
  FilePath = static_cast<decltype(FilePath)>(AllocPool(sizeof(*FilePath)));
  if (FilePath == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FilePath->File = FileNode(FileGuid);
  SetEndNode(&FilePath->End);
  *DevicePath = AppendPath(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(VolumePath), &FilePath->File.Header);
  FreeAndClear(&FilePath);
  // An invalid volume path is reported in the same way as a lack of memory, since AppendPath
  // returns NULL for both.
  return *DevicePath == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS LoadAndStartFvFile(const EFI_GUID *FileGuid, const void *LoadOptions, UINT32 LoadOptionsSize,
                              EFI_HANDLE *ImageHandle) {
  // The handle must be NULL on entry, so a variable that already names an image is refused and its
  // handle is not overwritten.
  if (ImageHandle == nullptr || *ImageHandle != nullptr || FileGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_HANDLE NewImage = nullptr;
  EFI_STATUS Status = LoadFvFile(FileGuid, &Path, &NewImage);
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&Path);
    return Status;
  }
  *ImageHandle = NewImage;
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  void *OptionsCopy = nullptr;
  // The caller already has the handle at this point, so an error below still leaves it naming the
  // loaded image. Without options the record is not needed.
  if (LoadOptions != nullptr && LoadOptionsSize != 0) {
    Loaded = LoadedImageOf(NewImage, &Status);
    if (Loaded == nullptr) {
      FreeAndClear(&Path);
      return Status;
    }
    // The image gets its own copy, which must exist until StartImage returns.
    OptionsCopy = AllocCopy(LoadOptionsSize, LoadOptions);
    if (OptionsCopy == nullptr) {
      FreeAndClear(&Path);
      return EFI_OUT_OF_RESOURCES;
    }
    Loaded->LoadOptionsSize = LoadOptionsSize;
    Loaded->LoadOptions = OptionsCopy;
  }
  // An application is unloaded when it returns, its loaded image record
  // with it: nothing of the record is touched after StartImage.
  Status = DriverBootServices->StartImage(NewImage, nullptr, nullptr);
  FreeAndClear(&OptionsCopy);
  FreeAndClear(&Path);
  return Status;
}

// Failures are ignored, as the caller gets no status. Control comes back once the started image
// returns or exits.
void LaunchFullScreenApp() {
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_HANDLE NewImage = nullptr;
  if (LoadFvFile(&FullScreenAppFileGuid, &Path, &NewImage) == EFI_SUCCESS) {
    (void)DriverBootServices->StartImage(NewImage, nullptr, nullptr);
  }
  FreeAndClear(&Path);
}
