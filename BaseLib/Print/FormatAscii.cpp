// ASCII entry point of the formatter.
#include <BaseLib/BaseLib.h>

UINTN EFIAPI FormatAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Stored = FormatEngine(Buffer, BufferSize, 0, Format, Arguments);
  VA_END(Arguments);
  return Stored;
}
