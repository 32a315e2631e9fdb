// The test platform ROM for QEMU's PC machine: the pieces of the boot and
// how they meet.
//
//   MachineMain.cpp   chipset set-up, the measure and recovery runs, power-off
//   PeiFoundation.cpp the PEI services, PPI database, HOB list and memory
//   PeImageLoader.cpp loading and relocating the PE32 images carried in the ROM
//   IdeBlockIo.cpp    the recovery block-I/O PPI over the IDE disks
//   TisClient.cpp     the ROM's own TPM commands (PCR read) through the TIS
//   Sha1.cpp          SHA-1 for the event replay and the capsule digest
//   SerialPort.cpp    record lines on COM1
#pragma once

#include <BaseLib/BaseLib.h>
#include <Hw/HwAccess.h>
#include <Pi/PiHob.h>
#include <Pi/PiPeiCis.h>

#include "MachineRomLayout.h"

namespace machine {

// ---- serial port ---------------------------------------------------------------

void SerialInitialize();
// One formatted line (the format has no newline; one is added).
void EFIAPI PrintLine(const CHAR8 *Format, ...);
void SerialWrite(const CHAR8 *Text, UINTN Length);
// A GUID in registry form, upper case, as the record lines give it.
void GuidText(const EFI_GUID &Guid, CHAR8 Text[37]);

// ---- PEI foundation --------------------------------------------------------------

// The RAM the PEI foundation hands out: the HOB list grows up from
// HobListBase, pages come down from MemoryTop.
inline constexpr UINT32 HobListBase = 0x00100000;
inline constexpr UINT32 HobListSize = 0x00100000;
inline constexpr UINT32 PageMemoryBottom = PeiPageMemoryBottom;
// The services pointer is kept in the four bytes below the IDT.
inline constexpr UINT32 IdtBase = 0x00008000;
inline constexpr UINT32 IdtEntries = 20;

void InitializePeiFoundation(EFI_BOOT_MODE BootMode, UINT32 MemoryTop);
const EFI_PEI_SERVICES **PeiServices();
[[nodiscard]] EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR *PpiList);
[[nodiscard]] EFI_STATUS LocatePpi(const EFI_GUID *Guid, UINTN Instance, void **Ppi);
[[nodiscard]] EFI_STATUS AllocatePages(EFI_MEMORY_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
[[nodiscard]] EFI_STATUS AddGuidHob(const EFI_GUID *Guid, const void *Data, UINT16 Length);
void *HobListStart();
// The most recent page allocation (base and page count), so that a run can
// look at what a module asked for.
EFI_PHYSICAL_ADDRESS LastPageAllocation();

// What the running module took from PEI memory through the services (the
// ROM's own allocations, such as the pages its images are loaded into, are
// not counted) and the deepest its stack went below the ROM's calls.
struct ModuleFigures {
  const CHAR8 *Name;  // nullptr: no module runs yet
  UINT32 PoolBytes;
  UINT32 PoolCalls;
  UINT32 Pages;
  UINT32 PageCalls;
  UINT32 LargestBytes;  // the largest single allocation, pool or pages
  UINT32 StackBytes;
};
// From now on the services count for the module Name.
void BeginModuleFigures(const CHAR8 *Name);
ModuleFigures &RunningModuleFigures();

// A module as the dispatcher sees it: its file handle, and whether it asked
// to be shadowed during its invocation from flash.
struct ModuleFile {
  const RomRange *Image;
  BOOLEAN ShadowRequested;
  BOOLEAN Shadowed;
};
// Runs the pending dispatch notifications (after a module's entry returns).
void DispatchPendingNotifications();

// ---- images ------------------------------------------------------------------------

using PeimEntryPoint = EFI_STATUS(EFIAPI *)(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES **PeiServices);
// Loads the PE32 image in Image into freshly allocated pages, applies its
// base relocations and gives its entry point.
[[nodiscard]] EFI_STATUS LoadPeImage(const RomRange &Image, EFI_MEMORY_TYPE Type, PeimEntryPoint *Entry,
                                     UINT32 *LoadedBase);

// ---- IDE disks ----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS InstallIdeBlockIo(const RunDirectory &Directory);

// ---- TPM -------------------------------------------------------------------------------

// PCR Index read with TPM_PCRRead through the TIS registers of locality 0;
// a TPM that refuses gives EFI_DEVICE_ERROR with its return code.
[[nodiscard]] EFI_STATUS ReadPcrThroughTis(UINT32 Index, UINT8 Value[20], UINT32 *ReturnCode);

// ---- SHA-1 ----------------------------------------------------------------------------

struct Sha1Context {
  UINT32 State[5];
  UINT64 Length;  // bytes hashed so far
  UINT8 Block[64];
  UINT32 Used;    // bytes of Block in use
};
void Sha1Init(Sha1Context *Context);
void Sha1Update(Sha1Context *Context, const void *Data, UINTN Length);
void Sha1Final(Sha1Context *Context, UINT8 Digest[20]);

// ---- machine ----------------------------------------------------------------------------

[[noreturn]] void PowerOff();
// A ROM-side failure: one "rom: error" line, then power-off.
[[noreturn]] void EFIAPI FailRun(const CHAR8 *Format, ...);

}  // namespace machine
