/*
 * Keeps registered HII package lists in memory and answers the UEFI HII database and string
 * protocols from them. Calls arrive through thunks that go to the object in ActiveHii. ParseList
 * takes a binary list apart and lets ParseStringPackage decode string packages into id-to-text
 * maps, which the string methods then read and edit. Export goes the other way: ExportedForm
 * rebuilds the binary form from these maps and caches it, so code that changes a list has to reset
 * ExportedBytes. A handle is the address of its stored list.
 */
#include "HiiDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Front of a chain linked through Previous. The thunks take the object from here, because they do
// not use the protocol pointer they are given.
HiiDatabase *ActiveHii = nullptr;
HiiDatabase &Hii() { return HiiDatabase::Active(); }

// These readers go byte by byte, so the source needs no alignment and the host's byte order plays
// no part.
UINT32 Read24(const UINT8 *Bytes) { return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16); }
UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | (Bytes[1] << 8)); }
// The top byte is widened to UINT32 first; shifted by 24 as an int, a byte of 0x80 or more would
// reach the sign bit.
UINT32 Read32(const UINT8 *Bytes) { return Read24(Bytes) | (static_cast<UINT32>(Bytes[3]) << 24); }
void Put16(std::vector<UINT8> &Out, UINT16 Value) {
  Out.push_back(static_cast<UINT8>(Value));
  Out.push_back(static_cast<UINT8>(Value >> 8));
}
void Put32(std::vector<UINT8> &Out, UINT32 Value) {
  Put16(Out, static_cast<UINT16>(Value));
  Put16(Out, static_cast<UINT16>(Value >> 16));
}

// Copies a caller's language code. Nothing is returned when no terminator turns up within the cap,
// which keeps a runaway string from being read on and on. Text itself must not be null, so callers
// test that first.
std::optional<std::string> AsciiOf(const CHAR8 *Text) {
  std::string Out;
  for (UINTN I = 0; Text[I] != 0; I++) {
    if (I > 256) {
      return std::nullopt;
    }
    Out.push_back(Text[I]);
  }
  return Out;
}

std::optional<std::u16string> Utf16Of(const CHAR16 *Text) {
  std::u16string Out;
  for (UINTN I = 0; Text[I] != 0; I++) {
    if (I >= 0x100000) {
      return std::nullopt;
    }
    Out.push_back(Text[I]);
  }
  return Out;
}

// Language codes compare without regard to case.
bool SameLanguage(const std::string &A, const std::string &B) {
  // The size test has to come first, since std::equal reads as many characters from B as A has.
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
         });
}

// ---- EFIAPI thunks ------------------------------------------------------------

EFI_STATUS EFIAPI NewPackageListThunk(const EFI_HII_DATABASE_PROTOCOL *, const EFI_HII_PACKAGE_LIST_HEADER *List,
                                      EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  return Hii().NewPackageList(List, DriverHandle, Handle);
}
EFI_STATUS EFIAPI RemovePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle) {
  return Hii().RemovePackageList(Handle);
}
EFI_STATUS EFIAPI UpdatePackageListThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                                         const EFI_HII_PACKAGE_LIST_HEADER *List) {
  return Hii().UpdatePackageList(Handle, List);
}
EFI_STATUS EFIAPI ListPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *, UINT8 Type, const EFI_GUID *Guid,
                                        UINTN *Length, EFI_HII_HANDLE *Buffer) {
  return Hii().ListPackageLists(Type, Guid, Length, Buffer);
}
EFI_STATUS EFIAPI ExportPackageListsThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *Size,
                                          EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  return Hii().ExportPackageLists(Handle, Size, Buffer);
}
EFI_STATUS EFIAPI RegisterPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *, UINT8, const EFI_GUID *,
                                             EFI_HII_DATABASE_NOTIFY, EFI_HII_DATABASE_NOTIFY_TYPE, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI UnregisterPackageNotifyThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HANDLE) { return EFI_NOT_FOUND; }
