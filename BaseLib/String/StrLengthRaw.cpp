// Unbounded UTF-16 string length; the caller guarantees a NUL.
#include <BaseLib/BaseLib.h>

UINTN StrLengthRaw(const CHAR16 *String) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}
