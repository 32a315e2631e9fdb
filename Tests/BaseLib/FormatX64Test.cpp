// The formatter routines and slot rules that only the x86-64 driver's copy
// has: FormatAscii, ValueToUnicode and 64-bit argument slots.
#include "FormatTestSupport.h"

#include <BaseLib/BaseLib.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

namespace {

using namespace FormatTestSupport;

// These tests pin down behaviour that depends on 64-bit slots or on routines called directly. The
// slot rows go through the shared CheckRowInItsModes, FormatAscii is called with small guarded
// buffers, and ValueToUnicode has a row type and table of its own because it takes a value, flags
// and a width instead of a format. The assertion stops a build with a 32-bit UINTN, where the slot
// values would not fit.
static_assert(sizeof(UINTN) == 8, "this suite belongs to the x86-64 variants only");

// Every argument takes a whole 8-byte slot; 32-bit conversions read only its
// low half, and '%r' of an unknown status shows its low 32 bits.
class FormatX64Slots : public ::testing::TestWithParam<FormatRow> {};
TEST_P(FormatX64Slots, Formats) { CheckRowInItsModes(GetParam()); }

// Conversions that need 32 bits drop the upper half: 0x00000001FFFFFFFF prints as -1. A status is
// looked up by its whole value, so 0x100000001 does not get the text of warning 1. A width is used
// whole as well: 0x100000003 fills the buffer with 95 blanks, where a width of 3 would have given
// two blanks and the digit.
const FormatRow SlotRows[] = {
    {"HexReadsLowHalfOfSlot", u"%x|%x", With(UINT64{0x1234567800000001}, UINT64{0xFFFFFFFF000000AB}), u"1|AB"},
    {"DecimalReadsLowHalfOfSlot", u"%d|%u", With(UINT64{0x00000001FFFFFFFF}, UINT64{0x0000000700000005}),
     u"-1|5"},
    {"StatusHighBitsWithoutErrorBit", u"%r", With(EFI_STATUS{0x100000001}), u"00000001"},
    {"StatusErrorCodeAboveLow32Bits", u"%r", With(EFI_ERROR_BIT | 0x100000000), u"00000000"},
    {"WidthFromWholeSlot", u"%*d|", With(UINTN{0x100000003}, 1), std::u16string(95, u' ')},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatX64Slots, ::testing::ValuesIn(SlotRows), RowName);

TEST(FormatAscii, FormatsAsciiIntoCharacterSizedBuffer) {
  std::array<CHAR8, 8> Buffer;
  Buffer.fill('#');
  // The size of 6 is two less than the array, which leaves guard characters behind it. Five
  // characters and the NUL use it up.
  EXPECT_EQ(FormatAscii(Buffer.data(), 6, "%a-%d\n", "ab", 12), 5u);
  // The explicit length of 6 brings the NUL into the comparison.
  EXPECT_EQ(std::string(Buffer.data(), 6), std::string("ab-12\0", 6)) << "the CR LF is cut, the NUL fits";
  EXPECT_EQ(Buffer[6], '#');
  EXPECT_EQ(FormatAscii(Buffer.data(), 0, "x"), 0u);
  // Size zero must leave the text of the first call in place.
  EXPECT_EQ(Buffer[0], 'a');
}

TEST(FormatAscii, WideArgumentsKeepTheirLowByte) {
  CHAR8 Buffer[16] = {};
  EXPECT_EQ(FormatAscii(Buffer, sizeof(Buffer), "%s%c", u"\u0141b", UINTN{0x263A}), 3u);
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x41
  // escape.
  EXPECT_EQ(std::string(Buffer), "\x41" "b\x3A");
}

struct ValueCase {
  const char *Name;
  UINTN Flags;
  INT64 Value;
  // Zero means no limit. Any other value caps the length of the text, and is filled up only with
  // ZeroPad.
  UINTN Width;
  std::u16string Expected;
};

void PrintTo(const ValueCase &Row, std::ostream *Stream) { *Stream << Row.Name; }

class ValueToUnicodeTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueToUnicodeTable, StoresTextAndNul) {
  const ValueCase &Row = GetParam();
  std::array<CHAR16, 48> Buffer;
  Buffer.fill(0x5A5A);
  // No buffer size is passed, so the array must hold the longest row: 37 characters and the NUL.
  UINTN Stored = ValueToUnicode(Buffer.data(), Row.Flags, Row.Value, Row.Width);
  EXPECT_EQ(std::u16string(Buffer.data(), Stored), Row.Expected);
  // Fatal, because the checks below use Stored as an index.
  ASSERT_EQ(Stored, Row.Expected.size());
  EXPECT_EQ(Buffer[Stored], 0);
  for (UINTN Index = Stored + 1; Index < Buffer.size(); Index++) {
    ASSERT_EQ(Buffer[Index], 0x5A5A) << "character " << Index << " after the NUL was written";
  }
}

constexpr UINTN Separators = 0x08;
constexpr UINTN ZeroPad = 0x20;
constexpr UINTN Hex = 0x80;

// The width counts sign and separators and cuts from the right: 1234567 with separators and width
// 5 gives 1,234, and width 2 gives 1, with the comma kept. Separators switch zero padding off, and
// here they also group hex digits, unlike %,x in a format.
const ValueCase ValueRows[] = {
    {"Decimal", 0, 1234, 0, u"1234"},
    {"Zero", 0, 0, 0, u"0"},
    {"HexWithoutPadding", Hex, 5, 2, u"5"},
    {"ZeroPadding", ZeroPad, 7, 4, u"0007"},
    {"ZeroPaddingNeedsWidth", ZeroPad, 42, 0, u"42"},
    {"ZeroPaddingHex", ZeroPad | Hex, 0xAB, 6, u"0000AB"},
    {"NegativeTakesOneOfWidth", ZeroPad, -42, 5, u"-0042"},
    {"NegativeHexIsTwosComplement", Hex, -1, 0, u"FFFFFFFFFFFFFFFF"},
    {"SmallestInt64", 0, static_cast<INT64>(0x8000000000000000ull), 0, u"-9223372036854775808"},
    {"Separators", Separators, 1234567, 0, u"1,234,567"},
    {"SeparatorsNegative", Separators, -1234567, 0, u"-1,234,567"},
    {"SeparatorsThreeDigits", Separators, 123, 0, u"123"},
    {"SeparatorsTurnOffZeroPadding", Separators | ZeroPad, 1234, 8, u"1,234"},
    {"SeparatorsInHex", Separators | Hex, 0x123456, 0, u"123,456"},
    {"SeparatorsLargest", Separators, static_cast<INT64>(0x8000000000000000ull), 0, u"-9,223,372,036,854,775,808"},
    {"WidthCutsDigits", 0, 12345, 3, u"123"},
    {"WidthCutsBeforeSeparator", Separators, 1234567, 5, u"1,234"},
    {"WidthCutsAfterSeparator", Separators, 1234567, 2, u"1,"},
    {"WidthOfOneNegative", 0, -5, 1, u"-"},
    {"WideZeroPadding", ZeroPad, 9, 37, std::u16string(36, u'0') + u"9"},
};
// RowName accepts only FormatRow parameters, so this table names its tests through a lambda.
INSTANTIATE_TEST_SUITE_P(Table, ValueToUnicodeTable, ::testing::ValuesIn(ValueRows),
                         [](const ::testing::TestParamInfo<ValueCase> &Info) { return std::string(Info.param.Name); });

}  // namespace
