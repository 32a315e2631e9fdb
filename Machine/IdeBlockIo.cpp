// The recovery block-I/O PPI over the machine's IDE disks: ATA hard disks
// in 512-byte sectors, ATAPI CD-ROMs with PACKET commands in 2048-byte
// blocks, their data moved by the IDE controller's bus-master DMA where the
// controller and the device offer it and by PIO otherwise. No
// interrupts: every step polls the status registers, with a time bound
// taken from the ACPI PM timer.
#include <Ppi/RecoveryBlockIo.h>

#include "MachineRom.h"

namespace machine {
namespace {

struct IdeChannel {
  UINT16 Command;  // command block base
  UINT16 Control;  // device control / alternate status
};
constexpr IdeChannel Channels[2] = {{0x1F0, 0x3F6}, {0x170, 0x376}};

// Command block registers, from the base.
constexpr UINT16 RegData = 0;
constexpr UINT16 RegFeatures = 1;
constexpr UINT16 RegSectorCount = 2;
constexpr UINT16 RegLbaLow = 3;
// During a PACKET command this register and the next hold a byte count, low half here, instead of
// address bits.
constexpr UINT16 RegLbaMid = 4;
constexpr UINT16 RegLbaHigh = 5;
constexpr UINT16 RegDevice = 6;
constexpr UINT16 RegCommand = 7;  // status on read

constexpr UINT8 StatusBusy = 0x80;
constexpr UINT8 StatusFault = 0x20;
constexpr UINT8 StatusRequest = 0x08;
constexpr UINT8 StatusError = 0x01;
constexpr UINT8 ControlNoInterrupt = 0x02;

constexpr UINT8 AtaIdentify = 0xEC;
constexpr UINT8 AtaIdentifyPacket = 0xA1;
constexpr UINT8 AtaReadSectors = 0x20;
constexpr UINT8 AtaReadSectorsExt = 0x24;
constexpr UINT8 AtaReadDma = 0xC8;
constexpr UINT8 AtaReadDmaExt = 0x25;
constexpr UINT8 AtaPacket = 0xA0;
constexpr UINT8 ScsiReadCapacity = 0x25;
constexpr UINT8 ScsiRead10 = 0x28;

constexpr UINT32 AtaSectorSize = 512;
constexpr UINT32 AtapiBlockSize = 2048;

constexpr UINT16 PmTimerPort = 0x1808;
constexpr UINT32 PmTicksPerSecond = 3579545;
// Multiplied by the tick rate this gives 35,795,450, which fits the 32-bit arithmetic in
// WaitReady. A limit of 1200 seconds or more would overflow it.
constexpr UINT32 CommandTimeoutSeconds = 10;

// The PIIX IDE function (bus 0, device 1, function 1) and its bus-master
// registers: 8 bytes per channel from the base in BAR 4.
constexpr UINT32 IdeFunctionAddress = 0x80000000u | (1u << 11) | (1u << 8);
constexpr UINT16 IntelVendorId = 0x8086;
constexpr UINT16 Piix3IdeDeviceId = 0x7010;
constexpr UINT16 Piix4IdeDeviceId = 0x7111;
constexpr UINT8 PciCommandRegister = 0x04;
constexpr UINT16 PciCommandIoSpace = 0x0001;
constexpr UINT16 PciCommandBusMaster = 0x0004;
constexpr UINT8 BusMasterBarRegister = 0x20;
constexpr UINT16 BusMasterIoBase = 0xC000;  // free I/O space: the PM block is at 0x1800
constexpr UINT16 BusMasterChannelStride = 8;
constexpr UINT16 BusMasterCommand = 0;
constexpr UINT16 BusMasterStatus = 2;
constexpr UINT16 BusMasterTable = 4;
constexpr UINT8 BusMasterStart = 0x01;
constexpr UINT8 BusMasterToMemory = 0x08;  // the device writes into memory
constexpr UINT8 BusMasterActive = 0x01;
constexpr UINT8 BusMasterErrorBit = 0x02;
constexpr UINT8 BusMasterInterrupt = 0x04;

// IDENTIFY (PACKET) word 49 bit 8: the device moves data by DMA.
constexpr UINT32 IdentifyCapabilitiesWord = 49;
constexpr UINT16 IdentifyDmaSupported = 1u << 8;

// One entry of the physical region descriptor table the controller walks:
// a region of memory that does not cross a 64 KiB boundary.
struct PhysicalRegion {
  UINT32 Address;
  UINT16 ByteCount;   // 0 stands for 64 KiB
  UINT16 Flags;       // bit 15: the last region of the table
};
static_assert(sizeof(PhysicalRegion) == 8);
static_assert(OFFSET_OF(PhysicalRegion, ByteCount) == 4);
constexpr UINT16 LastRegion = 0x8000;
constexpr UINT32 RegionLimit = 0x10000;
// Sectors per DMA command: 4 MiB, at most 65 regions wherever the buffer
// starts; with 28-bit commands the count register holds 256.
constexpr UINT32 DmaSectorsExt = 8192;
constexpr UINT32 DmaSectors28 = 256;
constexpr UINT32 AtapiDmaBlocks = 2048;
constexpr UINT32 RegionTableEntries = 128;
// The PACKET command's features: the data moves by DMA.
constexpr UINT8 PacketDma = 0x01;

struct IdeDisk {
  UINT16 Base;
  UINT16 Control;
  UINT16 BusMaster;  // the channel's bus-master registers; 0: the disk is read with PIO
  UINT8 Slave;
  BOOLEAN Lba48;
  DiskKind Kind;
  UINT32 DeviceType;
  UINT32 BlockSize;
  UINT64 Blocks;
};

struct IdeBlockIo {
  EFI_PEI_RECOVERY_BLOCK_IO_PPI Ppi;
  EFI_PEI_PPI_DESCRIPTOR Descriptor;
  UINT32 DiskCount;
  IdeDisk Disks[MaxDisks];
  // Bytes the PPI has read, reported as progress at most twice a second.
  UINT64 BytesRead;
  UINT32 ProgressMark;
  UINT32 SinceProgress;
};

IdeBlockIo BlockIo;

// Aligned to its own size, so the table never crosses a 64 KiB boundary.
alignas(RegionTableEntries * sizeof(PhysicalRegion)) PhysicalRegion RegionTable[RegionTableEntries];

// Waits until BSY is clear and, when Request is set, DRQ is set; fails on
// ERR or DF, or after the time bound.
EFI_STATUS WaitReady(const IdeDisk &Disk, bool Request) {
  // Only the low 24 bits are used, so the count wraps after about 4.7 seconds, which is less than
  // the time bound. That is why elapsed time is summed from small steps and not taken from one
  // start value.
  UINT32 Last = IoRead32(PmTimerPort) & 0xFFFFFF;
  UINT32 Elapsed = 0;
  while (Elapsed < CommandTimeoutSeconds * PmTicksPerSecond) {
    UINT8 Status = IoRead8(Disk.Base + RegCommand);
    if ((Status & StatusBusy) == 0) {
      // The other status bits mean nothing while BSY is set, so errors are examined only after it
      // clears, and before DRQ is accepted.
      if ((Status & (StatusError | StatusFault)) != 0) {
        return EFI_DEVICE_ERROR;
      }
      if (!Request || (Status & StatusRequest) != 0) {
        return EFI_SUCCESS;
      }
    }
    UINT32 Now = IoRead32(PmTimerPort) & 0xFFFFFF;
    // The mask makes the difference right across a wrap: from 0xFFFFF0 to 0x000010 it yields 0x20
    // ticks.
    Elapsed += (Now - Last) & 0xFFFFFF;
    Last = Now;
  }
  return EFI_TIMEOUT;
}

void SelectDevice(const IdeDisk &Disk, UINT8 LbaBits) {
  // 0xE0 selects the master in LBA mode and 0xF0 the slave. LbaBits must stay within 0 to 15, or
  // it would spill into the drive bit; address bits 24 to 27 of 5 on the slave give 0xF5.
  IoWrite8(Disk.Base + RegDevice, static_cast<UINT8>(0xA0 | 0x40 | (Disk.Slave << 4) | LbaBits));
  // The selection settles within 400 ns: four reads of the alternate status.
  for (UINT32 Index = 0; Index < 4; Index++) {
    IoRead8(Disk.Control);
  }
}

// One string read of the data register: a virtual machine serves it with
// one exit per page instead of one per word.
void ReadWords(const IdeDisk &Disk, void *Buffer, UINT32 Words) {
  IoReadFifo16(static_cast<UINT16>(Disk.Base + RegData), Buffer, Words);
}

// IDENTIFY (or IDENTIFY PACKET); FALSE when nothing answers.
bool Identify(IdeDisk &Disk, UINT8 Command, UINT16 Words[256]) {
  // Base, Control and Slave must be set in the record before this call. Words is filled only when
  // the result is true.
  SelectDevice(Disk, 0);
  if (IoRead8(Disk.Base + RegCommand) == 0xFF) {
    return false;  // floating bus: no channel
  }
  IoWrite8(Disk.Base + RegCommand, Command);
  // A status of zero right after the command means that no drive took it, so an empty position is
  // found at once and not after the ten-second bound.
  if (IoRead8(Disk.Base + RegCommand) == 0) {
    return false;
  }
  if (WaitReady(Disk, true) != EFI_SUCCESS) {
    return false;
  }
  ReadWords(Disk, Words, 256);
  return true;
}

void SendPacket(const IdeDisk &Disk, const UINT8 Packet[12]) {
  for (UINT32 Index = 0; Index < 12; Index += 2) {
    IoWrite16(Disk.Base + RegData, static_cast<UINT16>(Packet[Index] | (Packet[Index + 1] << 8)));
  }
}

EFI_STATUS AtapiCommand(const IdeDisk &Disk, const UINT8 Packet[12], UINT8 *Buffer, UINT32 Length) {
  SelectDevice(Disk, 0);
  if (WaitReady(Disk, false) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  IoWrite8(Disk.Base + RegFeatures, 0);  // data by PIO
  IoWrite8(Disk.Base + RegLbaMid, static_cast<UINT8>(AtapiBlockSize & 0xFF));
  IoWrite8(Disk.Base + RegLbaHigh, static_cast<UINT8>(AtapiBlockSize >> 8));
  IoWrite8(Disk.Base + RegCommand, AtaPacket);
  if (WaitReady(Disk, true) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  SendPacket(Disk, Packet);
  UINT32 Received = 0;
  while (Received < Length) {
    if (WaitReady(Disk, true) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    UINT32 Count = IoRead8(Disk.Base + RegLbaMid) | (static_cast<UINT32>(IoRead8(Disk.Base + RegLbaHigh)) << 8);
    if (Count == 0 || (Count & 1) != 0 || Count > Length - Received) {
      return EFI_DEVICE_ERROR;
    }
    ReadWords(Disk, Buffer + Received, Count / 2);
    Received += Count;
  }
  return WaitReady(Disk, false);
}

bool AtapiCapacity(IdeDisk &Disk) {
  UINT8 Packet[12] = {ScsiReadCapacity};
  UINT8 Answer[8];
  // The first command after reset reports the media change (unit attention).
  for (UINT32 Attempt = 0; Attempt < 4; Attempt++) {
    if (AtapiCommand(Disk, Packet, Answer, sizeof(Answer)) == EFI_SUCCESS) {
      // The answer is big-endian and names the last block, not the count: 00 05 7E 3F is 359,999,
      // so the disc has 360,000 blocks. Widening before the addition keeps 0xFFFFFFFF from
      // wrapping to zero.
      UINT32 LastLba = (static_cast<UINT32>(Answer[0]) << 24) | (static_cast<UINT32>(Answer[1]) << 16) |
                       (static_cast<UINT32>(Answer[2]) << 8) | Answer[3];
      Disk.Blocks = static_cast<UINT64>(LastLba) + 1;
      Disk.BlockSize = AtapiBlockSize;
      return true;
    }
  }
  return false;
}

// Counts Bytes read; one "rom: read" line when half a second has passed
// since the last one, so that a long load shows how far it has come.
void CountProgress(UINTN Bytes) {
  BlockIo.BytesRead += Bytes;
  UINT32 Now = IoRead32(PmTimerPort) & 0xFFFFFF;
  BlockIo.SinceProgress += (Now - BlockIo.ProgressMark) & 0xFFFFFF;
  BlockIo.ProgressMark = Now;
  if (BlockIo.SinceProgress >= PmTicksPerSecond / 2) {
    BlockIo.SinceProgress = 0;
    PrintLine("rom: read %lu bytes", BlockIo.BytesRead);
  }
}

// Selects the disk, waits until it takes a command, and writes the task file
// of a read of Chunk sectors at Lba (48-bit addressing when Extended: the
// high bytes first) and the command itself.
EFI_STATUS IssueAtaRead(const IdeDisk &Disk, UINT64 Lba, UINT32 Chunk, bool Extended, UINT8 Command) {
  SelectDevice(Disk, Extended ? 0 : static_cast<UINT8>((Lba >> 24) & 0x0F));
  if (WaitReady(Disk, false) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  if (Extended) {
    IoWrite8(Disk.Base + RegSectorCount, static_cast<UINT8>(Chunk >> 8));
    IoWrite8(Disk.Base + RegLbaLow, static_cast<UINT8>(Lba >> 24));
    IoWrite8(Disk.Base + RegLbaMid, static_cast<UINT8>(Lba >> 32));
    IoWrite8(Disk.Base + RegLbaHigh, static_cast<UINT8>(Lba >> 40));
  }
  IoWrite8(Disk.Base + RegSectorCount, static_cast<UINT8>(Chunk & 0xFF));
  IoWrite8(Disk.Base + RegLbaLow, static_cast<UINT8>(Lba));
  IoWrite8(Disk.Base + RegLbaMid, static_cast<UINT8>(Lba >> 8));
  IoWrite8(Disk.Base + RegLbaHigh, static_cast<UINT8>(Lba >> 16));
  IoWrite8(Disk.Base + RegCommand, Command);
  return EFI_SUCCESS;
}

EFI_STATUS AtaRead(const IdeDisk &Disk, UINT64 Lba, UINT32 Sectors, UINT8 *Buffer) {
  while (Sectors > 0) {
    bool Extended = Lba + Sectors > 0x0FFFFFFF;
    UINT32 Chunk = Sectors > 256 ? 256 : Sectors;
    if (IssueAtaRead(Disk, Lba, Chunk, Extended, Extended ? AtaReadSectorsExt : AtaReadSectors) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    for (UINT32 Sector = 0; Sector < Chunk; Sector++) {
      if (WaitReady(Disk, true) != EFI_SUCCESS) {
        return EFI_DEVICE_ERROR;
      }
      ReadWords(Disk, Buffer, AtaSectorSize / 2);
      Buffer += AtaSectorSize;
    }
    CountProgress(Chunk * AtaSectorSize);
    Lba += Chunk;
    Sectors -= Chunk;
  }
  return EFI_SUCCESS;
}

// Lays Length bytes at Buffer out as regions; FALSE when they need more
// entries than the table has.
bool BuildRegionTable(UINT8 *Buffer, UINT32 Length) {
  UINT32 Address = static_cast<UINT32>(reinterpret_cast<UINTN>(Buffer));
  UINT32 Entry = 0;
  while (Length > 0) {
    if (Entry == RegionTableEntries) {
      return false;
    }
    UINT32 Room = RegionLimit - (Address & (RegionLimit - 1));
    UINT32 Piece = Length < Room ? Length : Room;
    RegionTable[Entry] = {Address, static_cast<UINT16>(Piece & 0xFFFF), 0};
    Address += Piece;
    Length -= Piece;
    Entry++;
  }
  RegionTable[Entry - 1].Flags = LastRegion;
  return true;
}

// Waits until the controller has ended the transfer and the disk is no
// longer busy; fails on an error of either, or after the time bound.
EFI_STATUS WaitDmaDone(const IdeDisk &Disk) {
  UINT32 Last = IoRead32(PmTimerPort) & 0xFFFFFF;
  UINT32 Elapsed = 0;
  while (Elapsed < CommandTimeoutSeconds * PmTicksPerSecond) {
    UINT8 Controller = IoRead8(Disk.BusMaster + BusMasterStatus);
    if ((Controller & BusMasterErrorBit) != 0) {
      return EFI_DEVICE_ERROR;
    }
    if ((Controller & BusMasterActive) == 0 || (Controller & BusMasterInterrupt) != 0) {
      UINT8 Status = IoRead8(Disk.Base + RegCommand);
      if ((Status & StatusBusy) == 0) {
        return (Status & (StatusError | StatusFault | StatusRequest)) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
      }
    }
    UINT32 Now = IoRead32(PmTimerPort) & 0xFFFFFF;
    Elapsed += (Now - Last) & 0xFFFFFF;
    Last = Now;
  }
  return EFI_TIMEOUT;
}

// Sets the channel's controller up to move Length bytes into Buffer once
// started; FALSE when the buffer needs more regions than the table has.
bool PrepareDma(const IdeDisk &Disk, UINT8 *Buffer, UINT32 Length) {
  if (!BuildRegionTable(Buffer, Length)) {
    return false;
  }
  IoWrite8(Disk.BusMaster + BusMasterCommand, 0);
  IoWrite8(Disk.BusMaster + BusMasterStatus, BusMasterErrorBit | BusMasterInterrupt);
  IoWrite32(Disk.BusMaster + BusMasterTable, static_cast<UINT32>(reinterpret_cast<UINTN>(RegionTable)));
  IoWrite8(Disk.BusMaster + BusMasterCommand, BusMasterToMemory);
  return true;
}

// Starts the prepared transfer (the device has its command), waits for its
// end and stops the controller again.
EFI_STATUS RunDma(const IdeDisk &Disk) {
  IoWrite8(Disk.BusMaster + BusMasterCommand, BusMasterToMemory | BusMasterStart);
  EFI_STATUS Status = WaitDmaDone(Disk);
  IoWrite8(Disk.BusMaster + BusMasterCommand, 0);
  IoWrite8(Disk.BusMaster + BusMasterStatus, BusMasterErrorBit | BusMasterInterrupt);
  return Status;
}

// READ DMA (EXT) in commands of up to 4 MiB, each straight into Buffer.
EFI_STATUS AtaDmaRead(const IdeDisk &Disk, UINT64 Lba, UINT32 Sectors, UINT8 *Buffer) {
  while (Sectors > 0) {
    bool Extended = Disk.Lba48 != FALSE;
    UINT32 Limit = Extended ? DmaSectorsExt : DmaSectors28;
    UINT32 Chunk = Sectors > Limit ? Limit : Sectors;
    if (!PrepareDma(Disk, Buffer, Chunk * AtaSectorSize)) {
      return EFI_DEVICE_ERROR;
    }
    if (IssueAtaRead(Disk, Lba, Chunk, Extended, Extended ? AtaReadDmaExt : AtaReadDma) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    if (RunDma(Disk) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    CountProgress(Chunk * AtaSectorSize);
    Lba += Chunk;
    Sectors -= Chunk;
    Buffer += Chunk * AtaSectorSize;
  }
  return EFI_SUCCESS;
}

// READ (10) with the data moved by DMA (the PACKET command's DMA bit), in
// commands of up to 4 MiB.
EFI_STATUS AtapiDmaRead(const IdeDisk &Disk, UINT64 Lba, UINT32 Blocks, UINT8 *Buffer) {
  while (Blocks > 0) {
    UINT32 Chunk = Blocks > AtapiDmaBlocks ? AtapiDmaBlocks : Blocks;
    UINT8 Packet[12] = {ScsiRead10, 0, static_cast<UINT8>(Lba >> 24), static_cast<UINT8>(Lba >> 16),
                        static_cast<UINT8>(Lba >> 8), static_cast<UINT8>(Lba), 0, static_cast<UINT8>(Chunk >> 8),
                        static_cast<UINT8>(Chunk)};
    if (!PrepareDma(Disk, Buffer, Chunk * AtapiBlockSize)) {
      return EFI_DEVICE_ERROR;
    }
    SelectDevice(Disk, 0);
    if (WaitReady(Disk, false) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    IoWrite8(Disk.Base + RegFeatures, PacketDma);
    IoWrite8(Disk.Base + RegCommand, AtaPacket);
    if (WaitReady(Disk, true) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    SendPacket(Disk, Packet);
    if (RunDma(Disk) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    CountProgress(Chunk * AtapiBlockSize);
    Lba += Chunk;
    Blocks -= Chunk;
    Buffer += Chunk * AtapiBlockSize;
  }
  return EFI_SUCCESS;
}

EFI_STATUS AtapiRead(const IdeDisk &Disk, UINT64 Lba, UINT32 Blocks, UINT8 *Buffer) {
  while (Blocks > 0) {
    UINT32 Chunk = Blocks > 16 ? 16 : Blocks;
    UINT8 Packet[12] = {ScsiRead10, 0, static_cast<UINT8>(Lba >> 24), static_cast<UINT8>(Lba >> 16),
                        static_cast<UINT8>(Lba >> 8), static_cast<UINT8>(Lba), 0, 0, static_cast<UINT8>(Chunk)};
    if (AtapiCommand(Disk, Packet, Buffer, Chunk * AtapiBlockSize) != EFI_SUCCESS) {
      return EFI_DEVICE_ERROR;
    }
    CountProgress(Chunk * AtapiBlockSize);
    Lba += Chunk;
    Blocks -= Chunk;
    Buffer += Chunk * AtapiBlockSize;
  }
  return EFI_SUCCESS;
}

// The bus-master base of the PIIX IDE function, set up for the ROM's use;
// 0 when the machine has no such controller (its disks are read with PIO).
UINT16 EnableBusMaster() {
  IoWrite32(0xCF8, IdeFunctionAddress);
  UINT32 Id = IoRead32(0xCFC);
  UINT16 Vendor = static_cast<UINT16>(Id & 0xFFFF);
  UINT16 Device = static_cast<UINT16>(Id >> 16);
  if (Vendor != IntelVendorId || (Device != Piix3IdeDeviceId && Device != Piix4IdeDeviceId)) {
    return 0;
  }
  IoWrite32(0xCF8, IdeFunctionAddress | BusMasterBarRegister);
  IoWrite32(0xCFC, BusMasterIoBase | 1);
  IoWrite32(0xCF8, IdeFunctionAddress | BusMasterBarRegister);
  if ((IoRead32(0xCFC) & 0xFFF0) != BusMasterIoBase) {
    return 0;
  }
  // The command register alone (16 bits): the status register above it
  // clears the bits written as 1.
  IoWrite32(0xCF8, IdeFunctionAddress | PciCommandRegister);
  UINT16 Command = IoRead16(0xCFC);
  IoWrite16(0xCFC, static_cast<UINT16>(Command | PciCommandIoSpace | PciCommandBusMaster));
  return BusMasterIoBase;
}

const IdeDisk *DiskAt(EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN DeviceIndex) {
  // Indexes start at zero, and the count is zero until installation has filled the records, so no
  // index is accepted before then.
  if (This != &BlockIo.Ppi || DeviceIndex >= BlockIo.DiskCount) {
    return nullptr;
  }
  return &BlockIo.Disks[DeviceIndex];
}

EFI_STATUS EFIAPI GetNumberOfBlockDevices(const EFI_PEI_SERVICES **, EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                          UINTN *Number) {
  if (This != &BlockIo.Ppi || Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Number = BlockIo.DiskCount;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetBlockDeviceMediaInfo(const EFI_PEI_SERVICES **, EFI_PEI_RECOVERY_BLOCK_IO_PPI *This,
                                          UINTN DeviceIndex, EFI_PEI_BLOCK_IO_MEDIA *MediaInfo) {
  const IdeDisk *Disk = DiskAt(This, DeviceIndex);
  if (Disk == nullptr || MediaInfo == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  MediaInfo->DeviceType = Disk->DeviceType;
  MediaInfo->MediaPresent = TRUE;
  // The interface wants the last block and not the count, so 1000 blocks are reported as 999.
  MediaInfo->LastBlock = static_cast<UINTN>(Disk->Blocks - 1);
  MediaInfo->BlockSize = Disk->BlockSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadBlocks(const EFI_PEI_SERVICES **, EFI_PEI_RECOVERY_BLOCK_IO_PPI *This, UINTN DeviceIndex,
                             EFI_PEI_LBA StartLba, UINTN BufferSize, void *Buffer) {
  const IdeDisk *Disk = DiskAt(This, DeviceIndex);
  if (Disk == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BufferSize % Disk->BlockSize != 0) {
    return EFI_BAD_BUFFER_SIZE;
  }
  if (BufferSize == 0) {
    return EFI_SUCCESS;
  }
  UINT64 Blocks = BufferSize / Disk->BlockSize;
  UINT64 LastBlock = Disk->Blocks - 1;
  if (StartLba > LastBlock || Blocks - 1 > LastBlock - StartLba) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Out = static_cast<UINT8 *>(Buffer);
  // The controller moves whole words: an odd buffer is read with PIO.
  bool Dma = Disk->BusMaster != 0 && (reinterpret_cast<UINTN>(Out) & 1) == 0;
  if (Disk->Kind == DiskKind::Atapi) {
    return Dma ? AtapiDmaRead(*Disk, StartLba, static_cast<UINT32>(Blocks), Out)
               : AtapiRead(*Disk, StartLba, static_cast<UINT32>(Blocks), Out);
  }
  return Dma ? AtaDmaRead(*Disk, StartLba, static_cast<UINT32>(Blocks), Out)
             : AtaRead(*Disk, StartLba, static_cast<UINT32>(Blocks), Out);
}

}  // namespace

EFI_STATUS InstallIdeBlockIo(const RunDirectory &Directory) {
  BlockIo.Ppi.GetNumberOfBlockDevices = GetNumberOfBlockDevices;
  BlockIo.Ppi.GetBlockDeviceMediaInfo = GetBlockDeviceMediaInfo;
  BlockIo.Ppi.ReadBlocks = ReadBlocks;
  BlockIo.Descriptor.Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  BlockIo.Descriptor.Guid = const_cast<EFI_GUID *>(&EfiPeiRecoveryBlockIoPpiGuid);
  BlockIo.Descriptor.Ppi = &BlockIo.Ppi;
  for (const IdeChannel &Channel : Channels) {
    IoWrite8(Channel.Control, ControlNoInterrupt);
  }
  UINT16 BusMaster = Directory.Transfer == DiskTransfer::Pio ? 0 : EnableBusMaster();
  BlockIo.BytesRead = 0;
  BlockIo.SinceProgress = 0;
  BlockIo.ProgressMark = IoRead32(PmTimerPort) & 0xFFFFFF;
  UINT32 Count = Directory.DiskCount < MaxDisks ? Directory.DiskCount : MaxDisks;
  for (UINT32 Position = 0; Position < Count; Position++) {
    const RunDisk &Wanted = Directory.Disks[Position];
    IdeDisk &Disk = BlockIo.Disks[Position];
    Disk.Base = Channels[Position / 2].Command;
    Disk.Control = Channels[Position / 2].Control;
    Disk.Slave = static_cast<UINT8>(Position % 2);
    Disk.Kind = Wanted.Kind;
    Disk.DeviceType = Wanted.DeviceType;
    UINT16 Words[256];
    if (Wanted.Kind == DiskKind::Ata) {
      if (!Identify(Disk, AtaIdentify, Words)) {
        FailRun("IDE disk %u does not answer IDENTIFY", Position);
      }
      bool Lba48 = (Words[83] & (1u << 10)) != 0;
      Disk.Blocks = Lba48 ? (static_cast<UINT64>(Words[100]) | (static_cast<UINT64>(Words[101]) << 16) |
                             (static_cast<UINT64>(Words[102]) << 32) | (static_cast<UINT64>(Words[103]) << 48))
                          : (static_cast<UINT64>(Words[60]) | (static_cast<UINT64>(Words[61]) << 16));
      Disk.BlockSize = AtaSectorSize;
      Disk.Lba48 = Lba48 ? TRUE : FALSE;
    } else if (Wanted.Kind == DiskKind::Atapi) {
      if (!Identify(Disk, AtaIdentifyPacket, Words) || !AtapiCapacity(Disk)) {
        FailRun("IDE CD-ROM %u does not answer", Position);
      }
    } else {
      FailRun("IDE position %u has no disk", Position);
    }
    if (Disk.Blocks == 0) {
      FailRun("IDE disk %u holds no blocks", Position);
    }
    bool DiskDma = (Words[IdentifyCapabilitiesWord] & IdentifyDmaSupported) != 0;
    Disk.BusMaster =
        BusMaster != 0 && DiskDma ? static_cast<UINT16>(BusMaster + (Position / 2) * BusMasterChannelStride) : 0;
  }
  BlockIo.DiskCount = Count;
  return InstallPpi(&BlockIo.Descriptor);
}

}  // namespace machine
