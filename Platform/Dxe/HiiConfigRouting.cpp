/*
 * Serves the UEFI config routing protocol by turning configuration strings into checked elements
 * and handing whole strings to drivers. Protocol calls enter through the Thunk functions, which
 * find the object behind the interface and forward to its methods. BlockToConfig and ConfigToBlock
 * share CheckBlockString, which parses the header and the elements before a store byte is read or
 * written. ExtractConfig and RouteConfig split a multi-string at its GUID keywords, look up the
 * driver by device path in FindRoute and pass it a copy of its part. Progress tells the caller how
 * far the string was accepted.
 */
#include "HiiConfigRouting.h"

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

HiiConfigRouting *ActiveRouting = nullptr;

// The -1 for other characters makes this the digit test as well: CountHexDigits counts while the
// result is not negative, so later conversions of counted digits need no check of their own.
int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') {
    return C - u'0';
  }
  if (C >= u'a' && C <= u'f') {
    return C - u'a' + 10;
  }
  if (C >= u'A' && C <= u'F') {
    return C - u'A' + 10;
  }
  return -1;
}

size_t CountHexDigits(std::u16string_view Text, size_t Position) {
  size_t Count = 0;
  while (Position + Count < Text.size() && HexValue(Text[Position + Count]) >= 0) {
    Count++;
  }
  return Count;
}

// Position may equal the text's length, where the empty remainder simply does not match, but must
// not exceed it, because substr throws then. Callers therefore test or consume characters before
// stepping forward.
bool HasKeyword(std::u16string_view Text, size_t Position, std::u16string_view Keyword) {
  return Text.substr(Position, Keyword.size()) == Keyword;
}

// A hexadecimal number of at most 64 significant bits; leading zeros do not count.
bool ParseNumber(std::u16string_view Text, size_t &Position, UINT64 &Value) {
  size_t Digits = CountHexDigits(Text, Position);
  if (Digits == 0) {
    return false;
  }
  size_t First = Position;
  size_t End = Position + Digits;
  // At least one digit stays, so 0000 reads as 0. The limit of 16 digits is applied after this,
  // which lets a 1F behind twenty zeros pass as 0x1F.
  while (First + 1 < End && Text[First] == u'0') {
    First++;
  }
  if (End - First > 16) {
    return false;
  }
  Value = 0;
  for (size_t Index = First; Index < End; Index++) {
    Value = (Value << 4) | static_cast<UINT64>(HexValue(Text[Index]));
  }
  Position = End;
  return true;
}

char16_t HexDigit(unsigned Value) { return static_cast<char16_t>(Value < 10 ? u'0' + Value : u'a' + Value - 10); }

// Writes the bytes from last to first, two digits for each, so the bytes 34 12 become 1234.
// Leading zeros stay, which keeps the text at exactly twice Size digits.
std::u16string ValueText(const UINT8 *Bytes, size_t Size) {
  std::u16string Text;
  Text.reserve(Size * 2);
  for (size_t Index = Size; Index-- > 0;) {
    Text.push_back(HexDigit(Bytes[Index] >> 4));
    Text.push_back(HexDigit(Bytes[Index] & 0x0F));
  }
  return Text;
}

std::u16string NumberText(UINT64 Value) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::u16string Text;
  // The do loop gives zero one digit, and the padding below brings short numbers to four: 0x20
  // becomes 0020, while 0x12345 stays 12345.
  do {
    Text.insert(Text.begin(), static_cast<char16_t>(Digits[Value & 0xF]));
    Value >>= 4;
  } while (Value != 0);
  while (Text.size() < 4) {
    Text.insert(Text.begin(), u'0');
  }
  return Text;
}

struct ParsedElement {
  ConfigElement Element;
  size_t End;  // index after the element
};

