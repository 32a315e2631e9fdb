// The recovery block-I/O PPI: block devices that a recovery module can read
// before the operating system's drivers exist. One PPI instance serves one or
// more devices of a controller, addressed by an index within that instance.
#pragma once

#include "../Pi/PiPeiCis.h"

inline constexpr EFI_GUID EfiPeiRecoveryBlockIoPpiGuid = {
    0x695D8AA1, 0x42EE, 0x4C46, {0x80, 0x5C, 0x6E, 0xA6, 0xBC, 0xE7, 0x99, 0xE3}};

using EFI_PEI_LBA = UINT64;

// Kind of device behind an instance. Values above UsbMassStorage exist on
// newer controllers; the enumeration is a plain 32-bit number on the wire.
using EFI_PEI_BLOCK_DEVICE_TYPE = UINT32;
constexpr EFI_PEI_BLOCK_DEVICE_TYPE LegacyFloppy = 0;
constexpr EFI_PEI_BLOCK_DEVICE_TYPE IdeCDROM = 1;
constexpr EFI_PEI_BLOCK_DEVICE_TYPE IdeLS120 = 2;
constexpr EFI_PEI_BLOCK_DEVICE_TYPE UsbMassStorage = 3;

struct EFI_PEI_BLOCK_IO_MEDIA {
  EFI_PEI_BLOCK_DEVICE_TYPE DeviceType;
  BOOLEAN MediaPresent;
  UINTN LastBlock;  // number of the last block, counting from 0
  UINTN BlockSize;  // bytes per block
};
static_assert(OFFSET_OF(EFI_PEI_BLOCK_IO_MEDIA, MediaPresent) == 4);
static_assert(OFFSET_OF(EFI_PEI_BLOCK_IO_MEDIA, LastBlock) == 8);
static_assert(OFFSET_OF(EFI_PEI_BLOCK_IO_MEDIA, BlockSize) == 8 + sizeof(UINTN));
static_assert(sizeof(EFI_PEI_BLOCK_IO_MEDIA) == 8 + 2 * sizeof(UINTN));

struct EFI_PEI_RECOVERY_BLOCK_IO_PPI;

using EFI_PEI_GET_NUMBER_BLOCK_DEVICES = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                              EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                                              UINTN *NumberBlockDevices);

using EFI_PEI_GET_DEVICE_MEDIA_INFORMATION = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                                  EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                                                  UINTN DeviceIndex,
                                                                  EFI_PEI_BLOCK_IO_MEDIA *MediaInfo);

// Reads BufferSize bytes (a whole number of blocks) from block StartLba on.
using EFI_PEI_READ_BLOCKS = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                 EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN DeviceIndex,
                                                 EFI_PEI_LBA StartLba, UINTN BufferSize, void *Buffer);

struct EFI_PEI_RECOVERY_BLOCK_IO_PPI {
  EFI_PEI_GET_NUMBER_BLOCK_DEVICES GetNumberOfBlockDevices;
  EFI_PEI_GET_DEVICE_MEDIA_INFORMATION GetBlockDeviceMediaInfo;
  EFI_PEI_READ_BLOCKS ReadBlocks;
};
static_assert(sizeof(EFI_PEI_RECOVERY_BLOCK_IO_PPI) == 3 * sizeof(void *));
static_assert(OFFSET_OF(EFI_PEI_RECOVERY_BLOCK_IO_PPI, ReadBlocks) == 2 * sizeof(void *));
