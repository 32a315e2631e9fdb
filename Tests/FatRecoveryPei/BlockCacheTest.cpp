// The block layer: whole-block reads, partition forwarding, and byte reads
// through the four-slot cache, measured by the device's own request log.
#include "RecoveryTestSupport.h"

namespace {

using platform::BlockReadRequest;
using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;
using recoverytest::RecoveryModuleTest;

// Every byte of the image tells where it is.
std::vector<UINT8> Pattern(UINTN Bytes) {
  std::vector<UINT8> Result(Bytes);
  for (UINTN Index = 0; Index < Bytes; Index++) {
    Result[Index] = static_cast<UINT8>((Index * 7) ^ (Index >> 9) ^ (Index >> 17));
  }
  return Result;
}

using RequestList = std::vector<std::pair<UINT64, UINTN>>;

class BlockLayerTest : public RecoveryModuleTest {
 protected:
  // One physical device of Blocks blocks, and the module's record built
  // over it by a discovery pass.
  void SetUpDevice(UINTN Blocks, UINTN BlockSize = 512, EFI_PEI_BLOCK_DEVICE_TYPE Type = IdeCDROM) {
    Image = Pattern(Blocks * BlockSize);
    Disk = &InstallDevice(BlockImageDevice::FromBytes(Image, BlockSize, Type));
    Record = std::make_unique<FatRecoveryPrivate>();
    ASSERT_EQ(EnumerateRecoveryVolumes(Record.get()), EFI_SUCCESS);
    ASSERT_EQ(Record->DeviceCount, 1u);
    // The pass itself may have read (the volume mount looks at block 0):
    // each test starts with an empty cache and fresh counters.
    EmptyCache();
    BlockCacheReplaceCounter = 0;
  }

  // Appends a partition entry on Parent, as the scans do.
  UINT32 AddPartition(UINT32 Parent, UINT64 StartOffset, UINT64 LastBlock) {
    UINT32 Index = Record->DeviceCount++;
    RecoveryBlockDevice &Entry = Record->DeviceTable[Index];
    Entry = {};
    Entry.BlockSize = 512;
    Entry.LastBlock = LastBlock;
    Entry.IsPartition = 1;
    Entry.StartOffset = StartOffset;
    Entry.ParentIndex = Parent;
    return Index;
  }

  std::vector<UINT8> Read(UINT32 Device, UINT64 Offset, UINT32 Length, EFI_STATUS Expected = EFI_SUCCESS) {
    std::vector<UINT8> Buffer(Length, 0xEE);
    EXPECT_EQ(ReadDeviceBytes(Record.get(), Device, Offset, Length, Buffer.data()), Expected);
    return Buffer;
  }

  std::vector<UINT8> Expected(UINT64 Offset, UINTN Length) const {
    return std::vector<UINT8>(Image.begin() + static_cast<std::ptrdiff_t>(Offset),
                              Image.begin() + static_cast<std::ptrdiff_t>(Offset + Length));
  }

  RequestList Requests() const {
    RequestList Result;
    for (const BlockReadRequest &Request : Disk->Requests()) {
      Result.emplace_back(Request.Lba, Request.BufferSize);
    }
    return Result;
  }

  UINT64 AbsoluteOffsetOf(UINT32 Index) const { return recoverytest::AbsoluteOffset(Record.get(), Index); }

  void EmptyCache() {
    for (BlockCacheSlot &Slot : Record->BlockCache) {
      Slot.Valid = 0;
    }
    Disk->ResetCounters();
  }

