/*
 * The block moves the SHA-1 sources call. A freestanding image has no C
 * library: the image links BaseLib/CompilerSupport for them, the host test
 * builds the host's C library.
 */
#ifndef FIRMWARE_OPENSSL_STRING_H
#define FIRMWARE_OPENSSL_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *memcpy(void *dest, const void *src, size_t n);
void *memset(void *s, int c, size_t n);

#ifdef __cplusplus
}
#endif

#endif
