// A single number as UTF-16 text, without the formatter's width and prefix
// rules: the text is never padded with blanks, and Width bounds what is
// stored.
#include <BaseLib/BaseLib.h>
#include <BaseLib/Print/FormatInternal.h>

namespace {

// Room of a Width of 0: the longest value text (a negative 64-bit decimal with
// separators is 26 characters) with space to spare.
constexpr UINTN DEFAULT_WIDTH = 37;

}  // namespace

UINTN ValueToUnicode(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width) {
  bool Hex = (Flags & FORMAT_HEX) != 0;
  bool Separators = (Flags & FORMAT_SEPARATORS) != 0;
  bool ZeroPad = (Flags & FORMAT_ZERO_PAD) != 0 && Width != 0 && !Separators;
  if (Width == 0) {
    Width = DEFAULT_WIDTH;
  }
  // Only the NUL may be stored at End.
  CHAR16 *Position = Buffer;
  CHAR16 *const End = Buffer + Width;

  UINT64 Magnitude = static_cast<UINT64>(Value);
  if (Value < 0 && !Hex) {
    *Position++ = u'-';
    Magnitude = 0 - Magnitude;
    Width--;
  }

  CHAR8 Digits[MAX_VALUE_DIGITS];
  UINTN DigitCount = ReversedDigits(Magnitude, Hex ? 16 : 10, Digits);
  if (ZeroPad) {
    for (INTN Zeros = static_cast<INTN>(Width - DigitCount); Zeros > 0 && Position < End; Zeros--) {
      *Position++ = u'0';
    }
  }
  for (UINTN Index = DigitCount; Index-- > 0 && Position < End;) {
    *Position++ = static_cast<UINT8>(Digits[Index]);
    if (Separators && Index != 0 && Index % 3 == 0 && Position < End) {
      *Position++ = u',';
    }
  }
  *Position = 0;
  return static_cast<UINTN>(Position - Buffer);
}
