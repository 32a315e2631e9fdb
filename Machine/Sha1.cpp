// SHA-1 (FIPS 180-4), the ROM's own: the replay of the event log and the
// digest of a loaded capsule are computed independently of the module
// under test.
#include "MachineRom.h"

namespace machine {
namespace {

// Count has to lie between 1 and 31, as a shift by 32 would be undefined; the callers use 1, 5 and
// 30.
constexpr UINT32 RotateLeft(UINT32 Value, UINT32 Count) { return (Value << Count) | (Value >> (32 - Count)); }

void Compress(UINT32 State[5], const UINT8 Block[64]) {
  UINT32 W[80];
  // Words are read big-endian: bytes 61 62 63 80 give 0x61626380.
  for (UINT32 Index = 0; Index < 16; Index++) {
    W[Index] = (static_cast<UINT32>(Block[4 * Index]) << 24) | (static_cast<UINT32>(Block[4 * Index + 1]) << 16) |
               (static_cast<UINT32>(Block[4 * Index + 2]) << 8) | Block[4 * Index + 3];
  }
  for (UINT32 Index = 16; Index < 80; Index++) {
    W[Index] = RotateLeft(W[Index - 3] ^ W[Index - 8] ^ W[Index - 14] ^ W[Index - 16], 1);
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3], E = State[4];
  for (UINT32 Index = 0; Index < 80; Index++) {
    UINT32 F, K;
    if (Index < 20) {
      F = (B & C) | (~B & D);
      K = 0x5A827999;
    } else if (Index < 40) {
      F = B ^ C ^ D;
      K = 0x6ED9EBA1;
    } else if (Index < 60) {
      F = (B & C) | (B & D) | (C & D);
      K = 0x8F1BBCDC;
    } else {
      F = B ^ C ^ D;
      K = 0xCA62C1D6;
    }
    UINT32 Next = RotateLeft(A, 5) + F + E + K + W[Index];
    E = D;
    D = C;
    C = RotateLeft(B, 30);
    B = A;
    A = Next;
  }
  // Adding the working values to the old state, instead of replacing it, chains each block to the
  // ones before.
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
  State[4] += E;
}

}  // namespace

void Sha1Init(Sha1Context *Context) {
  Context->State[0] = 0x67452301;
  Context->State[1] = 0xEFCDAB89;
  Context->State[2] = 0x98BADCFE;
  Context->State[3] = 0x10325476;
  Context->State[4] = 0xC3D2E1F0;
  Context->Length = 0;
  Context->Used = 0;
}

// Accepts data in pieces of any size. With 60 bytes held and 10 arriving, 4 complete the block,
// which is compressed, and the other 6 start the next one. Used is therefore below 64 between
// calls.
void Sha1Update(Sha1Context *Context, const void *Data, UINTN Length) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  Context->Length += Length;
  while (Length > 0) {
    UINT32 Take = 64 - Context->Used;
    if (Take > Length) {
      Take = static_cast<UINT32>(Length);
    }
    CopyBytes(Context->Block + Context->Used, Bytes, Take);
    Context->Used += Take;
    Bytes += Take;
    Length -= Take;
    if (Context->Used == 64) {
      Compress(Context->State, Context->Block);
      Context->Used = 0;
    }
  }
}

// For a 3-byte message, 0x80 brings Used to 4, zeros bring it to 56, and the bit length 24 in 8
// bytes completes the block. With 60 bytes held, the padding fills that block and runs on into
// another.
void Sha1Final(Sha1Context *Context, UINT8 Digest[20]) {
  UINT64 Bits = Context->Length * 8;
  UINT8 Pad = 0x80;
  UINT64 Length = Context->Length;
  Sha1Update(Context, &Pad, 1);
  Pad = 0;
  while (Context->Used != 56) {
    Sha1Update(Context, &Pad, 1);
  }
  UINT8 Tail[8];
  for (UINT32 Index = 0; Index < 8; Index++) {
    Tail[Index] = static_cast<UINT8>(Bits >> (56 - 8 * Index));
  }
  Sha1Update(Context, Tail, 8);
  // The padding calls raised Length, so the message length is put back. The state stays padded,
  // and a new message needs Sha1Init.
  Context->Length = Length;
  for (UINT32 Index = 0; Index < 20; Index++) {
    Digest[Index] = static_cast<UINT8>(Context->State[Index / 4] >> (24 - 8 * (Index % 4)));
  }
}

}  // namespace machine
