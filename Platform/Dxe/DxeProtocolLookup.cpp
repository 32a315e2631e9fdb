// Finding handles and interfaces in the emulated DXE core: LocateHandle,
// LocateProtocol, LocateDevicePath, HandleProtocol and OpenProtocol with its
// open records.
#include "DxeCore.h"

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// These services resolve a handle to its record, then a GUID to the ProtocolEntry on it, and
// return that entry's interface. OpenProtocol, CloseProtocol and OpenProtocolInformation share the
// entry's Opens list, which holds one record per distinct agent, controller and attributes.
// HandleProtocol is an open with null agent and controller, so it leaves a record as well.
// Searches by registration draw on a Pending queue that successful calls use up. Arrays returned
// to callers come from AllocateTracked, so the caller releases them with FreePool.
EFI_STATUS EFIAPI HandleProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface) {
  return DxeCore::Active().OpenProtocol(Handle, Protocol, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}
EFI_STATUS EFIAPI LocateHandleThunk(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                                    UINTN *BufferSize, EFI_HANDLE *Buffer) {
  return DxeCore::Active().LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}
EFI_STATUS EFIAPI LocateDevicePathThunk(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                        EFI_HANDLE *Device) {
  return DxeCore::Active().LocateDevicePath(Protocol, DevicePath, Device);
}
// No driver is ever bound here: a valid controller gets EFI_NOT_FOUND, the answer for no driver
// having connected.
EFI_STATUS EFIAPI ConnectControllerThunk(EFI_HANDLE Controller, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return DxeCore::Active().IsHandle(Controller) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}
// With no drivers bound there is nothing to undo, so a valid handle is enough for success.
EFI_STATUS EFIAPI DisconnectControllerThunk(EFI_HANDLE Controller, EFI_HANDLE, EFI_HANDLE) {
  return DxeCore::Active().IsHandle(Controller) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OpenProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface, EFI_HANDLE Agent,
                                    EFI_HANDLE Controller, UINT32 Attributes) {
  return DxeCore::Active().OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
}
EFI_STATUS EFIAPI CloseProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent,
                                     EFI_HANDLE Controller) {
  return DxeCore::Active().CloseProtocol(Handle, Protocol, Agent, Controller);
}
EFI_STATUS EFIAPI OpenProtocolInformationThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  return DxeCore::Active().OpenProtocolInformation(Handle, Protocol, Entries, Count);
}
EFI_STATUS EFIAPI ProtocolsPerHandleThunk(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  return DxeCore::Active().ProtocolsPerHandle(Handle, Buffer, Count);
}
EFI_STATUS EFIAPI LocateHandleBufferThunk(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                          void *SearchKey, UINTN *Count, EFI_HANDLE **Buffer) {
  return DxeCore::Active().LocateHandleBuffer(SearchType, Protocol, SearchKey, Count, Buffer);
}
EFI_STATUS EFIAPI LocateProtocolThunk(const EFI_GUID *Protocol, void *Registration, void **Interface) {
  return DxeCore::Active().LocateProtocol(Protocol, Registration, Interface);
}


}  // namespace

// Fills the lookup and open entries of the boot services table.
void DxeCore::SetProtocolLookupServices() {
  Boot.HandleProtocol = HandleProtocolThunk;
  Boot.LocateHandle = LocateHandleThunk;
  Boot.LocateDevicePath = LocateDevicePathThunk;
  Boot.ConnectController = ConnectControllerThunk;
  Boot.DisconnectController = DisconnectControllerThunk;
  Boot.OpenProtocol = OpenProtocolThunk;
  Boot.CloseProtocol = CloseProtocolThunk;
  Boot.OpenProtocolInformation = OpenProtocolInformationThunk;
  Boot.ProtocolsPerHandle = ProtocolsPerHandleThunk;
  Boot.LocateHandleBuffer = LocateHandleBufferThunk;
  Boot.LocateProtocol = LocateProtocolThunk;
}

