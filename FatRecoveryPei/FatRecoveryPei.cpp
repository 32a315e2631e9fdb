// Entry point of the recovery image locator, the discovery pass over the
// recovery block devices, and the device-recovery interface it publishes.
#include "FatRecoveryPei.h"

FatRecoveryPrivate *RecoveryPrivate = nullptr;

namespace {

// The descriptors name their GUIDs through non-const pointers; the
// foundation only reads them.
EFI_GUID *DescriptorGuid(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }

struct CapsuleTypeEntry {
  UINT32 DeviceType;
  const EFI_GUID *CapsuleType;
};

constexpr CapsuleTypeEntry CapsuleTypes[] = {
    {LegacyFloppy, &CapsuleTypeLegacyFloppy},
    {IdeCDROM, &CapsuleTypeIde},
    {IdeLS120, &CapsuleTypeIde},
    {UsbMassStorage, &CapsuleTypeUsbMassStorage},
    {4, &CapsuleTypeIde},
    {5, &CapsuleTypeDevice5},
};

// Appends the physical devices of one block-I/O PPI instance.
void AddPhysicalDevices(FatRecoveryPrivate *Private, const EFI_PEI_SERVICES **PeiServices,
                        EFI_PEI_RECOVERY_BLOCK_IO_PPI *BlockIo) {
  UINTN DeviceTotal = 0;
  if (EFI_ERROR(BlockIo->GetNumberOfBlockDevices(PeiServices, BlockIo, &DeviceTotal))) {
    return;
  }
  // An entry keeps its index within the instance in 8 bits; a device past
  // index 255 could not be read back and is not taken.
  UINTN Limit = MinValue(DeviceTotal, MaxDevicesPerBlockIoPpi);
  for (UINTN Index = 0; Index < Limit && Private->DeviceCount < MaxRecoveryDevices; Index++) {
    EFI_PEI_BLOCK_IO_MEDIA Media;
    ZeroBytes(&Media, sizeof(Media));
    if (EFI_ERROR(BlockIo->GetBlockDeviceMediaInfo(PeiServices, BlockIo, Index, &Media)) || !Media.MediaPresent) {
      continue;
    }
    // The scratch buffer and the cache slots hold blocks of up to 8192
    // bytes; a device with larger blocks, or none, is never read.
    if (Media.BlockSize == 0 || Media.BlockSize > MaxRecoveryBlockSize) {
      continue;
    }
    UINT32 DeviceIndex = Private->DeviceCount;
    RecoveryBlockDevice *Device = &Private->DeviceTable[DeviceIndex];
    ZeroBytes(Device, sizeof(*Device));
    Device->BlockSize = static_cast<UINT32>(Media.BlockSize);
    Device->LastBlock = Media.LastBlock;
    Device->IsPartition = 0;
    Device->Scanned = 0;
    Device->DeviceType = Media.DeviceType;
    Device->BlockIoPpi = BlockIo;
    Device->PpiDeviceIndex = static_cast<UINT8>(Index);
    Private->ExtendedPartition[DeviceIndex] = 0;
    Private->DeviceCount++;
  }
}

// Finds capsule CapsuleInstance: the recovery file of the CapsuleInstance-th
// volume (from 0) that has one. The handles opened on the volumes passed
// over are closed; the one returned is open.
EFI_STATUS FindCapsule(FatRecoveryPrivate *Private, UINTN CapsuleInstance, UINTN Selector, FatFile **File,
                       UINT32 *VolumeIndex) {
  UINTN Seen = 0;
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    FatFile *Found = nullptr;
    if (FindRecoveryFile(Private, Index, Selector, &Found) != EFI_SUCCESS) {
      continue;
    }
    if (Seen == CapsuleInstance) {
      *File = Found;
      *VolumeIndex = Index;
      return EFI_SUCCESS;
    }
    CloseFatFile(Found);
    Seen++;
  }
  return EFI_INVALID_PARAMETER;
}

// The steps the info and load calls share: the page for the file
// information, the capsule's handle and its information record.
EFI_STATUS OpenCapsule(FatRecoveryPrivate *Private, UINTN CapsuleInstance, UINTN Selector, FatFile **File,
                       UINT32 *VolumeIndex, EFI_FILE_INFO **Info) {
  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();
  EFI_PHYSICAL_ADDRESS Page = 0;
  if (EFI_ERROR((*PeiServices)->AllocatePages(PeiServices, EfiBootServicesCode, 1, &Page))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Private->VolumeCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = FindCapsule(Private, CapsuleInstance, Selector, File, VolumeIndex);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  *Info = reinterpret_cast<EFI_FILE_INFO *>(static_cast<UINTN>(Page));
  UINTN Capacity = 600;
  Status = GetFatFileSize(*File, &Capacity, *Info);
  if (Status != EFI_SUCCESS) {
    CloseFatFile(*File);
  }
  return Status;
}

}  // namespace

