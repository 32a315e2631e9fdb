// The recovery image locator: its private record, its tables of block
// devices, FAT volumes and open files, and the routines that fill and read
// them.
//
//   FatRecoveryPei.cpp   entry point, discovery pass, the published interface
//   BlockDevice.cpp      device reads and the block cache
//   Partition.cpp        MBR (with extended partitions) and GPT scans
//   FatVolume.cpp        FAT volumes and files
//   RecoverySearch.cpp   which file on a volume is the recovery image
#pragma once

#include <BaseLib/BaseLib.h>
#include <Guid/FileInfo.h>
#include <Hw/HwAccess.h>
#include <Pi/PiPeiCis.h>
#include <Ppi/DeviceRecoveryModule.h>
#include <Ppi/RecoveryBlockIo.h>

constexpr UINT32 FAT_RECOVERY_PRIVATE_SIGNATURE = 0x74616670;  // "pfat"

// Fixed limits of the tables.
constexpr UINT32 MaxRecoveryBlockIoPpis = 32;
constexpr UINT32 MaxRecoveryDevices = 64;
constexpr UINT32 MaxFatVolumes = 64;
constexpr UINT32 MaxOpenFatFiles = 32;
constexpr UINT32 BlockCacheSlots = 4;
// Largest block the scratch buffer and the cache slots hold.
constexpr UINT32 MaxRecoveryBlockSize = 8192;
// Every partition entry is addressed in 512-byte blocks.
constexpr UINT32 PartitionBlockSize = 512;
// A PPI instance numbers its devices with the 8 bits of PpiDeviceIndex.
constexpr UINTN MaxDevicesPerBlockIoPpi = 256;

// One entry of DeviceTable: a physical device of a block-I/O PPI instance, or
// a partition found in the table of another entry.
struct RecoveryBlockDevice {
  UINT32 BlockSize;
  UINT64 LastBlock;
  UINT8 IsPartition;
  UINT8 Scanned;  // the partition scans have examined the entry
  UINT64 StartOffset;   // partition: byte offset of its first byte on the parent
  UINT32 ParentIndex;   // partition: entry whose table holds it
  UINT32 DeviceType;    // physical device: EFI_PEI_BLOCK_DEVICE_TYPE; partition: 0
  EFI_PEI_RECOVERY_BLOCK_IO_PPI *BlockIoPpi;  // physical device: the serving instance
  UINT8 PpiDeviceIndex;                       // physical device: zero-based index in it
};
static_assert(OFFSET_OF(RecoveryBlockDevice, LastBlock) == 8);
static_assert(OFFSET_OF(RecoveryBlockDevice, IsPartition) == 16);
static_assert(OFFSET_OF(RecoveryBlockDevice, Scanned) == 17);
static_assert(OFFSET_OF(RecoveryBlockDevice, StartOffset) == 24);
static_assert(OFFSET_OF(RecoveryBlockDevice, ParentIndex) == 32);
static_assert(OFFSET_OF(RecoveryBlockDevice, DeviceType) == 36);
static_assert(OFFSET_OF(RecoveryBlockDevice, BlockIoPpi) == 40);
static_assert(OFFSET_OF(RecoveryBlockDevice, PpiDeviceIndex) == 40 + sizeof(void *));

// A mounted FAT volume.
struct FatVolume {
  UINT32 DeviceIndex;
  UINT32 ClusterCount;
  UINT32 FatType;  // 0 FAT12, 1 FAT16, 2 FAT32
  UINT64 FatOffset;
  UINT32 BytesPerCluster;
  UINT64 DataOffset;
  UINT64 RootDirOffset;
  UINT32 RootEntryCount;
  UINT32 RootCluster;
};
static_assert(OFFSET_OF(FatVolume, FatOffset) == 16);
static_assert(OFFSET_OF(FatVolume, DataOffset) == 32);
static_assert(OFFSET_OF(FatVolume, RootCluster) == 52);
static_assert(sizeof(FatVolume) == 56);

constexpr UINT32 FatTypeFat12 = 0;
constexpr UINT32 FatTypeFat16 = 1;
constexpr UINT32 FatTypeFat32 = 2;

// An open file or directory (a handle entry of FileTable, or a working copy).
struct FatFile {
  UINT8 InUse;
  FatVolume *Volume;
  CHAR16 Name[128];
  UINT8 FixedRoot;
  UINT32 FirstCluster;
  UINT32 Position;
  UINT32 RunBytes;
  UINT32 CurrentCluster;
  UINT8 Attributes;
  UINT32 FileSize;
  CHAR16 Path[256];
  // The 11 bytes of the entry's 8.3 name as they stand on the volume (blank
  // for the root folder), so a file found by its long name can also be
  // named by its short one.
  UINT8 ShortName[11];
  // The reader's own bookkeeping of the chain walk (FatVolume.cpp):
  // clusters RunFirstCluster to RunLastCluster - 1 are known to be followed
  // by the next cluster number, so a walk through them needs no FAT read;
  // ChainSteps and LoopMark find a chain that loops back on itself.
  UINT32 RunFirstCluster;
  UINT32 RunLastCluster;
  UINT32 ChainSteps;
  UINT32 LoopMark;
};
static_assert(OFFSET_OF(FatFile, Volume) == sizeof(void *));
static_assert(OFFSET_OF(FatFile, Name) == 2 * sizeof(void *));

