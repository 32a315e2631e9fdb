// Byte order and GUID helpers of the TPM module. GUIDs are handled as four
// 32-bit words at any alignment: they sit inside HOBs and command buffers.
#include <BaseLib/BaseLib.h>
#include <BaseLib/Memory/Unaligned.h>

namespace {

constexpr UINTN GUID_WORDS = sizeof(EFI_GUID) / sizeof(UINT32);

[[nodiscard]] const UnalignedUint32 *WordsOf(const EFI_GUID *Guid) {
  return reinterpret_cast<const UnalignedUint32 *>(Guid);
}

}  // namespace

UINT32 ByteSwap32(UINT32 Value) {
  return (Value >> 24) | ((Value >> 8) & 0x0000FF00) | ((Value << 8) & 0x00FF0000) | (Value << 24);
}

EFI_GUID *CopyGuidValue(EFI_GUID *Dest, const EFI_GUID *Src) {
  UnalignedUint32 *To = reinterpret_cast<UnalignedUint32 *>(Dest);
  const UnalignedUint32 *From = WordsOf(Src);
  for (UINTN Index = 0; Index < GUID_WORDS; Index++) {
    To[Index] = From[Index];
  }
  return Dest;
}

BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B) {
  const UnalignedUint32 *Left = WordsOf(A);
  const UnalignedUint32 *Right = WordsOf(B);
  for (UINTN Index = 0; Index < GUID_WORDS; Index++) {
    if (Left[Index] != Right[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}
