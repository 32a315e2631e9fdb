// The emulated recovery block devices: the block-I/O PPI as a module sees it.
#include <Platform/Pei/RecoveryBlockIo.h>
#include <Tests/Support/DiskImageTool.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::BlockImageDevice;
using platform::RecoveryBlockIoController;

// Fills each block with its own number, so a byte that was read tells which block it came from.
// With 512-byte blocks, byte 3072 is the first to hold 6. The cast makes numbers repeat after 256
// blocks, far above the 8 used here.
std::vector<UINT8> Numbered(UINTN Blocks, UINTN BlockSize) {
  std::vector<UINT8> Bytes(Blocks * BlockSize);
  for (UINTN Index = 0; Index < Bytes.size(); Index++) {
    Bytes[Index] = static_cast<UINT8>(Index / BlockSize);
  }
  return Bytes;
}

// Controller is declared last and so destroyed first, while the core it may be installed in still
// exists.
class RecoveryBlockIoTest : public ::testing::Test {
 protected:
  platform::PeiCore Core;
  const EFI_PEI_SERVICES **Services = Core.Services();
  RecoveryBlockIoController Controller;
};

TEST_F(RecoveryBlockIoTest, DevicesAreFoundThroughTheInstalledPpi) {
  Controller.AddDevice(BlockImageDevice::FromBytes(Numbered(8, 512), 512, UsbMassStorage));
  // AddDevice returns a reference to the device it has taken over, so a test can go on changing
  // its state afterwards.
  Controller.AddDevice(BlockImageDevice::FromBytes(Numbered(4, 2048), 2048, IdeCDROM)).MediaPresent = false;
  ASSERT_EQ(Controller.Install(Core), EFI_SUCCESS);
  auto *Ppi = static_cast<EFI_PEI_RECOVERY_BLOCK_IO_PPI *>(Core.FindPpi(EfiPeiRecoveryBlockIoPpiGuid));
  ASSERT_EQ(Ppi, Controller.Ppi());

  UINTN Count = 0;
  ASSERT_EQ(Ppi->GetNumberOfBlockDevices(Services, Ppi, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 2u);
  EFI_PEI_BLOCK_IO_MEDIA Media{};
  ASSERT_EQ(Ppi->GetBlockDeviceMediaInfo(Services, Ppi, 1, &Media), EFI_SUCCESS);
  EXPECT_EQ(Media.DeviceType, IdeCDROM);
  EXPECT_EQ(Media.MediaPresent, FALSE);
  // Four blocks end at number 3. The geometry is reported even though no media is present.
  EXPECT_EQ(Media.LastBlock, 3u);
  EXPECT_EQ(Media.BlockSize, 2048u);
  // Two devices counted from 0 end at index 1, so an index equal to the count is refused.
  EXPECT_EQ(Ppi->GetBlockDeviceMediaInfo(Services, Ppi, 2, &Media), EFI_INVALID_PARAMETER);

  Controller.IndexBase = 1;  // numbering from one instead
  ASSERT_EQ(Ppi->GetBlockDeviceMediaInfo(Services, Ppi, 1, &Media), EFI_SUCCESS);
  EXPECT_EQ(Media.DeviceType, UsbMassStorage);
  // Counting from one moves both ends of the range: index 1 now means the first device, and 0 lies
  // below it.
  EXPECT_EQ(Ppi->GetBlockDeviceMediaInfo(Services, Ppi, 0, &Media), EFI_INVALID_PARAMETER);
}

TEST_F(RecoveryBlockIoTest, ReadBlocksStatuses) {
  BlockImageDevice &Disk = Controller.AddDevice(BlockImageDevice::FromBytes(Numbered(8, 512), 512, IdeCDROM));
  EFI_PEI_RECOVERY_BLOCK_IO_PPI *Ppi = Controller.Ppi();
  std::vector<UINT8> Buffer(2048);
  struct Case {
    const char *Name;
    UINTN Device;
    EFI_PEI_LBA Lba;
    UINTN Size;
    void *Buffer;
    EFI_STATUS Expected;
  };
  // Blocks 0 to 7 exist. LBA 6 with 1024 bytes reads 6 and 7 and just fits, while LBA 7 with the
  // same size would need block 8. For the wrapping row, the largest LBA plus two blocks comes to
  // 1, so a check on that sum would let it pass.
  const Case Cases[] = {
      {"two blocks", 0, 6, 1024, Buffer.data(), EFI_SUCCESS},
      {"nothing", 0, 0, 0, Buffer.data(), EFI_SUCCESS},
      {"past the last block", 0, 7, 1024, Buffer.data(), EFI_INVALID_PARAMETER},
      {"LBA past the end", 0, 8, 512, Buffer.data(), EFI_INVALID_PARAMETER},
      {"LBA that wraps", 0, ~0ull, 1024, Buffer.data(), EFI_INVALID_PARAMETER},
      {"part of a block", 0, 0, 100, Buffer.data(), EFI_BAD_BUFFER_SIZE},
      {"no buffer", 0, 0, 512, nullptr, EFI_INVALID_PARAMETER},
      {"no such device", 1, 0, 512, Buffer.data(), EFI_INVALID_PARAMETER},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, Row.Device, Row.Lba, Row.Size, Row.Buffer), Row.Expected);
  }
  // Reads again to look at the contents: the two ends of the buffer must come from blocks 6 and 7.
  EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 6, 1024, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 6);
  EXPECT_EQ(Buffer[1023], 7);

  Disk.MediaPresent = false;
  EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 0, 512, Buffer.data()), EFI_NO_MEDIA);
  // Put back so that the missing media can't mask the statuses of the injected failures below.
  Disk.MediaPresent = true;

  // Both ends belong to the failing range. The read of blocks 2 and 3 touches it and fails as a
  // whole, while block 5 lies just behind it.
  Disk.FailReads(3, 4);
  EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 2, 1024, Buffer.data()), EFI_DEVICE_ERROR);
  EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 5, 512, Buffer.data()), EFI_SUCCESS);
  Disk.ClearFailures();
  // The third argument replaces the default EFI_DEVICE_ERROR.
  Disk.FailReads(0, 0, EFI_TIMEOUT);
  EXPECT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 0, 512, Buffer.data()), EFI_TIMEOUT);
}

