// The module declares the library's SHA-1 context itself (module code
// includes no library headers); the library's own header must agree on its
// size, or the pool block the module allocates for it would be too small.
#include <openssl/sha.h>

#include <gtest/gtest.h>

static_assert(sizeof(SHA_CTX) == 96, "TcgMeasurePei/Sha1Library.h: Sha1LibraryContext must match SHA_CTX");
static_assert(alignof(SHA_CTX) <= alignof(unsigned int));

TEST(Sha1Library, ContextLayoutMatchesTheLibraryHeader) { EXPECT_EQ(sizeof(SHA_CTX), 96u); }
