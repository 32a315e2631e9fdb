// Text forms the emulator and the front end print and parse: GUIDs, hex
// bytes, UTF-16 strings and outside text made safe to print.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The text of a GUID in the registry form, upper case:
// 4D2B0B66-3C1E-4115-B810-30EF8669EB08.
std::string GuidText(const EFI_GUID &Guid);
// Parses that form (either case); nothing when the text is not a GUID.
std::optional<EFI_GUID> ParseGuid(const std::string &Text);

enum class HexCase { Lower, Upper };
// Two hex digits per byte, no separators.
std::string HexText(const UINT8 *Data, size_t Length, HexCase Case = HexCase::Lower);

// UTF-16 to UTF-8 and back (unpaired surrogates become U+FFFD).
std::string Utf8FromUtf16(const std::u16string &Text);
std::u16string Utf16FromUtf8(const std::string &Text);

// The terminal columns a character takes: 2 for the wide characters (Han,
// kana, Hangul, the full-width forms), 1 for everything else.
size_t CharacterColumns(char16_t Character);
// The columns of a text, each character counted as CharacterColumns does.
size_t TextColumns(const std::u16string &Text);
// Strict UTF-8 to UTF-16 for text that is entered (answers, keys): nothing,
// with the byte offset of the first fault in *FaultAt, for an invalid byte,
// a truncated or overlong sequence (C0 80 is no NUL), an encoded surrogate,
// a code point above U+10FFFF, or a NUL anywhere.
std::optional<std::u16string> Utf16FromUtf8Strict(const std::string &Text, size_t *FaultAt = nullptr);

// Outside text (SMBIOS strings, variable names, answers, file contents) in a
// form that cannot forge a line or drive a terminal: valid UTF-8 stays as it
// is except for control characters (U+0000-U+001F, U+007F, U+0080-U+009F),
// which become \xHH for C0 and DEL and \u00HH for C1; every byte that is not
// part of valid UTF-8 (stray continuation bytes, truncated or overlong
// sequences, surrogates, values past U+10FFFF) becomes \xHH; a backslash
// becomes \\ so that an escape in the output always came from this function.
std::string PrintableText(std::string_view Text);

}  // namespace platform
