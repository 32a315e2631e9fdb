/*
 * Carries text writes for numbered setup items from a protocol function table to the service
 * instance in Active, and reads the current texts back. A write resolves the item to a package
 * list and string id, asks for that list's languages, then sets the string in one language after
 * another. The outcome of each write is logged with its arguments. The reader uses the same item
 * lookup but takes the text straight from the HII database.
 */
#include "SetupItemStrings.h"

#include <Protocol/ItemStringLocation.h>

namespace platform {

SetupItemStringService *SetupItemStringService::Active = nullptr;

namespace {

EFI_STATUS EFIAPI SetItemStringThunk(UINTN Item, CHAR16 *Text) {
  if (SetupItemStringService::Active == nullptr) {
    return EFI_NOT_READY;
  }
  return SetupItemStringService::Active->SetItemString(Item, Text);
}

template <typename T>
T *Locate(const EFI_GUID &Guid) {
  void *Interface = nullptr;
  if (DxeCore::Active().LocateProtocol(&Guid, nullptr, &Interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<T *>(Interface);
}

// The language codes of a package list, as the HII string protocol lists them.
std::optional<std::vector<std::string>> LanguagesOf(EFI_HII_STRING_PROTOCOL &Strings, EFI_HII_HANDLE Handle,
                                                    EFI_STATUS &Status) {
  UINTN Size = 0;
  CHAR8 Probe = 0;
  // With a size of zero the call can only report the space needed in Size, so EFI_BUFFER_TOO_SMALL
  // is the expected result here.
  Status = Strings.GetLanguages(&Strings, Handle, &Probe, &Size);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return std::nullopt;
  }
  std::string List(Size, '\0');
  Status = Strings.GetLanguages(&Strings, Handle, List.data(), &Size);
  if (Status != EFI_SUCCESS) {
    return std::nullopt;
  }
  // Cut at the terminator, or the last code would carry trailing NULs: "en-US;fr-FR" comes back as
  // 12 bytes and is cut to 11.
  List.resize(List.find('\0') == std::string::npos ? List.size() : List.find('\0'));
  std::vector<std::string> Codes;
  size_t Start = 0;
  // Start may equal the length after a trailing semicolon; substr then yields an empty code, which
  // is dropped.
  while (Start <= List.size()) {
    size_t End = List.find(';', Start);
    std::string Code = List.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
    if (!Code.empty()) {
      Codes.push_back(Code);
    }
    if (End == std::string::npos) {
      break;
    }
    Start = End + 1;
  }
  return Codes;
}

}  // namespace

// The protocol function has no instance argument, so the newest instance takes over Active and
// remembers the one before, which its destructor puts back.
SetupItemStringService::SetupItemStringService() : Previous(Active) {
  Active = this;
  Interface.SetItemString = SetItemStringThunk;
}

SetupItemStringService::~SetupItemStringService() {
  if (Active == this) {
    Active = Previous;
  }
}

void SetupItemStringService::Install(DxeCore &Core) {
  if (!Present) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &SetupItemStringProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

EFI_STATUS SetupItemStringService::SetItemString(UINTN Item, const CHAR16 *Text) {
  Call Record{Item, Text == nullptr ? std::nullopt : std::optional<std::u16string>(Text), EFI_SUCCESS};
  // Every return goes through here, so refused calls are logged too. It moves Record away and may
  // run only once per call.
  auto Finish = [&](EFI_STATUS Status) {
    Record.Status = Status;
    Calls.push_back(std::move(Record));
    return Status;
  };
  auto *Location = Locate<ITEM_STRING_LOCATION_PROTOCOL>(ItemStringLocationProtocolGuid);
  auto *Strings = Locate<EFI_HII_STRING_PROTOCOL>(HiiStringProtocolGuid);
  if (Location == nullptr || Strings == nullptr) {
    return Finish(EFI_NOT_READY);
  }
  // Checked before the cast below, which would turn 0x100000000 into item 0.
  if (Item > LastInformationItem) {
    return Finish(EFI_INVALID_PARAMETER);
  }
  EFI_HII_HANDLE Handle = nullptr;
  UINT16 StringId = 0;
  EFI_STATUS Status = Location->GetItemStringLocation(static_cast<UINT32>(Item), &Handle, &StringId);
  if (Status != EFI_SUCCESS) {
    return Finish(Status);
  }
  auto Codes = LanguagesOf(*Strings, Handle, Status);
  if (!Codes) {
    return Finish(Status);
  }
  const CHAR16 *Written = Text == nullptr ? u"" : Text;
  for (const std::string &Code : *Codes) {
    if (Code.rfind("x-UEFI", 0) == 0) {
      continue;  // configuration-keyword namespaces carry no display text
    }
    // The first failure ends the loop; languages already written keep the new text.
    Status = Strings->SetString(Strings, Handle, StringId, Code.c_str(), Written, nullptr);
    if (Status != EFI_SUCCESS) {
      return Finish(Status);
    }
  }
  return Finish(EFI_SUCCESS);
}

std::vector<ItemText> ReadItemTexts(DxeCore &Core, const HiiDatabase &Hii, const std::string &Language) {
  std::vector<ItemText> Items;
  void *Interface = nullptr;
  if (Core.LocateProtocol(&ItemStringLocationProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    return Items;
  }
  auto *Location = static_cast<ITEM_STRING_LOCATION_PROTOCOL *>(Interface);
  // The bound is inclusive, so items 0 to 116 are asked for. Items without a location or text are
  // left out, so callers must go by the Item field and not by the position in the result.
  for (UINT32 Item = 0; Item <= LastInformationItem; Item++) {
    EFI_HII_HANDLE Handle = nullptr;
    UINT16 StringId = 0;
    if (Location->GetItemStringLocation(Item, &Handle, &StringId) != EFI_SUCCESS) {
      continue;
    }
    auto Text = Hii.StringOf(Handle, Language, StringId);
    if (Text && !Text->empty()) {
      Items.push_back({Item, *Text});
    }
  }
  return Items;
}

}  // namespace platform
