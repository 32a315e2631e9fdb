// Partition discovery: legacy MBR tables (with extended partitions followed
// through their chain of extended boot records) and GPT tables. Every
// partition found is appended to DeviceTable as a device of its own.
#include "FatRecoveryPei.h"

namespace {

constexpr UINT8 GptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};

const MbrPartitionRecord *Records(const UINT8 *Sector) {
  return reinterpret_cast<const MbrPartitionRecord *>(Sector + MbrRecordOffset);
}

bool IsUsedRecord(const MbrPartitionRecord &Record) { return Record.OsType != 0 && Record.SizeInLba != 0; }

bool IsExtendedType(UINT8 OsType) { return OsType == MbrTypeExtended || OsType == MbrTypeExtendedLba; }

bool HasMbrSignature(const UINT8 *Sector) {
  return Sector[MbrSignatureOffset] == 0x55 && Sector[MbrSignatureOffset + 1] == 0xAA;
}

// Where the records of an extended boot record lie, in blocks of the
// outermost extended partition: the logical partition counts from the
// record's own region (RegionStart on), the link to the next record from the
// outermost partition's start.
struct ChainPlacement {
  UINT64 RegionStart;
  UINT64 RegionLastBlock;
  UINT64 OutermostLastBlock;
};

// The checks of IsValidMbr for an extended boot record that is not the
// first of its chain: records end inside their own base, and no two overlap
// once both are placed in the outermost partition.
BOOLEAN IsValidChainRecord(const UINT8 *Sector, UINT32 DeviceType, const ChainPlacement &Placement) {
  if (!HasMbrSignature(Sector)) {
    return FALSE;
  }
  const MbrPartitionRecord *Table = Records(Sector);
  UINT64 Start[4] = {};
  UINT64 End[4] = {};
  BOOLEAN Used[4] = {};
  BOOLEAN AnyUsed = FALSE;
  for (UINTN Index = 0; Index < 4; Index++) {
    if (!IsUsedRecord(Table[Index])) {
      continue;
    }
    Used[Index] = TRUE;
    AnyUsed = TRUE;
    UINT64 Base = IsExtendedType(Table[Index].OsType) ? 0 : Placement.RegionStart;
    UINT64 Limit = IsExtendedType(Table[Index].OsType) ? Placement.OutermostLastBlock
                                                        : Placement.RegionStart + Placement.RegionLastBlock;
    Start[Index] = Base + Table[Index].StartingLba;
    End[Index] = Start[Index] + Table[Index].SizeInLba - 1;
    if (DeviceType == UsbMassStorage) {
      continue;
    }
    if (End[Index] > Limit) {
      return FALSE;
    }
    for (UINTN Other = 0; Other < Index; Other++) {
      if (Used[Other] && End[Other] >= Start[Index] && Start[Other] <= End[Index]) {
        return FALSE;
      }
    }
  }
  return AnyUsed;
}

// The physical device under a table entry.
UINT32 PhysicalDeviceOf(const FatRecoveryPrivate *Private, UINT32 Index) {
  for (UINT32 Step = 0; Step < MaxRecoveryDevices && Index < MaxRecoveryDevices &&
                        Private->DeviceTable[Index].IsPartition != 0;
       Step++) {
    Index = Private->DeviceTable[Index].ParentIndex;
  }
  return Index < MaxRecoveryDevices ? Index : 0;
}

// Whether the table has room for one more partition of the device at
// ParentIndex: the table is not full, and the physical device under it has
// not used up its share (so that one medium cannot fill the table).
bool MayAppendPartition(const FatRecoveryPrivate *Private, UINT32 ParentIndex) {
  if (Private->DeviceCount >= MaxRecoveryDevices) {
    return false;
  }
  UINT32 Physical = PhysicalDeviceOf(Private, ParentIndex);
  return Private->PartitionsAdded[Physical] < Private->PartitionShare[Physical];
}