// Parses the elements from Position to the end of Text. Syntax errors give
// EFI_INVALID_PARAMETER, an element that does not fit in Limit bytes gives
// EFI_DEVICE_ERROR; FailAt is then the '&' in front of the failing element.
EFI_STATUS ParseElements(std::u16string_view Text, size_t Position, bool WithValue, UINT64 Limit,
                         std::vector<ParsedElement> &Elements, size_t &FailAt) {
  while (Position < Text.size()) {
    ParsedElement Parsed{};
    ConfigElement &E = Parsed.Element;
    E.Start = Position;
    // Set before the first check, so whichever test fails below reports the start of this element
    // and not the character it stopped at.
    FailAt = Position;
    if (Text[Position] != u'&' || !HasKeyword(Text, Position + 1, u"OFFSET=")) {
      return EFI_INVALID_PARAMETER;
    }
    Position += 8;
    if (!ParseNumber(Text, Position, E.Offset) || !HasKeyword(Text, Position, u"&WIDTH=")) {
      return EFI_INVALID_PARAMETER;
    }
    Position += 7;
    if (!ParseNumber(Text, Position, E.Width) || E.Width == 0) {
      return EFI_INVALID_PARAMETER;
    }
    size_t ValueStart = 0;
    size_t ValueDigits = 0;
    if (WithValue) {
      if (!HasKeyword(Text, Position, u"&VALUE=")) {
        return EFI_INVALID_PARAMETER;
      }
      Position += 7;
      ValueStart = Position;
      ValueDigits = CountHexDigits(Text, Position);
      if (ValueDigits == 0) {
        return EFI_INVALID_PARAMETER;
      }
      Position += ValueDigits;
    }
    // The element must end here: at the end of the string or at the next '&'.
    if (Position < Text.size() && Text[Position] != u'&') {
      return EFI_INVALID_PARAMETER;
    }
    if (WithValue) {
      size_t First = ValueStart;
      while (First + 1 < ValueStart + ValueDigits && Text[First] == u'0') {
        First++;
      }
      // Only digits after the leading zeros count against the width. With WIDTH=1, a VALUE of 0012
      // has 2 significant digits and fits, and 123 has 3 and is refused.
      size_t Significant = ValueStart + ValueDigits - First;
      if (Significant > 2 * E.Width) {
        return EFI_INVALID_PARAMETER;  // the value does not fit in its width
      }
    }
    // Written as a subtraction so that a huge Offset plus Width cannot wrap round: with Limit 8,
    // Offset 6 and Width 4, 4 is greater than 2 and the element is refused. It also bounds Width
    // before Value is allocated below.
    if (E.Offset > Limit || E.Width > Limit - E.Offset) {
      return EFI_DEVICE_ERROR;
    }
    if (WithValue) {
      E.Value.assign(static_cast<size_t>(E.Width), 0);
      size_t Last = ValueStart + ValueDigits;
      // Digits are taken from the right, low nibble first, so VALUE=1234 with WIDTH=2 gives the
      // bytes 34 12. A short value leaves the upper bytes zero, and the second bound stops at
      // surplus leading zeros.
      for (size_t Digit = 0; Digit < ValueDigits && Digit / 2 < E.Value.size(); Digit++) {
        unsigned Nibble = static_cast<unsigned>(HexValue(Text[Last - 1 - Digit]));
        E.Value[Digit / 2] = static_cast<UINT8>(E.Value[Digit / 2] | (Digit % 2 == 0 ? Nibble : Nibble << 4));
      }
    }
    Parsed.End = Position;
    Elements.push_back(std::move(Parsed));
  }
  return EFI_SUCCESS;
}

// Start indexes of the configuration strings of a multi-string.
std::vector<size_t> RequestStarts(std::u16string_view Text) {
  // The first string starts at 0 whatever the text holds; ParseHeader later refuses it if no GUID=
  // is there. Later starts lie one past the '&', so a string's text ends at the next start minus
  // 1.
  std::vector<size_t> Starts{0};
  for (size_t Found = Text.find(u"&GUID="); Found != std::u16string_view::npos; Found = Text.find(u"&GUID=", Found + 1)) {
    Starts.push_back(Found + 1);
  }
  return Starts;
}

