// The emulated PEI foundation: the PEI services table, the PPI and
// notification database, the HOB list, boot mode, page and pool memory, the
// record of reported status codes, and the shadowing of modules.
//
// Usage:
//
//   platform::PeiCore Core;                    // installs its hardware and puts the
//                                              // services pointer below the IDT
//   Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
//   Core.AddGuidHob(SomeGuid, Bytes);          // pre-fill the HOB list
//   Core.Hardware().HookMmio(...);             // ports, MMIO, CPUID, MSRs, TSC
//   Core.MapFirmwareIdRecord(0xFFE00000, Record);
//
//   platform::PeimRunner Runner(Core);
//   platform::PeimRun Run = Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
//   // Run.FlashStatus, Run.ShadowRequested, Run.RanFromMemory, Run.MemoryStatus
//
//   void *Ppi = Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid);
//   for (const platform::StatusCodeRecord &Code : Core.StatusCodes()) ...
//   for (const platform::NotificationRecord &Call : Core.Notifications()) ...   // what each returned
//   for (const EFI_HOB_GUID_TYPE *Hob : Core.GuidHobs(SomeGuid)) ...
//
// Modules reach the services the way they do on hardware: through
// PeiServicesFromIdt() of the hardware facade, or through the PeiServices
// argument of their entry point; both give Core.Services(). Every service
// answers with the statuses its PI contract lists; callback notifications
// fire inside InstallPpi/ReInstallPpi (and inside NotifyPpi for PPIs that are
// already installed), dispatch notifications after the running module's
// entry point returns.
//
// Cores nest: the newest one installs its SimpleHostPlatform as the target of
// the hardware facade (so PeiServicesFromIdt() finds it) and puts the previous
// one back when it is destroyed; each core's own services keep acting on that
// core. Failures are injected by SetFreeMemory, by the limits, or by
// replacing an entry of ServiceTable().
//
// Memory handed out by AllocatePages and AllocatePool is not cleared (it is
// filled with 0xAF), as on a real platform; every page allocation is also
// described by a memory-allocation HOB.
//
// The core counts what each module takes through those two services: the
// runner names the module during its entry points, a notification counts
// for the module that was running when it was registered, and a caller that
// calls into a module's PPI says so with a ModuleScope:
//
//   { platform::PeiCore::ModuleScope Scope(Core, "FatRecoveryPei"); Ppi->Load(...); }
//   for (const platform::ModuleMemoryFigures &Module : Core.MemoryFigures()) ...
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <FirmwareIdRecord.h>
#include <Hw/Host/HostPlatform.h>
#include <Pi/PiHob.h>
#include <Pi/PiPeiCis.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One call of ReportStatusCode, with copies of what its pointers showed.
struct StatusCodeRecord {
  EFI_STATUS_CODE_TYPE Type = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  std::optional<EFI_GUID> CallerId;
  // The whole EFI_STATUS_CODE_DATA record (header and payload) when Data
  // was given, else empty.
  std::vector<UINT8> Data;
};

// One call of a notification function and what it returned (the PI PEI
// foundation does not look at the status; tests and the front end do).
struct NotificationRecord {
  EFI_GUID Guid{};  // the PPI the notification was registered for
  EFI_PEIM_NOTIFY_ENTRY_POINT Function = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
};

// One successful AllocatePages call.
struct PageAllocation {
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINTN Pages = 0;
  EFI_MEMORY_TYPE MemoryType = EfiReservedMemoryType;
};

// What one module took from PEI memory through AllocatePool and
// AllocatePages (successful calls only; PEI memory is never given back).
struct PeiMemoryFigures {
  UINT64 PoolBytes = 0;
  UINT64 PoolCalls = 0;
  UINT64 Pages = 0;
  UINT64 PageCalls = 0;
  UINT64 LargestBytes = 0;  // the largest single allocation, pool or pages
};

struct ModuleMemoryFigures {
  std::string Module;
  PeiMemoryFigures Figures;
};

// "stats pei <module> pool-bytes <n> pool-calls <n> pages <n> page-calls <n>
// largest <bytes>": the figures as fwemu's --stats prints them.
std::string PeiMemoryStatsLine(const ModuleMemoryFigures &Module);

struct PeiCoreLimits {
  UINTN HobListBytes = 1024 * 1024;   // room of the HOB list (pool comes from it)
  UINT64 MemoryBytes = 512ull << 20;  // what AllocatePages may hand out in total
  UINTN MaxPpis = 512;                // entries of the PPI database
  UINTN MaxNotifications = 256;       // entries of the notification database
};


class PeiCore {
 public:
  // With its own SimpleHostPlatform.
  explicit PeiCore(PeiCoreLimits Limits = {});
  // With a platform the caller owns (for instance one with a TPM on its MMIO
  // hooks); it must outlive the core.
  explicit PeiCore(SimpleHostPlatform &Hardware, PeiCoreLimits Limits = {});
  ~PeiCore();
  PeiCore(const PeiCore &) = delete;
  PeiCore &operator=(const PeiCore &) = delete;

  // What PEI modules receive as PeiServices.
  const EFI_PEI_SERVICES **Services();
  // The table itself; tests may replace entries to inject failures.
  EFI_PEI_SERVICES &ServiceTable();
  SimpleHostPlatform &Hardware();

