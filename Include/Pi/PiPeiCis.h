// PEI foundation interfaces: the PEI services table, PPI and notification
// descriptors, boot modes and status-code types.
#pragma once

#include "../Uefi/UefiSpec.h"

// Defines the binary interface between PEI modules and the foundation. A module reaches the
// services table through a pointer to a pointer, publishes interfaces as PPI descriptors, finds
// others by GUID, and registers notify descriptors whose callback receives the matching interface.
// Boot mode, HOB, firmware volume, memory and status-code services sit in the same table. Its
// member order is fixed, and the assertions at the end stop a build in which a checked slot has
// moved.
struct EFI_PEI_SERVICES;

using EFI_PEI_FILE_HANDLE = void *;
using EFI_PEI_FV_HANDLE = void *;
using EFI_BOOT_MODE = UINT32;
using EFI_FV_FILETYPE = UINT8;
using EFI_SECTION_TYPE = UINT8;
using EFI_STATUS_CODE_TYPE = UINT32;
using EFI_STATUS_CODE_VALUE = UINT32;

// Boot modes are whole numbers, not flag bits: 0x03 is a mode of its own, not 0x01 and 0x02
// together, so compare them with ==.
constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION = 0x00;
constexpr EFI_BOOT_MODE BOOT_WITH_MINIMAL_CONFIGURATION = 0x01;
constexpr EFI_BOOT_MODE BOOT_ASSUMING_NO_CONFIGURATION_CHANGES = 0x02;
constexpr EFI_BOOT_MODE BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS = 0x03;
constexpr EFI_BOOT_MODE BOOT_WITH_DEFAULT_SETTINGS = 0x04;
constexpr EFI_BOOT_MODE BOOT_ON_S4_RESUME = 0x05;
constexpr EFI_BOOT_MODE BOOT_ON_S5_RESUME = 0x06;
constexpr EFI_BOOT_MODE BOOT_WITH_MFG_MODE_SETTINGS = 0x07;
constexpr EFI_BOOT_MODE BOOT_ON_S2_RESUME = 0x10;
constexpr EFI_BOOT_MODE BOOT_ON_S3_RESUME = 0x11;
constexpr EFI_BOOT_MODE BOOT_ON_FLASH_UPDATE = 0x12;
constexpr EFI_BOOT_MODE BOOT_IN_RECOVERY_MODE = 0x20;

// ---- PPI and notification descriptors ----------------------------------------

constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PIC = 0x00000001;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// Mask for either kind of notification, 0x20 | 0x40; a descriptor is a notification when Flags &
// 0x60 is not zero.
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
// Set on the last real entry of a list, not on an empty entry after it. Lists are passed without a
// count, so this bit is what ends the walk; a single PPI carries 0x80000010 with the PPI bit.
constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  EFI_GUID *Guid;
  void *Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 3 * sizeof(void *));

// Declared ahead because the callback type takes this descriptor and the descriptor in turn holds
// the callback.
struct EFI_PEI_NOTIFY_DESCRIPTOR;
using EFI_PEIM_NOTIFY_ENTRY_POINT = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                         EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);

struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 3 * sizeof(void *));

using EFI_PEIM_ENTRY_POINT2 = EFI_STATUS(EFIAPI *)(EFI_PEI_FILE_HANDLE FileHandle,
                                                   const EFI_PEI_SERVICES **PeiServices);

// ---- status codes ---------------------------------------------------------------

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  // Counts only the bytes after this header, so 12 bytes of data make a record of HeaderSize +
  // Size = 20 + 12 = 32.
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);

// The low byte holds the kind of code and the top bits hold the severity: 0x80000002 is a major
// error, and masking it leaves EFI_ERROR_CODE. Compare the masked value with ==, since
// EFI_DEBUG_CODE (3) contains the bits of both other kinds.
constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MINOR = 0x40000000;
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;
// Contains the EFI_ERROR_MAJOR bit, so a test of that bit alone also matches unrecovered errors.
constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_UNRECOVERED = 0x90000000;

