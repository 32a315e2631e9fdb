// A test-only DXE driver image: its entry executes the hardware instructions
// of the facade's firmware backend, so that a test can check what the
// emulator serves when a real image runs in its process.
#include <Uefi/UefiSpec.h>

#include "HwProbe.h"

namespace {

// The immediate-port forms: what the backend's "Nd" constraint becomes when
// the port is a constant the compiler can see (an inlined call).
UINT8 InImmediate8() {
  UINT8 Value;
  __asm__ __volatile__("inb %1, %0" : "=a"(Value) : "N"(HwProbeImmediatePort));
  return Value;
}
UINT16 InImmediate16() {
  UINT16 Value;
  __asm__ __volatile__("inw %1, %0" : "=a"(Value) : "N"(HwProbeImmediatePort));
  return Value;
}
UINT32 InImmediate32() {
  UINT32 Value;
  __asm__ __volatile__("inl %1, %0" : "=a"(Value) : "N"(HwProbeImmediatePort));
  return Value;
}
void OutImmediate8(UINT8 Value) { __asm__ __volatile__("outb %0, %1" : : "a"(Value), "N"(HwProbeImmediatePort)); }
void OutImmediate16(UINT16 Value) { __asm__ __volatile__("outw %0, %1" : : "a"(Value), "N"(HwProbeImmediatePort)); }
void OutImmediate32(UINT32 Value) { __asm__ __volatile__("outl %0, %1" : : "a"(Value), "N"(HwProbeImmediatePort)); }

void PortsAndMsrs(HW_PROBE_RECORD *Record) {
  Record->InDx[0] = IoRead8(Record->DxPort);
  Record->InDx[1] = IoRead16(Record->DxPort);
  Record->InDx[2] = IoRead32(Record->DxPort);
  IoWrite8(Record->DxPort, static_cast<UINT8>(Record->OutValue));
  IoWrite16(Record->DxPort, static_cast<UINT16>(Record->OutValue));
  IoWrite32(Record->DxPort, Record->OutValue);
  Record->InImmediate[0] = InImmediate8();
  Record->InImmediate[1] = InImmediate16();
  Record->InImmediate[2] = InImmediate32();
  OutImmediate8(static_cast<UINT8>(Record->OutValue));
  OutImmediate16(static_cast<UINT16>(Record->OutValue));
  OutImmediate32(Record->OutValue);
  Record->MsrValue = ReadMsr(Record->MsrIndex);
  WriteMsr(Record->WriteMsrIndex, Record->WriteMsrValue);
}

// Each fault records where its instruction is and, unless LocateOnly, runs it.
void StoreThrough(HW_PROBE_RECORD *Record) {
  __asm__ __volatile__(
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rax, %0\n\t"
      "testl %2, %2\n\t"
      "jnz 2f\n"
      "1:\n\t"
      "movl $1, (%1)\n"
      "2:"
      : "=m"(Record->FaultSite)
      : "r"(Record->BadAddress), "r"(Record->LocateOnly)
      : "rax", "memory");
}

void Halt(HW_PROBE_RECORD *Record) {
  __asm__ __volatile__(
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rax, %0\n\t"
      "testl %1, %1\n\t"
      "jnz 2f\n"
      "1:\n\t"
      "hlt\n"
      "2:"
      : "=m"(Record->FaultSite)
      : "r"(Record->LocateOnly)
      : "rax", "memory");
}

void Undefined(HW_PROBE_RECORD *Record) {
  __asm__ __volatile__(
      "leaq 1f(%%rip), %%rax\n\t"
      "movq %%rax, %0\n\t"
      "testl %1, %1\n\t"
      "jnz 2f\n"
      "1:\n\t"
      "ud2\n"
      "2:"
      : "=m"(Record->FaultSite)
      : "r"(Record->LocateOnly)
      : "rax", "memory");
}

// Recurses until the stack runs out; Record->Action never changes while it
// runs, the test only keeps the compiler from proving that.
UINT32 OverflowStack(volatile HW_PROBE_RECORD *Record, UINT32 Depth) {
  volatile UINT8 Frame[256];
  Frame[Depth % sizeof(Frame)] = static_cast<UINT8>(Depth);
  if (Record->Action != HwProbeOverflowStack) {
    return Frame[0];
  }
  return OverflowStack(Record, Depth + 1) + Frame[Depth % sizeof(Frame)];
}

}  // namespace

extern "C" EFI_STATUS EFIAPI HwProbeEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  void *Interface = nullptr;
  if (SystemTable->BootServices->LocateProtocol(&HwProbeRecordGuid, nullptr, &Interface) != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  auto *Record = static_cast<HW_PROBE_RECORD *>(Interface);
  switch (Record->Action) {
    case HwProbePortsAndMsrs:
      PortsAndMsrs(Record);
      break;
    case HwProbeCpuid:
      Record->Cpuid = ReadCpuid(Record->CpuidLeaf, Record->CpuidSubLeaf);
      break;
    case HwProbeStoreThrough:
      StoreThrough(Record);
      break;
    case HwProbeHalt:
      Halt(Record);
      break;
    case HwProbeUndefined:
      Undefined(Record);
      break;
    case HwProbeOverflowStack:
      Record->FaultSite = OverflowStack(Record, 0);
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  Record->Done = Record->Action;
  return EFI_SUCCESS;
}
