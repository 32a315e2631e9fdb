// The base library: text formatting, memory, string and pool routines.
//
// Every image links its own copy. The x86-64 variant (BaseLibX64, the copy of
// SetupFormsDxe) and the IA-32 variant (BaseLibIa32, the copies of
// FatRecoveryPei and TcgMeasurePei) carry different sets of routines; each
// declaration below says which. A routine that a variant does not carry is
// simply absent from that library, so using it there fails to link.
#pragma once

#include <Uefi/UefiSpec.h>

// ============================================================================
// Print formatting
// ============================================================================

// Flag bits of the formatting engine. Callers pass only FORMAT_UNICODE_OUTPUT
// and FORMAT_UNICODE_FORMAT (or none); the others are the engine's own state.
constexpr UINTN FORMAT_LEFT_JUSTIFY = 0x0001;
constexpr UINTN FORMAT_SIGN_PREFIX = 0x0002;
constexpr UINTN FORMAT_BLANK_PREFIX = 0x0004;
constexpr UINTN FORMAT_SEPARATORS = 0x0008;
constexpr UINTN FORMAT_LONG_ARGUMENT = 0x0010;
constexpr UINTN FORMAT_ZERO_PAD = 0x0020;
constexpr UINTN FORMAT_UNICODE_OUTPUT = 0x0040;
constexpr UINTN FORMAT_HEX = 0x0080;
constexpr UINTN FORMAT_UNICODE_FORMAT = 0x0100;
constexpr UINTN FORMAT_WIDTH_GIVEN = 0x0200;
constexpr UINTN FORMAT_UNICODE_ARGUMENT = 0x0400;
constexpr UINTN FORMAT_PRECISION_GIVEN = 0x0800;
constexpr UINTN FORMAT_REVERSED_DIGITS = 0x1000;
constexpr UINTN FORMAT_UNSIGNED = 0x4000;

// Formats into a UTF-16 buffer of BufferSize bytes (an odd count rounds down).
// Returns the characters stored before the NUL. Both variants.
UINTN EFIAPI FormatUnicode(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// Formats into an ASCII buffer of BufferSize characters. X64 only.
UINTN EFIAPI FormatAscii(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);

// Formats with the given caller flags; BufferSize in characters. Both variants.
UINTN EFIAPI FormatWithFlags(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, ...);

// The engine behind the three above. Both variants.
UINTN EFIAPI FormatEngine(void *Buffer, UINTN BufferSize, UINTN Flags, const void *Format, VA_LIST Arguments);

// Value as decimal (or hexadecimal with 0x80) UTF-16 text; Flags 0x08
// separators, 0x20 zero padding, 0x80 hexadecimal. Width 0 means 37. X64 only.
UINTN ValueToUnicode(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width);

// Writes Count copies of Character (none for Count <= 0) at Position, never at
// or beyond End; Step 2 stores both bytes of the character. Returns the new
// position. Both variants.
UINT8 *FillChars(UINT8 *Position, UINT8 *End, INTN Count, UINT16 Character, UINTN Step);

// ============================================================================
// Memory routines (both variants)
// ============================================================================

void *CopyBytes(void *Dest, const void *Src, UINTN Length);
void *ZeroBytes(void *Buffer, UINTN Length);
void *FillBytes(void *Buffer, UINTN Length, UINT8 Value);
INTN CompareBytes(const void *A, const void *B, UINTN Length);

// ============================================================================
// Strings
// ============================================================================

// Longest string the bounded routines accept or count, in characters.
constexpr UINTN MAX_STRING_CHARACTERS = 1000000;

// Characters before the NUL, counting at most Limit; no character at or
// beyond String + Limit is read. Both variants (header only).
template <typename Char>
[[nodiscard]] inline UINTN BoundedLength(const Char *String, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Characters before the NUL; NULL gives 0; counting stops at
// MAX_STRING_CHARACTERS. X64 only.
UINTN StrLength(const CHAR16 *String);

// Characters before the NUL, unbounded; String must not be NULL. IA-32 only.
UINTN StrLengthRaw(const CHAR16 *String);

// Bounded copy, append and ASCII-to-UTF-16 widening; DestMax in characters.
// The destination is untouched on every failure. X64 only.
[[nodiscard]] EFI_STATUS StrCopySafe(CHAR16 *Dest, UINTN DestMax, const CHAR16 *Src);
[[nodiscard]] EFI_STATUS StrAppendSafe(CHAR16 *Dest, UINTN DestMax, const CHAR16 *Src);
[[nodiscard]] EFI_STATUS AsciiToUnicodeSafe(const CHAR8 *Src, CHAR16 *Dest, UINTN DestMax);

// ============================================================================
// Boot-services pool, variables and notifications (X64 only)
// ============================================================================

// The service tables of the running driver, set once by InitializeDriverServices
// from the driver's entry point before any routine below is used.
extern EFI_SYSTEM_TABLE *DriverSystemTable;
extern EFI_BOOT_SERVICES *DriverBootServices;
extern EFI_RUNTIME_SERVICES *DriverRuntimeServices;
void InitializeDriverServices(EFI_SYSTEM_TABLE *SystemTable);

// Pool memory of type EfiBootServicesData; NULL when the allocation fails.
// The caller owns the memory and releases it with FreeAndClear.
[[nodiscard]] void *AllocPool(UINTN Size);
[[nodiscard]] void *AllocZeroed(UINTN Size);
[[nodiscard]] void *AllocCopy(UINTN Size, const void *Src);

// Frees the pool pointer held in Slot and sets the slot to NULL; a NULL slot
// or a NULL pointer in it does nothing.
void FreeAndClear(void **Slot);
template <typename T>
inline void FreeAndClear(T **Slot) {
  FreeAndClear(reinterpret_cast<void **>(Slot));
}

// Allocates Size zeroed bytes into an empty slot.
[[nodiscard]] EFI_STATUS AllocZeroedInto(void **Slot, UINTN Size);
template <typename T>
[[nodiscard]] inline EFI_STATUS AllocZeroedInto(T **Slot, UINTN Size) {
  return AllocZeroedInto(reinterpret_cast<void **>(Slot), Size);
}

// Reads a whole variable into new pool memory. Never hands out a buffer
// together with an error status.
[[nodiscard]] EFI_STATUS ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *Guid, void **Data, UINTN *Size);

// Registers NotifyFunction (at TPL_CALLBACK) for installations of
// ProtocolGuid. The Tpl argument is not used.
EFI_STATUS CreateProtocolNotify(const EFI_GUID *ProtocolGuid, EFI_TPL Tpl, EFI_EVENT_NOTIFY NotifyFunction,
                                void *NotifyContext, void **Registration);

// ============================================================================
// TPM helpers (IA-32 only)
// ============================================================================

UINT32 ByteSwap32(UINT32 Value);
EFI_GUID *CopyGuidValue(EFI_GUID *Dest, const EFI_GUID *Src);
BOOLEAN GuidEqual(const EFI_GUID *A, const EFI_GUID *B);