// Shared by LocateHandle and LocateHandleBuffer. The outcome goes into Status, and success means
// the list holds at least one handle. Consume matters only for ByRegisterNotify, where false looks
// at the queue without changing it.
std::vector<EFI_HANDLE> DxeCore::CollectHandles(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                void *SearchKey, bool Consume, EFI_STATUS &Status) {
  Status = EFI_SUCCESS;
  std::vector<EFI_HANDLE> Result;
  switch (SearchType) {
    case AllHandles:
      for (const auto &Record : Handles) {
        // A handle's value is the address of its record.
        Result.push_back(Record.get());
      }
      break;
    case ByProtocol:
      if (Protocol == nullptr) {
        Status = EFI_INVALID_PARAMETER;
        return {};
      }
      Result = HandlesWith(*Protocol);
      break;
    case ByRegisterNotify: {
      // For this search type SearchKey is the registration value, and Protocol is not looked at.
      NotifyRegistration *Registration = FindRegistration(SearchKey);
      if (Registration == nullptr) {
        Status = EFI_INVALID_PARAMETER;
        return {};
      }
      // One handle per call, the oldest installation not yet handed out.
      if (!Registration->Pending.empty()) {
        Result.push_back(Registration->Pending.front());
        if (Consume) {
          Registration->Pending.erase(Registration->Pending.begin());
        }
      }
      break;
    }
    default:
      Status = EFI_INVALID_PARAMETER;
      return {};
  }
  if (Result.empty()) {
    Status = EFI_NOT_FOUND;
  }
  return Result;
}

