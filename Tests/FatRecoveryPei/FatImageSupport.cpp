// FAT volumes made by the real tools. See FatImageSupport.h.
#include "FatImageSupport.h"

#include "RecoveryTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace fattest {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// mtools checks that a volume's geometry suits a floppy drive unless told
// not to; the test volumes have no such geometry.
void PrepareMtools() { ::setenv("MTOOLS_SKIP_CHECK", "1", 1); }

// On failure the message holds the whole command line and the tool's own report, so a failing test
// shows what was run. Out is filled before the success check, so a caller can read the output of a
// tool that failed too.
AssertionResult RunChecked(const std::string &Tool, const std::vector<std::string> &Args,
                           testsupport::ToolResult *Out = nullptr, const std::string &Input = std::string()) {
  testsupport::ToolResult Result = testsupport::RunTool(Tool, Args, Input);
  if (Out != nullptr) {
    *Out = Result;
  }
  if (!Result.Succeeded()) {
    std::string Line = Tool;
    for (const std::string &Arg : Args) {
      Line += " " + Arg;
    }
    return AssertionFailure() << Line << ": " << Result.Describe();
  }
  return AssertionSuccess();
}

// Pattern needs a capture group around the digits, since only group 1 is converted. Without a
// match Value keeps what it held before, and Geometry relies on that for a line that may be
// missing.
bool FindNumber(const std::string &Text, const std::string &Pattern, std::uint64_t *Value) {
  std::smatch Match;
  if (!std::regex_search(Text, Match, std::regex(Pattern))) {
    return false;
  }
  *Value = std::stoull(Match[1].str());
  return true;
}

// Copies the volume's bytes into the disk image at Offset, leaving the
// image sparse where the volume holds zeros.
bool CopyVolume(const std::string &VolumePath, const std::string &DiskPath, std::uint64_t Offset) {
  int In = ::open(VolumePath.c_str(), O_RDONLY | O_CLOEXEC);
  int Out = ::open(DiskPath.c_str(), O_WRONLY | O_CLOEXEC);
  // Neither open creates a file, so the disk image must exist before the copy starts.
  bool Ok = In >= 0 && Out >= 0;
  std::vector<char> Chunk(1 << 16);
  std::uint64_t Position = 0;
  while (Ok) {
    ssize_t Got = ::pread(In, Chunk.data(), Chunk.size(), static_cast<off_t>(Position));
    if (Got <= 0) {
      // A read of 0 bytes is the end of the volume and counts as success; a negative result is a
      // read error.
      Ok = Got == 0;
      break;
    }
    bool AllZero = true;
    for (ssize_t Index = 0; Index < Got && AllZero; Index++) {
      AllZero = Chunk[Index] == 0;
    }
    // Skipping a chunk of zeros is only right while the target range already reads as zeros, so
    // the copy belongs on a freshly created sparse image. A chunk with even one non-zero byte is
    // written whole.
    if (!AllZero) {
      // A short write counts as a failure and ends the loop.
      Ok = ::pwrite(Out, Chunk.data(), Got, static_cast<off_t>(Offset + Position)) == Got;
    }
    Position += static_cast<std::uint64_t>(Got);
  }
  if (In >= 0) {
    ::close(In);
  }
  if (Out >= 0) {
    ::close(Out);
  }
  return Ok;
}

}  // namespace

AssertionResult FatVolumeFile::Format() {
  if (!testsupport::CreateSparseImage(Path, Spec.Bytes)) {
    return AssertionFailure() << "cannot create " << Path;
  }
  std::vector<std::string> Args = {"-F", std::to_string(Spec.FatBits), "-S", std::to_string(Spec.SectorSize)};
  // A zero here or in RootEntries means the option is left out and mkfs.fat picks the value
  // itself.
  if (Spec.SectorsPerCluster != 0) {
    Args.insert(Args.end(), {"-s", std::to_string(Spec.SectorsPerCluster)});
  }
  if (Spec.RootEntries != 0) {
    Args.insert(Args.end(), {"-r", std::to_string(Spec.RootEntries)});
  }
  Args.push_back(Path);
  return RunChecked("mkfs.fat", Args);
}