// ---- firmware file information --------------------------------------------------

struct EFI_FV_FILE_INFO {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  UINT32 FileAttributes;
  void *Buffer;
  UINT32 BufferSize;
};

// Repeats the members of EFI_FV_FILE_INFO in order and adds one. It is a separate type because the
// caller supplies the structure: enlarging the first one would let FfsGetFileInfo write past the
// end of a smaller buffer.
struct EFI_FV_FILE_INFO2 {
  EFI_GUID FileName;
  EFI_FV_FILETYPE FileType;
  UINT32 FileAttributes;
  void *Buffer;
  UINT32 BufferSize;
  UINT32 AuthenticationStatus;
};

struct EFI_FV_INFO {
  UINT32 FvAttributes;
  EFI_GUID FvFormat;
  EFI_GUID FvName;
  void *FvStart;
  UINT64 FvSize;
};

struct EFI_PEI_CPU_IO_PPI;
struct EFI_PEI_PCI_CFG2_PPI;

// ---- the PEI services table -------------------------------------------------------

constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ULL;  // "PEI SERV"

// A call has the form (*PeiServices)->Service(PeiServices, ...). Callers find a service by its
// offset alone, so inserting, removing or reordering members breaks separately built modules.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;

  EFI_STATUS(EFIAPI *InstallPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *PpiList);
  EFI_STATUS(EFIAPI *ReInstallPpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                   const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
  // Instance counts from 0 among PPIs that share a GUID; raise it until the call fails to visit
  // them all.
  EFI_STATUS(EFIAPI *LocatePpi)(const EFI_PEI_SERVICES **PeiServices, const EFI_GUID *Guid, UINTN Instance,
                                EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, void **Ppi);
  EFI_STATUS(EFIAPI *NotifyPpi)(const EFI_PEI_SERVICES **PeiServices,
                                const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);

  EFI_STATUS(EFIAPI *GetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE *BootMode);
  EFI_STATUS(EFIAPI *SetBootMode)(const EFI_PEI_SERVICES **PeiServices, EFI_BOOT_MODE BootMode);

  EFI_STATUS(EFIAPI *GetHobList)(const EFI_PEI_SERVICES **PeiServices, void **HobList);
  // Length covers the header too: a GUID HOB with 16 bytes of data needs 24 + 16 = 40.
  EFI_STATUS(EFIAPI *CreateHob)(const EFI_PEI_SERVICES **PeiServices, UINT16 Type, UINT16 Length, void **Hob);

  EFI_STATUS(EFIAPI *FfsFindNextVolume)(const EFI_PEI_SERVICES **PeiServices, UINTN Instance,
                                        EFI_PEI_FV_HANDLE *VolumeHandle);
  // FileHandle is both input and output: null starts the search, and a handle from an earlier call
  // continues after that file.
  EFI_STATUS(EFIAPI *FfsFindNextFile)(const EFI_PEI_SERVICES **PeiServices, EFI_FV_FILETYPE SearchType,
                                      EFI_PEI_FV_HANDLE FvHandle, EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *FfsFindSectionData)(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                         EFI_PEI_FILE_HANDLE FileHandle, void **SectionData);

  EFI_STATUS(EFIAPI *InstallPeiMemory)(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS MemoryBegin,
                                       UINT64 MemoryLength);
  // Pages are 4 KiB units, and the address returned is 64 bits wide even where pointers are 32.
  EFI_STATUS(EFIAPI *AllocatePages)(const EFI_PEI_SERVICES **PeiServices, EFI_MEMORY_TYPE MemoryType,
                                    UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
  // The table has no service that frees pool memory; only pages can be given back, through
  // FreePages.
  EFI_STATUS(EFIAPI *AllocatePool)(const EFI_PEI_SERVICES **PeiServices, UINTN Size, void **Buffer);
  void(EFIAPI *CopyMem)(void *Destination, const void *Source, UINTN Length);
  // Size comes before Value, the reverse of the standard memset, and swapped arguments can still
  // compile.
  void(EFIAPI *SetMem)(void *Buffer, UINTN Size, UINT8 Value);

  EFI_STATUS(EFIAPI *ReportStatusCode)(const EFI_PEI_SERVICES **PeiServices, EFI_STATUS_CODE_TYPE Type,
                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                                       const EFI_STATUS_CODE_DATA *Data);
  EFI_STATUS(EFIAPI *ResetSystem)(const EFI_PEI_SERVICES **PeiServices);

  // These two slots hold interface pointers rather than functions, yet each takes one
  // pointer-sized place in the offsets checked below.
  EFI_PEI_CPU_IO_PPI *CpuIo;
  EFI_PEI_PCI_CFG2_PPI *PciCfg;

  // Of the members from here on, only FindSectionData3 and FreePages take PeiServices.
  EFI_STATUS(EFIAPI *FfsFindFileByName)(const EFI_GUID *FileName, EFI_PEI_FV_HANDLE VolumeHandle,
                                        EFI_PEI_FILE_HANDLE *FileHandle);
  EFI_STATUS(EFIAPI *FfsGetFileInfo)(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO *FileInfo);
  EFI_STATUS(EFIAPI *FfsGetVolumeInfo)(EFI_PEI_FV_HANDLE VolumeHandle, EFI_FV_INFO *VolumeInfo);
  EFI_STATUS(EFIAPI *RegisterForShadow)(EFI_PEI_FILE_HANDLE FileHandle);
  EFI_STATUS(EFIAPI *FindSectionData3)(const EFI_PEI_SERVICES **PeiServices, EFI_SECTION_TYPE SectionType,
                                       UINTN SectionInstance, EFI_PEI_FILE_HANDLE FileHandle,
                                       void **SectionData, UINT32 *AuthenticationStatus);
  EFI_STATUS(EFIAPI *FfsGetFileInfo2)(EFI_PEI_FILE_HANDLE FileHandle, EFI_FV_FILE_INFO2 *FileInfo);
  void(EFIAPI *ResetSystem2)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, void *ResetData);
  EFI_STATUS(EFIAPI *FreePages)(const EFI_PEI_SERVICES **PeiServices, EFI_PHYSICAL_ADDRESS Memory,
                                UINTN Pages);
};
// The memory types the PEI AllocatePages service hands out pages of; any
// other type is an invalid parameter.
constexpr bool IsPeiPageMemoryType(EFI_MEMORY_TYPE Type) {
  // Unlisted types, such as EfiConventionalMemory, which marks free memory, and numbers outside
  // the enumeration fall to the default and are refused.
  switch (Type) {
    case EfiLoaderCode:
    case EfiLoaderData:
    case EfiRuntimeServicesCode:
    case EfiRuntimeServicesData:
    case EfiBootServicesCode:
    case EfiBootServicesData:
    case EfiACPIReclaimMemory:
    case EfiReservedMemoryType:
    case EfiACPIMemoryNVS:
      return true;
    default:
      return false;
  }
}

static_assert(OFFSET_OF(EFI_PEI_SERVICES, InstallPpi) == 24);
// Twelve slots, InstallPpi to InstallPeiMemory, come first: with 8-byte pointers the offset is 24
// + 96 = 120.
static_assert(OFFSET_OF(EFI_PEI_SERVICES, AllocatePages) == 24 + 12 * sizeof(void *));
static_assert(OFFSET_OF(EFI_PEI_SERVICES, ReportStatusCode) == 24 + 16 * sizeof(void *));
static_assert(OFFSET_OF(EFI_PEI_SERVICES, RegisterForShadow) == 24 + 23 * sizeof(void *));
// 28 slots after the 24-byte header give 248 bytes with 8-byte pointers and 136 with 4-byte ones.
// A new member at the end changes this count but not the offsets above.
static_assert(sizeof(EFI_PEI_SERVICES) == 24 + 28 * sizeof(void *));