// The platform holds no keyboard layouts. These three calls check their pointer argument and then
// report that nothing was found.
EFI_STATUS EFIAPI FindKeyboardLayoutsThunk(const EFI_HII_DATABASE_PROTOCOL *, UINT16 *Length, EFI_GUID *) {
  return Length == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *, UINT16 *Length,
                                         EFI_HII_KEYBOARD_LAYOUT *) {
  return Length == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI SetKeyboardLayoutThunk(const EFI_HII_DATABASE_PROTOCOL *, const EFI_GUID *Guid) {
  return Guid == nullptr ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI GetPackageListHandleThunk(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                                            EFI_HANDLE *DriverHandle) {
  return Hii().GetPackageListHandle(Handle, DriverHandle);
}

EFI_STATUS EFIAPI NewStringThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE Handle, EFI_STRING_ID *Id,
                                 const CHAR8 *Language, const CHAR16 *LanguageName, const CHAR16 *String,
                                 const EFI_FONT_INFO *) {
  return Hii().NewString(Handle, Id, Language, LanguageName, String);
}
EFI_STATUS EFIAPI GetStringThunk(const EFI_HII_STRING_PROTOCOL *, const CHAR8 *Language, EFI_HII_HANDLE Handle,
                                 EFI_STRING_ID Id, CHAR16 *String, UINTN *Size, EFI_FONT_INFO **FontInfo) {
  if (FontInfo != nullptr) {
    *FontInfo = nullptr;  // the packages carry no font information
  }
  return Hii().GetString(Language, Handle, Id, String, Size);
}
EFI_STATUS EFIAPI SetStringThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE Handle, EFI_STRING_ID Id,
                                 const CHAR8 *Language, const CHAR16 *String, const EFI_FONT_INFO *) {
  return Hii().SetString(Handle, Id, Language, String);
}
EFI_STATUS EFIAPI GetLanguagesThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE Handle, CHAR8 *Languages,
                                    UINTN *Size) {
  return Hii().GetLanguages(Handle, Languages, Size);
}
EFI_STATUS EFIAPI GetSecondaryLanguagesThunk(const EFI_HII_STRING_PROTOCOL *, EFI_HII_HANDLE Handle,
                                             const CHAR8 *Primary, CHAR8 *, UINTN *Size) {
  if (Primary == nullptr || Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // No package of this platform names secondary languages.
  return Hii().Find(Handle) == nullptr ? EFI_NOT_FOUND : EFI_INVALID_LANGUAGE;
}

// Checks the opcode headers of a form package: every opcode is at least its
// 2-byte header long and lies inside the package, and the scopes opened are
// closed by end opcodes.
bool CheckFormPackage(const UINT8 *Bytes, UINTN Size, std::string &Error) {
  UINTN Offset = sizeof(EFI_HII_PACKAGE_HEADER);
  INTN Depth = 0;
  while (Offset < Size) {
    if (Size - Offset < 2) {
      Error = "form package: opcode header cut short at offset " + std::to_string(Offset);
      return false;
    }
    UINT8 OpCode = Bytes[Offset];
    // The second header byte holds the length in its low 7 bits and the scope flag in bit 7: 0x86
    // is a 6-byte opcode that opens a scope.
    UINT8 Length = Bytes[Offset + 1] & 0x7F;
    bool Scope = (Bytes[Offset + 1] & 0x80) != 0;
    // A length of 0 would hold the loop at this opcode, and one past the end would read outside
    // the package; both stop the check here. Comparing with Size - Offset relies on Offset being
    // below Size, which the loop condition keeps.
    if (Length < 2 || Length > Size - Offset) {
      Error = "form package: opcode 0x" + std::to_string(OpCode) + " at offset " + std::to_string(Offset) +
              " has a bad length";
      return false;
    }
    if (OpCode == 0x29) {  // end of a scope
      // Depth is tested at each end opcode and not just at the end of the package, because an end
      // that comes before its opening would otherwise cancel out to 0.
      if (--Depth < 0) {
        Error = "form package: end opcode without an open scope at offset " + std::to_string(Offset);
        return false;
      }
    }
    if (Scope) {
      Depth++;
    }
    Offset += Length;
  }
  if (Depth != 0) {
    Error = "form package: " + std::to_string(Depth) + " scope(s) left open";
    return false;
  }
  return true;
}

}  // namespace

HiiDatabase::HiiDatabase() : Previous(ActiveHii) {
  ActiveHii = this;
  Database.NewPackageList = NewPackageListThunk;
  Database.RemovePackageList = RemovePackageListThunk;
  Database.UpdatePackageList = UpdatePackageListThunk;
  Database.ListPackageLists = ListPackageListsThunk;
  Database.ExportPackageLists = ExportPackageListsThunk;
  Database.RegisterPackageNotify = RegisterPackageNotifyThunk;
  Database.UnregisterPackageNotify = UnregisterPackageNotifyThunk;
  Database.FindKeyboardLayouts = FindKeyboardLayoutsThunk;
  Database.GetKeyboardLayout = GetKeyboardLayoutThunk;
  Database.SetKeyboardLayout = SetKeyboardLayoutThunk;
  Database.GetPackageListHandle = GetPackageListHandleThunk;
  StringService.NewString = NewStringThunk;
  StringService.GetString = GetStringThunk;
  StringService.SetString = SetStringThunk;
  StringService.GetLanguages = GetLanguagesThunk;
  StringService.GetSecondaryLanguages = GetSecondaryLanguagesThunk;
}

