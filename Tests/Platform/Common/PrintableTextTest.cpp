// Outside text printed on one line: what is kept and what is escaped.
#include <Platform/Common/Text.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Out is what must be printed, character by character: "\\x0A" in the source stands for four
// characters, a backslash, x, 0 and A. Name appears only when a case fails.
struct PrintableCase {
  const char *Name;
  std::string In;
  std::string Out;
};

TEST(PrintableText, KeepsPrintableTextAndEscapesTheRest) {
  // An invalid sequence is escaped byte by byte, so E2 82 without its third byte gives two
  // escapes. The NUL case passes its length of 3, because a plain literal would end at the NUL.
  const PrintableCase Cases[] = {
      {"plain ASCII", "R07_0245.bin", "R07_0245.bin"},
      {"backslash doubled", "\\EFI\\KV", "\\\\EFI\\\\KV"},
      {"newline, escape and DEL", std::string("a\nb\x1B[2J\x7F"), "a\\x0Ab\\x1B[2J\\x7F"},
      {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
      {"valid UTF-8 kept", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a lone continuation byte", "a\x80z", "a\\x80z"},
      {"a sequence cut short at the end", "a\xE2\x82", "a\\xE2\\x82"},
      {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
  };
  for (const PrintableCase &Case : Cases) {
    EXPECT_EQ(platform::PrintableText(Case.In), Case.Out) << Case.Name;
  }
}

}  // namespace