// Args is taken by value because the image option is put in front of the caller's arguments, where
// mtools expects its options.
AssertionResult FatVolumeFile::Mtools(const std::string &Tool, std::vector<std::string> Args) {
  PrepareMtools();
  Args.insert(Args.begin(), {"-i", Path});
  return RunChecked(Tool, Args);
}

AssertionResult FatVolumeFile::MakeDirectories(const std::string &DosPath) {
  std::string Prefix;
  std::stringstream Parts(DosPath);
  std::string Part;
  // Builds the path one level at a time, as each parent must exist before its child. "/A/B" gives
  // an empty first part, which is skipped, then "/A" and "/A/B".
  while (std::getline(Parts, Part, '/')) {
    if (Part.empty()) {
      continue;
    }
    Prefix += "/" + Part;
    PrepareMtools();
    // mmd fails on a folder that exists already; only a folder that is
    // still missing afterwards is an error.
    testsupport::RunTool("mmd", {"-i", Path, "::" + Prefix});
    testsupport::ToolResult Listed = testsupport::RunTool("mdir", {"-i", Path, "-b", "::" + Prefix});
    if (!Listed.Succeeded()) {
      return AssertionFailure() << "mmd could not make " << Prefix << ": " << Listed.Describe();
    }
  }
  return AssertionSuccess();
}

AssertionResult FatVolumeFile::CopyIn(const std::string &DosPath, const std::vector<std::uint8_t> &Bytes) {
  // The counter gives each call its own scratch file next to the image.
  std::string Source = Path + ".in" + std::to_string(Scratch++);
  {
    // The inner block closes the stream before mcopy runs, so buffered bytes have reached the file
    // by the time it is read.
    std::ofstream Stream(Source, std::ios::binary);
    Stream.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    if (!Stream) {
      return AssertionFailure() << "cannot write " << Source;
    }
  }
  // With -o mcopy replaces an existing file instead of asking. The result is held back so that the
  // scratch file is removed whether or not the copy worked.
  AssertionResult Result = Mtools("mcopy", {"-o", Source, "::" + DosPath});
  ::unlink(Source.c_str());
  return Result;
}

AssertionResult FatVolumeFile::Delete(const std::string &DosPath) { return Mtools("mdel", {"::" + DosPath}); }

// Runs come out in the order mshowfat prints them, with both ends inclusive: "<5-9> <12>" becomes
// {5, 9} and {12, 12}. If the tool fails, Runs is left untouched.
AssertionResult FatVolumeFile::Clusters(const std::string &DosPath, std::vector<ClusterRun> *Runs) {
  PrepareMtools();
  testsupport::ToolResult Result;
  AssertionResult Ran = RunChecked("mshowfat", {"-i", Path, "::" + DosPath}, &Result);
  if (!Ran) {
    return Ran;
  }
  Runs->clear();
  std::regex Run("<(\\d+)(?:-(\\d+))?>");
  for (auto It = std::sregex_iterator(Result.Output.begin(), Result.Output.end(), Run);
       It != std::sregex_iterator(); ++It) {
    std::uint32_t First = static_cast<std::uint32_t>(std::stoul((*It)[1].str()));
    std::uint32_t Last = (*It)[2].matched ? static_cast<std::uint32_t>(std::stoul((*It)[2].str())) : First;
    Runs->push_back({First, Last});
  }
  // A file without data owns no clusters, so asking for its runs ends here as a failure.
  if (Runs->empty()) {
    return AssertionFailure() << "mshowfat listed no clusters for " << DosPath << ": " << Result.Output;
  }
  return AssertionSuccess();
}