HiiDatabase::~HiiDatabase() {
  // Hands the front back to the object that was active before. This works out when objects end in
  // reverse order of their construction; one ending out of turn leaves ActiveHii as it is.
  if (ActiveHii == this) {
    ActiveHii = Previous;
  }
}

HiiDatabase &HiiDatabase::Active() {
  // Callers get a reference and do not test it, so a missing database ends the program here
  // instead of going on with a null one.
  if (ActiveHii == nullptr) {
    std::fprintf(stderr, "platform: an HII service was called with no emulated HII database\n");
    std::abort();
  }
  return *ActiveHii;
}

// ---- parsing --------------------------------------------------------------------

std::optional<HiiStringPackage> HiiDatabase::ParseStringPackage(const UINT8 *Bytes, UINTN Size, std::string &Error) {
  if (Size < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1) {
    Error = "string package shorter than its header";
    return std::nullopt;
  }
  UINT32 HdrSize = Read32(Bytes + 4);
  UINT32 InfoOffset = Read32(Bytes + 8);
  // The language code lies before HdrSize and the string blocks start at InfoOffset, so the order
  // fixed part, HdrSize, InfoOffset, Size has to hold before either is read.
  if (HdrSize < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1 || HdrSize > Size || InfoOffset < HdrSize || InfoOffset > Size) {
    Error = "string package header sizes are inconsistent";
    return std::nullopt;
  }
  HiiStringPackage Package;
  for (UINTN I = 0; I < 16; I++) {
    Package.Window.push_back(Read16(Bytes + 12 + 2 * I));
  }
  Package.LanguageName = Read16(Bytes + 44);
  UINTN Offset = EFI_HII_STRING_PACKAGE_FIXED_SIZE;
  while (Offset < HdrSize && Bytes[Offset] != 0) {
    Package.Language.push_back(static_cast<char>(Bytes[Offset++]));
  }
  if (Offset >= HdrSize || Package.Language.empty()) {
    Error = "string package language code is empty or not terminated";
    return std::nullopt;
  }

  // The string blocks; ids count from 1.
  UINT32 NextId = 1;
  // NextId is wider than a string id so that it can rest at 0x10000 once id 0xFFFF has been given
  // out.
  Offset = InfoOffset;
  auto ReadUcs2 = [&](std::u16string &Text) {
    for (;;) {
      // Size - Offset is unsigned, so callers must make sure that Offset has not passed Size
      // before they come here.
      if (Size - Offset < 2) {
        return false;
      }
      CHAR16 C = Read16(Bytes + Offset);
      Offset += 2;
      if (C == 0) {
        return true;
      }
      Text.push_back(C);
    }
  };
  auto ReadScsu = [&](std::u16string &Text) {
    // Only the single-byte form without tags: bytes stand for U+0000..U+00FF.
    for (;;) {
      if (Offset >= Size) {
        return false;
      }
      UINT8 B = Bytes[Offset++];
      if (B == 0) {
        return true;
      }
      // In SCSU these control bytes are tags or reserved. Tab, line feed and carriage return are
      // not among them and pass as text.
      if ((B >= 0x01 && B <= 0x08) || (B >= 0x0B && B <= 0x0C) || (B >= 0x0E && B <= 0x1F)) {
        return false;
      }
      Text.push_back(B);
    }
  };
  // Gives Text the next id, and fails once 0xFFFF is used up. Taking Text by value lets the
  // duplicate block pass a string that lives in the same map.
  auto Define = [&](std::u16string Text) {
    if (NextId > 0xFFFF) {
      return false;
    }
    Package.Strings[static_cast<EFI_STRING_ID>(NextId++)] = std::move(Text);
    return true;
  };
  auto Fail = [&](const char *Why) {
    Error = "string package " + Package.Language + ": " + Why + " at offset " + std::to_string(Offset);
    return std::nullopt;
  };
  for (;;) {
    if (Offset >= Size) {
      return Fail("string blocks run past the package without an end block");
    }
    UINT8 Type = Bytes[Offset++];
    UINTN Need = 0;
    switch (Type) {
      case EFI_HII_SIBT_END:
        if (NextId - 1 > 0xFFFF) {
          return Fail("too many string ids");
        }
        Package.LastId = static_cast<UINT16>(NextId - 1);
        return Package;
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT: {
        if (Type == EFI_HII_SIBT_STRING_UCS2_FONT) {
          // Skips the font identifier byte. The package may end before it, so Offset is compared
          // with Size below before the text is read.
          Offset++;
        }
        std::u16string Text;
        if (Offset > Size || !ReadUcs2(Text) || !Define(std::move(Text))) {
          return Fail("bad UCS-2 string block");
        }
        break;
      }
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT: {
        Need = Type == EFI_HII_SIBT_STRINGS_UCS2_FONT ? 3 : 2;
        if (Size - Offset < Need) {
          return Fail("bad UCS-2 strings block");
        }
        // The count is the last two of the Need bytes: at once in the plain form, behind the font
        // byte in the font form.
        UINT16 Count = Read16(Bytes + Offset + Need - 2);
        Offset += Need;
        for (UINT16 I = 0; I < Count; I++) {
          std::u16string Text;
          if (!ReadUcs2(Text) || !Define(std::move(Text))) {
            return Fail("bad UCS-2 strings block");
          }
        }
        break;
      }
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT: {
        if (Type == EFI_HII_SIBT_STRING_SCSU_FONT) {
          Offset++;
        }
        std::u16string Text;
        if (Offset > Size || !ReadScsu(Text) || !Define(std::move(Text))) {
          return Fail("bad or unsupported SCSU string block");
        }
        break;
      }
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT: {
        Need = Type == EFI_HII_SIBT_STRINGS_SCSU_FONT ? 3 : 2;
        if (Size - Offset < Need) {
          return Fail("bad SCSU strings block");
        }
        UINT16 Count = Read16(Bytes + Offset + Need - 2);
        Offset += Need;
        for (UINT16 I = 0; I < Count; I++) {
          std::u16string Text;
          if (!ReadScsu(Text) || !Define(std::move(Text))) {
            return Fail("bad or unsupported SCSU strings block");
          }
        }
        break;
      }
      case EFI_HII_SIBT_DUPLICATE: {
        if (Size - Offset < 2) {
          return Fail("bad duplicate block");
        }
        EFI_STRING_ID Of = Read16(Bytes + Offset);
        Offset += 2;
        auto Found = Package.Strings.find(Of);
        // The block copies text that was defined earlier in this package, so it can refer back but
        // not forward, and not to a skipped id.
        if (Found == Package.Strings.end() || !Define(Found->second)) {
          return Fail("duplicate block names an id without text");
        }
        break;
      }
      case EFI_HII_SIBT_SKIP2:
      case EFI_HII_SIBT_SKIP1: {
        Need = Type == EFI_HII_SIBT_SKIP2 ? 2 : 1;
        if (Size - Offset < Need) {
          return Fail("bad skip block");
        }
        // Skipping moves NextId without storing text. From id 5, a skip of 3 makes the next string
        // 8, and ids 5 to 7 stay without text. The value 0x10000 is still allowed, as it means
        // that 0xFFFF was the last id.
        NextId += Type == EFI_HII_SIBT_SKIP2 ? Read16(Bytes + Offset) : Bytes[Offset];
        Offset += Need;
        if (NextId > 0x10000) {
          return Fail("skip block runs past the last string id");
        }
        break;
      }
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        // Extended blocks (fonts and others) carry no strings; their length
        // counts the whole block.
        UINTN Header = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
        // Offset already stands behind the type byte, so Offset - 1 is where the block begins and
        // where its length counts from.
        if (Size - (Offset - 1) < Header) {
          return Fail("bad extended block");
        }
        UINTN Length = Type == EFI_HII_SIBT_EXT1   ? Bytes[Offset + 1]
                       : Type == EFI_HII_SIBT_EXT2 ? Read16(Bytes + Offset + 1)
                                                   : Read32(Bytes + Offset + 1);
        if (Length < Header || Length > Size - (Offset - 1)) {
          return Fail("bad extended block length");
        }
        Offset += Length - 1;
        break;
      }
      default:
        // Steps back so that the message gives the offset of the type byte itself.
        Offset--;
        return Fail("unknown string block type");
    }
  }
}

