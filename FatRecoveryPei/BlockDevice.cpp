// Reads from the entries of DeviceTable: whole blocks from a physical device
// or, for a partition, bytes of its parent; and byte ranges through the
// four-slot block cache.
#include "FatRecoveryPei.h"

UINT8 BlockCacheReplaceCounter = 0;

EFI_STATUS ReadDeviceBlocks(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Lba, UINT32 BufferSize,
                            void *Buffer) {
  if (DeviceIndex >= MaxRecoveryDevices) {
    return EFI_DEVICE_ERROR;
  }
  const RecoveryBlockDevice *Device = &Private->DeviceTable[DeviceIndex];
  // An entry that was never filled has no block size and cannot be read.
  if (Device->BlockSize == 0 || Lba > Device->LastBlock) {
    return EFI_DEVICE_ERROR;
  }
  // BufferSize <= BlockSize * (LastBlock - Lba + 1), without the product
  // that a huge LastBlock would overflow.
  UINT64 BlocksAfterFirst = (static_cast<UINT64>(BufferSize) + Device->BlockSize - 1) / Device->BlockSize;
  if (BlocksAfterFirst != 0 && BlocksAfterFirst - 1 > Device->LastBlock - Lba) {
    return EFI_DEVICE_ERROR;
  }
  if (Device->IsPartition != 0) {
    return ReadDeviceBytes(Private, Device->ParentIndex, Lba * Device->BlockSize + Device->StartOffset, BufferSize,
                           Buffer);
  }
  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();
  return Device->BlockIoPpi->ReadBlocks(PeiServices, Device->BlockIoPpi, Device->PpiDeviceIndex, Lba, BufferSize,
                                        Buffer);
}

EFI_STATUS LookupCachedBlock(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Block, UINT8 **Data) {
  if (DeviceIndex >= MaxRecoveryDevices) {
    return EFI_DEVICE_ERROR;
  }
  for (BlockCacheSlot &Slot : Private->BlockCache) {
    if (Slot.Valid != 0 && Slot.DeviceIndex == DeviceIndex && Slot.Block == Block) {
      *Data = Slot.Data;
      return EFI_SUCCESS;
    }
  }
  BlockCacheSlot *Slot = nullptr;
  for (BlockCacheSlot &Candidate : Private->BlockCache) {
    if (Candidate.Valid == 0) {
      Slot = &Candidate;
      break;
    }
  }
  if (Slot == nullptr) {
    Slot = &Private->BlockCache[BlockCacheReplaceCounter % BlockCacheSlots];
    BlockCacheReplaceCounter++;
  }
  // A partition's block is read as bytes of its parent, whose own lookups
  // must not take this very slot while it is being filled: a read of the
  // parent that spans two of its blocks would refill it with the second
  // block after the first one's bytes were copied into it. During the read
  // the slot is held under a device index that no lookup asks for, and it
  // gets its key afterwards, so that it always names the block its data
  // holds.
  Slot->Valid = 1;
  Slot->DeviceIndex = MaxRecoveryDevices;
  Slot->Block = Block;
  if (EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, Block, Private->DeviceTable[DeviceIndex].BlockSize,
                                 Slot->Data))) {
    Slot->Valid = 0;
    return EFI_DEVICE_ERROR;
  }
  Slot->DeviceIndex = DeviceIndex;
  Slot->Block = Block;
  Slot->Valid = 1;
  *Data = Slot->Data;
  return EFI_SUCCESS;
}

EFI_STATUS ReadDeviceBytes(FatRecoveryPrivate *Private, UINT32 DeviceIndex, UINT64 Offset, UINT32 Length,
                           void *Buffer) {
  if (DeviceIndex >= MaxRecoveryDevices || Private->DeviceTable[DeviceIndex].BlockSize == 0) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 BlockSize = Private->DeviceTable[DeviceIndex].BlockSize;
  UINT64 Block = Offset / BlockSize;
  auto InBlock = static_cast<UINT32>(Offset % BlockSize);
  auto *Output = static_cast<UINT8 *>(Buffer);

  // Head: the rest of the first block, through the cache.
  UINT8 *Cached = nullptr;
  if (EFI_ERROR(LookupCachedBlock(Private, DeviceIndex, Block, &Cached))) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 Head = MinValue(Length, BlockSize - InBlock);
  CopyBytes(Output, Cached + InBlock, Head);
  if (Head == Length) {
    return EFI_SUCCESS;
  }

  // Middle: whole blocks straight into the caller's buffer, in one request.
  UINT32 Rest = Length - Head;
  UINT32 WholeBlocks = Rest / BlockSize;
  if (WholeBlocks != 0) {
    if (EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, Block + 1, WholeBlocks * BlockSize, Output + Head))) {
      return EFI_DEVICE_ERROR;
    }
  }

  // Tail: the start of the block after them, through the cache.
  UINT32 Tail = Rest % BlockSize;
  if (Tail != 0) {
    if (EFI_ERROR(LookupCachedBlock(Private, DeviceIndex, Block + 1 + WholeBlocks, &Cached))) {
      return EFI_DEVICE_ERROR;
    }
    CopyBytes(Output + Head + WholeBlocks * BlockSize, Cached, Tail);
  }
  return EFI_SUCCESS;
}
