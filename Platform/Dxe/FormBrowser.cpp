/*
 * Keeps editable copies of the variable stores behind open formsets and moves them to and from
 * their drivers as configuration text. Open parses the form package and fills each store through
 * ExtractConfig; BrowserCallback then reads or replaces the pending bytes, and Save sends them to
 * RouteConfig. Each store holds two copies, Pending for edits and Loaded as the baseline to return
 * to. An empty Pending marks a store that is not loaded, and saving, lookup and sharing pass over
 * it.
 */
#include "FormBrowser.h"

#include <Protocol/DevicePath.h>

#include <cstring>
#include <stdexcept>

namespace platform {

namespace {

// The browser constructed last. Each one remembers its predecessor in Previous, so nested browsers
// should be destroyed in reverse order of construction.
FormBrowser *ActiveBrowser = nullptr;

constexpr UINT8 IfrFormSetOp = 0x0E;
constexpr UINT8 IfrVarStoreOp = 0x24;
// The name follows a 2-byte opcode header, a 16-byte GUID, a 2-byte id and a 2-byte size: 2 + 16 +
// 2 + 2 = 22.
constexpr size_t IfrVarStoreNameOffset = 22;

std::u16string Widen(const std::string &Name) {
  std::u16string Text;
  for (char C : Name) {
    // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not
    // 0xFFE9, where char is signed.
    Text.push_back(static_cast<char16_t>(static_cast<unsigned char>(C)));
  }
  return Text;
}

UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8); }

FormBrowser &Owner(const EFI_FORM_BROWSER2_PROTOCOL *This) {
  // Must match FormBrowser::Wrapper member for member, since the protocol pointer is reinterpreted
  // as the start of this struct.
  struct Layout {
    EFI_FORM_BROWSER2_PROTOCOL Interface;
    FormBrowser *Owner;
  };
  return *reinterpret_cast<const Layout *>(This)->Owner;
}

EFI_STATUS EFIAPI ThunkSendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles, UINTN HandleCount,
                                const EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (void)This;
  (void)Handles;
  (void)HandleCount;
  (void)FormSetGuid;
  (void)FormId;
  (void)ScreenDimensions;
  (void)ActionRequest;
  // The emulated browser has no display.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ThunkBrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This, UINTN *ResultsDataSize,
                                       EFI_STRING ResultsData, BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                       const CHAR16 *VariableName) {
  return This == nullptr ? EFI_INVALID_PARAMETER
                         : Owner(This).BrowserCallback(ResultsDataSize, ResultsData, RetrieveData, VariableGuid,
                                                       VariableName);
}

}  // namespace

FormBrowser::FormBrowser(DxeCore &TheCore, HiiDatabase &TheHii, HiiConfigRouting &TheRouting)
    : Core(TheCore), Hii(TheHii), Routing(TheRouting), Previous(ActiveBrowser) {
  Instance.Interface = {ThunkSendForm, ThunkBrowserCallback};
  Instance.Owner = this;
  ActiveBrowser = this;
}

FormBrowser::~FormBrowser() {
  if (ActiveBrowser == this) {
    ActiveBrowser = Previous;
  }
}

FormBrowser &FormBrowser::Active() {
  if (ActiveBrowser == nullptr) {
    throw std::logic_error("no forms browser is active");
  }
  return *ActiveBrowser;
}

void FormBrowser::Install() {
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &FormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, Protocol());
}

std::vector<BrowserStore> FormBrowser::DeclaredStores(const std::vector<UINT8> &FormPackage) {
  std::vector<BrowserStore> Stores;
  if (FormPackage.size() < 4) {
    return Stores;
  }
  // The package header is a 24-bit little-endian length followed by a type byte, so opcodes begin
  // at offset 4. The smaller of the declared and the actual size bounds the walk.
  size_t PackageLength = FormPackage[0] | FormPackage[1] << 8 | FormPackage[2] << 16;
  size_t Size = std::min(PackageLength, FormPackage.size());
  for (size_t Offset = 4; Offset + 2 <= Size;) {
    const UINT8 *Op = FormPackage.data() + Offset;
    // The low seven bits hold the opcode length and the top bit is the scope flag: 0x9B means 27
    // bytes with a scope opened.
    size_t Length = Op[1] & 0x7F;
    // A length under 2 could not cover the opcode header, and 0 would never advance. Parsing ends
    // here and the stores already found are returned.
    if (Length < 2 || Offset + Length > Size) {
      break;
    }
    if (Op[0] == IfrVarStoreOp && Length > IfrVarStoreNameOffset) {
      BrowserStore Store{};
      std::memcpy(&Store.Guid, Op + 2, sizeof(EFI_GUID));
      Store.Id = Read16(Op + 18);
      Store.Size = Read16(Op + 20);
      // The name ends at its NUL or at the end of the opcode, whichever comes first, so a missing
      // terminator does not lead into the next opcode.
      for (size_t Index = IfrVarStoreNameOffset; Index < Length && Op[Index] != 0; Index++) {
        Store.Name.push_back(static_cast<char>(Op[Index]));
      }
      Store.LoadStatus = EFI_NOT_STARTED;
      Stores.push_back(std::move(Store));
    }
    Offset += Length;
  }
  return Stores;
}