  std::vector<UINT8> Image;
  BlockImageDevice *Disk = nullptr;
  std::unique_ptr<FatRecoveryPrivate> Record;
};


TEST_F(BlockLayerTest, ACachedBlockCostsNoDeviceRead) {
  SetUpDevice(64);
  EXPECT_EQ(Read(0, 1030, 20), Expected(1030, 20));
  EXPECT_EQ(Read(0, 1024, 512), Expected(1024, 512));
  EXPECT_EQ(Requests(), (RequestList{{2, 512}}));
}

TEST_F(BlockLayerTest, FullCacheReplacesSlotsInTurn) {
  SetUpDevice(64);
  for (UINT64 Block = 10; Block < 16; Block++) {
    Read(0, Block * 512, 1);
  }
  // Blocks 10 to 13 filled the four slots; 14 replaced slot 0, 15 slot 1.
  const UINT64 Held[4] = {14, 15, 12, 13};
  for (UINTN Slot = 0; Slot < 4; Slot++) {
    EXPECT_EQ(Record->BlockCache[Slot].Valid, 1);
    EXPECT_EQ(Record->BlockCache[Slot].Block, Held[Slot]) << "slot " << Slot;
  }
  EXPECT_EQ(BlockCacheReplaceCounter, 2);
  EXPECT_EQ(Disk->Counters().Calls, 6u);
  // Block 12 is still held; block 10 is not.
  Read(0, 12 * 512, 4);
  EXPECT_EQ(Disk->Counters().Calls, 6u);
  Read(0, 10 * 512, 4);
  EXPECT_EQ(Disk->Counters().Calls, 7u);
}

TEST_F(BlockLayerTest, ReplacementCounterWrapsAtEightBits) {
  SetUpDevice(8);
  BlockCacheReplaceCounter = 255;
  for (UINT64 Block = 0; Block < 5; Block++) {
    Read(0, Block * 512, 1);
  }
  EXPECT_EQ(Record->BlockCache[3].Block, 4u);  // 255 mod 4
  EXPECT_EQ(BlockCacheReplaceCounter, 0);
}

TEST_F(BlockLayerTest, ByteReadsSplitIntoCachedHeadDirectMiddleAndCachedTail) {
  struct Case {
    const char *Name;
    UINT64 Offset;
    UINT32 Length;
    RequestList Expected;
  };
  const Case Cases[] = {
      {"10 bytes across a block boundary", 5 * 512 + 505, 10, {{5, 512}, {6, 512}}},
      {"three blocks from mid-block", 5 * 512 + 100, 3 * 512, {{5, 512}, {6, 1024}, {8, 512}}},
      {"whole blocks from a block start", 5 * 512, 4 * 512, {{5, 512}, {6, 1536}}},
      {"inside one block", 5 * 512 + 3, 100, {{5, 512}}},
      {"a large run ends in a partial block", 512 + 1, 100 * 512, {{1, 512}, {2, 99 * 512}, {101, 512}}},
  };
  SetUpDevice(128);
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    EmptyCache();
    EXPECT_EQ(Read(0, Row.Offset, Row.Length), Expected(Row.Offset, Row.Length));
    EXPECT_EQ(Requests(), Row.Expected);
  }
}

TEST_F(BlockLayerTest, ReadDeviceBlocksChecksTheRequestAgainstTheDevice) {
  SetUpDevice(16);
  std::vector<UINT8> Buffer(4 * 512);
  struct Case {
    const char *Name;
    UINT32 Device;
    UINT64 Lba;
    UINT32 Size;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {"last block", 0, 15, 512, EFI_SUCCESS},
      {"last two blocks", 0, 14, 1024, EFI_SUCCESS},
      {"one past the end", 0, 15, 1024, EFI_DEVICE_ERROR},
      {"beyond the last block", 0, 16, 512, EFI_DEVICE_ERROR},
      {"huge LBA", 0, ~0ull, 512, EFI_DEVICE_ERROR},
      {"index 64", 64, 0, 512, EFI_DEVICE_ERROR},
      {"an entry never filled", 5, 0, 512, EFI_DEVICE_ERROR},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    UINT64 CallsBefore = Disk->Counters().Calls;
    EXPECT_EQ(ReadDeviceBlocks(Record.get(), Row.Device, Row.Lba, Row.Size, Buffer.data()), Row.Expected);
    EXPECT_EQ(Disk->Counters().Calls - CallsBefore, Row.Expected == EFI_SUCCESS ? 1u : 0u);
  }
  // The device's own status comes back unchanged.
  Disk->FailReads(3, 3, EFI_MEDIA_CHANGED);
  EXPECT_EQ(ReadDeviceBlocks(Record.get(), 0, 2, 1024, Buffer.data()), EFI_MEDIA_CHANGED);
}

