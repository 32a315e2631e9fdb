// The discovery pass: which physical devices enter the table, its fixed
// limits, and the rebuild when another block-I/O PPI appears.
#include "RecoveryTestSupport.h"

namespace {

using recoverytest::MemoryDevice;
using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;
using recoverytest::RecoveryModuleTest;

// Four devices go in and two come out: the second has no medium and the third fails its media
// query. The table closes the gaps, while PpiDeviceIndex keeps the position within the instance,
// so table entry 1 carries index 3. LastBlock is the block count less one: 100 blocks give 99.
TEST_F(RecoveryModuleTest, PhysicalDevicesTakeTheirMediaInformation) {
  RecoveryBlockIoController &Controller = AddController();
  Controller.AddDevice(MemoryDevice(100, 512, IdeCDROM));
  Controller.AddDevice(MemoryDevice(10, 2048, UsbMassStorage)).MediaPresent = false;
  Controller.AddDevice(MemoryDevice(10, 512, IdeLS120)).MediaInfoStatus = EFI_DEVICE_ERROR;
  Controller.AddDevice(MemoryDevice(40, 2048, UsbMassStorage));
  ASSERT_EQ(Controller.Install(Core), EFI_SUCCESS);
  Start();

  ASSERT_EQ(Private()->DeviceCount, 2u);
  const RecoveryBlockDevice &First = Private()->DeviceTable[0];
  EXPECT_EQ(First.BlockSize, 512u);
  EXPECT_EQ(First.LastBlock, 99u);
  EXPECT_EQ(First.IsPartition, 0);
  EXPECT_EQ(First.Scanned, 1);  // examined by the partition scans
  EXPECT_EQ(First.DeviceType, IdeCDROM);
  EXPECT_EQ(First.BlockIoPpi, Controller.Ppi());
  EXPECT_EQ(First.PpiDeviceIndex, 0);
  const RecoveryBlockDevice &Second = Private()->DeviceTable[1];
  EXPECT_EQ(Second.BlockSize, 2048u);
  EXPECT_EQ(Second.LastBlock, 39u);
  EXPECT_EQ(Second.DeviceType, UsbMassStorage);
  EXPECT_EQ(Second.PpiDeviceIndex, 3);  // its zero-based index within the instance
}

// 8192 bytes is the largest block size taken, and 0 is refused as well. A refused device must not
// be read at all, which its own call counter shows.
TEST_F(RecoveryModuleTest, BlockSizesTheBuffersCannotHoldAreNeverRead) {
  struct Case {
    UINTN BlockSize;
    bool Taken;
  };
  const Case Cases[] = {{0, false}, {8192, true}, {8193, false}, {16384, false}, {4096, true}};
  RecoveryBlockIoController &Controller = AddController();
  std::vector<BlockImageDevice *> Devices;
  for (const Case &Row : Cases) {
    // The memory behind each device is laid out for 16384-byte blocks, the largest size in the
    // table, before BlockSize is overwritten with the row's claim.
    Devices.push_back(&Controller.AddDevice(MemoryDevice(8, 16384)));
    Devices.back()->BlockSize = Row.BlockSize;
  }
  ASSERT_EQ(Controller.Install(Core), EFI_SUCCESS);
  Start();
  // Serves as the next table slot to check and, after the loop, as the number of devices taken.
  // Rows 1 and 4 land in slots 0 and 1.
  UINT32 Expected = 0;
  for (UINTN Index = 0; Index < std::size(Cases); Index++) {
    SCOPED_TRACE(Cases[Index].BlockSize);
    if (Cases[Index].Taken) {
      ASSERT_LT(Expected, Private()->DeviceCount);
      EXPECT_EQ(Private()->DeviceTable[Expected].BlockSize, Cases[Index].BlockSize);
      EXPECT_EQ(Private()->DeviceTable[Expected].PpiDeviceIndex, Index);
      EXPECT_GT(Devices[Index]->Counters().Calls, 0u);
      Expected++;
    } else {
      EXPECT_EQ(Devices[Index]->Counters().Calls, 0u);
    }
  }
  EXPECT_EQ(Private()->DeviceCount, Expected);
}

// The broken instance does hold a usable device, so a pass that ignored the failed count would
// list two. Its failure must not end the pass either: the CD-ROM of the next instance becomes
// entry 0.
TEST_F(RecoveryModuleTest, InstancesThatFailToCountTheirDevicesAreSkipped) {
  RecoveryBlockIoController &Broken = AddController();
  Broken.AddDevice(MemoryDevice(8));
  Broken.NumberOfDevicesStatus = EFI_DEVICE_ERROR;
  ASSERT_EQ(Broken.Install(Core), EFI_SUCCESS);
  InstallDevice(MemoryDevice(16, 512, IdeCDROM));
  Start();
  ASSERT_EQ(Private()->DeviceCount, 1u);
  EXPECT_EQ(Private()->DeviceTable[0].DeviceType, IdeCDROM);
}

// Indexes 0 to 31 are used. The 33rd instance is not even asked for its device count.
TEST_F(RecoveryModuleTest, AtMostThirtyTwoInstancesAreLookedUp) {
  for (int Index = 0; Index < 33; Index++) {
    InstallDevice(MemoryDevice(4));
  }
  Start();
  EXPECT_EQ(Private()->DeviceCount, 32u);
  EXPECT_GT(Controllers[31]->NumberOfDevicesCalls, 0u);
  EXPECT_EQ(Controllers[32]->NumberOfDevicesCalls, 0u);
  EXPECT_EQ(Controllers[32]->Device(0).Counters().Calls, 0u);
}

// Of 70 devices the first 64 fill the table, so device 64 is never read. A full table also stops
// the pass from asking the later instance for media information.
TEST_F(RecoveryModuleTest, TheTableHoldsSixtyFourDevices) {
  RecoveryBlockIoController &Big = AddController();
  for (int Index = 0; Index < 70; Index++) {
    Big.AddDevice(MemoryDevice(4));
  }
  ASSERT_EQ(Big.Install(Core), EFI_SUCCESS);
  RecoveryBlockIoController &Late = AddController();
  Late.AddDevice(MemoryDevice(4));
  ASSERT_EQ(Late.Install(Core), EFI_SUCCESS);
  Start();
  EXPECT_EQ(Private()->DeviceCount, 64u);
  EXPECT_EQ(Private()->DeviceTable[63].PpiDeviceIndex, 63);
  EXPECT_EQ(Big.Device(64).Counters().Calls, 0u);
  EXPECT_EQ(Late.MediaInfoCalls, 0u);
}

// PpiDeviceIndex keeps 8 bits: a device past index 255 would be read as
// another device of the instance, so it is not taken.
TEST_F(RecoveryModuleTest, DevicesPastIndex255AreNotTaken) {
  RecoveryBlockIoController &Controller = AddController();
  for (int Index = 0; Index < 260; Index++) {
    // Only the devices from 256 on have a medium. The first 256 leave the table empty, so its
    // limit of 64 cannot be what keeps device 256 out.
    Controller.AddDevice(MemoryDevice(4)).MediaPresent = Index >= 256;
  }
  ASSERT_EQ(Controller.Install(Core), EFI_SUCCESS);
  // Without notifications for PPIs that are already installed, the count of 256 media queries
  // below belongs to a single pass.
  Core.NotifyExistingPpis = false;
  Start();
  EXPECT_EQ(Private()->DeviceCount, 0u);
  EXPECT_EQ(Controller.MediaInfoCalls, 256u);
  EXPECT_EQ(Controller.Device(256).Counters().Calls, 0u);
}

TEST_F(RecoveryModuleTest, ALateBlockIoPpiRebuildsTheTables) {
  InstallDevice(MemoryDevice(64, 512, IdeCDROM));
  Start();
  ASSERT_EQ(Private()->DeviceCount, 1u);
  // A block of the old table in the cache: the rebuild must forget it.
  Private()->BlockCache[2].Valid = 1;
  Private()->BlockCache[2].DeviceIndex = 0;
  // The device has only 64 blocks, so no real read can bring this block number back into the
  // cache.
  Private()->BlockCache[2].Block = 0x7777;
  Private()->DeviceTable[0].LastBlock = 12345;  // rebuilt from nothing, not patched

  // A USB stick with one partition appears after the module started.
  std::vector<UINT8> Mbr = recoverytest::MbrSector({recoverytest::Record(0x0C, 8, 56)});
  // Installing the PPI runs the module's notification, so the tables are already rebuilt when this
  // call returns. The partition starts at block 8 and its 56 blocks reach the end of the stick.
  BlockImageDevice &Stick = InstallDevice(MemoryDevice(64, 512, UsbMassStorage, Mbr));
  ASSERT_EQ(Private()->DeviceCount, 3u);
  EXPECT_EQ(Private()->DeviceTable[0].LastBlock, 63u);
  EXPECT_EQ(Private()->DeviceTable[1].DeviceType, UsbMassStorage);
  EXPECT_EQ(Private()->DeviceTable[1].BlockIoPpi, Controllers[1]->Ppi());
  EXPECT_EQ(Private()->DeviceTable[2].IsPartition, 1);
  EXPECT_EQ(Private()->DeviceTable[2].ParentIndex, 1u);
  EXPECT_GT(Stick.Counters().Calls, 0u);
  // The rebuild reads blocks itself and may fill slots again, so a valid slot is fine as long as
  // it does not hold the old block.
  for (const BlockCacheSlot &Slot : Private()->BlockCache) {
    EXPECT_FALSE(Slot.Valid != 0 && Slot.Block == 0x7777);
  }
}

TEST_F(RecoveryModuleTest, ARebuildFindsTheSameTableAgain) {
  std::vector<UINT8> Mbr = recoverytest::MbrSector(
      {recoverytest::Record(0x0C, 8, 20), recoverytest::Record(0x83, 28, 20)});
  InstallDevice(MemoryDevice(64, 512, IdeCDROM, Mbr));
  Start();
  ASSERT_EQ(Private()->DeviceCount, 3u);
  // A copy, because the second pass overwrites the table in place.
  std::vector<RecoveryBlockDevice> First(Private()->DeviceTable, Private()->DeviceTable + 3);
  ASSERT_EQ(EnumerateRecoveryVolumes(Private()), EFI_SUCCESS);
  ASSERT_EQ(Private()->DeviceCount, 3u);
  // The byte comparison covers each field and any padding, so the pass has to leave the same bytes
  // in an entry, not just equal values in the fields other tests name.
  EXPECT_EQ(std::memcmp(First.data(), Private()->DeviceTable, 3 * sizeof(RecoveryBlockDevice)), 0);
}

}  // namespace
