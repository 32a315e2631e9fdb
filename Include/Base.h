// Fundamental types of the firmware tree, for both the x86-64 and the IA-32
// targets, the firmware build and the host builds alike.
//
// Only compiler built-ins are used here: firmware code is compiled without any
// standard library headers, so nothing below may include one.
#pragma once

#if !defined(__x86_64__) && !defined(__i386__)
#error "the firmware tree targets x86-64 and IA-32 only"
#endif

using UINT8 = unsigned char;
using INT8 = signed char;
using UINT16 = unsigned short;
using INT16 = short;
using UINT32 = unsigned int;
using INT32 = int;
// 64-bit integers are 8-byte aligned inside records on both targets, as the
// UEFI IA-32 binding requires; the i386 Linux ABI of the 32-bit host build
// would otherwise align them to 4 and give records other layouts than the
// firmware images have.
using UINT64 [[gnu::aligned(8)]] = unsigned long long;
using INT64 [[gnu::aligned(8)]] = long long;
using UINTN = __UINTPTR_TYPE__;
using INTN = __INTPTR_TYPE__;
using BOOLEAN = UINT8;
using CHAR8 = char;
using CHAR16 = char16_t;  // UTF-16 code unit; u"..." literals are CHAR16 strings
using VOID = void;

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4 &&
              sizeof(UINT64) == 8);
static_assert(sizeof(UINTN) == sizeof(void *) && sizeof(INTN) == sizeof(void *));
static_assert(sizeof(CHAR16) == 2);
static_assert(alignof(UINT64) == 8 && alignof(INT64) == 8);

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

#ifndef NULL
#define NULL nullptr
#endif

// The UEFI calling convention: the Microsoft x64 convention on x86-64, cdecl on
// IA-32. Every service table entry, protocol and PPI member uses it, on every
// build, so the emulator's services and the firmware images agree.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#else
#define EFIAPI __attribute__((cdecl))
#endif

// Variable argument lists of EFIAPI functions. On x86-64 these are the
// Microsoft-convention lists (every argument one 8-byte slot); on IA-32 the
// ordinary cdecl stack list (4-byte slots, 8 for 64-bit values).
#if defined(__x86_64__)
using VA_LIST = __builtin_ms_va_list;
#define VA_START(List, Last) __builtin_ms_va_start(List, Last)
#define VA_END(List) __builtin_ms_va_end(List)
#define VA_COPY(Dest, Src) __builtin_ms_va_copy(Dest, Src)
#else
using VA_LIST = __builtin_va_list;
#define VA_START(List, Last) __builtin_va_start(List, Last)
#define VA_END(List) __builtin_va_end(List)
#define VA_COPY(Dest, Src) __builtin_va_copy(Dest, Src)
#endif
#define VA_ARG(List, Type) __builtin_va_arg(List, Type)

#define OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)

// Number of elements of a fixed array, usable in constant expressions.
template <typename T, UINTN N>
constexpr UINTN ArrayCount(const T (&)[N]) {
  return N;
}

template <typename T>
constexpr T MinValue(T A, T B) {
  return A < B ? A : B;
}

template <typename T>
constexpr T MaxValue(T A, T B) {
  return A > B ? A : B;
}
