// The table of SMM communication regions that the platform installs in the
// system configuration table. A region's descriptor Type is
// EfiConventionalMemory while the region is free and 0 while it is in use.
#pragma once

#include "../Uefi/UefiSpec.h"

constexpr EFI_GUID SmmCommRegionTableGuid = {0x4E28CA50, 0xD582, 0x44AC, {0xA1, 0x1F, 0xE3, 0xD5, 0x65, 0x26, 0xDB, 0x34}};

struct SMM_COMM_REGION_TABLE {
  UINT32 Version;
  UINT32 NumberOfEntries;
  UINT32 DescriptorSize;
  UINT32 Reserved;
  // NumberOfEntries EFI_MEMORY_DESCRIPTOR records follow, 40 bytes apart.
};
static_assert(sizeof(SMM_COMM_REGION_TABLE) == 16);
constexpr UINTN SMM_COMM_REGION_DESCRIPTOR_STRIDE = 40;
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == SMM_COMM_REGION_DESCRIPTOR_STRIDE);
static_assert(OFFSET_OF(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(OFFSET_OF(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24);
