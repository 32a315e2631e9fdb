// Configuration strings and the forms browser's uncommitted store data: the
// routing header of a configuration string, the hexadecimal decoders behind
// it, and the helpers through which question handlers read and replace the
// browser's pending copy of a variable store.
#pragma once

#include <BaseLib/BaseLib.h>
#include <Protocol/FormBrowser2.h>

// Put in front of header-less browser results so the config-routing protocol
// accepts them; cut off again before results go back to the browser.
inline constexpr CHAR16 PlaceholderConfigHeader[] = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00";
constexpr UINTN PLACEHOLDER_HEADER_LENGTH = ArrayCount(PlaceholderConfigHeader) - 1;
static_assert(PLACEHOLDER_HEADER_LENGTH == 55);

// Character positions of the header fields, read by position only.
constexpr UINTN CONFIG_GUID_FIELD = 5;          // 32 hexadecimal digits
constexpr UINTN CONFIG_GUID_DIGITS = 32;
constexpr UINTN CONFIG_GUID_SEPARATOR = 37;     // '&'
constexpr UINTN CONFIG_NAME_FIELD = 43;         // hexadecimal name up to the next '&'

// Reads the vendor GUID and the variable name from the header of
// ConfigString. On success *Name is a new pool string that the caller frees;
// after a failure *Name is NULL or a partly decoded pool string, which the
// caller also frees. ConfigString is never written.
[[nodiscard]] EFI_STATUS ParseConfigHeader(const CHAR16 *ConfigString, EFI_GUID *Guid, CHAR16 **Name);

// Decodes a name given as four hexadecimal digits per character into
// Buffer, NUL-terminated. *BufferSize: bytes available in, bytes needed out.
[[nodiscard]] EFI_STATUS DecodeConfigName(CHAR16 *Buffer, UINTN *BufferSize, const CHAR16 *HexName);

// Decodes the leading hexadecimal digits of Hex into bytes, two digits per
// byte, high nibble first. *Length: bytes available in, bytes needed out;
// *DigitCount (optional) receives the number of digits.
[[nodiscard]] EFI_STATUS DecodeHexDigits(UINT8 *Buffer, UINTN *Length, const CHAR16 *Hex, UINTN *DigitCount);

// The first "OFFSET" in ConfigString, or NULL.
const CHAR16 *FindOffsetElement(const CHAR16 *ConfigString);

// The browser's results for a store as a new pool string (SetResults NULL), or
// hands SetResults to the browser as the store's new values and returns it.
// NULL on any failure.
CHAR16 *CallFormBrowser(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, CHAR16 *SetResults);

// Fills Block (BlockSize bytes) from the browser's pending copy of a store.
BOOLEAN GetBrowserStore(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BlockSize, UINT8 *Block);

// Hands Block (BlockSize bytes) to the browser as the store's whole content.
BOOLEAN SetBrowserStore(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BlockSize,
                        const UINT8 *Block);

// The located forms browser, cached for the life of the driver.
extern EFI_FORM_BROWSER2_PROTOCOL *FormBrowserService;
