// The host side of the hardware facade. The host backend (HwAccessHost.cpp)
// forwards every facade call to the HostPlatform installed here; the emulator
// installs its own, tests may install a SimpleHostPlatform with hooks.
#pragma once

#include <Hw/HwAccess.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  // Width is 1, 2 or 4 bytes.
  virtual UINT32 IoRead(UINT16 Port, UINTN Width) = 0;
  virtual void IoWrite(UINT16 Port, UINTN Width, UINT32 Value) = 0;
  virtual UINT32 MmioRead(UINTN Address, UINTN Width) = 0;
  virtual void MmioWrite(UINTN Address, UINTN Width, UINT32 Value) = 0;
  virtual const void *MapPhysical(EFI_PHYSICAL_ADDRESS Address, UINTN Length) = 0;
  virtual CPUID_REGISTERS Cpuid(UINT32 Leaf, UINT32 SubLeaf) = 0;
  virtual UINT64 ReadMsr(UINT32 Index) = 0;
  virtual void WriteMsr(UINT32 Index, UINT64 Value) = 0;
  virtual UINT64 ReadTsc() = 0;
  virtual void Pause() = 0;
  virtual UINTN IdtBase() = 0;
};

// Makes Platform the target of all facade calls (nullptr restores the
// built-in SimpleHostPlatform). Returns the previous one.
HostPlatform *InstallHostPlatform(HostPlatform *Platform);
HostPlatform &CurrentHostPlatform();

// A plain platform with hooks, good enough for unit tests:
// - ports and MMIO registers hold what was last written (reads of untouched
//   ones give all ones, as a floating bus does); a hook replaces both
//   directions of one port or register,
// - physical memory is the set of mapped regions,
// - CPUID and MSR values come from tables (unset leaves read as zero); a
//   leaf can answer for all its subleaves, and an observer sees every CPUID
//   (for a processor's side effects of it),
// - the TSC advances by TscStep on every read, so time moves without sleeping,
// - the IDT is a small block whose base has the PEI services pointer slot
//   just below it.
class SimpleHostPlatform : public HostPlatform {
 public:
  using ReadHook = std::function<UINT32(UINTN Width)>;
  using WriteHook = std::function<void(UINTN Width, UINT32 Value)>;
  using CpuidObserver = std::function<void(UINT32 Leaf, UINT32 SubLeaf)>;

  SimpleHostPlatform();

  UINT32 IoRead(UINT16 Port, UINTN Width) override;
  void IoWrite(UINT16 Port, UINTN Width, UINT32 Value) override;
  UINT32 MmioRead(UINTN Address, UINTN Width) override;
  void MmioWrite(UINTN Address, UINTN Width, UINT32 Value) override;
  const void *MapPhysical(EFI_PHYSICAL_ADDRESS Address, UINTN Length) override;
  CPUID_REGISTERS Cpuid(UINT32 Leaf, UINT32 SubLeaf) override;
  UINT64 ReadMsr(UINT32 Index) override;
  void WriteMsr(UINT32 Index, UINT64 Value) override;
  UINT64 ReadTsc() override;
  void Pause() override;
  UINTN IdtBase() override;

  void HookPort(UINT16 Port, ReadHook OnRead, WriteHook OnWrite = nullptr);
  void HookMmio(UINTN Address, ReadHook OnRead, WriteHook OnWrite = nullptr);
  // Maps Bytes at physical Address (replacing any region that starts there).
  void MapRegion(EFI_PHYSICAL_ADDRESS Address, std::vector<UINT8> Bytes);
  // Maps the Length bytes at Bytes without copying them; the mapping keeps
  // a share of them for as long as it lasts.
  void MapRegion(EFI_PHYSICAL_ADDRESS Address, std::shared_ptr<const UINT8> Bytes, size_t Length);
  void UnmapAll();
  void SetCpuid(UINT32 Leaf, UINT32 SubLeaf, CPUID_REGISTERS Value);
  // The answer of a leaf whose registers do not depend on ECX; an entry set
  // for the exact subleaf still wins.
  void SetCpuidAllSubLeaves(UINT32 Leaf, CPUID_REGISTERS Value);
  // Called after every CPUID has been answered.
  void ObserveCpuid(CpuidObserver Observer);
  void SetPeiServices(const void *PeiServicesPointer);

  UINT64 Tsc = 0;
  UINT64 TscStep = 1;
  UINT64 PauseCount = 0;
  std::map<UINT32, UINT64> Msrs;

 private:
  struct Register {
    UINT32 Value = 0xFFFFFFFF;
    ReadHook OnRead;
    WriteHook OnWrite;
  };
  std::map<UINT16, Register> Ports;
  std::map<UINTN, Register> MmioRegisters;
  struct MappedRegion {
    std::shared_ptr<const UINT8> Bytes;
    size_t Length = 0;
  };
  std::map<EFI_PHYSICAL_ADDRESS, MappedRegion> Regions;
  std::map<std::pair<UINT32, UINT32>, CPUID_REGISTERS> CpuidLeaves;
  std::map<UINT32, CPUID_REGISTERS> AllSubLeafCpuid;
  CpuidObserver OnCpuid;
  // Slot for the PEI services pointer followed by a minimal IDT.
  alignas(16) UINT8 IdtBlock[16 + 256] = {};
};
