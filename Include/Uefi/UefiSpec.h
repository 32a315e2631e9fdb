// The UEFI system table, boot services and runtime services in their full
// table layouts, with the records and constants their members use.
#pragma once

#include "UefiBaseType.h"

// The boot, runtime and system tables all begin with this header, so its 24 bytes fix where their
// first own member lies. The size is the same in 32-bit and 64-bit images because no field is a
// pointer or a UINTN.
struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ULL;     // "IBI SYST"
constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544f4f42ULL;    // "BOOTSERV"
constexpr UINT64 EFI_RUNTIME_SERVICES_SIGNATURE = 0x56524553544e5552ULL; // "RUNTSERV"

// ---- memory -----------------------------------------------------------------

enum EFI_MEMORY_TYPE : UINT32 {
  // The values count up from zero and are exchanged with the firmware, so a new type may go only
  // directly before EfiMaxMemoryType. That last name is no memory type but the number of types
  // above it, 16.
  EfiReservedMemoryType,
  EfiLoaderCode,
  EfiLoaderData,
  EfiBootServicesCode,
  EfiBootServicesData,
  EfiRuntimeServicesCode,
  EfiRuntimeServicesData,
  EfiConventionalMemory,
  EfiUnusableMemory,
  EfiACPIReclaimMemory,
  EfiACPIMemoryNVS,
  EfiMemoryMappedIO,
  EfiMemoryMappedIOPortSpace,
  EfiPalCode,
  EfiPersistentMemory,
  EfiUnacceptedMemoryType,
  EfiMaxMemoryType
};
static_assert(EfiBootServicesData == 4);

// The choice decides how AllocatePages reads the address passed in: ignored for AllocateAnyPages,
// an upper limit for AllocateMaxAddress, and the exact start wanted for AllocateAddress.
enum EFI_ALLOCATE_TYPE : UINT32 { AllocateAnyPages, AllocateMaxAddress, AllocateAddress, MaxAllocateType };

// Four bytes of padding follow Type so that PhysicalStart is aligned at offset 8, which makes 8 +
// 4 * 8 = 40 bytes. To walk a memory map, step by the DescriptorSize that GetMemoryMap returns and
// not by this size, because firmware may use longer descriptors.
struct EFI_MEMORY_DESCRIPTOR {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

// Size and shift must describe the same page, 1 << 12 = 4096. To turn bytes into pages, round up
// first: 5000 bytes give (5000 + 4095) >> 12 = 2 pages.
constexpr UINTN EFI_PAGE_SIZE = 4096;
constexpr UINTN EFI_PAGE_SHIFT = 12;

// ---- events and TPL ---------------------------------------------------------

constexpr EFI_TPL TPL_APPLICATION = 4;
// A higher number is a higher priority: code running at one level holds back notifications of that
// level and below until the level drops again.
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

constexpr UINT32 EVT_TIMER = 0x80000000;
constexpr UINT32 EVT_RUNTIME = 0x40000000;
constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;
// This value and the next are complete event types, not single flags. 0x201 already contains
// EVT_NOTIFY_SIGNAL, so testing for that bit alone doesn't tell an exit event from an ordinary
// signal event.
constexpr UINT32 EVT_SIGNAL_EXIT_BOOT_SERVICES = 0x00000201;
constexpr UINT32 EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE = 0x60000202;

using EFI_EVENT_NOTIFY = void(EFIAPI *)(EFI_EVENT Event, void *Context);

// TimerRelative fires once and TimerPeriodic repeats. SetTimer takes its time in units of 100 ns,
// so one second is 10,000,000.
enum EFI_TIMER_DELAY : UINT32 { TimerCancel, TimerPeriodic, TimerRelative };

// ---- protocol database ------------------------------------------------------

enum EFI_INTERFACE_TYPE : UINT32 { EFI_NATIVE_INTERFACE };

// The search type selects which other arguments of LocateHandle count: ByProtocol uses the GUID,
// ByRegisterNotify uses the search key, and AllHandles uses neither.
enum EFI_LOCATE_SEARCH_TYPE : UINT32 { AllHandles, ByRegisterNotify, ByProtocol };

// Each mode is a bit of its own, so modes can be combined where the interface permits it:
// BY_DRIVER with EXCLUSIVE is 0x30.
constexpr UINT32 EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x00000001;
constexpr UINT32 EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x00000002;
constexpr UINT32 EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x00000004;
constexpr UINT32 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x00000008;
constexpr UINT32 EFI_OPEN_PROTOCOL_BY_DRIVER = 0x00000010;
constexpr UINT32 EFI_OPEN_PROTOCOL_EXCLUSIVE = 0x00000020;

// An entry describes one combination of agent, controller and attributes. Repeated opens with the
// same combination raise OpenCount instead of adding an entry.
struct EFI_OPEN_PROTOCOL_INFORMATION_ENTRY {
  EFI_HANDLE AgentHandle;
  EFI_HANDLE ControllerHandle;
  UINT32 Attributes;
  UINT32 OpenCount;
};

// Header of one node in a chain of variable-length nodes. Length is two bytes, low byte first,
// because a node may start at an odd address where a UINT16 read would be misaligned. It includes
// these four bytes: 0x0C, 0x00 means 12, so 8 bytes of data follow and the next node starts 12
// bytes on.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

// The system table points to an array of these and holds the count separately, so a search is
// bounded by NumberOfTableEntries and not by an end marker. An entry takes 24 bytes with 64-bit
// pointers and 20 with 32-bit ones.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  void *VendorTable;
};

