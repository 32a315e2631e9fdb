// The test platform ROM's boot: chipset set-up, the PEI foundation, one run
// of a module as the run directory asks, the record lines on COM1, then
// power-off.
//
// Lines that begin with "rom: " are the ROM's own (status codes,
// notification calls, TPM error HOBs, the end of the run, errors); every
// other line is a record line in the form the in-process runs print.
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <Guid/TcgMeasure.h>
#include <IndustryStandard/TcgPcrEvent.h>
#include <Ppi/DeviceRecoveryModule.h>
#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/FirmwareMeasureInfo.h>
#include <Ppi/LockPhysicalPresence.h>
#include <Ppi/Pcd.h>

#include "MachineRom.h"

namespace machine {
namespace {

// PIIX4 power-management function (bus 0, device 1, function 3).
constexpr UINT32 PmFunctionAddress = 0x80000000u | (1u << 11) | (3u << 8);
constexpr UINT8 PmBaseRegister = 0x40;
constexpr UINT8 PmMiscRegister = 0x80;
// The PM register block starts here, so PM1a control below falls at 0x1800 + 4 = 0x1804.
// EnablePmIo programs this same base into the chipset, and PowerOff depends on the two agreeing.
constexpr UINT16 PmIoBase = 0x1800;
constexpr UINT16 Pm1Control = PmIoBase + 4;
constexpr UINT16 SleepEnable = 1u << 13;  // with sleep type 0: soft off

// The directory is read in place from ROM, so it can be used before the PEI foundation or any page
// memory exists.
const RunDirectory &Directory() {
  return *reinterpret_cast<const RunDirectory *>(static_cast<UINTN>(RunDirectoryAddress));
}

// PCI configuration access takes two steps: the address port selects function and register, then
// the data port carries the value. Function must already have the enable bit 31 set, and Register
// must be a multiple of 4.
void PciWrite32(UINT32 Function, UINT8 Register, UINT32 Value) {
  IoWrite32(0xCF8, Function | Register);
  IoWrite32(0xCFC, Value);
}

// The address port takes only the aligned dword, and the low two register bits pick the byte
// within the data port. Register 0x80 goes to port 0xCFC; register 0x82 would go to 0xCFE.
void PciWrite8(UINT32 Function, UINT8 Register, UINT8 Value) {
  IoWrite32(0xCF8, Function | (Register & 0xFC));
  IoWrite8(static_cast<UINT16>(0xCFC + (Register & 3)), Value);
}

// The ACPI PM I/O space at 0x1800, so the PM timer answers at 0x1808 and
// PM1a control at 0x1804.
void EnablePmIo() {
  // Bit 0 marks the base as an I/O address, so 0x1801 is written. The base goes in before the next
  // write turns on decoding, so the block does not appear at an address left from before.
  PciWrite32(PmFunctionAddress, PmBaseRegister, PmIoBase | 1);
  PciWrite8(PmFunctionAddress, PmMiscRegister, 1);
}

// A 32-bit interrupt gate as the processor reads it: the handler address is split into two halves
// around the selector and type, so field order and the 8-byte size are fixed.
struct IdtGate {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT8 Reserved;
  UINT8 Type;
  UINT16 OffsetHigh;
};
static_assert(sizeof(IdtGate) == 8);

extern "C" const UINT32 ExceptionStubs[IdtEntries];

void InstallIdt() {
  auto *Gates = reinterpret_cast<IdtGate *>(static_cast<UINTN>(IdtBase));
  for (UINT32 Vector = 0; Vector < IdtEntries; Vector++) {
    // Type 0x8E means present, ring 0, 32-bit interrupt gate. A stub at 0xFFFF1234 would be stored
    // as OffsetLow 0x1234 and OffsetHigh 0xFFFF.
    Gates[Vector] = {static_cast<UINT16>(ExceptionStubs[Vector]), 0x08, 0, 0x8E,
                     static_cast<UINT16>(ExceptionStubs[Vector] >> 16)};
  }
#pragma pack(push, 1)
  // The lidt operand is six bytes with Base directly after Limit, hence the packing; padding would
  // move Base to offset 4. Limit is the last valid byte, here 20 * 8 - 1 = 159.
  struct {
    UINT16 Limit;
    UINT32 Base;
  } Descriptor = {static_cast<UINT16>(IdtEntries * sizeof(IdtGate) - 1), IdtBase};
#pragma pack(pop)
  __asm__ __volatile__("lidt %0" : : "m"(Descriptor));
}

// RAM size from the CMOS bytes the machine's firmware interface leaves
// there: 64 KiB units above 16 MiB.
UINT32 MemoryTop() {
  // Port 0x70 selects the CMOS byte and port 0x71 returns it, so each read needs its own select
  // just before it.
  IoWrite8(0x70, 0x35);
  UINT32 High = IoRead8(0x71);
  IoWrite8(0x70, 0x34);
  UINT32 Low = IoRead8(0x71);
  // With High 0x07 and Low 0x00 the count is 0x700 units, or 112 MiB, and Top becomes 0x08000000
  // (128 MiB).
  UINT32 Top = 0x01000000u + ((High << 8) | Low) * 0x10000u;
  // Below the PCI hole and the ROM, whatever the machine says.
  return Top > 0xB0000000u ? 0xB0000000u : Top;
}

// Text needs room for 2 * Length + 1 characters; a 20-byte digest takes 41. The high nibble comes
// first, so byte 0x3A gives "3a".
void HexText(const UINT8 *Bytes, UINTN Length, CHAR8 *Text) {
  static constexpr CHAR8 Digits[] = "0123456789abcdef";
  for (UINTN Index = 0; Index < Length; Index++) {
    Text[2 * Index] = Digits[Bytes[Index] >> 4];
    Text[2 * Index + 1] = Digits[Bytes[Index] & 0x0F];
  }
  Text[2 * Length] = 0;
}

// ---- stack figures ----------------------------------------------------------------

// The ROM's stack (from the linker script).
extern "C" UINT8 __stack_bottom[];
extern "C" UINT8 __stack_top[];

constexpr UINT32 StackPaint = 0x5AC33CA5;

// Paints the free stack below the caller with StackPaint and gives the
// stack pointer it painted up to: what a module call then changes below it
// is the stack that call used. Nothing runs below the stack pointer in
// between (no interrupts in PEI), so the paint stays until the call.
__attribute__((noinline)) UINT32 PaintFreeStack() {
  UINT32 Top = 0;
  __asm__ __volatile__("movl %%esp, %0" : "=r"(Top));
  UINT32 Bottom = static_cast<UINT32>(reinterpret_cast<UINTN>(__stack_bottom));
  if (Top <= Bottom) {
    FailRun("the ROM's stack is used up before a call into %a", RunningModuleFigures().Name);
  }
  UINT32 Words = (Top - Bottom) / sizeof(UINT32);
  UINT32 Destination = Bottom;
  __asm__ __volatile__("rep stosl" : "+D"(Destination), "+c"(Words) : "a"(StackPaint) : "memory");
  return Top;
}

// After a module call painted from Top: the bytes of stack it used, kept as
// the module's figure when deeper than before. A call that reached the
// bottom of the stack has run into the ROM's data, and the run stops.
void NoteModuleStack(UINT32 Top) {
  const auto *Bottom = reinterpret_cast<const UINT32 *>(__stack_bottom);
  const auto *Word = Bottom;
  const auto *End = reinterpret_cast<const UINT32 *>(static_cast<UINTN>(Top));
  while (Word < End && *Word == StackPaint) {
    Word++;
  }
  ModuleFigures &Figures = RunningModuleFigures();
  if (Word == Bottom) {
    FailRun("the stack of %a ran past the ROM's %u KiB", Figures.Name,
            static_cast<UINT32>((__stack_top - __stack_bottom) / 1024));
  }
  UINT32 Used = Top - static_cast<UINT32>(reinterpret_cast<UINTN>(Word));
  if (Used > Figures.StackBytes) {
    Figures.StackBytes = Used;
  }
}

// One line with the running module's figures, before the run ends.
void PrintModuleFigures() {
  const ModuleFigures &Figures = RunningModuleFigures();
  PrintLine("rom: stats pei %a stack %u pool-bytes %u pool-calls %u pages %u page-calls %u largest %u", Figures.Name,
            Figures.StackBytes, Figures.PoolBytes, Figures.PoolCalls, Figures.Pages, Figures.PageCalls,
            Figures.LargestBytes);
}

// Runs a module as the dispatcher does: loaded from the ROM and invoked;
// when it asked for shadowing (and the boot mode shadows), loaded again
// into other pages, relocated there, and invoked from memory.
struct ModuleRun {
  EFI_STATUS FlashStatus;
  // Stays EFI_NOT_STARTED unless the module was invoked a second time, so callers look at
  // RanFromMemory before they use it.
  EFI_STATUS MemoryStatus;
  BOOLEAN RanFromMemory;
};

ModuleRun RunModule(const RomRange &Image, const CHAR8 *Name, EFI_BOOT_MODE BootMode) {
  static ModuleFile File;
  File = {&Image, FALSE, FALSE};
  ModuleRun Run = {EFI_NOT_STARTED, EFI_NOT_STARTED, FALSE};
  PeimEntryPoint Entry = nullptr;
  UINT32 Base = 0;
  EFI_STATUS Status = LoadPeImage(Image, EfiBootServicesCode, &Entry, &Base);
  if (Status != EFI_SUCCESS) {
    FailRun("%a cannot be loaded: %r", Name, Status);
  }
  BeginModuleFigures(Name);
  UINT32 Top = PaintFreeStack();
  Run.FlashStatus = Entry(&File, PeiServices());
  DispatchPendingNotifications();
  NoteModuleStack(Top);
  if (!File.ShadowRequested || BootMode == BOOT_ON_S3_RESUME) {
    return Run;
  }
  UINT32 FlashBase = Base;
  Status = LoadPeImage(Image, EfiBootServicesCode, &Entry, &Base);
  if (Status != EFI_SUCCESS) {
    FailRun("%a cannot be shadowed: %r", Name, Status);
  }
  if (Base == FlashBase) {
    FailRun("%a was shadowed at its first address", Name);
  }
  File.Shadowed = TRUE;
  Top = PaintFreeStack();
  Run.MemoryStatus = Entry(&File, PeiServices());
  Run.RanFromMemory = TRUE;
  DispatchPendingNotifications();
  NoteModuleStack(Top);
  return Run;
}

// ---- measure ----------------------------------------------------------------------

struct MeasurePlatform {
  EFI_PEI_PCD_PPI Pcd;
  PLATFORM_PCD_PPI PlatformPcd;
  FIRMWARE_MEASURE_INFO_PPI MeasureInfo;
  LOCK_PHYSICAL_PRESENCE_PPI Lock;
  EFI_PEI_PPI_DESCRIPTOR PlatformPpis[3];
  EFI_PEI_PPI_DESCRIPTOR LockDescriptor;
  EFI_PEI_PPI_DESCRIPTOR EndOfPeiDescriptor;
  EFI_GUID TpmInstance;
};
// The PPI callbacks take no context argument, so they reach their data through this global. Its
// static storage also keeps the installed descriptors and the returned GUID pointer valid for the
// whole run.
MeasurePlatform Measure;

void *EFIAPI PcdGetPtr(const EFI_GUID *Guid, UINTN TokenNumber) {
  // Both the token space and the token number must match; other requests get a null pointer. The
  // GUID is compared by content, since the module may carry its own copy.
  if (Guid == nullptr || CompareBytes(Guid, &TpmPcdTokenSpaceGuid, sizeof(EFI_GUID)) != 0 ||
      TokenNumber != PCD_TOKEN_TPM_INSTANCE_GUID) {
    return nullptr;
  }
  return &Measure.TpmInstance;
}

UINT8 EFIAPI PlatformPcdGet8(UINTN TokenNumber) {
  // Only the start-up policy token has a value, cut to its low 8 bits; other tokens read as 0.
  return TokenNumber == PCD_TOKEN_TPM_INIT_POLICY ? static_cast<UINT8>(Directory().InitPolicy) : 0;
}

void PutLittle32(UINT8 *Record, UINTN Offset, UINT32 Value) { CopyBytes(Record + Offset, &Value, sizeof(Value)); }

EFI_STATUS EFIAPI GetMeasurementRecord(UINT8 *Record) {
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const RunDirectory &Run = Directory();
  // Record must have MEASUREMENT_RECORD_SIZE bytes. Clearing it first gives the fields not filled
  // in below a defined zero. Each length is stored 4 bytes after its address.
  ZeroBytes(Record, MEASUREMENT_RECORD_SIZE);
  PutLittle32(Record, MEASUREMENT_FIRMWARE_ID_ADDRESS, Run.FirmwareId.Address);
  PutLittle32(Record, MEASUREMENT_REGION_A, Run.RegionA.Address);
  PutLittle32(Record, MEASUREMENT_REGION_A + 4, Run.RegionA.Length);
  PutLittle32(Record, MEASUREMENT_ALTERNATIVE, Run.AlternativeBase);
  PutLittle32(Record, MEASUREMENT_ALTERNATIVE + 4, Run.AlternativeLength);
  PutLittle32(Record, MEASUREMENT_REGION_B, Run.RegionB.Address);
  PutLittle32(Record, MEASUREMENT_REGION_B + 4, Run.RegionB.Length);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI LockPhysicalPresence(const EFI_PEI_SERVICES **) { return Directory().LockRequested != 0 ? TRUE : FALSE; }

void AddRegionHob(const EFI_GUID *Guid, const RomRange &Region, UINT32 Kind) {
  MEASURED_REGION_HOB_DATA Data;
  ZeroBytes(&Data, sizeof(Data));
  Data.Kind = Kind;
  // An empty region is reported as address 0 with length 0, whatever address the directory holds.
  Data.HashAddress = Region.Length == 0 ? 0 : Region.Address;
  Data.HashLength = Region.Length;
  if (AddGuidHob(Guid, &Data, sizeof(Data)) != EFI_SUCCESS) {
    FailRun("the region HOB cannot be created");
  }
}

// Last puts the terminate flag on the descriptor. A list is walked until that flag, so false is
// only correct when another descriptor follows in the same array.
EFI_PEI_PPI_DESCRIPTOR PpiDescriptor(const EFI_GUID &Guid, void *Ppi, bool Last) {
  return {EFI_PEI_PPI_DESCRIPTOR_PPI | (Last ? EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST : 0),
          const_cast<EFI_GUID *>(&Guid), Ppi};
}

[[noreturn]] void RunMeasure(const RunDirectory &Run) {
  bool S3 = Run.BootMode == BOOT_ON_S3_RESUME;
  Measure.TpmInstance = Tpm12InstanceGuid;
  Measure.Pcd.GetPtr = PcdGetPtr;
  Measure.PlatformPcd.Get8 = PlatformPcdGet8;
  Measure.MeasureInfo.GetMeasurementRecord = GetMeasurementRecord;
  Measure.Lock.LockPhysicalPresence = LockPhysicalPresence;
  Measure.PlatformPpis[0] = PpiDescriptor(EfiPeiPcdPpiGuid, &Measure.Pcd, false);
  Measure.PlatformPpis[1] = PpiDescriptor(PlatformPcdPpiGuid, &Measure.PlatformPcd, false);
  Measure.PlatformPpis[2] = PpiDescriptor(FirmwareMeasureInfoPpiGuid, &Measure.MeasureInfo, true);
  // These two descriptors are prepared here but installed only after the module has run, the lock
  // PPI first, so that it can already be located when end of PEI is signalled.
  Measure.LockDescriptor = PpiDescriptor(LockPhysicalPresencePpiGuid, &Measure.Lock, true);
  Measure.EndOfPeiDescriptor = PpiDescriptor(EfiEndOfPeiPhasePpiGuid, nullptr, true);
  // The region HOBs and the platform PPIs have to be in place before RunModule, because the
  // module's entry may look for them at once.
  AddRegionHob(&MeasuredRegionAHobGuid, Run.RegionA, Run.KindA);
  AddRegionHob(&MeasuredRegionBHobGuid, Run.RegionB, Run.KindB);
  if (InstallPpi(Measure.PlatformPpis) != EFI_SUCCESS) {
    FailRun("the platform PPIs cannot be installed");
  }

  ModuleRun Module = RunModule(Run.MeasureImage, "TcgMeasurePei", Run.BootMode);
  PrintLine("invocation %a status %r", S3 ? "s3" : "flash", Module.FlashStatus);
  if (Module.RanFromMemory) {
    PrintLine("invocation memory status %r", Module.MemoryStatus);
  }
  // The module's notifications run inside these installs.
  UINT32 Top = PaintFreeStack();
  (void)InstallPpi(&Measure.LockDescriptor);
  (void)InstallPpi(&Measure.EndOfPeiDescriptor);
  NoteModuleStack(Top);

  // The event log, and its replay from 20 zero bytes; the TPM error HOBs
  // the module left. fwemu judges the run from these lines.
  UINT8 Replay[20];
  ZeroBytes(Replay, sizeof(Replay));
  UINT32 Number = 0;
  auto *Hob = static_cast<EFI_HOB_GENERIC_HEADER *>(HobListStart());
  // HobLength is the step to the next HOB, so a length below the 8-byte generic header ends the
  // walk; zero would stay on the same HOB forever. The step limit bounds a list without an end
  // marker.
  for (UINT32 Steps = 0; Hob->HobType != EFI_HOB_TYPE_END_OF_HOB_LIST && Hob->HobLength >= 8 && Steps < 65536;
       Steps++) {
    auto *Guid = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Hob);
    // The length test comes before Name is read, so a truncated GUID HOB is not compared using
    // bytes of its neighbour.
    bool GuidHob = Hob->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Hob->HobLength >= sizeof(EFI_HOB_GUID_TYPE);
    bool EventHob = GuidHob && CompareBytes(&Guid->Name, &TcgEventHobGuid, sizeof(EFI_GUID)) == 0;
    if (GuidHob && CompareBytes(&Guid->Name, &TpmErrorHobGuid, sizeof(EFI_GUID)) == 0) {
      PrintLine("rom: tpm-error-hob");
    }
    if (EventHob && Hob->HobLength < sizeof(EFI_HOB_GUID_TYPE) + sizeof(TCG_PCR_EVENT_HDR)) {
      PrintLine("rom: error a TCG event HOB of %u bytes is too short",
                static_cast<UINT32>(Hob->HobLength - sizeof(EFI_HOB_GUID_TYPE)));
    } else if (EventHob) {
      TCG_PCR_EVENT_HDR Header;
      // The event header directly follows the GUID HOB header. It is copied out, and EventSize is
      // printed as recorded; the event data behind it is not read.
      CopyBytes(&Header, Guid + 1, sizeof(Header));
      CHAR8 Digest[41];
      HexText(Header.Digest, sizeof(Header.Digest), Digest);
      // Number counts the well-formed events of all PCRs in list order; a HOB that is too short
      // does not use up a number.
      PrintLine("event %u pcr %u type 0x%08x digest %a size %u", Number++, Header.PCRIndex, Header.EventType, Digest,
                Header.EventSize);
      // Only PCR 0 is replayed, with the TPM extend rule: new value = SHA-1(old value followed by
      // digest). Replay can be both input and output because the old value is hashed before
      // Sha1Final writes.
      if (Header.PCRIndex == 0) {
        Sha1Context Context;
        Sha1Init(&Context);
        Sha1Update(&Context, Replay, sizeof(Replay));
        Sha1Update(&Context, Header.Digest, sizeof(Header.Digest));
        Sha1Final(&Context, Replay);
      }
    }
    Hob = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(reinterpret_cast<UINT8 *>(Hob) + Hob->HobLength);
  }

  UINT8 Pcr0[20];
  UINT32 ReturnCode = 0;
  EFI_STATUS PcrStatus = ReadPcrThroughTis(0, Pcr0, &ReturnCode);
  CHAR8 Text[41];
  if (PcrStatus == EFI_SUCCESS) {
    HexText(Pcr0, sizeof(Pcr0), Text);
    PrintLine("pcr0 %a", Text);
  } else {
    PrintLine("pcr0 unavailable");
    if (ReturnCode != 0) {
      PrintLine("rom: pcr0 refused %u", ReturnCode);
    } else {
      PrintLine("rom: pcr0 unreadable %r", PcrStatus);
    }
  }
  HexText(Replay, sizeof(Replay), Text);
  PrintLine("replay %a", Text);
  PrintModuleFigures();
  PrintLine("rom: run ended");
  PowerOff();
}

// ---- recovery ---------------------------------------------------------------------

const CHAR8 *DeviceTypeName(UINT32 Type) {
  switch (Type) {
    case LegacyFloppy:
      return "floppy";
    case IdeCDROM:
      return "cdrom";
    case IdeLS120:
      return "ls120";
    case UsbMassStorage:
      return "usb";
    default:
      return nullptr;
  }
}

const CHAR8 *FatTypeName(UINT32 FatType) {
  return FatType == FatTypeFat12 ? "fat12" : FatType == FatTypeFat16 ? "fat16" : "fat32";
}

// Appends Character as a capsule line shows a name: printable ASCII as it
// is, a control character as \xNN, anything beyond ASCII as '?'. Out keeps
// room for its terminator.
void AppendNameCharacter(CHAR16 Character, CHAR8 *Out, UINTN Capacity, UINTN *Length) {
  static constexpr CHAR8 Digits[] = "0123456789ABCDEF";
  if (Character < 0x20 || Character == 0x7F) {
    if (*Length + 5 <= Capacity) {
      Out[(*Length)++] = '\\';
      Out[(*Length)++] = 'x';
      Out[(*Length)++] = Digits[Character >> 4];
      Out[(*Length)++] = Digits[Character & 0xF];
    }
  } else if (*Length + 2 <= Capacity) {
    Out[(*Length)++] = Character < 0x80 ? static_cast<CHAR8>(Character) : '?';
  }
  Out[*Length] = 0;
}

// The file a capsule-information call opened: the first handle entry that
// holds the path of the file-information record the module built in the
// page it allocated (every call closes its handle, so the entry the search
// used is the first free one).
const FatFile *CapsuleFile(const FatRecoveryPrivate *Private, EFI_PHYSICAL_ADDRESS InfoPage) {
  const auto *Info = reinterpret_cast<const EFI_FILE_INFO *>(static_cast<UINTN>(InfoPage));
  UINTN Length = 0;
  while (Length < 255 && Info->FileName[Length] != 0) {
    Length++;
  }
  for (const FatFile &File : Private->FileTable) {
    if (CompareBytes(File.Path, Info->FileName, (Length + 1) * sizeof(CHAR16)) == 0 && File.Volume != nullptr) {
      return &File;
    }
  }
  return nullptr;
}

// The found file's path by its name on the volume (the folder of the path
// opened, then the entry's name: a pattern is replaced by the file it
// matched) and its 8.3 name.
void CapsuleNames(const FatFile &File, CHAR8 *Path, UINTN PathCapacity, CHAR8 *Short, UINTN ShortCapacity) {
  UINTN FolderEnd = 0;
  for (UINTN Index = 0; Index < ArrayCount(File.Path) && File.Path[Index] != 0; Index++) {
    if (File.Path[Index] == u'\\') {
      FolderEnd = Index + 1;
    }
  }
  UINTN Length = 0;
  Path[0] = 0;
  for (UINTN Index = 0; Index < FolderEnd; Index++) {
    AppendNameCharacter(File.Path[Index], Path, PathCapacity, &Length);
  }
  for (UINTN Index = 0; Index < ArrayCount(File.Name) && File.Name[Index] != 0; Index++) {
    AppendNameCharacter(File.Name[Index], Path, PathCapacity, &Length);
  }
  // BASE.EXT with the trailing blanks of each part dropped.
  UINTN BaseLength = 8;
  while (BaseLength > 0 && (File.ShortName[BaseLength - 1] == ' ' || File.ShortName[BaseLength - 1] == 0)) {
    BaseLength--;
  }
  UINTN ExtensionLength = 3;
  while (ExtensionLength > 0 && (File.ShortName[8 + ExtensionLength - 1] == ' ' || File.ShortName[8 + ExtensionLength - 1] == 0)) {
    ExtensionLength--;
  }
  Length = 0;
  Short[0] = 0;
  for (UINTN Index = 0; Index < BaseLength; Index++) {
    AppendNameCharacter(File.ShortName[Index], Short, ShortCapacity, &Length);
  }
  if (ExtensionLength != 0) {
    AppendNameCharacter(u'.', Short, ShortCapacity, &Length);
  }
  for (UINTN Index = 0; Index < ExtensionLength; Index++) {
    AppendNameCharacter(File.ShortName[8 + Index], Short, ShortCapacity, &Length);
  }
}

[[noreturn]] void RunRecovery(const RunDirectory &Run) {
  // The block-I/O PPI goes in before the module runs, since it is the module's way to the disks.
  EFI_STATUS Status = InstallIdeBlockIo(Run);
  if (Status != EFI_SUCCESS) {
    FailRun("the block-I/O PPI could not be installed: %r", Status);
  }
  ModuleRun Module = RunModule(Run.RecoveryImage, "FatRecoveryPei", Run.BootMode);
  // After shadowing, the status of the second invocation decides, because that is the copy running
  // from memory.
  EFI_STATUS Started = Module.RanFromMemory ? Module.MemoryStatus : Module.FlashStatus;
  void *Interface = nullptr;
  if (EFI_ERROR(Started) || LocatePpi(&EfiPeiDeviceRecoveryModulePpiGuid, 0, &Interface) != EFI_SUCCESS) {
    PrintLine("rom: error the module did not start: %r", Started);
    PowerOff();
  }
  auto *Standard = static_cast<EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *>(Interface);
  const FatRecoveryPrivate *Private = PrivateFromInterface(Interface);

  for (UINT32 Index = 0; Index < Private->DeviceCount && Index < MaxRecoveryDevices; Index++) {
    const RecoveryBlockDevice &Device = Private->DeviceTable[Index];
    if (Device.IsPartition != 0) {
      PrintLine("device %u partition blocksize %u lastblock %lu parent %u start %lu", Index, Device.BlockSize,
                Device.LastBlock, Device.ParentIndex, Device.StartOffset);
    } else if (DeviceTypeName(Device.DeviceType) != nullptr) {
      PrintLine("device %u physical blocksize %u lastblock %lu type %a", Index, Device.BlockSize, Device.LastBlock,
                DeviceTypeName(Device.DeviceType));
    } else {
      PrintLine("device %u physical blocksize %u lastblock %lu type %u", Index, Device.BlockSize, Device.LastBlock,
                Device.DeviceType);
    }
  }
  for (UINT32 Index = 0; Index < Private->VolumeCount && Index < MaxFatVolumes; Index++) {
    const FatVolume &Volume = Private->VolumeTable[Index];
    PrintLine("volume %u device %u %a clusters %u", Index, Volume.DeviceIndex, FatTypeName(Volume.FatType),
              Volume.ClusterCount);
  }
  UINTN Count = 0;
  UINT32 Top = PaintFreeStack();
  Status = Standard->GetNumberRecoveryCapsules(PeiServices(), Standard, &Count);
  NoteModuleStack(Top);
  if (Status != EFI_SUCCESS) {
    FailRun("counting the capsules failed: %r", Status);
  }
  for (UINTN Capsule = 0; Capsule < Count; Capsule++) {
    UINTN Size = 0;
    EFI_GUID Type;
    ZeroBytes(&Type, sizeof(Type));
    Top = PaintFreeStack();
    Status = Standard->GetRecoveryCapsuleInfo(PeiServices(), Standard, Capsule, &Size, &Type);
    NoteModuleStack(Top);
    if (Status != EFI_SUCCESS) {
      PrintLine("rom: error capsule %u: %r", static_cast<UINT32>(Capsule), Status);
      PowerOff();
    }
    const FatFile *File = CapsuleFile(Private, LastPageAllocation());
    CHAR8 Path[512] = "?";
    CHAR8 Short[64] = "?";
    if (File != nullptr) {
      CapsuleNames(*File, Path, sizeof(Path), Short, sizeof(Short));
    }
    static constexpr EFI_GUID NoType = {};
    CHAR8 TypeText[37] = "none";
    if (CompareBytes(&Type, &NoType, sizeof(Type)) != 0) {
      GuidText(Type, TypeText);
    }
    UINT32 Volume = File != nullptr ? static_cast<UINT32>(File->Volume - Private->VolumeTable) : 0xFFFFFFFF;
    PrintLine("capsule %u volume %u size %u type %a short %a path %a", static_cast<UINT32>(Capsule), Volume,
              static_cast<UINT32>(Size), TypeText, Short, Path);
  }
  PrintLine("capsules %u", static_cast<UINT32>(Count));

  if (Run.LoadCapsule != NoLoad) {
    if (Run.LoadCapsule >= Count) {
      if (Count == 1) {
        PrintLine("rom: error --load %u: there is 1 capsule (numbered from 0)", Run.LoadCapsule);
      } else {
        PrintLine("rom: error --load %u: there are %u capsules (numbered from 0)", Run.LoadCapsule,
                  static_cast<UINT32>(Count));
      }
      PowerOff();
    }
    UINTN Size = 0;
    EFI_GUID Type;
    Top = PaintFreeStack();
    Status = Standard->GetRecoveryCapsuleInfo(PeiServices(), Standard, Run.LoadCapsule, &Size, &Type);
    NoteModuleStack(Top);
    if (Status != EFI_SUCCESS) {
      PrintLine("rom: error capsule %u: %r", Run.LoadCapsule, Status);
      PowerOff();
    }
    EFI_PHYSICAL_ADDRESS Buffer = 0;
    Status = AllocatePages(EfiBootServicesData, (Size + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE + 1, &Buffer);
    if (Status != EFI_SUCCESS) {
      FailRun("no memory for capsule %u of %u bytes", Run.LoadCapsule, static_cast<UINT32>(Size));
    }
    auto *Bytes = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Buffer));
    Top = PaintFreeStack();
    Status = Standard->LoadRecoveryCapsule(PeiServices(), Standard, Run.LoadCapsule, Bytes);
    NoteModuleStack(Top);
    if (Status != EFI_SUCCESS) {
      PrintLine("rom: error loading capsule %u failed: %r", Run.LoadCapsule, Status);
      PowerOff();
    }
    Sha1Context Context;
    UINT8 Digest[20];
    Sha1Init(&Context);
    Sha1Update(&Context, Bytes, Size);
    Sha1Final(&Context, Digest);
    CHAR8 Text[41];
    HexText(Digest, sizeof(Digest), Text);
    // fwemu copies the capsule out of memory once the machine is off.
    PrintLine("rom: load capsule %u size %u sha1 %a at 0x%08x", Run.LoadCapsule, static_cast<UINT32>(Size), Text,
              static_cast<UINT32>(Buffer));
  }
  PrintModuleFigures();
  PrintLine("rom: run ended");
  PowerOff();
}

}  // namespace

