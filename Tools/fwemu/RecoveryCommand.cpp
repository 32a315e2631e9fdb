// fwemu recovery: runs the recovery image locator on disk images served as
// recovery block devices, and prints what it finds.
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <FatRecoveryPei/FatVolume.h>
#include <FatRecoveryPei/RecoverySearch.h>
#include <BaseLib/BaseLib.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Common/StopSignals.h>
#include <Platform/Common/LargeBuffer.h>
#include <Platform/Common/Text.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>
#include <Platform/Tpm/TpmWire.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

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
// type is refused as an unknown type, unless the whole argument names an
// existing file; any path can be given as ./PATH.
bool ParseDevice(const std::string &Text, DeviceArgument *Device, std::string *Error) {
  Device->Image = Text;
  Device->Given = Text;
  std::size_t First = Text.find(':');
  if (First != std::string::npos) {
    std::optional<EFI_PEI_BLOCK_DEVICE_TYPE> Type = ParseDeviceType(Text.substr(0, First));
    std::error_code Ignored;
    if (!Type && Text.find('/') > First && !std::filesystem::exists(Text, Ignored)) {
      *Error = "device '" + platform::PrintableText(Text) + "': unknown device type '" +
               platform::PrintableText(Text.substr(0, First)) +
               "' (usb, cdrom, ls120, floppy or a number; write ./" + platform::PrintableText(Text) +
               " for a file of that name)";
      return false;
    }
    if (Type) {
      Device->Type = *Type;
      std::string Rest = Text.substr(First + 1);
      std::size_t Second = Rest.find(':');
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


// A name from the volume as the capsule line shows it, as the machine's ROM
// prints it too: printable ASCII as it is, a control character as \xNN,
// anything beyond ASCII as '?'.
void AppendNameText(std::string &Text, const CHAR16 *Name, UINTN Limit) {
  for (UINTN Index = 0; Index < Limit && Name[Index] != 0; Index++) {
    CHAR16 Character = Name[Index];
    if (Character < 0x20 || Character == 0x7F) {
      char Escaped[8];
      std::snprintf(Escaped, sizeof(Escaped), "\\x%02X", static_cast<unsigned>(Character));
      Text += Escaped;
    } else {
      Text.push_back(Character < 0x80 ? static_cast<char>(Character) : '?');
    }
  }
}

std::string Narrow(const CHAR16 *Text) {
  std::string Out;
  AppendNameText(Out, Text, 1024);
  return Out;
}

// The found file's path by its name on the volume: the folder of the path
// the search opened, then the entry's own (long, else 8.3) name, so a file a
// pattern matched is named, not the pattern.
std::string FoundPath(const FatFile &File) {
  UINTN FolderEnd = 0;
  for (UINTN Index = 0; Index < ArrayCount(File.Path) && File.Path[Index] != 0; Index++) {
    if (File.Path[Index] == u'\\') {
      FolderEnd = Index + 1;
    }
  }
  std::string Text;
  AppendNameText(Text, File.Path, FolderEnd);
  AppendNameText(Text, File.Name, ArrayCount(File.Name));
  return Text;
}

std::string ShortNameText(const FatFile &File) {
  CHAR16 Name[FatShortNameChars];
  FatShortNameText(&File, Name);
  std::string Text;
  AppendNameText(Text, Name, ArrayCount(Name));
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

// The name the module expects, from the identification record the running
// core holds; nothing when it builds none (then only the patterns are tried).
std::optional<std::string> ExpectedName() {
  CHAR16 Name[RecoveryFileNameBytes / sizeof(CHAR16)];
  if (BuildRecoveryFileName(Name) != EFI_SUCCESS) {
    return std::nullopt;
  }
  return Narrow(Name);
}

// Where the module looks on every volume, in its order: "<folder> for
// <name or pattern>, ...".
std::string SearchRuleText(const std::optional<std::string> &Name) {
  std::string Text;
  auto Add = [&](const std::string &Folder, const std::string &What) {
    Text += (Text.empty() ? "" : ", ") + Folder + " for " + What;
  };
  if (Name) {
    for (const CHAR16 *Directory : RecoveryDirectories) {
      CHAR16 Path[RecoveryPathBytes / sizeof(CHAR16)] = {};
      CHAR16 Wide[RecoveryFileNameBytes / sizeof(CHAR16)] = {};
      for (UINTN Index = 0; Index < Name->size() && Index + 1 < ArrayCount(Wide); Index++) {
        Wide[Index] = static_cast<CHAR16>(static_cast<unsigned char>((*Name)[Index]));
      }
      FormatUnicode(Path, sizeof(Path), RecoveryExactPathFormat, Directory, Wide);
      std::string Folder = Narrow(Directory);
      Add(Folder, Narrow(Path).substr(Folder.size()));
    }
  }
  for (const CHAR16 *Pattern : RecoveryPatternPaths) {
    std::string Text16 = Narrow(Pattern);
    std::size_t Cut = Text16.rfind('\\') + 1;
    Add(Text16.substr(0, Cut), Text16.substr(Cut));
  }
  return Text;
}

// The record lines of a run name the devices the module took (the physical
// ones in the order given, skipped ones left out), the partitions on them,
// the volumes and the capsules. Each device given that holds no capsule
// gets a line saying where the module looked, or that it found no FAT
// volume there to look on; a run that
// found no capsule at all exits with ExitModuleFailure.
int ReportDevicesWithoutCapsule(const std::vector<std::string> &Lines, const RecoveryOptions &Options,
                                const std::function<std::optional<std::string>()> &Name) {
  auto NumberAfter = [](const std::string &Line, const char *Key) {
    std::size_t At = Line.find(Key);
    return At == std::string::npos ? ~0ull : std::strtoull(Line.c_str() + At + std::strlen(Key), nullptr, 10);
  };
  // The skipped lines come first, in the order the devices were given.
  std::vector<std::string> SkippedLines;
  for (const std::string &Line : Lines) {
    if (Line.rfind("skipped ", 0) == 0) {
      SkippedLines.push_back(Line);
    }
  }
  std::vector<std::string> Taken;  // the given devices the module took, in order
  std::size_t NextSkipped = 0;
  for (const DeviceArgument &Device : Options.Devices) {
    std::string Given = platform::PrintableText(Device.Given.empty() ? Device.Image : Device.Given);
    if (NextSkipped < SkippedLines.size() && SkippedLines[NextSkipped].rfind("skipped " + Given + ": ", 0) == 0) {
      NextSkipped++;
      continue;
    }
    Taken.push_back(Given);
  }
  std::vector<long long> Root;        // per device-table entry: its position in Taken
  std::vector<long long> VolumeRoot;  // per volume: the same
  std::vector<bool> HasCapsule(Taken.size(), false);
  std::vector<bool> HasVolume(Taken.size(), false);
  long long Physical = 0;
  unsigned long long Capsules = 0;
  for (const std::string &Line : Lines) {
    std::istringstream Fields(Line);
    std::string Word, Number, Kind;
    Fields >> Word >> Number >> Kind;
    if (Word == "device") {
      unsigned long long Parent = NumberAfter(Line, " parent ");
      Root.push_back(Kind == "physical" ? Physical++ : Parent < Root.size() ? Root[Parent] : -1);
    } else if (Word == "volume") {
      unsigned long long Device = NumberAfter(Line, " device ");
      VolumeRoot.push_back(Device < Root.size() ? Root[Device] : -1);
      if (VolumeRoot.back() >= 0 && static_cast<std::size_t>(VolumeRoot.back()) < HasVolume.size()) {
        HasVolume[static_cast<std::size_t>(VolumeRoot.back())] = true;
      }
    } else if (Word == "capsule") {
      unsigned long long Volume = NumberAfter(Line, " volume ");
      if (Volume < VolumeRoot.size() && VolumeRoot[Volume] >= 0 &&
          static_cast<std::size_t>(VolumeRoot[Volume]) < HasCapsule.size()) {
        HasCapsule[static_cast<std::size_t>(VolumeRoot[Volume])] = true;
      }
    } else if (Word == "capsules") {
      Capsules = std::strtoull(Number.c_str(), nullptr, 10);
    }
  }
  std::string Rule;
  for (std::size_t Position = 0; Position < Taken.size(); Position++) {
    if (!HasVolume[Position]) {
      // Nothing was searched there: say why rather than list the paths.
      std::cout << "no recovery capsule on " << Taken[Position] << ": no FAT volume found\n";
    } else if (!HasCapsule[Position]) {
      if (Rule.empty()) {
        Rule = SearchRuleText(Name());
      }
      std::cout << "no recovery capsule on " << Taken[Position] << ": searched " << Rule
                << "\n";
    }
  }
  return Capsules == 0 ? ExitModuleFailure : ExitSuccess;
}

void PrintLoaded(UINT64 Bytes, const std::string &Sha1, const std::string &Out) {
  std::cout << "loaded " << CountOf(Bytes, "byte", "bytes") << " sha1 " << Sha1 << " to " << platform::PrintableText(Out) << "\n";
}

// The same run on QEMU's PC machine: each device an IDE disk (512-byte
// blocks) or an ATAPI CD-ROM (2048-byte blocks), in the order given.
int RunRecoveryOnMachine(const RecoveryOptions &Options) {
  MachineRequest Request;
  Request.Run = machine::RunKind::Recovery;
  Request.BootMode = BOOT_IN_RECOVERY_MODE;
  Request.FirmwareId = IdRecord(Options);
  for (const DeviceArgument &Device : Options.Devices) {
    std::string Error;
    if (!platform::BlockImageDevice::OpenFile(Device.Image, Device.BlockSize, Device.Type, &Error)) {
      return Fail("recovery: " + Error);
    }
    if (Device.BlockSize != 512 && Device.BlockSize != 2048) {
      return Fail("recovery: the machine serves 512-byte disks and 2048-byte CD-ROMs, not blocks of " +
                  std::to_string(Device.BlockSize) + " bytes (" + Device.Image + ")");
    }
    Request.Disks.push_back(
        {Device.Image, Device.Type, Device.BlockSize == 2048 ? machine::DiskKind::Atapi : machine::DiskKind::Ata});
  }
  if (Options.Load) {
    Request.Load = static_cast<UINT32>(*Options.Load);
    Request.Out = Options.Out;
  }
  Request.Stats = Options.Stats;
  MachineRecoveryResult Result;
  Request.Recovery = &Result;
  int Exit = RunOnMachine(Request, "recovery");
  for (const std::string &Line : Result.Lines) {
    std::cout << Line << "\n";
  }
  for (const std::string &Line : Result.Stats) {
    std::cout << Line << "\n";
  }
  auto ReportNothingFound = [&] {
    return ReportDevicesWithoutCapsule(Result.Lines, Options, [&] {
      // The machine's own run is over; a core of this process reads the
      // same record for the name the module builds from it.
      platform::PeiCore Core;
      Core.MapFirmwareIdRecord(0xFFE00000, IdRecord(Options));
      return ExpectedName();
    });
  };
  // A load asked for where nothing was found: the ROM refused it, and the
  // run ends as one that found nothing.
  if (Exit == ExitFailure && Options.Load && !Result.Lines.empty() && Result.Lines.back() == "capsules 0") {
    return ReportNothingFound();
  }
  if (Exit != ExitSuccess) {
    return Exit;
  }
  if (Options.Load) {
    PrintLoaded(Result.LoadedBytes, Result.LoadedSha1, Options.Out);
    return ExitSuccess;
  }
  return ReportNothingFound();
}

int RunRecoveryOn(const RecoveryOptions &Options) {
  if (!Options.Machine.empty()) {
    return RunRecoveryOnMachine(Options);
  }
  // PEI memory as the machine's ROM has it, so that a capsule too large for
  // the machine is too large here as well.
  platform::PeiCoreLimits Limits;
  Limits.MemoryBytes = machine::PeiPageMemoryBytes;
  platform::PeiCore Core(Limits);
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
  RecoveryPrivate = nullptr;
  BlockCacheReplaceCounter = 0;
  platform::PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  EFI_STATUS Started = Run.RanFromMemory ? Run.MemoryStatus : Run.FlashStatus;
  auto *Ppi = static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  if (EFI_ERROR(Started) || Ppi == nullptr || RecoveryPrivate == nullptr) {
    return Fail("recovery: the module did not start: " + StatusText(Started));
  }
  FatRecoveryPrivate *Private = RecoveryPrivate;
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard = &Ppi->Standard;
  // Everything from here calls into the module, as the recovery loader does.
  platform::PeiCore::ModuleScope Running(Core, "FatRecoveryPei");

  // Every record line also goes to Lines, from which the devices without a
  // capsule are found as they are for the machine's lines.
  std::vector<std::string> Lines;
  auto Print = [&](const std::string &Line) {
    std::cout << Line << "\n";
    Lines.push_back(Line);
  };
  for (UINTN Position = 0; Position < Options.Devices.size(); Position++) {
    std::optional<std::string> Reason = SkipReason(Private, Controller, Position, Options.Devices[Position].BlockSize);
    if (Reason) {
      Print("skipped " + platform::PrintableText(Options.Devices[Position].Given) + ": " + *Reason);
    }
  }

  for (UINT32 Index = 0; Index < Private->DeviceCount; Index++) {
    const RecoveryBlockDevice &Device = Private->DeviceTable[Index];
    std::string Line = "device " + std::to_string(Index) + (Device.IsPartition != 0 ? " partition" : " physical") +
                       " blocksize " + std::to_string(Device.BlockSize) + " lastblock " +
                       std::to_string(Device.LastBlock);
    if (Device.IsPartition != 0) {
      Line += " parent " + std::to_string(Device.ParentIndex) + " start " + std::to_string(Device.StartOffset);
    } else {
      Line += " type " + DeviceTypeText(Device.DeviceType);
    }
    Print(Line);
  }
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    const FatVolume &Volume = Private->VolumeTable[Index];
    Print("volume " + std::to_string(Index) + " device " + std::to_string(Volume.DeviceIndex) + " " +
          FatTypeText(Volume.FatType) + " clusters " + std::to_string(Volume.ClusterCount));
  }
  // Capsules in the numbering the interface uses: one per volume whose
  // search succeeds, in volume order. The sizes are kept for the load.
  UINTN Capsule = 0;
  std::vector<UINTN> Sizes;
  for (UINT32 Index = 0; Index < Private->VolumeCount; Index++) {
    FatFile *File = nullptr;
    if (FindRecoveryFile(Private, Index, 0, &File) != EFI_SUCCESS) {
      continue;
    }
    std::string Path = FoundPath(*File);
    std::string Short = ShortNameText(*File);
    CloseFatFile(File);
    UINTN Size = 0;
    EFI_GUID Type{};
    EFI_STATUS Status = Standard->GetRecoveryCapsuleInfo(Core.Services(), Standard, Capsule, &Size, &Type);
    if (Status != EFI_SUCCESS) {
      return Fail("recovery: capsule " + std::to_string(Capsule) + ": " + StatusText(Status));
    }
    static constexpr EFI_GUID NoType{};
    Print("capsule " + std::to_string(Capsule) + " volume " + std::to_string(Index) + " size " + std::to_string(Size) +
          " type " + (std::memcmp(&Type, &NoType, sizeof(Type)) == 0 ? std::string("none") : platform::GuidText(Type)) +
          " short " + Short + " path " + Path);
    Sizes.push_back(Size);
    Capsule++;
  }
  UINTN Count = 0;
  Standard->GetNumberRecoveryCapsules(Core.Services(), Standard, &Count);
  Print("capsules " + std::to_string(Count));

  if (!Options.Load) {
    return ReportDevicesWithoutCapsule(Lines, Options, ExpectedName);
  }
  UINTN Instance = *Options.Load;
  if (Count == 0) {
    // Nothing to load because nothing was found, as on the machine.
    std::cerr << "fwemu: recovery: --load " << Instance << ": there are 0 capsules (numbered from 0)\n";
    return ReportDevicesWithoutCapsule(Lines, Options, ExpectedName);
  }
  if (Instance >= Count || Instance >= Sizes.size()) {
    return Fail("recovery: --load " + std::to_string(Instance) + ": there " + (Count == 1 ? "is " : "are ") +
                CountOf(Count, "capsule", "capsules") + " (numbered from 0)");
  }
  // The size GetRecoveryCapsuleInfo reported for the listing above.
  UINTN Size = Sizes[Instance];
  // The recovery loader takes the capsule's buffer from PEI memory, in
  // pages and one more as the machine's ROM asks for them: a size the
  // emulated platform cannot give is refused before anything is read.
  if ((static_cast<UINT64>(Size) + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE + 1 > Core.FreeMemory() / EFI_PAGE_SIZE) {
    // The machine's ROM refuses it with the same line.
    return Fail("recovery: no memory for capsule " + std::to_string(Instance) + " of " + std::to_string(Size) +
                " bytes");
  }
  // The load fills every byte of the buffer (a chain that ends early fails
  // it), so the buffer is not cleared first.
  platform::LargeBuffer Buffer;
  if (!Buffer.Allocate(Size)) {
    return Fail("recovery: capsule " + std::to_string(Instance) + ": no memory for its " + std::to_string(Size) +
                " bytes");
  }
  Controller.ResetCounters();
  EFI_STATUS Status = Standard->LoadRecoveryCapsule(Core.Services(), Standard, Instance, Buffer.Data());
  platform::BlockReadCounters Counters = Controller.Counters();
  if (Status != EFI_SUCCESS) {
    std::cerr << "fwemu: recovery: loading capsule " << Instance << " failed: " << StatusText(Status) << "\n";
    return ExitModuleFailure;
  }
  // The digest the loaded line reports is taken while the bytes are
  // written, so a large capsule costs the longer of the two, not their sum;
  // a small one is hashed in line, quicker than starting a thread.
  constexpr UINTN HashOnThreadFrom = 1u << 20;
  platform::Sha1Digest Digest{};
  auto Hash = [&] { Digest = platform::Sha1(Buffer.Data(), Buffer.Size()); };
  std::thread Hasher;
  if (Size >= HashOnThreadFrom) {
    Hasher = std::thread(Hash);
  }
  std::ofstream Out(Options.Out, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Buffer.Data()), static_cast<std::streamsize>(Buffer.Size()));
  Out.close();
  if (Hasher.joinable()) {
    Hasher.join();
  } else {
    Hash();
  }
  if (!Out) {
    return Fail("recovery: cannot write " + platform::PrintableText(Options.Out) + ": " + std::strerror(errno));
  }
  if (Options.Stats) {
    std::cout << "stats readblocks " << Counters.Calls << " blocks " << Counters.Blocks << " bytes "
              << Counters.Bytes << "\n";
    for (const platform::ModuleMemoryFigures &Module : Core.MemoryFigures()) {
      std::cout << platform::PeiMemoryStatsLine(Module) << "\n";
    }
  }
  PrintLoaded(Size, platform::HexText(Digest), Options.Out);
  return ExitSuccess;
}

}  // namespace

int RunRecovery(const std::vector<std::string> &Args) {
  RecoveryOptions Options;
  std::string Error;
  if (!ParseArguments(Args, &Options, &Error)) {
    return Fail("recovery: " + Error);
  }
  if (!Options.Demo) {
    return RunRecoveryOn(Options);
  }
  platform::WatchStopSignals();
  platform::TempDir Scratch("fwemu-recovery");
  if (!Scratch.Ok()) {
    return Fail(std::string("recovery: cannot make a temporary folder: ") + std::strerror(errno));
  }
  // The sample stick goes with a stopped run too (a machine run can be long).
  platform::RemovedOnStop ScratchOnStop(Scratch.Path());
  DeviceArgument Stick;
  if (!BuildDemoImage(Scratch.Path(), &Stick.Image, &Error)) {
    return Fail("recovery: --demo: " + Error);
  }
  Options.Devices.push_back(Stick);
  return RunRecoveryOn(Options);
}

}  // namespace fwemu