AssertionResult FatVolumeFile::Geometry(VolumeGeometry *Result) {
  testsupport::ToolResult Checked;
  // fsck.fat exits with 1 for the warnings that small test volumes get;
  // only its report matters here.
  Checked = testsupport::RunTool("fsck.fat", {"-n", "-v", Path});
  const std::string &Text = Checked.Output;
  std::uint64_t Value = 0;
  // These three values are required, and the first one missing ends the search. The whole report
  // goes into the message, so a change in its wording is easy to spot.
  if (!FindNumber(Text, "First FAT starts at byte (\\d+)", &Result->FatOffset) ||
      !FindNumber(Text, "Data area starts at byte (\\d+)", &Result->DataOffset) ||
      !FindNumber(Text, "(\\d+) bytes per cluster", &Value)) {
    return AssertionFailure() << "unexpected fsck.fat report: " << Text << Checked.Errors;
  }
  Result->BytesPerCluster = static_cast<std::uint32_t>(Value);
  // The result is ignored on purpose: when the report has no such line, RootDirOffset keeps the
  // value it had.
  FindNumber(Text, "Root directory starts at byte (\\d+)", &Result->RootDirOffset);
  if (!FindNumber(Text, "(\\d+) data clusters", &Value)) {
    return AssertionFailure() << "fsck.fat gives no cluster count: " << Text;
  }
  Result->ClusterCount = static_cast<std::uint32_t>(Value);
  if (!FindNumber(Text, "FATs, (\\d+) bit entries", &Value)) {
    return AssertionFailure() << "fsck.fat gives no FAT type: " << Text;
  }
  Result->FatBits = static_cast<int>(Value);
  return AssertionSuccess();
}

// The size of the result tells how much was read: fewer than Length bytes at the end of the file,
// none if the open or the read fails.
std::vector<std::uint8_t> FatVolumeFile::Read(std::uint64_t Offset, std::size_t Length) const {
  std::vector<std::uint8_t> Bytes(Length, 0);
  int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd >= 0) {
    ssize_t Got = ::pread(Fd, Bytes.data(), Length, static_cast<off_t>(Offset));
    Bytes.resize(Got > 0 ? static_cast<std::size_t>(Got) : 0);
    ::close(Fd);
  } else {
    Bytes.clear();
  }
  return Bytes;
}

bool FatVolumeFile::Write(std::uint64_t Offset, const std::vector<std::uint8_t> &Bytes) const {
  return testsupport::WriteFileBytes(Path, Offset, Bytes);
}

// Sets the entry in each copy of the FAT, so that the copies stay equal. Only the entry's own bits
// change; bits that share its bytes are read first and put back.
AssertionResult FatVolumeFile::SetFatEntry(std::uint32_t Cluster, std::uint32_t Value) {
  VolumeGeometry Layout;
  AssertionResult Got = Geometry(&Layout);
  if (!Got) {
    return Got;
  }
  std::vector<std::uint8_t> Boot = Read(0, 64);
  // Boot sector fields are little-endian: the bytes 00 02 give 0x0200, or 512.
  std::uint32_t SectorSize = Boot[11] | (Boot[12] << 8);
  std::uint32_t FatSectors = Boot[22] | (Boot[23] << 8);
  // FAT32 stores zero in the 16-bit count of sectors per FAT and keeps the real count in the
  // 32-bit field at offset 36.
  if (FatSectors == 0) {
    FatSectors = Boot[36] | (Boot[37] << 8) | (Boot[38] << 16) | (static_cast<std::uint32_t>(Boot[39]) << 24);
  }
  std::uint32_t Copies = Boot[16];
  for (std::uint32_t Copy = 0; Copy < Copies; Copy++) {
    // The copies lie back to back. With the first FAT at byte 16384 and 100 sectors of 512 bytes
    // each, copy 1 starts at 16384 + 51200 = 67584.
    std::uint64_t Fat = Layout.FatOffset + static_cast<std::uint64_t>(Copy) * FatSectors * SectorSize;
    bool Ok = true;
    if (Layout.FatBits == 32) {
      std::vector<std::uint8_t> Old = Read(Fat + 4ull * Cluster, 4);
      // A FAT32 entry uses 28 bits; the top four are reserved and must survive the change.
      std::uint32_t Keep = (Old[3] & 0xF0u) << 24;
      std::uint32_t New = Keep | (Value & 0x0FFFFFFF);
      Ok = Write(Fat + 4ull * Cluster, {static_cast<std::uint8_t>(New), static_cast<std::uint8_t>(New >> 8),
                                        static_cast<std::uint8_t>(New >> 16), static_cast<std::uint8_t>(New >> 24)});
    } else if (Layout.FatBits == 16) {
      Ok = Write(Fat + 2ull * Cluster, {static_cast<std::uint8_t>(Value), static_cast<std::uint8_t>(Value >> 8)});
    } else {
      // FAT12 packs two entries into three bytes. Cluster 4 starts at byte 6 and takes the low 12
      // bits of the pair there; cluster 5 starts at byte 7 and takes the high 12 bits.
      std::uint64_t At = Fat + (3ull * Cluster) / 2;
      std::vector<std::uint8_t> Old = Read(At, 2);
      std::uint16_t Pair = static_cast<std::uint16_t>(Old[0] | (Old[1] << 8));
      if (Cluster & 1) {
        // The low four bits belong to the cluster before: setting 0xFFF in the pair 0x1234 gives
        // 0xFFF4.
        Pair = static_cast<std::uint16_t>((Pair & 0x000F) | ((Value & 0x0FFF) << 4));
      } else {
        Pair = static_cast<std::uint16_t>((Pair & 0xF000) | (Value & 0x0FFF));
      }
      Ok = Write(At, {static_cast<std::uint8_t>(Pair), static_cast<std::uint8_t>(Pair >> 8)});
    }
    if (!Ok) {
      return AssertionFailure() << "cannot write the FAT of " << Path;
    }
  }
  return AssertionSuccess();
}

