#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace platform {

std::string GuidText(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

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
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      I++;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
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

std::u16string Utf16FromUtf8(const std::string &Text) {
  std::u16string Out;
  for (UINTN I = 0; I < Text.size();) {
    UINT8 B = static_cast<UINT8>(Text[I]);
    UINT32 C = 0xFFFD;
    UINTN Extra = B < 0x80 ? 0 : (B >> 5) == 6 ? 1 : (B >> 4) == 14 ? 2 : (B >> 3) == 30 ? 3 : 9;
    if (Extra == 0) {
      C = B;
    } else if (Extra <= 3 && I + Extra < Text.size() + 1) {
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
        Extra = 0;
      }
    } else {
      Extra = 0;
    }
    I += Extra + 1;
    if (C >= 0x10000) {
      C -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (C >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(C));
    }
  }
  return Out;
}

std::optional<std::u16string> Utf16FromUtf8Strict(const std::string &Text, size_t *FaultAt) {
  std::u16string Out;
  auto Fault = [&](size_t At) -> std::optional<std::u16string> {
    std::fill(Out.begin(), Out.end(), u'\0');  // the text may be a secret
    if (FaultAt != nullptr) {
      *FaultAt = At;
    }
    return std::nullopt;
  };
  for (size_t I = 0; I < Text.size();) {
    UINT8 B = static_cast<UINT8>(Text[I]);
    size_t Extra;
    UINT32 C, Lowest;
    if (B < 0x80) {
      Extra = 0, C = B, Lowest = 0;
    } else if (B >= 0xC2 && B <= 0xDF) {
      Extra = 1, C = B & 0x1F, Lowest = 0x80;
    } else if ((B & 0xF0) == 0xE0) {
      Extra = 2, C = B & 0x0F, Lowest = 0x800;
    } else if (B >= 0xF0 && B <= 0xF4) {
      Extra = 3, C = B & 0x07, Lowest = 0x10000;
    } else {
      return Fault(I);  // a continuation byte, C0, C1 or F5 to FF
    }
    if (I + Extra >= Text.size()) {
      return Fault(I);  // the sequence is cut off
    }
    for (size_t K = 1; K <= Extra; K++) {
      if ((static_cast<UINT8>(Text[I + K]) & 0xC0) != 0x80) {
        return Fault(I);
      }
      C = (C << 6) | (static_cast<UINT8>(Text[I + K]) & 0x3F);
    }
    if (C < Lowest || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF) || C == 0) {
      return Fault(I);
    }
    I += Extra + 1;
    if (C >= 0x10000) {
      C -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (C >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (C & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(C));
    }
  }
  return Out;
}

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
  std::string Out;
  Out.reserve(Text.size());
  auto Escape = [&](unsigned char Byte) {
    char Hex[5];
    std::snprintf(Hex, sizeof(Hex), "\\x%02X", Byte);
    Out += Hex;
  };
  size_t Index = 0;
  while (Index < Text.size()) {
    auto Byte = static_cast<unsigned char>(Text[Index]);
    if (Byte == '\\') {
      Out += "\\\\";
      Index++;
      continue;
    }
    if (Byte < 0x20 || Byte == 0x7F) {
      Escape(Byte);
      Index++;
      continue;
    }
    if (Byte < 0x80) {
      Out.push_back(static_cast<char>(Byte));
      Index++;
      continue;
    }
    // A multi-byte sequence is kept when it is well formed UTF-8 (no
    // overlong form, no surrogate, nothing above U+10FFFF).
    size_t Length = Byte >= 0xC2 && Byte <= 0xDF ? 2 : Byte >= 0xE0 && Byte <= 0xEF ? 3 : Byte >= 0xF0 && Byte <= 0xF4 ? 4 : 0;
    bool Valid = Length != 0 && Index + Length <= Text.size();
    for (size_t Next = 1; Valid && Next < Length; Next++) {
      Valid = (static_cast<unsigned char>(Text[Index + Next]) & 0xC0) == 0x80;
    }
    if (Valid && Length >= 3) {
      auto Second = static_cast<unsigned char>(Text[Index + 1]);
      Valid = !(Byte == 0xE0 && Second < 0xA0) && !(Byte == 0xED && Second >= 0xA0) &&
              !(Byte == 0xF0 && Second < 0x90) && !(Byte == 0xF4 && Second >= 0x90);
    }
    if (!Valid) {
      Escape(Byte);
      Index++;
      continue;
    }
    Out.append(Text.substr(Index, Length));
    Index += Length;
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
    Columns += CharacterColumns(Character);
  }
  return Columns;
}

}  // namespace platform
