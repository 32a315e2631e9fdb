// String helpers shared by the string routines and the formatter.
#pragma once

#include <BaseLib/BaseLib.h>

// Characters before the NUL, counting at most Limit; no character at or
// beyond String + Limit is read.
template <typename Char>
[[nodiscard]] inline UINTN BoundedLength(const Char *String, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && String[Length] != 0) {
    Length++;
  }
  return Length;
}