struct BlockCacheSlot {
  UINT8 Valid;
  UINT32 DeviceIndex;
  UINT64 Block;
  UINT8 Data[MaxRecoveryBlockSize];
};
static_assert(OFFSET_OF(BlockCacheSlot, DeviceIndex) == 4);
static_assert(OFFSET_OF(BlockCacheSlot, Block) == 8);
static_assert(OFFSET_OF(BlockCacheSlot, Data) == 16);

struct FatRecoveryPrivate {
  UINT32 Signature;
  DeviceRecoveryModuleExPpi Interface;
  EFI_PEI_PPI_DESCRIPTOR PpiDescriptor;
  EFI_PEI_NOTIFY_DESCRIPTOR NotifyDescriptor;
  UINT8 SectorBuffer[MaxRecoveryBlockSize];
  UINT32 DeviceCount;
  RecoveryBlockDevice DeviceTable[MaxRecoveryDevices];
  UINT32 VolumeCount;
  FatVolume VolumeTable[MaxFatVolumes];
  FatFile FileTable[MaxOpenFatFiles];
  BlockCacheSlot BlockCache[BlockCacheSlots];
  // 1 where the DeviceTable entry of the same index was made from an
  // extended-partition record (type 0x05 or 0x0F): its table is an extended
  // boot record, whose link to the next record counts from the start of the
  // outermost extended partition.
  UINT8 ExtendedPartition[MaxRecoveryDevices];
  // For a physical device (by its DeviceTable index): the partition entries
  // its tables, nested ones included, may add, and those they added. The
  // discovery pass sets the share before the device's table is read.
  UINT8 PartitionShare[MaxRecoveryDevices];
  UINT8 PartitionsAdded[MaxRecoveryDevices];
};

constexpr bool IsPowerOfTwo(UINT32 Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

inline FatRecoveryPrivate *PrivateFromInterface(const void *This) {
  return reinterpret_cast<FatRecoveryPrivate *>(reinterpret_cast<UINTN>(This) -
                                                OFFSET_OF(FatRecoveryPrivate, Interface));
}

// ---- module globals ----------------------------------------------------------

// The record of the running instance, for the block-I/O notification.
extern FatRecoveryPrivate *RecoveryPrivate;
// Picks the cache slot to evict once all four are valid; wraps at 256.
extern UINT8 BlockCacheReplaceCounter;

// ---- entry, discovery and the published interface (FatRecoveryPei.cpp) ----

extern "C" EFI_STATUS EFIAPI FatRecoveryPeiEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                 const EFI_PEI_SERVICES **PeiServices);

EFI_STATUS EnumerateRecoveryVolumes(FatRecoveryPrivate *Private);
EFI_STATUS EFIAPI RecoveryBlockIoNotify(const EFI_PEI_SERVICES **PeiServices,
                                        EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor, void *Ppi);

EFI_STATUS EFIAPI GetNumberRecoveryCapsules(const EFI_PEI_SERVICES **PeiServices,
                                            EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                            UINTN *NumberRecoveryCapsules);
EFI_STATUS EFIAPI GetRecoveryCapsuleInfo(const EFI_PEI_SERVICES **PeiServices,
                                         EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                         UINTN *Size, EFI_GUID *CapsuleType);
EFI_STATUS EFIAPI LoadRecoveryCapsule(const EFI_PEI_SERVICES **PeiServices,
                                      EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                      void *Buffer);
EFI_STATUS EFIAPI GetNumberRecoveryCapsulesEx(const EFI_PEI_SERVICES **PeiServices,
                                              EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN Selector,
                                              UINTN *NumberRecoveryCapsules);
EFI_STATUS EFIAPI GetRecoveryCapsuleInfoEx(const EFI_PEI_SERVICES **PeiServices,
                                           EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                           UINTN Selector, UINTN *Size, EFI_GUID *CapsuleType);
EFI_STATUS EFIAPI LoadRecoveryCapsuleEx(const EFI_PEI_SERVICES **PeiServices,
                                        EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
                                        UINTN Selector, void *Buffer);
EFI_STATUS EFIAPI RecoveryReservedEntry();

// The capsule type of a capsule found on a device of DeviceType, or NULL
// when the type has none.
const EFI_GUID *CapsuleTypeForDevice(UINT32 DeviceType);

// ---- block layer (BlockDevice.cpp) -------------------------------------------