// Writes a package that ParseStringPackage reads back to the same ids and texts, though the blocks
// may differ from the ones it came from: gaps become SKIP2 blocks and text becomes single UCS-2
// blocks.
std::vector<UINT8> HiiDatabase::BuildStringPackage(const HiiStringPackage &Package) {
  std::vector<UINT8> Out(4, 0);
  UINT32 HdrSize = static_cast<UINT32>(EFI_HII_STRING_PACKAGE_FIXED_SIZE + Package.Language.size() + 1);
  Put32(Out, HdrSize);
  // The header size is written twice: the second is the offset of the string blocks, which follow
  // the header directly.
  Put32(Out, HdrSize);
  for (UINTN I = 0; I < 16; I++) {
    Put16(Out, I < Package.Window.size() ? Package.Window[I] : 0);
  }
  Put16(Out, Package.LanguageName);
  Out.insert(Out.end(), Package.Language.begin(), Package.Language.end());
  Out.push_back(0);
  UINT32 Id = 1;
  for (const auto &[StringId, Text] : Package.Strings) {
    // This relies on Strings giving its ids in ascending order. With texts at 1 and 4 and a LastId
    // of 6, the blocks are a string, a skip of 2, a string and a skip of 2.
    while (Id < StringId) {
      UINT32 Skip = std::min<UINT32>(StringId - Id, 0xFFFF);
      Out.push_back(EFI_HII_SIBT_SKIP2);
      Put16(Out, static_cast<UINT16>(Skip));
      Id += Skip;
    }
    Out.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t C : Text) {
      Put16(Out, C);
    }
    Put16(Out, 0);
    Id++;
  }
  // Ids at the end that have no text need a skip as well, or LastId would shrink when the package
  // is parsed again.
  while (Id <= Package.LastId) {
    UINT32 Skip = std::min<UINT32>(Package.LastId + 1 - Id, 0xFFFF);
    Out.push_back(EFI_HII_SIBT_SKIP2);
    Put16(Out, static_cast<UINT16>(Skip));
    Id += Skip;
  }
  Out.push_back(EFI_HII_SIBT_END);
  UINT32 Length = static_cast<UINT32>(Out.size());
  Out[0] = static_cast<UINT8>(Length);
  Out[1] = static_cast<UINT8>(Length >> 8);
  Out[2] = static_cast<UINT8>(Length >> 16);
  Out[3] = EFI_HII_PACKAGE_STRINGS;
  return Out;
}

