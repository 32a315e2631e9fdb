// HII package lists, strings and language selection: building and
// registering package lists, finding lists by GUID, reading language lists,
// choosing the best language and reading and writing strings.
#include <Guid/FormSets.h>
#include <Guid/GlobalVariable.h>

#include "SetupFormsDxe.h"

namespace {

// A package header packs a 24-bit length and an 8-bit type: bytes 4, 0, 0 give length 4, so this
// package is a bare header with no body.
constexpr UINT8 END_PACKAGE[4] = {4, 0, 0, EFI_HII_PACKAGE_END};
constexpr UINTN PACKAGE_LIST_HEADER_SIZE = sizeof(EFI_HII_PACKAGE_LIST_HEADER);

// Copies the leading length out bytewise, because a byte array promises no UINT32 alignment. The
// value counts its own four bytes, which AddPackageList subtracts.
UINT32 ArrayLength(const UINT8 *Array) {
  UINT32 Length;
  CopyBytes(&Length, Array, sizeof(Length));
  return Length;
}

UINTN AsciiLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length;
}

// The buffer is one zeroed byte longer than Length, so the copy is terminated even when Text is
// not. The caller frees it; null means the allocation failed.
CHAR8 *CopyAscii(const CHAR8 *Text, UINTN Length) {
  auto *Copy = static_cast<CHAR8 *>(AllocZeroed(Length + 1));
  if (Copy != nullptr) {
    CopyBytes(Copy, Text, Length);
  }
  return Copy;
}

// RFC 4646 search for one requested language: the first supported code that
// starts with the request, else with the request shortened at its last '-'.
CHAR8 *MatchRfc4646(const CHAR8 *Supported, const CHAR8 *Requested) {
  // Stopping at ';' lets a whole language list be passed as the request: only its first code is
  // then searched.
  UINTN Prefix = 0;
  while (Requested[Prefix] != 0 && Requested[Prefix] != ';') {
    Prefix++;
  }
  // Each round scans the full supported list before the request is shortened. With "fr-FR;en-GB"
  // and request "en-US", Prefix 5 finds nothing, then Prefix 2 ("en") matches and "en-GB" is
  // returned.
  while (Prefix != 0) {
    const CHAR8 *Code = Supported;
    for (;;) {
      while (*Code == ';') {
        Code++;
      }
      if (*Code == 0) {
        break;
      }
      UINTN Length = 0;
      while (Code[Length] != 0 && Code[Length] != ';') {
        Length++;
      }
      // The length test comes first so the comparison stays inside this code. The full supported
      // code is returned, not the shortened request.
      if (Length >= Prefix && CompareBytes(Code, Requested, Prefix) == 0) {
        return CopyAscii(Code, Length);
      }
      Code += Length;
    }
    // For "zh-Hant-TW" Prefix goes from 10 to 8, just behind the second '-', and the step below
    // makes it 7, "zh-Hant". With no '-' left it reaches 0 and the search ends.
    while (Prefix != 0 && Requested[Prefix - 1] != '-') {
      Prefix--;
    }
    if (Prefix != 0) {
      Prefix--;  // drop the '-' itself
    }
  }
  return nullptr;
}

// ISO 639-2 search: Supported is a run of three-letter codes.
CHAR8 *MatchIso639(const CHAR8 *Supported, const CHAR8 *Requested) {
  // A request shorter than three letters is compared over its own length, so "en" matches "eng".
  // Empty requests are skipped earlier by MatchBestLanguage.
  UINTN Compare = MinValue<UINTN>(AsciiLength(Requested), 3);
  UINTN SupportedLength = AsciiLength(Supported);
  for (UINTN Offset = 0; Offset + 3 <= SupportedLength; Offset += 3) {
    if (CompareBytes(Supported + Offset, Requested, Compare) == 0) {
      return CopyAscii(Supported + Offset, 3);
    }
  }
  return nullptr;
}

}  // namespace