// ---- reset ------------------------------------------------------------------

enum EFI_RESET_TYPE : UINT32 { EfiResetCold, EfiResetWarm, EfiResetShutdown, EfiResetPlatformSpecific };

// ---- variables --------------------------------------------------------------

constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
// The attributes are bits to be combined. Runtime access is valid only together with boot service
// access, so a persistent variable that the operating system can read has 0x1 | 0x2 | 0x4 = 0x7.
constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;
constexpr UINT32 EFI_VARIABLE_HARDWARE_ERROR_RECORD = 0x00000008;
constexpr UINT32 EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS = 0x00000010;
constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x00000020;
constexpr UINT32 EFI_VARIABLE_APPEND_WRITE = 0x00000040;

// The payload starts HeaderSize bytes from the capsule's start, which can be more than these 28
// bytes. CapsuleImageSize counts header and payload together.
struct EFI_CAPSULE_HEADER {
  EFI_GUID CapsuleGuid;
  UINT32 HeaderSize;
  UINT32 Flags;
  UINT32 CapsuleImageSize;
};
static_assert(sizeof(EFI_CAPSULE_HEADER) == 28);

// ---- console text protocols -------------------------------------------------

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;

// A printable key arrives in UnicodeChar with ScanCode zero; cursor and function keys arrive in
// ScanCode with UnicodeChar zero. Check both before treating a key as text.
struct EFI_INPUT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
  EFI_STATUS(EFIAPI *Reset)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  // Doesn't wait: with no key pending it returns EFI_NOT_READY. To block for a key, wait on
  // WaitForKey first and then call this.
  EFI_STATUS(EFIAPI *ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key);
  EFI_EVENT WaitForKey;
};

// The firmware owns this record and updates it as the output calls take effect, so callers read it
// and change the state through the protocol's functions.
struct SIMPLE_TEXT_OUTPUT_MODE {
  INT32 MaxMode;
  INT32 Mode;
  INT32 Attribute;
  INT32 CursorColumn;
  INT32 CursorRow;
  BOOLEAN CursorVisible;
};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
  EFI_STATUS(EFIAPI *Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN ExtendedVerification);
  // The string ends at a zero CHAR16, as no length is passed. A new line needs both carriage
  // return and line feed, since line feed alone keeps the column.
  EFI_STATUS(EFIAPI *OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String);
  EFI_STATUS(EFIAPI *TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String);
  EFI_STATUS(EFIAPI *QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber, UINTN *Columns,
                                UINTN *Rows);
  EFI_STATUS(EFIAPI *SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN ModeNumber);
  EFI_STATUS(EFIAPI *SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute);
  EFI_STATUS(EFIAPI *ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This);
  EFI_STATUS(EFIAPI *SetCursorPosition)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row);
  EFI_STATUS(EFIAPI *EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible);
  SIMPLE_TEXT_OUTPUT_MODE *Mode;
};

// ---- boot services ----------------------------------------------------------

struct EFI_BOOT_SERVICES {
  // Callers reach each service through its offset, so the order and number of the members is a
  // binary contract with the firmware. A member added, removed or moved would make every later
  // call jump through the wrong pointer.
  EFI_TABLE_HEADER Hdr;

  // Returns the previous level, which the caller must keep and hand to RestoreTPL. Nested raises
  // are undone in reverse order.
  EFI_TPL(EFIAPI *RaiseTPL)(EFI_TPL NewTpl);
  void(EFIAPI *RestoreTPL)(EFI_TPL OldTpl);

  // Memory is both input and output: it carries the limit or wanted address in, depending on Type,
  // and the address of the first page out. FreePages needs the page count again, because the
  // address alone doesn't tell it.
  EFI_STATUS(EFIAPI *AllocatePages)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                    EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS(EFIAPI *FreePages)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  // MemoryMapSize goes in as the buffer size and comes back as the size used or needed. A buffer
  // that is too small gives EFI_BUFFER_TOO_SMALL, and allocating a larger one can itself lengthen
  // the map, so leave room for extra descriptors.
  EFI_STATUS(EFIAPI *GetMemoryMap)(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                   UINTN *DescriptorSize, UINT32 *DescriptorVersion);
  EFI_STATUS(EFIAPI *AllocatePool)(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer);
  EFI_STATUS(EFIAPI *FreePool)(void *Buffer);

