/*
 * Simulates the processor and platform registers in memory, so that hardware code can run in an
 * ordinary host process. Tests first fill the tables, regions and hooks, and the access methods
 * then answer from them. Port and MMIO accesses share one scheme: a hook takes precedence over the
 * stored value, and values are cut to the access width in both directions. Lookups that only read
 * leave the maps unchanged, while writes and hook registration create entries on demand. Nothing
 * here takes a lock, so concurrent use needs outside synchronisation.
 */
#include <cstring>

#include "HostPlatform.h"

namespace {
// Width 1 gives 0xFF and width 2 gives 0xFFFF. Width 4 needs its own branch because shifting a
// 32-bit value by 32 is undefined.
UINT32 WidthMask(UINTN Width) { return Width >= 4 ? 0xFFFFFFFFu : ((1u << (Width * 8)) - 1); }
}  // namespace

SimpleHostPlatform::SimpleHostPlatform() = default;

UINT32 SimpleHostPlatform::IoRead(UINT16 Port, UINTN Width) {
  auto Found = Ports.find(Port);
  if (Found == Ports.end()) {
    return WidthMask(Width);
  }
  if (Found->second.OnRead) {
    return Found->second.OnRead(Width) & WidthMask(Width);
  }
  return Found->second.Value & WidthMask(Width);
}

// Entries are keyed by the exact port number and a write replaces the whole stored value. After a
// 2-byte write of 0x1234, a 1-byte write of 0x56 leaves 0x56, and a later 2-byte read gives
// 0x0056. With only a read hook set, the value is stored but reads still go to the hook.
void SimpleHostPlatform::IoWrite(UINT16 Port, UINTN Width, UINT32 Value) {
  Register &Target = Ports[Port];
  if (Target.OnWrite) {
    Target.OnWrite(Width, Value & WidthMask(Width));
    return;
  }
  Target.Value = Value & WidthMask(Width);
}

UINT32 SimpleHostPlatform::MmioRead(UINTN Address, UINTN Width) {
  auto Found = MmioRegisters.find(Address);
  if (Found == MmioRegisters.end()) {
    return WidthMask(Width);
  }
  if (Found->second.OnRead) {
    return Found->second.OnRead(Width) & WidthMask(Width);
  }
  return Found->second.Value & WidthMask(Width);
}

void SimpleHostPlatform::MmioWrite(UINTN Address, UINTN Width, UINT32 Value) {
  Register &Target = MmioRegisters[Address];
  if (Target.OnWrite) {
    Target.OnWrite(Width, Value & WidthMask(Width));
    return;
  }
  Target.Value = Value & WidthMask(Width);
}

const void *SimpleHostPlatform::MapPhysical(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
  // The region that starts at or before Address and holds all Length bytes.
  auto After = Regions.upper_bound(Address);
  // No region starts at or below Address, and stepping back from begin() would be undefined.
  if (After == Regions.begin()) {
    return nullptr;
  }
  auto Region = std::prev(After);
  UINT64 Offset = Address - Region->first;
  // Checking Offset first keeps the subtraction from wrapping. For a region at 0x1000 of 0x100
  // bytes, 0x10F0 with Length 0x10 fits and 0x11 does not. Only this one region is considered, so
  // a range that runs across two adjacent regions gives nullptr.
  if (Offset > Region->second.Length || Length > Region->second.Length - Offset) {
    return nullptr;
  }
  return Region->second.Bytes.get() + Offset;
}

CPUID_REGISTERS SimpleHostPlatform::Cpuid(UINT32 Leaf, UINT32 SubLeaf) {
  CPUID_REGISTERS Answer{0, 0, 0, 0};
  auto Found = CpuidLeaves.find({Leaf, SubLeaf});
  auto AnySubLeaf = AllSubLeafCpuid.find(Leaf);
  if (Found != CpuidLeaves.end()) {
    Answer = Found->second;
  } else if (AnySubLeaf != AllSubLeafCpuid.end()) {
    Answer = AnySubLeaf->second;
  }
  // The answer is already copied, so an observer that changes the tables affects only later
  // CPUIDs.
  if (OnCpuid) {
    OnCpuid(Leaf, SubLeaf);
  }
  return Answer;
}

UINT64 SimpleHostPlatform::ReadMsr(UINT32 Index) {
  auto Found = Msrs.find(Index);
  return Found == Msrs.end() ? 0 : Found->second;
}

void SimpleHostPlatform::WriteMsr(UINT32 Index, UINT64 Value) { Msrs[Index] = Value; }

UINT64 SimpleHostPlatform::ReadTsc() {
  // Returns the value before the step: starting at 0 with a step of 1, successive reads give 0, 1,
  // 2. A step of 0 freezes time, and a loop waiting on the counter would not end.
  UINT64 Value = Tsc;
  Tsc += TscStep;
  return Value;
}

void SimpleHostPlatform::Pause() { PauseCount++; }

UINTN SimpleHostPlatform::IdtBase() { return reinterpret_cast<UINTN>(IdtBlock + 16); }

void SimpleHostPlatform::HookPort(UINT16 Port, ReadHook OnRead, WriteHook OnWrite) {
  Register &Target = Ports[Port];
  // Both hooks are replaced together, so omitting OnWrite removes an earlier write hook. The
  // stored value is kept.
  Target.OnRead = std::move(OnRead);
  Target.OnWrite = std::move(OnWrite);
}

void SimpleHostPlatform::HookMmio(UINTN Address, ReadHook OnRead, WriteHook OnWrite) {
  Register &Target = MmioRegisters[Address];
  Target.OnRead = std::move(OnRead);
  Target.OnWrite = std::move(OnWrite);
}

void SimpleHostPlatform::MapRegion(EFI_PHYSICAL_ADDRESS Address, std::vector<UINT8> Bytes) {
  auto Held = std::make_shared<const std::vector<UINT8>>(std::move(Bytes));
  size_t Length = Held->size();
  // The aliasing constructor yields a pointer to the first byte that shares ownership of the whole
  // vector, so the bytes live as long as the mapping.
  MapRegion(Address, std::shared_ptr<const UINT8>(Held, Held->data()), Length);
}

void SimpleHostPlatform::MapRegion(EFI_PHYSICAL_ADDRESS Address, std::shared_ptr<const UINT8> Bytes, size_t Length) {
  Regions[Address] = MappedRegion{std::move(Bytes), Length};
}

// Pointers obtained from MapPhysical hold no share of the bytes, so they dangle once the last
// owner is gone.
void SimpleHostPlatform::UnmapAll() { Regions.clear(); }

void SimpleHostPlatform::SetCpuid(UINT32 Leaf, UINT32 SubLeaf, CPUID_REGISTERS Value) {
  CpuidLeaves[{Leaf, SubLeaf}] = Value;
}

void SimpleHostPlatform::SetCpuidAllSubLeaves(UINT32 Leaf, CPUID_REGISTERS Value) { AllSubLeafCpuid[Leaf] = Value; }

void SimpleHostPlatform::ObserveCpuid(CpuidObserver Observer) { OnCpuid = std::move(Observer); }

void SimpleHostPlatform::SetPeiServices(const void *PeiServicesPointer) {
  // The pointer occupies the bytes directly below the base that IdtBase reports: 8 to 15 with
  // 8-byte pointers, 12 to 15 with 4-byte ones.
  std::memcpy(IdtBlock + 16 - sizeof(UINTN), &PeiServicesPointer, sizeof(UINTN));
}
