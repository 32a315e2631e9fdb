// The formatting engine and its UTF-16 entry points.
//
// One engine serves every combination of UTF-16 or ASCII format and UTF-16 or
// ASCII output. Output that does not fit is cut off, also in the middle of an
// element; the NUL always fits.
#include <BaseLib/BaseLib.h>
#include <BaseLib/Print/FormatInternal.h>

namespace {

// The flags a caller chooses; every element starts from these alone.
constexpr UINTN CALLER_FLAGS = FORMAT_UNICODE_OUTPUT | FORMAT_UNICODE_FORMAT;

// Scratch size of the GUID, time and unknown-status texts: a GUID is 36
// characters, the longest time text 22.
constexpr UINTN SCRATCH_CHARACTERS = 38;

constexpr UINTN UNLIMITED = ~static_cast<UINTN>(0);

constexpr const CHAR8 *NullStringText = "<null string>";
constexpr const CHAR8 *NullGuidText = "<null guid>";
constexpr const CHAR8 *NullTimeText = "<null time>";
constexpr const CHAR8 *GuidFormat = "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x";
constexpr const CHAR8 *TimeFormat = "%02d/%02d/%04d  %02d:%02d";
constexpr const CHAR8 *UnknownStatusFormat = "%08X";

// Texts of the success and warning codes 0 to 5.
constexpr const CHAR8 *WarningTexts[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// Texts of the error codes 1 to 33.
constexpr const CHAR8 *ErrorTexts[] = {
    "Load Error",        "Invalid Parameter",    "Unsupported",        "Bad Buffer Size",  "Buffer Too Small",
    "Not Ready",         "Device Error",         "Write Protected",    "Out of Resources", "Volume Corrupt",
    "Volume Full",       "No Media",             "Media changed",      "Not Found",        "Access Denied",
    "No Response",       "No mapping",           "Time out",           "Not started",      "Already started",
    "Aborted",           "ICMP Error",           "TFTP Error",         "Protocol Error",   "Incompatible Version",
    "Security Violation", "CRC Error",           "End of Media",       "Reserved (29)",    "Reserved (30)",
    "End of File",       "Invalid Language",     "Compromised Data",
};
static_assert(ArrayCount(WarningTexts) == 6 && ArrayCount(ErrorTexts) == 33);

// The table text of Status, or NULL when the table has none.
[[nodiscard]] const CHAR8 *StatusText(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    UINTN Code = Status & ~EFI_ERROR_BIT;
    return (Code >= 1 && Code <= ArrayCount(ErrorTexts)) ? ErrorTexts[Code - 1] : NULL;
  }
  return Status < ArrayCount(WarningTexts) ? WarningTexts[Status] : NULL;
}

enum class CharWidth : UINTN { Ascii = 1, Unicode = 2 };

[[nodiscard]] constexpr CharWidth WidthOf(bool Unicode) { return Unicode ? CharWidth::Unicode : CharWidth::Ascii; }

// A text to be written: a NUL-terminated string of ASCII bytes or UTF-16
// characters. ASCII bytes widen with zero extension.
struct TextSource {
  const void *Data;
  CharWidth Width;

  [[nodiscard]] UINT16 At(UINTN Index) const {
    return Width == CharWidth::Unicode ? static_cast<const CHAR16 *>(Data)[Index]
                                       : static_cast<const UINT8 *>(Data)[Index];
  }
  [[nodiscard]] UINTN Length(UINTN Limit) const {
    return Width == CharWidth::Unicode ? BoundedLength(static_cast<const CHAR16 *>(Data), Limit)
                                       : BoundedLength(static_cast<const UINT8 *>(Data), Limit);
  }
};

// The output position; nothing is ever stored at or beyond End, which is the
// place of the last character of the buffer, kept for the NUL.
struct OutputCursor {
  UINT8 *Position;
  UINT8 *End;
  CharWidth Width;

  [[nodiscard]] bool Full() const { return Position >= End; }
  void Fill(INTN Count, UINT16 Character) {
    Position = FillChars(Position, End, Count, Character, static_cast<UINTN>(Width));
  }
  void Put(UINT16 Character) { Fill(1, Character); }
};

// Walks the format once, element by element.
class Engine {
 public:
  Engine(UINT8 *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, VA_LIST Arguments)
      : Buffer(Buffer),
        Out{Buffer, Buffer + (BufferSize - 1) * static_cast<UINTN>(WidthOf(Flags & FORMAT_UNICODE_OUTPUT)),
            WidthOf(Flags & FORMAT_UNICODE_OUTPUT)},
        CallerFlags(Flags & CALLER_FLAGS),
        FormatPosition(static_cast<const UINT8 *>(Format)),
        FormatWidth(WidthOf(Flags & FORMAT_UNICODE_FORMAT)) {
    VA_COPY(this->Arguments, Arguments);
  }
  ~Engine() { VA_END(Arguments); }
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  [[nodiscard]] UINTN Run();