// Layout has to match HiiConfigRouting::Wrapper member for member, and This has to be the pointer
// that Protocol() hands out. A copied interface struct would have no Owner behind it.
HiiConfigRouting &Owner(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This) {
  // The interface is the first member of the wrapper that knows its owner.
  struct Layout {
    EFI_HII_CONFIG_ROUTING_PROTOCOL Interface;
    HiiConfigRouting *Owner;
  };
  return *reinterpret_cast<const Layout *>(This)->Owner;
}

EFI_STATUS EFIAPI ThunkExtract(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request,
                               EFI_STRING *Progress, EFI_STRING *Results) {
  return This == nullptr ? EFI_INVALID_PARAMETER : Owner(This).ExtractConfig(Request, Progress, Results);
}
EFI_STATUS EFIAPI ThunkExport(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results) {
  return This == nullptr ? EFI_INVALID_PARAMETER : Owner(This).ExportConfig(Results);
}
EFI_STATUS EFIAPI ThunkRoute(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration,
                             EFI_STRING *Progress) {
  return This == nullptr ? EFI_INVALID_PARAMETER : Owner(This).RouteConfig(Configuration, Progress);
}
EFI_STATUS EFIAPI ThunkBlockToConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest,
                                     const UINT8 *Block, UINTN BlockSize, EFI_STRING *Config, EFI_STRING *Progress) {
  return This == nullptr ? EFI_INVALID_PARAMETER
                         : Owner(This).BlockToConfig(ConfigRequest, Block, BlockSize, Config, Progress);
}
EFI_STATUS EFIAPI ThunkConfigToBlock(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                     UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress) {
  return This == nullptr ? EFI_INVALID_PARAMETER : Owner(This).ConfigToBlock(ConfigResp, Block, BlockSize, Progress);
}
EFI_STATUS EFIAPI ThunkGetAltConfig(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                    const EFI_GUID *Guid, const CHAR16 *Name,
                                    const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                    EFI_STRING *AltCfgResp) {
  return This == nullptr ? EFI_INVALID_PARAMETER
                         : Owner(This).GetAltConfig(ConfigResp, Guid, Name, DevicePath, AltCfgId, AltCfgResp);
}

}  // namespace

HiiConfigRouting::HiiConfigRouting(DxeCore &TheCore) : Core(TheCore), Previous(ActiveRouting) {
  Instance.Interface = {ThunkExtract, ThunkExport, ThunkRoute, ThunkBlockToConfig, ThunkConfigToBlock,
                        ThunkGetAltConfig};
  Instance.Owner = this;
  ActiveRouting = this;
}

HiiConfigRouting::~HiiConfigRouting() {
  // An object that is no longer at the front leaves ActiveRouting alone. Nested objects should
  // therefore end in reverse order of their creation, so that the front passes back along
  // Previous.
  if (ActiveRouting == this) {
    ActiveRouting = Previous;
  }
}

HiiConfigRouting &HiiConfigRouting::Active() {
  if (ActiveRouting == nullptr) {
    throw std::logic_error("no config routing is active");
  }
  return *ActiveRouting;
}

void HiiConfigRouting::Install() {
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &HiiConfigRoutingProtocolGuid, EFI_NATIVE_INTERFACE, Protocol());
}

std::optional<size_t> HiiConfigRouting::BoundedLength(const CHAR16 *String) {
  if (String == nullptr) {
    return std::nullopt;
  }
  for (size_t Length = 0; Length <= MaxCharacters; Length++) {
    if (String[Length] == 0) {
      return Length;
    }
  }
  return std::nullopt;
}