// Works only once EnablePmIo has opened the PM I/O space. The loop keeps the processor halted if
// the write does not take effect at once or a non-maskable interrupt wakes it, so the function
// cannot return.
void PowerOff() {
  IoWrite16(Pm1Control, SleepEnable);
  for (;;) {
    __asm__ __volatile__("cli; hlt");
  }
}

void EFIAPI FailRun(const CHAR8 *Format, ...) {
  CHAR8 Line[256];
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  // The text is formatted into a fixed 256-byte buffer on the stack, so reporting a failure needs
  // no page memory and works before the PEI foundation is up.
  UINTN Length = FormatEngine(Line, sizeof(Line), 0, Format, Arguments);
  VA_END(Arguments);
  SerialWrite("rom: error ", 11);
  SerialWrite(Line, Length);
  SerialWrite("\n", 1);
  PowerOff();
}

}  // namespace machine

extern "C" [[noreturn]] void MachineMain() {
  using namespace machine;
  // The order matters: PM I/O first so that any later failure can power off, then the serial port
  // so that it can be reported, then the IDT, whose handler uses both.
  EnablePmIo();
  SerialInitialize();
  InstallIdt();
  const RunDirectory &Run = Directory();
  // Checked before any other directory field is used, since without a valid signature and version
  // their meaning is unknown.
  if (Run.Signature != RunDirectorySignature || Run.Version != RunDirectoryVersion) {
    FailRun("the ROM carries no run directory (build the ROM for a run with fwemu)");
  }
  InitializePeiFoundation(Run.BootMode, MemoryTop());
  // Neither run function returns, so the last line is reached only for a kind that is neither
  // Measure nor Recovery.
  if (Run.Run == RunKind::Measure) {
    RunMeasure(Run);
  }
  if (Run.Run == RunKind::Recovery) {
    RunRecovery(Run);
  }
  FailRun("unknown run kind %u", static_cast<UINT32>(Run.Run));
}

// A processor exception: where it happened, then power-off.
extern "C" [[noreturn]] void MachineException(const UINT32 *Frame) {
  // The exception stubs must pass vector, error code and eip in this order. FailRun does not
  // return, so the interrupted code is never resumed.
  machine::FailRun("processor exception %u error 0x%x at eip 0x%08x", Frame[0], Frame[1], Frame[2]);
}