  EFI_STATUS(EFIAPI *CreateEvent)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                  void *NotifyContext, EFI_EVENT *Event);
  EFI_STATUS(EFIAPI *SetTimer)(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  // Blocks until one event of the array is signaled and stores its position in Index. It may be
  // called only at TPL_APPLICATION; CheckEvent is the variant that doesn't block.
  EFI_STATUS(EFIAPI *WaitForEvent)(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index);
  EFI_STATUS(EFIAPI *SignalEvent)(EFI_EVENT Event);
  EFI_STATUS(EFIAPI *CloseEvent)(EFI_EVENT Event);
  EFI_STATUS(EFIAPI *CheckEvent)(EFI_EVENT Event);

  // A handle variable holding null asks for a new handle, which is written back. A handle already
  // in it receives the additional protocol.
  EFI_STATUS(EFIAPI *InstallProtocolInterface)(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, void *Interface);
  EFI_STATUS(EFIAPI *ReinstallProtocolInterface)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                 void *OldInterface, void *NewInterface);
  EFI_STATUS(EFIAPI *UninstallProtocolInterface)(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface);
  EFI_STATUS(EFIAPI *HandleProtocol)(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface);
  // Holds slot 17 of the table open. Without it RegisterProtocolNotify and everything after it
  // would move up by one pointer.
  void *Reserved;
  EFI_STATUS(EFIAPI *RegisterProtocolNotify)(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration);
  // BufferSize counts bytes, not handles: 32 bytes hold four handles in a 64-bit image.
  // LocateHandleBuffer further down returns a count and allocates the array, which the caller
  // releases with FreePool.
  EFI_STATUS(EFIAPI *LocateHandle)(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                   void *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer);
  // Moves the caller's DevicePath pointer forward to the part that the found device doesn't cover,
  // so keep a copy if the full path is needed later.
  EFI_STATUS(EFIAPI *LocateDevicePath)(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device);
  EFI_STATUS(EFIAPI *InstallConfigurationTable)(const EFI_GUID *Guid, void *Table);

  EFI_STATUS(EFIAPI *LoadImage)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                EFI_DEVICE_PATH_PROTOCOL *DevicePath, void *SourceBuffer, UINTN SourceSize,
                                EFI_HANDLE *ImageHandle);
  EFI_STATUS(EFIAPI *StartImage)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
  EFI_STATUS(EFIAPI *Exit)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData);
  EFI_STATUS(EFIAPI *UnloadImage)(EFI_HANDLE ImageHandle);
  // Takes the MapKey of the latest GetMemoryMap call. An allocation or free in between makes the
  // key stale and the call fails, so the map must be fetched again before the next try.
  EFI_STATUS(EFIAPI *ExitBootServices)(EFI_HANDLE ImageHandle, UINTN MapKey);

  EFI_STATUS(EFIAPI *GetNextMonotonicCount)(UINT64 *Count);
  EFI_STATUS(EFIAPI *Stall)(UINTN Microseconds);
  EFI_STATUS(EFIAPI *SetWatchdogTimer)(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize,
                                       CHAR16 *WatchdogData);

  // DriverImageHandle is a list ended by a null handle, despite its singular name, whereas
  // DisconnectController takes one plain handle.
  EFI_STATUS(EFIAPI *ConnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE *DriverImageHandle,
                                        EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath, BOOLEAN Recursive);
  EFI_STATUS(EFIAPI *DisconnectController)(EFI_HANDLE ControllerHandle, EFI_HANDLE DriverImageHandle,
                                           EFI_HANDLE ChildHandle);

  EFI_STATUS(EFIAPI *OpenProtocol)(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle, UINT32 Attributes);
  EFI_STATUS(EFIAPI *CloseProtocol)(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle);
  EFI_STATUS(EFIAPI *OpenProtocolInformation)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount);

  EFI_STATUS(EFIAPI *ProtocolsPerHandle)(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount);
  EFI_STATUS(EFIAPI *LocateHandleBuffer)(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                         void *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer);
  // Returns the first matching interface without naming its handle. When several devices offer the
  // protocol, enumerate the handles instead.
  EFI_STATUS(EFIAPI *LocateProtocol)(const EFI_GUID *Protocol, void *Registration, void **Interface);
  // Both take (GUID pointer, interface pointer) pairs ended by a NULL GUID pointer.
  EFI_STATUS(EFIAPI *InstallMultipleProtocolInterfaces)(EFI_HANDLE *Handle, ...);
  EFI_STATUS(EFIAPI *UninstallMultipleProtocolInterfaces)(EFI_HANDLE Handle, ...);

  EFI_STATUS(EFIAPI *CalculateCrc32)(const void *Data, UINTN DataSize, UINT32 *Crc32);

  void(EFIAPI *CopyMem)(void *Destination, const void *Source, UINTN Length);
  // Size comes before Value, the reverse of memset. Swapped arguments still compile, because both
  // are integers.
  void(EFIAPI *SetMem)(void *Buffer, UINTN Size, UINT8 Value);
  EFI_STATUS(EFIAPI *CreateEventEx)(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                    const void *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event);
};
// The checks pin one member in each region of the table, so a missing or doubled entry is caught
// near its place. LoadImage is slot 22: 24 + 22 * 8 = 200 in a 64-bit image and 24 + 22 * 4 = 112
// in a 32-bit one.
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RaiseTPL) == 24);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, AllocatePool) == 24 + 5 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, InstallProtocolInterface) == 24 + 13 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RegisterProtocolNotify) == 24 + 18 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LoadImage) == 24 + 22 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, OpenProtocol) == 24 + 32 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LocateProtocol) == 24 + 37 * sizeof(void *));
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CreateEventEx) == 24 + 43 * sizeof(void *));
static_assert(sizeof(EFI_BOOT_SERVICES) == 24 + 44 * sizeof(void *));