// Reads GUID, NAME and PATH in this fixed order from Start. Positions, End included, are indexes
// into the whole of Text and not relative to Start, so callers cut Text at the end but not at the
// front.
std::optional<ConfigHeader> HiiConfigRouting::ParseHeader(std::u16string_view Text, size_t Start) {
  ConfigHeader Header{};
  size_t Position = Start;
  if (!HasKeyword(Text, Position, u"GUID=")) {
    return std::nullopt;
  }
  Position += 5;
  if (CountHexDigits(Text, Position) != 32) {
    return std::nullopt;
  }
  auto *GuidBytes = reinterpret_cast<UINT8 *>(&Header.Guid);
  for (size_t Index = 0; Index < 16; Index++) {
    // Digit pairs fill the GUID in memory order, and HeaderText writes them the same way. The
    // integer fields thus appear lowest byte first on a little-endian machine, unlike in the usual
    // dashed form.
    GuidBytes[Index] =
        static_cast<UINT8>(HexValue(Text[Position + 2 * Index]) << 4 | HexValue(Text[Position + 2 * Index + 1]));
  }
  Position += 32;
  if (!HasKeyword(Text, Position, u"&NAME=")) {
    return std::nullopt;
  }
  Position += 6;
  size_t NameDigits = CountHexDigits(Text, Position);
  // An empty NAME passes, with 0 digits. Otherwise four digits make one character, highest first:
  // 0041 becomes the letter A.
  if (NameDigits % 4 != 0) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < NameDigits; Index += 4) {
    unsigned Character = 0;
    for (size_t Digit = 0; Digit < 4; Digit++) {
      Character = Character << 4 | static_cast<unsigned>(HexValue(Text[Position + Index + Digit]));
    }
    Header.Name.push_back(static_cast<char16_t>(Character));
  }
  Position += NameDigits;
  if (!HasKeyword(Text, Position, u"&PATH=")) {
    return std::nullopt;
  }
  Position += 6;
  size_t PathDigits = CountHexDigits(Text, Position);
  // An empty PATH passes here too, but FindRoute then matches no handle, since DevicePathBytes
  // returns at least the 4 bytes of an end node.
  if (PathDigits % 2 != 0) {
    return std::nullopt;
  }
  for (size_t Index = 0; Index < PathDigits; Index += 2) {
    Header.Path.push_back(
        static_cast<UINT8>(HexValue(Text[Position + Index]) << 4 | HexValue(Text[Position + Index + 1])));
  }
  Position += PathDigits;
  if (Position < Text.size() && Text[Position] != u'&') {
    return std::nullopt;
  }
  Header.End = Position;
  return Header;
}

std::u16string HiiConfigRouting::HeaderText(const EFI_GUID &Guid, const std::u16string &Name,
                                            const std::vector<UINT8> &Path) {
  std::u16string Text = u"GUID=";
  const auto *GuidBytes = reinterpret_cast<const UINT8 *>(&Guid);
  for (size_t Index = 0; Index < 16; Index++) {
    Text.push_back(HexDigit(GuidBytes[Index] >> 4));
    Text.push_back(HexDigit(GuidBytes[Index] & 0xF));
  }
  Text += u"&NAME=";
  for (char16_t C : Name) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Text.push_back(HexDigit((C >> Shift) & 0xF));
    }
  }
  Text += u"&PATH=";
  for (UINT8 Byte : Path) {
    Text.push_back(HexDigit(Byte >> 4));
    Text.push_back(HexDigit(Byte & 0xF));
  }
  return Text;
}

std::u16string HiiConfigRouting::WholeBlockText(const UINT8 *Block, size_t Size, bool WithValue) {
  std::u16string Text = u"&OFFSET=0000&WIDTH=" + NumberText(Size);
  if (WithValue) {
    Text += u"&VALUE=" + ValueText(Block, Size);
  }
  return Text;
}

