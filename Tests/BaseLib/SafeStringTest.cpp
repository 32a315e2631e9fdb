// The string routines of the x86-64 driver: bounded length, copy, append and
// ASCII widening, their limits, overlap refusals and untouched destinations.
#include <BaseLib/BaseLib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Exercises the bounded string routines on arenas that hold source and destination together, so
// the distance between them is exact. The table tests place the strings, snapshot the arena, apply
// the expected result to the snapshot only for rows that should succeed, then call the routine and
// compare everything. A refused call must therefore leave the whole arena as it was, and a
// successful one must not disturb the source or the filler. Separate tests use exactly sized heap
// buffers for the read limits.
constexpr CHAR16 Filler = 0x5A5A;
constexpr UINTN Limit = MAX_STRING_CHARACTERS;

// One buffer that holds both the destination and the source, so overlaps
// can be laid out exactly.
using Arena = std::array<CHAR16, 48>;

// The filler is not zero, so an arena contains no terminator until a test places one.
Arena FilledArena() {
  Arena Characters;
  Characters.fill(Filler);
  return Characters;
}

// Copies the terminator too, hence size plus one, and two bytes for each CHAR16. The caller must
// leave that much room in the arena.
void Place(CHAR16 *At, const std::u16string &Text) { std::memcpy(At, Text.c_str(), (Text.size() + 1) * 2); }

TEST(StrLength, CountsToTheNul) {
  EXPECT_EQ(StrLength(nullptr), 0u);
  EXPECT_EQ(StrLength(u""), 0u);
  EXPECT_EQ(StrLength(u"abc"), 3u);
}

// A string longer than the limit counts as the limit, and nothing past the
// limit is read (the buffer below has no NUL at all; the sanitizer variants
// catch a read beyond it).
TEST(StrLength, StopsAtTheLimit) {
  // The terminator sits at the last position within the limit, so the result is Limit - 1. The
  // character after it is not zero and must not count.
  std::vector<CHAR16> Text(Limit + 1, u'x');
  Text[Limit - 1] = 0;
  EXPECT_EQ(StrLength(Text.data()), Limit - 1);
  auto Unterminated = std::make_unique<CHAR16[]>(Limit);
  std::fill(Unterminated.get(), Unterminated.get() + Limit, u'x');
  EXPECT_EQ(StrLength(Unterminated.get()), Limit);
}

using Routine = std::function<EFI_STATUS(CHAR16 *Dest, UINTN DestMax, const void *Src)>;

struct NamedRoutine {
  const char *Name;
  Routine Call;
  const void *ShortSource;
};

// The lambdas restore the source type and, for AsciiToUnicodeSafe, swap the arguments, since it
// takes its source first. ShortSource must match the type its lambda casts to.
const NamedRoutine Routines[] = {
    {"StrCopySafe", [](CHAR16 *D, UINTN M, const void *S) { return StrCopySafe(D, M, static_cast<const CHAR16 *>(S)); },
     u"ab"},
    {"StrAppendSafe",
     [](CHAR16 *D, UINTN M, const void *S) { return StrAppendSafe(D, M, static_cast<const CHAR16 *>(S)); }, u"ab"},
    {"AsciiToUnicodeSafe",
     [](CHAR16 *D, UINTN M, const void *S) { return AsciiToUnicodeSafe(static_cast<const CHAR8 *>(S), D, M); },
     "ab"},
};

