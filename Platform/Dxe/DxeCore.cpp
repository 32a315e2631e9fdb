#include "DxeCore.h"

#include <Protocol/DevicePath.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace platform {

namespace {

DxeCore *ActiveCore = nullptr;

DxeCore &Core() { return DxeCore::Active(); }

bool ValidNotifyTpl(EFI_TPL Tpl) { return Tpl > TPL_APPLICATION && Tpl < TPL_HIGH_LEVEL; }

// ---- EFIAPI thunks of the boot services --------------------------------------

EFI_TPL EFIAPI RaiseTplThunk(EFI_TPL NewTpl) { return Core().RaiseTpl(NewTpl); }
void EFIAPI RestoreTplThunk(EFI_TPL OldTpl) { Core().RestoreTpl(OldTpl); }
EFI_STATUS EFIAPI AllocatePagesThunk(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                     EFI_PHYSICAL_ADDRESS *Memory) {
  return Core().AllocatePages(Type, MemoryType, Pages, Memory);
}
EFI_STATUS EFIAPI FreePagesThunk(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) { return Core().FreePages(Memory, Pages); }
EFI_STATUS EFIAPI GetMemoryMapThunk(UINTN *, EFI_MEMORY_DESCRIPTOR *, UINTN *, UINTN *, UINT32 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI AllocatePoolThunk(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer) {
  return Core().AllocatePool(PoolType, Size, Buffer);
}
EFI_STATUS EFIAPI FreePoolThunk(void *Buffer) { return Core().FreePool(Buffer); }
EFI_STATUS EFIAPI CreateEventThunk(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, void *Context,
                                   EFI_EVENT *Event) {
  return Core().CreateEvent(Type, NotifyTpl, NotifyFunction, Context, nullptr, Event);
}
EFI_STATUS EFIAPI SetTimerThunk(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  return Core().SetTimer(Event, Type, TriggerTime);
}
EFI_STATUS EFIAPI WaitForEventThunk(UINTN Count, EFI_EVENT *EventList, UINTN *Index) {
  return Core().WaitForEvent(Count, EventList, Index);
}
EFI_STATUS EFIAPI SignalEventThunk(EFI_EVENT Event) { return Core().SignalEvent(Event); }
EFI_STATUS EFIAPI CloseEventThunk(EFI_EVENT Event) { return Core().CloseEvent(Event); }
EFI_STATUS EFIAPI CheckEventThunk(EFI_EVENT Event) { return Core().CheckEvent(Event); }
EFI_STATUS EFIAPI InstallProtocolThunk(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                       void *Interface) {
  return Core().InstallProtocol(Handle, Protocol, Type, Interface);
}
EFI_STATUS EFIAPI ReinstallProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *OldInterface,
                                         void *NewInterface) {
  return Core().ReinstallProtocol(Handle, Protocol, OldInterface, NewInterface);
}
EFI_STATUS EFIAPI UninstallProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void *Interface) {
  return Core().UninstallProtocol(Handle, Protocol, Interface);
}
EFI_STATUS EFIAPI HandleProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface) {
  return Core().OpenProtocol(Handle, Protocol, Interface, nullptr, nullptr, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}
EFI_STATUS EFIAPI RegisterProtocolNotifyThunk(const EFI_GUID *Protocol, EFI_EVENT Event, void **Registration) {
  return Core().RegisterProtocolNotify(Protocol, Event, Registration);
}
EFI_STATUS EFIAPI LocateHandleThunk(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol, void *SearchKey,
                                    UINTN *BufferSize, EFI_HANDLE *Buffer) {
  return Core().LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}
EFI_STATUS EFIAPI LocateDevicePathThunk(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                        EFI_HANDLE *Device) {
  return Core().LocateDevicePath(Protocol, DevicePath, Device);
}
EFI_STATUS EFIAPI InstallConfigurationTableThunk(const EFI_GUID *Guid, void *Table) {
  return Core().InstallConfigurationTable(Guid, Table);
}
EFI_STATUS EFIAPI LoadImageThunk(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, void *, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StartImageThunk(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ExitThunk(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UnloadImageThunk(EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ExitBootServicesThunk(EFI_HANDLE, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetNextMonotonicCountThunk(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = Core().NextMonotonicCount();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI StallThunk(UINTN Microseconds) { return Core().Stall(Microseconds); }
EFI_STATUS EFIAPI SetWatchdogTimerThunk(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI ConnectControllerThunk(EFI_HANDLE Controller, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return Core().IsHandle(Controller) ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI DisconnectControllerThunk(EFI_HANDLE Controller, EFI_HANDLE, EFI_HANDLE) {
  return Core().IsHandle(Controller) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI OpenProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface, EFI_HANDLE Agent,
                                    EFI_HANDLE Controller, UINT32 Attributes) {
  return Core().OpenProtocol(Handle, Protocol, Interface, Agent, Controller, Attributes);
}
EFI_STATUS EFIAPI CloseProtocolThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE Agent,
                                     EFI_HANDLE Controller) {
  return Core().CloseProtocol(Handle, Protocol, Agent, Controller);
}
EFI_STATUS EFIAPI OpenProtocolInformationThunk(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **Entries, UINTN *Count) {
  return Core().OpenProtocolInformation(Handle, Protocol, Entries, Count);
}
EFI_STATUS EFIAPI ProtocolsPerHandleThunk(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  return Core().ProtocolsPerHandle(Handle, Buffer, Count);
}
EFI_STATUS EFIAPI LocateHandleBufferThunk(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                          void *SearchKey, UINTN *Count, EFI_HANDLE **Buffer) {
  return Core().LocateHandleBuffer(SearchType, Protocol, SearchKey, Count, Buffer);
}
EFI_STATUS EFIAPI LocateProtocolThunk(const EFI_GUID *Protocol, void *Registration, void **Interface) {
  return Core().LocateProtocol(Protocol, Registration, Interface);
}

// The (GUID, interface) pairs of a variable argument list, up to the NULL
// GUID; a list of more than 4096 pairs is taken as unterminated.
std::optional<std::vector<std::pair<const EFI_GUID *, void *>>> CollectPairs(VA_LIST &Args) {
  std::vector<std::pair<const EFI_GUID *, void *>> Pairs;
  for (;;) {
    const EFI_GUID *Guid = VA_ARG(Args, const EFI_GUID *);
    if (Guid == nullptr) {
      return Pairs;
    }
    void *Interface = VA_ARG(Args, void *);
    Pairs.emplace_back(Guid, Interface);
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
  return Core().InstallMultiple(Handle, *Pairs);
}

EFI_STATUS EFIAPI UninstallMultipleThunk(EFI_HANDLE Handle, ...) {
  VA_LIST Args;
  VA_START(Args, Handle);
  auto Pairs = CollectPairs(Args);
  VA_END(Args);
  if (!Pairs) {
    return EFI_INVALID_PARAMETER;
  }
  return Core().UninstallMultiple(Handle, *Pairs);
}

EFI_STATUS EFIAPI CalculateCrc32Thunk(const void *Data, UINTN DataSize, UINT32 *Crc) {
  if (Data == nullptr || DataSize == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}
void EFIAPI CopyMemThunk(void *Destination, const void *Source, UINTN Length) {
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}
void EFIAPI SetMemThunk(void *Buffer, UINTN Size, UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}
EFI_STATUS EFIAPI CreateEventExThunk(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     const void *Context, const EFI_GUID *Group, EFI_EVENT *Event) {
  return Core().CreateEvent(Type, NotifyTpl, NotifyFunction, Context, Group, Event);
}

// ---- console ---------------------------------------------------------------

EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Core().WriteConsole(String);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  return String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (ModeNumber != 0) {
    return EFI_UNSUPPORTED;
  }
  *Columns = 80;
  *Rows = 25;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber) {
  return ModeNumber == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow = 0;
  Core().CountClearScreen();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  if (Column >= 80 || Row >= 25) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->CursorColumn = static_cast<INT32>(Column);
  This->Mode->CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  This->Mode->CursorVisible = Visible;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextInReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI TextInReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Core().PopKey(*Key) ? EFI_SUCCESS : EFI_NOT_READY;
}

}  // namespace

// ============================================================================

DxeCore::DxeCore() {
  Previous = ActiveCore;
  ActiveCore = this;

  Boot.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_BOOT_SERVICES), 0, 0};
  Boot.RaiseTPL = RaiseTplThunk;
  Boot.RestoreTPL = RestoreTplThunk;
  Boot.AllocatePages = AllocatePagesThunk;
  Boot.FreePages = FreePagesThunk;
  Boot.GetMemoryMap = GetMemoryMapThunk;
  Boot.AllocatePool = AllocatePoolThunk;
  Boot.FreePool = FreePoolThunk;
  Boot.CreateEvent = CreateEventThunk;
  Boot.SetTimer = SetTimerThunk;
  Boot.WaitForEvent = WaitForEventThunk;
  Boot.SignalEvent = SignalEventThunk;
  Boot.CloseEvent = CloseEventThunk;
  Boot.CheckEvent = CheckEventThunk;
  Boot.InstallProtocolInterface = InstallProtocolThunk;
  Boot.ReinstallProtocolInterface = ReinstallProtocolThunk;
  Boot.UninstallProtocolInterface = UninstallProtocolThunk;
  Boot.HandleProtocol = HandleProtocolThunk;
  Boot.RegisterProtocolNotify = RegisterProtocolNotifyThunk;
  Boot.LocateHandle = LocateHandleThunk;
  Boot.LocateDevicePath = LocateDevicePathThunk;
  Boot.InstallConfigurationTable = InstallConfigurationTableThunk;
  Boot.LoadImage = LoadImageThunk;
  Boot.StartImage = StartImageThunk;
  Boot.Exit = ExitThunk;
  Boot.UnloadImage = UnloadImageThunk;
  Boot.ExitBootServices = ExitBootServicesThunk;
  Boot.GetNextMonotonicCount = GetNextMonotonicCountThunk;
  Boot.Stall = StallThunk;
  Boot.SetWatchdogTimer = SetWatchdogTimerThunk;
  Boot.ConnectController = ConnectControllerThunk;
  Boot.DisconnectController = DisconnectControllerThunk;
  Boot.OpenProtocol = OpenProtocolThunk;
  Boot.CloseProtocol = CloseProtocolThunk;
  Boot.OpenProtocolInformation = OpenProtocolInformationThunk;
  Boot.ProtocolsPerHandle = ProtocolsPerHandleThunk;
  Boot.LocateHandleBuffer = LocateHandleBufferThunk;
  Boot.LocateProtocol = LocateProtocolThunk;
  Boot.InstallMultipleProtocolInterfaces = InstallMultipleThunk;
  Boot.UninstallMultipleProtocolInterfaces = UninstallMultipleThunk;
  Boot.CalculateCrc32 = CalculateCrc32Thunk;
  Boot.CopyMem = CopyMemThunk;
  Boot.SetMem = SetMemThunk;
  Boot.CreateEventEx = CreateEventExThunk;
  Boot.Hdr.CRC32 = Crc32(&Boot, sizeof(Boot));

  Runtime.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  TextOutMode = {1, 0, 0x07, 0, 0, TRUE};
  TextOut.Reset = TextReset;
  TextOut.OutputString = TextOutputString;
  TextOut.TestString = TextTestString;
  TextOut.QueryMode = TextQueryMode;
  TextOut.SetMode = TextSetMode;
  TextOut.SetAttribute = TextSetAttribute;
  TextOut.ClearScreen = TextClearScreen;
  TextOut.SetCursorPosition = TextSetCursor;
  TextOut.EnableCursor = TextEnableCursor;
  TextOut.Mode = &TextOutMode;
  TextIn.Reset = TextInReset;
  TextIn.ReadKeyStroke = TextInReadKey;

  static const char16_t Vendor[] = u"Firmware Emulator";
  VendorName.assign(Vendor, Vendor + sizeof(Vendor) / sizeof(Vendor[0]));
  System.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  System.FirmwareVendor = VendorName.data();
  System.FirmwareRevision = 0x00010000;
  System.RuntimeServices = &Runtime;
  System.BootServices = &Boot;
  System.ConOut = &TextOut;
  System.StdErr = &TextOut;
  System.ConIn = &TextIn;

  // The console handles carry the text protocols, as on a real platform.
  static constexpr EFI_GUID TextOutGuid = {0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  static constexpr EFI_GUID TextInGuid = {0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  EFI_HANDLE Out = nullptr;
  InstallProtocol(&Out, &TextOutGuid, EFI_NATIVE_INTERFACE, &TextOut);
  EFI_HANDLE In = nullptr;
  InstallProtocol(&In, &TextInGuid, EFI_NATIVE_INTERFACE, &TextIn);
  System.ConsoleOutHandle = Out;
  System.StandardErrorHandle = Out;
  System.ConsoleInHandle = In;
  EFI_EVENT WaitForKey = nullptr;
  CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, [](EFI_EVENT, void *) EFIAPI {}, nullptr, nullptr, &WaitForKey);
  TextIn.WaitForKey = WaitForKey;
  UpdateSystemTableCrc();
}

DxeCore::~DxeCore() {
  for (auto &[Address, Block] : Pool) {
    std::free(const_cast<void *>(Address));
  }
  for (auto &[Address, Block] : PageBlocks) {
    std::free(reinterpret_cast<void *>(static_cast<UINTN>(Address)));
  }
  if (ActiveCore == this) {
    ActiveCore = Previous;
  }
}

DxeCore &DxeCore::Active() {
  if (ActiveCore == nullptr) {
    std::fprintf(stderr, "platform: a boot service was called with no emulated DXE core\n");
    std::abort();
  }
  return *ActiveCore;
}

bool DxeCore::PopKey(EFI_INPUT_KEY &Key) {
  if (Keys.empty()) {
    return false;
  }
  Key = Keys.front();
  Keys.erase(Keys.begin());
  return true;
}

void DxeCore::WriteConsole(const CHAR16 *String) {
  std::u16string Text;
  for (UINTN Index = 0; String[Index] != 0 && Index < 1000000; Index++) {
    Text.push_back(String[Index]);
  }
  ConsoleOut += Utf8FromUtf16(Text);
}

void DxeCore::AddFault(CoreFault::Kind What, const void *Address, std::string Detail) {
  FaultList.push_back({What, Address, std::move(Detail)});
}

void DxeCore::UpdateSystemTableCrc() {
  System.NumberOfTableEntries = ConfigTable.size();
  System.ConfigurationTable = ConfigTable.empty() ? nullptr : ConfigTable.data();
  System.Hdr.CRC32 = 0;
  System.Hdr.CRC32 = Crc32(&System, sizeof(System));
}

// ---- TPL ---------------------------------------------------------------------

EFI_TPL DxeCore::RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    AddFault(CoreFault::Kind::TplMisuse, nullptr,
             "RaiseTPL(" + std::to_string(NewTpl) + ") at TPL " + std::to_string(Old));
    return Old;
  }
  Tpl = NewTpl;
  return Old;
}

void DxeCore::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl) {
    AddFault(CoreFault::Kind::TplMisuse, nullptr,
             "RestoreTPL(" + std::to_string(OldTpl) + ") at TPL " + std::to_string(Tpl));
    return;
  }
  DispatchAbove(OldTpl);
  Tpl = OldTpl;
}

// Runs the queued notifications whose TPL is above Level, highest TPL first
// and in signal order within one TPL, each at its own TPL.
void DxeCore::DispatchAbove(EFI_TPL Level) {
  for (;;) {
    EFI_EVENT Next = nullptr;
    EFI_TPL NextTpl = 0;
    for (EFI_EVENT Candidate : NotifyQueue) {
      EventRecord *Record = FindEvent(Candidate);
      if (Record != nullptr && Record->NotifyTpl > Level && Record->NotifyTpl > NextTpl) {
        Next = Candidate;
        NextTpl = Record->NotifyTpl;
      }
    }
    if (Next == nullptr) {
      return;
    }
    NotifyQueue.erase(std::find(NotifyQueue.begin(), NotifyQueue.end(), Next));
    EventRecord *Record = FindEvent(Next);
    Record->Queued = false;
    if ((Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Record->Signaled = false;
    }
    EFI_EVENT_NOTIFY Function = Record->Function;
    void *Context = Record->Context;
    EFI_TPL Saved = Tpl;
    Tpl = NextTpl;
    // The notification may close its own event; Record is not used after this.
    Function(Next, Context);
    Tpl = Saved;
  }
}

// ---- pool and pages ------------------------------------------------------------

void *DxeCore::AllocateTracked(UINTN Size) {
  void *Buffer = nullptr;
  if (AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  return Buffer;
}

EFI_STATUS DxeCore::AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, void **Buffer) {
  if (Buffer == nullptr || PoolType >= EfiMaxMemoryType || PoolType == EfiPersistentMemory ||
      PoolType == EfiConventionalMemory || PoolType == EfiUnacceptedMemoryType) {
    return EFI_INVALID_PARAMETER;
  }
  if ((FailAllocation && FailAllocation(Size)) || Size > (UINTN{1} << 32)) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pool memory is 8-byte aligned, as UEFI promises; a zero-byte request
  // still gets its own block.
  void *Memory = std::aligned_alloc(16, (Size + 15) / 16 * 16 + 16);
  if (Memory == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Fresh pool memory is not zeroed on a real platform; fill it so code that
  // relies on zeroes it never asked for shows up.
  std::memset(Memory, 0xAF, Size);
  Pool[Memory] = {Memory, Size, PoolType, NextSequence++};
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::FreePool(void *Buffer) {
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = Pool.find(Buffer);
  if (Found == Pool.end()) {
    bool WasFreed = std::any_of(Freed.begin(), Freed.end(), [&](const FreedBlock &B) { return B.Address == Buffer; });
    AddFault(WasFreed ? CoreFault::Kind::DoubleFree : CoreFault::Kind::ForeignFree, Buffer,
             WasFreed ? "FreePool of a block that was already freed" : "FreePool of memory that is not pool memory");
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  bool Zeroed = std::all_of(Bytes, Bytes + Found->second.Size, [](UINT8 B) { return B == 0; });
  Freed.push_back({Buffer, Found->second.Size, Zeroed, Found->second.Sequence, Found->second.Secret});
  Pool.erase(Found);
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                  EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Type >= MaxAllocateType || MemoryType >= EfiMaxMemoryType ||
      MemoryType == EfiConventionalMemory || MemoryType == EfiPersistentMemory) {
    return EFI_INVALID_PARAMETER;
  }
  if (Pages == 0 || Pages > (UINTN{1} << 20)) {
    return Pages == 0 ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES;
  }
  if (FailAllocation && FailAllocation(Pages * EFI_PAGE_SIZE)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Type == AllocateAddress) {
    // Host memory cannot be placed at a chosen address.
    return EFI_NOT_FOUND;
  }
  void *Block = std::aligned_alloc(EFI_PAGE_SIZE, Pages * EFI_PAGE_SIZE);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_PHYSICAL_ADDRESS Address = reinterpret_cast<UINTN>(Block);
  if (Type == AllocateMaxAddress && Address + Pages * EFI_PAGE_SIZE - 1 > *Memory) {
    std::free(Block);
    return EFI_NOT_FOUND;
  }
  std::memset(Block, 0xAF, Pages * EFI_PAGE_SIZE);
  PageBlocks[Address] = {Pages, MemoryType};
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if ((Memory & (EFI_PAGE_SIZE - 1)) != 0 || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = PageBlocks.find(Memory);
  if (Found == PageBlocks.end()) {
    AddFault(CoreFault::Kind::ForeignFree, reinterpret_cast<void *>(static_cast<UINTN>(Memory)),
             "FreePages of pages that were not allocated");
    return EFI_NOT_FOUND;
  }
  if (Found->second.Pages != Pages) {
    AddFault(CoreFault::Kind::PageMismatch, reinterpret_cast<void *>(static_cast<UINTN>(Memory)),
             "FreePages with " + std::to_string(Pages) + " pages of a block of " +
                 std::to_string(Found->second.Pages));
    return EFI_NOT_FOUND;
  }
  std::free(reinterpret_cast<void *>(static_cast<UINTN>(Memory)));
  PageBlocks.erase(Found);
  return EFI_SUCCESS;
}

std::vector<PoolBlock> DxeCore::LiveBlocks() const {
  std::vector<PoolBlock> Blocks;
  for (const auto &[Address, Block] : Pool) {
    Blocks.push_back(Block);
  }
  std::sort(Blocks.begin(), Blocks.end(), [](const PoolBlock &A, const PoolBlock &B) { return A.Sequence < B.Sequence; });
  return Blocks;
}

std::vector<PoolBlock> DxeCore::LeaksSince(UINT64 Mark) const {
  std::vector<PoolBlock> Blocks;
  for (const PoolBlock &Block : LiveBlocks()) {
    if (Block.Sequence > Mark) {
      Blocks.push_back(Block);
    }
  }
  return Blocks;
}

bool DxeCore::MarkSecret(const void *Address) {
  auto Found = Pool.find(Address);
  if (Found == Pool.end()) {
    return false;
  }
  Found->second.Secret = true;
  return true;
}

std::vector<FreedBlock> DxeCore::SecretFrees() const {
  std::vector<FreedBlock> Blocks;
  std::copy_if(Freed.begin(), Freed.end(), std::back_inserter(Blocks), [](const FreedBlock &B) { return B.HeldSecret; });
  return Blocks;
}

std::optional<FreedBlock> DxeCore::LastFreeOf(const void *Address) const {
  for (auto It = Freed.rbegin(); It != Freed.rend(); ++It) {
    if (It->Address == Address) {
      return *It;
    }
  }
  return std::nullopt;
}

// ---- events --------------------------------------------------------------------

DxeCore::EventRecord *DxeCore::FindEvent(EFI_EVENT Event) const {
  auto Found = Events.find(Event);
  return Found == Events.end() ? nullptr : Found->second.get();
}

bool DxeCore::IsEvent(EFI_EVENT Event) const { return FindEvent(Event) != nullptr; }

EFI_STATUS DxeCore::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const void *Context,
                                const EFI_GUID *Group, EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static constexpr UINT32 ValidTypes[] = {0,
                                          EVT_TIMER,
                                          EVT_NOTIFY_WAIT,
                                          EVT_NOTIFY_SIGNAL,
                                          EVT_TIMER | EVT_NOTIFY_WAIT,
                                          EVT_TIMER | EVT_NOTIFY_SIGNAL,
                                          EVT_SIGNAL_EXIT_BOOT_SERVICES,
                                          EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,
                                          EVT_RUNTIME | EVT_NOTIFY_SIGNAL,
                                          EVT_RUNTIME | EVT_TIMER | EVT_NOTIFY_SIGNAL};
  if (std::find(std::begin(ValidTypes), std::end(ValidTypes), Type) == std::end(ValidTypes)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0 && (NotifyFunction == nullptr || !ValidNotifyTpl(NotifyTpl))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Group != nullptr && (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<EventRecord>();
  Record->Type = Type;
  Record->NotifyTpl = NotifyTpl;
  Record->Function = NotifyFunction;
  Record->Context = const_cast<void *>(Context);
  if (Group != nullptr) {
    Record->Group = *Group;
  }
  EFI_EVENT Handle = Record.get();
  Events[Handle] = std::move(Record);
  *Event = Handle;
  return EFI_SUCCESS;
}

void DxeCore::QueueNotify(EFI_EVENT Event, EventRecord &Record) {
  if (!Record.Queued) {
    Record.Queued = true;
    NotifyQueue.push_back(Event);
  }
}

void DxeCore::SignalOne(EFI_EVENT Event, EventRecord &Record) {
  if (Record.Signaled) {
    return;
  }
  Record.Signaled = true;
  if ((Record.Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(Event, Record);
  }
}

EFI_STATUS DxeCore::SignalEvent(EFI_EVENT Event) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->Group) {
    SignalGroup(*Record->Group);
    return EFI_SUCCESS;
  }
  SignalOne(Event, *Record);
  DispatchAbove(Tpl);
  return EFI_SUCCESS;
}

void DxeCore::SignalGroup(const EFI_GUID &Group) {
  for (auto &[Handle, Record] : Events) {
    if (Record->Group && SameGuid(*Record->Group, Group)) {
      SignalOne(Handle, *Record);
    }
  }
  DispatchAbove(Tpl);
}

EFI_STATUS DxeCore::CloseEvent(EFI_EVENT Event) {
  auto Found = Events.find(Event);
  if (Found == Events.end()) {
    return EFI_INVALID_PARAMETER;
  }
  NotifyQueue.erase(std::remove(NotifyQueue.begin(), NotifyQueue.end(), Event), NotifyQueue.end());
  Registrations.erase(std::remove_if(Registrations.begin(), Registrations.end(),
                                     [&](const std::unique_ptr<NotifyRegistration> &R) { return R->Event == Event; }),
                      Registrations.end());
  Events.erase(Found);
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::CheckEvent(EFI_EVENT Event) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotify(Event, *Record);
    DispatchAbove(Tpl);
    Record = FindEvent(Event);
    if (Record == nullptr) {
      return EFI_NOT_READY;
    }
  }
  if (Record->Signaled) {
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

EFI_STATUS DxeCore::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Record->TimerType = Type;
  Record->Period = Type == TimerPeriodic ? std::max<UINT64>(TriggerTime, 1) : 0;
  Record->TriggerTime = VirtualTime + std::max<UINT64>(TriggerTime, 1);
  return EFI_SUCCESS;
}

void DxeCore::AdvanceTime(UINT64 Units) {
  UINT64 Target = VirtualTime + Units;
  for (;;) {
    // The earliest armed timer at or before the target.
    EFI_EVENT Next = nullptr;
    UINT64 When = Target + 1;
    for (auto &[Handle, Record] : Events) {
      if (Record->TimerType != TimerCancel && Record->TriggerTime <= Target && Record->TriggerTime < When) {
        Next = Handle;
        When = Record->TriggerTime;
      }
    }
    if (Next == nullptr) {
      break;
    }
    VirtualTime = When;
    EventRecord *Record = FindEvent(Next);
    if (Record->TimerType == TimerPeriodic) {
      Record->TriggerTime += Record->Period;
    } else {
      Record->TimerType = TimerCancel;
    }
    SignalOne(Next, *Record);
    DispatchAbove(Tpl);
  }
  VirtualTime = Target;
}

EFI_STATUS DxeCore::WaitForEvent(UINTN Count, EFI_EVENT *EventList, UINTN *Index) {
  if (Count == 0 || EventList == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  // Virtual time runs forward to the next timer until an event is signalled;
  // with nothing left that could signal one, the wait ends with an error
  // instead of hanging the emulated boot.
  for (UINTN Round = 0; Round < 1000000; Round++) {
    for (UINTN I = 0; I < Count; I++) {
      EventRecord *Record = FindEvent(EventList[I]);
      if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
        *Index = I;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckEvent(EventList[I]) == EFI_SUCCESS) {
        *Index = I;
        return EFI_SUCCESS;
      }
    }
    UINT64 Next = UINT64(-1);
    for (auto &[Handle, Record] : Events) {
      if (Record->TimerType != TimerCancel) {
        Next = std::min(Next, Record->TriggerTime);
      }
    }
    if (Next == UINT64(-1)) {
      return EFI_DEVICE_ERROR;
    }
    AdvanceTime(Next > VirtualTime ? Next - VirtualTime : 0);
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS DxeCore::Stall(UINTN Microseconds) {
  AdvanceTime(static_cast<UINT64>(Microseconds) * 10);
  return EFI_SUCCESS;
}

// ---- protocol database -----------------------------------------------------------

DxeCore::HandleRecord *DxeCore::FindHandle(EFI_HANDLE Handle) const {
  if (Handle == nullptr) {
    return nullptr;
  }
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
    if (FindProtocol(*Record, *Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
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
  if (Entry == nullptr || Entry->Interface != Interface) {
    return EFI_NOT_FOUND;
  }
  for (const OpenEntry &Open : Entry->Opens) {
    if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
      return EFI_ACCESS_DENIED;
    }
  }
  auto &List = Record->Protocols;
  List.erase(std::find_if(List.begin(), List.end(), [&](const std::unique_ptr<ProtocolEntry> &E) { return E.get() == Entry; }));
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
  Entry->Interface = NewInterface;
  NotifyInstalled(Handle, *Protocol);
  RestoreTpl(Old);
  return EFI_SUCCESS;
}

bool DxeCore::DevicePathInUse(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE Except) const {
  // Size of a device path up to and including its end node, bounded.
  auto PathSize = [](const EFI_DEVICE_PATH_PROTOCOL *Node) -> UINTN {
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Node);
    UINTN Offset = 0;
    for (UINTN Count = 0; Count < 4096; Count++) {
      UINT16 Length = static_cast<UINT16>(Bytes[Offset + 2] | (Bytes[Offset + 3] << 8));
      if (Length < 4) {
        return 0;
      }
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
    if (SameGuid(*Guid, DevicePathProtocolGuid) &&
        DevicePathInUse(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface), *Handle)) {
      return EFI_ALREADY_STARTED;
    }
  }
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
      EFI_HANDLE Target = *Handle;
      for (auto &Registration : Registrations) {
        if (SameGuid(Registration->Guid, *Pairs[Undo].first)) {
          auto &Pending = Registration->Pending;
          Pending.erase(std::remove(Pending.begin(), Pending.end(), Target), Pending.end());
          EventRecord *Record = FindEvent(Registration->Event);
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
  for (UINTN Undo = Done; Undo-- > 0;) {
    EFI_HANDLE Target = Handle;
    if (!IsHandle(Target)) {
      Target = nullptr;
    }
    InstallProtocol(&Target, Pairs[Undo].first, EFI_NATIVE_INTERFACE, Pairs[Undo].second);
  }
  return EFI_INVALID_PARAMETER;
}

DxeCore::NotifyRegistration *DxeCore::FindRegistration(void *Key) const {
  for (const auto &Registration : Registrations) {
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
  auto Record = std::make_unique<NotifyRegistration>();
  Record->Guid = *Protocol;
  Record->Event = Event;
  *Registration = Record.get();
  Registrations.push_back(std::move(Record));
  return EFI_SUCCESS;
}

std::vector<EFI_HANDLE> DxeCore::CollectHandles(EFI_LOCATE_SEARCH_TYPE SearchType, const EFI_GUID *Protocol,
                                                void *SearchKey, bool Consume, EFI_STATUS &Status) {
  Status = EFI_SUCCESS;
  std::vector<EFI_HANDLE> Result;
  switch (SearchType) {
    case AllHandles:
      for (const auto &Record : Handles) {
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
  if (BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status;
  std::vector<EFI_HANDLE> Found = CollectHandles(SearchType, Protocol, SearchKey, false, Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  Found = CollectHandles(SearchType, Protocol, SearchKey, true, Status);
  std::memcpy(Buffer, Found.data(), Needed);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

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

EFI_STATUS DxeCore::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, void **Interface, EFI_HANDLE Agent,
                                 EFI_HANDLE Controller, UINT32 Attributes) {
  if (Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL && Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Interface != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    *Interface = nullptr;
  }
  HandleRecord *Record = FindHandle(Handle);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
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
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    return EFI_SUCCESS;
  }
  constexpr UINT32 Exclusive = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  for (const OpenEntry &Open : Entry->Opens) {
    bool OpenByDriver = (Open.Attributes & Exclusive) != 0;
    if ((Attributes & Exclusive) != 0 && OpenByDriver) {
      if (Open.Agent == Agent && Open.Attributes == Attributes) {
        *Interface = Entry->Interface;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
  }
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
  auto Before = Entry->Opens.size();
  Entry->Opens.erase(std::remove_if(Entry->Opens.begin(), Entry->Opens.end(),
                                    [&](const OpenEntry &Open) {
                                      return Open.Agent == Agent && Open.Controller == Controller;
                                    }),
                     Entry->Opens.end());
  return Entry->Opens.size() == Before ? EFI_NOT_FOUND : EFI_SUCCESS;
}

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
    auto *Path = static_cast<const UINT8 *>(InterfaceOn(Handle, DevicePathProtocolGuid));
    if (Path == nullptr) {
      continue;
    }
    UINTN Offset = 0;
    bool Matches = true;
    for (UINTN Count = 0; Count < 4096; Count++) {
      UINT16 Length = static_cast<UINT16>(Path[Offset + 2] | (Path[Offset + 3] << 8));
      if (Path[Offset] == END_DEVICE_PATH_TYPE || Length < 4) {
        break;
      }
      if (std::memcmp(Path + Offset, Target + Offset, Length) != 0) {
        Matches = false;
        break;
      }
      Offset += Length;
    }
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

EFI_STATUS DxeCore::InstallConfigurationTable(const EFI_GUID *Guid, void *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = std::find_if(ConfigTable.begin(), ConfigTable.end(),
                            [&](const EFI_CONFIGURATION_TABLE &Entry) { return SameGuid(Entry.VendorGuid, *Guid); });
  if (Table == nullptr) {
    if (Found == ConfigTable.end()) {
      return EFI_NOT_FOUND;
    }
    ConfigTable.erase(Found);
  } else if (Found != ConfigTable.end()) {
    Found->VendorTable = Table;
  } else {
    ConfigTable.push_back({*Guid, Table});
  }
  UpdateSystemTableCrc();
  return EFI_SUCCESS;
}

// ---- helpers -------------------------------------------------------------------------

UINT32 Crc32(const void *Data, UINTN Size) {
  static const auto Table = [] {
    std::vector<UINT32> T(256);
    for (UINT32 I = 0; I < 256; I++) {
      UINT32 C = I;
      for (int K = 0; K < 8; K++) {
        C = (C & 1) != 0 ? 0xEDB88320u ^ (C >> 1) : C >> 1;
      }
      T[I] = C;
    }
    return T;
  }();
  UINT32 Crc = 0xFFFFFFFFu;
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  for (UINTN I = 0; I < Size; I++) {
    Crc = Table[(Crc ^ Bytes[I]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFu;
}


}  // namespace platform
