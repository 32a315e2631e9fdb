// The SHA-1 routines of the cryptographic library that this module links.
// Declared here because module code includes no library headers; the context
// is an opaque block of the library's SHA_CTX size (five chaining words, two
// length words, sixteen block words and the fill count).
#pragma once

#include <Base.h>

struct Sha1LibraryContext {
  UINT32 Words[5 + 2 + 16 + 1];
};
static_assert(sizeof(Sha1LibraryContext) == 96);

// Each returns 1 on success, 0 on failure.
extern "C" int SHA1_Init(Sha1LibraryContext *Context);
extern "C" int SHA1_Update(Sha1LibraryContext *Context, const void *Data, UINTN Length);
extern "C" int SHA1_Final(UINT8 *Digest, Sha1LibraryContext *Context);
