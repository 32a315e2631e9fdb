// The hardware facade: the only way module and library code reaches the
// processor and the platform's registers.
//
// Two backends implement these functions with the same names: the firmware
// backend (Hw/Firmware, inline assembly and plain memory accesses) and the
// host backend (Hw/Host, which forwards every access to the emulated
// platform). Module code includes this header and never asks which one it is
// linked with.
#pragma once

#include <Uefi/UefiBaseType.h>

// ---- port I/O -------------------------------------------------------------
UINT8 IoRead8(UINT16 Port);
UINT16 IoRead16(UINT16 Port);
UINT32 IoRead32(UINT16 Port);
void IoWrite8(UINT16 Port, UINT8 Value);
void IoWrite16(UINT16 Port, UINT16 Value);
void IoWrite32(UINT16 Port, UINT32 Value);
// Count reads of a 16-bit data port into Buffer: the string form, one
// instruction for the whole run.
void IoReadFifo16(UINT16 Port, void *Buffer, UINTN Count);

// ---- memory-mapped registers ----------------------------------------------
UINT8 MmioRead8(UINTN Address);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
void MmioWrite8(UINTN Address, UINT8 Value);
void MmioWrite16(UINTN Address, UINT16 Value);
void MmioWrite32(UINTN Address, UINT32 Value);

// ---- physical memory --------------------------------------------------------
// A pointer through which Length bytes at physical Address can be read, or
// NULL when that range is not readable memory (or Address + Length wraps).
[[nodiscard]] const void *MapPhysicalRange(EFI_PHYSICAL_ADDRESS Address, UINTN Length);

// ---- processor --------------------------------------------------------------
struct CPUID_REGISTERS {
  UINT32 Eax;
  UINT32 Ebx;
  UINT32 Ecx;
  UINT32 Edx;
};
CPUID_REGISTERS ReadCpuid(UINT32 Leaf, UINT32 SubLeaf);
UINT64 ReadMsr(UINT32 Index);
void WriteMsr(UINT32 Index, UINT64 Value);
UINT64 ReadTimeStampCounter();
void CpuPause();

// Linear base address of the interrupt descriptor table (SIDT).
UINTN ReadIdtBase();

// ---- the PEI services pointer ---------------------------------------------
// On IA-32 the PEI foundation keeps the EFI_PEI_SERVICES table pointer in the
// four bytes just below the IDT base; every PEI module fetches it from there.
struct EFI_PEI_SERVICES;
inline const EFI_PEI_SERVICES **PeiServicesFromIdt() {
  return *reinterpret_cast<const EFI_PEI_SERVICES ***>(ReadIdtBase() - sizeof(UINTN));
}
