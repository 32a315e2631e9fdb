/*
 * Converts GUIDs, UTF-8, UTF-16 and raw bytes to and from text, and measures text in terminal
 * columns. Two decoders read UTF-8: Utf16FromUtf8 puts U+FFFD in place of bytes it cannot decode
 * and goes on, while Utf16FromUtf8Strict gives up at the first fault. The strict one shares
 * ValidSequenceLength with PrintableText, and both decoders write through AppendUtf16.
 */
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace platform {

std::string GuidText(const EFI_GUID &Guid) {
  // The text is always 36 characters, so it fits with its terminator.
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

// Takes exactly the 36-character form without braces, in either letter case. The dashes are
// dropped first, leaving 32 digits: 8 for Data1, 4 each for Data2 and Data3, and 16 for Data4.
std::optional<EFI_GUID> ParseGuid(const std::string &Text) {
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' || Text[23] != '-') {
    return std::nullopt;
  }
  std::string Digits;
  for (UINTN I = 0; I < Text.size(); I++) {
    if (I == 8 || I == 13 || I == 18 || I == 23) {
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(Text[I]))) {
      return std::nullopt;
    }
    Digits.push_back(Text[I]);
  }
  // Cannot throw, because each character was checked to be a hex digit and at most 8 are converted
  // at once.
  auto Hex = [&](UINTN Offset, UINTN Count) { return std::stoull(Digits.substr(Offset, Count), nullptr, 16); };
  EFI_GUID Guid{};
  Guid.Data1 = static_cast<UINT32>(Hex(0, 8));
  Guid.Data2 = static_cast<UINT16>(Hex(8, 4));
  Guid.Data3 = static_cast<UINT16>(Hex(12, 4));
  for (UINTN I = 0; I < 8; I++) {
    Guid.Data4[I] = static_cast<UINT8>(Hex(16 + 2 * I, 2));
  }
  return Guid;
}

std::string Utf8FromUtf16(const std::u16string &Text) {
  std::string Out;
  for (UINTN I = 0; I < Text.size(); I++) {
    UINT32 C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, written
      // below as F0 9F 98 80.
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      I++;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form, so it becomes U+FFFD and the next
      // unit is read on its own.
      C = 0xFFFD;
    }
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

namespace {

// Length of the valid UTF-8 sequence that starts at Text[Index] (shortest
// form, no surrogates, at most U+10FFFF), or 0 when the byte there starts none.
size_t ValidSequenceLength(std::string_view Text, size_t Index, UINT32 &CodePoint) {
  // Index must lie inside Text. CodePoint means something only when the result is not 0, since a
  // failed sequence may leave a partial value in it.
  const UINT8 Lead = static_cast<UINT8>(Text[Index]);
  size_t Length;
  UINT32 Minimum;
  if (Lead < 0x80) {
    CodePoint = Lead;
    // Leads C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so
    // these fall through to 0 along with stray continuation bytes.
    return 1;
  } else if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
    Minimum = 0x80;
    CodePoint = Lead & 0x1F;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    Minimum = 0x800;
    CodePoint = Lead & 0x0F;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Minimum = 0x10000;
    CodePoint = Lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads Length bytes without checking the end again.
  if (Text.size() - Index < Length) {
    return 0;
  }
  for (size_t K = 1; K < Length; K++) {
    const UINT8 Next = static_cast<UINT8>(Text[Index + K]);
    if ((Next & 0xC0) != 0x80) {
      return 0;
    }
    CodePoint = (CodePoint << 6) | (Next & 0x3F);
  }
  // Catches what the lead byte alone cannot show: E0 80 AF decodes to 0x2F, below the minimum
  // 0x800, and F4 90 80 80 decodes to 0x110000.
  if (CodePoint < Minimum || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF)) {
    return 0;
  }
  return Length;
}

// The character C appended to Out in UTF-16 (a surrogate pair above U+FFFF).
void AppendUtf16(std::u16string &Out, UINT32 C) {
  if (C >= 0x10000) {
    // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600, giving
    // D83D and DE00.
    C -= 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (C >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
  } else {
    Out.push_back(static_cast<char16_t>(C));
  }
}

}  // namespace

std::u16string Utf16FromUtf8(const std::string &Text) {
  std::u16string Out;
  for (UINTN I = 0; I < Text.size();) {
    UINT8 B = static_cast<UINT8>(Text[I]);
    UINT32 C = 0xFFFD;
    // Counts the continuation bytes announced by the lead's top bits: E2 >> 4 is 14, so 2 follow.
    // The 9 marks a byte that cannot start a sequence.
    UINTN Extra = B < 0x80 ? 0 : (B >> 5) == 6 ? 1 : (B >> 4) == 14 ? 2 : (B >> 3) == 30 ? 3 : 9;
    if (Extra == 0) {
      C = B;
    } else if (Extra <= 3 && I + Extra < Text.size() + 1) {
      // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3
      // continuation bytes.
      C = B & (0x3F >> Extra);
      bool Good = true;
      for (UINTN K = 1; K <= Extra; K++) {
        if (I + K >= Text.size() || (static_cast<UINT8>(Text[I + K]) & 0xC0) != 0x80) {
          Good = false;
          break;
        }
        C = (C << 6) | (static_cast<UINT8>(Text[I + K]) & 0x3F);
      }
      if (!Good) {
        C = 0xFFFD;
        // Only the lead is consumed, so the bytes after it are decoded afresh: C3 41 gives U+FFFD
        // and then "A".
        Extra = 0;
      }
    } else {
      Extra = 0;
    }
    I += Extra + 1;
    AppendUtf16(Out, C);
  }
  return Out;
}

// On failure FaultAt, when given, receives the byte offset where the faulty sequence starts, such
// as 2 for "ab" followed by FF. On success it is left unchanged.
std::optional<std::u16string> Utf16FromUtf8Strict(const std::string &Text, size_t *FaultAt) {
  std::u16string Out;
  auto Fault = [&](size_t At) -> std::optional<std::u16string> {
    std::fill(Out.begin(), Out.end(), u'\0');  // the text may be a secret
    if (FaultAt != nullptr) {
      *FaultAt = At;
    }
    return std::nullopt;
  };
  // Never more UTF-16 units than bytes: reserved at once, the buffer is
  // never moved, so no copy of a secret is left in freed memory.
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size();) {
    UINT32 C = 0;
    size_t Length = ValidSequenceLength(Text, I, C);
    if (Length == 0 || C == 0) {
      return Fault(I);  // an invalid, cut-off or overlong sequence, a surrogate, or a NUL
    }
    AppendUtf16(Out, C);
    I += Length;
  }
  return Out;
}