TEST_F(BlockLayerTest, FailedReadsLeaveTheSlotInvalid) {
  SetUpDevice(16);
  Disk->FailReads(4, 4);
  Read(0, 4 * 512 + 10, 4, EFI_DEVICE_ERROR);
  for (const BlockCacheSlot &Slot : Record->BlockCache) {
    EXPECT_EQ(Slot.Valid, 0);
  }
  // A failing middle or tail also fails the whole read.
  Read(0, 3 * 512 + 10, 1024, EFI_DEVICE_ERROR);
  Read(0, 2 * 512 + 10, 1024, EFI_DEVICE_ERROR);
  Disk->ClearFailures();
  EXPECT_EQ(Read(0, 4 * 512 + 10, 4), Expected(4 * 512 + 10, 4));
}

TEST_F(BlockLayerTest, PartitionsReadThroughTheirParent) {
  SetUpDevice(64);
  UINT32 Partition = AddPartition(0, 8 * 512, 15);
  std::vector<UINT8> Buffer(1024);
  ASSERT_EQ(ReadDeviceBlocks(Record.get(), Partition, 2, 1024, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Buffer, Expected(10 * 512, 1024));
  // The partition ends at its own last block, whatever the parent holds.
  EXPECT_EQ(ReadDeviceBlocks(Record.get(), Partition, 15, 1024, Buffer.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(Read(Partition, 15 * 512 + 505, 12, EFI_DEVICE_ERROR).size(), 12u);
}

// A partition block is read as bytes of its parent, and the parent's lookup
// may land in the very slot being filled. Whatever slot ends up valid must
// hold the block its key names.
TEST_F(BlockLayerTest, NestedLookupsNeverLeaveASlotWithForeignData) {
  SetUpDevice(16, 4096, UsbMassStorage);
  UINT32 Partition = AddPartition(0, 4096, 63);
  EXPECT_EQ(Read(Partition, 512 + 7, 9), Expected(4096 + 512 + 7, 9));
  // The parent's block 1, read after that: from the cache or the device, it
  // must be the device's bytes.
  EXPECT_EQ(Read(0, 4096, 4096), Expected(4096, 4096));
  EXPECT_EQ(Read(Partition, 0, 4096), Expected(4096, 4096));
  for (const BlockCacheSlot &Slot : Record->BlockCache) {
    if (Slot.Valid == 0) {
      continue;
    }
    UINT64 Offset = AbsoluteOffsetOf(Slot.DeviceIndex) + Slot.Block * Record->DeviceTable[Slot.DeviceIndex].BlockSize;
    UINTN Size = Record->DeviceTable[Slot.DeviceIndex].BlockSize;
    EXPECT_EQ(std::vector<UINT8>(Slot.Data, Slot.Data + Size), Expected(Offset, Size))
        << "slot of device " << Slot.DeviceIndex << " block " << Slot.Block;
  }
}

// With a parent block size that 512 does not divide, a partition block
// spans two parent blocks: the parent's lookup of the second must not take
// the slot that holds the first half already.
TEST_F(BlockLayerTest, APartitionBlockAcrossTwoParentBlocksKeepsBothHalves) {
  SetUpDevice(16, 768, UsbMassStorage);
  UINT32 Partition = AddPartition(0, 768, 10);
  struct Case {
    const char *Name;
    bool ParentBlockCached;  // the first half's parent block is already in the cache
  };
  for (const Case &Row : {Case{"parent block not cached", false}, Case{"parent block cached", true}}) {
    SCOPED_TRACE(Row.Name);
    EmptyCache();
    if (Row.ParentBlockCached) {
      EXPECT_EQ(Read(0, 768, 768), Expected(768, 768));
    }
    // Partition block 1 is parent bytes 1280 to 1791: blocks 1 and 2.
    EXPECT_EQ(Read(Partition, 512 + 7, 9), Expected(768 + 512 + 7, 9));
    EXPECT_EQ(Read(Partition, 512, 512), Expected(768 + 512, 512));
  }
}

}  // namespace
