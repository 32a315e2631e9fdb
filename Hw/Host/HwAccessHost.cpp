// Host backend of the hardware facade: every call goes to the installed
// HostPlatform.
#include "HostPlatform.h"

namespace {
// Null stands for the built-in platform. The pointer is not owned, so an installed platform must
// outlive its installation.
HostPlatform *Installed = nullptr;

// Constructed on first use, so a facade call made during static initialisation still finds a
// complete object. The same instance serves every fallback, so its registers, hooks and tables
// survive while another platform is installed.
SimpleHostPlatform &BuiltIn() {
  static SimpleHostPlatform Platform;
  return Platform;
}
}  // namespace

// The result is nullptr when the built-in platform was in use. Passing the result back later
// restores the earlier state in either case, which lets installations nest.
HostPlatform *InstallHostPlatform(HostPlatform *Platform) {
  HostPlatform *Previous = Installed;
  Installed = Platform;
  return Previous;
}

HostPlatform &CurrentHostPlatform() { return Installed != nullptr ? *Installed : BuiltIn(); }

// The platform is looked up again on each call, so a new installation takes effect at once. The
// cast discards whatever an implementation returns above the requested width.
UINT8 IoRead8(UINT16 Port) { return static_cast<UINT8>(CurrentHostPlatform().IoRead(Port, 1)); }
UINT16 IoRead16(UINT16 Port) { return static_cast<UINT16>(CurrentHostPlatform().IoRead(Port, 2)); }
UINT32 IoRead32(UINT16 Port) { return CurrentHostPlatform().IoRead(Port, 4); }
void IoWrite8(UINT16 Port, UINT8 Value) { CurrentHostPlatform().IoWrite(Port, 1, Value); }
void IoWrite16(UINT16 Port, UINT16 Value) { CurrentHostPlatform().IoWrite(Port, 2, Value); }
void IoWrite32(UINT16 Port, UINT32 Value) { CurrentHostPlatform().IoWrite(Port, 4, Value); }
// Unlike a single string instruction, this makes one platform call of width 2 per word, so a port
// hook runs Count times and can supply the words in sequence.
void IoReadFifo16(UINT16 Port, void *Buffer, UINTN Count) {
  auto *Words = static_cast<UINT16 *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    Words[Index] = IoRead16(Port);
  }
}

UINT8 MmioRead8(UINTN Address) { return static_cast<UINT8>(CurrentHostPlatform().MmioRead(Address, 1)); }
UINT16 MmioRead16(UINTN Address) { return static_cast<UINT16>(CurrentHostPlatform().MmioRead(Address, 2)); }
UINT32 MmioRead32(UINTN Address) { return CurrentHostPlatform().MmioRead(Address, 4); }
void MmioWrite8(UINTN Address, UINT8 Value) { CurrentHostPlatform().MmioWrite(Address, 1, Value); }
void MmioWrite16(UINTN Address, UINT16 Value) { CurrentHostPlatform().MmioWrite(Address, 2, Value); }
void MmioWrite32(UINTN Address, UINT32 Value) { CurrentHostPlatform().MmioWrite(Address, 4, Value); }

const void *MapPhysicalRange(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
  return CurrentHostPlatform().MapPhysical(Address, Length);
}

CPUID_REGISTERS ReadCpuid(UINT32 Leaf, UINT32 SubLeaf) { return CurrentHostPlatform().Cpuid(Leaf, SubLeaf); }
UINT64 ReadMsr(UINT32 Index) { return CurrentHostPlatform().ReadMsr(Index); }
void WriteMsr(UINT32 Index, UINT64 Value) { CurrentHostPlatform().WriteMsr(Index, Value); }
UINT64 ReadTimeStampCounter() { return CurrentHostPlatform().ReadTsc(); }
void CpuPause() { CurrentHostPlatform().Pause(); }
UINTN ReadIdtBase() { return CurrentHostPlatform().IdtBase(); }
