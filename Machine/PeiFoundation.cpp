// The ROM's PEI foundation: the services table the modules call, the PPI
// database with callback and dispatch notifications, the HOB list with its
// hand-off HOB, page and pool allocation, status codes on the serial port,
// and shadowing. The services pointer is kept below the IDT, where IA-32
// modules find it.
#include "MachineRom.h"

namespace machine {
namespace {

constexpr UINTN MaxPpis = 64;
constexpr UINTN MaxNotifications = 32;
constexpr UINTN MaxPendingDispatch = 32;
// A callback may install a PPI whose own callbacks install more, each level using more stack. At
// 16 open callbacks the install, reinstall and notify services refuse with EFI_OUT_OF_RESOURCES.
constexpr UINTN MaxNotificationNesting = 16;

// A dispatch notification waiting for its turn. It keeps the descriptor that matched when it was
// queued, so a reinstall before the drain does not change what the notification receives.
struct PendingDispatch {
  const EFI_PEI_NOTIFY_DESCRIPTOR *Notify;
  const EFI_PEI_PPI_DESCRIPTOR *Ppi;
};

struct PeiFoundation {
  EFI_PEI_SERVICES Table;
  const EFI_PEI_SERVICES *TablePointer;
  EFI_BOOT_MODE BootMode;
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff;
  const EFI_PEI_PPI_DESCRIPTOR *Ppis[MaxPpis];
  UINTN PpiCount;
  const EFI_PEI_NOTIFY_DESCRIPTOR *Notifies[MaxNotifications];
  UINTN NotifyCount;
  PendingDispatch Pending[MaxPendingDispatch];
  UINTN PendingCount;
  UINTN Nesting;
  EFI_PHYSICAL_ADDRESS LastPages;
  ModuleFigures Figures;
};

PeiFoundation Foundation;

bool SameGuid(const EFI_GUID *A, const EFI_GUID *B) { return CompareBytes(A, B, sizeof(EFI_GUID)) == 0; }

EFI_HOB_GENERIC_HEADER *EndOfHobList() {
  return reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<UINTN>(Foundation.Handoff->EfiEndOfHobList));
}

// Appends a HOB by overwriting the end header and writing a new one after it. Length includes the
// generic header, and the body is zeroed for the caller to fill in. A failed call leaves the list
// unchanged.
EFI_STATUS CreateHob(UINT16 Type, UINT16 Length, void **Hob) {
  if (Hob == nullptr || Length < sizeof(EFI_HOB_GENERIC_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  // HOB lengths are kept in multiples of 8 so the following header stays aligned: 20 becomes 24.
  // The sum is taken in 32 bits because 0xFFFF + 7 does not fit UINT16; it rounds to 0x10000 and
  // the next check refuses it.
  UINT32 Rounded = (static_cast<UINT32>(Length) + 7) & ~7u;
  if (Rounded > 0xFFF8) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Position = reinterpret_cast<UINT8 *>(EndOfHobList());
  // Space for the new end header counts too, otherwise the last HOB that fits would push the
  // terminator past the list area.
  if (reinterpret_cast<UINTN>(Position) + Rounded + sizeof(EFI_HOB_GENERIC_HEADER) > HobListBase + HobListSize) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroBytes(Position, Rounded);
  auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Position);
  Header->HobType = Type;
  Header->HobLength = static_cast<UINT16>(Rounded);
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Position + Rounded);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  End->Reserved = 0;
  Foundation.Handoff->EfiEndOfHobList = reinterpret_cast<UINTN>(End);
  Foundation.Handoff->EfiFreeMemoryBottom = Foundation.Handoff->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
  *Hob = Header;
  return EFI_SUCCESS;
}

// Checks a whole descriptor list before anything of it is used; Room is
// how many entries the table still takes.
template <typename Descriptor, typename Check>
EFI_STATUS CountDescriptorList(const Descriptor *List, UINTN Room, Check Valid, UINTN *Count) {
  *Count = 0;
  // The first entry is read unconditionally, so a list has at least one. With Room 2, two entries
  // pass if the second carries the terminate flag; a valid third one gives EFI_OUT_OF_RESOURCES,
  // which also bounds the walk over a list without a terminator.
  for (;;) {
    const Descriptor &Entry = List[*Count];
    if (!Valid(Entry)) {
      return EFI_INVALID_PARAMETER;
    }
    (*Count)++;
    if (*Count > Room) {
      return EFI_OUT_OF_RESOURCES;
    }
    if ((Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      return EFI_SUCCESS;
    }
  }
}

// Every notification call is reported with what it returned, so a run can
// tell a failing notification from a quiet one.
void CallNotification(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
  EFI_STATUS Status = NotifyDescriptor->Notify(&Foundation.TablePointer,
                                               const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(NotifyDescriptor), Ppi->Ppi);
  CHAR8 Guid[37];
  GuidText(*NotifyDescriptor->Guid, Guid);
  PrintLine("rom: notification %a status %r", Guid, Status);
}

// Callback notifications run at once, inside the service that triggered them; others wait for
// DispatchPendingNotifications. With both type flags set the callback path wins. When the queue is
// full, the triggering service still returns success.
void Notify(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
  if ((NotifyDescriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0) {
    Foundation.Nesting++;
    CallNotification(NotifyDescriptor, Ppi);
    Foundation.Nesting--;
  } else if (Foundation.PendingCount < MaxPendingDispatch) {
    Foundation.Pending[Foundation.PendingCount++] = {NotifyDescriptor, Ppi};
  } else {
    PrintLine("rom: a dispatch notification was dropped: more than %d pending", static_cast<UINT32>(MaxPendingDispatch));
  }
}

// Notifications for the PPIs at database positions First..Last-1, to the
// notifications registered before the call.
void NotifyInstalled(UINTN First, UINTN Last) {
  // A callback may register more notifications. SvcNotifyPpi matches those against the installed
  // PPIs itself, so using the live count here could call them twice for the same PPI.
  UINTN NotifyCount = Foundation.NotifyCount;
  for (UINTN PpiIndex = First; PpiIndex < Last && PpiIndex < Foundation.PpiCount; PpiIndex++) {
    for (UINTN NotifyIndex = 0; NotifyIndex < NotifyCount; NotifyIndex++) {
      if (SameGuid(Foundation.Notifies[NotifyIndex]->Guid, Foundation.Ppis[PpiIndex]->Guid)) {
        Notify(Foundation.Notifies[NotifyIndex], Foundation.Ppis[PpiIndex]);
      }
    }
  }
}

// ---- the services ----------------------------------------------------------------

EFI_STATUS EFIAPI SvcInstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  return InstallPpi(PpiList);
}

// Swaps one descriptor in place, so the PPI keeps its position in the database. The old descriptor
// is found by address, not by GUID, and only notifications matching the new GUID hear of the
// change.
EFI_STATUS EFIAPI SvcReInstallPpi(const EFI_PEI_SERVICES **, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                  const EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
  if (OldPpi == nullptr || NewPpi == nullptr || (NewPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 ||
      NewPpi->Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Foundation.Nesting >= MaxNotificationNesting) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Foundation.PpiCount; Index++) {
    if (Foundation.Ppis[Index] == OldPpi) {
      Foundation.Ppis[Index] = NewPpi;
      NotifyInstalled(Index, Index + 1);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SvcLocatePpi(const EFI_PEI_SERVICES **, const EFI_GUID *Guid, UINTN Instance,
                               EFI_PEI_PPI_DESCRIPTOR **Descriptor, void **Ppi) {
  if (Guid == nullptr || Ppi == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Seen = 0;
  for (UINTN Index = 0; Index < Foundation.PpiCount; Index++) {
    const EFI_PEI_PPI_DESCRIPTOR *Entry = Foundation.Ppis[Index];
    if (!SameGuid(Entry->Guid, Guid)) {
      continue;
    }
    // Instance counts only entries with this GUID, from zero in database order: Instance 1 passes
    // over the first match and returns the second.
    if (Seen++ == Instance) {
      if (Descriptor != nullptr) {
        *Descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(Entry);
      }
      *Ppi = Entry->Ppi;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI SvcNotifyPpi(const EFI_PEI_SERVICES **, const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  if (NotifyList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Foundation.Nesting >= MaxNotificationNesting) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  EFI_STATUS Status = CountDescriptorList(
      NotifyList, MaxNotifications - Foundation.NotifyCount,
      [](const EFI_PEI_NOTIFY_DESCRIPTOR &Descriptor) {
        return (Descriptor.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 && Descriptor.Guid != nullptr &&
               Descriptor.Notify != nullptr;
      },
      &Count);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // The whole list is registered before any callback runs, so a PPI installed by one of these
  // callbacks reaches all of the new entries through NotifyInstalled.
  UINTN First = Foundation.NotifyCount;
  for (UINTN Index = 0; Index < Count; Index++) {
    Foundation.Notifies[Foundation.NotifyCount++] = &NotifyList[Index];
  }
  // A notification also hears of the matching PPIs already installed.
  UINTN PpiCount = Foundation.PpiCount;
  // PPIs added by a callback during this loop are left out through the count taken beforehand:
  // their installation already notified these entries, and they would otherwise be called again.
  for (UINTN NotifyIndex = First; NotifyIndex < First + Count; NotifyIndex++) {
    for (UINTN PpiIndex = 0; PpiIndex < PpiCount; PpiIndex++) {
      if (SameGuid(Foundation.Notifies[NotifyIndex]->Guid, Foundation.Ppis[PpiIndex]->Guid)) {
        Notify(Foundation.Notifies[NotifyIndex], Foundation.Ppis[PpiIndex]);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcGetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE *BootMode) {
  if (BootMode == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BootMode = Foundation.BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcSetBootMode(const EFI_PEI_SERVICES **, EFI_BOOT_MODE BootMode) {
  // The boot mode is held twice: SvcGetBootMode reads this copy, HOB readers the one in the
  // hand-off HOB, so both have to change together.
  Foundation.BootMode = BootMode;
  Foundation.Handoff->BootMode = BootMode;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcGetHobList(const EFI_PEI_SERVICES **, void **HobList) {
  if (HobList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HobList = Foundation.Handoff;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcCreateHob(const EFI_PEI_SERVICES **, UINT16 Type, UINT16 Length, void **Hob) {
  return CreateHob(Type, Length, Hob);
}

// Answers for services with differing parameter lists. It can ignore their arguments because under
// EFIAPI on IA-32 the caller clears the stack.
EFI_STATUS EFIAPI SvcNotFound() { return EFI_NOT_FOUND; }

EFI_STATUS EFIAPI SvcInstallPeiMemory(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS, UINT64) {
  // Permanent memory is there from the start on this machine.
  return EFI_SUCCESS;
}

// A successful allocation through the services, counted for the running module.
void CountAllocation(bool Pool, UINT32 Count, UINT32 Bytes) {
  ModuleFigures &Figures = Foundation.Figures;
  if (Figures.Name == nullptr) {
    return;
  }
  if (Pool) {
    Figures.PoolBytes += Count;
    Figures.PoolCalls++;
  } else {
    Figures.Pages += Count;
    Figures.PageCalls++;
  }
  if (Bytes > Figures.LargestBytes) {
    Figures.LargestBytes = Bytes;
  }
}

EFI_STATUS EFIAPI SvcAllocatePages(const EFI_PEI_SERVICES **, EFI_MEMORY_TYPE Type, UINTN Pages,
                                   EFI_PHYSICAL_ADDRESS *Memory) {
  EFI_STATUS Status = AllocatePages(Type, Pages, Memory);
  if (Status == EFI_SUCCESS) {
    // Pages that fit below the machine's memory top, so the byte count fits too.
    CountAllocation(false, static_cast<UINT32>(Pages), static_cast<UINT32>(Pages * EFI_PAGE_SIZE));
  }
  return Status;
}

EFI_STATUS EFIAPI SvcAllocatePool(const EFI_PEI_SERVICES **, UINTN Size, void **Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Pool lives in a memory-pool HOB, so one allocation is below 64 KiB.
  if (Size > 0xFFF8 - sizeof(EFI_HOB_GENERIC_HEADER)) {
    return EFI_OUT_OF_RESOURCES;
  }
  void *Hob = nullptr;
  if (CreateHob(EFI_HOB_TYPE_MEMORY_POOL, static_cast<UINT16>(Size + sizeof(EFI_HOB_GENERIC_HEADER)), &Hob) !=
      EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = static_cast<EFI_HOB_GENERIC_HEADER *>(Hob) + 1;
  CountAllocation(true, static_cast<UINT32>(Size), static_cast<UINT32>(Size));
  return EFI_SUCCESS;
}

void EFIAPI SvcCopyMem(void *Destination, const void *Source, UINTN Length) { CopyBytes(Destination, Source, Length); }

void EFIAPI SvcSetMem(void *Buffer, UINTN Size, UINT8 Value) { FillBytes(Buffer, Size, Value); }

// Status codes go to the serial port as diagnostic lines.
EFI_STATUS EFIAPI SvcReportStatusCode(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type,
                                      EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *,
                                      const EFI_STATUS_CODE_DATA *) {
  PrintLine("rom: status-code type 0x%08x value 0x%08x instance %u", Type, Value, Instance);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcResetSystem(const EFI_PEI_SERVICES **) {
  PrintLine("rom: error a module asked for a system reset");
  PowerOff();
}

EFI_STATUS EFIAPI SvcRegisterForShadow(EFI_PEI_FILE_HANDLE Handle) {
  auto *File = static_cast<ModuleFile *>(Handle);
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (File->ShadowRequested || File->Shadowed) {
    return EFI_ALREADY_STARTED;
  }
  File->ShadowRequested = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SvcFreePages(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS, UINTN) {
  // PEI never takes pages back.
  return EFI_UNSUPPORTED;
}

template <typename Function>
Function NotFoundService() {
  return reinterpret_cast<Function>(reinterpret_cast<void *>(&SvcNotFound));
}

}  // namespace

// Has to run before any service is called, since Handoff is null until then. It fills the services
// table, starts the HOB list with the hand-off HOB and a terminator, and publishes the services
// pointer last.
void InitializePeiFoundation(EFI_BOOT_MODE BootMode, UINT32 MemoryTop) {
  EFI_PEI_SERVICES &Table = Foundation.Table;
  Table.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  Table.Hdr.Revision = (1u << 16) | 70;
  Table.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
  Table.InstallPpi = SvcInstallPpi;
  Table.ReInstallPpi = SvcReInstallPpi;
  Table.LocatePpi = SvcLocatePpi;
  Table.NotifyPpi = SvcNotifyPpi;
  Table.GetBootMode = SvcGetBootMode;
  Table.SetBootMode = SvcSetBootMode;
  Table.GetHobList = SvcGetHobList;
  Table.CreateHob = SvcCreateHob;
  // No firmware volumes: the images come straight from the ROM.
  Table.FfsFindNextVolume = NotFoundService<decltype(Table.FfsFindNextVolume)>();
  Table.FfsFindNextFile = NotFoundService<decltype(Table.FfsFindNextFile)>();
  Table.FfsFindSectionData = NotFoundService<decltype(Table.FfsFindSectionData)>();
  Table.InstallPeiMemory = SvcInstallPeiMemory;
  Table.AllocatePages = SvcAllocatePages;
  Table.AllocatePool = SvcAllocatePool;
  Table.CopyMem = SvcCopyMem;
  Table.SetMem = SvcSetMem;
  Table.ReportStatusCode = SvcReportStatusCode;
  Table.ResetSystem = SvcResetSystem;
  Table.FfsFindFileByName = NotFoundService<decltype(Table.FfsFindFileByName)>();
  Table.FfsGetFileInfo = NotFoundService<decltype(Table.FfsGetFileInfo)>();
  Table.FfsGetVolumeInfo = NotFoundService<decltype(Table.FfsGetVolumeInfo)>();
  Table.RegisterForShadow = SvcRegisterForShadow;
  Table.FindSectionData3 = NotFoundService<decltype(Table.FindSectionData3)>();
  Table.FfsGetFileInfo2 = NotFoundService<decltype(Table.FfsGetFileInfo2)>();
  Table.FreePages = SvcFreePages;
  Foundation.TablePointer = &Foundation.Table;
  Foundation.BootMode = BootMode;

  auto *Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(static_cast<UINTN>(HobListBase));
  ZeroBytes(Handoff, sizeof(*Handoff) + sizeof(EFI_HOB_GENERIC_HEADER));
  Handoff->Header.HobType = EFI_HOB_TYPE_HANDOFF;
  Handoff->Header.HobLength = sizeof(*Handoff);
  Handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Handoff->BootMode = BootMode;
  Handoff->EfiMemoryTop = MemoryTop;
  Handoff->EfiMemoryBottom = HobListBase;
  Handoff->EfiFreeMemoryTop = MemoryTop;
  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Handoff + 1);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
  Handoff->EfiEndOfHobList = reinterpret_cast<UINTN>(End);
  Handoff->EfiFreeMemoryBottom = Handoff->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
  Foundation.Handoff = Handoff;

  *reinterpret_cast<const EFI_PEI_SERVICES ***>(static_cast<UINTN>(IdtBase - sizeof(void *))) =
      &Foundation.TablePointer;
}

const EFI_PEI_SERVICES **PeiServices() { return &Foundation.TablePointer; }

void *HobListStart() { return Foundation.Handoff; }

// Adds the whole list or nothing, since the check finishes before the first slot is written.
// Duplicate GUIDs are accepted and become further instances.
EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  if (PpiList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Foundation.Nesting >= MaxNotificationNesting) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Count = 0;
  EFI_STATUS Status = CountDescriptorList(
      PpiList, MaxPpis - Foundation.PpiCount,
      [](const EFI_PEI_PPI_DESCRIPTOR &Descriptor) {
        return (Descriptor.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 && Descriptor.Guid != nullptr;
      },
      &Count);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINTN First = Foundation.PpiCount;
  for (UINTN Index = 0; Index < Count; Index++) {
    Foundation.Ppis[Foundation.PpiCount++] = &PpiList[Index];
  }
  // All entries are in the database by now, so a callback for the first PPI can already locate the
  // last one of the same list.
  NotifyInstalled(First, First + Count);
  return EFI_SUCCESS;
}

EFI_STATUS LocatePpi(const EFI_GUID *Guid, UINTN Instance, void **Ppi) {
  return SvcLocatePpi(PeiServices(), Guid, Instance, nullptr, Ppi);
}

// Hands out pages downward from the free top. Zero pages succeed and return the current top, and
// the contents of the pages are not cleared here.
EFI_STATUS AllocatePages(EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || !IsPeiPageMemoryType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Foundation.Handoff;
  UINT64 Free = Handoff->EfiFreeMemoryTop - PageMemoryBottom;
  // Comparing page counts avoids multiplying an unchecked value: with 0x5000 bytes free, 5 pages
  // pass and 6 fail, and a huge Pages cannot wrap the byte count.
  if (static_cast<UINT64>(Pages) > Free / EFI_PAGE_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 Bytes = static_cast<UINT64>(Pages) * EFI_PAGE_SIZE;
  // Every page allocation is described by a memory-allocation HOB.
  void *Hob = nullptr;
  // The HOB comes first because creating it can fail; the free top is lowered only once the
  // allocation can be described.
  if (CreateHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(EFI_HOB_MEMORY_ALLOCATION), &Hob) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  // With the free top at 0x800000, 3 pages lower it to 0x7FD000, which is both the start of the
  // range and the returned address.
  Handoff->EfiFreeMemoryTop -= Bytes;
  auto *Allocation = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hob);
  Allocation->AllocDescriptor.MemoryBaseAddress = Handoff->EfiFreeMemoryTop;
  Allocation->AllocDescriptor.MemoryLength = Bytes;
  Allocation->AllocDescriptor.MemoryType = Type;
  *Memory = Handoff->EfiFreeMemoryTop;
  Foundation.LastPages = *Memory;
  return EFI_SUCCESS;
}

EFI_PHYSICAL_ADDRESS LastPageAllocation() { return Foundation.LastPages; }

void BeginModuleFigures(const CHAR8 *Name) {
  ZeroBytes(&Foundation.Figures, sizeof(Foundation.Figures));
  Foundation.Figures.Name = Name;
}

ModuleFigures &RunningModuleFigures() { return Foundation.Figures; }

// 5 bytes of data after the 24-byte GUID HOB header give 29, which CreateHob rounds to 32. A
// reader therefore sees 3 zero bytes after the data and cannot learn the exact length from
// HobLength.
EFI_STATUS AddGuidHob(const EFI_GUID *Guid, const void *Data, UINT16 Length) {
  void *Hob = nullptr;
  EFI_STATUS Status = CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(sizeof(EFI_HOB_GUID_TYPE) + Length),
                                &Hob);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  auto *GuidHob = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  CopyBytes(&GuidHob->Name, Guid, sizeof(EFI_GUID));
  CopyBytes(GuidHob + 1, Data, Length);
  return EFI_SUCCESS;
}

void DispatchPendingNotifications() {
  // A notification may queue more; each entry runs once, in order.
  for (UINTN Index = 0; Index < Foundation.PendingCount; Index++) {
    PendingDispatch Entry = Foundation.Pending[Index];
    CallNotification(Entry.Notify, Entry.Ppi);
  }
  // The loop reads PendingCount afresh on each pass, which gives entries queued by a running
  // notification their turn. Resetting it any earlier would lose them.
  Foundation.PendingCount = 0;
}

}  // namespace machine
