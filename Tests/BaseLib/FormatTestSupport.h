// Table support for the formatter suites: a row holds a format, its
// arguments and the expected text, and is run through the engine in every
// combination of UTF-16 or ASCII format and output.
#pragma once

#include <BaseLib/BaseLib.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace FormatTestSupport {

// Calls the engine through FormatWithFlags with the row's arguments.
using Invoker = std::function<UINTN(void *Buffer, UINTN BufferChars, UINTN Flags, const void *Format)>;

// The arguments of a row, passed exactly as given: the caller picks the C++
// type, and so the slot layout, of each one.
template <typename... T>
Invoker With(T... Values) {
  return [=](void *Buffer, UINTN BufferChars, UINTN Flags, const void *Format) {
    return FormatWithFlags(Buffer, BufferChars, Flags, Format, Values...);
  };
}

enum Mode : unsigned {
  Utf16FormatUtf16Output = 1,
  Utf16FormatAsciiOutput = 2,
  AsciiFormatUtf16Output = 4,
  AsciiFormatAsciiOutput = 8,
  AllModes = 15,
  Utf16FormatOnly = Utf16FormatUtf16Output | Utf16FormatAsciiOutput,
};

constexpr UINTN DefaultBufferChars = 96;

struct FormatRow {
  const char *Name;
  std::u16string Format;
  Invoker Call;
  // The text in UTF-16 output; ASCII output holds the low byte of each
  // character.
  std::u16string Expected;
  UINTN BufferChars = DefaultBufferChars;
  unsigned Modes = AllModes;
};

inline void PrintTo(const FormatRow &Row, std::ostream *Stream) { *Stream << Row.Name; }

inline std::string RowName(const ::testing::TestParamInfo<FormatRow> &Info) { return Info.param.Name; }

constexpr unsigned char Sentinel = 0xA5;

inline const char *ModeName(unsigned Mode) {
  switch (Mode) {
    case Utf16FormatUtf16Output:
      return "UTF-16 format, UTF-16 output";
    case Utf16FormatAsciiOutput:
      return "UTF-16 format, ASCII output";
    case AsciiFormatUtf16Output:
      return "ASCII format, UTF-16 output";
    default:
      return "ASCII format, ASCII output";
  }
}

// Runs a row in one mode: the returned count, the text, its NUL and that
// nothing after the NUL was touched.
inline void CheckRow(const FormatRow &Row, unsigned Mode) {
  SCOPED_TRACE(ModeName(Mode));
  bool UnicodeFormat = Mode == Utf16FormatUtf16Output || Mode == Utf16FormatAsciiOutput;
  bool UnicodeOutput = Mode == Utf16FormatUtf16Output || Mode == AsciiFormatUtf16Output;

  std::string AsciiFormat;
  if (!UnicodeFormat) {
    for (char16_t Character : Row.Format) {
      ASSERT_LT(Character, 0x100) << "a row with a non-ASCII format must be limited to UTF-16 formats";
      AsciiFormat.push_back(static_cast<char>(Character));
    }
  }
  const void *Format = UnicodeFormat ? static_cast<const void *>(Row.Format.c_str())
                                     : static_cast<const void *>(AsciiFormat.c_str());
  UINTN Step = UnicodeOutput ? 2 : 1;
  UINTN Flags = (UnicodeOutput ? FORMAT_UNICODE_OUTPUT : 0) | (UnicodeFormat ? FORMAT_UNICODE_FORMAT : 0);

  std::vector<unsigned char> Buffer((Row.BufferChars + 16) * Step, Sentinel);
  UINTN Stored = Row.Call(Buffer.data(), Row.BufferChars, Flags, Format);

  auto CharAt = [&](UINTN Index) -> char16_t {
    return UnicodeOutput ? static_cast<char16_t>(Buffer[Index * 2] | (Buffer[Index * 2 + 1] << 8))
                         : static_cast<char16_t>(Buffer[Index]);
  };
  std::u16string Expected = Row.Expected;
  if (!UnicodeOutput) {
    for (char16_t &Character : Expected) {
      Character &= 0xFF;
    }
  }
  std::u16string Got;
  for (UINTN Index = 0; Index < Stored && Index < Row.BufferChars; Index++) {
    Got.push_back(CharAt(Index));
  }
  EXPECT_EQ(Stored, Expected.size());
  EXPECT_EQ(Got, Expected);
  ASSERT_LE(Stored, Row.BufferChars - 1);
  EXPECT_EQ(CharAt(Stored), 0) << "NUL after the text";
  for (UINTN Byte = (Stored + 1) * Step; Byte < Buffer.size(); Byte++) {
    ASSERT_EQ(Buffer[Byte], Sentinel) << "byte " << Byte << " after the NUL was written";
  }
}

inline void CheckRowInItsModes(const FormatRow &Row) {
  for (unsigned Mode : {Utf16FormatUtf16Output, Utf16FormatAsciiOutput, AsciiFormatUtf16Output,
                        AsciiFormatAsciiOutput}) {
    if (Row.Modes & Mode) {
      CheckRow(Row, Mode);
    }
  }
}

}  // namespace FormatTestSupport