// Reads a whole list or nothing: the first bad package ends it with the reason in Error. Packages
// keep their raw bytes, and string packages get the decoded form beside them.
std::optional<HiiPackageList> HiiDatabase::ParseList(const UINT8 *Bytes, UINTN MaxSize, std::string &Error) {
  if (MaxSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Error = "package list shorter than its header";
    return std::nullopt;
  }
  HiiPackageList List{};
  std::memcpy(&List.Guid, Bytes, sizeof(EFI_GUID));
  UINT32 Length = Read32(Bytes + 16);
  // The least possible list is the 20-byte header and a 4-byte end package, 24 bytes together.
  // This minimum also keeps Length - Offset below from wrapping on the first pass.
  if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + 4 || Length > MaxSize || Length > 0x4000000) {
    Error = "package list length " + std::to_string(Length) + " is impossible";
    return std::nullopt;
  }
  UINTN Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  bool SawDevicePath = false;
  for (;;) {
    if (Length - Offset < 4) {
      Error = "package list has no end package";
      return std::nullopt;
    }
    UINT32 PackageLength = Read24(Bytes + Offset);
    UINT8 Type = Bytes[Offset + 3];
    // A package covers at least its own 4-byte header, so Offset moves forward on each pass and
    // stays at or below Length.
    if (PackageLength < 4 || PackageLength > Length - Offset) {
      Error = "package at offset " + std::to_string(Offset) + " has a bad length";
      return std::nullopt;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      if (PackageLength != 4 || Offset + 4 != Length) {
        Error = "end package is not the last 4 bytes of the list";
        return std::nullopt;
      }
      return List;
    }
    HiiPackage Package{Type, std::vector<UINT8>(Bytes + Offset, Bytes + Offset + PackageLength), std::nullopt};
    if (Type == EFI_HII_PACKAGE_STRINGS) {
      Package.Strings = ParseStringPackage(Bytes + Offset, PackageLength, Error);
      if (!Package.Strings) {
        return std::nullopt;
      }
    } else if (Type == EFI_HII_PACKAGE_FORMS) {
      if (!CheckFormPackage(Bytes + Offset, PackageLength, Error)) {
        return std::nullopt;
      }
    } else if (Type == EFI_HII_PACKAGE_DEVICE_PATH) {
      if (SawDevicePath) {
        Error = "more than one device path package";
        return std::nullopt;
      }
      SawDevicePath = true;
    } else if (Type == EFI_HII_PACKAGE_TYPE_ALL || Type == 0x03 || (Type > EFI_HII_PACKAGE_ANIMATIONS && Type < EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN)) {
      Error = "package of reserved type " + std::to_string(Type);
      return std::nullopt;
    }
    List.Packages.push_back(std::move(Package));
    Offset += PackageLength;
  }
}

