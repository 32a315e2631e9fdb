// FAT12/FAT16/FAT32 volumes: mounting, the cluster chain, file data,
// directories with long names, and files opened by path.
//
// Everything read from the medium is untrusted: every cluster number is
// checked against the volume before it is used, every walk along a chain is
// bounded by the number of clusters and stops as soon as the chain comes
// back to a cluster it has already passed, and directory scans end after the
// largest number of entries a directory may hold.
#include "FatVolume.h"

namespace {

bool IsValidMedia(UINT8 Media) { return Media >= 0xF8 || Media == 0xF0 || Media <= 0x01; }

UINT16 ReadLe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }

UINT32 ReadLe32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
         (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// Bytes of the fixed root directory region of a FAT12/FAT16 volume.
UINT32 FixedRootBytes(const FatVolume *Volume) { return Volume->RootEntryCount * FatDirEntrySize; }

constexpr bool IsDirectory(const FatFile *File) { return (File->Attributes & FatAttrDirectory) != 0; }

// Where the FAT entry of Cluster starts on the device, and how many bytes
// hold it (a FAT12 entry shares its middle byte with its neighbour).
UINT64 FatEntryOffset(const FatVolume *Volume, UINT32 Cluster) {
  switch (Volume->FatType) {
    case FatTypeFat32:
      return Volume->FatOffset + 4ull * Cluster;
    case FatTypeFat16:
      return Volume->FatOffset + 2ull * Cluster;
    default:
      return Volume->FatOffset + (3ull * Cluster) / 2;
  }
}

UINT32 FatEntryReadBytes(const FatVolume *Volume) { return Volume->FatType == FatTypeFat32 ? 4 : 2; }

// The FAT entry of Cluster from its bytes, normalised to 32 bits: bad-cluster
// and end marks of every type become 0xFFFFFFF7 and above.
UINT32 DecodeFatEntry(const FatVolume *Volume, UINT32 Cluster, const UINT8 *Bytes) {
  UINT32 Value = 0;
  UINT32 EndMark = 0;
  if (Volume->FatType == FatTypeFat32) {
    Value = ReadLe32(Bytes) & 0x0FFFFFFF;
    EndMark = 0x0FFFFFF7;
  } else if (Volume->FatType == FatTypeFat16) {
    Value = ReadLe16(Bytes);
    EndMark = 0xFFF7;
  } else {
    Value = ReadLe16(Bytes);
    Value = (Cluster & 1) != 0 ? Value >> 4 : Value & 0x0FFF;
    EndMark = 0xFF7;
  }
  if (Value >= EndMark) {
    Value |= ~(EndMark | 0xF);
  }
  return Value;
}

CHAR16 UpperAscii(CHAR16 Character) {
  return Character >= u'a' && Character <= u'z' ? static_cast<CHAR16>(Character - u'a' + u'A') : Character;
}

// Matches one character against the set that starts at Pattern[0] ("[").
// Sets *Next to the character behind the closing "]" on a match. A set
// without its "]" matches nothing.
bool MatchSet(CHAR16 Character, const CHAR16 *Pattern, const CHAR16 *PatternEnd, const CHAR16 **Next) {
  CHAR16 Wanted = UpperAscii(Character);
  const CHAR16 *Cursor = Pattern + 1;
  bool Matched = false;
  while (!Matched) {
    if (Cursor == PatternEnd || *Cursor == u']') {
      return false;
    }
    CHAR16 Low = UpperAscii(*Cursor);
    if (Cursor + 1 != PatternEnd && Cursor[1] == u'-') {
      if (Cursor + 2 == PatternEnd || Cursor[2] == u']') {
        return false;
      }
      CHAR16 High = UpperAscii(Cursor[2]);
      Matched = Wanted >= Low && Wanted <= High;
      Cursor += 3;
    } else {
      Matched = Wanted == Low;
      Cursor++;
    }
  }
  while (Cursor != PatternEnd && *Cursor != u']') {
    Cursor++;
  }
  if (Cursor == PatternEnd) {
    return false;
  }
  *Next = Cursor + 1;
  return true;
}

// One element of the pattern other than "*" against one character of the
// name; *Next is the element after it.
bool MatchElement(CHAR16 Character, const CHAR16 *Pattern, const CHAR16 *PatternEnd, const CHAR16 **Next) {
  if (*Pattern == u'?') {
    *Next = Pattern + 1;
    return true;
  }
  if (*Pattern == u'[') {
    return MatchSet(Character, Pattern, PatternEnd, Next);
  }
  *Next = Pattern + 1;
  return UpperAscii(Character) == UpperAscii(*Pattern);
}

// Name against the pattern Pattern..PatternEnd. Every element but "*"
// matches exactly one character, so on a mismatch it is enough to let the
// last "*" take one more character and try again: the match costs at most
// (name length x pattern length) steps, whatever the pattern.
bool MatchSpan(const CHAR16 *Name, const CHAR16 *Pattern, const CHAR16 *PatternEnd) {
  const CHAR16 *Star = nullptr;  // the element after the last "*" seen
  const CHAR16 *StarName = nullptr;
  while (*Name != 0) {
    const CHAR16 *Next = nullptr;
    if (Pattern != PatternEnd && *Pattern == u'*') {
      Star = ++Pattern;
      StarName = Name;
    } else if (Pattern != PatternEnd && MatchElement(*Name, Pattern, PatternEnd, &Next)) {
      Pattern = Next;
      Name++;
    } else if (Star != nullptr) {
      Pattern = Star;
      Name = ++StarName;
    } else {
      return false;
    }
  }
  while (Pattern != PatternEnd && *Pattern == u'*') {
    Pattern++;
  }
  return Pattern == PatternEnd;
}

// Follows one link of the chain from Cluster. The links inside the run that
// UpdateRunLength checked are known without a FAT read. A chain that comes
// back to a cluster it passed before, or that is longer than the volume has
// clusters, is corrupt: the check remembers the cluster reached after 1, 2,
// 4, 8, ... links and stops when the chain meets it again, which a looping
// chain does within three times the links up to its first repeated cluster.
EFI_STATUS NextClusterOfChain(FatRecoveryPrivate *Private, FatFile *File, UINT32 Cluster, UINT32 *Next) {
  if (Cluster >= File->RunFirstCluster && Cluster < File->RunLastCluster) {
    *Next = Cluster + 1;
  } else if (EFI_ERROR(GetFatEntry(Private, File->Volume, Cluster, Next))) {
    return EFI_DEVICE_ERROR;
  }
  File->ChainSteps++;
  if (*Next == File->LoopMark || File->ChainSteps > File->Volume->ClusterCount) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (IsPowerOfTwo(File->ChainSteps)) {
    File->LoopMark = *Next;
  }
  return EFI_SUCCESS;
}

// The cluster Steps links after Cluster, straight from the FAT. FALSE when
// the chain ends or cannot be read before.
bool ClusterAfter(FatRecoveryPrivate *Private, const FatVolume *Volume, UINT32 Cluster, UINT32 Steps, UINT32 *Result) {
  for (UINT32 Step = 0; Step < Steps; Step++) {
    if (!IsDataCluster(Volume, Cluster) || EFI_ERROR(GetFatEntry(Private, Volume, Cluster, &Cluster))) {
      return false;
    }
  }
  *Result = Cluster;
  return IsDataCluster(Volume, Cluster);
}

// Whether the first Needed clusters of the chain that starts at First hold
// a cluster twice, given a cluster InLoop that lies on the loop the chain
// ends in. With the loop's length L, the first Needed clusters repeat one
// exactly when some cluster among them equals the one L links later.
EFI_STATUS NeededClustersRepeat(FatRecoveryPrivate *Private, const FatVolume *Volume, UINT32 First,
                                UINT32 Needed, UINT32 InLoop, bool *Repeats) {
  *Repeats = false;
  UINT32 Length = 0;
  UINT32 Cluster = InLoop;
  do {
    if (!ClusterAfter(Private, Volume, Cluster, 1, &Cluster)) {
      return EFI_DEVICE_ERROR;
    }
    Length++;
  } while (Cluster != InLoop && Length < Needed);
  if (Cluster != InLoop) {
    return EFI_SUCCESS;  // a loop as long as the file needs cannot repeat inside it
  }
  UINT32 Early = First;
  UINT32 Late = 0;
  if (!ClusterAfter(Private, Volume, First, Length, &Late)) {
    return EFI_DEVICE_ERROR;
  }
  for (UINT32 Index = 0; Index + Length < Needed; Index++) {
    if (Early == Late) {
      *Repeats = true;
      return EFI_SUCCESS;
    }
    if (!ClusterAfter(Private, Volume, Early, 1, &Early) || !ClusterAfter(Private, Volume, Late, 1, &Late)) {
      return EFI_DEVICE_ERROR;
    }
  }
  return EFI_SUCCESS;
}

// Once a file has been read to its end, makes sure that the clusters it
// needed did not loop: the loop check of the walk finds a loop only some
// links after the chain has entered it, and a short file may end before
// that. Following the chain on for up to three times the links already
// followed finds every loop that the file's own clusters contain. A loop
// found there is measured, and refused only when it repeats one of the
// clusters the file needs: where the chain goes after the file's last
// cluster is otherwise none of the file's business.
EFI_STATUS CheckChainAfterEnd(FatRecoveryPrivate *Private, FatFile *File) {
  const FatVolume *Volume = File->Volume;
  UINT32 Needed = static_cast<UINT32>((static_cast<UINT64>(File->FileSize) + Volume->BytesPerCluster - 1) /
                                      Volume->BytesPerCluster);
  UINT32 Cluster = File->CurrentCluster;
  UINT64 Limit = 3ull * File->ChainSteps + 3;
  for (UINT64 Step = 0; Step < Limit && IsDataCluster(Volume, Cluster); Step++) {
    UINT32 Next = 0;
    EFI_STATUS Status = NextClusterOfChain(Private, File, Cluster, &Next);
    if (Status == EFI_VOLUME_CORRUPTED) {
      bool Repeats = true;
      if (IsDataCluster(Volume, Next)) {
        Status = NeededClustersRepeat(Private, Volume, File->FirstCluster, Needed, Next, &Repeats);
      }
      if (EFI_ERROR(Status) || Repeats) {
        File->CurrentCluster = FatClusterCorrupt;
        return EFI_VOLUME_CORRUPTED;
      }
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    Cluster = Next;
  }
  return EFI_SUCCESS;
}

// Reads the next 32-byte slot of a directory. EFI_NOT_FOUND when the
// directory has no further slot.
EFI_STATUS ReadDirectorySlot(FatRecoveryPrivate *Private, FatFile *Directory, FatDirectoryEntry *Slot) {
  if (Directory->Position >= FatMaxDirectoryEntries * FatDirEntrySize) {
    return EFI_NOT_FOUND;
  }
  // A slot that lies inside one cached block and ends before the end of
  // the directory's current cluster (or fixed region) is copied from the
  // cache, and the position moves on by itself: ReadFatFile would do the
  // same lookup and leave the same state, at many times the cost, and a
  // search reads every slot of a folder.
  const FatVolume *Volume = Directory->Volume;
  UINT32 BlockSize = Private->DeviceTable[Volume->DeviceIndex].BlockSize;
  UINT64 Offset = 0;
  bool InRun = false;
  if (Directory->FixedRoot != 0) {
    UINT32 Region = FixedRootBytes(Volume);
    InRun = Directory->Position < Region && Region - Directory->Position >= sizeof(*Slot);
    Offset = Volume->RootDirOffset + Directory->Position;
  } else if (Directory->RunBytes > sizeof(*Slot) && IsDataCluster(Volume, Directory->CurrentCluster)) {
    InRun = true;
    Offset = Volume->DataOffset + static_cast<UINT64>(Directory->CurrentCluster - 2) * Volume->BytesPerCluster +
             Directory->Position % Volume->BytesPerCluster;
  }
  if (InRun && BlockSize != 0 && BlockSize - static_cast<UINT32>(Offset % BlockSize) >= sizeof(*Slot)) {
    UINT8 *Data = nullptr;
    if (EFI_ERROR(LookupCachedBlock(Private, Volume->DeviceIndex, Offset / BlockSize, &Data))) {
      return EFI_DEVICE_ERROR;
    }
    CopyBytes(Slot, Data + Offset % BlockSize, sizeof(*Slot));
    Directory->Position += sizeof(*Slot);
    if (Directory->FixedRoot == 0) {
      Directory->RunBytes -= sizeof(*Slot);
    }
    return EFI_SUCCESS;
  }
  UINT32 Size = sizeof(*Slot);
  if (EFI_ERROR(ReadFatFile(Private, Directory, &Size, Slot))) {
    return EFI_DEVICE_ERROR;
  }
  return Size == sizeof(*Slot) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

const FatLongNameEntry *AsLongName(const FatDirectoryEntry *Slot) {
  return reinterpret_cast<const FatLongNameEntry *>(Slot);
}

// A long-name slot, whatever its other fields: the attribute byte reads
// 0x0F once its two reserved bits are ignored. Such a slot holds name
// characters, never a file, so it is never returned as an entry.
bool IsLongNameSlot(const FatDirectoryEntry *Slot) { return (Slot->Attr & FatAttrLongNameMask) == FatAttrLongName; }

// A slot that can be part of a long-name run.
bool IsLongNamePart(const FatDirectoryEntry *Slot) {
  return IsLongNameSlot(Slot) && AsLongName(Slot)->FstClusLO == 0;
}

// The number of parts of the long-name run that Slot starts, or 0 when it
// starts none.
UINT32 LongNameRunParts(const FatDirectoryEntry *Slot) {
  if (!IsLongNamePart(Slot) || (AsLongName(Slot)->Ord & FatLongNameLast) == 0) {
    return 0;
  }
  UINT32 Parts = AsLongName(Slot)->Ord & ~static_cast<UINT32>(FatLongNameLast);
  return Parts >= 1 && Parts <= FatLongNameMaxParts ? Parts : 0;
}

// The checksums that the parts of a broken long-name run carried: the short
// entry that the run was meant to name carries one of them, whichever part
// is the damaged one.
struct ChecksumSet {
  UINT8 Bits[32];
  void Add(UINT8 Value) { Bits[Value / 8] = static_cast<UINT8>(Bits[Value / 8] | (1u << (Value % 8))); }
  bool Contains(UINT8 Value) const { return (Bits[Value / 8] & (1u << (Value % 8))) != 0; }
};

// Stores the 13 characters of long-name part Part (counting from 1).
void StoreLongNamePart(const FatDirectoryEntry *Slot, UINT32 Part, CHAR16 *LongName) {
  if (Part > FatLongNameKeptParts) {
    return;
  }
  // The characters are read one by one: the packed entry's arrays need not
  // be aligned.
  const FatLongNameEntry *Entry = AsLongName(Slot);
  CHAR16 *Out = LongName + FatLongNameCharsPerPart * (Part - 1);
  for (UINTN Index = 0; Index < 5; Index++) {
    *Out++ = Entry->Name1[Index];
  }
  for (UINTN Index = 0; Index < 6; Index++) {
    *Out++ = Entry->Name2[Index];
  }
  for (UINTN Index = 0; Index < 2; Index++) {
    *Out++ = Entry->Name3[Index];
  }
}

// BASE.EXT of a short entry, or BASE when the extension is blank.
void ShortEntryName(const FatDirectoryEntry *Slot, CHAR16 *Name) {
  CHAR16 Extension[4];
  ShortNameToUnicode(8, Slot->Name, Name);
  ShortNameToUnicode(3, Slot->Name + 8, Extension);
  if (Extension[0] != 0) {
    CHAR16 *End = Name + StrLengthRaw(Name);
    *End++ = u'.';
    CopyBytes(End, Extension, sizeof(Extension));
  }
}

// Fills Entry from the short entry Slot and readies it for reading.
EFI_STATUS ReturnEntry(FatRecoveryPrivate *Private, const FatFile *Directory, const FatDirectoryEntry *Slot,
                       const CHAR16 *LongName, FatFile *Entry) {
  if (LongName != nullptr) {
    UINTN Length = 0;
    while (Length < ArrayCount(Entry->Name) - 1 && LongName[Length] != 0) {
      Entry->Name[Length] = LongName[Length];
      Length++;
    }
    Entry->Name[Length] = 0;
  } else {
    ShortEntryName(Slot, Entry->Name);
  }
  CopyBytes(Entry->ShortName, Slot->Name, sizeof(Entry->ShortName));
  Entry->Attributes = Slot->Attr;
  Entry->FirstCluster = (static_cast<UINT32>(Slot->FstClusHI) << 16) | Slot->FstClusLO;
  Entry->CurrentCluster = Entry->FirstCluster;
  Entry->Position = 0;
  Entry->FileSize = Slot->FileSize;
  Entry->Volume = Directory->Volume;
  Entry->FixedRoot = 0;
  Entry->RunBytes = 0;
  Entry->RunFirstCluster = 0;
  Entry->RunLastCluster = 0;
  Entry->ChainSteps = 0;
  Entry->LoopMark = 0;
  // An entry whose first cluster lies outside the volume is still an
  // entry of the folder: it is returned, and reading it fails, so that one
  // damaged entry does not hide the entries after it.
  if (Entry->FirstCluster == 0 || !IsDataCluster(Entry->Volume, Entry->FirstCluster)) {
    return EFI_SUCCESS;
  }
  return AdvancePosition(Private, Entry, 0, TRUE);
}

// Whether an entry whose name matches a component may be taken for it. Any
// entry may, unless only a readable file is wanted: then the folders on the
// way are folders (not a volume label, not a file) and the last component
// names a file whose data the volume holds: no folder, no volume label, no
// long-name slot, and no first cluster outside the volume (such an entry
// can never be read; one of size 0 with no cluster is an empty file).
bool IsPathTarget(const FatFile *Entry, FatPathTarget Target, bool Last) {
  if (Target == FatPathTarget::AnyEntry) {
    return true;
  }
  bool Folder = (Entry->Attributes & FatAttrDirectory) != 0;
  bool Label = (Entry->Attributes & FatAttrVolumeId) != 0;
  if (!Last) {
    return Folder && !Label;
  }
  if (Folder || Label) {
    return false;
  }
  return Entry->FirstCluster == 0 ? Entry->FileSize == 0 : IsDataCluster(Entry->Volume, Entry->FirstCluster);
}

}  // namespace

// ---- volumes --------------------------------------------------------------------------

EFI_STATUS MountFatVolume(FatRecoveryPrivate *Private, FatVolume *Volume) {
  FatBootSector Boot;
  EFI_STATUS Status = ReadDeviceBytes(Private, Volume->DeviceIndex, 0, sizeof(Boot), &Boot);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  bool Fat32 = Boot.FATSz16 == 0;
  UINT32 FatSectors = Fat32 ? Boot.FATSz32 : Boot.FATSz16;
  UINT32 TotalSectors = Boot.TotSec16 != 0 ? Boot.TotSec16 : Boot.TotSec32;

  if (Boot.JmpBoot[0] != 0xE9 && Boot.JmpBoot[0] != 0xEB && Boot.JmpBoot[0] != 0x49) {
    return EFI_NOT_FOUND;
  }
  // The sector size divides every geometry computation; a volume without
  // one cannot be laid out.
  if (Boot.BytsPerSec == 0 || Boot.RsvdSecCnt == 0 || Boot.NumFATs == 0 || TotalSectors == 0) {
    return EFI_NOT_FOUND;
  }
  if (!IsPowerOfTwo(Boot.SecPerClus) || !IsValidMedia(Boot.Media)) {
    return EFI_NOT_FOUND;
  }
  if (Fat32 ? (FatSectors == 0 || Boot.FSVer != 0 || (Boot.ExtFlags & 0x80) != 0) : Boot.RootEntCnt == 0) {
    return EFI_NOT_FOUND;
  }

  UINT32 BytesPerSector = Boot.BytsPerSec;
  UINT32 RootDirSectors = (Boot.RootEntCnt * FatDirEntrySize + BytesPerSector - 1) / BytesPerSector;
  // 64-bit sums: 255 FATs of a large size do not fit 32 bits.
  UINT64 FirstRootDirSector = Boot.RsvdSecCnt + static_cast<UINT64>(Boot.NumFATs) * FatSectors;
  UINT64 FirstDataSector = FirstRootDirSector + RootDirSectors;
  // Reserved sectors, FATs and root directory larger than the volume leave
  // no data region: the numbers are not a FAT volume's.
  if (FirstDataSector > TotalSectors) {
    return EFI_NOT_FOUND;
  }
  UINT32 ClusterCount = (TotalSectors - static_cast<UINT32>(FirstDataSector)) / Boot.SecPerClus;

  UINT32 FatType = FatTypeFat32;
  if (!Fat32) {
    if (ClusterCount < Fat12ClusterLimit) {
      FatType = FatTypeFat12;
    } else if (ClusterCount < Fat16ClusterLimit) {
      FatType = FatTypeFat16;
    } else {
      return EFI_NOT_FOUND;
    }
  }
  // The first FAT must hold an entry for every cluster (and the two
  // reserved entries before them); entries it lacks would be read from
  // whatever follows it on the device.
  UINT64 ClusterEntries = static_cast<UINT64>(ClusterCount) + 2;
  UINT64 FatBytesNeeded = FatType == FatTypeFat32   ? 4 * ClusterEntries
                          : FatType == FatTypeFat16 ? 2 * ClusterEntries
                                                    : (3 * ClusterEntries + 1) / 2;
  if (static_cast<UINT64>(FatSectors) * BytesPerSector < FatBytesNeeded) {
    return EFI_NOT_FOUND;
  }
  Volume->ClusterCount = ClusterCount;
  Volume->FatType = FatType;
  Volume->BytesPerCluster = Boot.SecPerClus * BytesPerSector;
  Volume->FatOffset = static_cast<UINT64>(Boot.RsvdSecCnt) * BytesPerSector;
  Volume->RootDirOffset = FirstRootDirSector * BytesPerSector;
  Volume->DataOffset = FirstDataSector * BytesPerSector;
  Volume->RootEntryCount = Boot.RootEntCnt;
  Volume->RootCluster = Boot.RootClus;
  return EFI_SUCCESS;
}

EFI_STATUS GetFatEntry(FatRecoveryPrivate *Private, const FatVolume *Volume, UINT32 Cluster, UINT32 *Next) {
  if (!IsDataCluster(Volume, Cluster)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Bytes[4] = {0, 0, 0, 0};
  if (EFI_ERROR(ReadDeviceBytes(Private, Volume->DeviceIndex, FatEntryOffset(Volume, Cluster),
                                FatEntryReadBytes(Volume), Bytes))) {
    return EFI_DEVICE_ERROR;
  }
  *Next = DecodeFatEntry(Volume, Cluster, Bytes);
  return EFI_SUCCESS;
}

// ---- positions and file data ---------------------------------------------------------

EFI_STATUS UpdateRunLength(FatRecoveryPrivate *, FatFile *File) {
  File->RunFirstCluster = 0;
  File->RunLastCluster = 0;
  if (File->FixedRoot != 0) {
    UINT32 Region = FixedRootBytes(File->Volume);
    File->RunBytes = File->Position < Region ? Region - File->Position : 0;
    return EFI_SUCCESS;
  }
  File->RunBytes = 0;
  UINT32 Cluster = File->CurrentCluster;
  if (Cluster == FatClusterFree || IsEndOfChain(Cluster)) {
    return EFI_SUCCESS;
  }
  if (!IsDataCluster(File->Volume, Cluster)) {
    return EFI_DEVICE_ERROR;
  }
  // The run is measured only as far as a read needs it (ExtendRun): a
  // position change, an open or a directory slot needs no FAT entry.
  File->RunFirstCluster = Cluster;
  File->RunLastCluster = Cluster;
  File->RunBytes = File->Volume->BytesPerCluster - File->Position % File->Volume->BytesPerCluster;
  return EFI_SUCCESS;
}

namespace {

// Counts the links, at most MaxLinks, by which the chain goes on from
// Cluster to the very next cluster number. A FAT16 or FAT32 entry that lies
// whole in one block is decoded straight from the cached block, so a walk
// asks the cache once per block rather than once per entry; the blocks are
// looked up in the same order as entry by entry, so the device sees the same
// reads.
EFI_STATUS CountContiguousLinks(FatRecoveryPrivate *Private, const FatVolume *Volume, UINT32 Cluster,
                                UINT32 MaxLinks, UINT32 *Links) {
  *Links = 0;
  UINT32 BlockSize = Private->DeviceTable[Volume->DeviceIndex].BlockSize;
  if (BlockSize == 0) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 EntryBytes = Volume->FatType == FatTypeFat12 ? 0 : FatEntryReadBytes(Volume);
  while (*Links < MaxLinks) {
    UINT32 Next = 0;
    UINT64 Offset = FatEntryOffset(Volume, Cluster);
    auto InBlock = static_cast<UINT32>(Offset % BlockSize);
    if (EntryBytes != 0 && BlockSize - InBlock >= EntryBytes && IsDataCluster(Volume, Cluster)) {
      UINT8 *Data = nullptr;
      if (EFI_ERROR(LookupCachedBlock(Private, Volume->DeviceIndex, Offset / BlockSize, &Data))) {
        return EFI_DEVICE_ERROR;
      }
      for (; *Links < MaxLinks && BlockSize - InBlock >= EntryBytes; InBlock += EntryBytes) {
        Next = DecodeFatEntry(Volume, Cluster, Data + InBlock);
        if (Next != Cluster + 1 || !IsDataCluster(Volume, Next)) {
          return EFI_SUCCESS;
        }
        (*Links)++;
        Cluster = Next;
      }
      continue;
    }
    if (EFI_ERROR(GetFatEntry(Private, Volume, Cluster, &Next))) {
      return EFI_DEVICE_ERROR;
    }
    if (Next != Cluster + 1 || !IsDataCluster(Volume, Next)) {
      return EFI_SUCCESS;
    }
    (*Links)++;
    Cluster = Next;
  }
  return EFI_SUCCESS;
}

// Lengthens the file's run along the clusters that follow contiguously until
// it covers Wanted bytes or the run ends.
EFI_STATUS ExtendRun(FatRecoveryPrivate *Private, FatFile *File, UINT32 Wanted) {
  if (File->FixedRoot != 0 || File->RunLastCluster == 0 || File->RunBytes >= Wanted) {
    return EFI_SUCCESS;
  }
  UINT32 BytesPerCluster = File->Volume->BytesPerCluster;
  UINT32 Missing = Wanted - File->RunBytes;
  UINT32 MoreClusters = Missing / BytesPerCluster + (Missing % BytesPerCluster != 0 ? 1 : 0);
  UINT32 Links = 0;
  EFI_STATUS Status = CountContiguousLinks(Private, File->Volume, File->RunLastCluster, MoreClusters, &Links);
  File->RunLastCluster += Links;
  UINT64 Run = File->RunBytes + static_cast<UINT64>(Links) * BytesPerCluster;
  File->RunBytes = Run > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<UINT32>(Run);
  return Status;
}

}  // namespace

EFI_STATUS AdvancePosition(FatRecoveryPrivate *Private, FatFile *File, UINT32 Delta, BOOLEAN Reset) {
  if (Reset) {
    File->Position = 0;
    File->CurrentCluster = File->FirstCluster;
    File->RunFirstCluster = 0;
    File->RunLastCluster = 0;
    File->ChainSteps = 0;
    File->LoopMark = File->FirstCluster;
  }
  if (File->FixedRoot != 0) {
    UINT32 Region = FixedRootBytes(File->Volume);
    if (File->Position >= Region || Delta >= Region - File->Position) {
      return EFI_INVALID_PARAMETER;
    }
    File->Position += Delta;
    return UpdateRunLength(Private, File);
  }

  UINT32 BytesPerCluster = File->Volume->BytesPerCluster;
  UINT64 Target = static_cast<UINT64>(File->Position) + Delta;
  if (Target > 0xFFFFFFFFull) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 End = File->Position - File->Position % BytesPerCluster + static_cast<UINT64>(BytesPerCluster);
  UINT32 Cluster = File->CurrentCluster;
  while (Cluster != FatClusterFree && !IsEndOfChain(Cluster) && End <= Target) {
    UINT32 Next = 0;
    EFI_STATUS Status = NextClusterOfChain(Private, File, Cluster, &Next);
    if (EFI_ERROR(Status)) {
      // Position stays; a looping chain also leaves a mark that makes
      // every further read fail instead of repeating data. With no run
      // left, a read after an unreadable link fails too, rather than
      // reading the bytes before Position again.
      File->CurrentCluster = Status == EFI_VOLUME_CORRUPTED ? FatClusterCorrupt : Cluster;
      File->RunBytes = 0;
      return Status;
    }
    Cluster = Next;
    End += BytesPerCluster;
  }
  File->CurrentCluster = Cluster;
  if (Cluster == FatClusterFree || IsEndOfChain(Cluster)) {
    return EFI_INVALID_PARAMETER;
  }
  File->Position = static_cast<UINT32>(Target);
  return UpdateRunLength(Private, File);
}

EFI_STATUS ReadFatFile(FatRecoveryPrivate *Private, FatFile *File, UINT32 *Size, void *Buffer) {
  UINT32 Wanted = *Size;
  *Size = 0;
  const FatVolume *Volume = File->Volume;
  auto *Output = static_cast<UINT8 *>(Buffer);

  if (File->FixedRoot != 0) {
    UINT32 Region = FixedRootBytes(Volume);
    UINT32 Count = MinValue(Wanted, File->Position < Region ? Region - File->Position : 0u);
    if (Count == 0) {
      return EFI_SUCCESS;
    }
    if (EFI_ERROR(ReadDeviceBytes(Private, Volume->DeviceIndex, Volume->RootDirOffset + File->Position, Count,
                                  Output))) {
      return EFI_DEVICE_ERROR;
    }
    File->Position += Count;
    *Size = Count;
    return EFI_SUCCESS;
  }

  if (!IsDirectory(File)) {
    Wanted = MinValue(Wanted, File->FileSize > File->Position ? File->FileSize - File->Position : 0u);
  }
  UINT32 Done = 0;
  while (Done < Wanted) {
    UINT32 Cluster = File->CurrentCluster;
    // The chain has ended: what was read is all the file has.
    if (Cluster == FatClusterFree || IsEndOfChain(Cluster)) {
      break;
    }
    if (Cluster == FatClusterCorrupt) {
      *Size = Done;
      return EFI_VOLUME_CORRUPTED;
    }
    if (EFI_ERROR(ExtendRun(Private, File, Wanted - Done))) {
      *Size = Done;
      return EFI_DEVICE_ERROR;
    }
    UINT32 Count = MinValue(Wanted - Done, File->RunBytes);
    if (!IsDataCluster(Volume, Cluster) || Count == 0) {
      *Size = Done;
      return EFI_DEVICE_ERROR;
    }
    UINT64 Offset = Volume->DataOffset + static_cast<UINT64>(Cluster - 2) * Volume->BytesPerCluster +
                    File->Position % Volume->BytesPerCluster;
    if (EFI_ERROR(ReadDeviceBytes(Private, Volume->DeviceIndex, Offset, Count, Output + Done))) {
      *Size = Done;
      return EFI_DEVICE_ERROR;
    }
    Done += Count;
    // A file's read ends where its size ends: the position moves onto its
    // last byte within the file's own clusters and then past it, and the
    // link after the file's last cluster is not followed (where that link
    // leads is checked below only for loops back into the file).
    bool FileEnd = !IsDirectory(File) && File->Position + Count == File->FileSize;
    // Moving past the last cluster of the chain answers
    // EFI_INVALID_PARAMETER and leaves an end mark, which ends the loop. A
    // chain that cannot be followed further matters only when more is
    // wanted.
    EFI_STATUS Status = AdvancePosition(Private, File, FileEnd ? Count - 1 : Count, FALSE);
    if (FileEnd && Status == EFI_SUCCESS) {
      File->Position++;
      File->RunBytes = 0;
    }
    if (Done < Wanted && (Status == EFI_DEVICE_ERROR || Status == EFI_VOLUME_CORRUPTED)) {
      *Size = Done;
      return Status;
    }
  }
  *Size = Done;
  if (IsDirectory(File) || Done == 0) {
    return EFI_SUCCESS;
  }
  if (File->CurrentCluster == FatClusterCorrupt) {
    return EFI_VOLUME_CORRUPTED;
  }
  return File->Position == File->FileSize ? CheckChainAfterEnd(Private, File) : EFI_SUCCESS;
}

// ---- directories ------------------------------------------------------------------------

EFI_STATUS OpenRootDirectory(FatRecoveryPrivate *Private, FatVolume *Volume, FatFile *Directory) {
  ZeroBytes(Directory, sizeof(*Directory));
  Directory->Volume = Volume;
  Directory->FixedRoot = Volume->FatType != FatTypeFat32 ? 1 : 0;
  Directory->FirstCluster = Directory->FixedRoot != 0 ? 0 : Volume->RootCluster;
  Directory->CurrentCluster = Directory->FirstCluster;
  Directory->Attributes = FatAttrDirectory;
  return AdvancePosition(Private, Directory, 0, TRUE);
}

EFI_STATUS ReadNextDirEntry(FatRecoveryPrivate *Private, FatFile *Directory, FatFile *Entry) {
  // Every field of a returned entry is set by ReturnEntry; the two names are
  // strings, so only their first character needs clearing here. A search
  // reads every entry of a folder, and clearing the whole record for each
  // cost more than reading it.
  Entry->InUse = 0;
  Entry->Name[0] = 0;
  Entry->Path[0] = 0;
  if (!IsDirectory(Directory) || Directory->Position % FatDirEntrySize != 0) {
    return EFI_INVALID_PARAMETER;
  }
  FatDirectoryEntry Slot;
  EFI_STATUS Status = ReadDirectorySlot(Private, Directory, &Slot);
  // Every pass reads at least one further slot, and ReadDirectorySlot ends
  // the directory after its last possible entry, so the loop ends.
  while (Status == EFI_SUCCESS) {
    if (Slot.Name[0] == FatEntryFree) {
      return EFI_NOT_FOUND;
    }
    if (Slot.Name[0] == FatEntryDeleted) {
      Status = ReadDirectorySlot(Private, Directory, &Slot);
      continue;
    }
    UINT32 Parts = LongNameRunParts(&Slot);
    if (Parts == 0) {
      if (IsLongNameSlot(&Slot)) {
        // A part outside any run, or one whose ordinal is not 1 to 20.
        Status = ReadDirectorySlot(Private, Directory, &Slot);
        continue;
      }
      return ReturnEntry(Private, Directory, &Slot, nullptr, Entry);
    }

    // A long-name run: parts Parts down to 1, then the short entry it names.
    // Filled from part Parts down to part 1; the terminator goes behind the
    // last kept part (a name that fills its parts has none of its own).
    CHAR16 LongName[ArrayCount(Entry->Name)];
    LongName[MinValue(Parts, FatLongNameKeptParts) * FatLongNameCharsPerPart] = 0;
    UINT8 Checksum = AsLongName(&Slot)->Chksum;
    ChecksumSet RunChecksums;
    ZeroBytes(&RunChecksums, sizeof(RunChecksums));
    RunChecksums.Add(Checksum);
    bool Broken = false;
    for (UINT32 Part = Parts;; Part--) {
      StoreLongNamePart(&Slot, Part, LongName);
      if (Part == 1) {
        break;
      }
      Status = ReadDirectorySlot(Private, Directory, &Slot);
      if (Status != EFI_SUCCESS) {
        return Status;
      }
      if (!IsLongNamePart(&Slot) || AsLongName(&Slot)->Ord != Part - 1 || AsLongName(&Slot)->Chksum != Checksum) {
        Broken = true;
        break;
      }
    }
    if (!Broken) {
      Status = ReadDirectorySlot(Private, Directory, &Slot);
      if (Status != EFI_SUCCESS) {
        return Status;
      }
    }

    // The slot read last decides.
    if (Slot.Name[0] == FatEntryFree) {
      return EFI_NOT_FOUND;
    }
    if (!Broken && Slot.Name[0] != FatEntryDeleted && !IsLongNameSlot(&Slot) &&
        ShortNameChecksum(Slot.Name) == Checksum) {
      return ReturnEntry(Private, Directory, &Slot, LongName, Entry);
    }
    if (!Broken) {
      // A whole run whose checksum is not the entry's: the entry is passed
      // over. A slot that starts a new run is examined afresh.
      if (Slot.Name[0] != FatEntryDeleted && LongNameRunParts(&Slot) == 0) {
        Status = ReadDirectorySlot(Private, Directory, &Slot);
      }
      continue;
    }
    // A broken run names nothing. Its remaining parts are passed over, and
    // so is the entry it was meant to name: that entry must not appear
    // under its short name. It is known by the checksum of the run as a
    // whole, any checksum one of its parts carried, so a run damaged in its
    // first part hides it as surely as one damaged further on. Whatever
    // comes next (another run, another entry) is examined afresh, so a
    // file behind an orphaned run keeps its own name.
    while (Status == EFI_SUCCESS && Slot.Name[0] != FatEntryFree && IsLongNameSlot(&Slot) &&
           LongNameRunParts(&Slot) == 0) {
      if (Slot.Name[0] != FatEntryDeleted) {
        RunChecksums.Add(AsLongName(&Slot)->Chksum);
      }
      Status = ReadDirectorySlot(Private, Directory, &Slot);
    }
    if (Status == EFI_SUCCESS && Slot.Name[0] != FatEntryFree && Slot.Name[0] != FatEntryDeleted &&
        !IsLongNameSlot(&Slot) && RunChecksums.Contains(ShortNameChecksum(Slot.Name))) {
      Status = ReadDirectorySlot(Private, Directory, &Slot);
    }
  }
  return Status;
}

EFI_STATUS OpenFileByPath(FatRecoveryPrivate *Private, UINT32 VolumeIndex, const CHAR16 *Path, FatFile **Handle,
                          FatPathTarget Target) {
  if (VolumeIndex >= Private->VolumeCount || VolumeIndex >= MaxFatVolumes || Path == nullptr ||
      Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Cursor = Path;
  while (*Cursor == u'\\') {
    Cursor++;
  }
  // A path without any component names no file.
  if (*Cursor == 0) {
    return EFI_INVALID_PARAMETER;
  }
  FatFile Working;
  if (OpenRootDirectory(Private, &Private->VolumeTable[VolumeIndex], &Working) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  FatFile Entry;
  while (*Cursor != 0) {
    const CHAR16 *Component = Cursor;
    while (*Cursor != 0 && *Cursor != u'\\') {
      Cursor++;
    }
    const CHAR16 *ComponentEnd = Cursor;
    while (*Cursor == u'\\') {
      Cursor++;
    }
    bool Last = *Cursor == 0;
    for (;;) {
      if (ReadNextDirEntry(Private, &Working, &Entry) != EFI_SUCCESS) {
        return EFI_NOT_FOUND;
      }
      if (MatchSpan(Entry.Name, Component, ComponentEnd) && IsPathTarget(&Entry, Target, Last)) {
        break;
      }
    }
    CopyBytes(&Working, &Entry, sizeof(Working));
  }

  FatFile *Free = nullptr;
  for (FatFile &Candidate : Private->FileTable) {
    if (Candidate.InUse == 0) {
      Free = &Candidate;
      break;
    }
  }
  if (Free == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyBytes(Free, &Working, sizeof(*Free));
  Free->InUse = 1;
  UINTN Length = 0;
  while (Length < ArrayCount(Free->Path) - 1 && Path[Length] != 0) {
    Free->Path[Length] = Path[Length];
    Length++;
  }
  Free->Path[Length] = 0;
  *Handle = Free;
  return EFI_SUCCESS;
}

// ---- handles ------------------------------------------------------------------------------

EFI_STATUS GetFatFileSize(FatFile *File, UINTN *Capacity, void *Buffer) {
  if (File == nullptr || File->InUse == 0 || Capacity == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN PathLength = 0;
  while (PathLength < ArrayCount(File->Path) - 1 && File->Path[PathLength] != 0) {
    PathLength++;
  }
  UINTN Needed = sizeof(EFI_FILE_INFO) + 2 * PathLength;
  if (*Capacity < Needed) {
    *Capacity = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Info = static_cast<EFI_FILE_INFO *>(Buffer);
  ZeroBytes(Info, Needed);
  Info->Size = Needed;
  Info->FileSize = File->FileSize;
  Info->Attribute = File->Attributes;
  CopyBytes(Info->FileName, File->Path, 2 * PathLength);
  Info->FileName[PathLength] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS CloseFatFile(FatFile *File) {
  if (File == nullptr || File->InUse == 0) {
    return EFI_INVALID_PARAMETER;
  }
  File->InUse = 0;
  return EFI_SUCCESS;
}

// ---- names ----------------------------------------------------------------------------------

BOOLEAN MatchWildcard(const CHAR16 *Name, const CHAR16 *Pattern) {
  return MatchSpan(Name, Pattern, Pattern + StrLengthRaw(Pattern)) ? TRUE : FALSE;
}

void FatShortNameText(const FatFile *File, CHAR16 *Name) {
  FatDirectoryEntry Slot;
  ZeroBytes(&Slot, sizeof(Slot));
  CopyBytes(Slot.Name, File->ShortName, sizeof(File->ShortName));
  ShortEntryName(&Slot, Name);
}

void ShortNameToUnicode(UINTN Count, const UINT8 *Source, CHAR16 *Destination) {
  UINTN Length = 0;
  while (Length < Count && Source[Length] != 0) {
    UINT8 Byte = Source[Length];
    Destination[Length] = Byte < 0x80 ? static_cast<CHAR16>(Byte) : ShortNameUnknownCharacter;
    Length++;
  }
  while (Length > 0 && Destination[Length - 1] == u' ') {
    Length--;
  }
  Destination[Length] = 0;
}

UINT8 ShortNameChecksum(const UINT8 *Name) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < 11; Index++) {
    Sum = static_cast<UINT8>(((Sum & 1) << 7) + (Sum >> 1) + Name[Index]);
  }
  return Sum;
}
