// The emulated DXE core: the system table, the boot services (handle and
// protocol database, protocol notifications, events, event groups and TPL,
// tracked pool and pages, the configuration table) and a console.
//
// One DxeCore is active at a time; its service tables are what a driver's
// entry point receives. Pool and page allocations are tracked so tests can
// ask for leaks, double frees, frees of foreign pointers and whether a freed
// buffer was zeroed before it was released.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Platform/Common/Text.h>
#include <Protocol/LoadedImage.h>
#include <Uefi/UefiSpec.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LoadedImage;

// A fault the core saw in a caller's use of its services. A test fails on
// any fault it did not expect.
struct CoreFault {
  enum class Kind { DoubleFree, ForeignFree, PageMismatch, TplMisuse };
  Kind What;
  const void *Address;
  std::string Detail;
};

struct PoolBlock {
  const void *Address;
  UINTN Size;
  EFI_MEMORY_TYPE Type;
  UINT64 Sequence;  // allocation order, from 1
  bool Secret = false;  // holds a password a person entered
};

struct FreedBlock {
  const void *Address;
  UINTN Size;
  bool WasZeroed;  // every byte was zero when FreePool was called
  UINT64 Sequence;
  bool HeldSecret = false;  // the block was marked as holding an entered password
};

// What a notification function saw when it ran.
struct NotifyRecord {
  EFI_EVENT Event;
  EFI_TPL Tpl;
};

class DxeCore {
 public:
  DxeCore();
  ~DxeCore();
  DxeCore(const DxeCore &) = delete;
  DxeCore &operator=(const DxeCore &) = delete;

  // The core whose tables are in use (the last one constructed).
  static DxeCore &Active();

  EFI_SYSTEM_TABLE *SystemTable() { return &System; }
  EFI_BOOT_SERVICES *BootServices() { return &Boot; }
  // The runtime services table lives in the core's system table; the
  // runtime part of the platform fills it.
  EFI_RUNTIME_SERVICES *RuntimeServices() { return &Runtime; }

  // ---- pool tracking --------------------------------------------------
  std::vector<PoolBlock> LiveBlocks() const;
  // Blocks allocated after Mark (a value of AllocationCount()) and still live.
  std::vector<PoolBlock> LeaksSince(UINT64 Mark) const;
  UINT64 AllocationCount() const { return NextSequence - 1; }
  // The most recent frees (at most FreedHistoryLimit, oldest first): a
  // long-lived core keeps a bounded history, and counts every free.
  static constexpr size_t FreedHistoryLimit = DefaultLogLimit;
  const BoundedLog<FreedBlock> &FreedBlocks() const { return Freed; }
  UINT64 FreeCount() const { return Freed.Recorded(); }
  // The last free of Address among the recent ones.
  std::optional<FreedBlock> LastFreeOf(const void *Address) const;
  // The faults seen (the most recent DefaultLogLimit; Faults().Recorded()
  // counts them all).
  const BoundedLog<CoreFault> &Faults() const { return FaultList; }
  // Marks a live block as holding an entered password (false when Address is
  // no live block), so its free is reported by SecretFrees.
  bool MarkSecret(const void *Address);
  // The freed blocks that held an entered password, in free order, with
  // whether all its bytes were zero at the free: the most recent
  // SecretHistoryLimit of them; UnwipedSecretFrees counts every one freed
  // with a byte not zero, however long ago.
  static constexpr size_t SecretHistoryLimit = 1024;
  std::vector<FreedBlock> SecretFrees() const;
  UINT64 UnwipedSecretFrees() const { return SecretsFreedUnwiped; }
  // Makes AllocatePool and AllocatePages fail with EFI_OUT_OF_RESOURCES
  // whenever the predicate (given the byte size) says so.
  std::function<bool(UINTN Size)> FailAllocation;

