// The FAT reader's on-disk records and its internal operations: geometry,
// FAT entries, cluster runs, positions, directory entries with long names,
// paths with wildcards.
#pragma once

#include "FatRecoveryPei.h"

// ---- on-disk records (little-endian) ------------------------------------------

#pragma pack(push, 1)
// The first 90 bytes of a FAT volume: the BIOS parameter block and, for
// FAT32, its extension. The FAT12/FAT16 extension overlays the FAT32 fields
// from offset 36 on; the reader uses none of it.
struct FatBootSector {
  UINT8 JmpBoot[3];
  UINT8 OemName[8];
  UINT16 BytsPerSec;
  UINT8 SecPerClus;
  UINT16 RsvdSecCnt;
  UINT8 NumFATs;
  UINT16 RootEntCnt;
  UINT16 TotSec16;
  UINT8 Media;
  UINT16 FATSz16;
  UINT16 SecPerTrk;
  UINT16 NumHeads;
  UINT32 HiddSec;
  UINT32 TotSec32;
  UINT32 FATSz32;
  UINT16 ExtFlags;
  UINT16 FSVer;
  UINT32 RootClus;
  UINT16 FSInfo;
  UINT16 BkBootSec;
  UINT8 Reserved[12];
  UINT8 DrvNum;
  UINT8 Reserved1;
  UINT8 BootSig;
  UINT32 VolID;
  UINT8 VolLab[11];
  UINT8 FilSysType[8];
};

// A 32-byte short-name directory entry.
struct FatDirectoryEntry {
  UINT8 Name[11];  // 8 name bytes, 3 extension bytes, blank-padded
  UINT8 Attr;
  UINT8 NTRes;
  UINT8 CrtTimeTenth;
  UINT16 CrtTime;
  UINT16 CrtDate;
  UINT16 LstAccDate;
  UINT16 FstClusHI;
  UINT16 WrtTime;
  UINT16 WrtDate;
  UINT16 FstClusLO;
  UINT32 FileSize;
};

// A 32-byte long-name entry: 13 UTF-16 characters of the name.
struct FatLongNameEntry {
  UINT8 Ord;
  UINT16 Name1[5];
  UINT8 Attr;
  UINT8 Type;
  UINT8 Chksum;
  UINT16 Name2[6];
  UINT16 FstClusLO;
  UINT16 Name3[2];
};
#pragma pack(pop)
static_assert(sizeof(FatBootSector) == 90);
static_assert(OFFSET_OF(FatBootSector, BytsPerSec) == 11);
static_assert(OFFSET_OF(FatBootSector, SecPerClus) == 13);
static_assert(OFFSET_OF(FatBootSector, RsvdSecCnt) == 14);
static_assert(OFFSET_OF(FatBootSector, NumFATs) == 16);
static_assert(OFFSET_OF(FatBootSector, RootEntCnt) == 17);
static_assert(OFFSET_OF(FatBootSector, TotSec16) == 19);
static_assert(OFFSET_OF(FatBootSector, Media) == 21);
static_assert(OFFSET_OF(FatBootSector, FATSz16) == 22);
static_assert(OFFSET_OF(FatBootSector, TotSec32) == 32);
static_assert(OFFSET_OF(FatBootSector, FATSz32) == 36);
static_assert(OFFSET_OF(FatBootSector, ExtFlags) == 40);
static_assert(OFFSET_OF(FatBootSector, FSVer) == 42);
static_assert(OFFSET_OF(FatBootSector, RootClus) == 44);
static_assert(sizeof(FatDirectoryEntry) == 32);
static_assert(OFFSET_OF(FatDirectoryEntry, Attr) == 11);
static_assert(OFFSET_OF(FatDirectoryEntry, FstClusHI) == 20);
static_assert(OFFSET_OF(FatDirectoryEntry, FstClusLO) == 26);
static_assert(OFFSET_OF(FatDirectoryEntry, FileSize) == 28);
static_assert(sizeof(FatLongNameEntry) == 32);
static_assert(OFFSET_OF(FatLongNameEntry, Name1) == 1);
static_assert(OFFSET_OF(FatLongNameEntry, Attr) == 11);
static_assert(OFFSET_OF(FatLongNameEntry, Chksum) == 13);
static_assert(OFFSET_OF(FatLongNameEntry, Name2) == 14);
static_assert(OFFSET_OF(FatLongNameEntry, FstClusLO) == 26);
static_assert(OFFSET_OF(FatLongNameEntry, Name3) == 28);