EFI_STATUS DxeCore::LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                                 UINTN *BufferSize, EFI_HANDLE *Buffer) {
  // A null Buffer is accepted with a size of zero, the usual way to ask for the needed size. It
  // cannot reach the memcpy, since a successful search needs at least one handle's worth of bytes.
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  // This first pass only looks. If the buffer proves too small, the pending handle stays queued
  // for the caller's retry.
  std::vector<EFI_HANDLE> Found = CollectHandles(SearchType, Protocol, SearchKey, false, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // With 8-byte handles, three matches need 24 bytes: a 16-byte buffer gets EFI_BUFFER_TOO_SMALL
  // and 24 in *BufferSize.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The buffer is now known to fit, so the search is repeated to take the pending handle off its
  // queue. Nothing changes between the passes, so Needed still holds.
  Found = CollectHandles(SearchType, Protocol, SearchKey, true, Status);
  std::memcpy(Buffer, Found.data(), Needed);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

// The core allocates the array to fit, so one consuming pass replaces the two of LocateHandle.
// Once the pointers are accepted, a failure leaves a count of zero and a null buffer.
EFI_STATUS DxeCore::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                                       UINTN *Count, EFI_HANDLE **Buffer) {
  if (Count == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = 0;
  *Buffer = nullptr;
  EFI_STATUS Status;
  std::vector<EFI_HANDLE> Found = CollectHandles(SearchType, Protocol, SearchKey, true, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Array = static_cast<EFI_HANDLE *>(AllocateTracked(Found.size() * sizeof(EFI_HANDLE)));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Array, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  *Count = Found.size();
  *Buffer = Array;
  return EFI_SUCCESS;
}

// With a registration, the answer comes from its queue of new installations; without one, it is
// the first handle in list order that carries the protocol.
EFI_STATUS DxeCore::LocateProtocol(const EFI_GUID *Protocol, void *Registration, void **Interface) {
  if (Protocol == nullptr || Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Registration != nullptr) {
    NotifyRegistration *Record = FindRegistration(Registration);
    if (Record == nullptr) {
      return EFI_NOT_FOUND;
    }
    // Each pending handle is removed before it is examined. Those that are gone or no longer carry
    // the protocol are dropped, and the loop goes on to the next. An emptied queue gives
    // EFI_NOT_FOUND, even if older handles carry the protocol.
    while (!Record->Pending.empty()) {
      EFI_HANDLE Handle = Record->Pending.front();
      Record->Pending.erase(Record->Pending.begin());
      HandleRecord *Owner = FindHandle(Handle);
      ProtocolEntry *Entry = Owner == nullptr ? nullptr : FindProtocol(*Owner, *Protocol);
      if (Entry != nullptr) {
        *Interface = Entry->Interface;
        return EFI_SUCCESS;
      }
    }
    return EFI_NOT_FOUND;
  }
  for (const auto &Record : Handles) {
    ProtocolEntry *Entry = FindProtocol(*Record, *Protocol);
    if (Entry != nullptr) {
      *Interface = Entry->Interface;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The checks run in a fixed order: arguments, handle, the agent and controller that the attributes
// require, presence of the protocol, then conflicts with existing opens. Only an open that passes
// them all is recorded.
EFI_STATUS DxeCore::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface, EFI_HANDLE Agent,
                                 EFI_HANDLE Controller, UINT32 Attributes) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A test open returns no interface, so it alone may pass a null pointer.
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Clearing the output first means that later failures leave null in it, apart from
  // EFI_ALREADY_STARTED, which supplies the interface. A test open leaves the caller's variable as
  // it was.
  if (Interface != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = nullptr;
  }
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Attributes are matched as whole values, not bit by bit, so the only combination accepted is
  // BY_DRIVER with EXCLUSIVE.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      // The child controller must be a different handle from the one whose protocol is opened.
      if (!IsHandle(Agent) || !IsHandle(Controller) || Controller == Handle) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(Agent) || !IsHandle(Controller)) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    // An exclusive open without BY_DRIVER needs a valid agent, but its controller is not checked.
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!IsHandle(Agent)) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = FindProtocol(*Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Returning here keeps a test from adding an open record.
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    return EFI_SUCCESS;
  }
  // The mask covers both bits that claim the protocol. Two opens conflict only when each has at
  // least one of them, so a GET_PROTOCOL open neither blocks a driver nor is blocked by one.
  constexpr UINT32 Exclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  for (const OpenEntry &Open : Entry->Opens) {
    bool OpenByDriver = (Open.Attributes & Exclusive) != 0;
    if ((Attributes & Exclusive) != 0 && OpenByDriver) {
      // The same agent asking again with the same attributes is told that it already holds the
      // protocol and still gets the interface. Any other claim is refused.
      if (Open.Agent == Agent && Open.Attributes == Attributes) {
        *Interface = Entry->Interface;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
  }
  // An identical open raises the count instead of adding a record: two GET_PROTOCOL opens by one
  // agent for one controller give one record with OpenCount 2. Claiming opens do not get this far
  // while another claim exists.
  for (OpenEntry &Open : Entry->Opens) {
    if (Open.Agent == Agent && Open.Controller == Controller && Open.Attributes == Attributes) {
      Open.OpenCount++;
      *Interface = Entry->Interface;
      return EFI_SUCCESS;
    }
  }
  Entry->Opens.push_back({Agent, Controller, Attributes, 1});
  *Interface = Entry->Interface;
  return EFI_SUCCESS;
}

// One close removes every record of this agent and controller pair, whatever its attributes or
// OpenCount: a record opened three times is gone after one call. Controller may be null, which
// matches records opened without one.
EFI_STATUS DxeCore::CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent,
                                  EFI_HANDLE Controller) {
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr || Protocol == nullptr || !IsHandle(Agent) || (Controller != nullptr && !IsHandle(Controller))) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = FindProtocol(*Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // remove_if does not say whether it found anything, so the size before and after decides between
  // success and EFI_NOT_FOUND.
  auto Before = Entry->Opens.size();
  Entry->Opens.erase(std::remove_if(Entry->Opens.begin(), Entry->Opens.end(),
                                    [&](const OpenEntry &Open) {
                                      return Open.Agent == Agent && Open.Controller == Controller;
                                    }),
                     Entry->Opens.end());
  return Entry->Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// The result is a snapshot: later opens and closes do not change the returned array.
EFI_STATUS DxeCore::OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                            EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  if (Entries == nullptr || Count == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HandleRecord *Record = FindHandle(Handle);
  ProtocolEntry *Entry = Record == nullptr ? nullptr : FindProtocol(*Record, *Protocol);
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Room for at least one entry is requested, so a protocol with no opens still yields an array,
  // with a count of zero.
  UINTN Size = std::max<UINTN>(Entry->Opens.size(), 1) * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY);
  auto *Array = static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(AllocateTracked(Size));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Entry->Opens.size(); I++) {
    const OpenEntry &Open = Entry->Opens[I];
    Array[I] = {Open.Agent, Open.Controller, Open.Attributes, Open.OpenCount};
  }
  *Entries = Array;
  *Count = Entry->Opens.size();
  return EFI_SUCCESS;
}

// The caller owns the array but not the GUIDs: its elements point into the core's protocol
// entries, so they are good only while those protocols stay installed.
EFI_STATUS DxeCore::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr || Buffer == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Array = static_cast<EFI_GUID **>(AllocateTracked(Record->Protocols.size() * sizeof(EFI_GUID *)));
  if (Array == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN I = 0; I < Record->Protocols.size(); I++) {
    Array[I] = &Record->Protocols[I]->Guid;
  }
  *Buffer = Array;
  *Count = Record->Protocols.size();
  return EFI_SUCCESS;
}

// On success *DevicePath is moved past the matched prefix, to the first node the device does not
// cover. LoadImage relies on this to find the firmware-file node behind the volume's path. On
// failure neither output is changed.
EFI_STATUS DxeCore::LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                     EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr || Device == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The handle with Protocol whose device path (without its end node) is the
  // longest node-wise prefix of *DevicePath.
  const UINT8 *Target = reinterpret_cast<const UINT8 *>(*DevicePath);
  UINTN BestSize = 0;
  EFI_HANDLE Best = nullptr;
  for (EFI_HANDLE Handle : HandlesWith(*Protocol)) {
    // A handle that carries the protocol but has no device path cannot be compared, so it is
    // passed over.
    auto *Path = static_cast<const UINT8 *>(InterfaceOn(Handle, DevicePathProtocolGuid));
    if (Path == nullptr) {
      continue;
    }
    UINTN Offset = 0;
    bool Matches = true;
    // The node limit bounds the walk over a path that has no end node.
    for (UINTN Count = 0; Count < 4096; Count++) {
      // The length is little-endian in bytes 2 and 3 and includes the 4-byte header: 0x18, 0x00
      // means 24 bytes.
      UINT16 Length = static_cast<UINT16>(Path[Offset + 2] | (Path[Offset + 3] << 8));
      // Reaching the end node with Matches still true means the handle's whole path is a prefix of
      // the target. A length below 4 also stops the walk, since a zero length would never advance
      // Offset.
      if (Path[Offset] == END_DEVICE_PATH_TYPE || Length < 4) {
        break;
      }
      // The comparison includes the header, so nodes that differ in type, subtype or length do not
      // match even when their data agrees.
      if (std::memcmp(Path + Offset, Target + Offset, Length) != 0) {
        Matches = false;
        break;
      }
      Offset += Length;
    }
    // Take a target with nodes of 12, 24 and 20 bytes. A handle whose path is the first node
    // scores 12, one with the first two scores 36 and wins, and 20 bytes plus the end node remain.
    // On a tie the earlier handle stays. The null test lets a path of just an end node, with
    // Offset 0, match when nothing longer does.
    if (Matches && (Best == nullptr || Offset > BestSize)) {
      Best = Handle;
      BestSize = Offset;
    }
  }
  if (Best == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(const_cast<UINT8 *>(Target + BestSize));
  return EFI_SUCCESS;
}

}  // namespace platform
