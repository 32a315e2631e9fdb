/*
 * Included by the SHA-1 sources, which use nothing from it; a freestanding
 * image has no C library.
 */
#ifndef FIRMWARE_OPENSSL_STDLIB_H
#define FIRMWARE_OPENSSL_STDLIB_H
#endif