// Every variable argument points to a UINT32 length followed by packages, and a null pointer must
// end the arguments. They are walked twice, first to size the list and then to copy. Null is
// returned on any failure.
EFI_HII_HANDLE EFIAPI AddPackageList(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...) {
  if (PackageListGuid == nullptr || HiiDatabaseService == nullptr) {
    return nullptr;
  }
  // 1. The total size of the packages of all arrays.
  VA_LIST Args;
  VA_START(Args, DeviceHandle);
  // 64 bits wide, so adding 32-bit lengths cannot wrap before the range check below.
  UINT64 Sum = 0;
  bool Malformed = false;
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != nullptr; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 Length = ArrayLength(Array);
    if (Length < sizeof(UINT32)) {
      Malformed = true;  // an array shorter than its own length field
    } else {
      Sum += Length - sizeof(UINT32);
    }
  }
  VA_END(Args);
  // Sum is 0 both without arrays and when arrays hold nothing but their length field. The upper
  // bound keeps ListSize within the 32-bit PackageLength.
  if (Sum == 0 || Malformed || Sum > 0xFFFFFFFFull - PACKAGE_LIST_HEADER_SIZE - sizeof(END_PACKAGE)) {
    return nullptr;
  }

  // 2, 3. Header, the packages in argument order, the end package.
  UINTN ListSize = static_cast<UINTN>(Sum) + PACKAGE_LIST_HEADER_SIZE + sizeof(END_PACKAGE);
  auto *List = static_cast<UINT8 *>(AllocZeroed(ListSize));
  if (List == nullptr) {
    return nullptr;
  }
  auto *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  CopyBytes(&Header->PackageListGuid, PackageListGuid, sizeof(EFI_GUID));
  Header->PackageLength = static_cast<UINT32>(ListSize);
  UINT8 *Position = List + PACKAGE_LIST_HEADER_SIZE;
  // The first pass used up the argument list, so it is started again.
  VA_START(Args, DeviceHandle);
  for (const UINT8 *Array = VA_ARG(Args, const UINT8 *); Array != nullptr; Array = VA_ARG(Args, const UINT8 *)) {
    UINT32 Length = ArrayLength(Array) - sizeof(UINT32);
    CopyBytes(Position, Array + sizeof(UINT32), Length);
    Position += Length;
  }
  VA_END(Args);
  CopyBytes(Position, END_PACKAGE, sizeof(END_PACKAGE));

  // 4. Register it.
  EFI_HII_HANDLE Handle = nullptr;
  if (HiiDatabaseService->NewPackageList(HiiDatabaseService, Header, DeviceHandle, &Handle) != EFI_SUCCESS) {
    Handle = nullptr;
  }
  FreeAndClear(&List);
  return Handle;
}

