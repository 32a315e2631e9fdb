// Firmware backend of the hardware facade: the real instructions and plain
// volatile memory accesses.
#include <Hw/HwAccess.h>

// The "a" constraint ties the value to AL, and "Nd" lets a constant port up to 255 be encoded in
// the instruction while other ports go through DX. The volatile keyword keeps a read whose result
// is unused, since reading a port can itself change device state.
UINT8 IoRead8(UINT16 Port) {
  UINT8 Value;
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT16 IoRead16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT32 IoRead32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

void IoWrite8(UINT16 Port, UINT8 Value) { __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port)); }

void IoWrite16(UINT16 Port, UINT16 Value) { __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port)); }

void IoWrite32(UINT16 Port, UINT32 Value) { __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port)); }

// The string instruction advances the destination by two bytes per word and counts the count
// register down to zero, so both operands are read-write. The cld makes the copy run upwards, and
// the memory clobber tells the compiler that Buffer has changed. Buffer must hold 2 * Count bytes,
// so a Count of 256 fills 512; a Count of 0 reads nothing.
void IoReadFifo16(UINT16 Port, void *Buffer, UINTN Count) {
  __asm__ __volatile__("cld; rep insw" : "+D"(Buffer), "+c"(Count) : "d"(Port) : "memory");
}

// T fixes the width of the bus access, and volatile stops the compiler from merging, dropping or
// caching register reads.
template <typename T>
static T ReadRegister(UINTN Address) {
  return *reinterpret_cast<volatile T *>(Address);
}

template <typename T>
static void WriteRegister(UINTN Address, T Value) {
  *reinterpret_cast<volatile T *>(Address) = Value;
}

UINT8 MmioRead8(UINTN Address) { return ReadRegister<UINT8>(Address); }
UINT16 MmioRead16(UINTN Address) { return ReadRegister<UINT16>(Address); }
UINT32 MmioRead32(UINTN Address) { return ReadRegister<UINT32>(Address); }
void MmioWrite8(UINTN Address, UINT8 Value) { WriteRegister<UINT8>(Address, Value); }
void MmioWrite16(UINTN Address, UINT16 Value) { WriteRegister<UINT16>(Address, Value); }
void MmioWrite32(UINTN Address, UINT32 Value) { WriteRegister<UINT32>(Address, Value); }

const void *MapPhysicalRange(EFI_PHYSICAL_ADDRESS Address, UINTN Length) {
  // Memory is identity-mapped in PEI and DXE; only a range that does not fit
  // the address space (or wraps) has no pointer.
  constexpr UINT64 AddressLimit = static_cast<UINT64>(static_cast<UINTN>(-1));
  // The first test keeps AddressLimit - Address from wrapping. Comparing Length - 1 admits a range
  // that ends on the last byte: with 32-bit pointers, 0xFFFFFFF0 with Length 16 passes (15 against
  // 15) and Length 17 fails.
  if (Address > AddressLimit || (Length != 0 && Length - 1 > AddressLimit - Address)) {
    return nullptr;
  }
  return reinterpret_cast<const void *>(static_cast<UINTN>(Address));
}

CPUID_REGISTERS ReadCpuid(UINT32 Leaf, UINT32 SubLeaf) {
  CPUID_REGISTERS Registers;
  __asm__ __volatile__("cpuid"
                       : "=a"(Registers.Eax), "=b"(Registers.Ebx), "=c"(Registers.Ecx), "=d"(Registers.Edx)
                       : "a"(Leaf), "c"(SubLeaf));
  return Registers;
}

UINT64 ReadMsr(UINT32 Index) {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdmsr" : "=a"(Low), "=d"(High) : "c"(Index));
  // The instruction returns the value in two 32-bit halves, so High must be widened before the
  // shift: High 1 and Low 2 give 0x100000002.
  return (static_cast<UINT64>(High) << 32) | Low;
}

void WriteMsr(UINT32 Index, UINT64 Value) {
  __asm__ __volatile__("wrmsr"
                       :
                       : "c"(Index), "a"(static_cast<UINT32>(Value)), "d"(static_cast<UINT32>(Value >> 32)));
}

UINT64 ReadTimeStampCounter() {
  UINT32 Low;
  UINT32 High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return (static_cast<UINT64>(High) << 32) | Low;
}

void CpuPause() { __asm__ __volatile__("pause"); }

UINTN ReadIdtBase() {
#pragma pack(push, 1)
  // The processor stores the two-byte limit with the base directly behind it. Without packing,
  // Base would be read from beyond where the instruction wrote it.
  struct {
    UINT16 Limit;
    UINTN Base;
  } Descriptor;
#pragma pack(pop)
  __asm__ __volatile__("sidt %0" : "=m"(Descriptor));
  return Descriptor.Base;
}
