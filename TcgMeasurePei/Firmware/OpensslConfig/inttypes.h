/*
 * The library's portability header includes this for the fixed-width integer
 * types; the compiler's freestanding stdint.h has them (the compiler's own
 * inttypes.h needs a C library's).
 */
#ifndef FIRMWARE_OPENSSL_INTTYPES_H
#define FIRMWARE_OPENSSL_INTTYPES_H

#include <stdint.h>

#endif
