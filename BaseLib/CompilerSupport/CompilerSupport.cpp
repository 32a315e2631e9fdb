// Routines the compiler calls on its own in freestanding code: block moves
// for structure copies and initialisation, and on IA-32 the 64-bit division
// helpers of the target's calling convention. Only the firmware images link
// this file; module code never calls these by name.
#include <BaseLib/BaseLib.h>

extern "C" {

void *memcpy(void *Dest, const void *Src, UINTN Length) { return CopyBytes(Dest, Src, Length); }

void *memmove(void *Dest, const void *Src, UINTN Length) { return CopyBytes(Dest, Src, Length); }

void *memset(void *Buffer, int Value, UINTN Length) {
  return FillBytes(Buffer, Length, static_cast<UINT8>(Value));
}

int memcmp(const void *A, const void *B, UINTN Length) { return static_cast<int>(CompareBytes(A, B, Length)); }

}  // extern "C"

#if defined(__i386__)

namespace {

// Restoring shift-and-subtract division: only shifts, compares and
// subtractions, so it needs no helper itself. Division by zero gives an
// all-ones quotient and leaves the dividend as the remainder.
UINT64 DivideUnsigned64(UINT64 Dividend, UINT64 Divisor, UINT64 *Remainder) {
  if (Divisor == 0) {
    *Remainder = Dividend;
    return ~0ULL;
  }
  UINT64 Quotient = 0;
  UINT64 Rest = 0;
  for (int Bit = 63; Bit >= 0; Bit--) {
    Rest = (Rest << 1) | ((Dividend >> Bit) & 1);
    if (Rest >= Divisor) {
      Rest -= Divisor;
      Quotient |= 1ULL << Bit;
    }
  }
  *Remainder = Rest;
  return Quotient;
}

UINT64 Magnitude(INT64 Value) {
  return Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value);
}

}  // namespace

// The helpers take their operands on the stack and remove them on return,
// which is the stdcall convention; their symbols carry no size suffix.
extern "C" __attribute__((stdcall)) UINT64 UnsignedDivide64(UINT64 Dividend, UINT64 Divisor) __asm__("__aulldiv");
extern "C" __attribute__((stdcall)) UINT64 UnsignedRemainder64(UINT64 Dividend, UINT64 Divisor) __asm__("__aullrem");
extern "C" __attribute__((stdcall)) INT64 SignedDivide64(INT64 Dividend, INT64 Divisor) __asm__("__alldiv");
extern "C" __attribute__((stdcall)) INT64 SignedRemainder64(INT64 Dividend, INT64 Divisor) __asm__("__allrem");

extern "C" __attribute__((stdcall)) UINT64 UnsignedDivide64(UINT64 Dividend, UINT64 Divisor) {
  UINT64 Remainder;
  return DivideUnsigned64(Dividend, Divisor, &Remainder);
}

extern "C" __attribute__((stdcall)) UINT64 UnsignedRemainder64(UINT64 Dividend, UINT64 Divisor) {
  UINT64 Remainder;
  DivideUnsigned64(Dividend, Divisor, &Remainder);
  return Remainder;
}

extern "C" __attribute__((stdcall)) INT64 SignedDivide64(INT64 Dividend, INT64 Divisor) {
  UINT64 Remainder;
  UINT64 Quotient = DivideUnsigned64(Magnitude(Dividend), Magnitude(Divisor), &Remainder);
  bool Negative = (Dividend < 0) != (Divisor < 0);
  return static_cast<INT64>(Negative ? 0 - Quotient : Quotient);
}

extern "C" __attribute__((stdcall)) INT64 SignedRemainder64(INT64 Dividend, INT64 Divisor) {
  UINT64 Remainder;
  DivideUnsigned64(Magnitude(Dividend), Magnitude(Divisor), &Remainder);
  return static_cast<INT64>(Dividend < 0 ? 0 - Remainder : Remainder);
}

#endif
