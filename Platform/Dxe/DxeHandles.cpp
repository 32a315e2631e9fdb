// The handle database of the emulated DXE core: installing, reinstalling and
// uninstalling protocol interfaces (one or several at a time) and the
// protocol notifications those installations signal.
#include "DxeCore.h"

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Keeps the handle database: each handle is the address of a record that lists its protocol
// entries, and a handle lives only as long as it has one. Thunks forward the table's calls to the
// active core, gathering variable arguments into pairs first. Installing or reinstalling an
// interface adds the handle to the Pending list of matching registrations and signals their
// events, whose functions run once the TPL is lowered again. The multiple forms are built on the
// single ones and undo their earlier steps when one fails.
EFI_STATUS EFIAPI InstallProtocolThunk(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                       void *Interface) {
  return DxeCore::Active().InstallProtocol(Handle, Protocol, Type, Interface);
}
EFI_STATUS EFIAPI ReinstallProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *OldInterface,
                                         void *NewInterface) {
  return DxeCore::Active().ReinstallProtocol(Handle, Protocol, OldInterface, NewInterface);
}
EFI_STATUS EFIAPI UninstallProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface) {
  return DxeCore::Active().UninstallProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI RegisterProtocolNotifyThunk(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration) {
  return DxeCore::Active().RegisterProtocolNotify(Protocol, Event, Registration);
}

// The (GUID, interface) pairs of a variable argument list, up to the NULL
// GUID; a list of more than 4096 pairs is taken as unterminated.
std::optional<std::vector<std::pair<const EFI_GUID *, void *>>> CollectPairs(VA_LIST &Args) {
  std::vector<std::pair<const EFI_GUID *, void *>> Pairs;
  for (;;) {
    // The terminator stands alone, so an interface is read only after a GUID that is not null.
    const EFI_GUID *Guid = VA_ARG(Args, const EFI_GUID *);
    if (Guid == nullptr) {
      return Pairs;
    }
    void *Interface = VA_ARG(Args, void *);
    Pairs.emplace_back(Guid, Interface);
    // The test follows the insertion, so 4096 pairs pass and the 4097th gives nullopt, which the
    // thunks turn into EFI_INVALID_PARAMETER.
    if (Pairs.size() > 4096) {
      return std::nullopt;
    }
  }
}

EFI_STATUS EFIAPI InstallMultipleThunk(EFI_HANDLE *Handle, ...) {
  VA_LIST Args;
  VA_START(Args, Handle);
  auto Pairs = CollectPairs(Args);
  VA_END(Args);
  if (!Pairs) {
    return EFI_INVALID_PARAMETER;
  }
  return DxeCore::Active().InstallMultiple(Handle, *Pairs);
}

EFI_STATUS EFIAPI UninstallMultipleThunk(EFI_HANDLE Handle, ...) {
  VA_LIST Args;
  VA_START(Args, Handle);
  auto Pairs = CollectPairs(Args);
  VA_END(Args);
  if (!Pairs) {
    return EFI_INVALID_PARAMETER;
  }
  return DxeCore::Active().UninstallMultiple(Handle, *Pairs);
}

}  // namespace

// Fills the handle database entries of the boot services table.
void DxeCore::SetHandleServices() {
  Boot.InstallProtocolInterface = InstallProtocolThunk;
  Boot.ReinstallProtocolInterface = ReinstallProtocolThunk;
  Boot.UninstallProtocolInterface = UninstallProtocolThunk;
  Boot.RegisterProtocolNotify = RegisterProtocolNotifyThunk;
  Boot.InstallMultipleProtocolInterfaces = InstallMultipleThunk;
  Boot.UninstallMultipleProtocolInterfaces = UninstallMultipleThunk;
}

DxeCore::HandleRecord *DxeCore::FindHandle(EFI_HANDLE Handle) const {
  if (Handle == nullptr) {
    return nullptr;
  }
  // Addresses are compared without dereferencing Handle, so a value that is no live handle yields
  // null.
  for (const auto &Record : Handles) {
    if (Record.get() == Handle) {
      return Record.get();
    }
  }
  return nullptr;
}

bool DxeCore::IsHandle(EFI_HANDLE Handle) const { return FindHandle(Handle) != nullptr; }

UINTN DxeCore::HandleNumber(EFI_HANDLE Handle) const {
  HandleRecord *Record = FindHandle(Handle);
  return Record == nullptr ? 0 : Record->Number;
}

DxeCore::ProtocolEntry *DxeCore::FindProtocol(HandleRecord &Record, const EFI_GUID &Guid) const {
  for (auto &Entry : Record.Protocols) {
    if (SameGuid(Entry->Guid, Guid)) {
      return Entry.get();
    }
  }
  return nullptr;
}

std::vector<EFI_HANDLE> DxeCore::HandlesWith(const EFI_GUID &Protocol) const {
  std::vector<EFI_HANDLE> Result;
  for (const auto &Record : Handles) {
    if (FindProtocol(*Record, Protocol) != nullptr) {
      Result.push_back(Record.get());
    }
  }
  return Result;
}