// ---- runtime services -------------------------------------------------------

struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_STATUS(EFIAPI *GetTime)(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities);
  EFI_STATUS(EFIAPI *SetTime)(EFI_TIME *Time);
  EFI_STATUS(EFIAPI *GetWakeupTime)(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time);
  EFI_STATUS(EFIAPI *SetWakeupTime)(BOOLEAN Enable, EFI_TIME *Time);

  // Switches the runtime services to virtual addresses and can be used only once, after boot
  // services have ended. ConvertPointer serves runtime drivers while that switch is in progress.
  EFI_STATUS(EFIAPI *SetVirtualAddressMap)(UINTN MemoryMapSize, UINTN DescriptorSize,
                                           UINT32 DescriptorVersion, EFI_MEMORY_DESCRIPTOR *VirtualMap);
  EFI_STATUS(EFIAPI *ConvertPointer)(UINTN DebugDisposition, void **Address);

  // DataSize goes in as the room in Data and comes back as the variable's size. With
  // EFI_BUFFER_TOO_SMALL it tells how much to allocate for a second call.
  EFI_STATUS(EFIAPI *GetVariable)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                                  UINTN *DataSize, void *Data);
  // Each call continues from the name and GUID left by the previous one, so pass both back
  // unchanged. An empty name starts the walk and EFI_NOT_FOUND ends it.
  EFI_STATUS(EFIAPI *GetNextVariableName)(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid);
  // A DataSize of zero without the append attribute deletes the variable, so a length computed as
  // zero by mistake removes data.
  EFI_STATUS(EFIAPI *SetVariable)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, const void *Data);

  EFI_STATUS(EFIAPI *GetNextHighMonotonicCount)(UINT32 *HighCount);
  // Has no status to return because a successful reset doesn't come back to the caller.
  void(EFIAPI *ResetSystem)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                            const void *ResetData);

  EFI_STATUS(EFIAPI *UpdateCapsule)(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                    EFI_PHYSICAL_ADDRESS ScatterGatherList);
  EFI_STATUS(EFIAPI *QueryCapsuleCapabilities)(EFI_CAPSULE_HEADER **CapsuleHeaderArray, UINTN CapsuleCount,
                                               UINT64 *MaximumCapsuleSize, EFI_RESET_TYPE *ResetType);
  EFI_STATUS(EFIAPI *QueryVariableInfo)(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize);
};
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, GetVariable) == 24 + 6 * sizeof(void *));
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, ResetSystem) == 24 + 10 * sizeof(void *));
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 24 + 14 * sizeof(void *));

// ---- system table -----------------------------------------------------------

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  // In a 64-bit image four bytes of padding follow this field so that the next handle is aligned
  // at offset 40. In a 32-bit image there is no gap.
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  // No longer usable once ExitBootServices has succeeded, while RuntimeServices remains.
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
};
#if defined(__x86_64__)
// The two layouts differ in pointer width and in the padding after FirmwareRevision: 24 + 8 + 8 +
// 10 * 8 = 120 here, against 24 + 4 + 4 + 10 * 4 = 72 in the other branch.
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, BootServices) == 96);
#else
static_assert(sizeof(EFI_SYSTEM_TABLE) == 72);
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, BootServices) == 60);
#endif

using EFI_IMAGE_ENTRY_POINT = EFI_STATUS(EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