// Appends a partition of Blocks blocks of its parent, from StartBlock on;
// the caller has checked that the product with the parent's block size
// fits 64 bits. The partition is read in 512-byte blocks, so its last block
// counts in those: it covers its whole extent whatever the parent's block
// size.
void AppendPartition(FatRecoveryPrivate *Private, UINT32 ParentIndex, UINT64 StartBlock, UINT64 Blocks,
                     BOOLEAN Extended) {
  UINT32 Index = Private->DeviceCount;
  UINT32 ParentBlockSize = Private->DeviceTable[ParentIndex].BlockSize;
  RecoveryBlockDevice *Entry = &Private->DeviceTable[Index];
  ZeroBytes(Entry, sizeof(*Entry));
  Entry->BlockSize = PartitionBlockSize;
  Entry->LastBlock = Blocks * ParentBlockSize / PartitionBlockSize - 1;
  Entry->IsPartition = 1;
  Entry->Scanned = 0;
  Entry->StartOffset = StartBlock * ParentBlockSize;
  Entry->ParentIndex = ParentIndex;
  Entry->DeviceType = 0;
  Private->ExtendedPartition[Index] = Extended;
  Private->PartitionShare[Index] = 0;
  Private->PartitionsAdded[Index] = 0;
  Private->PartitionsAdded[PhysicalDeviceOf(Private, ParentIndex)]++;
  Private->DeviceCount++;
}

// A table is read from a block of at least 512 bytes: a smaller block
// cannot hold one, and the scratch buffer beyond it holds another device's
// bytes.
bool CanHoldPartitionTable(const RecoveryBlockDevice *Device) { return Device->BlockSize >= PartitionBlockSize; }

}  // namespace

BOOLEAN IsValidMbr(const UINT8 *Sector, UINT32 DeviceType, UINT64 LastBlock) {
  if (!HasMbrSignature(Sector)) {
    return FALSE;
  }
  const MbrPartitionRecord *Table = Records(Sector);
  BOOLEAN AnyUsed = FALSE;
  for (UINTN Index = 0; Index < 4; Index++) {
    if (!IsUsedRecord(Table[Index])) {
      continue;
    }
    AnyUsed = TRUE;
    // USB sticks often report fewer blocks than their table covers; their
    // tables are taken as they are.
    if (DeviceType == UsbMassStorage) {
      continue;
    }
    // 64-bit ends: a record near the top of the 32-bit range must not wrap
    // to a small end.
    UINT64 End = static_cast<UINT64>(Table[Index].StartingLba) + Table[Index].SizeInLba - 1;
    if (End > LastBlock) {
      return FALSE;
    }
    for (UINTN Other = 0; Other < Index; Other++) {
      if (!IsUsedRecord(Table[Other])) {
        continue;
      }
      UINT64 OtherEnd = static_cast<UINT64>(Table[Other].StartingLba) + Table[Other].SizeInLba - 1;
      if (OtherEnd >= Table[Index].StartingLba && Table[Other].StartingLba <= End) {
        return FALSE;
      }
    }
  }
  return AnyUsed;
}

BOOLEAN ScanMbr(FatRecoveryPrivate *Private, UINT32 DeviceIndex) {
  if (DeviceIndex >= MaxRecoveryDevices) {
    return FALSE;
  }
  RecoveryBlockDevice *Device = &Private->DeviceTable[DeviceIndex];
  if (!CanHoldPartitionTable(Device)) {
    Device->Scanned = 1;
    return FALSE;
  }

  // An extended boot record reached through a link of the chain: its link
  // counts from the start of the outermost extended partition (the parent
  // of every link region), its logical partition from the record itself.
  BOOLEAN InChain = Private->ExtendedPartition[DeviceIndex] != 0 && Device->IsPartition != 0 &&
                    Device->ParentIndex < Private->DeviceCount &&
                    Private->ExtendedPartition[Device->ParentIndex] != 0;
  UINT32 OutermostIndex = InChain ? Device->ParentIndex : DeviceIndex;
  const RecoveryBlockDevice *Outermost = &Private->DeviceTable[OutermostIndex];

  BOOLEAN Valid = FALSE;
  if (!EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, 0, Device->BlockSize, Private->SectorBuffer))) {
    if (InChain) {
      ChainPlacement Placement = {Device->StartOffset / Outermost->BlockSize, Device->LastBlock,
                                  Outermost->LastBlock};
      Valid = IsValidChainRecord(Private->SectorBuffer, Device->DeviceType, Placement);
    } else {
      Valid = IsValidMbr(Private->SectorBuffer, Device->DeviceType, Device->LastBlock);
    }
  }
  if (!Valid) {
    Device->Scanned = 1;
    return FALSE;
  }

  BOOLEAN Appended = FALSE;
  const MbrPartitionRecord *Table = Records(Private->SectorBuffer);
  for (UINTN Index = 0; Index < 4 && MayAppendPartition(Private, DeviceIndex); Index++) {
    const MbrPartitionRecord &Record = Table[Index];
    if (Record.OsType == 0 || Record.OsType == MbrTypeGptProtective || Record.SizeInLba == 0) {
      continue;
    }
    BOOLEAN Extended = IsExtendedType(Record.OsType) ? TRUE : FALSE;
    UINT32 Parent = (InChain && Extended) ? OutermostIndex : DeviceIndex;
    AppendPartition(Private, Parent, Record.StartingLba, Record.SizeInLba, Extended);
    Appended = TRUE;
  }
  Device->Scanned = 1;
  return Appended;
}

