/*
 * The one general routine of the cryptographic library that its SHA-1 calls:
 * wiping the block buffer after a digest. Defined by OpensslCleanse.cpp.
 */
#ifndef OPENSSL_CRYPTO_H
#define OPENSSL_CRYPTO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void OPENSSL_cleanse(void *ptr, size_t len);

#ifdef __cplusplus
}
#endif

#endif