  // ---- handles and events, for tests and the platform ---------------------
  bool IsHandle(EFI_HANDLE Handle) const;
  bool IsEvent(EFI_EVENT Event) const;
  UINTN HandleCount() const { return Handles.size(); }
  // Number (from 1, in creation order) of a handle; 0 when it is none.
  UINTN HandleNumber(EFI_HANDLE Handle) const;
  std::vector<EFI_HANDLE> HandlesWith(const EFI_GUID &Protocol) const;
  void *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const;
  EFI_TPL CurrentTpl() const { return Tpl; }
  // Signals every event of a group, as the core does for End of DXE.
  void SignalGroup(const EFI_GUID &Group);
  UINTN EventCount() const { return Events.size(); }
  // Advances virtual time by the given number of 100 ns units, firing due timers.
  void AdvanceTime(UINT64 Units);
  UINT64 Now() const { return VirtualTime; }
  // Text written to the console output and standard error, as UTF-8: the
  // most recent ConsoleTextLimit bytes or a little more, cut at a character.
  static constexpr size_t ConsoleTextLimit = 1 << 20;
  const std::string &ConsoleText() const { return ConsoleOut; }
  UINT64 ConsoleBytesDropped() const { return ConsoleDropped; }
  UINTN ClearScreenCount() const { return ClearScreens; }
  // Keys that the console input hands out, in order.
  void QueueKey(EFI_INPUT_KEY Key) { Keys.push_back(Key); }
  EFI_HANDLE ConsoleOutHandle() const { return System.ConsoleOutHandle; }

  // Tracked pool allocation for the platform's own returned buffers.
  void *AllocateTracked(UINTN Size);