 private:
  [[nodiscard]] UINT16 Peek() const {
    return FormatWidth == CharWidth::Unicode ? static_cast<UINT16>(FormatPosition[0] | (FormatPosition[1] << 8))
                                             : FormatPosition[0];
  }
  void Advance() { FormatPosition += static_cast<UINTN>(FormatWidth); }

  void StartElement() {
    Flags = CallerFlags;
    Width = 0;
    Precision = 1;
  }
  void ReadFlagsWidthAndPrecision();
  void Convert(UINT16 Type);
  void LineBreakOrCharacter(UINT16 Character);
  void Number(UINT64 Magnitude, UINT16 Prefix);
  void Text(const TextSource &Source);
  void AsciiText(const CHAR8 *Text) { this->Text(TextSource{Text, CharWidth::Ascii}); }

  UINT8 *Buffer;
  OutputCursor Out;
  UINTN CallerFlags;
  const UINT8 *FormatPosition;
  CharWidth FormatWidth;
  VA_LIST Arguments;

  // The element being converted.
  UINTN Flags = 0;
  UINTN Width = 0;
  UINTN Precision = 1;
};

UINTN Engine::Run() {
  // The output filling up ends the walk; the rest of the format is left.
  while (!Out.Full()) {
    UINT16 Character = Peek();
    if (Character == 0) {
      break;
    }
    Advance();
    StartElement();
    if (Character != '%') {
      LineBreakOrCharacter(Character);
      continue;
    }
    ReadFlagsWidthAndPrecision();
    UINT16 Type = Peek();
    if (Type == 0) {
      break;  // a '%' at the end of the format gives nothing
    }
    Advance();
    Convert(Type);
  }
  UINTN Stored = static_cast<UINTN>(Out.Position - Buffer) / static_cast<UINTN>(Out.Width);
  // Nothing is stored at End, so the NUL fits at the current position.
  Out.Position[0] = 0;
  if (Out.Width == CharWidth::Unicode) {
    Out.Position[1] = 0;
  }
  return Stored;
}

void Engine::ReadFlagsWidthAndPrecision() {
  for (;;) {
    UINT16 Character = Peek();
    switch (Character) {
      case '-':
        Flags |= FORMAT_LEFT_JUSTIFY;
        break;
      case '+':
        Flags |= FORMAT_SIGN_PREFIX;
        break;
      case ' ':
        Flags |= FORMAT_BLANK_PREFIX;
        break;
      case ',':
        Flags |= FORMAT_SEPARATORS;
        break;
      case 'L':
      case 'l':
        Flags |= FORMAT_LONG_ARGUMENT;
        break;
      case '.':
        // A '.' alone means precision 0.
        Flags |= FORMAT_PRECISION_GIVEN;
        Precision = 0;
        break;
      case '*': {
        UINTN Value = VA_ARG(Arguments, UINTN);
        if (Flags & FORMAT_PRECISION_GIVEN) {
          Precision = Value;
        } else {
          Width = Value;
          Flags |= FORMAT_WIDTH_GIVEN;
        }
        break;
      }
      default:
        if (Character < '0' || Character > '9') {
          return;
        }
        if (Character == '0' && !(Flags & FORMAT_PRECISION_GIVEN)) {
          Flags |= FORMAT_ZERO_PAD;
        }
        UINTN Value = 0;
        while (Peek() >= '0' && Peek() <= '9') {
          Value = Value * 10 + (Peek() - '0');
          Advance();
        }
        if (Flags & FORMAT_PRECISION_GIVEN) {
          Precision = Value;
        } else {
          Width = Value;
          Flags |= FORMAT_WIDTH_GIVEN;
        }
        continue;  // the digits are consumed already
    }
    Advance();
  }
}

void Engine::Convert(UINT16 Type) {
  switch (Type) {
    case 'd': {
      INT64 Value = (Flags & FORMAT_LONG_ARGUMENT) ? VA_ARG(Arguments, INT64) : VA_ARG(Arguments, INT32);
      UINT64 Magnitude = static_cast<UINT64>(Value);
      if (Value < 0) {
        Flags |= FORMAT_SIGN_PREFIX;
        Number(0 - Magnitude, '-');
        return;
      }
      Number(Magnitude, 0);
      return;
    }
    case 'u':
      Flags = (Flags | FORMAT_UNSIGNED) & ~FORMAT_SIGN_PREFIX;
      Number((Flags & FORMAT_LONG_ARGUMENT) ? VA_ARG(Arguments, UINT64) : VA_ARG(Arguments, UINT32), 0);
      return;
    case 'X':
      Flags |= FORMAT_ZERO_PAD;
      [[fallthrough]];
    case 'x':
      Flags |= FORMAT_HEX;
      Number((Flags & FORMAT_LONG_ARGUMENT) ? VA_ARG(Arguments, UINT64) : VA_ARG(Arguments, UINT32), 0);
      return;
    case 'p':
      // A pointer is always read as one pointer-sized slot, whatever the
      // 'L' flag says.
      Flags = (Flags & ~(FORMAT_SIGN_PREFIX | FORMAT_BLANK_PREFIX)) | FORMAT_ZERO_PAD | FORMAT_HEX;
      Number(reinterpret_cast<UINTN>(VA_ARG(Arguments, const void *)), 0);
      return;
    case 'c': {
      const CHAR16 Character[] = {static_cast<CHAR16>(VA_ARG(Arguments, UINTN) & 0xFFFF), 0};
      Text(TextSource{Character, CharWidth::Unicode});
      return;
    }
    case 's':
    case 'S': {
      if (!(Flags & FORMAT_PRECISION_GIVEN)) {
        Precision = 0;
      }
      const CHAR16 *String = VA_ARG(Arguments, const CHAR16 *);
      Text(String != NULL ? TextSource{String, CharWidth::Unicode} : TextSource{NullStringText, CharWidth::Ascii});
      return;
    }
    case 'a': {
      if (!(Flags & FORMAT_PRECISION_GIVEN)) {
        Precision = 0;
      }
      const CHAR8 *String = VA_ARG(Arguments, const CHAR8 *);
      AsciiText(String != NULL ? String : NullStringText);
      return;
    }
    case 'g': {
      const EFI_GUID *Guid = VA_ARG(Arguments, const EFI_GUID *);
      if (Guid == NULL) {
        AsciiText(NullGuidText);
        return;
      }
      CHAR8 Scratch[SCRATCH_CHARACTERS];
      FormatWithFlags(Scratch, SCRATCH_CHARACTERS, 0, GuidFormat, Guid->Data1, UINT32{Guid->Data2},
                      UINT32{Guid->Data3}, UINT32{Guid->Data4[0]}, UINT32{Guid->Data4[1]}, UINT32{Guid->Data4[2]},
                      UINT32{Guid->Data4[3]}, UINT32{Guid->Data4[4]}, UINT32{Guid->Data4[5]},
                      UINT32{Guid->Data4[6]}, UINT32{Guid->Data4[7]});
      AsciiText(Scratch);
      return;
    }
    case 't': {
      const EFI_TIME *Time = VA_ARG(Arguments, const EFI_TIME *);
      if (Time == NULL) {
        AsciiText(NullTimeText);
        return;
      }
      CHAR8 Scratch[SCRATCH_CHARACTERS];
      FormatWithFlags(Scratch, SCRATCH_CHARACTERS, 0, TimeFormat, INT32{Time->Month}, INT32{Time->Day},
                      INT32{Time->Year}, INT32{Time->Hour}, INT32{Time->Minute});
      AsciiText(Scratch);
      return;
    }
    case 'r': {
      EFI_STATUS Status = VA_ARG(Arguments, EFI_STATUS);
      if (const CHAR8 *Known = StatusText(Status)) {
        AsciiText(Known);
        return;
      }
      // The low 32 bits: in the 32-bit images that is the whole status,
      // error bit included.
      CHAR8 Scratch[SCRATCH_CHARACTERS];
      FormatWithFlags(Scratch, SCRATCH_CHARACTERS, 0, UnknownStatusFormat, static_cast<UINT32>(Status));
      AsciiText(Scratch);
      return;
    }
    default:
      // Line breaks, '%' and every unknown type stand for themselves.
      LineBreakOrCharacter(Type);
      return;
  }
}

// A character of the format that is not a conversion. Line feeds become
// CR LF; an LF CR or CR LF pair is consumed as one and also becomes CR LF; a
// lone CR stays.
void Engine::LineBreakOrCharacter(UINT16 Character) {
  bool LineBreak = false;
  if (Character == '\n') {
    LineBreak = true;
    if (Peek() == '\r') {
      Advance();
    }
  } else if (Character == '\r' && Peek() == '\n') {
    LineBreak = true;
    Advance();
  }
  const CHAR16 Characters[] = {LineBreak ? u'\r' : static_cast<CHAR16>(Character), LineBreak ? u'\n' : u'\0', 0};
  Text(TextSource{Characters, CharWidth::Unicode});
}

void Engine::Number(UINT64 Magnitude, UINT16 Prefix) {
  bool Hex = (Flags & FORMAT_HEX) != 0;
  if (Prefix == 0) {
    if (Flags & FORMAT_SIGN_PREFIX) {
      Prefix = '+';
    } else if (Flags & FORMAT_BLANK_PREFIX) {
      Prefix = ' ';
    }
  }
  bool Separators = (Flags & FORMAT_SEPARATORS) && !Hex;
  if (Separators) {
    Flags &= ~FORMAT_ZERO_PAD;
    Precision = 1;
  }

  CHAR8 Digits[MAX_VALUE_DIGITS];
  UINTN DigitCount = (Magnitude == 0 && Precision == 0) ? 0 : ReversedDigits(Magnitude, Hex ? 16 : 10, Digits);
  UINTN Count = DigitCount;
  if (Separators && DigitCount > 0) {
    Count += (DigitCount - 1) / 3;
  }
  if (Prefix != 0) {
    Count++;
    Precision++;
  }
  if ((Flags & (FORMAT_ZERO_PAD | FORMAT_LEFT_JUSTIFY | FORMAT_WIDTH_GIVEN | FORMAT_PRECISION_GIVEN)) ==
      (FORMAT_ZERO_PAD | FORMAT_WIDTH_GIVEN)) {
    Precision = Width;
  }
  Precision = MaxValue(Precision, Count);

  INTN Padding = (Flags & FORMAT_WIDTH_GIVEN) ? static_cast<INTN>(Width - Precision) : 0;
  if (!(Flags & FORMAT_LEFT_JUSTIFY)) {
    Out.Fill(Padding, ' ');
  }
  if (Prefix != 0) {
    Out.Put(Prefix);
  }
  Out.Fill(static_cast<INTN>(Precision - Count), '0');
  for (UINTN Index = DigitCount; Index-- > 0 && !Out.Full();) {
    Out.Put(static_cast<UINT8>(Digits[Index]));
    if (Separators && Index != 0 && Index % 3 == 0) {
      Out.Put(',');
    }
  }
  if (Flags & FORMAT_LEFT_JUSTIFY) {
    Out.Fill(Padding, ' ');
  }
}

void Engine::Text(const TextSource &Source) {
  UINTN Count = Source.Length((Flags & FORMAT_PRECISION_GIVEN) ? Precision : UNLIMITED);
  Precision = MaxValue(Precision, Count);

  INTN Padding = (Flags & FORMAT_WIDTH_GIVEN) ? static_cast<INTN>(Width - Precision) : 0;
  if (!(Flags & FORMAT_LEFT_JUSTIFY)) {
    Out.Fill(Padding, ' ');
  }
  Out.Fill(static_cast<INTN>(Precision - Count), ' ');
  for (UINTN Index = 0; Index < Count && !Out.Full(); Index++) {
    Out.Put(Source.At(Index));
  }
  if (Flags & FORMAT_LEFT_JUSTIFY) {
    Out.Fill(Padding, ' ');
  }
}

}  // namespace

UINT8 *FillChars(UINT8 *Position, UINT8 *End, INTN Count, UINT16 Character, UINTN Step) {
  for (; Count > 0 && Position < End && static_cast<UINTN>(End - Position) >= Step; Count--) {
    Position[0] = static_cast<UINT8>(Character);
    if (Step == 2) {
      Position[1] = static_cast<UINT8>(Character >> 8);
    }
    Position += Step;
  }
  return Position;
}

UINTN EFIAPI FormatEngine(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, VA_LIST Arguments) {
  if (BufferSize == 0) {
    return 0;
  }
  Engine Walk(static_cast<UINT8 *>(Buffer), BufferSize, Flags, Format, Arguments);
  return Walk.Run();
}

UINTN EFIAPI FormatWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Stored = FormatEngine(Buffer, BufferSize, Flags, Format, Arguments);
  VA_END(Arguments);
  return Stored;
}

UINTN EFIAPI FormatUnicode(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Stored = FormatEngine(Buffer, BufferSize / sizeof(CHAR16), FORMAT_UNICODE_OUTPUT | FORMAT_UNICODE_FORMAT,
                              Format, Arguments);
  VA_END(Arguments);
  return Stored;
}
