// The memory routines of every image: overlap-safe copy, fill and compare.
#include <BaseLib/BaseLib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

namespace {

// Checks copy, zero, fill and compare routines by running them on a patterned 96-byte arena and
// comparing the result with what the C library does to an identical arena. Because whole arenas
// are compared, stray writes outside the requested range show up as well as wrong bytes inside it.
// Offsets and lengths are expressed in machine words, so the same tables straddle the word
// boundaries of both 4-byte and 8-byte builds.
constexpr UINTN Word = sizeof(UINTN);

using Arena = std::array<UINT8, 96>;

// Gives the bytes the distinct values 1 to 96, so a byte copied from the wrong place differs from
// the right one, and no byte is zero before a clearing test.
Arena Pattern() {
  Arena Bytes;
  std::iota(Bytes.begin(), Bytes.end(), UINT8{1});
  return Bytes;
}

struct CopyCase {
  const char *Name;
  UINTN DestOffset;
  UINTN SrcOffset;
  UINTN Length;
};

// Every case is checked against memmove on the same arena, so a smeared
// byte, a byte too many or one too few shows as a difference.
TEST(CopyBytes, MatchesAnOverlapSafeCopy) {
  // Offsets plus lengths must stay within 96 bytes. The furthest reach with 8-byte words is
  // ApartAndUnaligned, whose source ends at 50 + 37 = 87.
  const CopyCase Cases[] = {
      {"DestOneAboveSourceShortCopy", 11, 10, 8},
      {"DestOneAboveSourceLongCopy", 11, 10, 5 * Word + 3},
      {"DestOneWordAboveSource", 10 + Word, 10, 4 * Word},
      {"DestAtLastSourceByte", 10 + 4 * Word - 1, 10, 4 * Word},
      {"DestJustPastSource", 10 + 4 * Word, 10, 4 * Word},
      {"DestOneBelowSource", 9, 10, 5 * Word + 3},
      {"DestOneWordBelowSource", 10, 10 + Word, 4 * Word + 1},
      {"ApartAndUnaligned", 3, 50, 4 * Word + 5},
      {"ShorterThanAWord", 40, 5, Word - 1},
      {"SameBuffer", 20, 20, 3 * Word + 1},
      {"LengthZero", 12, 10, 0},
  };
  for (const CopyCase &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    Arena Actual = Pattern();
    Arena Expected = Pattern();
    std::memmove(Expected.data() + Row.DestOffset, Expected.data() + Row.SrcOffset, Row.Length);
    void *Returned = CopyBytes(Actual.data() + Row.DestOffset, Actual.data() + Row.SrcOffset, Row.Length);
    EXPECT_EQ(Returned, Actual.data() + Row.DestOffset);
    EXPECT_EQ(Actual, Expected);
  }
}

TEST(CopyBytes, DestOneAboveSourceShiftsWithoutSmearing) {
  // A plain ascending byte copy would spread the first 1 over the whole range. The 0xEE lies at
  // the last destination position and must be replaced by 8.
  UINT8 Bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE};
  CopyBytes(Bytes + 1, Bytes, 8);
  const UINT8 Expected[9] = {1, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, std::memcmp(Bytes, Expected, sizeof(Bytes)));
}

struct FillCase {
  const char *Name;
  UINTN Offset;
  UINTN Length;
};

const FillCase FillCases[] = {
    {"Unaligned", 3, 3 * Word + 5},
    {"ShorterThanAWord", 7, Word - 1},
    {"Aligned", 0, 4 * Word},
    {"LengthZero", 9, 0},
};

// Exactly the requested range is written; its neighbours are untouched.
TEST(ZeroBytes, ClearsExactlyTheRange) {
  for (const FillCase &Row : FillCases) {
    SCOPED_TRACE(Row.Name);
    Arena Actual = Pattern();
    Arena Expected = Pattern();
    std::memset(Expected.data() + Row.Offset, 0, Row.Length);
    EXPECT_EQ(ZeroBytes(Actual.data() + Row.Offset, Row.Length), Actual.data() + Row.Offset);
    EXPECT_EQ(Actual, Expected);
  }
}

TEST(FillBytes, FillsExactlyTheRange) {
  for (const FillCase &Row : FillCases) {
    for (UINT8 Value : {UINT8{0x00}, UINT8{0x5C}, UINT8{0xFF}}) {
      SCOPED_TRACE(testing::Message() << Row.Name << " value " << int{Value});
      Arena Actual = Pattern();
      Arena Expected = Pattern();
      std::memset(Expected.data() + Row.Offset, Value, Row.Length);
      // FillBytes takes the length before the value, the reverse of memset's order in the line
      // that builds the expectation.
      EXPECT_EQ(FillBytes(Actual.data() + Row.Offset, Row.Length, Value), Actual.data() + Row.Offset);
      EXPECT_EQ(Actual, Expected);
    }
  }
}

TEST(CompareBytes, FirstDifferenceOfUnsignedBytesDecides) {
  struct Case {
    const char *Name;
    std::array<UINT8, 4> A;
    std::array<UINT8, 4> B;
    UINTN Length;
    INTN Expected;
  };
  // The expected result is the first differing byte of A minus that of B, both unsigned: 0x80
  // against 0x01 gives 128 - 1 = 0x7F, where signed bytes would give a negative number.
  const Case Cases[] = {
      {"Equal", {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 0},
      {"HighByteIsLarger", {0x80, 0, 0, 0}, {0x01, 0, 0, 0}, 1, 0x7F},
      {"LowByteIsSmaller", {0x01, 0, 0, 0}, {0x80, 0, 0, 0}, 1, -0x7F},
      {"LargestDifference", {0, 0, 0, 0xFF}, {0, 0, 0, 0x00}, 4, 0xFF},
      {"LaterDifferencesIgnored", {1, 5, 0x00, 0}, {1, 4, 0xFF, 0}, 4, 1},
      {"DifferenceBeyondLength", {1, 2, 3, 4}, {1, 2, 3, 9}, 3, 0},
      {"LengthZero", {1, 0, 0, 0}, {2, 0, 0, 0}, 0, 0},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(CompareBytes(Row.A.data(), Row.B.data(), Row.Length), Row.Expected);
  }
}

}  // namespace
