// Outside text made printable: nothing that reaches a terminal can break a
// line, move the cursor or pass as an escape the text did not have.
#include <Platform/Common/Text.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(PrintableText, EscapesControlsInvalidBytesAndBackslash) {
  struct Case {
    std::string Input;
    std::string Printed;
  };
  const Case Cases[] = {
      {"", ""},
      {"Board 1.0 (rev A)", "Board 1.0 (rev A)"},
      {"two\nlines\r", "two\\x0Alines\\x0D"},
      {"nul\0in"s, "nul\\x00in"},
      {"\x1b[2Jclear", "\\x1B[2Jclear"},
      {"tab\tdel\x7f", "tab\\x09del\\x7F"},
      {"back\\slash", "back\\\\slash"},
      // A text that already looks escaped stays distinguishable from one
      // that was escaped here.
      {"\\x0A", "\\\\x0A"},
      // Valid UTF-8 stays as it is; the C1 controls (CSI among them) do not.
      {"Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b" "31m\xc2\x85", "\\u009B31m\\u0085"},
      {"\xc2\xa0", "\xc2\xa0"},
      // Invalid UTF-8: each byte that belongs to no valid sequence.
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\x80stray", "\\x80stray"},
      {"\xc0\x80", "\\xC0\\x80"},                    // overlong NUL
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},           // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"cut \xe2\x82", "cut \\xE2\\x82"},            // truncated at the end
      {"\xe2\x82" "A", "\\xE2\\x82" "A"},            // truncated before ASCII
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},      // U+10FFFF itself
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(platform::PrintableText(C.Input), C.Printed) << "input of " << C.Input.size() << " bytes";
  }
}

TEST(PrintableText, EveryByteAloneComesOutAsPrintableAscii) {
  std::string Every;
  for (int Byte = 0; Byte < 256; Byte++) {
    Every.push_back(static_cast<char>(Byte));
  }
  const std::string Printed = platform::PrintableText(Every);
  for (char C : Printed) {
    const auto Byte = static_cast<unsigned char>(C);
    EXPECT_TRUE(Byte >= 0x20 && Byte < 0x7F) << "byte " << int(Byte);
  }
}

// Terminal columns: two for the wide blocks, one on either side of each of
// their edges; a text counts each of its characters so.
TEST(TextColumns, WideBlocksTakeTwoColumnsUpToTheirEdges) {
  struct Case {
    char16_t Character;
    size_t Columns;
  };
  const Case Cases[] = {
      {u'A', 1},    {u'\u00E9', 1}, {u'\u0416', 1}, {u'\u25BA', 1},  // Latin, Cyrillic, the reference mark
      {0x10FF, 1},  {0x1100, 2},    {0x115F, 2},    {0x1160, 1},     // Hangul Jamo
      {0x2E7F, 1},  {0x2E80, 2},    {0x303E, 2},    {0x303F, 1},     // radicals to CJK punctuation
      {0x3041, 2},  {0x30FC, 2},    {0x4DBF, 2},    {0x4E00, 2},     // kana, ideographs
      {0x9FFF, 2},  {0xA4CF, 2},    {0xA4D0, 1},                     // ideographs, Yi
      {0xABFF, 1},  {0xAC00, 2},    {0xD7A3, 2},    {0xD7A4, 1},     // Hangul syllables
      {0xF8FF, 1},  {0xF900, 2},    {0xFAFF, 2},    {0xFB00, 1},     // compatibility ideographs
      {0xFF01, 2},  {0xFF60, 2},    {0xFF61, 1},    {0xFFE0, 2},     // full width, half-width kana
      {0xFFE6, 2},  {0xFFE7, 1},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(platform::CharacterColumns(C.Character), C.Columns) << std::hex << unsigned(C.Character);
  }
  EXPECT_EQ(platform::TextColumns(u""), 0u);
  EXPECT_EQ(platform::TextColumns(u"USB 端口"), 8u);
  EXPECT_EQ(platform::TextColumns(u"にほんご"), 8u);
}

}  // namespace
