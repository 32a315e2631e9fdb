// Bounded string copy, append and ASCII-to-UTF-16 widening.
//
// Every check is made before anything is stored, so the destination is
// untouched whenever a routine fails.
#include <BaseLib/BaseLib.h>

namespace {

[[nodiscard]] bool ValidArguments(const void *Dest, UINTN DestMax, const void *Src) {
  return Dest != NULL && Src != NULL && DestMax != 0 && DestMax <= MAX_STRING_CHARACTERS;
}

// Whether the whole destination region and the source string (with its NUL)
// share any byte. Addresses are compared as numbers, so no region end is
// ever computed past the top of memory.
[[nodiscard]] bool Overlap(const void *Dest, UINTN DestBytes, const void *Src, UINTN SrcBytes) {
  UINTN DestAddress = reinterpret_cast<UINTN>(Dest);
  UINTN SrcAddress = reinterpret_cast<UINTN>(Src);
  if (SrcAddress >= DestAddress) {
    return SrcAddress - DestAddress < DestBytes;
  }
  return DestAddress - SrcAddress < SrcBytes;
}

// Copies Length characters and a NUL; the regions are known to be apart.
template <typename From>
void StoreString(CHAR16 *Dest, const From *Src, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    Dest[Index] = static_cast<CHAR16>(Src[Index]);
  }
  Dest[Length] = 0;
}

}  // namespace

EFI_STATUS StrCopySafe(CHAR16 *Dest, UINTN DestMax, const CHAR16 *Src) {
  if (!ValidArguments(Dest, DestMax, Src)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = BoundedLength(Src, DestMax);
  if (Length >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Overlap(Dest, DestMax * sizeof(CHAR16), Src, (Length + 1) * sizeof(CHAR16))) {
    return EFI_ACCESS_DENIED;
  }
  StoreString(Dest, Src, Length);
  return EFI_SUCCESS;
}

EFI_STATUS StrAppendSafe(CHAR16 *Dest, UINTN DestMax, const CHAR16 *Src) {
  if (!ValidArguments(Dest, DestMax, Src)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN DestLength = BoundedLength(Dest, DestMax);
  UINTN Room = DestMax - DestLength;
  if (Room == 0) {
    return EFI_BAD_BUFFER_SIZE;  // no NUL within DestMax
  }
  UINTN Length = BoundedLength(Src, Room);
  if (Length >= Room) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Overlap(Dest, DestMax * sizeof(CHAR16), Src, (Length + 1) * sizeof(CHAR16))) {
    return EFI_ACCESS_DENIED;
  }
  StoreString(Dest + DestLength, Src, Length);
  return EFI_SUCCESS;
}

EFI_STATUS AsciiToUnicodeSafe(const CHAR8 *Src, CHAR16 *Dest, UINTN DestMax) {
  if (!ValidArguments(Dest, DestMax, Src)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = BoundedLength(Src, DestMax);
  if (Length >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Overlap(Dest, DestMax * sizeof(CHAR16), Src, Length + 1)) {
    return EFI_ACCESS_DENIED;
  }
  // Bytes widen with sign extension: 0x80 to 0xFF become 0xFF80 to 0xFFFF.
  StoreString(Dest, reinterpret_cast<const INT8 *>(Src), Length);
  return EFI_SUCCESS;
}