const EFI_GUID *CapsuleTypeForDevice(UINT32 DeviceType) {
  for (const CapsuleTypeEntry &Entry : CapsuleTypes) {
    if (Entry.DeviceType == DeviceType) {
      return Entry.CapsuleType;
    }
  }
  return nullptr;
}

EFI_STATUS EnumerateRecoveryVolumes(FatRecoveryPrivate *Private) {
  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();

  for (BlockCacheSlot &Slot : Private->BlockCache) {
    Slot.Valid = 0;
  }
  Private->DeviceCount = 0;

  // Physical devices of at most 32 PPI instances; the first instance that
  // cannot be located ends the list.
  for (UINTN Instance = 0; Instance < MaxRecoveryBlockIoPpis; Instance++) {
    void *Ppi = nullptr;
    if (EFI_ERROR((*PeiServices)->LocatePpi(PeiServices, &EfiPeiRecoveryBlockIoPpiGuid, Instance, nullptr, &Ppi))) {
      break;
    }
    AddPhysicalDevices(Private, PeiServices, static_cast<EFI_PEI_RECOVERY_BLOCK_IO_PPI *>(Ppi));
  }

  // Partitions. The walk re-reads DeviceCount, so the entries that the scans
  // append are visited after all entries before them: nested tables are
  // followed breadth first until the table is full.
  //
  // Every physical device gets a fair share of the free entries, so that
  // one medium with a large table cannot keep the media after it out: when
  // its own table is read, a device may take what is still free and not
  // promised to the devices before it, divided by the devices still
  // unscanned, itself included (rounded up). Its nested tables draw on the
  // same share; what a device leaves unused goes to the devices after it.
  UINT32 PhysicalCount = Private->DeviceCount;
  for (UINT32 Index = 0; Index < PhysicalCount; Index++) {
    Private->PartitionShare[Index] = 0;
    Private->PartitionsAdded[Index] = 0;
  }
  for (UINT32 Index = 0; Index < Private->DeviceCount; Index++) {
    if (Index < PhysicalCount) {
      UINT32 Promised = 0;
      for (UINT32 Earlier = 0; Earlier < Index; Earlier++) {
        Promised += Private->PartitionShare[Earlier] - Private->PartitionsAdded[Earlier];
      }
      UINT32 Free = MaxRecoveryDevices - Private->DeviceCount - Promised;
      UINT32 Unscanned = PhysicalCount - Index;
      Private->PartitionShare[Index] = static_cast<UINT8>((Free + Unscanned - 1) / Unscanned);
    }
    if (Private->DeviceTable[Index].Scanned == 0 && !ScanMbr(Private, Index)) {
      ScanGpt(Private, Index);
    }
  }

  // Volumes: whole devices as well as partitions, so that a medium formatted
  // without a partition table is found.
  Private->VolumeCount = 0;
  for (UINT32 Index = 0; Index < Private->DeviceCount && Private->VolumeCount < MaxFatVolumes; Index++) {
    FatVolume Volume;
    ZeroBytes(&Volume, sizeof(Volume));
    Volume.DeviceIndex = Index;
    if (MountFatVolume(Private, &Volume) == EFI_SUCCESS) {
      CopyBytes(&Private->VolumeTable[Private->VolumeCount], &Volume, sizeof(Volume));
      Private->VolumeCount++;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RecoveryBlockIoNotify(const EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, void *) {
  EnumerateRecoveryVolumes(RecoveryPrivate);
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI FatRecoveryPeiEntry(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **) {
  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();

  // The work is done from the copy in permanent memory: the first call only
  // asks to be shadowed. From that copy RegisterForShadow answers with an
  // error (EFI_ALREADY_STARTED), and so does a core that cannot shadow.
  EFI_STATUS Status = (*PeiServices)->RegisterForShadow(FileHandle);
  if (!EFI_ERROR(Status)) {
    return Status;
  }

  constexpr UINTN Pages = (sizeof(FatRecoveryPrivate) + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EFI_ERROR((*PeiServices)->AllocatePages(PeiServices, EfiBootServicesCode, Pages, &Address))) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto *Private = reinterpret_cast<FatRecoveryPrivate *>(static_cast<UINTN>(Address));
  ZeroBytes(Private, sizeof(*Private));
  Private->Signature = FAT_RECOVERY_PRIVATE_SIGNATURE;
  Private->Interface.Standard.GetNumberRecoveryCapsules = GetNumberRecoveryCapsules;
  Private->Interface.Standard.GetRecoveryCapsuleInfo = GetRecoveryCapsuleInfo;
  Private->Interface.Standard.LoadRecoveryCapsule = LoadRecoveryCapsule;
  Private->Interface.GetNumberRecoveryCapsulesEx = GetNumberRecoveryCapsulesEx;
  Private->Interface.GetRecoveryCapsuleInfoEx = GetRecoveryCapsuleInfoEx;
  Private->Interface.LoadRecoveryCapsuleEx = LoadRecoveryCapsuleEx;
  for (DeviceRecoveryReservedEntry &Entry : Private->Interface.Reserved) {
    Entry = RecoveryReservedEntry;
  }
  Private->PpiDescriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Private->PpiDescriptor.Guid = DescriptorGuid(EfiPeiDeviceRecoveryModulePpiGuid);
  Private->PpiDescriptor.Ppi = &Private->Interface;

  if (EFI_ERROR((*PeiServices)->InstallPpi(PeiServices, &Private->PpiDescriptor))) {
    return EFI_OUT_OF_RESOURCES;
  }

  Private->DeviceCount = 0;
  EnumerateRecoveryVolumes(Private);

  Private->NotifyDescriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Private->NotifyDescriptor.Guid = DescriptorGuid(EfiPeiRecoveryBlockIoPpiGuid);
  Private->NotifyDescriptor.Notify = RecoveryBlockIoNotify;
  RecoveryPrivate = Private;
  return (*PeiServices)->NotifyPpi(PeiServices, &Private->NotifyDescriptor);
}

// ---- the published interface ----------------------------------------------------

EFI_STATUS EFIAPI GetNumberRecoveryCapsules(const EFI_PEI_SERVICES **PeiServices,
                                            EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                            UINTN *NumberRecoveryCapsules) {
  return GetNumberRecoveryCapsulesEx(PeiServices, This, 0, NumberRecoveryCapsules);
}

EFI_STATUS EFIAPI GetRecoveryCapsuleInfo(const EFI_PEI_SERVICES **PeiServices,
                                         EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                         UINTN *Size, EFI_GUID *CapsuleType) {
  return GetRecoveryCapsuleInfoEx(PeiServices, This, CapsuleInstance, 0, Size, CapsuleType);
}

EFI_STATUS EFIAPI LoadRecoveryCapsule(const EFI_PEI_SERVICES **PeiServices,
                                      EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                      void *Buffer) {
  return LoadRecoveryCapsuleEx(PeiServices, This, CapsuleInstance, 0, Buffer);
}

EFI_STATUS EFIAPI GetNumberRecoveryCapsulesEx(const EFI_PEI_SERVICES **, EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                              UINTN Selector, UINTN *NumberRecoveryCapsules) {
  FatRecoveryPrivate *Private = PrivateFromInterface(This);
  UINTN Count = 0;
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    FatFile *File = nullptr;
    if (FindRecoveryFile(Private, Index, Selector, &File) == EFI_SUCCESS) {
      CloseFatFile(File);
      Count++;
    }
  }
  *NumberRecoveryCapsules = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetRecoveryCapsuleInfoEx(const EFI_PEI_SERVICES **, EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                           UINTN CapsuleInstance, UINTN Selector, UINTN *Size,
                                           EFI_GUID *CapsuleType) {
  FatRecoveryPrivate *Private = PrivateFromInterface(This);
  FatFile *File = nullptr;
  UINT32 VolumeIndex = 0;
  EFI_FILE_INFO *Info = nullptr;
  EFI_STATUS Status = OpenCapsule(Private, CapsuleInstance, Selector, &File, &VolumeIndex, &Info);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  *Size = static_cast<UINT32>(Info->FileSize);

  // The type is that of the physical device under the volume. Every
  // partition's parent lies before it in the table, so the walk ends.
  UINT32 DeviceIndex = Private->VolumeTable[VolumeIndex].DeviceIndex;
  for (UINT32 Step = 0; Step < MaxRecoveryDevices && DeviceIndex < Private->DeviceCount &&
                        Private->DeviceTable[DeviceIndex].IsPartition != 0;
       Step++) {
    DeviceIndex = Private->DeviceTable[DeviceIndex].ParentIndex;
  }
  if (DeviceIndex < Private->DeviceCount && Private->DeviceTable[DeviceIndex].IsPartition == 0) {
    const EFI_GUID *Type = CapsuleTypeForDevice(Private->DeviceTable[DeviceIndex].DeviceType);
    if (Type != nullptr) {
      CopyBytes(CapsuleType, Type, sizeof(EFI_GUID));
    }
  }
  CloseFatFile(File);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI LoadRecoveryCapsuleEx(const EFI_PEI_SERVICES **, EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                        UINTN CapsuleInstance, UINTN Selector, void *Buffer) {
  FatRecoveryPrivate *Private = PrivateFromInterface(This);
  FatFile *File = nullptr;
  UINT32 VolumeIndex = 0;
  EFI_FILE_INFO *Info = nullptr;
  EFI_STATUS Status = OpenCapsule(Private, CapsuleInstance, Selector, &File, &VolumeIndex, &Info);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINT32 Size = static_cast<UINT32>(Info->FileSize);
  Status = ReadFatFile(Private, File, &Size, Buffer);
  CloseFatFile(File);
  // A cluster chain that ends before the file's size leaves the end of the
  // buffer unfilled: the capsule was not loaded, and the loader must not
  // take it for a whole one.
  if (Status == EFI_SUCCESS && Size != Info->FileSize) {
    return EFI_VOLUME_CORRUPTED;
  }
  return Status;
}

EFI_STATUS EFIAPI RecoveryReservedEntry() { return EFI_UNSUPPORTED; }
