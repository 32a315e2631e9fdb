// The exchange record of the HwProbe test image: the test installs it as a
// protocol before starting the image; the image's entry finds it, does what
// Action asks with the facade's firmware backend and writes back what it got.
#pragma once

#include <Hw/HwAccess.h>
#include <Uefi/UefiBaseType.h>

inline constexpr EFI_GUID HwProbeRecordGuid = {
    0x3C5E1F2A, 0x7B44, 0x4D0E, {0x9A, 0x61, 0x2F, 0xC8, 0x0B, 0x57, 0xE3, 0x19}};

enum HW_PROBE_ACTION : UINT32 {
  HwProbePortsAndMsrs = 1,  // every in/out form, rdmsr, wrmsr
  HwProbeCpuid = 2,         // one CPUID through the facade
  // Faults inside the image. With LocateOnly each records the address of its
  // faulting instruction in FaultSite and skips it.
  HwProbeStoreThrough = 3,  // a store through BadAddress
  HwProbeHalt = 4,          // hlt: privileged, not a facade instruction
  HwProbeUndefined = 5,     // ud2
  HwProbeOverflowStack = 6, // recursion without end (LocateOnly does not apply)
};

// The ports of the immediate forms (constants in the instruction).
inline constexpr UINT16 HwProbeImmediatePort = 0x80;

#pragma pack(push, 8)
struct HW_PROBE_RECORD {
  // In.
  UINT32 Action;
  UINT16 DxPort;          // port of the DX forms
  UINT16 Reserved;
  UINT32 OutValue;        // written by every out, cut to its width
  UINT32 MsrIndex;        // read with rdmsr
  UINT32 WriteMsrIndex;   // written with wrmsr
  UINT32 CpuidLeaf;
  UINT32 CpuidSubLeaf;
  UINT32 LocateOnly;
  UINT64 WriteMsrValue;
  UINT64 BadAddress;
  // Out.
  UINT32 InDx[3];         // in AL/AX/EAX, DX
  UINT32 InImmediate[3];  // in AL/AX/EAX, imm8
  UINT64 MsrValue;
  CPUID_REGISTERS Cpuid;
  UINT64 FaultSite;       // the faulting instruction of the fault actions
  UINT32 Done;            // Action when it completed
  UINT32 Reserved3;
};
#pragma pack(pop)
static_assert(sizeof(HW_PROBE_RECORD) == 112);
static_assert(OFFSET_OF(HW_PROBE_RECORD, WriteMsrValue) == 32);
static_assert(OFFSET_OF(HW_PROBE_RECORD, InDx) == 48);
static_assert(OFFSET_OF(HW_PROBE_RECORD, MsrValue) == 72);
static_assert(OFFSET_OF(HW_PROBE_RECORD, FaultSite) == 96);
