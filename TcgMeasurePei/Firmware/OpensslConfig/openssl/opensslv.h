/*
 * Version of the cryptographic library sources in third_party/openssl (see
 * the README there). The library's own build generates this header.
 */
#ifndef OPENSSL_OPENSSLV_H
#define OPENSSL_OPENSSLV_H

#define OPENSSL_VERSION_MAJOR 3
#define OPENSSL_VERSION_MINOR 0
#define OPENSSL_VERSION_PATCH 22
#define OPENSSL_VERSION_STR "3.0.22"
#define OPENSSL_VERSION_NUMBER 0x30000160L

#endif
