// The emulated PEI foundation. See PeiCore.h.
#include "PeiCore.h"

#include <Platform/Common/Text.h>
#include <Platform/Common/Trace.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Fill of freshly handed-out pages and pool: the foundation does not clear
// memory, so code that relies on zeroed allocations shows up in tests.
constexpr UINT8 FreshMemoryFill = 0xAF;

// Nesting of notifications that install PPIs from inside a callback.
constexpr UINTN MaxNotificationNesting = 64;

// Frees what AllocatePages obtained from std::aligned_alloc; that memory must go back through
// std::free, not delete.
struct FreeDeleter {
  void operator()(void *Pointer) const { std::free(Pointer); }
};
using PageMemory = std::unique_ptr<void, FreeDeleter>;

// Counts the entries of a descriptor list up to and including the one that
// ends it, checking each with Valid: EFI_INVALID_PARAMETER for a bad entry,
// EFI_OUT_OF_RESOURCES when the list is longer than Room.
template <typename Descriptor, typename Check>
EFI_STATUS CountDescriptorList(const Descriptor *List, UINTN Room, Check Valid, UINTN &Count) {
  // Count includes the terminating entry, so a one-entry list gives 1. At most Room + 1 entries
  // are read: with Room 2 and a longer list, the third entry makes Count 3 and the walk stops.
  // This also bounds a list whose terminator flag is absent. Validity is tested before room, so a
  // bad entry is reported as such even in a full database.
  Count = 0;
  for (;;) {
    const Descriptor &Entry = List[Count];
    if (!Valid(Entry)) {
      return EFI_INVALID_PARAMETER;
    }
    Count++;
    if (Count > Room) {
      return EFI_OUT_OF_RESOURCES;
    }
    if ((Entry.Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      return EFI_SUCCESS;
    }
  }
}

}  // namespace

struct PeiCore::Impl {
  // A module's handle is the address of its ModuleFile. Files holds them by unique_ptr so the
  // handles stay valid when the vector grows.
  struct ModuleFile {
    std::string Name;
    ShadowState State = ShadowState::NotRegistered;
  };
  // A dispatch-type notification waiting for DispatchPendingNotifications. It holds pointers, so
  // both descriptors must still exist when the queue is run, not just when the PPI is installed.
  struct PendingDispatch {
    const EFI_PEI_NOTIFY_DESCRIPTOR *Notify;
    const EFI_PEI_PPI_DESCRIPTOR *Ppi;
  };

  // Back pointer to the public object, needed because NotifyPpi reads the NotifyExistingPpis
  // setting there.
  PeiCore *Owner = nullptr;
  PeiCoreLimits Limits;
  // Null when the caller supplied the hardware; then the caller must keep it alive until the core
  // is gone, because the destructor still uses it through Hardware.
  std::unique_ptr<SimpleHostPlatform> OwnedHardware;
  SimpleHostPlatform *Hardware = nullptr;
  // What InstallHostPlatform returned when this core became active; the destructor puts it back.
  HostPlatform *PreviousPlatform = nullptr;

  EFI_PEI_SERVICES Table{};
  // Modules receive &TablePointer, a pointer to this pointer, as PEI services are passed by double
  // indirection.
  const EFI_PEI_SERVICES *TablePointer = nullptr;

  std::vector<const EFI_PEI_PPI_DESCRIPTOR *> Ppis;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR *> Notifies;
  // The module that registered each entry of Notifies.
  std::vector<std::string> NotifyOwners;
  // Descriptors and GUIDs made by InstallPpi(Guid, Ppi). The database points at them, hence one
  // heap object apiece, whose address does not change when these vectors grow.
  std::vector<std::unique_ptr<EFI_PEI_PPI_DESCRIPTOR>> OwnedDescriptors;
  std::vector<std::unique_ptr<EFI_GUID>> OwnedGuids;
  std::vector<PendingDispatch> Pending;
  // Callback notifications currently on the call stack. Installing, reinstalling and registering
  // are refused once it reaches MaxNotificationNesting.
  UINTN Nesting = 0;

  // Allocated as UINT64 so that the list starts on an 8-byte boundary; with lengths rounded to 8,
  // the HOBs that CreateHob appends stay aligned too.
  std::unique_ptr<UINT64[]> HobBuffer;
  UINTN HobCapacity = 0;

  std::vector<PageAllocation> Allocations;
  std::vector<PageMemory> AllocatedMemory;
  UINT64 FreeBytes = 0;
  UINT64 BytesInUse = 0;
  std::string Running;
  std::vector<ModuleMemoryFigures> Figures;

  BoundedLog<StatusCodeRecord> Codes;
  BoundedLog<NotificationRecord> Notifications;
  UINTN Resets = 0;
  std::vector<std::unique_ptr<ModuleFile>> Files;

  // The cores alive, the newest last; it is the one the hardware facade
  // shows. A service finds its own core from the services pointer it gets,
  // so an older core still answers for itself.
  static std::vector<Impl *> &Live() {
    // A function-local static is built on first use, so the list exists whenever the first core is
    // made, whatever the order of static initialisation.
    static std::vector<Impl *> Cores;
    return Cores;
  }
  static Impl &From(const EFI_PEI_SERVICES **Services) {
    for (Impl *Core : Live()) {
      // The address of the pointer is compared, not the table it points to. A caller that passes a
      // copy of the services pointer matches no core and ends at the fallback below.
      if (&Core->TablePointer == Services) {
        return *Core;
      }
    }
    // An unknown services pointer is answered by the newest core. At least one core must be alive
    // here, since back() on an empty vector is undefined.
    return *Live().back();
  }
  // For services that receive no services pointer: a handle is an object address, so it can belong
  // to just one of the live cores.
  static ModuleFile *FindAnyFile(EFI_PEI_FILE_HANDLE Handle) {
    for (Impl *Core : Live()) {
      if (ModuleFile *File = Core->FindFile(Handle)) {
        return File;
      }
    }
    return nullptr;
  }

