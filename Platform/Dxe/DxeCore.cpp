// The emulated DXE core's tables: the system table, the boot services table
// (each service family fills its own entries), the runtime services header,
// the configuration table and the services that belong to no family.
#include "DxeCore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Boot services receive no object pointer, so the thunks reach their core through this variable.
// Cores nest: each remembers the one it displaced.
DxeCore *ActiveCore = nullptr;

// ---- EFIAPI thunks of the services that belong to no family of their own ----

EFI_STATUS EFIAPI InstallConfigurationTableThunk(const EFI_GUID *Guid, void *Table) {
  return DxeCore::Active().InstallConfigurationTable(Guid, Table);
}
EFI_STATUS EFIAPI ExitBootServicesThunk(EFI_HANDLE, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetNextMonotonicCountThunk(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = DxeCore::Active().NextMonotonicCount();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI SetWatchdogTimerThunk(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI CalculateCrc32Thunk(const void *Data, UINTN DataSize, UINT32 *Crc) {
  if (Data == nullptr || DataSize == 0 || Crc == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}
void EFIAPI CopyMemThunk(void *Destination, const void *Source, UINTN Length) {
  // memmove because CopyMem permits overlapping buffers. A zero length returns early, so the
  // pointers are then not used at all.
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}
void EFIAPI SetMemThunk(void *Buffer, UINTN Size, UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

}  // namespace

// ============================================================================

DxeCore::DxeCore() {
  // Must be saved before the next line overwrites it; the destructor puts it back.
  Previous = ActiveCore;
  ActiveCore = this;

  // The revision holds the major number in the upper half and the minor in the lower, here 2.90 or
  // 0x0002005A. The fourth field is the CRC, which must be zero while the checksum is computed.
  Boot.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_BOOT_SERVICES), 0, 0};
  SetEventServices();
  SetTimerServices();
  SetMemoryServices();
  SetHandleServices();
  SetProtocolLookupServices();
  SetImageServices();
  Boot.InstallConfigurationTable = InstallConfigurationTableThunk;
  Boot.ExitBootServices = ExitBootServicesThunk;
  Boot.GetNextMonotonicCount = GetNextMonotonicCountThunk;
  Boot.SetWatchdogTimer = SetWatchdogTimerThunk;
  Boot.CalculateCrc32 = CalculateCrc32Thunk;
  Boot.CopyMem = CopyMemThunk;
  Boot.SetMem = SetMemThunk;
  // Comes after the last service pointer is stored, because the checksum covers the whole table;
  // changing an entry later would make it stale.
  Boot.Hdr.CRC32 = Crc32(&Boot, sizeof(Boot));

  // Only the header is filled here, and its CRC is left at 0.
  Runtime.Hdr = {EFI_RUNTIME_SERVICES_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  static const char16_t Vendor[] = u"Firmware Emulator";
  // The array size includes the terminator, so 18 units are copied for 17 characters. The system
  // table keeps only a pointer, hence the copy in a member.
  VendorName.assign(Vendor, Vendor + sizeof(Vendor) / sizeof(Vendor[0]));
  System.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, (2u << 16) | 90u, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  System.FirmwareVendor = VendorName.data();
  System.FirmwareRevision = 0x00010000;
  System.RuntimeServices = &Runtime;
  System.BootServices = &Boot;
  System.ConOut = &TextOut;
  System.StdErr = &TextOut;
  System.ConIn = &TextIn;

  // Runs before the checksum because it stores the console handles in the system table.
  SetConsole();
  UpdateSystemTableCrc();
}

DxeCore::~DxeCore() {
  // Releases whatever pool and page memory is still recorded, so blocks a driver never freed end
  // with the core.
  for (auto &[Address, Block] : Pool) {
    std::free(const_cast<void *>(Address));
  }
  for (auto &[Address, Block] : PageBlocks) {
    std::free(reinterpret_cast<void *>(static_cast<UINTN>(Address)));
  }
  // A core that is not the active one leaves the variable alone.
  if (ActiveCore == this) {
    ActiveCore = Previous;
  }
}

DxeCore &DxeCore::Active() {
  // The reference returned cannot express a missing core, so the process stops with a message
  // instead.
  if (ActiveCore == nullptr) {
    std::fprintf(stderr, "platform: a boot service was called with no emulated DXE core\n");
    std::abort();
  }
  return *ActiveCore;
}

// Faults are only recorded, in the order they occur; the caller carries on.
void DxeCore::AddFault(CoreFault::Kind What, const void *Address, std::string Detail) {
  FaultList.push_back({What, Address, std::move(Detail)});
}

void DxeCore::UpdateSystemTableCrc() {
  System.NumberOfTableEntries = ConfigTable.size();
  // Fetched anew each time, because adding an entry can move the vector's storage and leave the
  // old pointer dangling.
  System.ConfigurationTable = ConfigTable.empty() ? nullptr : ConfigTable.data();
  // The CRC field lies inside the checksummed bytes, so it is zeroed first; otherwise the old
  // value would alter the new one.
  System.Hdr.CRC32 = 0;
  System.Hdr.CRC32 = Crc32(&System, sizeof(System));
}


// A null Table removes the entry for Guid, a known Guid has its pointer replaced in place, and a
// new one is appended. Each success refreshes the count, pointer and checksum in the system table;
// failures leave them untouched.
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
  // Built on the first call and reused. Each entry is the effect of one byte on the CRC, low bit
  // first: 128 is shifted down to 1 in seven rounds, and the eighth makes it 0xEDB88320.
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
  // The final inversion undoes the starting value when there is no data, so a Size of 0 yields 0.
  // The nine ASCII digits 123456789 give 0xCBF43926.
  return Crc ^ 0xFFFFFFFFu;
}

}  // namespace platform
