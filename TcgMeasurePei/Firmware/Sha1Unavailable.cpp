// TEMPORARY: the firmware image does not link the cryptographic library's
// SHA-1 yet (no build of it for the PE target exists in this tree). These
// entries stand in for it and always fail, so every measurement of the image
// ends with an error status and no digest is ever made up. Remove this file
// when the library's SHA-1 is linked into the image.
#include "../Sha1Library.h"

extern "C" int SHA1_Init(Sha1LibraryContext * /*Context*/) { return 0; }
extern "C" int SHA1_Update(Sha1LibraryContext * /*Context*/, const void * /*Data*/, UINTN /*Length*/) { return 0; }
extern "C" int SHA1_Final(UINT8 * /*Digest*/, Sha1LibraryContext * /*Context*/) { return 0; }