constexpr UINT32 FatDirEntrySize = 32;
constexpr UINT8 FatAttrVolumeId = 0x08;
constexpr UINT8 FatAttrDirectory = 0x10;
constexpr UINT8 FatAttrLongName = 0x0F;
constexpr UINT8 FatAttrLongNameMask = 0x3F;  // bits 6 and 7 are reserved
constexpr UINT8 FatEntryFree = 0x00;     // first name byte: no entry here or after
constexpr UINT8 FatEntryDeleted = 0xE5;  // first name byte: deleted entry
constexpr UINT8 FatLongNameLast = 0x40;  // LDIR_Ord flag of the run's first entry
constexpr UINT32 FatLongNameMaxParts = 20;  // 255 characters need 20 parts
constexpr UINT32 FatLongNameKeptParts = 9;  // 117 characters are kept
constexpr UINT32 FatLongNameCharsPerPart = 13;
// A directory holds at most 65,536 entries; a scan never reads past them.
constexpr UINT32 FatMaxDirectoryEntries = 65536;

// FAT types with fewer clusters than these limits.
constexpr UINT32 Fat12ClusterLimit = 4085;
constexpr UINT32 Fat16ClusterLimit = 65525;

// Normalised FAT entry values: 0 free, a bad-cluster mark, end of chain.
constexpr UINT32 FatClusterFree = 0;
constexpr UINT32 FatClusterBad = 0xFFFFFFF7;
constexpr UINT32 FatClusterEnd = 0xFFFFFFFF;

// What a file's CurrentCluster holds once its chain was found to loop: no
// chain holds it, and every later read fails.
constexpr UINT32 FatClusterCorrupt = 1;

// A value that ends a chain: a bad cluster or an end-of-chain mark.
constexpr bool IsEndOfChain(UINT32 Cluster) { return Cluster >= FatClusterBad; }

// A data cluster of the volume: 2 to ClusterCount + 1.
inline bool IsDataCluster(const FatVolume *Volume, UINT32 Cluster) {
  return Cluster >= 2 && Cluster - 2 < Volume->ClusterCount;
}

// The character a short-name byte of 0x80 or above stands for: no code page
// is applied, so its meaning is unknown.
constexpr CHAR16 ShortNameUnknownCharacter = 0xFFFD;

// ---- operations ---------------------------------------------------------------------

// The FAT entry of Cluster, normalised to 32 bits.
[[nodiscard]] EFI_STATUS GetFatEntry(FatRecoveryPrivate *Private, const FatVolume *Volume, UINT32 Cluster,
                                     UINT32 *Next);
// Sets RunBytes to the bytes from Position to the end of the current
// cluster (of the region, for a fixed root directory); a read lengthens the
// run along the clusters that follow contiguously as far as it needs.
[[nodiscard]] EFI_STATUS UpdateRunLength(FatRecoveryPrivate *Private, FatFile *File);
// Moves Position forward by Delta (after a reset to 0 when Reset is TRUE),
// following the cluster chain.
[[nodiscard]] EFI_STATUS AdvancePosition(FatRecoveryPrivate *Private, FatFile *File, UINT32 Delta, BOOLEAN Reset);
// The next entry of Directory; EFI_NOT_FOUND at its end.
[[nodiscard]] EFI_STATUS ReadNextDirEntry(FatRecoveryPrivate *Private, FatFile *Directory, FatFile *Entry);
[[nodiscard]] EFI_STATUS OpenRootDirectory(FatRecoveryPrivate *Private, FatVolume *Volume, FatFile *Directory);
// What a path may name: any entry of its folder, or (the recovery search's
// candidates) only a file whose data can be read, reached through folders.
enum class FatPathTarget { AnyEntry, ReadableFile };
// Opens the file that Path names on volume VolumeIndex; each component of
// Path may be a pattern, and the first entry in folder order that matches
// it and suits Target is taken. The handle is an entry of FileTable.
[[nodiscard]] EFI_STATUS OpenFileByPath(FatRecoveryPrivate *Private, UINT32 VolumeIndex, const CHAR16 *Path,
                                        FatFile **Handle, FatPathTarget Target = FatPathTarget::AnyEntry);
// Case-insensitive (ASCII letters only) match of Name against Pattern with
// "*", "?" and "[...]" sets.
BOOLEAN MatchWildcard(const CHAR16 *Name, const CHAR16 *Pattern);
// Widens at most Count bytes of Source (up to a byte 0) into Destination,
// drops trailing blanks and terminates it; Destination holds Count + 1.
void ShortNameToUnicode(UINTN Count, const UINT8 *Source, CHAR16 *Destination);
// The 8.3 name of File as BASE.EXT (BASE without a blank extension) into
// Name, which holds FatShortNameChars characters.
constexpr UINTN FatShortNameChars = 13;
void FatShortNameText(const FatFile *File, CHAR16 *Name);
// The checksum of an 11-byte short name that its long-name entries carry.
UINT8 ShortNameChecksum(const UINT8 *Name);
