// The layout of the test platform ROM for QEMU's PC machine, shared by the
// ROM (firmware code) and by fwemu, which fills in a copy of the built ROM
// for each run.
//
// The ROM is RomSize bytes mapped up to 4 GiB. Its top 64 KiB hold the
// ROM's own code (built into MachineRom.bin); the run directory at the base
// of that block says what this run does and where fwemu placed the images,
// the firmware identification record and the region bytes, all of them
// further down in the ROM. The record's address is also stored at
// FirmwareIdRecordPointer (0xFFFFFF28), where the modules look for it.
#pragma once

#include <Base.h>

namespace machine {

inline constexpr UINT32 RomCodeSize = 0x10000;
inline constexpr UINT32 RomCodeBase = 0xFFFF0000;  // start of MachineRom.bin
inline constexpr UINT32 RunDirectoryAddress = RomCodeBase;
inline constexpr UINT32 RunDirectorySize = 0x1000;
// The smallest and largest ROM fwemu builds (QEMU maps up to 16 MiB of
// system firmware below 4 GiB; the rest of that range is kept for the TPM
// and the chipset).
inline constexpr UINT32 MinRomSize = 0x20000;
inline constexpr UINT32 MaxRomSize = 0x800000;

inline constexpr UINT32 RunDirectorySignature = 0x4D4F5251;  // "QROM"
inline constexpr UINT32 RunDirectoryVersion = 1;

enum class RunKind : UINT32 { Recovery = 1, Measure = 2 };

// How a disk is attached: an ATA hard disk (512-byte sectors) or an ATAPI
// CD-ROM (2048-byte blocks).
enum class DiskKind : UINT32 { Absent = 0, Ata = 1, Atapi = 2 };

// How the ROM reads its ATA disks: through the IDE controller's bus-master
// DMA where the controller and the disk offer it (PIO otherwise), or with
// PIO only, to compare the two paths.
enum class DiskTransfer : UINT32 { DmaWhereOffered = 0, Pio = 1 };

// The IDE positions in order: primary master, primary slave, secondary
// master, secondary slave.
inline constexpr UINT32 MaxDisks = 4;

// The machine's RAM (what fwemu gives QEMU) and the part of it the ROM's
// PEI foundation hands out as pages: from PeiPageMemoryBottom to the top of
// RAM. An in-process run gives its PEI core the same, so that both refuse
// the same capsules.
inline constexpr UINT32 MachineMemoryBytes = 256u << 20;
inline constexpr UINT32 PeiPageMemoryBottom = 0x00200000;
inline constexpr UINT32 PeiPageMemoryBytes = MachineMemoryBytes - PeiPageMemoryBottom;

// "No capsule to load".
inline constexpr UINT32 NoLoad = 0xFFFFFFFF;

struct RomRange {
  UINT32 Address;  // physical address in the ROM; 0 with Length 0: none
  UINT32 Length;
};
static_assert(sizeof(RomRange) == 8);

struct RunDisk {
  DiskKind Kind;
  UINT32 DeviceType;  // the EFI_PEI_BLOCK_DEVICE_TYPE the block-I/O PPI reports
};
static_assert(sizeof(RunDisk) == 8);

struct RunDirectory {
  UINT32 Signature;
  UINT32 Version;
  RunKind Run;
  UINT32 BootMode;
  RomRange RecoveryImage;  // FatRecoveryPei.efi as built
  RomRange MeasureImage;   // TcgMeasurePei.efi as built
  RomRange FirmwareId;     // the firmware identification record
  RomRange RegionA;        // the bytes of the two measured regions
  RomRange RegionB;
  UINT32 KindA;            // the region HOB kinds (100 or 102)
  UINT32 KindB;
  UINT32 InitPolicy;       // the TPM start-up policy PCD
  UINT32 LockRequested;    // the lock-physical-presence PPI's answer (0 or 1)
  UINT32 AlternativeBase;  // the alternative pair of the measurement record
  UINT32 AlternativeLength;
  UINT32 LoadCapsule;      // capsule to load and write out, or NoLoad
  UINT32 DiskCount;
  RunDisk Disks[MaxDisks];
  DiskTransfer Transfer;
};
static_assert(sizeof(RunDirectory) == 0x58 + 8 * MaxDisks + 4);
static_assert(OFFSET_OF(RunDirectory, RecoveryImage) == 0x10);
static_assert(OFFSET_OF(RunDirectory, KindA) == 0x38);
static_assert(OFFSET_OF(RunDirectory, Disks) == 0x58);
static_assert(sizeof(RunDirectory) <= RunDirectorySize);

}  // namespace machine
