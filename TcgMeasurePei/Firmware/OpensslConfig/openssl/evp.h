/*
 * The SHA-1 sources also carry the library's SSLv3 master-secret hook, which
 * needs only this control code of the digest interface (same value as the
 * library's own header).
 */
#ifndef OPENSSL_EVP_H
#define OPENSSL_EVP_H

#define EVP_CTRL_SSL3_MASTER_SECRET 0x1d

#endif
