// Number-to-digit conversion shared by the formatting engine and
// ValueToUnicode.
#pragma once

#include <BaseLib/BaseLib.h>

// Hexadecimal output is always upper-case.
constexpr CHAR8 FormatDigits[] = "0123456789ABCDEF";

// Enough for a 64-bit value in decimal (20 digits) or hexadecimal (16).
constexpr UINTN MAX_VALUE_DIGITS = 20;

// Divides by a divisor below 0x10000 using 32-bit divisions only, one 16-bit
// chunk of the dividend at a time, so the IA-32 images need no 64-bit
// division helper.
[[nodiscard]] constexpr UINT64 DivideSmall(UINT64 Dividend, UINT32 Divisor, UINT32 &Remainder) {
  UINT64 Quotient = 0;
  UINT32 Rest = 0;
  for (int Shift = 48; Shift >= 0; Shift -= 16) {
    // Rest < Divisor <= 0xFFFF, so the partial dividend fits in 32 bits and
    // its quotient in 16.
    UINT32 Partial = (Rest << 16) | static_cast<UINT32>((Dividend >> Shift) & 0xFFFF);
    Quotient = (Quotient << 16) | (Partial / Divisor);
    Rest = Partial % Divisor;
  }
  Remainder = Rest;
  return Quotient;
}

// Stores the digits of Value in radix 10 or 16, least significant first, and
// returns their number (at least 1: the value 0 has the digit "0").
[[nodiscard]] constexpr UINTN ReversedDigits(UINT64 Value, UINT32 Radix, CHAR8 (&Digits)[MAX_VALUE_DIGITS]) {
  UINTN Count = 0;
  do {
    UINT32 Digit = 0;
    Value = DivideSmall(Value, Radix, Digit);
    Digits[Count++] = FormatDigits[Digit];
  } while (Value != 0);
  return Count;
}

static_assert([] {
  UINT32 Rest = 0;
  UINT64 Quotient = DivideSmall(18446744073709551615ULL, 10, Rest);
  return Quotient == 1844674407370955161ULL && Rest == 5;
}());
static_assert([] {
  CHAR8 Digits[MAX_VALUE_DIGITS] = {};
  return ReversedDigits(18446744073709551615ULL, 10, Digits) == 20 && Digits[0] == '5' && Digits[19] == '1';
}());
