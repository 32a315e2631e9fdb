// fwemu recovery: runs the recovery image locator on disk images served as
// recovery block devices, and prints what it finds.
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <FatRecoveryPei/RecoverySearch.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Common/LargeBuffer.h>
#include <Platform/Common/Text.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "Cli.h"
#include "Commands.h"
#include "MachineRun.h"

extern char **environ;

namespace fwemu {
namespace {

// One DEVICE argument after parsing. A bare path keeps the defaults, a USB device with 512-byte
// blocks.
struct DeviceArgument {
  EFI_PEI_BLOCK_DEVICE_TYPE Type = UsbMassStorage;
  UINTN BlockSize = 512;
  std::string Image;
  std::string Given;  // the argument as written, for messages
};

// Family, Major and Minor end up in the identification record that IdRecord builds. Their
// defaults, R07 and 2.45, match the demo capsule's file name, R07_0245.bin, so a change to one
// calls for a change to the other.
struct RecoveryOptions {
  std::string Family = "R07";
  UINT16 Major = 2;
  UINT16 Minor = 45;
  std::optional<UINTN> Load;
  std::string Out;
  bool Stats = false;
  bool Demo = false;
  std::string Machine;  // empty: in this process
  std::vector<DeviceArgument> Devices;
};

struct DeviceTypeName {
  const char *Name;
  EFI_PEI_BLOCK_DEVICE_TYPE Type;
};
// Read in both directions: ParseDeviceType goes from name to type, DeviceTypeText from type to
// name.
constexpr DeviceTypeName DeviceTypeNames[] = {
    {"floppy", LegacyFloppy}, {"cdrom", IdeCDROM}, {"ls120", IdeLS120}, {"usb", UsbMassStorage}};

// A whole decimal number of at most Limit; nothing for anything else.
std::optional<UINT64> ParseNumber(const std::string &Text, UINT64 Limit) {
  // The largest 64-bit number, 18446744073709551615, has 20 digits. Longer text is refused even
  // when it is only padded with zeros.
  if (Text.empty() || Text.size() > 20) {
    return std::nullopt;
  }
  UINT64 Value = 0;
  for (char Character : Text) {
    if (Character < '0' || Character > '9') {
      return std::nullopt;
    }
    UINT64 Digit = static_cast<UINT64>(Character - '0');
    // Tests before multiplying, so Value cannot overflow. With a limit of 65535 and Value 6553, a
    // digit 5 passes (65530 / 10 = 6553) and a digit 6 does not (65529 / 10 = 6552). Limit must be
    // at least 9, or the subtraction would wrap.
    if (Value > (Limit - Digit) / 10) {
      return std::nullopt;
    }
    Value = Value * 10 + Digit;
  }
  return Value;
}

// Names are tried first, then any number of up to 32 bits, including types that have no name in
// the table.
std::optional<EFI_PEI_BLOCK_DEVICE_TYPE> ParseDeviceType(const std::string &Text) {
  for (const DeviceTypeName &Entry : DeviceTypeNames) {
    if (Text == Entry.Name) {
      return Entry.Type;
    }
  }
  std::optional<UINT64> Number = ParseNumber(Text, 0xFFFFFFFF);
  if (Number) {
    return static_cast<EFI_PEI_BLOCK_DEVICE_TYPE>(*Number);
  }
  return std::nullopt;
}

std::string DeviceTypeText(EFI_PEI_BLOCK_DEVICE_TYPE Type) {
  for (const DeviceTypeName &Entry : DeviceTypeNames) {
    if (Entry.Type == Type) {
      return Entry.Name;
    }
  }
  return std::to_string(Type);
}

// DEVICE is [TYPE[:BLOCKSIZE]:]IMAGEFILE. A first part that is no device
// type belongs to the file name, so any path can be given as ./PATH.
bool ParseDevice(const std::string &Text, DeviceArgument *Device, std::string *Error) {
  // Starts with the whole text as the file name and takes parts off the front only once they are
  // recognised. "cdrom:2048:cd.iso" gives the CD-ROM type, 2048-byte blocks and cd.iso, while
  // "C:disk.img" stays whole because "C" is no device type.
  Device->Image = Text;
  Device->Given = Text;
  std::size_t First = Text.find(':');
  if (First != std::string::npos) {
    std::optional<EFI_PEI_BLOCK_DEVICE_TYPE> Type = ParseDeviceType(Text.substr(0, First));
    if (Type) {
      Device->Type = *Type;
      std::string Rest = Text.substr(First + 1);
      std::size_t Second = Rest.find(':');
      // Parsed twice on purpose. The first call, with the widest limit, asks only whether the part
      // is a number; the second applies the real limit. So "usb:2000000:a.img" is an error about
      // the block size, while "usb:a:b" names the file "a:b".
      if (Second != std::string::npos && ParseNumber(Rest.substr(0, Second), ~0ull)) {
        std::optional<UINT64> Size = ParseNumber(Rest.substr(0, Second), 1u << 20);
        if (!Size || *Size == 0) {
          *Error = "block size of device '" + Text + "' must be 1 to 1048576 bytes";
          return false;
        }
        Device->BlockSize = static_cast<UINTN>(*Size);
        Rest = Rest.substr(Second + 1);
      }
      Device->Image = Rest;
    }
  }
  // Reached by texts such as "usb:" or "usb:512:", where nothing is left after the prefixes.
  if (Device->Image.empty()) {
    *Error = "device '" + Text + "' names no image file";
    return false;
  }
  return true;
}

// Reads the arguments one by one, then checks the combinations, which can be judged only when all
// are known. On false, Error holds the message and Options may be partly filled in.
bool ParseArguments(const std::vector<std::string> &Args, RecoveryOptions *Options, std::string *Error) {
  for (std::size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Arg = Args[Index];
    // Fetches the value of the current option and moves Index onto it, so the loop goes on with
    // the argument after it. Arg still refers to the option itself, which the message needs.
    auto Value = [&](std::string *Out) {
      if (Index + 1 >= Args.size()) {
        *Error = Arg + " needs a value";
        return false;
      }
      *Out = Args[++Index];
      return true;
    };
    std::string Text;
    if (Arg == "--family") {
      if (!Value(&Text)) {
        return false;
      }
      // IdRecord indexes Family without checking its length, so the length has to be settled here.
      // The range test also refuses spaces and bytes outside ASCII, whether char is signed or not.
      if (Text.size() != 3 || !std::all_of(Text.begin(), Text.end(), [](char C) { return C > ' ' && C < 0x7F; })) {
        *Error = "--family wants three printable ASCII characters, not '" + Text + "'";
        return false;
      }
      Options->Family = Text;
    } else if (Arg == "--version") {
      if (!Value(&Text)) {
        return false;
      }
      std::size_t Dot = Text.find('.');
      // "2.45" gives 2 and 45. Only the first dot splits, so "2.45.1" leaves "45.1" as the second
      // number, which ParseNumber refuses. Without a dot both stay empty and the check below
      // reports it.
      std::optional<UINT64> Major = Dot == std::string::npos ? std::nullopt : ParseNumber(Text.substr(0, Dot), 0xFFFF);
      std::optional<UINT64> Minor = Dot == std::string::npos ? std::nullopt : ParseNumber(Text.substr(Dot + 1), 0xFFFF);
      if (!Major || !Minor) {
        *Error = "--version wants A.B with two numbers of 0 to 65535, not '" + Text + "'";
        return false;
      }
      Options->Major = static_cast<UINT16>(*Major);
      Options->Minor = static_cast<UINT16>(*Minor);
    } else if (Arg == "--load") {
      if (!Value(&Text)) {
        return false;
      }
      std::optional<UINT64> Number = ParseNumber(Text, 0xFFFFFFFF);
      if (!Number) {
        *Error = "--load wants a capsule number, not '" + Text + "'";
        return false;
      }
      Options->Load = static_cast<UINTN>(*Number);
    } else if (Arg == "--out") {
      if (!Value(&Options->Out)) {
        return false;
      }
    } else if (Arg == "--stats") {
      Options->Stats = true;
    } else if (Arg == "--demo") {
      Options->Demo = true;
    } else if (Arg == "--machine") {
      if (!Value(&Options->Machine)) {
        return false;
      }
      if (Options->Machine != MachineQemu) {
        *Error = "--machine wants qemu, not '" + Options->Machine + "'";
        return false;
      }
    } else if (!Arg.empty() && Arg[0] == '-') {
      *Error = "unknown option " + Arg + " (see fwemu recovery --help)";
      return false;
    } else {
      DeviceArgument Device;
      if (!ParseDevice(Arg, &Device, Error)) {
        return false;
      }
      Options->Devices.push_back(Device);
    }
  }
  // True when exactly one of the two was given. An empty --out value counts as not given.
  if (Options->Load.has_value() != !Options->Out.empty()) {
    *Error = "--load N and --out FILE go together";
    return false;
  }
  if (Options->Stats && !Options->Load) {
    *Error = "--stats reports on a load: give --load N --out FILE";
    return false;
  }
  if (Options->Demo && !Options->Devices.empty()) {
    *Error = "--demo makes its own device; give no DEVICE with it";
    return false;
  }
  // With no device named, the sample image is used, as if --demo had been given.
  if (Options->Devices.empty()) {
    Options->Demo = true;
  }
  return true;
}

// ---- the sample image ---------------------------------------------------------

// Runs a tool with its arguments passed as they are (no shell); on failure
// says why, with the first line of the tool's error text.
bool RunQuiet(const std::string &Program, const std::vector<std::string> &Args, std::string *Error,
              const std::string &Input = std::string()) {
  // Looked up first so that a tool that is not installed gets its own message instead of a failed
  // start.
  if (platform::FindTool(Program).empty()) {
    *Error = Program + " is not installed (run Tools/install-deps.sh); --demo needs it to build the sample image";
    return false;
  }
  platform::ToolResult Result = platform::RunTool(Program, Args, Input);
  if (!Result.Started) {
    *Error = "cannot run " + Program;
    return false;
  }
  if (!Result.Succeeded()) {
    // Without a newline, find gives npos and substr keeps the whole text. If the tool wrote no
    // error text, the message is just "failed".
    std::string Line = Result.Errors.substr(0, Result.Errors.find('\n'));
    *Error = Program + " failed" + (Line.empty() ? std::string() : ": " + Line);
    return false;
  }
  return true;
}

// The sample USB stick: a GPT disk whose one partition holds a FAT32 volume
// with a capsule in the second recovery folder.
bool BuildDemoImage(const std::string &Folder, std::string *Image, std::string *Error) {
  constexpr UINT64 DiskBytes = 40ull << 20;  // room for the 65525 clusters of FAT32
  // The partition starts at sector 2048, which is 1 MiB, and is 38 MiB long (77824 sectors), so it
  // ends at 39 MiB and leaves the last of the disk's 40 MiB free. VolumeKiB is the same length,
  // 38912, in the 1024-byte blocks mkfs.fat counts in.
  constexpr UINT64 FirstSector = 2048;
  constexpr UINT64 VolumeSectors = 38ull << 11;  // 38 MiB, leaving room for the backup GPT
  constexpr UINT64 VolumeKiB = VolumeSectors / 2;
  *Image = Folder + "/usb-stick.img";
  std::string Capsule = Folder + "/R07_0245.bin";
  if (!platform::CreateSparseImage(*Image, DiskBytes)) {
    *Error = "cannot create " + *Image;
    return false;
  }
  {
    // The stream lives only inside this block, so the file is closed before mcopy reads it.
    std::ofstream Stream(Capsule, std::ios::binary);
    // A fixed start value gives the capsule the same 1 MiB of content in every run. The top byte
    // of each step is written because the low bits of such a generator repeat after a short cycle.
    UINT32 State = 0x2545F491;
    for (UINTN Index = 0; Index < (1u << 20); Index++) {
      State = State * 1664525u + 1013904223u;
      Stream.put(static_cast<char>(State >> 24));
    }
    if (!Stream) {
      *Error = "cannot write " + Capsule;
      return false;
    }
  }
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  // mtools wants the partition's place as a byte offset after "@@", here 2048 * 512 = 1048576,
  // whereas mkfs.fat below is given the sector number.
  std::string Volume = *Image + "@@" + std::to_string(FirstSector * 512);
  std::string Table = "label: gpt\nstart=" + std::to_string(FirstSector) + ", size=" + std::to_string(VolumeSectors) +
                      ", type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n";
  // Each step needs the one before it: partition table, file system, folders, capsule. The &&
  // chain stops at the first failure, and Error keeps that tool's message. mmd gets the folders
  // from the top down, so each parent exists before its child is made.
  return RunQuiet("sfdisk", {"--no-reread", "--no-tell-kernel", *Image}, Error, Table) &&
         RunQuiet("mkfs.fat", {"-F", "32", "-s", "1", "--offset", std::to_string(FirstSector), *Image,
                               std::to_string(VolumeKiB)},
                  Error) &&
         RunQuiet("mmd", {"-i", Volume, "::/EFI", "::/EFI/KV", "::/EFI/KV/BIOS", "::/EFI/KV/BIOS/CURRENT"}, Error) &&
         RunQuiet("mcopy", {"-i", Volume, Capsule, "::/EFI/KV/BIOS/CURRENT/R07_0245.bin"}, Error);
}


// ---- the run -------------------------------------------------------------------------


std::string NarrowPath(const CHAR16 *Path) {
  // Keeps the output line plain ASCII. Each 16-bit unit from 0x80 up becomes one '?', so a
  // character stored as a surrogate pair gives two.
  std::string Text;
  for (; *Path != 0; Path++) {
    Text.push_back(*Path < 0x80 ? static_cast<char>(*Path) : '?');
  }
  return Text;
}

// Any value other than the FAT12 and FAT16 ones is shown as fat32.
const char *FatTypeText(UINT32 FatType) {
  return FatType == FatTypeFat12 ? "fat12" : FatType == FatTypeFat16 ? "fat16" : "fat32";
}

// The record ends with the two bytes of the minor number; bytes that are not set below stay zero.
std::vector<UINT8> IdRecord(const RecoveryOptions &Options) {
  std::vector<UINT8> Record(FirmwareIdMinorOffset + 2, 0);
  for (std::size_t Index = 0; Index < FirmwareIdFamilyLength; Index++) {
    Record[FirmwareIdFamilyOffset + Index] = static_cast<UINT8>(Options.Family[Index]);
  }
  // Both numbers are stored low byte first: 45 becomes 2D 00, and 300 (0x012C) becomes 2C 01.
  Record[FirmwareIdMajorOffset] = static_cast<UINT8>(Options.Major);
  Record[FirmwareIdMajorOffset + 1] = static_cast<UINT8>(Options.Major >> 8);
  Record[FirmwareIdMinorOffset] = static_cast<UINT8>(Options.Minor);
  Record[FirmwareIdMinorOffset + 1] = static_cast<UINT8>(Options.Minor >> 8);
  return Record;
}

// Why the module left a served device out of its table, or nothing when it
// took it. The module takes the devices of one PPI instance in order and
// skips those whose blocks its buffers cannot hold.
std::optional<std::string> SkipReason(const FatRecoveryPrivate *Private, platform::RecoveryBlockIoController &Controller,
                                      UINTN Position, UINTN BlockSize) {
  // A served device is recognised by its PPI and its index there, which equals its position on the
  // command line because RunRecoveryOn adds the devices in that order. Partition entries are left
  // out, since only a physical entry shows that the device itself was taken.
  for (UINT32 Index = 0; Index < Private->DeviceCount; Index++) {
    const RecoveryBlockDevice &Device = Private->DeviceTable[Index];
    if (Device.IsPartition == 0 && Device.BlockIoPpi == Controller.Ppi() && Device.PpiDeviceIndex == Position) {
      return std::nullopt;
    }
  }
  // The reasons are tried from the device's own block size to the limits of the module's tables,
  // and the first that fits is reported.
  if (BlockSize == 0 || BlockSize > MaxRecoveryBlockSize) {
    return "blocks of " + std::to_string(BlockSize) + " bytes; the module reads blocks of 1 to " +
           std::to_string(MaxRecoveryBlockSize) + " bytes";
  }
  if (Position >= MaxDevicesPerBlockIoPpi) {
    return "the module takes the first " + std::to_string(MaxDevicesPerBlockIoPpi) + " devices of a block-I/O PPI";
  }
  if (Private->DeviceCount >= MaxRecoveryDevices) {
    return "the module's device table holds " + std::to_string(MaxRecoveryDevices) + " entries";
  }
  return std::string("the module did not take it");
}

// The same run on QEMU's PC machine: each device an IDE disk (512-byte
// blocks) or an ATAPI CD-ROM (2048-byte blocks), in the order given.
int RunRecoveryOnMachine(const RecoveryOptions &Options) {
  // Checks the devices and translates the options into a MachineRequest; the listing and the load
  // are then up to RunOnMachine.
  MachineRequest Request;
  Request.Run = machine::RunKind::Recovery;
  Request.BootMode = BOOT_IN_RECOVERY_MODE;
  Request.FirmwareId = IdRecord(Options);
  for (const DeviceArgument &Device : Options.Devices) {
    std::string Error;
    // Opened only as a test: the returned object is gone again at the end of the condition. A bad
    // image thus gives the same message as an in-process run, before a machine is started.
    if (!platform::BlockImageDevice::OpenFile(Device.Image, Device.BlockSize, Device.Type, &Error)) {
      return Fail("recovery: " + Error);
    }
    if (Device.BlockSize != 512 && Device.BlockSize != 2048) {
      return Fail("recovery: the machine serves 512-byte disks and 2048-byte CD-ROMs, not blocks of " +
                  std::to_string(Device.BlockSize) + " bytes (" + Device.Image + ")");
    }
    // The check above leaves just two block sizes, so anything but 2048 is an ATA disk here.
    Request.Disks.push_back(
        {Device.Image, Device.Type, Device.BlockSize == 2048 ? machine::DiskKind::Atapi : machine::DiskKind::Ata});
  }
  if (Options.Load) {
    // The cast loses nothing, because ParseArguments limits --load to 32 bits.
    Request.Load = static_cast<UINT32>(*Options.Load);
    Request.Out = Options.Out;
  }
  return RunOnMachine(Request, "recovery");
}

// Sets up the platform, runs the module, lists what it found and loads a capsule if asked. The
// boot mode, the identification record and the block devices must all be in place before the
// module runs.
int RunRecoveryOn(const RecoveryOptions &Options) {
  if (!Options.Machine.empty()) {
    return RunRecoveryOnMachine(Options);
  }
  platform::PeiCore Core;
  Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
  Core.MapFirmwareIdRecord(0xFFE00000, IdRecord(Options));
  platform::RecoveryBlockIoController Controller;
  for (const DeviceArgument &Device : Options.Devices) {
    std::string Error;
    std::unique_ptr<platform::BlockImageDevice> Image =
        platform::BlockImageDevice::OpenFile(Device.Image, Device.BlockSize, Device.Type, &Error);
    if (!Image) {
      return Fail("recovery: " + Error);
    }
    Image->KeepRequests = false;  // --stats reports the counters only
    Controller.AddDevice(std::move(Image));
  }
  EFI_STATUS Installed = Controller.Install(Core);
  if (EFI_ERROR(Installed)) {
    return Fail("recovery: the block-I/O PPI could not be installed: " + StatusText(Installed));
  }
  // These are globals of the module, reset so that nothing from an earlier run in this process
  // remains. The check below relies on it: a pointer that is no longer null was set by this run.
  RecoveryPrivate = nullptr;
  BlockCacheReplaceCounter = 0;
  platform::PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  // If the module ran again from memory, that status decides; otherwise the one from flash does.
  EFI_STATUS Started = Run.RanFromMemory ? Run.MemoryStatus : Run.FlashStatus;
  auto *Ppi = static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  if (EFI_ERROR(Started) || Ppi == nullptr || RecoveryPrivate == nullptr) {
    return Fail("recovery: the module did not start: " + StatusText(Started));
  }
  FatRecoveryPrivate *Private = RecoveryPrivate;
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard = &Ppi->Standard;

  // Position counts the devices as given on the command line, which is the index SkipReason
  // compares with the module's table.
  for (UINTN Position = 0; Position < Options.Devices.size(); Position++) {
    std::optional<std::string> Reason = SkipReason(Private, Controller, Position, Options.Devices[Position].BlockSize);
    if (Reason) {
      std::cout << "skipped " << Options.Devices[Position].Given << ": " << *Reason << "\n";
    }
  }

  for (UINT32 Index = 0; Index < Private->DeviceCount; Index++) {
    const RecoveryBlockDevice &Device = Private->DeviceTable[Index];
    std::cout << "device " << Index << (Device.IsPartition != 0 ? " partition" : " physical") << " blocksize "
              << Device.BlockSize << " lastblock " << Device.LastBlock;
    if (Device.IsPartition != 0) {
      std::cout << " parent " << Device.ParentIndex << " start " << Device.StartOffset;
    } else {
      std::cout << " type " << DeviceTypeText(Device.DeviceType);
    }
    std::cout << "\n";
  }
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    const FatVolume &Volume = Private->VolumeTable[Index];
    std::cout << "volume " << Index << " device " << Volume.DeviceIndex << " " << FatTypeText(Volume.FatType)
              << " clusters " << Volume.ClusterCount << "\n";
  }
  // Capsules in the numbering the interface uses: one per volume whose
  // search succeeds, in volume order. The sizes are kept for the load.
  UINTN Capsule = 0;
  std::vector<UINTN> Sizes;
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    FatFile *File = nullptr;
    // A volume without a match gets no capsule number. If volumes 0 and 2 hold a file and volume 1
    // does not, the capsules are 0 on volume 0 and 1 on volume 2.
    if (FindRecoveryFile(Private, Index, 0, &File) != EFI_SUCCESS) {
      continue;
    }
    // Copied before the file is closed, so that nothing reads File afterwards.
    std::string Path = NarrowPath(File->Path);
    CloseFatFile(File);
    UINTN Size = 0;
    EFI_GUID Type{};
    // Asks by capsule number, not by volume. Capsule moves on only after a successful search and
    // query, which keeps it in step with the interface's numbering and with the positions in
    // Sizes.
    EFI_STATUS Status = Standard->GetRecoveryCapsuleInfo(Core.Services(), Standard, Capsule, &Size, &Type);
    if (Status != EFI_SUCCESS) {
      return Fail("recovery: capsule " + std::to_string(Capsule) + ": " + StatusText(Status));
    }
    // An all-zero type GUID is printed as "none".
    static constexpr EFI_GUID NoType{};
    std::cout << "capsule " << Capsule << " volume " << Index << " size " << Size << " type "
              << (std::memcmp(&Type, &NoType, sizeof(Type)) == 0 ? std::string("none") : platform::GuidText(Type)) << " path "
              << Path << "\n";
    Sizes.push_back(Size);
    Capsule++;
  }
  UINTN Count = 0;
  // The total comes from the interface itself, not from the loop above.
  Standard->GetNumberRecoveryCapsules(Core.Services(), Standard, &Count);
  std::cout << "capsules " << Count << "\n";