  // ---- PPIs (through the services, so notifications fire) ----
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList);
  // Installs one PPI with a descriptor that the core keeps.
  EFI_STATUS InstallPpi(const EFI_GUID &Guid, void *Ppi);
  EFI_STATUS ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR *OldPpi, const EFI_PEI_PPI_DESCRIPTOR *NewPpi);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
  // The Instance-th installed PPI of that GUID, or nullptr.
  void *FindPpi(const EFI_GUID &Guid, UINTN Instance = 0) const;
  UINTN PpiCount(const EFI_GUID &Guid) const;
  // Runs the dispatch notifications that became due (the runner does this
  // after every entry point).
  void DispatchPendingNotifications();
  // When true (the default), NotifyPpi also calls a new callback
  // notification at once for every matching PPI already installed.
  bool NotifyExistingPpis = true;

  // ---- boot mode ----
  EFI_BOOT_MODE BootMode() const;
  void SetBootMode(EFI_BOOT_MODE Mode);  // also updates the PHIT HOB

  // ---- HOBs ----
  // The PHIT HOB at the start of the list.
  EFI_HOB_HANDOFF_INFO_TABLE *HobList();
  // Appends a HOB of Length bytes (rounded up to 8, header included) before
  // the end-of-list HOB; nullptr when the list is full or Length is wrong.
  EFI_HOB_GENERIC_HEADER *AddHob(UINT16 Type, UINT16 Length);
  EFI_HOB_GUID_TYPE *AddGuidHob(const EFI_GUID &Name, const void *Data, UINTN Size);
  EFI_HOB_GUID_TYPE *AddGuidHob(const EFI_GUID &Name, const std::vector<UINT8> &Data);
  // Every HOB from the PHIT up to (not including) the end of the list.
  std::vector<const EFI_HOB_GENERIC_HEADER *> Hobs() const;
  std::vector<const EFI_HOB_GUID_TYPE *> GuidHobs(const EFI_GUID &Name) const;
  // The data of a GUID HOB, as bytes.
  static std::vector<UINT8> GuidHobBytes(const EFI_HOB_GUID_TYPE *Hob);

  // ---- memory ----
  const std::vector<PageAllocation> &PageAllocations() const;
  UINT64 PageBytesInUse() const;
  // Sets what AllocatePages may still hand out from now on (0: every further
  // page allocation fails with EFI_OUT_OF_RESOURCES).
  void SetFreeMemory(UINT64 Bytes);
  UINT64 FreeMemory() const;
  // Per module, in the order the modules first allocated.
  const std::vector<ModuleMemoryFigures> &MemoryFigures() const;
  // The module whose service calls are counted now ("" while none runs).
  const std::string &RunningModule() const;
  // Names the running module for its life and restores the previous one.
  class ModuleScope {
   public:
    ModuleScope(PeiCore &Core, std::string Module);
    ~ModuleScope();
    ModuleScope(const ModuleScope &) = delete;
    ModuleScope &operator=(const ModuleScope &) = delete;

   private:
    PeiCore &Core;
    std::string Previous;
  };

  // ---- status codes ----
  const BoundedLog<StatusCodeRecord> &StatusCodes() const;

  // ---- notification calls, callback and dispatch alike, in call order ----
  const BoundedLog<NotificationRecord> &Notifications() const;

  // ---- reset ----
  UINTN ResetCount() const;

  // ---- physical memory of the platform ----
  void MapPhysical(EFI_PHYSICAL_ADDRESS Address, std::vector<UINT8> Bytes);
  // Maps the Length bytes at Bytes without copying them; the mapping keeps
  // a share of them.
  void MapPhysical(EFI_PHYSICAL_ADDRESS Address, std::shared_ptr<const UINT8> Bytes, size_t Length);
  // Maps Record at RecordAddress and the 32-bit pointer to it at
  // FirmwareIdRecordPointer.
  void MapFirmwareIdRecord(EFI_PHYSICAL_ADDRESS RecordAddress, std::vector<UINT8> Record);

  // ---- module files and shadowing ----
  enum class ShadowState { NotRegistered, Registered, Shadowed };
  // A firmware file handle for a module; the core keeps it for its life.
  EFI_PEI_FILE_HANDLE AddModuleFile(const std::string &Name);
  ShadowState ShadowStateOf(EFI_PEI_FILE_HANDLE File) const;
  void SetShadowState(EFI_PEI_FILE_HANDLE File, ShadowState State);
  std::string ModuleName(EFI_PEI_FILE_HANDLE File) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> State;
};

// The outcome of dispatching one module.
struct PeimRun {
  EFI_STATUS FlashStatus = EFI_SUCCESS;   // the first invocation, "from flash"
  bool ShadowRequested = false;           // RegisterForShadow succeeded during it
  bool RanFromMemory = false;             // the second invocation took place
  EFI_STATUS MemoryStatus = EFI_SUCCESS;  // its status, when it did
  EFI_PEI_FILE_HANDLE File = nullptr;
};

// Invokes module entry points the way the PEI foundation's dispatcher does:
// first from flash; a module that registered for shadowing during that call
// is called again "from memory", where RegisterForShadow answers
// EFI_ALREADY_STARTED. In the S3 resume boot mode nothing is shadowed: the
// registration is accepted but the second call never comes.
class PeimRunner {
 public:
  explicit PeimRunner(PeiCore &Core);

  using EntryPoint = EFI_STATUS(EFIAPI *)(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);

  // Both invocations of one module, one after the other.
  PeimRun Run(const std::string &Name, EntryPoint Entry);

  // Several modules as one dispatch: all from flash in the order added, then
  // the shadowed ones from memory in the same order.
  void Add(const std::string &Name, EntryPoint Entry);
  std::vector<PeimRun> DispatchAll();

  // The single steps, for tests that want something to happen in between.
  PeimRun RunFromFlash(const std::string &Name, EntryPoint Entry);
  void RunFromMemory(PeimRun &Run, EntryPoint Entry);

 private:
  PeiCore &Core;
  std::vector<std::pair<std::string, EntryPoint>> Pending;
};

}  // namespace platform