// ---- database ------------------------------------------------------------------

HiiPackageList *HiiDatabase::FindMutable(EFI_HII_HANDLE Handle) {
  // Handle is compared as an address and not read through, so a null or foreign handle just gives
  // null.
  for (auto &List : Lists) {
    if (List.get() == Handle) {
      return List.get();
    }
  }
  return nullptr;
}

const HiiPackageList *HiiDatabase::Find(EFI_HII_HANDLE Handle) const {
  return const_cast<HiiDatabase *>(this)->FindMutable(Handle);
}

UINTN HiiDatabase::HandleNumber(EFI_HII_HANDLE Handle) const {
  const HiiPackageList *List = Find(Handle);
  return List == nullptr ? 0 : List->Number;
}

std::vector<EFI_HII_HANDLE> HiiDatabase::Handles() const {
  std::vector<EFI_HII_HANDLE> Result;
  for (const auto &List : Lists) {
    Result.push_back(List.get());
  }
  return Result;
}

// Copies the caller's list into the database after three hurdles: it must parse, the
// NewPackageListFault hook must let it through, and the same GUID must not be registered yet for
// the same driver handle. The same GUID under another driver handle is accepted.
EFI_STATUS HiiDatabase::NewPackageList(const EFI_HII_PACKAGE_LIST_HEADER *Header, EFI_HANDLE DriverHandle,
                                       EFI_HII_HANDLE *Handle) {
  RefusedBecause.clear();
  if (Header == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto List = ParseList(reinterpret_cast<const UINT8 *>(Header), Header->PackageLength, RefusedBecause);
  if (!List) {
    return EFI_INVALID_PARAMETER;
  }
  if (NewPackageListFault) {
    EFI_STATUS Fault = NewPackageListFault(List->Guid);
    if (Fault != EFI_SUCCESS) {
      RefusedBecause = "refused by the test";
      return Fault;
    }
  }
  for (const auto &Existing : Lists) {
    if (SameGuid(Existing->Guid, List->Guid) && Existing->DriverHandle == DriverHandle) {
      RefusedBecause = "a package list with this GUID is already registered for this driver handle";
      return EFI_INVALID_PARAMETER;
    }
  }
  List->Number = NextNumber++;
  List->DriverHandle = DriverHandle;
  // The list is allocated on its own so that its address, which is the handle, stays the same
  // while Lists grows or shrinks.
  auto Stored = std::make_unique<HiiPackageList>(std::move(*List));
  *Handle = Stored.get();
  Lists.push_back(std::move(Stored));
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::RemovePackageList(EFI_HII_HANDLE Handle) {
  auto Found = std::find_if(Lists.begin(), Lists.end(), [&](const auto &List) { return List.get() == Handle; });
  if (Found == Lists.end()) {
    return EFI_NOT_FOUND;
  }
  // Destroys the list, so the handle and pointers that Find gave out for it are dead after this.
  Lists.erase(Found);
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::UpdatePackageList(EFI_HII_HANDLE Handle, const EFI_HII_PACKAGE_LIST_HEADER *Header) {
  if (Header == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = FindMutable(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Parsed in full before the stored list is touched, so a refused update leaves it as it was.
  auto Update = ParseList(reinterpret_cast<const UINT8 *>(Header), Header->PackageLength, RefusedBecause);
  if (!Update) {
    return EFI_INVALID_PARAMETER;
  }
  // Packages of each type in the update replace those of that type.
  for (const HiiPackage &Package : Update->Packages) {
    List->Packages.erase(std::remove_if(List->Packages.begin(), List->Packages.end(),
                                        [&](const HiiPackage &Old) { return Old.Type == Package.Type; }),
                         List->Packages.end());
  }
  // Appending waits until the removal loop has finished. In one loop, the second of two string
  // packages in an update would remove the first.
  for (HiiPackage &Package : Update->Packages) {
    List->Packages.push_back(std::move(Package));
  }
  List->ExportedBytes.reset();
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::ListPackageLists(UINT8 Type, const EFI_GUID *Guid, UINTN *Length,
                                         EFI_HII_HANDLE *Buffer) const {
  if (Length == nullptr || (*Length != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type == EFI_HII_PACKAGE_TYPE_GUID) != (Guid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &List : Lists) {
    bool Match = Type == EFI_HII_PACKAGE_TYPE_ALL;
    for (const HiiPackage &Package : List->Packages) {
      if (Package.Type != Type) {
        continue;
      }
      if (Type == EFI_HII_PACKAGE_TYPE_GUID) {
        // The package GUID follows the 4-byte header, so a package shorter than 20 bytes cannot
        // match.
        Match = Match || (Package.Bytes.size() >= 20 && std::memcmp(Package.Bytes.data() + 4, Guid, 16) == 0);
      } else {
        Match = true;
      }
    }
    if (Match) {
      Found.push_back(List.get());
    }
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  // Length counts bytes, not handles. A caller can pass 0 with no buffer, learn the size from
  // EFI_BUFFER_TOO_SMALL and call again.
  if (*Length < Needed) {
    *Length = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Found.data(), Needed);
  *Length = Needed;
  return EFI_SUCCESS;
}

// Returns the cached bytes or builds them. The reference points into List and holds until
// ExportedBytes is reset, so callers copy from it straight away.
const std::vector<UINT8> &HiiDatabase::ExportedForm(const HiiPackageList &List) const {
  if (List.ExportedBytes) {
    return *List.ExportedBytes;
  }
  std::vector<UINT8> Out(reinterpret_cast<const UINT8 *>(&List.Guid),
                         reinterpret_cast<const UINT8 *>(&List.Guid) + sizeof(EFI_GUID));
  // Placeholder for the list length at offset 16, behind the GUID; it is filled in once the
  // packages are written.
  Put32(Out, 0);
  for (const HiiPackage &Package : List.Packages) {
    // String packages come from their decoded form, since SetString and NewString change that and
    // not Bytes.
    if (Package.Strings) {
      std::vector<UINT8> Built = BuildStringPackage(*Package.Strings);
      Out.insert(Out.end(), Built.begin(), Built.end());
    } else {
      Out.insert(Out.end(), Package.Bytes.begin(), Package.Bytes.end());
    }
  }
  Out.insert(Out.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  UINT32 Length = static_cast<UINT32>(Out.size());
  std::memcpy(Out.data() + 16, &Length, 4);
  List.ExportedBytes = std::move(Out);
  return *List.ExportedBytes;
}

EFI_STATUS HiiDatabase::ExportPackageLists(EFI_HII_HANDLE Handle, UINTN *Size,
                                           EFI_HII_PACKAGE_LIST_HEADER *Buffer) const {
  if (Size == nullptr || (*Size != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<UINT8> All;
  const std::vector<UINT8> *Exported = &All;
  if (Handle == nullptr) {
    for (const auto &List : Lists) {
      const std::vector<UINT8> &One = ExportedForm(*List);
      All.insert(All.end(), One.begin(), One.end());
    }
  } else {
    const HiiPackageList *List = Find(Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Exported = &ExportedForm(*List);
  }
  const std::vector<UINT8> &Bytes = *Exported;
  if (*Size < Bytes.size()) {
    *Size = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // With no lists registered and a null Handle there is nothing to copy, and Buffer may be null
  // then.
  if (!Bytes.empty()) {
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
  }
  *Size = Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::GetPackageListHandle(EFI_HII_HANDLE Handle, EFI_HANDLE *DriverHandle) const {
  if (DriverHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

// ---- strings -------------------------------------------------------------------

std::optional<std::u16string> HiiDatabase::StringOf(EFI_HII_HANDLE Handle, const std::string &Language,
                                                    EFI_STRING_ID Id) const {
  // A list may hold more than one package of a language, so a package without the id does not end
  // the search.
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return std::nullopt;
  }
  for (const HiiPackage &Package : List->Packages) {
    if (Package.Strings && SameLanguage(Package.Strings->Language, Language)) {
      auto Found = Package.Strings->Strings.find(Id);
      if (Found != Package.Strings->Strings.end()) {
        return Found->second;
      }
    }
  }
  return std::nullopt;
}

EFI_STATUS HiiDatabase::GetString(const CHAR8 *Language, EFI_HII_HANDLE Handle, EFI_STRING_ID Id, CHAR16 *String,
                                  UINTN *Size) const {
  if (Language == nullptr || Size == nullptr || Id == 0 || (String == nullptr && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiPackageList *List = Find(Handle);
  auto Code = AsciiOf(Language);
  if (List == nullptr || !Code) {
    return List == nullptr ? EFI_NOT_FOUND : EFI_INVALID_LANGUAGE;
  }
  // Tells the two failures apart: the language exists but lacks the id, or no package has the
  // language at all.
  bool HaveLanguage = false;
  for (const HiiPackage &Package : List->Packages) {
    if (!Package.Strings || !SameLanguage(Package.Strings->Language, *Code)) {
      continue;
    }
    HaveLanguage = true;
    auto Found = Package.Strings->Strings.find(Id);
    if (Found == Package.Strings->Strings.end()) {
      continue;
    }
    // Sizes are in bytes and include the terminator: a 3-character string needs 8.
    UINTN Needed = (Found->second.size() + 1) * sizeof(CHAR16);
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(String, Found->second.c_str(), Needed);
    *Size = Needed;
    return EFI_SUCCESS;
  }
  return HaveLanguage ? EFI_NOT_FOUND : EFI_INVALID_LANGUAGE;
}

EFI_STATUS HiiDatabase::SetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR8 *Language,
                                  const CHAR16 *String) {
  if (Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = FindMutable(Handle);
  auto Code = AsciiOf(Language);
  auto Text = Utf16Of(String);
  if (List == nullptr || !Code || !Text || Id == 0) {
    // Overlong text is a bad argument whatever else is wrong; a null list, a bad language code or
    // id 0 count as not found.
    return !Text ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  for (HiiPackage &Package : List->Packages) {
    // Ids up to LastId can be set even if they have no text yet, such as those a skip block left
    // out. Higher ids need NewString.
    if (Package.Strings && SameLanguage(Package.Strings->Language, *Code) && Id <= Package.Strings->LastId) {
      Package.Strings->Strings[Id] = *Text;
      List->ExportedBytes.reset();
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Adds one string to one language and keeps the id numbering of the languages in step. The checks
// for arguments and room come before the first change, so a refused call leaves the list as it
// was.
EFI_STATUS HiiDatabase::NewString(EFI_HII_HANDLE Handle, EFI_STRING_ID *Id, const CHAR8 *Language,
                                  const CHAR16 *LanguageName, const CHAR16 *String) {
  if (Id == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = FindMutable(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto Code = AsciiOf(Language);
  auto Text = Utf16Of(String);
  std::optional<std::u16string> Name;
  if (LanguageName != nullptr) {
    Name = Utf16Of(LanguageName);
  }
  if (!Code || Code->empty() || !Text || (LanguageName != nullptr && !Name)) {
    return EFI_INVALID_PARAMETER;
  }
  // A new id is one past the highest id of every language of the list, so it
  // names the same string in all of them.
  UINT32 Last = 0;
  HiiStringPackage *Target = nullptr;
  for (HiiPackage &Package : List->Packages) {
    if (Package.Strings) {
      Last = std::max<UINT32>(Last, Package.Strings->LastId);
      if (Target == nullptr && SameLanguage(Package.Strings->Language, *Code)) {
        Target = &*Package.Strings;
      }
    }
  }
  // LanguageName is used only when the language is new, and then takes an id of its own. With a
  // highest id of 7, the string gets 8 and the name 9.
  UINT32 Needed = Target == nullptr && Name ? 2 : 1;
  if (Last + Needed > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STRING_ID NewId = static_cast<EFI_STRING_ID>(Last + 1);
  List->ExportedBytes.reset();
  if (Target == nullptr) {
    HiiStringPackage Fresh;
    Fresh.Language = *Code;
    Fresh.Window.assign(16, 0);
    Fresh.LanguageName = 0;
    HiiPackage Package{EFI_HII_PACKAGE_STRINGS, {}, std::move(Fresh)};
    List->Packages.push_back(std::move(Package));
    // Taken after push_back, since growing Packages can move its elements.
    Target = &*List->Packages.back().Strings;
    if (Name) {
      Target->LanguageName = static_cast<EFI_STRING_ID>(NewId + 1);
      Target->Strings[Target->LanguageName] = *Name;
    }
  }
  Target->Strings[NewId] = *Text;
  UINT16 NewLast = static_cast<UINT16>(Last + Needed);
  for (HiiPackage &Package : List->Packages) {
    if (Package.Strings) {
      // Languages that did not get the string are raised too. The id is then a gap for them, which
      // SetString can fill later with a translation.
      Package.Strings->LastId = NewLast;
    }
  }
  *Id = NewId;
  return EFI_SUCCESS;
}

EFI_STATUS HiiDatabase::GetLanguages(EFI_HII_HANDLE Handle, CHAR8 *Languages, UINTN *Size) const {
  if (Size == nullptr || (Languages == nullptr && *Size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  const HiiPackageList *List = Find(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::string Text;
  for (const HiiPackage &Package : List->Packages) {
    if (Package.Strings) {
      if (!Text.empty()) {
        Text.push_back(';');
      }
      Text += Package.Strings->Language;
    }
  }
  // With no string package this is an empty text of 1 byte, the terminator.
  UINTN Needed = Text.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Languages, Text.c_str(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

}  // namespace platform