// Pending is cleared first and filled only after both the driver's extraction and the conversion
// to bytes succeed. LoadStatus keeps the result of the last step that ran.
void FormBrowser::Load(BrowserFormSet &FormSet, BrowserStore &Store) {
  Store.Pending.clear();
  std::u16string Request = HiiConfigRouting::HeaderText(Store.Guid, Widen(Store.Name), FormSet.Path) +
                           HiiConfigRouting::WholeBlockText(nullptr, Store.Size, false);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  Store.LoadStatus = FormSet.Access->ExtractConfig(FormSet.Access, Request.c_str(), &Progress, &Results);
  if (Store.LoadStatus != EFI_SUCCESS) {
    return;
  }
  std::vector<UINT8> Data(Store.Size, 0);
  UINTN Size = Data.size();
  Store.LoadStatus = Routing.ConfigToBlock(Results, Data.data(), &Size, &Progress);
  // The driver's result string belongs to the caller, so it is freed whether or not the conversion
  // worked.
  if (Results != nullptr) {
    Core.FreePool(Results);
  }
  if (Store.LoadStatus == EFI_SUCCESS) {
    Store.Loaded = Data;
    Store.Pending = std::move(Data);
  }
}

EFI_STATUS FormBrowser::Open(EFI_HII_HANDLE Handle) {
  const HiiPackageList *List = Hii.Find(Handle);
  if (List == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A second entry for the same handle would hold its own pending copies, so opening it again is
  // refused and existing edits stay untouched.
  for (const BrowserFormSet &FormSet : Open_) {
    if (FormSet.Handle == Handle) {
      return EFI_ALREADY_STARTED;
    }
  }
  const HiiPackage *Forms = nullptr;
  for (const HiiPackage &Package : List->Packages) {
    if (Package.Type == EFI_HII_PACKAGE_FORMS) {
      Forms = &Package;
      break;
    }
  }
  auto *Access =
      static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Core.InterfaceOn(List->DriverHandle, HiiConfigAccessProtocolGuid));
  if (Forms == nullptr || Access == nullptr) {
    return EFI_NOT_FOUND;
  }
  BrowserFormSet FormSet{};
  FormSet.Handle = Handle;
  FormSet.DriverHandle = List->DriverHandle;
  FormSet.Access = Access;
  // The GUID sits at byte 6, after the 4-byte package header and the 2-byte opcode header, and
  // ends at byte 22. If the package is shorter or starts with another opcode, FormSetGuid stays
  // zero.
  if (Forms->Bytes.size() >= 4 + 18 && Forms->Bytes[4] == IfrFormSetOp) {
    std::memcpy(&FormSet.FormSetGuid, Forms->Bytes.data() + 6, sizeof(EFI_GUID));
  }
  auto Path = HiiConfigRouting::DevicePathBytes(
      static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Core.InterfaceOn(List->DriverHandle, DevicePathProtocolGuid)));
  FormSet.Path = Path.value_or(std::vector<UINT8>{});
  FormSet.Stores = DeclaredStores(Forms->Bytes);
  FormSet.Questions = DeclaredQuestions(Forms->Bytes);
  // A store that fails to load does not fail Open; its LoadStatus tells why and its Pending stays
  // empty.
  for (BrowserStore &Store : FormSet.Stores) {
    Load(FormSet, Store);
  }
  // Growing the vector may move its elements, so pointers to a BrowserFormSet taken before this
  // call may no longer be valid.
  Open_.push_back(std::move(FormSet));
  return EFI_SUCCESS;
}