  // ---- HOB list ----
  UINT8 *HobBase() { return reinterpret_cast<UINT8 *>(HobBuffer.get()); }
  EFI_HOB_HANDOFF_INFO_TABLE *Phit() { return reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(HobBase()); }
  // The end marker's position is kept in the hand-off table as a 64-bit address and is looked up
  // there, so CreateHob must update that field whenever it moves the marker.
  EFI_HOB_GENERIC_HEADER *EndHob() {
    return reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(static_cast<UINTN>(Phit()->EfiEndOfHobList));
  }

  void InitHobList() {
    // Rounds up to a multiple of 8, because the buffer is allocated in UINT64 units: 1001 becomes
    // 1008, while 1000 stays 1000.
    HobCapacity = (Limits.HobListBytes + 7) & ~static_cast<UINTN>(7);
    // A limit that is too small is raised to the smallest usable list, a hand-off table and an end
    // marker. The memset below relies on that much room.
    if (HobCapacity < sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER)) {
      HobCapacity = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER);
    }
    // Only the hand-off table and the end marker are cleared: every HOB
    // created later clears its own bytes, and pool is filled when it is
    // handed out, so the rest of the megabyte is never touched unless used.
    HobBuffer = std::make_unique_for_overwrite<UINT64[]>(HobCapacity / 8);
    std::memset(HobBase(), 0, sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER));
    EFI_HOB_HANDOFF_INFO_TABLE *Handoff = Phit();
    Handoff->Header.HobType = EFI_HOB_TYPE_HANDOFF;
    Handoff->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    Handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
    Handoff->BootMode = BOOT_WITH_FULL_CONFIGURATION;
    Handoff->EfiMemoryBottom = reinterpret_cast<UINTN>(HobBase());
    // Bottom and top span the whole buffer. The free range starts after the end marker and grows
    // smaller from below as CreateHob appends; the top does not move.
    Handoff->EfiMemoryTop = reinterpret_cast<UINTN>(HobBase()) + HobCapacity;
    Handoff->EfiFreeMemoryTop = Handoff->EfiMemoryTop;
    auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(HobBase() + sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
    End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
    End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
    Handoff->EfiEndOfHobList = reinterpret_cast<UINTN>(End);
    Handoff->EfiFreeMemoryBottom = Handoff->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
  }

  // Appends a HOB by overwriting the end marker with it and writing a new marker behind. On
  // failure the list is unchanged. HOBs do not move once made, so the returned pointer stays good
  // as long as the core lives.
  EFI_STATUS CreateHob(UINT16 Type, UINT16 Length, void **Hob) {
    if (Hob == nullptr || Length < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Rounded = (static_cast<UINTN>(Length) + 7) & ~static_cast<UINTN>(7);
    // HobLength is a 16-bit field. A Length of 0xFFF9 or more would round to 0x10000 and be stored
    // as 0; 0xFFF8 is the largest multiple of 8 that fits.
    if (Rounded > 0xFFF8) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT8 *Position = reinterpret_cast<UINT8 *>(EndHob());
    UINTN Used = static_cast<UINTN>(Position - HobBase());
    // Used is the offset of the old end marker, whose 8 bytes are reused, so the new HOB and one
    // new marker must fit from there. For Length 20, Rounded is 24 and 32 bytes are needed after
    // Used.
    if (Used + Rounded + sizeof(EFI_HOB_GENERIC_HEADER) > HobCapacity) {
      return EFI_OUT_OF_RESOURCES;
    }
    // Clears padding as well as the body, so bytes added by rounding read as zero. This overwrites
    // the old end marker and must come before the header is filled in.
    std::memset(Position, 0, Rounded);
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Position);
    Header->HobType = Type;
    // The rounded length is stored, not the requested one, because readers find the next HOB by
    // adding HobLength to the current address.
    Header->HobLength = static_cast<UINT16>(Rounded);
    auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Position + Rounded);
    End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
    End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
    End->Reserved = 0;
    Phit()->EfiEndOfHobList = reinterpret_cast<UINTN>(End);
    Phit()->EfiFreeMemoryBottom = Phit()->EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
    *Hob = Header;
    return EFI_SUCCESS;
  }

  // ---- PPI database and notifications ----
  void CallNotification(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
    // Recorded before the call, so notifications nested inside it keep the
    // order in which they started.
    UINTN Slot = Notifications.size();
    Notifications.push_back({*NotifyDescriptor->Guid, NotifyDescriptor->Notify, EFI_SUCCESS});
    if (Tracing()) {
      TraceLine("notification " + GuidText(*NotifyDescriptor->Guid) + " called");
    }
    // The notification's allocations count for the module that registered it.
    std::string Caller = Running;
    for (UINTN Index = 0; Index < Notifies.size(); Index++) {
      if (Notifies[Index] == NotifyDescriptor) {
        Running = NotifyOwners[Index];
        break;
      }
    }
    EFI_STATUS Status =
        NotifyDescriptor->Notify(&TablePointer, const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(NotifyDescriptor), Ppi->Ppi);
    Running = std::move(Caller);
    Notifications[Slot].Status = Status;
    if (Tracing()) {
      TraceLine("notification " + GuidText(*NotifyDescriptor->Guid) + " status " + TraceStatus(Status));
    }
  }

  void CountAllocation(bool Pool, UINT64 Count, UINT64 Bytes) {
    if (Running.empty()) {
      return;
    }
    auto Entry = std::find_if(Figures.begin(), Figures.end(),
                              [&](const ModuleMemoryFigures &Module) { return Module.Module == Running; });
    if (Entry == Figures.end()) {
      Figures.push_back({Running, {}});
      Entry = Figures.end() - 1;
    }
    PeiMemoryFigures &Counted = Entry->Figures;
    (Pool ? Counted.PoolBytes : Counted.Pages) += Count;
    (Pool ? Counted.PoolCalls : Counted.PageCalls)++;
    Counted.LargestBytes = std::max(Counted.LargestBytes, Bytes);
  }
  void Notify(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, const EFI_PEI_PPI_DESCRIPTOR *Ppi) {
    if ((NotifyDescriptor->Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0) {
      Nesting++;
      CallNotification(NotifyDescriptor, Ppi);
      Nesting--;
    } else {
      Pending.push_back({NotifyDescriptor, Ppi});
    }
  }

  // Notifications for the PPIs at database positions First..Last-1, to the
  // notifications registered before the call.
  void NotifyInstalled(UINTN First, UINTN Last) {
    // Registrations added by a callback during the loops lie beyond NotifyCount and are not
    // visited here; NotifyPpi deals with existing PPIs for them according to the owner's setting.
    UINTN NotifyCount = Notifies.size();
    for (UINTN PpiIndex = First; PpiIndex < Last && PpiIndex < Ppis.size(); PpiIndex++) {
      for (UINTN NotifyIndex = 0; NotifyIndex < NotifyCount && NotifyIndex < Notifies.size(); NotifyIndex++) {
        // Both pointers are read again from the vectors on each pass, since a callback may grow
        // the vectors or replace this very entry through ReInstallPpi.
        const EFI_PEI_PPI_DESCRIPTOR *Ppi = Ppis[PpiIndex];
        const EFI_PEI_NOTIFY_DESCRIPTOR *Registered = Notifies[NotifyIndex];
        if (SameGuid(*Registered->Guid, *Ppi->Guid)) {
          Notify(Registered, Ppi);
        }
      }
    }
  }

  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
    if (PpiList == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (Nesting >= MaxNotificationNesting) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The whole list is checked before anything is installed.
    UINTN Count = 0;
    EFI_STATUS Status = CountDescriptorList(
        PpiList, Ppis.size() < Limits.MaxPpis ? Limits.MaxPpis - Ppis.size() : 0,
        [](const EFI_PEI_PPI_DESCRIPTOR &Descriptor) {
          return (Descriptor.Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) != 0 && Descriptor.Guid != nullptr;
        },
        Count);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    UINTN First = Ppis.size();
    for (UINTN Index = 0; Index < Count; Index++) {
      Ppis.push_back(&PpiList[Index]);
      if (Tracing()) {
        TraceLine("ppi install " + GuidText(*PpiList[Index].Guid));
      }
    }
    NotifyInstalled(First, First + Count);
    return EFI_SUCCESS;
  }

  EFI_STATUS ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
    if (OldPpi == nullptr || NewPpi == nullptr || (NewPpi->Flags & EFI_PEI_PPI_DESCRIPTOR_PPI) == 0 ||
        NewPpi->Guid == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (Nesting >= MaxNotificationNesting) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN Index = 0; Index < Ppis.size(); Index++) {
      if (Ppis[Index] == OldPpi) {
        Ppis[Index] = NewPpi;
        if (Tracing()) {
          TraceLine("ppi reinstall " + GuidText(*NewPpi->Guid));
        }
        NotifyInstalled(Index, Index + 1);
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }

  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
    if (NotifyList == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (Nesting >= MaxNotificationNesting) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Count = 0;
    EFI_STATUS Status = CountDescriptorList(
        NotifyList,
        Notifies.size() < Limits.MaxNotifications ? Limits.MaxNotifications - Notifies.size() : 0,
        [](const EFI_PEI_NOTIFY_DESCRIPTOR &Descriptor) {
          return (Descriptor.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES) != 0 && Descriptor.Guid != nullptr &&
                 Descriptor.Notify != nullptr;
        },
        Count);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    UINTN First = Notifies.size();
    for (UINTN Index = 0; Index < Count; Index++) {
      Notifies.push_back(&NotifyList[Index]);
      NotifyOwners.push_back(Running);
      if (Tracing()) {
        TraceLine("notification " + GuidText(*NotifyList[Index].Guid) + " registered");
      }
    }
    if (Owner->NotifyExistingPpis) {
      UINTN PpiCount = Ppis.size();
      for (UINTN NotifyIndex = First; NotifyIndex < First + Count; NotifyIndex++) {
        for (UINTN PpiIndex = 0; PpiIndex < PpiCount && PpiIndex < Ppis.size(); PpiIndex++) {
          if (SameGuid(*Notifies[NotifyIndex]->Guid, *Ppis[PpiIndex]->Guid)) {
            Notify(Notifies[NotifyIndex], Ppis[PpiIndex]);
          }
        }
      }
    }
    return EFI_SUCCESS;
  }

  EFI_STATUS LocatePpi(const EFI_GUID *Guid, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **Descriptor, void **Ppi) {
    if (Guid == nullptr || Ppi == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    UINTN Seen = 0;
    for (const EFI_PEI_PPI_DESCRIPTOR *Entry : Ppis) {
      if (!SameGuid(*Entry->Guid, *Guid)) {
        continue;
      }
      // Counts just the entries with this GUID, from 0 in database order. With Instance 1 the
      // first match compares 0 and is passed over, and the second compares 1 and is returned.
      if (Seen++ == Instance) {
        // The descriptor is optional output; callers such as FindPpi pass null when they want the
        // interface alone.
        if (Descriptor != nullptr) {
          *Descriptor = const_cast<EFI_PEI_PPI_DESCRIPTOR *>(Entry);
        }
        *Ppi = Entry->Ppi;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }

  // ---- memory ----
  EFI_STATUS AllocatePages(EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory) {
    if (Memory == nullptr || !IsPeiPageMemoryType(Type)) {
      return EFI_INVALID_PARAMETER;
    }
    if (static_cast<UINT64>(Pages) > FreeBytes / EFI_PAGE_SIZE) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT64 Bytes = static_cast<UINT64>(Pages) * EFI_PAGE_SIZE;
    UINT64 HostBytes = Bytes == 0 ? EFI_PAGE_SIZE : Bytes;
    if (HostBytes > SIZE_MAX) {
      return EFI_OUT_OF_RESOURCES;
    }
    void *HostMemory = std::aligned_alloc(EFI_PAGE_SIZE, static_cast<size_t>(HostBytes));
    if (HostMemory == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    PageMemory Owned(HostMemory);
    // Every page allocation is described by a memory-allocation HOB.
    void *Hob = nullptr;
    if (CreateHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(EFI_HOB_MEMORY_ALLOCATION), &Hob) != EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    auto *Allocation = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hob);
    Allocation->AllocDescriptor.MemoryBaseAddress = reinterpret_cast<UINTN>(HostMemory);
    Allocation->AllocDescriptor.MemoryLength = Bytes;
    Allocation->AllocDescriptor.MemoryType = Type;
    std::memset(HostMemory, FreshMemoryFill, static_cast<size_t>(HostBytes));
    FreeBytes -= Bytes;
    BytesInUse += Bytes;
    Allocations.push_back({reinterpret_cast<UINTN>(HostMemory), Pages, Type});
    AllocatedMemory.push_back(std::move(Owned));
    CountAllocation(false, Pages, Bytes);
    *Memory = reinterpret_cast<UINTN>(HostMemory);
    return EFI_SUCCESS;
  }

  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
    for (UINTN Index = 0; Index < Allocations.size(); Index++) {
      // Address and page count must both match one allocation. Freeing part of a block, or freeing
      // it twice, gives EFI_NOT_FOUND and changes nothing.
      if (Allocations[Index].Address == Memory && Allocations[Index].Pages == Pages) {
        UINT64 Bytes = static_cast<UINT64>(Pages) * EFI_PAGE_SIZE;
        FreeBytes += Bytes;
        BytesInUse -= Bytes;
        Allocations.erase(Allocations.begin() + static_cast<std::ptrdiff_t>(Index));
        // Erasing the owner is what returns the pages to the host; the same index is used because
        // the two vectors run in parallel.
        AllocatedMemory.erase(AllocatedMemory.begin() + static_cast<std::ptrdiff_t>(Index));
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }

  EFI_STATUS AllocatePool(UINTN Size, void **Buffer) {
    if (Buffer == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Pool lives in a memory-pool HOB, so one allocation is below 64 KiB.
    if (Size > 0xFFF8 - sizeof(EFI_HOB_GENERIC_HEADER)) {
      return EFI_OUT_OF_RESOURCES;
    }
    void *Hob = nullptr;
    EFI_STATUS Status =
        CreateHob(EFI_HOB_TYPE_MEMORY_POOL, static_cast<UINT16>(Size + sizeof(EFI_HOB_GENERIC_HEADER)), &Hob);
    if (Status != EFI_SUCCESS) {
      return EFI_OUT_OF_RESOURCES;
    }
    void *Data = static_cast<EFI_HOB_GENERIC_HEADER *>(Hob) + 1;
    std::memset(Data, FreshMemoryFill, Size);
    CountAllocation(true, Size, Size);
    *Buffer = Data;
    return EFI_SUCCESS;
  }

  // ---- files ----
  ModuleFile *FindFile(EFI_PEI_FILE_HANDLE Handle) const {
    for (const auto &File : Files) {
      // The handle is compared and not dereferenced, so a null or foreign handle simply is not
      // found.
      if (File.get() == Handle) {
        return File.get();
      }
    }
    return nullptr;
  }

  // ---- the services ----
  static EFI_STATUS EFIAPI SvcInstallPpi(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *List) {
    return From(Services).InstallPpi(List);
  }
  static EFI_STATUS EFIAPI SvcReInstallPpi(const EFI_PEI_SERVICES **Services, const EFI_PEI_PPI_DESCRIPTOR *Old,
                                           const EFI_PEI_PPI_DESCRIPTOR *New) {
    return From(Services).ReInstallPpi(Old, New);
  }
  static EFI_STATUS EFIAPI SvcLocatePpi(const EFI_PEI_SERVICES **Services, const EFI_GUID *Guid, UINTN Instance,
                                        EFI_PEI_PPI_DESCRIPTOR **Descriptor, void **Ppi) {
    return From(Services).LocatePpi(Guid, Instance, Descriptor, Ppi);
  }
  static EFI_STATUS EFIAPI SvcNotifyPpi(const EFI_PEI_SERVICES **Services, const EFI_PEI_NOTIFY_DESCRIPTOR *List) {
    return From(Services).NotifyPpi(List);
  }
  static EFI_STATUS EFIAPI SvcGetBootMode(const EFI_PEI_SERVICES **Services, EFI_BOOT_MODE *BootMode) {
    if (BootMode == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *BootMode = From(Services).Phit()->BootMode;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcSetBootMode(const EFI_PEI_SERVICES **Services, EFI_BOOT_MODE BootMode) {
    From(Services).Phit()->BootMode = BootMode;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcGetHobList(const EFI_PEI_SERVICES **Services, void **HobList) {
    if (HobList == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    *HobList = From(Services).HobBase();
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcCreateHob(const EFI_PEI_SERVICES **Services, UINT16 Type, UINT16 Length,
                                        void **Hob) {
    return From(Services).CreateHob(Type, Length, Hob);
  }
  static EFI_STATUS EFIAPI SvcFfsFindNextVolume(const EFI_PEI_SERVICES **, UINTN, EFI_PEI_FV_HANDLE *Volume) {
    return Volume == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SvcFfsFindNextFile(const EFI_PEI_SERVICES **, EFI_FV_FILETYPE, EFI_PEI_FV_HANDLE,
                                              EFI_PEI_FILE_HANDLE *) {
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SvcFfsFindSectionData(const EFI_PEI_SERVICES **, EFI_SECTION_TYPE, EFI_PEI_FILE_HANDLE,
                                                 void **) {
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SvcInstallPeiMemory(const EFI_PEI_SERVICES **, EFI_PHYSICAL_ADDRESS, UINT64) {
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcAllocatePages(const EFI_PEI_SERVICES **Services, EFI_MEMORY_TYPE Type, UINTN Pages,
                                            EFI_PHYSICAL_ADDRESS *Memory) {
    return From(Services).AllocatePages(Type, Pages, Memory);
  }
  static EFI_STATUS EFIAPI SvcAllocatePool(const EFI_PEI_SERVICES **Services, UINTN Size, void **Buffer) {
    return From(Services).AllocatePool(Size, Buffer);
  }
  static void EFIAPI SvcCopyMem(void *Destination, const void *Source, UINTN Length) {
    if (Length != 0) {
      std::memmove(Destination, Source, Length);
    }
  }
  static void EFIAPI SvcSetMem(void *Buffer, UINTN Size, UINT8 Value) {
    if (Size != 0) {
      std::memset(Buffer, Value, Size);
    }
  }
  static EFI_STATUS EFIAPI SvcReportStatusCode(const EFI_PEI_SERVICES **Services, EFI_STATUS_CODE_TYPE Type,
                                               EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                               const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Data) {
    StatusCodeRecord Record;
    Record.Type = Type;
    Record.Value = Value;
    Record.Instance = Instance;
    if (CallerId != nullptr) {
      Record.CallerId = *CallerId;
    }
    if (Data != nullptr) {
      const auto *Bytes = reinterpret_cast<const UINT8 *>(Data);
      Record.Data.assign(Bytes, Bytes + static_cast<UINTN>(Data->HeaderSize) + Data->Size);
    }
    if (Tracing()) {
      char Text[64];
      std::snprintf(Text, sizeof(Text), "statuscode type 0x%08X value 0x%08X instance %u", Type, Value, Instance);
      TraceLine(Text);
    }
    From(Services).Codes.push_back(std::move(Record));
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcResetSystem(const EFI_PEI_SERVICES **Services) {
    From(Services).Resets++;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcFfsFindFileByName(const EFI_GUID *, EFI_PEI_FV_HANDLE, EFI_PEI_FILE_HANDLE *) {
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SvcFfsGetFileInfo(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO *) {
    return EFI_INVALID_PARAMETER;
  }
  static EFI_STATUS EFIAPI SvcFfsGetVolumeInfo(EFI_PEI_FV_HANDLE, EFI_FV_INFO *) { return EFI_INVALID_PARAMETER; }
  static EFI_STATUS EFIAPI SvcRegisterForShadow(EFI_PEI_FILE_HANDLE Handle) {
    ModuleFile *File = FindAnyFile(Handle);
    if (File == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (File->State != ShadowState::NotRegistered) {
      return EFI_ALREADY_STARTED;
    }
    File->State = ShadowState::Registered;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI SvcFindSectionData3(const EFI_PEI_SERVICES **, EFI_SECTION_TYPE, UINTN,
                                               EFI_PEI_FILE_HANDLE, void **, UINT32 *) {
    return EFI_NOT_FOUND;
  }
  static EFI_STATUS EFIAPI SvcFfsGetFileInfo2(EFI_PEI_FILE_HANDLE, EFI_FV_FILE_INFO2 *) {
    return EFI_INVALID_PARAMETER;
  }
  static void EFIAPI SvcResetSystem2(EFI_RESET_TYPE, EFI_STATUS, UINTN, void *) { Live().back()->Resets++; }
  static EFI_STATUS EFIAPI SvcFreePages(const EFI_PEI_SERVICES **Services, EFI_PHYSICAL_ADDRESS Memory,
                                        UINTN Pages) {
    return From(Services).FreePages(Memory, Pages);
  }

  void InitTable() {
    Table.Hdr.Signature = PEI_SERVICES_SIGNATURE;
    // Major version in the upper 16 bits and minor in the lower: 1 and 70 give 0x00010046.
    Table.Hdr.Revision = (1u << 16) | 70u;
    Table.Hdr.HeaderSize = sizeof(EFI_PEI_SERVICES);
    Table.InstallPpi = SvcInstallPpi;
    Table.ReInstallPpi = SvcReInstallPpi;
    Table.LocatePpi = SvcLocatePpi;
    Table.NotifyPpi = SvcNotifyPpi;
    Table.GetBootMode = SvcGetBootMode;
    Table.SetBootMode = SvcSetBootMode;
    Table.GetHobList = SvcGetHobList;
    Table.CreateHob = SvcCreateHob;
    Table.FfsFindNextVolume = SvcFfsFindNextVolume;
    Table.FfsFindNextFile = SvcFfsFindNextFile;
    Table.FfsFindSectionData = SvcFfsFindSectionData;
    Table.InstallPeiMemory = SvcInstallPeiMemory;
    Table.AllocatePages = SvcAllocatePages;
    Table.AllocatePool = SvcAllocatePool;
    Table.CopyMem = SvcCopyMem;
    Table.SetMem = SvcSetMem;
    Table.ReportStatusCode = SvcReportStatusCode;
    Table.ResetSystem = SvcResetSystem;
    // These two interfaces are left out, so code run against this table must not call through
    // them.
    Table.CpuIo = nullptr;
    Table.PciCfg = nullptr;
    Table.FfsFindFileByName = SvcFfsFindFileByName;
    Table.FfsGetFileInfo = SvcFfsGetFileInfo;
    Table.FfsGetVolumeInfo = SvcFfsGetVolumeInfo;
    Table.RegisterForShadow = SvcRegisterForShadow;
    Table.FindSectionData3 = SvcFindSectionData3;
    Table.FfsGetFileInfo2 = SvcFfsGetFileInfo2;
    Table.ResetSystem2 = SvcResetSystem2;
    Table.FreePages = SvcFreePages;
    TablePointer = &Table;
  }
};

namespace {
// Shared by both constructors, which must set State.Hardware first. Limits are stored before
// InitHobList reads them, and the table is ready before the hardware learns of it. Registering in
// Live comes last and makes this the newest core, the one used as fallback.
void Activate(PeiCore *Owner, PeiCore::Impl &State, PeiCoreLimits Limits) {
  State.Owner = Owner;
  State.Limits = Limits;
  State.FreeBytes = Limits.MemoryBytes;
  State.InitTable();
  State.InitHobList();
  State.PreviousPlatform = InstallHostPlatform(State.Hardware);
  State.Hardware->SetPeiServices(&State.TablePointer);
  PeiCore::Impl::Live().push_back(&State);
}
}  // namespace

PeiCore::PeiCore(PeiCoreLimits Limits) : State(std::make_unique<Impl>()) {
  State->OwnedHardware = std::make_unique<SimpleHostPlatform>();
  State->Hardware = State->OwnedHardware.get();
  Activate(this, *State, Limits);
}

PeiCore::PeiCore(SimpleHostPlatform &Hardware, PeiCoreLimits Limits) : State(std::make_unique<Impl>()) {
  State->Hardware = &Hardware;
  Activate(this, *State, Limits);
}

// Detaches the hardware and restores the previous platform while State still exists; its members,
// including any owned hardware, are destroyed after this body. Cores should end in the reverse
// order of their creation, because each restores the platform it found when it started.
PeiCore::~PeiCore() {
  State->Hardware->SetPeiServices(nullptr);
  InstallHostPlatform(State->PreviousPlatform);
  std::vector<Impl *> &Live = Impl::Live();
  Live.erase(std::remove(Live.begin(), Live.end(), State.get()), Live.end());
}

const EFI_PEI_SERVICES **PeiCore::Services() { return &State->TablePointer; }
EFI_PEI_SERVICES &PeiCore::ServiceTable() { return State->Table; }
SimpleHostPlatform &PeiCore::Hardware() { return *State->Hardware; }

EFI_STATUS PeiCore::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList) {
  // Goes through the table rather than straight to Impl, so an entry that a test has replaced
  // through ServiceTable() takes effect here as well.
  return State->Table.InstallPpi(Services(), PpiList);
}

EFI_STATUS PeiCore::InstallPpi(const EFI_GUID &Guid, void *Ppi) {
  // The GUID is copied because the database keeps a pointer to it and the caller's may be a
  // temporary. The interface behind Ppi is not copied and must stay alive while it can be located.
  State->OwnedGuids.push_back(std::make_unique<EFI_GUID>(Guid));
  auto Descriptor = std::make_unique<EFI_PEI_PPI_DESCRIPTOR>();
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = State->OwnedGuids.back().get();
  Descriptor->Ppi = Ppi;
  State->OwnedDescriptors.push_back(std::move(Descriptor));
  return InstallPpi(State->OwnedDescriptors.back().get());
}

EFI_STATUS PeiCore::ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi) {
  return State->Table.ReInstallPpi(Services(), OldPpi, NewPpi);
}

EFI_STATUS PeiCore::NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList) {
  return State->Table.NotifyPpi(Services(), NotifyList);
}

void *PeiCore::FindPpi(const EFI_GUID &Guid, UINTN Instance) const {
  void *Ppi = nullptr;
  // Calls Impl directly, so a replaced LocatePpi in the table does not affect it. Null can mean
  // that no such instance exists or that the PPI was installed with a null interface.
  return State->LocatePpi(&Guid, Instance, nullptr, &Ppi) == EFI_SUCCESS ? Ppi : nullptr;
}

UINTN PeiCore::PpiCount(const EFI_GUID &Guid) const {
  UINTN Count = 0;
  for (const EFI_PEI_PPI_DESCRIPTOR *Entry : State->Ppis) {
    Count += SameGuid(*Entry->Guid, Guid) ? 1 : 0;
  }
  return Count;
}

void PeiCore::DispatchPendingNotifications() {
  // Dispatch notifications may install further PPIs whose own dispatch
  // notifications join the queue; each is run once.
  for (UINTN Index = 0; Index < State->Pending.size(); Index++) {
    // Copied out because the notified function may add to Pending, and the vector may then move
    // its elements. The loop reads size() again on each pass, so such additions are run too.
    Impl::PendingDispatch Due = State->Pending[Index];
    State->CallNotification(Due.Notify, Due.Ppi);
  }
  State->Pending.clear();
}

EFI_BOOT_MODE PeiCore::BootMode() const { return State->Phit()->BootMode; }
void PeiCore::SetBootMode(EFI_BOOT_MODE Mode) { State->Phit()->BootMode = Mode; }

EFI_HOB_HANDOFF_INFO_TABLE *PeiCore::HobList() { return State->Phit(); }

EFI_HOB_GENERIC_HEADER *PeiCore::AddHob(UINT16 Type, UINT16 Length) {
  void *Hob = nullptr;
  return State->CreateHob(Type, Length, &Hob) == EFI_SUCCESS ? static_cast<EFI_HOB_GENERIC_HEADER *>(Hob)
                                                             : nullptr;
}

EFI_HOB_GUID_TYPE *PeiCore::AddGuidHob(const EFI_GUID &Name, const void *Data, UINTN Size) {
  // Checked before the cast to UINT16, which would otherwise cut off a large size. With the
  // 24-byte GUID HOB header the largest payload is 0xFFE0 bytes.
  if (Size > 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE)) {
    return nullptr;
  }
  EFI_HOB_GENERIC_HEADER *Header =
      AddHob(EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(sizeof(EFI_HOB_GUID_TYPE) + Size));
  if (Header == nullptr) {
    return nullptr;
  }
  auto *Hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Header);
  // The payload keeps its exact bytes but HobLength is rounded: 5 bytes of data make 29, stored as
  // 32, so three zero bytes follow the data.
  Hob->Name = Name;
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (Size != 0) {
    std::memcpy(GuidHobData(Hob), Data, Size);
  }
  return Hob;
}

EFI_HOB_GUID_TYPE *PeiCore::AddGuidHob(const EFI_GUID &Name, const std::vector<UINT8> &Data) {
  return AddGuidHob(Name, Data.data(), Data.size());
}

// Walks the list from the hand-off table, which is the first element of the result; the end marker
// is left out. The pointers refer to the live list, so later changes to a HOB show through them.
std::vector<const EFI_HOB_GENERIC_HEADER *> PeiCore::Hobs() const {
  std::vector<const EFI_HOB_GENERIC_HEADER *> Result;
  const UINT8 *Base = State->HobBase();
  UINTN Offset = 0;
  while (Offset + sizeof(EFI_HOB_GENERIC_HEADER) <= State->HobCapacity) {
    const auto *Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Base + Offset);
    // A length below the header size also ends the walk. A HOB overwritten with length 0 would
    // otherwise leave Offset unchanged and loop forever.
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      break;
    }
    Result.push_back(Header);
    Offset += Header->HobLength;
  }
  return Result;
}

std::vector<const EFI_HOB_GUID_TYPE *> PeiCore::GuidHobs(const EFI_GUID &Name) const {
  std::vector<const EFI_HOB_GUID_TYPE *> Result;
  for (const EFI_HOB_GENERIC_HEADER *Header : Hobs()) {
    // The length is checked before Name is read, so a GUID HOB too short to hold a name is
    // skipped.
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      const auto *Hob = reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Header);
      if (SameGuid(Hob->Name, Name)) {
        Result.push_back(Hob);
      }
    }
  }
  return Result;
}

std::vector<UINT8> PeiCore::GuidHobBytes(const EFI_HOB_GUID_TYPE *Hob) {
  const auto *Data = reinterpret_cast<const UINT8 *>(Hob + 1);
  // Returns a copy, which a test can keep after the core and its HOB list are gone.
  return std::vector<UINT8>(Data, Data + GuidHobDataSize(Hob));
}

const std::vector<PageAllocation> &PeiCore::PageAllocations() const { return State->Allocations; }
UINT64 PeiCore::PageBytesInUse() const { return State->BytesInUse; }
// Sets what AllocatePages may still hand out. Blocks already allocated are not counted against it,
// and freeing them adds their size on top of the new value.
void PeiCore::SetFreeMemory(UINT64 Bytes) { State->FreeBytes = Bytes; }
UINT64 PeiCore::FreeMemory() const { return State->FreeBytes; }

const std::vector<ModuleMemoryFigures> &PeiCore::MemoryFigures() const { return State->Figures; }
const std::string &PeiCore::RunningModule() const { return State->Running; }

PeiCore::ModuleScope::ModuleScope(PeiCore &Core, std::string Module) : Core(Core), Previous(Core.State->Running) {
  Core.State->Running = std::move(Module);
}
PeiCore::ModuleScope::~ModuleScope() { Core.State->Running = std::move(Previous); }

std::string PeiMemoryStatsLine(const ModuleMemoryFigures &Module) {
  const PeiMemoryFigures &Figures = Module.Figures;
  return "stats pei " + Module.Module + " pool-bytes " + std::to_string(Figures.PoolBytes) + " pool-calls " + std::to_string(Figures.PoolCalls) +
         " pages " + std::to_string(Figures.Pages) + " page-calls " + std::to_string(Figures.PageCalls) +
         " largest " + std::to_string(Figures.LargestBytes);
}

const BoundedLog<StatusCodeRecord> &PeiCore::StatusCodes() const { return State->Codes; }
const BoundedLog<NotificationRecord> &PeiCore::Notifications() const { return State->Notifications; }
UINTN PeiCore::ResetCount() const { return State->Resets; }

void PeiCore::MapPhysical(EFI_PHYSICAL_ADDRESS Address, std::vector<UINT8> Bytes) {
  State->Hardware->MapRegion(Address, std::move(Bytes));
}

void PeiCore::MapPhysical(EFI_PHYSICAL_ADDRESS Address, std::shared_ptr<const UINT8> Bytes, size_t Length) {
  State->Hardware->MapRegion(Address, std::move(Bytes), Length);
}

void PeiCore::MapFirmwareIdRecord(EFI_PHYSICAL_ADDRESS RecordAddress, std::vector<UINT8> Record) {
  // The pointer cell is 32 bits wide, so RecordAddress must lie below 4 GiB; the record itself is
  // mapped at the full address.
  auto Pointer = static_cast<UINT32>(RecordAddress);
  // Low byte first: an address of 0xFFC01234 is stored as 34 12 C0 FF.
  std::vector<UINT8> PointerBytes = {static_cast<UINT8>(Pointer), static_cast<UINT8>(Pointer >> 8),
                                     static_cast<UINT8>(Pointer >> 16), static_cast<UINT8>(Pointer >> 24)};
  State->Hardware->MapRegion(FirmwareIdRecordPointer, std::move(PointerBytes));
  State->Hardware->MapRegion(RecordAddress, std::move(Record));
}

EFI_PEI_FILE_HANDLE PeiCore::AddModuleFile(const std::string &Name) {
  // The name is not used as a key, so adding the same name twice gives two files with separate
  // handles and shadow states.
  State->Files.push_back(std::make_unique<Impl::ModuleFile>());
  State->Files.back()->Name = Name;
  return State->Files.back().get();
}

PeiCore::ShadowState PeiCore::ShadowStateOf(EFI_PEI_FILE_HANDLE File) const {
  Impl::ModuleFile *Found = State->FindFile(File);
  // An unknown handle reads the same as a file that has not registered.
  return Found == nullptr ? ShadowState::NotRegistered : Found->State;
}

void PeiCore::SetShadowState(EFI_PEI_FILE_HANDLE File, ShadowState NewState) {
  if (Impl::ModuleFile *Found = State->FindFile(File)) {
    Found->State = NewState;
  }
}

std::string PeiCore::ModuleName(EFI_PEI_FILE_HANDLE File) const {
  Impl::ModuleFile *Found = State->FindFile(File);
  return Found == nullptr ? std::string() : Found->Name;
}

// ---- the runner -------------------------------------------------------------

PeimRunner::PeimRunner(PeiCore &Core) : Core(Core) {}

PeimRun PeimRunner::RunFromFlash(const std::string &Name, EntryPoint Entry) {
  PeimRun Run;
  Run.File = Core.AddModuleFile(Name);
  {
    PeiCore::ModuleScope Running(Core, Name);
    Run.FlashStatus = Entry(Run.File, Core.Services());
  }
  Core.DispatchPendingNotifications();
  Run.ShadowRequested = Core.ShadowStateOf(Run.File) == PeiCore::ShadowState::Registered;
  return Run;
}

void PeimRunner::RunFromMemory(PeimRun &Run, EntryPoint Entry) {
  if (!Run.ShadowRequested || Run.RanFromMemory || Core.BootMode() == BOOT_ON_S3_RESUME) {
    return;
  }
  Core.SetShadowState(Run.File, PeiCore::ShadowState::Shadowed);
  {
    PeiCore::ModuleScope Running(Core, Core.ModuleName(Run.File));
    Run.MemoryStatus = Entry(Run.File, Core.Services());
  }
  Run.RanFromMemory = true;
  Core.DispatchPendingNotifications();
}

PeimRun PeimRunner::Run(const std::string &Name, EntryPoint Entry) {
  PeimRun Result = RunFromFlash(Name, Entry);
  RunFromMemory(Result, Entry);
  return Result;
}

void PeimRunner::Add(const std::string &Name, EntryPoint Entry) { Pending.emplace_back(Name, Entry); }

std::vector<PeimRun> PeimRunner::DispatchAll() {
  std::vector<PeimRun> Runs;
  // First pass: all queued modules run from flash before one of them runs from memory, unlike Run,
  // which finishes both runs of a module at once. Memory runs can thus use PPIs installed by
  // modules later in the queue. Entry points must not call Add on this runner, since growing
  // Pending would invalidate the loop.
  for (const auto &[Name, Entry] : Pending) {
    Runs.push_back(RunFromFlash(Name, Entry));
  }
  // Runs was filled in the order of Pending, so one index pairs a result with its entry point.
  // Clearing happens after this pass because the entry points are still needed here.
  for (UINTN Index = 0; Index < Pending.size(); Index++) {
    RunFromMemory(Runs[Index], Pending[Index].second);
  }
  Pending.clear();
  return Runs;
}

}  // namespace platform