  // ---- the services themselves (the EFIAPI thunks call these) -------------
  EFI_TPL RaiseTpl(EFI_TPL NewTpl);
  void RestoreTpl(EFI_TPL OldTpl);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer);
  EFI_STATUS FreePool(void *Buffer);
  EFI_STATUS CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const void *Context,
                         const EFI_GUID *Group, EFI_EVENT *Event);
  EFI_STATUS SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_STATUS WaitForEvent(UINTN Count, EFI_EVENT *EventList, UINTN *Index);
  EFI_STATUS SignalEvent(EFI_EVENT Event);
  EFI_STATUS CloseEvent(EFI_EVENT Event);
  EFI_STATUS CheckEvent(EFI_EVENT Event);
  EFI_STATUS InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, void *Interface);
  EFI_STATUS ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *OldInterface, void *NewInterface);
  EFI_STATUS UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device);
  EFI_STATUS InstallConfigurationTable(const EFI_GUID *Guid, void *Table);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface, EFI_HANDLE Agent,
                          EFI_HANDLE Controller, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent, EFI_HANDLE Controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                                UINTN *Count, EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, void *Registration, void **Interface);
  // Pairs of (GUID, interface); all installed or none.
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs);
  EFI_STATUS Stall(UINTN Microseconds);
  UINT64 NextMonotonicCount() { return MonotonicCount++; }
  void WriteConsole(const CHAR16 *String);
  void CountClearScreen() { ClearScreens++; }
  bool PopKey(EFI_INPUT_KEY &Key);

  // ---- images (DxeImages.cpp) -----------------------------------------------
  // A firmware-volume file whose image the platform plays itself instead of
  // loading code: LoadImage still reads the file's PE32 section, StartImage
  // calls Entry with the new image handle.
  using HostImageEntry = std::function<EFI_STATUS(EFI_HANDLE Image, EFI_SYSTEM_TABLE *System)>;
  void RegisterHostImage(const EFI_GUID &File, HostImageEntry Entry);
  // An image handle with the loaded image protocol for an image the platform
  // started itself (the driver under test), loaded from DeviceHandle.
  EFI_HANDLE CreateImageHandle(EFI_HANDLE DeviceHandle, const EFI_DEVICE_PATH_PROTOCOL *FilePath);
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_HANDLE Image) const;
  UINTN LoadedImageCount() const { return Images.size(); }
  EFI_STATUS LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                       void *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle);
  EFI_STATUS StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS UnloadImage(EFI_HANDLE ImageHandle);

 private:
  struct OpenEntry {
    EFI_HANDLE Agent;
    EFI_HANDLE Controller;
    UINT32 Attributes;
    UINT32 OpenCount;
  };
  struct ProtocolEntry {
    EFI_GUID Guid;
    void *Interface;
    std::vector<OpenEntry> Opens;
  };
  struct HandleRecord {
    UINTN Number;
    std::vector<std::unique_ptr<ProtocolEntry>> Protocols;
  };
  struct EventRecord {
    UINT32 Type;
    EFI_TPL NotifyTpl;
    EFI_EVENT_NOTIFY Function;
    void *Context;
    std::optional<EFI_GUID> Group;
    bool Signaled = false;
    bool Queued = false;
    // Timer state, in 100 ns units of virtual time.
    EFI_TIMER_DELAY TimerType = TimerCancel;
    UINT64 TriggerTime = 0;
    UINT64 Period = 0;
  };
  struct NotifyRegistration {
    EFI_GUID Guid;
    EFI_EVENT Event;
    std::vector<EFI_HANDLE> Pending;  // installations not yet handed out
  };

  // Each service family fills its entries of the boot services table (one
  // source file a family: DxeEvents, DxeTimers, DxeMemory, DxeHandles,
  // DxeProtocolLookup, DxeConsole).
  void SetEventServices();
  void SetTimerServices();
  void SetMemoryServices();
  void SetHandleServices();
  void SetProtocolLookupServices();
  void SetConsole();
  void SetImageServices();

  struct ImageRecord {
    EFI_LOADED_IMAGE_PROTOCOL Protocol{};
    std::vector<UINT8> FilePath;  // the path relative to the device, end node included
    HostImageEntry Host;
    std::shared_ptr<LoadedImage> Code;  // a PE32+ image loaded into this process
    bool Started = false;
  };
  EFI_STATUS CreateImage(EFI_HANDLE Parent, EFI_HANDLE Device, std::vector<UINT8> FilePath,
                         std::unique_ptr<ImageRecord> Record, EFI_HANDLE *Image);
  void RemoveImage(EFI_HANDLE Image);

  HandleRecord *FindHandle(EFI_HANDLE Handle) const;
  EventRecord *FindEvent(EFI_EVENT Event) const;
  ProtocolEntry *FindProtocol(HandleRecord &Record, const EFI_GUID &Guid) const;
  NotifyRegistration *FindRegistration(void *Key) const;
  void QueueNotify(EFI_EVENT Event, EventRecord &Record);
  void SignalOne(EFI_EVENT Event, EventRecord &Record);
  void DispatchAbove(EFI_TPL Level);
  void NotifyInstalled(EFI_HANDLE Handle, const EFI_GUID &Guid);
  void RemoveHandleIfEmpty(EFI_HANDLE Handle);
  bool DevicePathInUse(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE Except) const;
  std::vector<EFI_HANDLE> CollectHandles(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                         void *SearchKey, bool Consume, EFI_STATUS &Status);
  void AddFault(CoreFault::Kind What, const void *Address, std::string Detail);
  void UpdateSystemTableCrc();

  EFI_SYSTEM_TABLE System{};
  EFI_BOOT_SERVICES Boot{};
  EFI_RUNTIME_SERVICES Runtime{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL TextOut{};
  SIMPLE_TEXT_OUTPUT_MODE TextOutMode{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL TextIn{};
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTable;
  std::vector<CHAR16> VendorName;

  std::map<const void *, PoolBlock> Pool;
  struct PageBlock {
    UINTN Pages;
    EFI_MEMORY_TYPE Type;
  };
  std::map<EFI_PHYSICAL_ADDRESS, PageBlock> PageBlocks;
  BoundedLog<FreedBlock> Freed;
  BoundedLog<FreedBlock, SecretHistoryLimit> SecretFreed;
  UINT64 SecretsFreedUnwiped = 0;
  BoundedLog<CoreFault> FaultList;
  UINT64 NextSequence = 1;

  std::vector<std::unique_ptr<HandleRecord>> Handles;
  UINTN NextHandleNumber = 1;
  std::map<EFI_EVENT, std::unique_ptr<EventRecord>> Events;
  std::vector<EFI_EVENT> NotifyQueue;  // queued notifications in signal order
  std::vector<std::unique_ptr<NotifyRegistration>> Registrations;
  EFI_TPL Tpl = TPL_APPLICATION;
  UINT64 VirtualTime = 0;
  UINT64 MonotonicCount = 1;

  std::string ConsoleOut;
  UINT64 ConsoleDropped = 0;
  UINTN ClearScreens = 0;
  std::vector<EFI_INPUT_KEY> Keys;
  std::map<EFI_HANDLE, std::unique_ptr<ImageRecord>> Images;
  std::vector<std::pair<EFI_GUID, HostImageEntry>> HostImages;
  std::vector<EFI_HANDLE> RunningImages;  // StartImage calls in progress, innermost last
  DxeCore *Previous = nullptr;
};

// CRC-32 (IEEE 802.3) as CalculateCrc32 computes it.
UINT32 Crc32(const void *Data, UINTN Size);



}  // namespace platform
