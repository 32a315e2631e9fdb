// Routines only the IA-32 modules carry: the unbounded string length of the
// recovery module and the byte-order and GUID helpers of the TPM module.
#include <BaseLib/BaseLib.h>
#include <Guid/VariableNamespaces.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

static_assert(sizeof(UINTN) == 4, "this suite belongs to the IA-32 variants only");

TEST(StrLengthRaw, CountsWithoutALimit) {
  EXPECT_EQ(StrLengthRaw(u""), 0u);
  EXPECT_EQ(StrLengthRaw(u"abc"), 3u);
  std::vector<CHAR16> Long(MAX_STRING_CHARACTERS + 10, u'x');
  Long.back() = 0;
  EXPECT_EQ(StrLengthRaw(Long.data()), MAX_STRING_CHARACTERS + 9);
}

TEST(ByteSwap32, ReversesTheBytes) {
  EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(ByteSwap32(0xFF000001u), 0x010000FFu);
  EXPECT_EQ(ByteSwap32(ByteSwap32(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

// GUIDs inside HOBs and command buffers need not be aligned.
TEST(GuidHelpers, CopyAndCompareAtAnyAlignment) {
  for (UINTN Offset : {UINTN{0}, UINTN{1}, UINTN{3}}) {
    SCOPED_TRACE(testing::Message() << "offset " << Offset);
    alignas(8) std::array<UINT8, 40> Bytes;
    Bytes.fill(0xEE);
    std::memcpy(Bytes.data() + Offset, &SetupVarGuid, sizeof(EFI_GUID));
    auto *Source = reinterpret_cast<EFI_GUID *>(Bytes.data() + Offset);
    auto *Dest = reinterpret_cast<EFI_GUID *>(Bytes.data() + 20 + Offset);

    EXPECT_EQ(CopyGuidValue(Dest, Source), Dest);
    EXPECT_EQ(0, std::memcmp(Bytes.data() + 20 + Offset, &SetupVarGuid, sizeof(EFI_GUID)));
    EXPECT_EQ(Bytes[20 + Offset - 1], 0xEE);
    EXPECT_EQ(Bytes[20 + Offset + sizeof(EFI_GUID)], 0xEE);
    EXPECT_TRUE(GuidEqual(Dest, Source));

    // A difference in any of the four words counts.
    for (UINTN Byte : {UINTN{0}, UINTN{5}, UINTN{8}, UINTN{15}}) {
      Bytes[20 + Offset + Byte] ^= 0x01;
      EXPECT_FALSE(GuidEqual(Dest, Source)) << "byte " << Byte;
      Bytes[20 + Offset + Byte] ^= 0x01;
    }
  }
}

}  // namespace
