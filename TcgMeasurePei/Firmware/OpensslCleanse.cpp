// The cryptographic library's SHA-1 wipes its block buffer with this routine
// after each digest, so no measured data stays behind in the context. The
// stores are volatile: the buffer is not read again, and a plain clear of it
// is a dead store the compiler may drop.
#include <Base.h>

extern "C" void OPENSSL_cleanse(void *Buffer, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<volatile UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = 0;
  }
}