EFI_STATUS FormBrowser::Save() {
  EFI_STATUS First = EFI_SUCCESS;
  for (BrowserFormSet &FormSet : Open_) {
    for (BrowserStore &Store : FormSet.Stores) {
      // Every loaded store is routed, changed or not: the driver writes only
      // what changed, and applies accepted passwords at every route.
      if (Store.Pending.empty()) {
        continue;
      }
      std::u16string Configuration =
          HiiConfigRouting::HeaderText(Store.Guid, Widen(Store.Name), FormSet.Path) +
          HiiConfigRouting::WholeBlockText(Store.Pending.data(), Store.Pending.size(), true);
      EFI_STRING Progress = nullptr;
      EFI_STATUS Status = FormSet.Access->RouteConfig(FormSet.Access, Configuration.c_str(), &Progress);
      Submitted.push_back({Store.Name, Status});
      if (Status == EFI_SUCCESS) {
        // An accepted copy becomes the new baseline for DiscardChanges. A refused one keeps its
        // old baseline and its edits, so a later Save tries it again.
        Store.Loaded = Store.Pending;
      } else if (First == EFI_SUCCESS) {
        First = Status;
      }
    }
  }
  return First;
}

void FormBrowser::Discard() { Open_.clear(); }

void FormBrowser::DiscardChanges() {
  for (BrowserFormSet &FormSet : Open_) {
    for (BrowserStore &Store : FormSet.Stores) {
      Store.Pending = Store.Loaded;
    }
  }
}

// Returns the first loaded match in opening order. A store that failed to load in one formset does
// not hide a loaded one of the same variable in another.
BrowserStore *FormBrowser::FindStore(const EFI_GUID &Guid, const std::u16string &Name) {
  for (BrowserFormSet &FormSet : Open_) {
    for (BrowserStore &Store : FormSet.Stores) {
      if (std::memcmp(&Store.Guid, &Guid, sizeof(EFI_GUID)) == 0 && Widen(Store.Name) == Name &&
          !Store.Pending.empty()) {
        return &Store;
      }
    }
  }
  return nullptr;
}

EFI_STATUS FormBrowser::BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                        const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  CallbackCalls++;
  if (ResultsDataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Without a current form there is no default store to fall back on.
  auto NameLength = HiiConfigRouting::BoundedLength(VariableName);
  if (VariableGuid == nullptr || !NameLength) {
    return EFI_NOT_FOUND;
  }
  BrowserStore *Store = FindStore(*VariableGuid, std::u16string(VariableName, *NameLength));
  if (Store == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (RetrieveData) {
    // The block text starts with the "&" that would join it to a header. It is dropped because the
    // caller gets the block without a header; the write path below puts it back.
    std::u16string Text = HiiConfigRouting::WholeBlockText(Store->Pending.data(), Store->Pending.size(), true).substr(1);
    UINTN Needed = (Text.size() + 1) * sizeof(CHAR16);
    // The size is checked before the buffer, so a caller can pass size 0 and a null buffer to
    // learn the size. It counts the terminator: 10 characters need 22 bytes.
    if (*ResultsDataSize < Needed) {
      *ResultsDataSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    if (ResultsData == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    std::memcpy(ResultsData, Text.c_str(), Needed);
    *ResultsDataSize = Needed;
    return EFI_SUCCESS;
  }
  // New values: the text is read up to its terminator (the size is not
  // needed for that) and must address bytes inside the store.
  auto Length = HiiConfigRouting::BoundedLength(ResultsData);
  if (!Length) {
    return EFI_INVALID_PARAMETER;
  }
  // ConfigToBlock is given a full configuration string, so a header is built in front of the
  // caller's bare block text. The device path in it is left empty.
  std::u16string Response = HiiConfigRouting::HeaderText(Store->Guid, Widen(Store->Name), {}) + u"&" +
                            std::u16string(ResultsData, *Length);
  // The conversion works on a copy, so a failure part way leaves Pending as it was. Bytes the text
  // does not address keep their pending values.
  std::vector<UINT8> Updated = Store->Pending;
  UINTN Size = Updated.size();
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = Routing.ConfigToBlock(Response.c_str(), Updated.data(), &Size, &Progress);
  if (Status == EFI_SUCCESS) {
    Store->Pending = std::move(Updated);
    ShareChange(*Store);
  }
  return Status;
}

void FormBrowser::ShareChange(const BrowserStore &Changed) {
  for (BrowserFormSet &FormSet : Open_) {
    for (BrowserStore &Store : FormSet.Stores) {
      // The address test skips the source itself, so Changed must be the element inside Open_, not
      // a copy. Equal sizes are required because the whole block is replaced. Loaded is not
      // touched, so DiscardChanges still returns each store to its own baseline.
      if (&Store != &Changed && !Store.Pending.empty() && Store.Pending.size() == Changed.Pending.size() &&
          std::memcmp(&Store.Guid, &Changed.Guid, sizeof(EFI_GUID)) == 0 && Store.Name == Changed.Name) {
        Store.Pending = Changed.Pending;
      }
    }
  }
}

}  // namespace platform