BOOLEAN ScanGpt(FatRecoveryPrivate *Private, UINT32 DeviceIndex) {
  if (DeviceIndex >= MaxRecoveryDevices) {
    return FALSE;
  }
  RecoveryBlockDevice *Device = &Private->DeviceTable[DeviceIndex];
  if (!CanHoldPartitionTable(Device)) {
    Device->Scanned = 1;
    return FALSE;
  }
  if (EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, 0, Device->BlockSize, Private->SectorBuffer))) {
    return FALSE;
  }
  const MbrPartitionRecord &Protective = Records(Private->SectorBuffer)[0];
  if (Protective.BootIndicator != 0 || Protective.OsType != MbrTypeGptProtective || Protective.StartingLba != 1) {
    return FALSE;
  }

  if (EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, 1, Device->BlockSize, Private->SectorBuffer))) {
    Device->Scanned = 1;
    return FALSE;
  }
  const auto *Header = reinterpret_cast<const GptHeader *>(Private->SectorBuffer);
  if (CompareBytes(Header->Signature, GptSignature, sizeof(GptSignature)) != 0 || Header->MyLba != 1) {
    Device->Scanned = 1;
    return FALSE;
  }
  // Entries are 128 bytes or a larger power of two (the reader uses their
  // first 128 bytes). A header with another entry size, with no entries,
  // or with an entry array larger than any real table has, is not used, so
  // the array always fits the pages taken for it.
  UINT32 EntryCount = Header->NumberOfPartitionEntries;
  UINT32 EntrySize = Header->SizeOfPartitionEntry;
  UINT64 EntryLba = Header->PartitionEntryLba;
  UINT64 ArrayBytes = static_cast<UINT64>(EntryCount) * EntrySize;
  if (EntrySize < GptEntrySize || !IsPowerOfTwo(EntrySize) || EntryCount == 0 ||
      ArrayBytes > MaxGptEntryArrayBytes) {
    Device->Scanned = 1;
    return FALSE;
  }
  // The device reads whole blocks, so the read covers the entry array up to
  // the end of its last block, and the pages cover the read.
  UINT32 ReadBytes = static_cast<UINT32>((ArrayBytes + Device->BlockSize - 1) / Device->BlockSize * Device->BlockSize);
  UINTN Pages = (ReadBytes + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;

  const EFI_PEI_SERVICES **PeiServices = PeiServicesFromIdt();
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EFI_ERROR((*PeiServices)->AllocatePages(PeiServices, EfiBootServicesCode, Pages, &Address))) {
    Device->Scanned = 1;
    return FALSE;
  }
  const auto *Array = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Address));
  if (EFI_ERROR(ReadDeviceBlocks(Private, DeviceIndex, EntryLba, ReadBytes,
                                 reinterpret_cast<void *>(static_cast<UINTN>(Address))))) {
    Device->Scanned = 1;
    return FALSE;
  }

  constexpr EFI_GUID UnusedEntry = {};
  BOOLEAN Appended = FALSE;
  for (UINT32 Index = 0; Index < EntryCount && MayAppendPartition(Private, DeviceIndex); Index++) {
    const auto &Entry = *reinterpret_cast<const GptPartitionEntry *>(Array + static_cast<UINTN>(Index) * EntrySize);
    if (CompareBytes(&Entry.PartitionTypeGuid, &UnusedEntry, sizeof(EFI_GUID)) == 0) {
      continue;
    }
    // Only an entry that lies wholly on the device is taken: not reversed,
    // not ending past the last block, and with a byte extent that 64 bits
    // hold (a start near 2^64 must not wrap to an offset on the disk).
    UINT64 Start = Entry.StartingLba;
    UINT64 End = Entry.EndingLba;
    if (Start > End || End > Device->LastBlock || End >= ~static_cast<UINT64>(0) / Device->BlockSize) {
      continue;
    }
    AppendPartition(Private, DeviceIndex, Start, End - Start + 1, FALSE);
    Appended = TRUE;
  }
  Device->Scanned = 1;
  return Appended;
}