TEST(SafeStrings, RefuseInvalidParametersAndLeaveTheDestination) {
  for (const NamedRoutine &Routine : Routines) {
    SCOPED_TRACE(Routine.Name);
    // One element more than the limit, so the Limit + 1 call describes a buffer that really
    // exists. Zeroed contents form an empty string, which lets the append routine produce the same
    // "ab" as the two others.
    std::vector<CHAR16> Dest(Limit + 1, 0);
    EXPECT_EQ(Routine.Call(nullptr, 8, Routine.ShortSource), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Routine.Call(Dest.data(), 8, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Routine.Call(Dest.data(), 0, Routine.ShortSource), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Routine.Call(Dest.data(), Limit + 1, Routine.ShortSource), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Dest[0], 0) << "destination written on failure";
    EXPECT_EQ(Routine.Call(Dest.data(), Limit, Routine.ShortSource), EFI_SUCCESS) << "the limit itself is allowed";
    EXPECT_EQ(std::u16string(Dest.data()), u"ab");
  }
}

// A source without a NUL within the bound is refused without reading past
// the bound (the sanitizer variants catch such a read).
TEST(SafeStrings, SourceIsReadOnlyUpToTheBound) {
  constexpr UINTN DestMax = 6;
  auto Wide = std::make_unique<CHAR16[]>(DestMax);
  auto Narrow = std::make_unique<CHAR8[]>(DestMax);
  std::fill(Wide.get(), Wide.get() + DestMax, u'w');
  std::fill(Narrow.get(), Narrow.get() + DestMax, 'n');
  Arena Dest = FilledArena();
  // The append routine needs a terminated destination here. Without this NUL, the filler would
  // make it report EFI_BAD_BUFFER_SIZE before the source's length came into question.
  Dest[0] = 0;
  const Arena Before = Dest;
  EXPECT_EQ(StrCopySafe(Dest.data(), DestMax, Wide.get()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(StrAppendSafe(Dest.data(), DestMax, Wide.get()), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(AsciiToUnicodeSafe(Narrow.get(), Dest.data(), DestMax), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Dest, Before);

  // Here the destination lacks the NUL. The buffer is exactly DestMax long, so a search for its
  // end that passes the bound leaves the allocation.
  auto FullDest = std::make_unique<CHAR16[]>(DestMax);
  std::fill(FullDest.get(), FullDest.get() + DestMax, u'd');
  EXPECT_EQ(StrAppendSafe(FullDest.get(), DestMax, u"x"), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(FullDest[DestMax - 1], u'd');
}

// Offsets and DestMax count CHAR16 elements of the arena, not bytes.
struct CopyCase {
  const char *Name;
  UINTN DestOffset;
  UINTN DestMax;
  UINTN SrcOffset;
  std::u16string Src;
  EFI_STATUS Expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name instead of
// its raw bytes.
void PrintTo(const CopyCase &Row, std::ostream *Stream) { *Stream << Row.Name; }

class StrCopySafeTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StrCopySafeTable, CopiesOrLeavesEverything) {
  const CopyCase &Row = GetParam();
  Arena Characters = FilledArena();
  Place(Characters.data() + Row.SrcOffset, Row.Src);
  // Taken after the source is placed, so the comparison also proves that the source survives.
  Arena Expected = Characters;
  if (Row.Expected == EFI_SUCCESS) {
    Place(Expected.data() + Row.DestOffset, Row.Src);
  }
  EXPECT_EQ(StrCopySafe(Characters.data() + Row.DestOffset, Row.DestMax, Characters.data() + Row.SrcOffset),
            Row.Expected);
  EXPECT_EQ(Characters, Expected);
}

// Overlap is judged on the full DestMax region, not on what would be written: in
// SourceInsideDestRegion the copy needs elements 0 to 2, yet a source at 6 is refused because the
// region spans 0 to 9. The source's range includes its NUL: "ab" at 0 occupies 0 to 2, so a
// destination at 2 is refused and one at 3 is accepted.
const CopyCase CopyCases[] = {
    {"FitsWithItsNul", 0, 5, 20, u"abcd", EFI_SUCCESS},
    {"OneCharacterTooLong", 0, 5, 20, u"abcde", EFI_BUFFER_TOO_SMALL},
    {"EmptyIntoOneCharacter", 0, 1, 20, u"", EFI_SUCCESS},
    {"DestIsSource", 0, 5, 0, u"ab", EFI_ACCESS_DENIED},
    {"SourceInsideDestRegion", 0, 10, 6, u"ab", EFI_ACCESS_DENIED},
    {"SourceJustAfterDestRegion", 0, 5, 5, u"abcd", EFI_SUCCESS},
    {"SourceEndsJustBeforeDest", 3, 5, 0, u"ab", EFI_SUCCESS},
    {"SourceNulOnDest", 2, 5, 0, u"ab", EFI_ACCESS_DENIED},
    {"LengthCheckedBeforeOverlap", 2, 3, 0, u"abcdef", EFI_BUFFER_TOO_SMALL},
};
// The row names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StrCopySafeTable, ::testing::ValuesIn(CopyCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct AppendCase {
  const char *Name;
  UINTN DestOffset;
  UINTN DestMax;
  std::u16string Dest;
  UINTN SrcOffset;
  std::u16string Src;
  EFI_STATUS Expected;
};

void PrintTo(const AppendCase &Row, std::ostream *Stream) { *Stream << Row.Name; }

class StrAppendSafeTable : public ::testing::TestWithParam<AppendCase> {};

TEST_P(StrAppendSafeTable, AppendsOrLeavesEverything) {
  const AppendCase &Row = GetParam();
  Arena Characters = FilledArena();
  Place(Characters.data() + Row.DestOffset, Row.Dest);
  Place(Characters.data() + Row.SrcOffset, Row.Src);
  Arena Expected = Characters;
  if (Row.Expected == EFI_SUCCESS) {
    // The appended text starts on the destination's old NUL. For "ab" plus "cd" it covers elements
    // 2 to 4, including the new NUL.
    Place(Expected.data() + Row.DestOffset + Row.Dest.size(), Row.Src);
  }
  EXPECT_EQ(StrAppendSafe(Characters.data() + Row.DestOffset, Row.DestMax, Characters.data() + Row.SrcOffset),
            Row.Expected);
  EXPECT_EQ(Characters, Expected);
}

// DestMax bounds the combined string with its NUL: 2 + 2 + 1 fits in 5, while 2 + 3 + 1 does not.
// In NoNulInDest the terminator exists at element 5, just outside the bound of 5, so it does not
// count.
const AppendCase AppendCases[] = {
    {"Appends", 0, 5, u"ab", 20, u"cd", EFI_SUCCESS},
    {"OntoEmpty", 0, 5, u"", 20, u"abcd", EFI_SUCCESS},
    {"OneCharacterTooLong", 0, 5, u"ab", 20, u"cde", EFI_BUFFER_TOO_SMALL},
    {"EmptyOntoFull", 0, 5, u"abcd", 20, u"", EFI_SUCCESS},
    {"NoNulInDest", 0, 5, u"abcde", 20, u"", EFI_BAD_BUFFER_SIZE},
    {"SourceIsDest", 0, 10, u"ab", 0, u"ab", EFI_ACCESS_DENIED},
    {"SourceInsideDestRegionPastItsString", 0, 10, u"ab", 6, u"xy", EFI_ACCESS_DENIED},
    {"SourceJustAfterDestRegion", 0, 5, u"a", 5, u"bc", EFI_SUCCESS},
    {"SourceEndsJustBeforeDest", 4, 6, u"ab", 0, u"xyz", EFI_SUCCESS},
    // The source's NUL is the destination's first character.
    {"SourceNulOnDest", 3, 6, u"", 0, u"xyz", EFI_ACCESS_DENIED},
};
INSTANTIATE_TEST_SUITE_P(Table, StrAppendSafeTable, ::testing::ValuesIn(AppendCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct WidenCase {
  const char *Name;
  UINTN DestOffset;  // in characters
  UINTN DestMax;
  // Counted in bytes, unlike DestOffset, so that a narrow source can begin in the middle of a wide
  // character.
  UINTN SrcByteOffset;
  std::string Src;
  EFI_STATUS Expected;
  // Used only by rows that expect success; refused rows leave it empty.
  std::u16string Widened;
};

void PrintTo(const WidenCase &Row, std::ostream *Stream) { *Stream << Row.Name; }

class AsciiToUnicodeSafeTable : public ::testing::TestWithParam<WidenCase> {};

TEST_P(AsciiToUnicodeSafeTable, WidensOrLeavesEverything) {
  const WidenCase &Row = GetParam();
  Arena Characters = FilledArena();
  CHAR8 *Bytes = reinterpret_cast<CHAR8 *>(Characters.data());
  std::memcpy(Bytes + Row.SrcByteOffset, Row.Src.c_str(), Row.Src.size() + 1);
  Arena Expected = Characters;
  if (Row.Expected == EFI_SUCCESS) {
    Place(Expected.data() + Row.DestOffset, Row.Widened);
  }
  EXPECT_EQ(AsciiToUnicodeSafe(Bytes + Row.SrcByteOffset, Characters.data() + Row.DestOffset, Row.DestMax),
            Row.Expected);
  EXPECT_EQ(Characters, Expected);
}

// A DestMax of 4 covers 8 bytes, so with the destination at 0 a source at byte 7 overlaps and one
// at byte 8 does not. Bytes from 0x80 up are sign-extended: 0x80 becomes 0xFF80, whereas 0x7F
// stays 0x007F.
const WidenCase WidenCases[] = {
    {"Widens", 0, 4, 40, "abc", EFI_SUCCESS, u"abc"},
    {"OneCharacterTooLong", 0, 4, 40, "abcd", EFI_BUFFER_TOO_SMALL, u""},
    {"HighBytesSignExtend", 0, 4, 40, "\x80\xFF\x7F", EFI_SUCCESS, u"\uFF80\uFFFF\u007F"},
    {"DestIsSource", 0, 4, 0, "ab", EFI_ACCESS_DENIED, u""},
    {"SourceInLastDestByte", 0, 4, 7, "a", EFI_ACCESS_DENIED, u""},
    {"SourceJustAfterDestRegion", 0, 4, 8, "abc", EFI_SUCCESS, u"abc"},
    {"SourceEndsJustBeforeDest", 2, 4, 0, "abc", EFI_SUCCESS, u"abc"},
    {"SourceNulOnDest", 2, 4, 1, "abc", EFI_ACCESS_DENIED, u""},
};
INSTANTIATE_TEST_SUITE_P(Table, AsciiToUnicodeSafeTable, ::testing::ValuesIn(WidenCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