TEST_F(RecoveryBlockIoTest, EveryReadIsCounted) {
  BlockImageDevice &Disk = Controller.AddDevice(BlockImageDevice::FromBytes(Numbered(8, 512), 512, IdeCDROM));
  EFI_PEI_RECOVERY_BLOCK_IO_PPI *Ppi = Controller.Ppi();
  std::vector<UINT8> Buffer(2048);
  ASSERT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 1, 1536, Buffer.data()), EFI_SUCCESS);
  // A refused read counts as well, with the size it asked for: 3 + 2 blocks make 5, and 1536 +
  // 1024 bytes make 2560.
  ASSERT_EQ(Ppi->ReadBlocks(Services, Ppi, 0, 7, 1024, Buffer.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Disk.Counters().Calls, 2u);
  EXPECT_EQ(Disk.Counters().Blocks, 5u);
  EXPECT_EQ(Disk.Counters().Bytes, 2560u);
  ASSERT_EQ(Disk.Requests().size(), 2u);
  EXPECT_EQ(Disk.Requests()[0].Lba, 1u);
  EXPECT_EQ(Disk.Requests()[0].BufferSize, 1536u);
  EXPECT_EQ(Disk.Requests()[1].Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Controller.Counters().Calls, 2u);
  // Resetting through the controller reaches its devices, clearing both their counters and their
  // request lists.
  Controller.ResetCounters();
  EXPECT_EQ(Disk.Counters().Calls, 0u);
  EXPECT_TRUE(Disk.Requests().empty());
}

TEST_F(RecoveryBlockIoTest, ImageFilesAreReadInPlace) {
  testsupport::TempDir Temp;
  ASSERT_TRUE(Temp.Ok());
  std::string Path = Temp.File("disk.img");
  // Ten whole blocks and 100 bytes, 5220 in total, so the last full block is number 9.
  ASSERT_TRUE(testsupport::CreateSparseImage(Path, 10 * 512 + 100));
  ASSERT_TRUE(testsupport::WriteFileBytes(Path, 9 * 512, {0xAB, 0xCD}));

  std::string Error;
  std::unique_ptr<BlockImageDevice> Device = BlockImageDevice::OpenFile(Path, 512, UsbMassStorage, &Error);
  ASSERT_NE(Device, nullptr) << Error;
  EXPECT_EQ(Device->LastBlock, 9u);  // the partial block at the end is not a block
  BlockImageDevice &Disk = Controller.AddDevice(std::move(Device));
  // Filled with a value that the image doesn't contain, so a zero found later must have been put
  // there by a read.
  std::vector<UINT8> Buffer(1024, 0xEE);
  ASSERT_EQ(Controller.Ppi()->ReadBlocks(Services, Controller.Ppi(), 0, 9, 512, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 0xAB);
  EXPECT_EQ(Buffer[1], 0xCD);
  EXPECT_EQ(Buffer[2], 0x00);
  // A reported size beyond the file reads as zeros there.
  Disk.LastBlock = 11;
  ASSERT_EQ(Controller.Ppi()->ReadBlocks(Services, Controller.Ppi(), 0, 10, 1024, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 0x00);
  EXPECT_EQ(Buffer[611], 0x00);
  EXPECT_EQ(Buffer[612], 0x00);
}

TEST(BlockImageDeviceOpen, BadImagesGiveAReason) {
  testsupport::TempDir Temp;
  ASSERT_TRUE(Temp.Ok());
  std::string Small = Temp.File("small.img");
  ASSERT_TRUE(testsupport::CreateSparseImage(Small, 100));
  struct Case {
    const char *Name;
    std::string Path;
    UINTN BlockSize;
    const char *Says;
  };
  // The rows differ in what stops them: no file, the wrong kind of file, 100 bytes where a block
  // needs 512, and a block size that can't be divided by.
  const Case Cases[] = {
      {"missing file", Temp.File("missing.img"), 512, "cannot read image"},
      {"a folder", Temp.Path(), 512, "not a regular file (a folder)"},
      {"less than one block", Small, 512, "less than one block"},
      {"block size 0", Small, 0, "must not be 0"},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    std::string Error;
    EXPECT_EQ(BlockImageDevice::OpenFile(Row.Path, Row.BlockSize, UsbMassStorage, &Error), nullptr);
    EXPECT_NE(Error.find(Row.Says), std::string::npos) << Error;
    // The reason has to stay on a single line.
    EXPECT_EQ(Error.find('\n'), std::string::npos);
  }
}

}  // namespace
