// Bounded UTF-16 string length.
#include <BaseLib/BaseLib.h>
#include <BaseLib/String/StringInternal.h>

UINTN StrLength(const CHAR16 *String) {
  return String == NULL ? 0 : BoundedLength(String, MAX_STRING_CHARACTERS);
}
