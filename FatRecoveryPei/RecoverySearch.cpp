// Which file on a volume is the recovery image.
//
// The exact name of the running firmware (family code and version from the
// platform's identification record) is looked for in two directories, then
// any file of the family pattern in the same two; the first path that opens
// is the volume's recovery file.
#include "RecoverySearch.h"

#include "FatVolume.h"

namespace {

constexpr const CHAR16 *FileNameFormat = u"%c%c%c_%02d%02d";

UINT16 ReadLe16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }

// A family-code character that can stand in a file name as itself: printable
// ASCII that is neither the path separator nor a wildcard character.
bool IsPlainNameCharacter(UINT8 Character) {
  return Character > 0x20 && Character < 0x7F && Character != '\\' && Character != '*' && Character != '?' &&
         Character != '[';
}

}  // namespace

EFI_STATUS BuildRecoveryFileName(CHAR16 *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto *Pointer = static_cast<const UINT8 *>(MapPhysicalRange(FirmwareIdRecordPointer, 4));
  if (Pointer == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINT32 RecordAddress = static_cast<UINT32>(Pointer[0]) | (static_cast<UINT32>(Pointer[1]) << 8) |
                         (static_cast<UINT32>(Pointer[2]) << 16) | (static_cast<UINT32>(Pointer[3]) << 24);
  // Erased flash reads as all ones; neither that nor 0 points at a record.
  if (RecordAddress == 0 || RecordAddress == 0xFFFFFFFF) {
    return EFI_NOT_FOUND;
  }
  constexpr UINTN FieldsLength = FirmwareIdMinorOffset + 2 - FirmwareIdFamilyOffset;
  const auto *Fields =
      static_cast<const UINT8 *>(MapPhysicalRange(static_cast<UINT64>(RecordAddress) + FirmwareIdFamilyOffset,
                                                  FieldsLength));
  if (Fields == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The name becomes part of a path: a family code that would add a
  // directory level or a wildcard does not come from a valid record.
  for (UINTN Index = 0; Index < FirmwareIdFamilyLength; Index++) {
    if (!IsPlainNameCharacter(Fields[Index])) {
      return EFI_NOT_FOUND;
    }
  }
  UINT16 Major = ReadLe16(Fields + (FirmwareIdMajorOffset - FirmwareIdFamilyOffset));
  UINT16 Minor = ReadLe16(Fields + (FirmwareIdMinorOffset - FirmwareIdFamilyOffset));
  ZeroBytes(Buffer, RecoveryFileNameBytes);
  FormatUnicode(Buffer, RecoveryFileNameBytes, FileNameFormat, static_cast<UINTN>(Fields[0]),
                static_cast<UINTN>(Fields[1]), static_cast<UINTN>(Fields[2]), static_cast<UINTN>(Major),
                static_cast<UINTN>(Minor));
  return EFI_SUCCESS;
}

EFI_STATUS FindRecoveryFile(FatRecoveryPrivate *Private, UINT32 VolumeIndex, UINTN Selector, FatFile **File) {
  if (Selector != 0 || File == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 Name[RecoveryFileNameBytes / sizeof(CHAR16)];
  CHAR16 ExactPaths[ArrayCount(RecoveryDirectories)][RecoveryPathBytes / sizeof(CHAR16)];
  ZeroBytes(Name, sizeof(Name));
  ZeroBytes(ExactPaths, sizeof(ExactPaths));
  const CHAR16 *Candidates[ArrayCount(RecoveryDirectories) + ArrayCount(RecoveryPatternPaths)] = {};
  if (BuildRecoveryFileName(Name) == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < ArrayCount(RecoveryDirectories); Index++) {
      FormatUnicode(ExactPaths[Index], sizeof(ExactPaths[Index]), RecoveryExactPathFormat, RecoveryDirectories[Index],
                    Name);
      Candidates[Index] = ExactPaths[Index];
    }
  }
  for (UINTN Index = 0; Index < ArrayCount(RecoveryPatternPaths); Index++) {
    Candidates[ArrayCount(RecoveryDirectories) + Index] = RecoveryPatternPaths[Index];
  }

  // An absent candidate (no name could be built) fails with
  // EFI_INVALID_PARAMETER like any other that does not open. Only files
  // that can be read are candidates: a folder, a volume label or a damaged
  // entry named like the capsule must not hide a real capsule further on.
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (const CHAR16 *Candidate : Candidates) {
    Status = OpenFileByPath(Private, VolumeIndex, Candidate, File, FatPathTarget::ReadableFile);
    if (Status == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
  }
  return Status;
}
