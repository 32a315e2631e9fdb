// Types for memory accesses at any address. Buffers handed to the memory and
// GUID routines have no alignment guarantee and may be accessed through other
// types as well, so word-sized loads and stores go through these.
#pragma once

#include <BaseLib/BaseLib.h>

typedef UINTN __attribute__((may_alias, aligned(1))) UnalignedWord;
typedef UINT32 __attribute__((may_alias, aligned(1))) UnalignedUint32;

static_assert(alignof(UnalignedWord) == 1 && sizeof(UnalignedWord) == sizeof(UINTN));
static_assert(alignof(UnalignedUint32) == 1 && sizeof(UnalignedUint32) == 4);