  if (!Options.Load) {
    return 0;
  }
  UINTN Instance = *Options.Load;
  // Checked against both, since Count comes from the interface and Sizes from the listing, and the
  // number is used as an index into Sizes next.
  if (Instance >= Count || Instance >= Sizes.size()) {
    return Fail("recovery: --load " + std::to_string(Instance) + ": there are " + std::to_string(Count) +
                " capsules (numbered from 0)");
  }
  // The size GetRecoveryCapsuleInfo reported for the listing above.
  UINTN Size = Sizes[Instance];
  // The recovery loader takes the capsule's buffer from PEI memory: a size
  // the emulated platform cannot give is refused before anything is read.
  if (Size > Core.FreeMemory()) {
    return Fail("recovery: capsule " + std::to_string(Instance) + " claims " + std::to_string(Size) +
                " bytes, more than the " + std::to_string(Core.FreeMemory()) +
                " bytes of PEI memory the emulated platform has left; it cannot be loaded");
  }
  // The load fills every byte of the buffer (a chain that ends early fails
  // it), so the buffer is not cleared first.
  platform::LargeBuffer Buffer;
  if (!Buffer.Allocate(Size)) {
    return Fail("recovery: capsule " + std::to_string(Instance) + ": no memory for its " + std::to_string(Size) +
                " bytes");
  }
  // The search and the listing have already read blocks; the reset makes --stats cover the load
  // alone. The counters are copied right after the load for the same reason.
  Controller.ResetCounters();
  EFI_STATUS Status = Standard->LoadRecoveryCapsule(Core.Services(), Standard, Instance, Buffer.Data());
  platform::BlockReadCounters Counters = Controller.Counters();
  if (Status != EFI_SUCCESS) {
    return Fail("recovery: loading capsule " + std::to_string(Instance) + " failed: " + StatusText(Status));
  }
  // Opened only once the load has succeeded, so a failed load leaves an existing file as it was.
  std::ofstream Out(Options.Out, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Buffer.Data()), static_cast<std::streamsize>(Buffer.Size()));
  // Closing before the test brings out write errors that show only when the buffered data is
  // flushed.
  Out.close();
  if (!Out) {
    return Fail("recovery: cannot write " + Options.Out + ": " + std::strerror(errno));
  }
  if (Options.Stats) {
    std::cout << "stats readblocks " << Counters.Calls << " blocks " << Counters.Blocks << " bytes "
              << Counters.Bytes << "\n";
  }
  return 0;
}

}  // namespace

// Runs on the given devices, or builds the sample stick first and runs on that. Both ways end in
// RunRecoveryOn, so --demo works with --machine too.
int RunRecovery(const std::vector<std::string> &Args) {
  RecoveryOptions Options;
  std::string Error;
  if (!ParseArguments(Args, &Options, &Error)) {
    return Fail("recovery: " + Error);
  }
  if (!Options.Demo) {
    return RunRecoveryOn(Options);
  }
  // Lives until RunRecoveryOn has returned, because the run reads the image from this folder.
  platform::TempDir Scratch("fwemu-recovery");
  if (!Scratch.Ok()) {
    return Fail(std::string("recovery: cannot make a temporary folder: ") + std::strerror(errno));
  }
  // The default type and block size suit the sample: a USB device with the 512-byte sectors
  // BuildDemoImage reckons in.
  DeviceArgument Stick;
  if (!BuildDemoImage(Scratch.Path(), &Stick.Image, &Error)) {
    return Fail("recovery: --demo: " + Error);
  }
  Options.Devices.push_back(Stick);
  return RunRecoveryOn(Options);
}

}  // namespace fwemu
