// The formatter in every image: conversions, flags, widths and precisions,
// line breaks, truncation at the buffer end, NULL arguments and the status
// texts, each row run with UTF-16 and ASCII formats and outputs.
#include "FormatTestSupport.h"

#include <BaseLib/BaseLib.h>
#include <Guid/VariableNamespaces.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using namespace FormatTestSupport;

// Each table below drives the formatter with rows of format, arguments and expected text: a
// fixture hands its row to CheckRowInItsModes, which repeats it in the modes the row allows. The
// single tests after the tables cover what a row cannot express: a buffer of size zero, a size in
// bytes, stray caller flags, strings without a NUL and the raw bytes stored by FillChars. Is64Bit
// selects the expected text in the rows whose result depends on the width of UINTN. A new row in
// an array is picked up by the suite through ValuesIn.
constexpr bool Is64Bit = sizeof(UINTN) == 8;

// Every group has leading zeros, so a lost zero would shorten the text. The eight trailing bytes
// print in order, split into two and six: 0001-020304050607.
constexpr EFI_GUID SmallGuid = {0x1, 0x2, 0x3, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
// Month, day, hour and minute have one digit each and so show the padding to two digits. The 59
// seconds must not appear in the expected 03/07/2024  09:05.
constexpr EFI_TIME SampleTime = {2024, 3, 7, 9, 5, 59, 0, 0, 0, 0, 0};
// The printed fields hold the largest value of their type: the formatter does not check ranges,
// and two digits are a minimum, so 255 comes out whole.
constexpr EFI_TIME LargestTime = {65535, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};

// The cast through UINTN drops the upper half on 32-bit builds: 0x123456789ABCDEF0 becomes
// 0x9ABCDEF0, which the PointerFullWidth row expects there.
void *Pointer(UINT64 Value) { return reinterpret_cast<void *>(static_cast<UINTN>(Value)); }

class FormatNumbers : public ::testing::TestWithParam<FormatRow> {};
// Each row is a test of its own. A fatal check leaves only CheckRow, so the remaining modes of the
// row still run.
TEST_P(FormatNumbers, Formats) { CheckRowInItsModes(GetParam()); }

// Width counts sign and separators, while precision counts digits alone: %05d of -12 gives -0012,
// but %.3d of -7 gives -007. A precision or a separator flag turns zero padding to the width off.
// %X pads with zeros even without the 0 flag, %x with blanks. The C++ type of an argument matters:
// the L and l rows pass 64-bit values, and each * takes a UINTN. Where another number follows, as
// in %x|%d, it shows that the first conversion consumed exactly its own argument.
const FormatRow NumberRows[] = {
    {"Decimal", u"%d", With(42), u"42"},
    {"DecimalZero", u"%d", With(0), u"0"},
    {"NegativeDecimal", u"%d", With(-42), u"-42"},
    {"SmallestInt32", u"%d", With(static_cast<INT32>(0x80000000u)), u"-2147483648"},
    {"UnsignedOfMinusOne", u"%u", With(-1), u"4294967295"},
    {"HexIsUpperCase", u"%x", With(0xabcdefu), u"ABCDEF"},
    {"UpperHex", u"%X", With(255u), u"FF"},
    {"WidthPadsWithBlanks", u"%5d", With(42), u"   42"},
    {"ZeroPadding", u"%05d", With(42), u"00042"},
    {"LeftJustified", u"%-5d|", With(42), u"42   |"},
    {"ZeroPaddingKeepsSignFirst", u"%05d", With(-12), u"-0012"},
    {"LeftJustifyWinsOverZeros", u"%-05d|", With(42), u"42   |"},
    {"WidthBelowDigits", u"%2d", With(12345), u"12345"},
    {"Separators", u"%,d", With(1234567), u"1,234,567"},
    {"SeparatorsNegative", u"%,d", With(-1234567), u"-1,234,567"},
    {"SeparatorsThreeDigits", u"%,d", With(999), u"999"},
    {"SeparatorsCountInWidth", u"%,9d|%,9d", With(123456, 1234), u"  123,456|    1,234"},
    {"SeparatorsUnsigned", u"%,u", With(1000u), u"1,000"},
    {"SeparatorsTurnOffZeroPadding", u"%,08d", With(1234), u"   1,234"},
    {"SeparatorsResetPrecision", u"%,.6d", With(12), u"12"},
    {"SeparatorsNotInHex", u"%,x", With(0x123456u), u"123456"},
    {"SignPrefix", u"%+d", With(5), u"+5"},
    {"BlankPrefix", u"% d", With(5), u" 5"},
    {"SignWinsOverBlank", u"% +d", With(5), u"+5"},
    {"SignOfNegative", u"%+d", With(-5), u"-5"},
    {"SignPrefixOnHex", u"%+x", With(255u), u"+FF"},
    {"BlankPrefixOnHex", u"% x", With(255u), u" FF"},
    {"SignPrefixZeroPaddedHex", u"%+08X", With(255u), u"+00000FF"},
    {"UnsignedDropsSign", u"%+u", With(5u), u"5"},
    {"UnsignedKeepsBlank", u"% u", With(5u), u" 5"},
    {"HexWidth", u"%8x", With(255u), u"      FF"},
    {"UpperHexZeroPads", u"%8X", With(255u), u"000000FF"},
    {"LongUpperHex", u"%016LX", With(UINT64{4}), u"0000000000000004"},
    {"LongHexAllBits", u"%Lx", With(~UINT64{0}), u"FFFFFFFFFFFFFFFF"},
    {"LongDecimal", u"%ld", With(INT64{-5000000000}), u"-5000000000"},
    {"SmallestInt64", u"%Ld", With(static_cast<INT64>(0x8000000000000000ull)), u"-9223372036854775808"},
    {"LargestUint64", u"%Lu", With(~UINT64{0}), u"18446744073709551615"},
    {"LongSeparators", u"%,Lu", With(UINT64{12345678901234}), u"12,345,678,901,234"},
    {"PlainHexTakesLow32Bits", u"%x|%d", With(0x89ABCDEFu, 7), u"89ABCDEF|7"},
    {"Precision", u"%.3d", With(7), u"007"},
    {"PrecisionCountsSign", u"%.3d", With(-7), u"-007"},
    {"PrecisionAndWidth", u"%5.3d", With(7), u"  007"},
    {"PrecisionAndWidthLeft", u"%-6.3d|", With(-7), u"-007  |"},
    {"PrecisionStopsZeroPaddingToWidth", u"%06.3d", With(7), u"   007"},
    {"ZeroWithPrecisionZero", u"%.0d", With(0), u""},
    {"SignOnlyWithPrecisionZero", u"%+.0d", With(0), u"+"},
    {"DotAloneMeansPrecisionZero", u"%.d|", With(0), u"|"},
    {"ZeroPrecisionZeroKeepsWidth", u"%5.0d|", With(0), u"     |"},
    {"WidthFromArgument", u"%*d", With(UINTN{5}, 42), u"   42"},
    {"LeftWidthFromArgument", u"%-*d|", With(UINTN{5}, 42), u"42   |"},
    {"PrecisionFromArgument", u"%.*d", With(UINTN{4}, 42), u"0042"},
    {"WidthAndPrecisionFromArguments", u"%*.*d", With(UINTN{6}, UINTN{3}, 5), u"   005"},
    {"LaterWidthReplacesEarlier", u"%3*d", With(UINTN{5}, 1), u"    1"},
    {"ArgumentsInOrder", u"%d %Ld %d", With(1, INT64{-2}, 3), u"1 -2 3"},
};
// RowName turns the Name of a row into part of the test name, so names must be unique within a
// table and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FormatNumbers, ::testing::ValuesIn(NumberRows), RowName);

class FormatTexts : public ::testing::TestWithParam<FormatRow> {};
TEST_P(FormatTexts, Formats) { CheckRowInItsModes(GetParam()); }

// Precision works both ways on strings: %.1s cuts ab to a, while %.5s puts three blanks before it.
// Width is applied afterwards, so %-7.5s adds two more blanks on the right. A NULL string is
// replaced by a 13-character text that obeys the same rules: width 15 adds two blanks, precision 5
// leaves <null. An unknown type character prints itself and takes no argument. The last row is
// limited to UTF-16 formats because CheckRow refuses format characters from 0x100 up when it
// builds an ASCII format.
const FormatRow TextRows[] = {
    {"PlainText", u"plain text", With(), u"plain text"},
    {"EmptyFormat", u"", With(), u""},
    {"Utf16String", u"[%s]", With(u"ab"), u"[ab]"},
    {"Utf16StringCapitalS", u"[%S]", With(u"ab"), u"[ab]"},
    {"AsciiString", u"[%a]", With("ab"), u"[ab]"},
    {"StringWidth", u"%5s", With(u"ab"), u"   ab"},
    {"StringWidthLeft", u"%-5s|", With(u"ab"), u"ab   |"},
    {"StringPrecisionCuts", u"%.1s", With(u"ab"), u"a"},
    {"StringPrecisionPadsWithBlanks", u"%.5s", With(u"ab"), u"   ab"},
    {"StringPrecisionThenLeftWidth", u"%-7.5s|", With(u"ab"), u"   ab  |"},
    {"StringPrecisionZero", u"[%.0s]", With(u"abc"), u"[]"},
    {"StringPrecisionFromArgument", u"%.*s", With(UINTN{2}, u"abcdef"), u"ab"},
    {"EmptyString", u"[%s]", With(u""), u"[]"},
    {"AsciiStringZeroExtends", u"%a", With("\xE9!"), u"\u00E9!"},
    {"Utf16StringLowByteInAscii", u"%s", With(u"\u263A"), u"\u263A"},
    {"NullUtf16String", u"%s", With(static_cast<const CHAR16 *>(nullptr)), u"<null string>"},
    {"NullAsciiString", u"%a", With(static_cast<const CHAR8 *>(nullptr)), u"<null string>"},
    {"NullStringWidth", u"%15s", With(static_cast<const CHAR16 *>(nullptr)), u"  <null string>"},
    {"NullStringPrecision", u"%.5s", With(static_cast<const CHAR16 *>(nullptr)), u"<null"},
    {"Character", u"%c", With(UINTN{'A'}), u"A"},
    {"CharacterTakesLow16Bits", u"%c", With(UINTN{0x10041}), u"A"},
    {"CharacterUtf16", u"%c", With(UINTN{0x263A}), u"\u263A"},
    {"CharacterZeroIsBlank", u"[%c]", With(UINTN{0}), u"[ ]"},
    {"CharacterWidth", u"%3c", With(UINTN{'x'}), u"  x"},
    {"UnknownTypeIsItself", u"%k", With(), u"k"},
    {"UnknownTypeWidth", u"%5k", With(), u"    k"},
    {"Percent", u"100%%", With(), u"100%"},
    {"PercentAtEnd", u"ab%", With(), u"ab"},
    {"FlagsAtEnd", u"ab%-5", With(), u"ab"},
    {"MixedArguments", u"%a=%s,%d", With("n", u"v", 3), u"n=v,3"},
    {"Utf16FormatCharacter", u"\u263A%d", With(1), u"\u263A" u"1", DefaultBufferChars, Utf16FormatOnly},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatTexts, ::testing::ValuesIn(TextRows), RowName);

class FormatConversions : public ::testing::TestWithParam<FormatRow> {};
TEST_P(FormatConversions, Formats) { CheckRowInItsModes(GetParam()); }

// A status without a text prints its low 32 bits in hex. The error bit is the top bit of UINTN, so
// it is lost from that number on 64-bit builds and stays on 32-bit ones: error 34 gives 00000022
// or 80000022. Pointers print without leading zeros unless a width is given, and then zeros fill
// it. The 7 after a pointer shows that %p takes one pointer-sized slot, with or without the L
// flag.
const FormatRow ConversionRows[] = {
    {"Guid", u"%g", With(&SetupVarGuid), u"FB3B9ECE-4ABA-4933-B49D-B4D67D892351"},
    {"GuidLeadingZeros", u"%g", With(&SmallGuid), u"00000001-0002-0003-0001-020304050607"},
    {"GuidWidth", u"[%38g]", With(&SmallGuid), u"[  00000001-0002-0003-0001-020304050607]"},
    {"NullGuid", u"%g", With(static_cast<const EFI_GUID *>(nullptr)), u"<null guid>"},
    {"Time", u"%t", With(&SampleTime), u"03/07/2024  09:05"},
    {"LargestTime", u"%t", With(&LargestTime), u"255/255/65535  255:255"},
    {"NullTime", u"%t", With(static_cast<const EFI_TIME *>(nullptr)), u"<null time>"},
    {"StatusSuccess", u"%r", With(EFI_SUCCESS), u"Success"},
    {"StatusFirstWarning", u"%r", With(EFI_WARN_UNKNOWN_GLYPH), u"Warning Unknown Glyph"},
    {"StatusLastWarning", u"%r", With(EFI_WARN_STALE_DATA), u"Warning Stale Data"},
    {"StatusUnknownWarning", u"%r", With(EncodeWarning(6)), u"00000006"},
    {"StatusFirstError", u"%r", With(EFI_LOAD_ERROR), u"Load Error"},
    {"StatusMediaChanged", u"%r", With(EFI_MEDIA_CHANGED), u"Media changed"},
    {"StatusNotFound", u"%r", With(EFI_NOT_FOUND), u"Not Found"},
    {"StatusReserved29", u"%r", With(EncodeError(29)), u"Reserved (29)"},
    {"StatusReserved30", u"%r", With(EncodeError(30)), u"Reserved (30)"},
    {"StatusEndOfFile", u"%r", With(EFI_END_OF_FILE), u"End of File"},
    {"StatusLastError", u"%r", With(EFI_COMPROMISED_DATA), u"Compromised Data"},
    {"StatusUnknownErrorByWidth", u"%r", With(EncodeError(0x64)), Is64Bit ? u"00000064" : u"80000064"},
    {"StatusErrorBitOnlyByWidth", u"%r", With(EFI_ERROR_BIT), Is64Bit ? u"00000000" : u"80000000"},
    {"StatusFirstUnknownError", u"%r", With(EncodeError(34)), Is64Bit ? u"00000022" : u"80000022"},
    {"StatusWidth", u"[%12r]", With(EFI_SUCCESS), u"[     Success]"},
    {"StatusThenNumber", u"%r %d", With(EFI_NOT_FOUND, 9), u"Not Found 9"},
    {"Pointer", u"%p", With(Pointer(0x12345678)), u"12345678"},
    {"PointerNoLeadingZeros", u"%p", With(Pointer(0x1F)), u"1F"},
    {"PointerWidthZeroPads", u"%16p", With(Pointer(0xABC)), u"0000000000000ABC"},
    {"PointerDropsPrefixes", u"%+ p", With(Pointer(0xAB)), u"AB"},
    {"PointerFullWidth", u"%p", With(Pointer(0x123456789ABCDEF0ull)), Is64Bit ? u"123456789ABCDEF0" : u"9ABCDEF0"},
    {"PointerIsOneSlot", u"%p|%d", With(Pointer(0xFEEDF00D), 7), u"FEEDF00D|7"},
    {"PointerIgnoresLongFlag", u"%Lp|%d", With(Pointer(0xFEEDF00D), 7), u"FEEDF00D|7"},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatConversions, ::testing::ValuesIn(ConversionRows), RowName);

class FormatLineBreaks : public ::testing::TestWithParam<FormatRow> {};
TEST_P(FormatLineBreaks, Formats) { CheckRowInItsModes(GetParam()); }

// A line feed and a carriage return next to each other, in either order, make one CR LF. In
// a\r\r\nb the first carriage return has no line feed beside it and stays alone; the second
// belongs to the pair. A percent sign before a line break disappears, and the break is then
// treated as usual.
const FormatRow LineBreakRows[] = {
    {"LineFeedBecomesCrLf", u"a\nb", With(), u"a\r\nb"},
    {"LineFeedCarriageReturnIsOnePair", u"a\n\rb", With(), u"a\r\nb"},
    {"CrLfStays", u"a\r\nb", With(), u"a\r\nb"},
    {"LoneCarriageReturnStays", u"a\rb", With(), u"a\rb"},
    {"CarriageReturnBeforePair", u"a\r\r\nb", With(), u"a\r\r\nb"},
    {"TwoLineFeeds", u"a\n\nb", With(), u"a\r\n\r\nb"},
    {"LineFeedAtEnd", u"a\n", With(), u"a\r\n"},
    {"LineFeedAfterPercent", u"a%\nb", With(), u"a\r\nb"},
    {"CarriageReturnAfterPercentPairs", u"a%\r\nb", With(), u"a\r\nb"},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatLineBreaks, ::testing::ValuesIn(LineBreakRows), RowName);

// The output is cut at BufferSize - 1 characters, in the middle of an
// element when it fills there, and the NUL always fits.
class FormatTruncation : public ::testing::TestWithParam<FormatRow> {};
// The returned count is that of the characters stored, not of the length the full text would have
// had, and CheckRow compares it with the cut text.
TEST_P(FormatTruncation, Formats) { CheckRowInItsModes(GetParam()); }

// The last number of a row is BufferChars, NUL included, so 4 leaves room for three characters.
// Padding and separators are cut like digits: %.8s of ab needs six blanks first, and only three
// fit. A CR LF can be split too: with size 3, a\nb ends after the carriage return.
const FormatRow TruncationRows[] = {
    {"PlainText", u"abcdef", With(), u"abc", 4},
    {"ExactFit", u"abc", With(), u"abc", 4},
    {"OnlyTheNul", u"abc", With(), u"", 1},
    {"InsideDigits", u"%d", With(123456), u"123", 4},
    {"InsideSeparatedDigits", u"%,d", With(1234567), u"1,2", 4},
    {"InsideLeadingBlanks", u"%5d", With(42), u"  ", 3},
    {"InsideLeadingZeros", u"%08X", With(0xFFu), u"0000", 5},
    {"InsideTrailingBlanks", u"%-5d|", With(1), u"1  ", 4},
    {"InsideString", u"x%s", With(u"hello"), u"xhe", 4},
    {"InsideStringPadding", u"%.8s", With(u"ab"), u"   ", 4},
    {"InsideGuid", u"%g", With(&SetupVarGuid), u"FB3B9ECE-", 10},
    {"InsideStatus", u"%r", With(EFI_NOT_FOUND), u"Not", 4},
    {"InsideCrLf", u"a\nb", With(), u"a\r", 3},
    {"BeforeNextElement", u"ab%s", With(u"cd"), u"ab", 3},
};
INSTANTIATE_TEST_SUITE_P(Table, FormatTruncation, ::testing::ValuesIn(TruncationRows), RowName);

// This cannot be a table row: CheckRow computes BufferChars - 1, which would wrap for zero.
TEST(FormatEngineBuffer, SizeZeroWritesNothing) {
  std::array<CHAR16, 4> Buffer;
  // A nonzero pattern makes even a stray NUL visible.
  Buffer.fill(0x5A5A);
  EXPECT_EQ(FormatWithFlags(Buffer.data(), 0, FORMAT_UNICODE_OUTPUT | FORMAT_UNICODE_FORMAT, u"abc"), 0u);
  EXPECT_EQ(FormatUnicode(Buffer.data(), 1, u"abc"), 0u) << "one byte is no whole character";
  for (CHAR16 Character : Buffer) {
    // With no room for a character, not even the terminating NUL may be stored.
    EXPECT_EQ(Character, 0x5A5A);
  }
}

// FormatUnicode takes its size in bytes; an odd count rounds down.
TEST(FormatUnicode, BufferSizeIsInBytes) {
  struct Case {
    const char *Name;
    // Half of this, rounded down, is the room in characters including the NUL: 7 bytes make three
    // characters, so two of text.
    UINTN Bytes;
    const char16_t *Expected;
  };
  for (const Case &Row : {Case{"EightBytes", 8, u"abc"}, Case{"NineBytes", 9, u"abc"}, Case{"SevenBytes", 7, u"ab"},
                          Case{"TwoBytes", 2, u""}, Case{"Roomy", 64, u"abcdef"}}) {
    SCOPED_TRACE(Row.Name);
    // The largest size passed is 64 bytes, or 32 characters, so the array always has a character
    // beyond the NUL to inspect.
    std::array<CHAR16, 40> Buffer;
    Buffer.fill(0x5A5A);
    // The count is in characters without the NUL, although the size went in as bytes.
    UINTN Stored = FormatUnicode(Buffer.data(), Row.Bytes, u"abcdef");
    EXPECT_EQ(std::u16string(Buffer.data(), Stored), Row.Expected);
    EXPECT_EQ(Buffer[Stored], 0);
    // For nine bytes this is character 4, which begins at the odd ninth byte: it must stay
    // untouched.
    EXPECT_EQ(Buffer[Stored + 1], 0x5A5A);
  }
}

// The engine's own flag bits cannot leak in from a caller.
TEST(FormatWithFlags, OnlyTheCharacterWidthFlagsOfTheCallerCount) {
  CHAR8 Buffer[16] = {};
  // If these bits got through, the 10 below could come out in hex or with a sign.
  UINTN Noise = FORMAT_LEFT_JUSTIFY | FORMAT_SIGN_PREFIX | FORMAT_ZERO_PAD | FORMAT_HEX | FORMAT_WIDTH_GIVEN |
                FORMAT_PRECISION_GIVEN;
  // Neither character width flag is set, so format and output are both ASCII.
  EXPECT_EQ(FormatWithFlags(Buffer, sizeof(Buffer), Noise, "%d|%a", 10, "x"), 4u);
  EXPECT_STREQ(Buffer, "10|x");
}

// A precision bounds how much of a string argument is read, so a string
// without a NUL can be printed by length. The sanitizer variants catch a read
// past the end.
TEST(FormatEngineBuffer, PrecisionBoundsTheArgumentRead) {
  // The heap blocks hold exactly three characters and no NUL, so reading a fourth leaves the
  // allocation.
  auto Ascii = std::make_unique<CHAR8[]>(3);
  auto Utf16 = std::make_unique<CHAR16[]>(3);
  for (int Index = 0; Index < 3; Index++) {
    Ascii[Index] = static_cast<CHAR8>('a' + Index);
    Utf16[Index] = static_cast<CHAR16>('x' + Index);
  }
  CHAR8 Buffer[16] = {};
  // One precision stands in the format, the other comes from an argument and must be a UINTN. %s
  // reads UTF-16 even when the output is ASCII, and the count is 3 + 1 + 3.
  EXPECT_EQ(FormatWithFlags(Buffer, sizeof(Buffer), 0, "%.3a|%.*s", Ascii.get(), UINTN{3}, Utf16.get()), 7u);
  EXPECT_STREQ(Buffer, "abc|xyz");
}

TEST(FillChars, StoresWholeCharactersBeforeEnd) {
  struct Case {
    const char *Name;
    // The count is signed, and zero or a negative value stores nothing.
    INTN Count;
    // The number of bytes per character: 1 stores only the low byte of 0x1234, 2 stores 0x34 and
    // then 0x12.
    UINTN Step;
    UINTN Room;  // bytes from Position to End
    std::vector<UINT8> Expected;
  };
  // Room ends the filling early, and only at a whole character: with step 2 and three bytes of
  // room, one character is stored and the third byte stays as it was.
  const Case Cases[] = {
      {"BothBytesOfEachCharacter", 2, 2, 8, {0x34, 0x12, 0x34, 0x12}},
      {"LowByteWithStepOne", 3, 1, 8, {0x34, 0x34, 0x34}},
      {"ZeroCount", 0, 2, 8, {}},
      {"NegativeCount", -3, 1, 8, {}},
      {"StopsBeforeEnd", 5, 1, 3, {0x34, 0x34, 0x34}},
      {"NoHalfCharacterBeforeEnd", 5, 2, 3, {0x34, 0x12}},
      {"NothingAtEnd", 5, 2, 0, {}},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    // One guard byte lies before the start, and at least three follow the largest room of 8.
    std::array<UINT8, 12> Buffer;
    Buffer.fill(Sentinel);
    UINT8 *Position = Buffer.data() + 1;
    UINT8 *After = FillChars(Position, Position + Row.Room, Row.Count, 0x1234, Row.Step);
    // The result points just past the last byte stored, not at End: with step 2 and room 3 it is
    // Position + 2.
    EXPECT_EQ(After, Position + Row.Expected.size());
    EXPECT_EQ(Buffer[0], Sentinel);
    EXPECT_EQ(std::vector<UINT8>(Position, Position + Row.Expected.size()), Row.Expected);
    // The check starts right after the expected bytes, so it also covers room that was left
    // unused, such as the last four bytes of the first case.
    for (UINT8 *Rest = Position + Row.Expected.size(); Rest < Buffer.data() + Buffer.size(); Rest++) {
      EXPECT_EQ(*Rest, Sentinel);
    }
  }
}

}  // namespace