// Walks the nodes by their lengths up to the end node and copies them with it. The cap of 0x10000
// bytes stops the walk on a path that has no end node.
std::optional<std::vector<UINT8>> HiiConfigRouting::DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  constexpr size_t MaxPathBytes = 0x10000;
  if (Path == nullptr) {
    return std::nullopt;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Path);
  size_t Offset = 0;
  while (Offset + 4 <= MaxPathBytes) {
    size_t Length = static_cast<size_t>(Bytes[Offset + 2]) | static_cast<size_t>(Bytes[Offset + 3]) << 8;
    // A length under 4 cannot cover the node's own header, and a length of 0 would keep the loop
    // in place.
    if (Length < 4 || Offset + Length > MaxPathBytes) {
      return std::nullopt;
    }
    // Type 0x7F with subtype 0xFF ends the entire path. An end node of another subtype, which
    // separates instances, is stepped over like an ordinary node.
    bool End = Bytes[Offset] == 0x7F && Bytes[Offset + 1] == 0xFF;
    Offset += Length;
    if (End) {
      return std::vector<UINT8>(Bytes, Bytes + Offset);
    }
  }
  return std::nullopt;
}

// Copies Text with a terminator into pool memory, which passes to the caller of the protocol. Null
// means the allocation failed, and callers turn that into EFI_OUT_OF_RESOURCES.
EFI_STRING HiiConfigRouting::PoolString(const std::u16string &Text) {
  auto *Buffer = static_cast<CHAR16 *>(Core.AllocateTracked((Text.size() + 1) * sizeof(CHAR16)));
  if (Buffer != nullptr) {
    std::memcpy(Buffer, Text.data(), Text.size() * sizeof(CHAR16));
    Buffer[Text.size()] = 0;
  }
  return Buffer;
}

namespace {

// A configuration string checked whole: its header and every element.
struct CheckedBlockString {
  EFI_STRING Start = nullptr;
  std::u16string_view Text;
  size_t HeaderEnd = 0;
  std::vector<ParsedElement> Elements;
};

// The common front of BlockToConfig and ConfigToBlock: Progress must be
// given; it starts at the string and, on a failing element, is left at that
// element. ArgumentsGiven says whether the call's other pointers are valid.
EFI_STATUS CheckBlockString(const CHAR16 *String, bool ArgumentsGiven, bool WithValue, UINT64 BlockSize,
                            EFI_STRING *Progress, CheckedBlockString &Checked) {
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (String == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  Checked.Start = const_cast<EFI_STRING>(String);
  *Progress = Checked.Start;
  auto Length = HiiConfigRouting::BoundedLength(String);
  if (!ArgumentsGiven || !Length) {
    return EFI_INVALID_PARAMETER;
  }
  Checked.Text = std::u16string_view(String, *Length);
  auto Header = HiiConfigRouting::ParseHeader(Checked.Text, 0);
  if (!Header) {
    return EFI_INVALID_PARAMETER;
  }
  Checked.HeaderEnd = Header->End;
  size_t FailAt = 0;
  EFI_STATUS Status = ParseElements(Checked.Text, Header->End, WithValue, BlockSize, Checked.Elements, FailAt);
  if (Status != EFI_SUCCESS) {
    *Progress = Checked.Start + FailAt;
  }
  return Status;
}

}  // namespace

EFI_STATUS HiiConfigRouting::BlockToConfig(const CHAR16 *ConfigRequest, const UINT8 *Block, UINTN BlockSize,
                                           EFI_STRING *Config, EFI_STRING *Progress) {
  CheckedBlockString Checked;
  EFI_STATUS Status =
      CheckBlockString(ConfigRequest, Config != nullptr && Block != nullptr, false, BlockSize, Progress, Checked);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // The result repeats the request's own text and adds a VALUE behind each element, so
  // OFFSET=0&WIDTH=2 over the bytes 34 12 becomes OFFSET=0&WIDTH=2&VALUE=1234. Reading from Block
  // needs no more checks, as ParseElements kept the elements within BlockSize.
  std::u16string Result(Checked.Text.substr(0, Checked.HeaderEnd));
  for (const ParsedElement &Parsed : Checked.Elements) {
    Result += Checked.Text.substr(Parsed.Element.Start, Parsed.End - Parsed.Element.Start);
    Result += u"&VALUE=";
    Result += ValueText(Block + Parsed.Element.Offset, static_cast<size_t>(Parsed.Element.Width));
  }
  *Config = PoolString(Result);
  if (*Config == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = Checked.Start + Checked.Text.size();
  return EFI_SUCCESS;
}

EFI_STATUS HiiConfigRouting::ConfigToBlock(const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                           EFI_STRING *Progress) {
  // Every element is checked before the first byte is written, so a failing
  // response leaves the block as it was.
  CheckedBlockString Checked;
  // BlockSize goes in as the room in Block. When the pointer is null, 0 stands in for it and the
  // false argument flag ends the check before the elements are parsed.
  EFI_STATUS Status = CheckBlockString(ConfigResp, Block != nullptr && BlockSize != nullptr, true,
                                       BlockSize != nullptr ? *BlockSize : 0, Progress, Checked);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINT64 Extent = 0;
  for (const ParsedElement &Parsed : Checked.Elements) {
    std::memcpy(Block + Parsed.Element.Offset, Parsed.Element.Value.data(), Parsed.Element.Value.size());
    // BlockSize comes back as the end of the furthest element, not as a sum: OFFSET=4 WIDTH=2 and
    // OFFSET=0 WIDTH=1 give 6. Where elements overlap, the later one's bytes remain.
    Extent = std::max<UINT64>(Extent, Parsed.Element.Offset + Parsed.Element.Width);
  }
  *BlockSize = static_cast<UINTN>(Extent);
  *Progress = Checked.Start + Checked.Text.size();
  return EFI_SUCCESS;
}

// Compares whole paths byte for byte, end node included, so a parent's path does not match its
// child. A matching handle without config access is passed over and the search goes on.
std::optional<HiiConfigRouting::Route> HiiConfigRouting::FindRoute(const std::vector<UINT8> &Path) const {
  for (EFI_HANDLE Handle : Core.HandlesWith(DevicePathProtocolGuid)) {
    auto Bytes = DevicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Core.InterfaceOn(Handle, DevicePathProtocolGuid)));
    if (!Bytes || *Bytes != Path) {
      continue;
    }
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Core.InterfaceOn(Handle, HiiConfigAccessProtocolGuid));
    if (Access != nullptr) {
      return Route{Access, Handle};
    }
  }
  return std::nullopt;
}