// Name11 is the name as stored on disk, 8 plus 3 characters padded with spaces and without a dot:
// "FOO.TXT" is "FOO     TXT". The folder is found through its clusters, so it must be one for
// which mshowfat lists some. Change should leave the entry at 32 bytes, since whatever it leaves
// is written back. Only the first match is changed.
AssertionResult FatVolumeFile::PatchEntry(const std::string &FolderDosPath, const std::string &Name11,
                                          const std::function<void(std::vector<std::uint8_t> &)> &Change) {
  std::vector<ClusterRun> Runs;
  VolumeGeometry Shape;
  AssertionResult Ok = Clusters(FolderDosPath, &Runs);
  if (Ok) {
    Ok = Geometry(&Shape);
  }
  if (!Ok) {
    return Ok;
  }
  for (const ClusterRun &Run : Runs) {
    for (std::uint32_t Cluster = Run.first; Cluster <= Run.second; Cluster++) {
      // Data clusters are numbered from 2. With 2048 bytes per cluster, cluster 5 lies 3 * 2048 =
      // 6144 bytes into the data area.
      std::uint64_t At = Shape.DataOffset + static_cast<std::uint64_t>(Cluster - 2) * Shape.BytesPerCluster;
      std::vector<std::uint8_t> Slots = Read(At, Shape.BytesPerCluster);
      for (std::size_t Slot = 0; Slot + 32 <= Slots.size(); Slot += 32) {
        if (std::equal(Name11.begin(), Name11.end(), Slots.begin() + static_cast<std::ptrdiff_t>(Slot))) {
          std::vector<std::uint8_t> Entry(Slots.begin() + static_cast<std::ptrdiff_t>(Slot),
                                          Slots.begin() + static_cast<std::ptrdiff_t>(Slot + 32));
          Change(Entry);
          // The << binds tighter than ?:, so the message is attached to the failure only.
          return Write(At + Slot, Entry) ? AssertionSuccess() : AssertionFailure() << "cannot write " << Path;
        }
      }
    }
  }
  return AssertionFailure() << Name11 << " is not in " << FolderDosPath;
}

const char *LayoutName(Layout Value) {
  switch (Value) {
    case Layout::Whole:
      return "whole disk";
    case Layout::Mbr:
      return "MBR";
    case Layout::Gpt:
      return "GPT";
  }
  // Reached only by a value outside the enumerators above.
  return "?";
}

// The disk's block size follows the volume's sector size in every layout.
std::uint32_t DiskBlockSize(const FatVolumeFile &Volume, Layout DiskLayout) {
  (void)DiskLayout;
  return Volume.Specification().SectorSize;
}