[[nodiscard]] EFI_STATUS ReadDeviceBlocks(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Lba,
                                          UINT32 BufferSize, void *Buffer);
[[nodiscard]] EFI_STATUS ReadDeviceBytes(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Offset,
                                         UINT32 Length, void *Buffer);
[[nodiscard]] EFI_STATUS LookupCachedBlock(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Block,
                                           UINT8 **Data);

// ---- partitions (Partition.cpp) ------------------------------------------------

// On-disk records, little-endian, at byte offsets the disk dictates. Their
// 64-bit fields use a plain 64-bit integer: UINT64 asks for 8-byte alignment,
// which would pad the records on some targets despite the packing.
using DiskUint64 = unsigned long long;
#pragma pack(push, 1)
struct MbrPartitionRecord {
  UINT8 BootIndicator;
  UINT8 StartingChs[3];
  UINT8 OsType;
  UINT8 EndingChs[3];
  UINT32 StartingLba;
  UINT32 SizeInLba;
};

struct GptHeader {
  UINT8 Signature[8];  // "EFI PART"
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 HeaderCrc32;
  UINT32 Reserved;
  DiskUint64 MyLba;
  DiskUint64 AlternateLba;
  DiskUint64 FirstUsableLba;
  DiskUint64 LastUsableLba;
  EFI_GUID DiskGuid;
  DiskUint64 PartitionEntryLba;
  UINT32 NumberOfPartitionEntries;
  UINT32 SizeOfPartitionEntry;
  UINT32 PartitionEntryArrayCrc32;
};

struct GptPartitionEntry {
  EFI_GUID PartitionTypeGuid;
  EFI_GUID UniquePartitionGuid;
  DiskUint64 StartingLba;
  DiskUint64 EndingLba;
  DiskUint64 Attributes;
  CHAR16 PartitionName[36];
};
#pragma pack(pop)
static_assert(sizeof(MbrPartitionRecord) == 16);
static_assert(OFFSET_OF(MbrPartitionRecord, OsType) == 4);
static_assert(OFFSET_OF(MbrPartitionRecord, StartingLba) == 8);
static_assert(OFFSET_OF(MbrPartitionRecord, SizeInLba) == 12);
static_assert(OFFSET_OF(GptHeader, MyLba) == 24);
static_assert(OFFSET_OF(GptHeader, PartitionEntryLba) == 72);
static_assert(OFFSET_OF(GptHeader, NumberOfPartitionEntries) == 80);
static_assert(OFFSET_OF(GptHeader, SizeOfPartitionEntry) == 84);
static_assert(sizeof(GptHeader) == 92);
static_assert(OFFSET_OF(GptPartitionEntry, StartingLba) == 32);
static_assert(OFFSET_OF(GptPartitionEntry, EndingLba) == 40);
static_assert(sizeof(GptPartitionEntry) == 128);

constexpr UINTN MbrSignatureOffset = 510;
constexpr UINTN MbrRecordOffset = 446;
constexpr UINT8 MbrTypeGptProtective = 0xEE;
constexpr UINT8 MbrTypeExtended = 0x05;
constexpr UINT8 MbrTypeExtendedLba = 0x0F;
// The smallest entry size (every size is this times a power of two) and
// the largest entry array a GPT header may describe (8192 entries of 128
// bytes); a header outside these bounds is not used.
constexpr UINT32 GptEntrySize = 128;
constexpr UINT32 MaxGptEntryArrayBytes = 1u << 20;

BOOLEAN IsValidMbr(const UINT8 *Sector, UINT32 DeviceType, UINT64 LastBlock);
BOOLEAN ScanMbr(FatRecoveryPrivate *Private, UINT32 DeviceIndex);
BOOLEAN ScanGpt(FatRecoveryPrivate *Private, UINT32 DeviceIndex);

// ---- FAT volumes and files (FatVolume.cpp) --------------------------------------

[[nodiscard]] EFI_STATUS MountFatVolume(FatRecoveryPrivate *Private, FatVolume *Volume);
// Builds an EFI_FILE_INFO record of the open file in Buffer (*Capacity
// bytes); when that is too small, stores the size needed in *Capacity.
[[nodiscard]] EFI_STATUS GetFatFileSize(FatFile *File, UINTN *Capacity, void *Buffer);
// Reads up to *Size bytes from the file's position; *Size becomes the count read.
[[nodiscard]] EFI_STATUS ReadFatFile(FatRecoveryPrivate *Private, FatFile *File, UINT32 *Size, void *Buffer);
EFI_STATUS CloseFatFile(FatFile *File);

// ---- recovery file search (RecoverySearch.cpp) ----------------------------------

// Opens the recovery file of volume VolumeIndex into a handle of FileTable.
[[nodiscard]] EFI_STATUS FindRecoveryFile(FatRecoveryPrivate *Private, UINT32 VolumeIndex, UINTN Selector,
                                          FatFile **File);
