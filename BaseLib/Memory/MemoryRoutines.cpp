// Byte copy, fill and compare. Every routine accepts any alignment; bulk work
// is done in machine words, the rest in single bytes.
#include <BaseLib/BaseLib.h>
#include <BaseLib/Memory/Unaligned.h>

namespace {

constexpr UINTN WORD_BYTES = sizeof(UINTN);

// Length copies of Value: whole words first, then the remaining bytes.
void FillPattern(UINT8 *Bytes, UINTN Length, UINT8 Value) {
  constexpr UINTN ByteSpread = ~static_cast<UINTN>(0) / 0xFF;  // 0x0101...01
  UINTN Word = ByteSpread * Value;
  for (; Length >= WORD_BYTES; Length -= WORD_BYTES, Bytes += WORD_BYTES) {
    *reinterpret_cast<UnalignedWord *>(Bytes) = Word;
  }
  for (; Length != 0; Length--) {
    *Bytes++ = Value;
  }
}

}  // namespace

void *CopyBytes(void *Dest, const void *Src, UINTN Length) {
  // The 32-bit images test for a copy onto itself here; the x86-64 driver's
  // callers test it themselves.
  if constexpr (sizeof(UINTN) == 4) {
    if (Dest == Src) {
      return Dest;
    }
  }
  UINT8 *To = static_cast<UINT8 *>(Dest);
  const UINT8 *From = static_cast<const UINT8 *>(Src);
  UINTN ToAddress = reinterpret_cast<UINTN>(To);
  UINTN FromAddress = reinterpret_cast<UINTN>(From);

  // A destination that starts inside the source would overwrite source bytes
  // before they are read by a forward copy: copy from the end instead.
  if (FromAddress < ToAddress && ToAddress - FromAddress < Length) {
    while (Length != 0) {
      Length--;
      To[Length] = From[Length];
    }
    return Dest;
  }

  // Forward: each word is read whole before it is stored, so a destination
  // below an overlapping source is safe too.
  for (; Length >= WORD_BYTES; Length -= WORD_BYTES, To += WORD_BYTES, From += WORD_BYTES) {
    *reinterpret_cast<UnalignedWord *>(To) = *reinterpret_cast<const UnalignedWord *>(From);
  }
  for (; Length != 0; Length--) {
    *To++ = *From++;
  }
  return Dest;
}

void *ZeroBytes(void *Buffer, UINTN Length) {
  FillPattern(static_cast<UINT8 *>(Buffer), Length, 0);
  return Buffer;
}

void *FillBytes(void *Buffer, UINTN Length, UINT8 Value) {
  FillPattern(static_cast<UINT8 *>(Buffer), Length, Value);
  return Buffer;
}

INTN CompareBytes(const void *A, const void *B, UINTN Length) {
  if (A == B) {
    return 0;
  }
  const UINT8 *Left = static_cast<const UINT8 *>(A);
  const UINT8 *Right = static_cast<const UINT8 *>(B);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return static_cast<INTN>(Left[Index]) - static_cast<INTN>(Right[Index]);
    }
  }
  return 0;
}