// Asks for the size with an empty buffer, then exports the whole list just to read the GUID in its
// header. Guid is written only when the second export succeeds.
EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE Handle, EFI_GUID *Guid) {
  if (HiiDatabaseService == nullptr || Guid == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  EFI_STATUS Status = HiiDatabaseService->ExportPackageLists(HiiDatabaseService, Handle, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  auto *List = static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(AllocZeroed(Size));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = HiiDatabaseService->ExportPackageLists(HiiDatabaseService, Handle, &Size, List);
  if (Status == EFI_SUCCESS) {
    CopyBytes(Guid, &List->PackageListGuid, sizeof(EFI_GUID));
  }
  FreeAndClear(&List);
  return Status;
}

// A null GUID selects all package lists. The result is a null-terminated array the caller frees;
// no match gives null, not an empty array.
EFI_HII_HANDLE *FindHiiHandles(const EFI_GUID *PackageListGuid) {
  if (HiiDatabaseService == nullptr) {
    return nullptr;
  }
  UINTN Size = 0;
  EFI_HII_HANDLE Probe = nullptr;
  if (HiiDatabaseService->ListPackageLists(HiiDatabaseService, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &Probe) !=
      EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // One slot more than reported, so the array ends with NULL.
  auto *Handles = static_cast<EFI_HII_HANDLE *>(AllocZeroed(Size + sizeof(EFI_HII_HANDLE)));
  if (Handles == nullptr) {
    return nullptr;
  }
  if (HiiDatabaseService->ListPackageLists(HiiDatabaseService, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Handles) !=
      EFI_SUCCESS) {
    FreeAndClear(&Handles);
    return nullptr;
  }
  if (PackageListGuid == nullptr) {
    return Handles;
  }
  UINTN Count = Size / sizeof(EFI_HII_HANDLE);
  UINTN Kept = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_GUID Guid;
    if (GetPackageListGuid(Handles[Index], &Guid) == EFI_SUCCESS &&
        CompareBytes(&Guid, PackageListGuid, sizeof(EFI_GUID)) == 0) {
      // Matches are moved forward in place. Kept never exceeds Index, so only slots already read
      // are overwritten: if B and C match in A, B, C, they land in slots 0 and 1 and the null goes
      // to slot 2.
      Handles[Kept++] = Handles[Index];
    }
  }
  if (Kept == 0) {
    FreeAndClear(&Handles);
    return nullptr;
  }
  Handles[Kept] = nullptr;
  return Handles;
}

CHAR8 *GetSupportedLanguages(EFI_HII_HANDLE Handle) {
  if (HiiStringService == nullptr) {
    return nullptr;
  }
  // Size is 0 for the first call, so Dummy only supplies a non-null address while the needed size
  // is asked for.
  CHAR8 Dummy[8];
  UINTN Size = 0;
  if (HiiStringService->GetLanguages(HiiStringService, Handle, Dummy, &Size) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  auto *Languages = static_cast<CHAR8 *>(AllocZeroed(Size));
  if (Languages == nullptr) {
    return nullptr;
  }
  if (HiiStringService->GetLanguages(HiiStringService, Handle, Languages, &Size) != EFI_SUCCESS) {
    FreeAndClear(&Languages);
    return nullptr;
  }
  return Languages;
}

// The requests are tried in argument order, so earlier ones take priority, and a null CHAR8
// pointer must end them. The caller frees the returned code.
CHAR8 *EFIAPI MatchBestLanguage(const CHAR8 *Supported, UINTN Iso639Mode, ...) {
  if (Supported == nullptr) {
    return nullptr;
  }
  VA_LIST Args;
  VA_START(Args, Iso639Mode);
  CHAR8 *Best = nullptr;
  for (const CHAR8 *Requested = VA_ARG(Args, const CHAR8 *); Requested != nullptr && Best == nullptr;
       Requested = VA_ARG(Args, const CHAR8 *)) {
    // An empty request is passed over without ending the list, so callers can hand in "" for a
    // preference they lack.
    if (Requested[0] == 0) {
      continue;
    }
    Best = Iso639Mode ? MatchIso639(Supported, Requested) : MatchRfc4646(Supported, Requested);
  }
  VA_END(Args);
  return Best;
}

// With StringId 0 the first writable language creates the string, and the id it yields is used to
// set the text in the remaining languages. Returns 0 when a write fails or no language was
// writable.
EFI_STRING_ID UpdateStringAllLanguages(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR16 *String) {
  CHAR8 *Languages = GetSupportedLanguages(Handle);
  if (Languages == nullptr) {
    return 0;
  }
  EFI_STRING_ID Id = StringId;
  EFI_STATUS Status = EFI_SUCCESS;
  bool Wrote = false;
  CHAR8 Code[64];
  for (const CHAR8 *Cursor = Languages; *Cursor != 0 && !EFI_ERROR(Status);) {
    UINTN Length = 0;
    while (Cursor[Length] != 0 && Cursor[Length] != ';') {
      Length++;
    }
    // Steps over a ';' but not over the terminator, so the loop condition still sees the end of
    // the list.
    const CHAR8 *Next = Cursor + Length + (Cursor[Length] == ';' ? 1 : 0);
    // Codes of the configuration-keyword namespace are never written, and a
    // code too long for any language tag is not one of ours.
    bool Keyword = Length >= 6 && CompareBytes(Cursor, "x-UEFI", 6) == 0;
    // The strict comparison keeps one byte of Code free for the terminator: at most 63 characters
    // are copied.
    if (Length != 0 && Length < sizeof(Code) && !Keyword) {
      CopyBytes(Code, Cursor, Length);
      Code[Length] = 0;
      if (Id == 0) {
        Status = HiiStringService->NewString(HiiStringService, Handle, &Id, Code, nullptr, String, nullptr);
      } else {
        Status = HiiStringService->SetString(HiiStringService, Handle, Id, Code, String, nullptr);
      }
      Wrote = true;
    }
    Cursor = Next;
  }
  FreeAndClear(&Languages);
  return (EFI_ERROR(Status) || !Wrote) ? 0 : Id;
}

// Tries Language, then the platform language, then the first code of the supported list. The
// caller frees the string; null means it could not be read.
CHAR16 *GetLocalizedString(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId, const CHAR8 *Language) {
  CHAR8 *Supported = GetSupportedLanguages(Handle);
  if (Supported == nullptr) {
    return nullptr;
  }
  // PlatformLang as a terminated text, whatever its stored form.
  CHAR8 *PlatformLang = nullptr;
  void *Stored = nullptr;
  UINTN StoredSize = 0;
  if (ReadVariableAlloc(u"PlatformLang", &GlobalVariableGuid, &Stored, &StoredSize) == EFI_SUCCESS) {
    // StoredSize is the byte count of the variable, which may lack a terminator; CopyAscii adds
    // one.
    PlatformLang = CopyAscii(static_cast<const CHAR8 *>(Stored), StoredSize);
  }
  FreeAndClear(&Stored);

  CHAR8 *Best = MatchBestLanguage(Supported, FALSE, Language != nullptr ? Language : "",
                                  PlatformLang != nullptr ? PlatformLang : "", Supported,
                                  static_cast<const CHAR8 *>(nullptr));
  CHAR16 *String = nullptr;
  if (Best != nullptr) {
    UINTN Size = 0;
    if (HiiStringService->GetString(HiiStringService, Best, Handle, StringId, nullptr, &Size, nullptr) ==
        EFI_BUFFER_TOO_SMALL) {
      String = static_cast<CHAR16 *>(AllocZeroed(Size));
      if (String != nullptr &&
          HiiStringService->GetString(HiiStringService, Best, Handle, StringId, String, &Size, nullptr) != EFI_SUCCESS) {
        FreeAndClear(&String);
      }
    }
  }
  FreeAndClear(&Supported);
  FreeAndClear(&PlatformLang);
  FreeAndClear(&Best);
  return String;
}

// The first attempt can settle on a language in which this id has no text, hence the second one
// with "en-US" in front.
CHAR16 *GetStringOrEnglish(EFI_HII_HANDLE Handle, EFI_STRING_ID StringId) {
  CHAR16 *String = GetLocalizedString(Handle, StringId, nullptr);
  if (String == nullptr) {
    String = GetLocalizedString(Handle, StringId, "en-US");
  }
  return String;
}

// Looks the package list up anew on each call and uses the first handle found. Only the handle
// array is freed here; the string belongs to the caller.
CHAR16 *GetDialogString(EFI_STRING_ID StringId) {
  EFI_HII_HANDLE *Handles = FindHiiHandles(&SetupStringsPackageListGuid);
  if (Handles == nullptr) {
    return nullptr;
  }
  CHAR16 *String = GetStringOrEnglish(Handles[0], StringId);
  FreeAndClear(&Handles);
  return String;
}
