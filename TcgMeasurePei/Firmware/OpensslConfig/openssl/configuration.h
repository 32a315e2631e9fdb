/*
 * Build configuration of the cryptographic library's SHA-1 as this tree
 * compiles it from source: portable C only (no assembly block routines),
 * freestanding, the 3.0 API. The library's own build generates this header;
 * only the settings its SHA-1 sources read are given here.
 */
#ifndef OPENSSL_CONFIGURATION_H
#define OPENSSL_CONFIGURATION_H

#ifndef OPENSSL_NO_ASM
#define OPENSSL_NO_ASM
#endif

/* The API level the headers expose: 3.0, the level of the sources taken. */
#define OPENSSL_CONFIGURED_API 30000

#endif