void *DxeCore::InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol) const {
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr) {
    return nullptr;
  }
  ProtocolEntry *Entry = FindProtocol(*Record, Protocol);
  return Entry == nullptr ? nullptr : Entry->Interface;
}

// Signals without dispatching, so no notification can change Registrations during the loop; the
// functions run when the caller restores the TPL. An event that is already signaled is not queued
// twice, but Pending still gains one entry for each installation.
void DxeCore::NotifyInstalled(EFI_HANDLE Handle, const EFI_GUID &Guid) {
  for (auto &Registration : Registrations) {
    if (SameGuid(Registration->Guid, Guid)) {
      Registration->Pending.push_back(Handle);
      EventRecord *Record = FindEvent(Registration->Event);
      if (Record != nullptr) {
        SignalOne(Registration->Event, *Record);
      }
    }
  }
}

EFI_STATUS DxeCore::InstallProtocol(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                    void *Interface) {
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = nullptr;
  if (*Handle != nullptr) {
    Record = FindHandle(*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // A handle carries at most one interface for a GUID; FindProtocol returns the first match and
    // would never reach a second.
    if (FindProtocol(*Record, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // The caller must be at or below TPL_NOTIFY, or RaiseTpl records a fault. Notifications wait for
  // the RestoreTpl at the end, when *Handle and the new entry are in place for them to find.
  EFI_TPL Old = RaiseTpl(TPL_NOTIFY);
  if (Record == nullptr) {
    auto Fresh = std::make_unique<HandleRecord>();
    Fresh->Number = NextHandleNumber++;
    Record = Fresh.get();
    Handles.push_back(std::move(Fresh));
    *Handle = Record;
  }
  auto Entry = std::make_unique<ProtocolEntry>();
  Entry->Guid = *Protocol;
  Entry->Interface = Interface;
  Record->Protocols.push_back(std::move(Entry));
  NotifyInstalled(*Handle, *Protocol);
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

void DxeCore::RemoveHandleIfEmpty(EFI_HANDLE Handle) {
  auto Found = std::find_if(Handles.begin(), Handles.end(),
                            [&](const std::unique_ptr<HandleRecord> &R) { return R.get() == Handle; });
  if (Found == Handles.end() || !(*Found)->Protocols.empty()) {
    return;
  }
  // Pending lists hold bare handles, so this one is struck from them before its record is freed;
  // otherwise a registration would keep a dead handle.
  for (auto &Registration : Registrations) {
    auto &Pending = Registration->Pending;
    Pending.erase(std::remove(Pending.begin(), Pending.end(), Handle), Pending.end());
  }
  Handles.erase(Found);
}

EFI_STATUS DxeCore::UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface) {
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = FindProtocol(*Record, *Protocol);
  // The interface must match as well as the GUID, so a caller holding a pointer that
  // ReinstallProtocol has since replaced gets EFI_NOT_FOUND.
  if (Entry == nullptr || Entry->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  // An open by a driver or an exclusive open blocks the removal. Opens with other attributes do
  // not, and their records vanish with the entry.
  for (const OpenEntry &Open : Entry->Opens) {
    if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
      return EFI_ACCESS_DENIED;
    }
  }
  auto &List = Record->Protocols;
  List.erase(std::find_if(List.begin(), List.end(), [&](const std::unique_ptr<ProtocolEntry> &E) { return E.get() == Entry; }));
  // This frees the handle record if that was its last protocol, so Record must not be used
  // afterwards.
  RemoveHandleIfEmpty(Handle);
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *OldInterface,
                                      void *NewInterface) {
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = FindProtocol(*Record, *Protocol);
  if (Entry == nullptr || Entry->Interface != OldInterface) {
    return EFI_NOT_FOUND;
  }
  EFI_TPL Old = RaiseTpl(TPL_NOTIFY);
  // The entry is changed in place and keeps its Opens, while registrations see the handle as if
  // the protocol were newly installed.
  Entry->Interface = NewInterface;
  NotifyInstalled(Handle, *Protocol);
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

// Looks for a handle other than Except whose device path has the same bytes. A null path, or one
// whose size cannot be determined, counts as not in use.
bool DxeCore::DevicePathInUse(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE Except) const {
  // Size of a device path up to and including its end node, bounded.
  auto PathSize = [](const EFI_DEVICE_PATH_PROTOCOL *Node) -> UINTN {
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node);
    UINTN Offset = 0;
    for (UINTN Count = 0; Count < 4096; Count++) {
      // The length is little-endian and includes the 4-byte node header, so a smaller value is
      // malformed, and 0 would never advance. A 12-byte node followed by a 4-byte end node gives a
      // size of 16.
      UINT16 Length = static_cast<UINT16>(Bytes[Offset + 2] | (Bytes[Offset + 3] << 8));
      if (Length < 4) {
        return 0;
      }
      // Only the end of the entire path stops the walk; a node that ends one instance is stepped
      // over, so the size covers every instance.
      bool End = Bytes[Offset] == END_DEVICE_PATH_TYPE && Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
      Offset += Length;
      if (End) {
        return Offset;
      }
    }
    return 0;
  };
  if (Path == nullptr) {
    return false;
  }
  UINTN Size = PathSize(Path);
  if (Size == 0) {
    return false;
  }
  for (const auto &Record : Handles) {
    if (Record.get() == Except) {
      continue;
    }
    ProtocolEntry *Entry = FindProtocol(*Record, DevicePathProtocolGuid);
    if (Entry == nullptr || Entry->Interface == nullptr) {
      continue;
    }
    auto *Other = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Entry->Interface);
    if (PathSize(Other) == Size && std::memcmp(Other, Path, Size) == 0) {
      return true;
    }
  }
  return false;
}

EFI_STATUS DxeCore::InstallMultiple(EFI_HANDLE *Handle, const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs) {
  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (const auto &[Guid, Interface] : Pairs) {
    // Checked before anything is installed, so a refusal needs no rollback. The target handle
    // itself is exempt, which matters only when *Handle is not null.
    if (SameGuid(*Guid, DevicePathProtocolGuid) &&
        DevicePathInUse(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface), *Handle)) {
      return EFI_ALREADY_STARTED;
    }
  }
  // Each InstallProtocol below restores to this level, so notifications at TPL_NOTIFY or lower
  // stay queued until the outer RestoreTpl, when the pairs are all in place or rolled back. Those
  // above TPL_NOTIFY can run between pairs.
  EFI_TPL Old = RaiseTpl(TPL_NOTIFY);
  EFI_HANDLE Original = *Handle;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Done = 0;
  for (; Done < Pairs.size(); Done++) {
    Status = InstallProtocol(Handle, Pairs[Done].first, EFI_NATIVE_INTERFACE, Pairs[Done].second);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (EFI_ERROR(Status)) {
    // All or nothing: take back what was installed, and drop the
    // notifications those installations queued.
    for (UINTN Undo = Done; Undo-- > 0;) {
      // Done is the index of the pair that failed. If the third of three fails, Done is 2 and the
      // loop undoes index 1, then 0. A handle created by this call disappears with its last
      // protocol, and *Handle goes back to null.
      EFI_HANDLE Target = *Handle;
      for (auto &Registration : Registrations) {
        if (SameGuid(Registration->Guid, *Pairs[Undo].first)) {
          auto &Pending = Registration->Pending;
          Pending.erase(std::remove(Pending.begin(), Pending.end(), Target), Pending.end());
          EventRecord *Record = FindEvent(Registration->Event);
          // The signal is withdrawn only when nothing else is pending for this registration, since
          // an earlier installation still needs its notification.
          if (Record != nullptr && Pending.empty()) {
            Record->Signaled = false;
            Record->Queued = false;
            NotifyQueue.erase(std::remove(NotifyQueue.begin(), NotifyQueue.end(), Registration->Event),
                              NotifyQueue.end());
          }
        }
      }
      UninstallProtocol(Target, Pairs[Undo].first, Pairs[Undo].second);
    }
    *Handle = Original;
  }
  RestoreTpl(Old);
  return Status;
}

EFI_STATUS DxeCore::UninstallMultiple(EFI_HANDLE Handle,
                                      const std::vector<std::pair<const EFI_GUID *, void *>> &Pairs) {
  UINTN Done = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (; Done < Pairs.size(); Done++) {
    // The last uninstall may remove the handle; keep it while work remains.
    Status = UninstallProtocol(Handle, Pairs[Done].first, Pairs[Done].second);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  if (!EFI_ERROR(Status)) {
    return EFI_SUCCESS;
  }
  // Reinstalls the pairs before the failed one in reverse order. This goes through
  // InstallProtocol, so matching registrations are signaled again.
  for (UINTN Undo = Done; Undo-- > 0;) {
    EFI_HANDLE Target = Handle;
    if (!IsHandle(Target)) {
      Target = nullptr;
    }
    InstallProtocol(&Target, Pairs[Undo].first, EFI_NATIVE_INTERFACE, Pairs[Undo].second);
  }
  // The caller gets this status whatever stopped the uninstall, be it a missing interface or one
  // held open by a driver.
  return EFI_INVALID_PARAMETER;
}

DxeCore::NotifyRegistration *DxeCore::FindRegistration(void *Key) const {
  for (const auto &Registration : Registrations) {
    // As with handles, the key is only compared, so one whose event was closed is not
    // dereferenced.
    if (Registration.get() == Key) {
      return Registration.get();
    }
  }
  return nullptr;
}

EFI_STATUS DxeCore::RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration) {
  if (Protocol == nullptr || Registration == nullptr || FindEvent(Event) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Pending starts empty: handles that already carry the protocol are not recorded, only later
  // installations. The key handed back is the address of this record, which lasts until CloseEvent
  // is called on its event.
  auto Record = std::make_unique<NotifyRegistration>();
  Record->Guid = *Protocol;
  Record->Event = Event;
  *Registration = Record.get();
  Registrations.push_back(std::move(Record));
  return EFI_SUCCESS;
}

}  // namespace platform
