// Usage texts and entry points of every fwemu command. Both binaries include
// this, so `fwemu --help` can describe a command that fwemu-pei runs.
#pragma once

#include <string>
#include <vector>

namespace fwemu {

// Adjacent literals join into one string, so each line needs its own \n or it runs into the next.
// Being inline constexpr, the constant can be included by many source files without duplicate
// definitions. The same holds for the other usage texts. The text also fixes the output format, so
// a change to the printed line has to be made here as well.
inline constexpr const char *ImageUsage =
    "usage: fwemu image FILE...\n"
    "  For each PE/COFF image prints one line:\n"
    "  image <file> machine 0x<hex> format pe32|pe32+ subsystem <n> size <bytes> sections <n>\n"
    "        relocations <fixups> imports <descriptors>\n";
// Has the signature of Subcommand::Run, so it can stand in the subcommand table directly. Args
// holds the words after the command name, which RunInCompanion passes separately, and the result
// is the exit status. The declaration alone needs no definition: a binary that only prints the
// usage text can include this header without linking the command.
int RunImage(const std::vector<std::string> &Args);

// The comparison of pcr0 with replay ties the log to the TPM. An extend sets the PCR to SHA-1(old
// value, digest), so two events d1 and d2 give SHA-1(SHA-1(20 zero bytes, d1), d2). A digest that
// was logged but not extended, or extended but not logged, makes the two differ. An unreadable
// pcr0 belongs to exit status 2, not 1, because it says nothing about the module. A region given
// as an empty file is not measured, so its absence from the log is no missing event.
inline constexpr const char *MeasureUsage =
    "usage: fwemu measure [--tpm builtin|swtpm|swtpm:PORT:CTRLPORT] [--boot normal|s3] [--policy N]\n"
    "                     [--deactivated] [--firmware-id FILE] [--region-a FILE] [--region-b FILE]\n"
    "                     [--kind-a 100|102] [--kind-b 100|102] [--lock-pp yes|no] [--machine qemu]\n"
    "  Runs the TPM measurement module through a whole PEI phase (first invocation, shadowed\n"
    "  invocation, the lock-physical-presence request, end of PEI) and prints:\n"
    "  invocation <flash|memory|s3> status <status>\n"
    "  notification <lock-physical-presence|end-of-pei> status <status>   (each call, in order)\n"
    "  event <n> pcr <i> type 0x<hex> digest <sha-1> size <bytes>   (each TCG event HOB, in order)\n"
    "  error status-code value 0x<hex> type 0x<hex> instance <n>   (each error status code reported)\n"
    "  error tpm-error-hob                                          (each TPM error HOB left)\n"
    "  missing event <version|region-a|region-b>   (a measurement a normal boot of an active TPM\n"
    "                      makes, with this record and these regions, that the log lacks)\n"
    "  pcr0 <sha-1>        (read back from the TPM; pcr0 unavailable when it cannot be read)\n"
    "  replay <sha-1>      (the event digests chained from 20 zero bytes)\n"
    "  tis commands <n> register-accesses <n>\n"
    "  --tpm       builtin: the built-in TPM 1.2 model (default); swtpm: a private swtpm, started and\n"
    "              stopped here; swtpm:PORT:CTRLPORT: a running swtpm on 127.0.0.1, reset through its\n"
    "              control port and left running\n"
    "  --boot      normal (default) or s3: a resume after the TPM saved its state\n"
    "  --policy    the TPM start-up policy PCD (1, the default, sends TPM_Startup)\n"
    "  --deactivated  the TPM is deactivated (on swtpm: set by physical presence before the boot,\n"
    "              which a swtpm given by its ports keeps afterwards)\n"
    "  --firmware-id  the firmware identification record (at least 608 bytes; default built in)\n"
    "  --region-a, --region-b  the bytes of the two measured regions (default built in; an empty\n"
    "              file means the region is not measured)\n"
    "  --kind-a, --kind-b  the region HOB kind: 100 logs the region, 102 the alternative range\n"
    "  --lock-pp   the platform's answer when asked whether to lock physical presence (default yes)\n"
    "  --machine qemu  run TcgMeasurePei.efi as built on QEMU's PC machine (qemu-system-i386, KVM\n"
    "              where /dev/kvm is usable, else TCG; FWEMU_QEMU_ACCEL=kvm|tcg chooses) under the test\n"
    "              platform ROM, on QEMU's TPM TIS device backed by a private swtpm (so --tpm may only\n"
    "              be swtpm); the record and the regions are placed in the ROM. Same lines, except the\n"
    "              tis counts, which cannot be seen on the machine; pcr0 is read back through the TIS.\n"
    "              A machine that does not power off within FWEMU_MACHINE_TIMEOUT seconds (default\n"
    "              120) is stopped and reported with its last serial line.\n"
    "  Exit 0 when every invocation and notification succeeded, no error was recorded, no event\n"
    "  is missing and pcr0 equals replay; 1 when the run shows a fault of the module or the TPM\n"
    "  (one of those failed); 2 for bad input or a TPM that cannot be reached or read.\n";
// The exit status has three values here: 0 and 1 are verdicts on a run that took place, while 2,
// the value of ExitFailure, means that no verdict was possible. Keep 1 and 2 apart, or a script
// can no longer tell a fault of the module or TPM from a mistyped option.
int RunMeasure(const std::vector<std::string> &Args);

// --no-browser stands outside the brackets because it is required. Output follows the course of
// the run: SMBIOS notes come before the entry status, information items after it. The capability
// value is 32 bytes at two digits each, hence exactly 64 hex digits. With --vars, a non-volatile
// variable changed by --route in one run can be read in the next run on the same FILE; without it
// each run starts without stored variables.
inline constexpr const char *SetupUsage =
    "usage: fwemu setup --no-browser [--vars FILE] [--capabilities HEX64|fail] [--platform-query N]\n"
    "                   [--factory-access 0|1|absent] [--hdd-options HEX] [--fail-formset ROW]\n"
    "                   [--end-of-dxe] [--dump-vars] [--dump-hii] [--dump-forms] [--export-hii FILE]\n"
    "                   [--image FILE] [--smbios FILE] [--microcode HEX] [--system-info-ready]\n"
    "                   [--dump-items] [--extract REQUEST] [--route CONFIG] ...\n"
    "  Runs the setup forms driver's entry on the emulated DXE platform, then prints:\n"
    "  var <GUID> <name> attr 0x<hex> size <n> data <hex bytes>        (--dump-vars, every variable)\n"
    "  packagelist <GUID> handle <n> packages <0xTT:length,...>       (--dump-hii, every package list,\n"
    "                                                                  the end package last)\n"
    "  formset <GUID> hii <handle or null>                            (--dump-hii, the four formsets)\n"
    "  form \"<formset>\" 0x<form id> \"<title>\", then one line per statement or question:\n"
    "    <kind> qid 0x<id> store <name> offset 0x<off> width <n> prompt \"<text>\" [options ...]\n"
    "    [default <v>] [callback] [reset-required] [hidden if ...; grayed if ...]   (--dump-forms)\n"
    "  status <status>, progress <offset or null>, results <string or null>   (per --extract)\n"
    "  status <status>, progress <offset or null>, var ... or var none         (per --route)\n"
    "  smbios note <text>  (--smbios, before the entry: what a damaged table lost)\n"
    "  entry status <status>\n"
    "  item <n> <text>   (--dump-items, after the entry line: every information item with a text in\n"
    "                    en-US, in item order, blanks kept)\n"
    "  --no-browser      run the entry only (the forms browser is not emulated yet)\n"
    "  --vars FILE       non-volatile variables kept in FILE between runs (made when missing; a\n"
    "                    corrupt or foreign file is refused)\n"
    "  --capabilities    the 32 platform capability bytes as 64 hex digits, or fail (default: zeros)\n"
    "  --platform-query  the Result byte of platform query function 0 (default 0)\n"
    "  --factory-access  the factory-access answer, or absent for no such service (default 0)\n"
    "  --hdd-options     the bytes of the HddOptions variable as hex digits\n"
    "  --fail-formset    make adding the package list of formset table row 0 to 3 fail\n"
    "  --end-of-dxe      signal End of DXE after the entry\n"
    "  --dump-forms      print the forms of every form package in package order (English texts)\n"
    "  --export-hii FILE write every package list as ExportPackageLists returns them to FILE\n"
    "  --image FILE      run the driver image FILE (SetupFormsDxe.efi) instead of the driver built\n"
    "                    into fwemu\n"
    "  --extract REQUEST the driver's ExtractConfig with a UEFI configuration string (GUID=...&NAME=...\n"
    "                    &PATH=...&OFFSET=...&WIDTH=...); progress counts characters from its start\n"
    "  --route CONFIG    the driver's RouteConfig with a configuration string, then the variable its\n"
    "                    header names; --extract and --route run in the order given, after the entry\n"
    "  --smbios FILE     serve the SMBIOS table dump FILE (dmidecode --dump-bin) through\n"
    "                    EFI_SMBIOS_PROTOCOL; CPUID leaf 1 reports its first processor ID\n"
    "  --microcode HEX   the processor's microcode revision (MSR 0x8B after CPUID leaf 1; default F0)\n"
    "  --system-info-ready  install SystemInfoReadyProtocol after the entry (fills the information\n"
    "                    pages)\n";
// --extract and --route may be repeated and take effect in the order given, so they have to be
// kept as one sequence, not as two separate lists. For example, a --route followed by an --extract
// of the same bytes reads the new values, while the opposite order reads the old ones.
int RunSetup(const std::vector<std::string> &Args);

// The default file name shows how the record is used: family R07, an underscore, then each part of
// version 2.45 as two digits, 02 and 45, giving R07_0245.bin. A DEVICE is split at its colons:
// cdrom:2048:disc.iso sets type and block size, while a plain stick.img is taken as usb:512. A
// file whose own name starts with usb: would be read as a type, which the ./ prefix prevents.
// Capsules count from 0, so after "capsules 2" the valid values of N are 0 and 1. The limit of 4
// devices on the machine matches the four positions of two IDE channels.
inline constexpr const char *RecoveryUsage =
    "usage: fwemu recovery [--family CCC] [--version A.B] [--load N --out FILE] [--stats]\n"
    "                      [--machine qemu] DEVICE...\n"
    "       fwemu recovery [--demo] [--load N --out FILE] [--stats] [--machine qemu]\n"
    "  Serves the DEVICEs (in the order given) through one recovery block-I/O PPI, runs the\n"
    "  recovery image locator as the PEI core does (shadowing included) and prints:\n"
    "  device <i> physical|partition blocksize <n> lastblock <n> [type <t>] [parent <p> start <byte offset>]\n"
    "  volume <v> device <i> fat12|fat16|fat32 clusters <n>\n"
    "  capsule <k> volume <v> size <bytes> type <GUID or none> path <path as opened>\n"
    "  capsules <count>\n"
    "  DEVICE     [TYPE[:BLOCKSIZE]:]IMAGEFILE; TYPE is usb, cdrom, ls120, floppy or a number (the\n"
    "             EFI_PEI_BLOCK_DEVICE_TYPE); default usb:512 (write ./NAME for a file whose name\n"
    "             starts like a TYPE)\n"
    "  --family, --version  the firmware identification record: family code and version\n"
    "             (default R07 and 2.45, which name the file R07_0245.bin)\n"
    "  --load N --out FILE  load capsule N (from 0) through the PPI into FILE\n"
    "  --stats    after the load: stats readblocks <calls> blocks <n> bytes <n> (the load alone)\n"
    "  --demo     (also with no DEVICE) build a sample USB stick in a temporary folder with sfdisk,\n"
    "             mkfs.fat and mtools (GPT, FAT32, a capsule in \\EFI\\KV\\BIOS\\CURRENT) and run on it\n"
    "  --machine qemu  run FatRecoveryPei.efi as built on QEMU's PC machine (qemu-system-i386, KVM\n"
    "             where /dev/kvm is usable, else TCG; FWEMU_QEMU_ACCEL=kvm|tcg chooses) under the test\n"
    "             platform ROM: at most 4 DEVICEs, on the IDE positions in order, 512-byte blocks as\n"
    "             ATA disks and 2048-byte blocks as ATAPI CD-ROMs, each reported with its TYPE; the\n"
    "             images are never written. Same lines; --stats prints nothing there (the machine's\n"
    "             reads cannot be counted). --load: the ROM loads and hashes the capsule; once the\n"
    "             machine is off fwemu copies it out of the machine's memory (QMP pmemsave) and\n"
    "             checks size and SHA-1. A machine that does not power off within\n"
    "             FWEMU_MACHINE_TIMEOUT seconds (default 120) is stopped and reported with its last\n"
    "             serial line.\n";
// Empty Args is a valid call here, unlike for the image command, which needs at least one FILE:
// with no DEVICE the sample stick is built and used. Options alone do not change that, so --stats
// without a DEVICE also runs on the sample. --load and --out belong together, as the capsule
// number needs a file to go to.
int RunRecovery(const std::vector<std::string> &Args);

}  // namespace fwemu