// DiskPath is created first, then the partition table is written if the layout has one, and the
// volume is copied last. VolumeOffset receives the byte at which the volume starts on the disk.
AssertionResult AssembleDisk(const FatVolumeFile &Volume, Layout DiskLayout, const std::string &DiskPath,
                             std::uint64_t *VolumeOffset) {
  const std::uint64_t VolumeBytes = Volume.Specification().Bytes;
  if (DiskLayout == Layout::Whole) {
    *VolumeOffset = 0;
    if (!testsupport::CreateSparseImage(DiskPath, VolumeBytes) || !CopyVolume(Volume.File(), DiskPath, 0)) {
      return AssertionFailure() << "cannot copy the volume into " << DiskPath;
    }
    return AssertionSuccess();
  }
  // 1 MiB is sector 2048 at 512 bytes and block 256 at 4096 bytes, so the volume lands at the same
  // byte whichever way the table is made.
  constexpr std::uint64_t Start = 1ull << 20;
  // Room for the backup GPT at the end of the disk.
  std::uint64_t DiskBytes = Start + VolumeBytes + (1ull << 20);
  if (!testsupport::CreateSparseImage(DiskPath, DiskBytes)) {
    return AssertionFailure() << "cannot create " << DiskPath;
  }
  // The partition tools write tables of 512-byte sectors into a file; for
  // disks of larger sectors the tables are written here.
  const std::uint32_t BlockSize = Volume.Specification().SectorSize;
  std::uint64_t Sectors = VolumeBytes / 512;
  AssertionResult Made = AssertionSuccess();
  // Here the table counts in blocks of the volume's own sector size. The GPT range includes its
  // last block, hence the - 1: 1000 blocks from 256 end at 1255.
  if (BlockSize != 512) {
    const std::uint64_t StartBlock = Start / BlockSize;
    const std::uint64_t Blocks = VolumeBytes / BlockSize;
    std::vector<std::uint8_t> Table =
        DiskLayout == Layout::Mbr
            ? recoverytest::MbrSector({recoverytest::Record(0x0C, static_cast<UINT32>(StartBlock),
                                                            static_cast<UINT32>(Blocks))},
                                      BlockSize)
            : recoverytest::GptBlocks(BlockSize, DiskBytes / BlockSize, {{StartBlock, StartBlock + Blocks - 1}});
    if (!testsupport::WriteFileBytes(DiskPath, 0, Table)) {
      return AssertionFailure() << "cannot write the partition table of " << DiskPath;
    }
  } else if (DiskLayout == Layout::Mbr) {
    // The two options keep sfdisk from dealing with the kernel, as the target is a plain file.
    // Type c is the 0x0C used in the record above.
    Made = RunChecked("sfdisk", {"--no-reread", "--no-tell-kernel", DiskPath}, nullptr,
                      "start=2048, size=" + std::to_string(Sectors) + ", type=c\n");
  } else {
    Made = RunChecked("sgdisk", {"-n", "1:2048:+" + std::to_string(Sectors), "-t", "1:0700", DiskPath});
  }
  if (!Made) {
    return Made;
  }
  *VolumeOffset = Start;
  // The volume goes in at Start, behind the table at the front of the disk, and ends 1 MiB before
  // the end of the disk.
  if (!CopyVolume(Volume.File(), DiskPath, Start)) {
    return AssertionFailure() << "cannot copy the volume into " << DiskPath;
  }
  return AssertionSuccess();
}

// The same Size and Seed give the same bytes on every run, so a test can rebuild the expected
// contents instead of storing them. A shorter Size gives the beginning of a longer one.
std::vector<std::uint8_t> PatternBytes(std::size_t Size, std::uint32_t Seed) {
  std::vector<std::uint8_t> Bytes(Size);
  // The shifts below turn a zero state into zero again; the added constant keeps Seed 0 from
  // starting there.
  std::uint32_t State = Seed * 2654435761u + 12345u;
  for (std::size_t Index = 0; Index < Size; Index++) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    Bytes[Index] = static_cast<std::uint8_t>(State >> 24);
  }
  return Bytes;
}

}  // namespace fattest
