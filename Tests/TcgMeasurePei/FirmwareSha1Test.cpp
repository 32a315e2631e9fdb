// The SHA-1 that the firmware image links: the cryptographic library's own C
// sources compiled with the image's configuration headers, here for the host
// and with every external name renamed (see CMakeLists.txt), checked against
// the system's libcrypto linked into the same test.
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int FirmwareSha1Init(SHA_CTX *Context);
extern "C" int FirmwareSha1Update(SHA_CTX *Context, const void *Data, size_t Length);
extern "C" int FirmwareSha1Final(unsigned char *Digest, SHA_CTX *Context);

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes that differ from block to block, so a block hashed twice or skipped
// changes the digest.
Bytes Pattern(size_t Length) {
  Bytes Data(Length);
  uint32_t State = 0x2545f491u;
  for (unsigned char &Byte : Data) {
    State = State * 1103515245u + 12345u;
    Byte = static_cast<unsigned char>(State >> 16);
  }
  return Data;
}

std::string Hex(const unsigned char *Digest) {
  static const char Digits[] = "0123456789abcdef";
  std::string Text;
  for (int Index = 0; Index < SHA_DIGEST_LENGTH; Index++) {
    Text += Digits[Digest[Index] >> 4];
    Text += Digits[Digest[Index] & 0xf];
  }
  return Text;
}

std::string LibcryptoDigest(const Bytes &Data) {
  unsigned char Digest[SHA_DIGEST_LENGTH];
  SHA1(Data.data(), Data.size(), Digest);
  return Hex(Digest);
}

// Feeds Data in pieces of the given sizes, cycling through them; a size of
// zero is an empty update between the others.
std::string FirmwareDigest(const Bytes &Data, const std::vector<size_t> &Pieces = {}) {
  SHA_CTX Context;
  EXPECT_EQ(FirmwareSha1Init(&Context), 1);
  if (Pieces.empty()) {
    EXPECT_EQ(FirmwareSha1Update(&Context, Data.data(), Data.size()), 1);
  } else {
    size_t Offset = 0;
    for (size_t Turn = 0; Offset < Data.size(); Turn++) {
      size_t Length = std::min(Pieces[Turn % Pieces.size()], Data.size() - Offset);
      EXPECT_EQ(FirmwareSha1Update(&Context, Data.data() + Offset, Length), 1);
      Offset += Length;
    }
  }
  unsigned char Digest[SHA_DIGEST_LENGTH];
  EXPECT_EQ(FirmwareSha1Final(Digest, &Context), 1);
  return Hex(Digest);
}

Bytes Text(const char *Value) { return Bytes(Value, Value + std::strlen(Value)); }

}  // namespace

// Lengths around the padding boundaries: up to 55 bytes the length fits in
// the last block, 56..63 need another block, 64 fills one exactly.
TEST(FirmwareSha1, AgreesWithLibcryptoAcrossBlockBoundaries) {
  const size_t Lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 1 << 20};
  for (size_t Length : Lengths) {
    SCOPED_TRACE("length " + std::to_string(Length));
    Bytes Data = Pattern(Length);
    EXPECT_EQ(FirmwareDigest(Data), LibcryptoDigest(Data));
  }
}

// The published digests, so the comparison does not rest on libcrypto alone.
TEST(FirmwareSha1, GivesTheStandardDigests) {
  struct Case {
    Bytes Data;
    const char *Digest;
  };
  const Case Cases[] = {
      {Text(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {Text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {Bytes(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Digest);
    EXPECT_EQ(FirmwareDigest(C.Data), C.Digest);
    EXPECT_EQ(LibcryptoDigest(C.Data), C.Digest);
  }
}

// Updates that end inside a block leave bytes in the context's buffer; the
// next update must continue from them, whatever the piece sizes.
TEST(FirmwareSha1, SplitUpdatesGiveTheSameDigest) {
  const std::vector<std::vector<size_t>> Splits = {
      {1}, {3}, {7, 0, 13}, {63}, {65}, {64, 1}, {55, 9, 0}, {4097}, {100000, 1, 31},
  };
  Bytes Large = Pattern((1 << 20) + 17);
  std::string Expected = LibcryptoDigest(Large);
  for (const std::vector<size_t> &Pieces : Splits) {
    SCOPED_TRACE("first piece " + std::to_string(Pieces[0]) + " of " + std::to_string(Pieces.size()));
    EXPECT_EQ(FirmwareDigest(Large, Pieces), Expected);
  }

  // Two updates, split at every position of a three-block message.
  Bytes Small = Pattern(130);
  std::string SmallExpected = LibcryptoDigest(Small);
  for (size_t Split = 0; Split <= Small.size(); Split++) {
    SCOPED_TRACE("split at " + std::to_string(Split));
    EXPECT_EQ(FirmwareDigest(Small, {Split, Small.size()}), SmallExpected);
  }
}

// The image reuses a context only after a new Init; a finished context must
// start over cleanly, and Final wipes the buffered message bytes (through the
// image's own OPENSSL_cleanse) so none of the measured data stays behind.
TEST(FirmwareSha1, FinalWipesTheBlockBufferAndInitStartsOver) {
  Bytes Data = Pattern(200);
  SHA_CTX Context;
  std::memset(&Context, 0xa5, sizeof(Context));
  ASSERT_EQ(FirmwareSha1Init(&Context), 1);
  ASSERT_EQ(FirmwareSha1Update(&Context, Data.data(), Data.size()), 1);
  unsigned char Digest[SHA_DIGEST_LENGTH];
  ASSERT_EQ(FirmwareSha1Final(Digest, &Context), 1);
  EXPECT_EQ(Hex(Digest), LibcryptoDigest(Data));
  for (SHA_LONG Word : Context.data) {
    EXPECT_EQ(Word, 0u);
  }

  Bytes Other = Text("abc");
  ASSERT_EQ(FirmwareSha1Init(&Context), 1);
  ASSERT_EQ(FirmwareSha1Update(&Context, Other.data(), Other.size()), 1);
  ASSERT_EQ(FirmwareSha1Final(Digest, &Context), 1);
  EXPECT_EQ(Hex(Digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
}
