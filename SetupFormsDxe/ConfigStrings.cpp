// Configuration-string headers and the forms browser's uncommitted store
// data. Every string handled here may come from any caller, so each scan is
// bounded by the string's own terminator (at most MAX_STRING_CHARACTERS) and
// nothing is ever written into a caller's string.
#include "ConfigStrings.h"

#include "SetupFormsDxe.h"

EFI_FORM_BROWSER2_PROTOCOL *FormBrowserService = nullptr;

namespace {

// The value of a hexadecimal digit, or -1.
constexpr INT32 HexDigitValue(CHAR16 Character) {
  if (Character >= u'0' && Character <= u'9') {
    return Character - u'0';
  }
  if (Character >= u'a' && Character <= u'f') {
    return Character - u'a' + 10;
  }
  if (Character >= u'A' && Character <= u'F') {
    return Character - u'A' + 10;
  }
  return -1;
}

// Decodes Groups four-digit groups of HexName into Buffer (room for
// Groups + 1 characters) and terminates it. Each group is decoded on its own
// copy, so a group's digits never run into the next group.
void DecodeNameGroups(CHAR16 *Buffer, const CHAR16 *HexName, UINTN Groups) {
  for (UINTN Index = 0; Index < Groups; Index++) {
    CHAR16 Group[5] = {HexName[4 * Index], HexName[4 * Index + 1], HexName[4 * Index + 2], HexName[4 * Index + 3],
                       0};
    // Only the leading digits of a group are decoded; the bytes they do not
    // reach stay 0.
    UINT8 Bytes[2] = {0, 0};
    UINTN Length = sizeof(Bytes);
    (void)DecodeHexDigits(Bytes, &Length, Group, nullptr);
    // The first two digits are the high byte: swapping puts the character
    // into memory little-endian.
    Buffer[Index] = static_cast<CHAR16>((static_cast<UINT16>(Bytes[0]) << 8) | Bytes[1]);
  }
  Buffer[Groups] = 0;
}

// DecodeConfigName over exactly Characters characters of HexName, which need
// not be terminated there.
EFI_STATUS DecodeConfigNameCounted(CHAR16 *Buffer, UINTN *BufferSize, const CHAR16 *HexName, UINTN Characters) {
  UINTN Groups = Characters / 4;
  UINTN Needed = Groups * sizeof(CHAR16) + sizeof(CHAR16);
  UINTN Available = *BufferSize;
  *BufferSize = Needed;
  if (Available < Needed) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DecodeNameGroups(Buffer, HexName, Groups);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS DecodeHexDigits(UINT8 *Buffer, UINTN *Length, const CHAR16 *Hex, UINTN *DigitCount) {
  if (Length == nullptr || Hex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Digits = 0;
  while (Digits < MAX_STRING_CHARACTERS && HexDigitValue(Hex[Digits]) >= 0) {
    Digits++;
  }
  UINTN Needed = (Digits + 1) / 2;
  if (DigitCount != nullptr) {
    *DigitCount = Digits;
  }
  if (Needed > *Length) {
    *Length = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr && Needed != 0) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < Digits; Index++) {
    UINT8 Nibble = static_cast<UINT8>(HexDigitValue(Hex[Index]));
    if ((Index & 1) == 0) {
      Buffer[Index / 2] = static_cast<UINT8>(Nibble << 4);
    } else {
      Buffer[Index / 2] = static_cast<UINT8>(Buffer[Index / 2] | Nibble);
    }
  }
  *Length = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS DecodeConfigName(CHAR16 *Buffer, UINTN *BufferSize, const CHAR16 *HexName) {
  if (BufferSize == nullptr || HexName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return DecodeConfigNameCounted(Buffer, BufferSize, HexName, StrLength(HexName));
}

EFI_STATUS ParseConfigHeader(const CHAR16 *ConfigString, EFI_GUID *Guid, CHAR16 **Name) {
  if (Guid == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Name = nullptr;
  UINTN Length = StrLength(ConfigString);
  if (Length <= CONFIG_NAME_FIELD || ConfigString[CONFIG_GUID_SEPARATOR] != u'&') {
    return EFI_INVALID_PARAMETER;
  }

  // The GUID field is decoded from its own terminated copy, so the decoding
  // never reads past it; bytes that its digits do not reach keep their value.
  CHAR16 GuidField[CONFIG_GUID_DIGITS + 1];
  CopyBytes(GuidField, ConfigString + CONFIG_GUID_FIELD, CONFIG_GUID_DIGITS * sizeof(CHAR16));
  GuidField[CONFIG_GUID_DIGITS] = 0;
  UINTN GuidLength = sizeof(EFI_GUID);
  if (DecodeHexDigits(reinterpret_cast<UINT8 *>(Guid), &GuidLength, GuidField, nullptr) != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }

  UINTN End = CONFIG_NAME_FIELD;
  while (End < Length && ConfigString[End] != u'&') {
    End++;
  }
  if (End == Length) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Characters = End - CONFIG_NAME_FIELD;
  UINTN BufferSize = Characters * sizeof(CHAR16) + sizeof(CHAR16);
  *Name = static_cast<CHAR16 *>(AllocPool(BufferSize));
  if (*Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (DecodeConfigNameCounted(*Name, &BufferSize, ConfigString + CONFIG_NAME_FIELD, Characters) != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  // A group that decodes to a NUL character would cut the name short, so the
  // string would reach the variable named by the characters before it. A
  // variable name holds no NUL: such a header names no variable.
  if (StrLength(*Name) != Characters / 4) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

const CHAR16 *FindOffsetElement(const CHAR16 *ConfigString) {
  static constexpr CHAR16 Keyword[] = u"OFFSET";
  constexpr UINTN KeywordLength = ArrayCount(Keyword) - 1;
  UINTN Length = StrLength(ConfigString);
  for (UINTN Start = 0; Start + KeywordLength <= Length; Start++) {
    UINTN Matched = 0;
    while (Matched < KeywordLength && ConfigString[Start + Matched] == Keyword[Matched]) {
      Matched++;
    }
    if (Matched == KeywordLength) {
      return ConfigString + Start;
    }
  }
  return nullptr;
}

CHAR16 *CallFormBrowser(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, CHAR16 *SetResults) {
  if (FormBrowserService == nullptr) {
    void *Interface = nullptr;
    if (DriverBootServices->LocateProtocol(&FormBrowser2ProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
        Interface == nullptr) {
      return nullptr;
    }
    FormBrowserService = static_cast<EFI_FORM_BROWSER2_PROTOCOL *>(Interface);
  }

  if (SetResults != nullptr) {
    UINTN Size = 0;
    EFI_STATUS Status =
        FormBrowserService->BrowserCallback(FormBrowserService, &Size, SetResults, FALSE, VariableGuid, VariableName);
    return Status == EFI_SUCCESS ? SetResults : nullptr;
  }

  CHAR16 Dummy[1] = {0};
  UINTN Size = 0;
  EFI_STATUS Status =
      FormBrowserService->BrowserCallback(FormBrowserService, &Size, Dummy, TRUE, VariableGuid, VariableName);
  if (Status == EFI_SUCCESS) {
    return static_cast<CHAR16 *>(AllocZeroed(sizeof(CHAR16)));
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // One character more than the browser asked for, so the results are
  // terminated even when the browser fills its whole size.
  if (Size > MAX_STRING_CHARACTERS * sizeof(CHAR16)) {
    return nullptr;
  }
  auto *Results = static_cast<CHAR16 *>(AllocZeroed(Size + sizeof(CHAR16)));
  if (Results == nullptr) {
    return nullptr;
  }
  Status = FormBrowserService->BrowserCallback(FormBrowserService, &Size, Results, TRUE, VariableGuid, VariableName);
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&Results);
  }
  return Results;
}

BOOLEAN GetBrowserStore(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BlockSize, UINT8 *Block) {
  if (HiiConfigRoutingService == nullptr) {
    return FALSE;
  }
  CHAR16 *Results = CallFormBrowser(VariableGuid, VariableName, nullptr);
  if (Results == nullptr) {
    return FALSE;
  }
  UINTN ResponseSize = (StrLength(Results) + PLACEHOLDER_HEADER_LENGTH) * sizeof(CHAR16) + 4;
  auto *Response = static_cast<CHAR16 *>(AllocZeroed(ResponseSize));
  if (Response == nullptr) {
    FreeAndClear(&Results);
    return FALSE;
  }
  FormatUnicode(Response, ResponseSize, u"%s&%s", PlaceholderConfigHeader, Results);
  FreeAndClear(&Results);

  UINTN Size = BlockSize;
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = HiiConfigRoutingService->ConfigToBlock(HiiConfigRoutingService, Response, Block, &Size, &Progress);
  FreeAndClear(&Response);
  return EFI_ERROR(Status) ? FALSE : TRUE;
}

BOOLEAN SetBrowserStore(const EFI_GUID *VariableGuid, const CHAR16 *VariableName, UINTN BlockSize,
                        const UINT8 *Block) {
  if (HiiConfigRoutingService == nullptr) {
    return FALSE;
  }
  // The header, "&OFFSET=0&WIDTH=", sixteen digits and the terminator.
  constexpr UINTN RequestSize = PLACEHOLDER_HEADER_LENGTH * sizeof(CHAR16) + 66;
  auto *Request = static_cast<CHAR16 *>(AllocZeroed(RequestSize));
  if (Request == nullptr) {
    return FALSE;
  }
  FormatUnicode(Request, RequestSize, u"%s&OFFSET=0&WIDTH=%016LX", PlaceholderConfigHeader,
                static_cast<UINT64>(BlockSize));

  EFI_STRING Response = nullptr;
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status =
      HiiConfigRoutingService->BlockToConfig(HiiConfigRoutingService, Request, Block, BlockSize, &Response, &Progress);
  FreeAndClear(&Request);
  if (EFI_ERROR(Status)) {
    // A failed conversion hands out no string; whatever the pointer holds is
    // not ours to free.
    return FALSE;
  }
  if (Response == nullptr) {
    return FALSE;
  }
  // The browser gets the response from its OFFSET element on, without the
  // placeholder header and the '&' behind it. A response too short to have
  // one is refused rather than read past its end.
  constexpr UINTN BodyStart = PLACEHOLDER_HEADER_LENGTH + 1;
  CHAR16 *Accepted = nullptr;
  if (StrLength(Response) > BodyStart) {
    Accepted = CallFormBrowser(VariableGuid, VariableName, Response + BodyStart);
  }
  FreeAndClear(&Response);
  return Accepted != nullptr ? TRUE : FALSE;
}