// Joins the answers of the drivers named in a multi-string, in request order. A failing driver
// ends the call before Results is written, with Progress left in that driver's string.
EFI_STATUS HiiConfigRouting::ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results) {
  ExtractCalls++;
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Request == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  EFI_STRING Start = const_cast<EFI_STRING>(Request);
  *Progress = Start;
  auto Length = BoundedLength(Request);
  if (!Length) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view Text(Request, *Length);
  std::vector<size_t> Starts = RequestStarts(Text);
  std::u16string Combined;
  for (size_t Index = 0; Index < Starts.size(); Index++) {
    size_t Begin = Starts[Index];
    size_t End = Index + 1 < Starts.size() ? Starts[Index + 1] - 1 : Text.size();
    *Progress = Start + Begin;
    auto Header = ParseHeader(Text.substr(0, End), Begin);
    if (!Header) {
      return EFI_INVALID_PARAMETER;
    }
    auto Target = FindRoute(Header->Path);
    if (!Target) {
      return EFI_NOT_FOUND;
    }
    // The driver needs a terminated string, and a part from the middle of Text ends at an '&'
    // instead, so it gets its own copy.
    std::u16string Sub(Text.substr(Begin, End - Begin));
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING DriverResults = nullptr;
    EFI_STATUS Status = Target->Access->ExtractConfig(Target->Access, Sub.c_str(), &DriverProgress, &DriverResults);
    if (Status != EFI_SUCCESS) {
      // The driver's progress points into Sub, which dies with this pass, so it is carried over to
      // the caller's string: 20 characters into a string that begins at 100 becomes 120. A pointer
      // outside Sub, such as null, leaves Progress at the string's start.
      if (DriverProgress >= Sub.data() && DriverProgress <= Sub.data() + Sub.size()) {
        *Progress = Start + Begin + static_cast<size_t>(DriverProgress - Sub.data());
      }
      return Status;
    }
    auto ResultLength = BoundedLength(DriverResults);
    if (!ResultLength) {
      return EFI_DEVICE_ERROR;
    }
    if (!Combined.empty()) {
      Combined.push_back(u'&');
    }
    Combined.append(DriverResults, *ResultLength);
    Core.FreePool(DriverResults);
  }
  *Results = PoolString(Combined);
  if (*Results == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = Start + Text.size();
  return EFI_SUCCESS;
}

EFI_STATUS HiiConfigRouting::ExportConfig(EFI_STRING *Results) {
  if (Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Combined;
  for (EFI_HANDLE Handle : Core.HandlesWith(HiiConfigAccessProtocolGuid)) {
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Core.InterfaceOn(Handle, HiiConfigAccessProtocolGuid));
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING DriverResults = nullptr;
    // A null request asks a driver for its whole configuration. Drivers that fail are left out so
    // that one of them does not spoil the export for the others.
    if (Access->ExtractConfig(Access, nullptr, &DriverProgress, &DriverResults) != EFI_SUCCESS) {
      continue;
    }
    auto ResultLength = BoundedLength(DriverResults);
    if (ResultLength) {
      if (!Combined.empty()) {
        Combined.push_back(u'&');
      }
      Combined.append(DriverResults, *ResultLength);
    }
    // The buffer is released even when its text was too long to use.
    if (DriverResults != nullptr) {
      Core.FreePool(DriverResults);
    }
  }
  if (Combined.empty()) {
    return EFI_NOT_FOUND;
  }
  *Results = PoolString(Combined);
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Hands the strings to their drivers one after the other. A failure stops the call at that string,
// but the strings before it have already been delivered and are not taken back.
EFI_STATUS HiiConfigRouting::RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress) {
  RouteCalls++;
  if (Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Configuration == nullptr) {
    *Progress = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  EFI_STRING Start = const_cast<EFI_STRING>(Configuration);
  *Progress = Start;
  auto Length = BoundedLength(Configuration);
  if (!Length) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string_view Text(Configuration, *Length);
  std::vector<size_t> Starts = RequestStarts(Text);
  for (size_t Index = 0; Index < Starts.size(); Index++) {
    size_t Begin = Starts[Index];
    size_t End = Index + 1 < Starts.size() ? Starts[Index + 1] - 1 : Text.size();
    *Progress = Start + Begin;
    auto Header = ParseHeader(Text.substr(0, End), Begin);
    if (!Header) {
      return EFI_INVALID_PARAMETER;
    }
    auto Target = FindRoute(Header->Path);
    if (!Target) {
      return EFI_NOT_FOUND;
    }
    std::u16string Sub(Text.substr(Begin, End - Begin));
    EFI_STRING DriverProgress = nullptr;
    EFI_STATUS Status = Target->Access->RouteConfig(Target->Access, Sub.c_str(), &DriverProgress);
    if (Status != EFI_SUCCESS) {
      if (DriverProgress >= Sub.data() && DriverProgress <= Sub.data() + Sub.size()) {
        *Progress = Start + Begin + static_cast<size_t>(DriverProgress - Sub.data());
      }
      return Status;
    }
  }
  *Progress = Start + Text.size();
  return EFI_SUCCESS;
}

EFI_STATUS HiiConfigRouting::GetAltConfig(const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
                                          const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                          EFI_STRING *AltCfgResp) {
  (void)Guid;
  (void)Name;
  (void)DevicePath;
  (void)AltCfgId;
  if (ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The emulated platform keeps no alternative configurations.
  return EFI_NOT_FOUND;
}

}  // namespace platform