// Writes two digits per byte, high half first: 0A FF becomes "0aff" in lower case. A Length of 0
// gives an empty string and does not read Data.
std::string HexText(const UINT8 *Data, size_t Length, HexCase Case) {
  static constexpr char LowerDigits[] = "0123456789abcdef";
  static constexpr char UpperDigits[] = "0123456789ABCDEF";
  const char *Digits = Case == HexCase::Upper ? UpperDigits : LowerDigits;
  std::string Text;
  Text.reserve(Length * 2);
  for (size_t Index = 0; Index < Length; Index++) {
    Text.push_back(Digits[Data[Index] >> 4]);
    Text.push_back(Digits[Data[Index] & 0x0F]);
  }
  return Text;
}


std::string PrintableText(std::string_view Text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Out;
  Out.reserve(Text.size());
  for (size_t Index = 0; Index < Text.size();) {
    UINT32 CodePoint = 0;
    const size_t Length = ValidSequenceLength(Text, Index, CodePoint);
    // Only one byte is escaped even when a longer sequence was cut off, and the scan resumes at
    // the next byte. An ESC byte becomes \x1B.
    if (Length == 0 || CodePoint < 0x20 || CodePoint == 0x7F) {
      const UINT8 Byte = static_cast<UINT8>(Text[Index]);
      Out += "\\x";
      Out.push_back(Digits[Byte >> 4]);
      Out.push_back(Digits[Byte & 0x0F]);
      Index++;
    } else if (CodePoint >= 0x80 && CodePoint <= 0x9F) {
      Out += "\\u00";
      Out.push_back(Digits[CodePoint >> 4]);
      Out.push_back(Digits[CodePoint & 0x0F]);
      Index += Length;
    } else if (CodePoint == '\\') {
      // Doubling the backslash keeps a literal \x1B in the text distinct from an escaped byte.
      Out += "\\\\";
      Index++;
    } else {
      Out.append(Text.substr(Index, Length));
      Index += Length;
    }
  }
  return Out;
}

size_t CharacterColumns(char16_t Character) {
  // The wide ranges of the basic multilingual plane (East Asian width W and
  // F): Hangul Jamo, the CJK radicals, punctuation, kana and ideographs, Yi,
  // Hangul syllables, the compatibility ideographs, the vertical and small
  // forms, and the full-width ASCII and signs.
  static constexpr std::pair<char16_t, char16_t> Wide[] = {
      {0x1100, 0x115F}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
  };
  // Both ends of a range are included: U+FF60 takes 2 columns and U+FF61 takes 1.
  for (const auto &[First, Last] : Wide) {
    if (Character >= First && Character <= Last) {
      return 2;
    }
  }
  return 1;
}

size_t TextColumns(const std::u16string &Text) {
  size_t Columns = 0;
  for (char16_t Character : Text) {
    // Surrogate halves are in no wide range and count 1 each, so a character above U+FFFF adds 2.
    Columns += CharacterColumns(Character);
  }
  return Columns;
}

}  // namespace platform
