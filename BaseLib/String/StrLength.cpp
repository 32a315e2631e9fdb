// Bounded UTF-16 string length.
#include <BaseLib/BaseLib.h>

UINTN StrLength(const CHAR16 *String) {
  return String == NULL ? 0 : BoundedLength(String, MAX_STRING_CHARACTERS);
}
