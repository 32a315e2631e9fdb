// The recovery load on QEMU's PC machine against the same load in process:
// `fwemu recovery --machine qemu --load 0 --out F` and `fwemu recovery
// --load 0 --out F` of a 32 MiB capsule from the same FAT32 stick (4 KiB
// clusters), as whole processes in pairs A B A B after one warm-up run of
// each, under each accelerator that serves this host (fwemu's own choice
// says whether KVM does; an accelerator that does not is named with the
// reason and left out), and once more under the default accelerator with
// the disks read by PIO, the path a disk without DMA takes. The median of
// each side and the median and spread of the pair ratios machine / in
// process are printed.
//
// It fails only when a run fails or a capsule written out is not the file
// copied in, never on a time.
//   MachineLoadBench FWEMU [PAIRS]
#include <Bench/Common/BenchSupport.h>
#include <Platform/Common/HostTools.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CapsuleBytes = 32u << 20;
constexpr const char *AcceleratorLine = "machine: accelerator ";

bool RunOrSay(const std::string &Program, const std::vector<std::string> &Args) {
  platform::ToolResult Result = platform::RunTool(Program, Args);
  if (!Result.Succeeded()) {
    std::cerr << Program << " failed: " << Result.Describe() << "\n";
    return false;
  }
  return true;
}

bool SameFile(const std::string &Path, const std::vector<std::uint8_t> &Expected) {
  std::optional<std::vector<std::uint8_t>> Bytes = platform::ReadFileBytes(Path);
  return Bytes && *Bytes == Expected;
}

// fwemu's own choice of accelerator (FWEMU_QEMU_ACCEL unset) and its reason,
// from the line a machine run prints on stderr.
std::optional<std::pair<std::string, std::string>> DefaultAccelerator(const std::string &Fwemu,
                                                                      const std::string &Image) {
  unsetenv("FWEMU_QEMU_ACCEL");
  platform::ToolResult Result = platform::RunTool(Fwemu, {"recovery", "--machine", "qemu", Image});
  std::size_t At = Result.Errors.find(AcceleratorLine);
  if (!Result.Succeeded() || At == std::string::npos) {
    std::cerr << "the machine run that shows the accelerator failed: " << Result.Describe() << "\n";
    return std::nullopt;
  }
  std::string Line = Result.Errors.substr(At + std::strlen(AcceleratorLine));
  Line = Line.substr(0, Line.find('\n'));
  std::size_t Colon = Line.find(": ");
  return std::make_pair(Line.substr(0, Colon), Colon == std::string::npos ? std::string() : Line.substr(Colon + 2));
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2) {
    std::cerr << "usage: MachineLoadBench FWEMU [PAIRS]\n";
    return 2;
  }
  const std::string Fwemu = Argv[1];
  const int Pairs = Argc > 2 ? std::atoi(Argv[2]) : 7;
  if (std::optional<int> Status = bench::MissingPeer({"mkfs.fat", "mmd", "mcopy", "qemu-system-i386"})) {
    return *Status;
  }
  platform::TempDir Folder("machine-bench");
  const std::string Image = Folder.File("stick.img");
  const std::string CapsuleFile = Folder.File("capsule.bin");
  const std::string MachineOut = Folder.File("machine.out");
  const std::string InProcessOut = Folder.File("in-process.out");
  const std::vector<std::uint8_t> Capsule = bench::RandomBytes(CapsuleBytes, 0x2545F491u);
  if (!Folder.Ok() || !bench::WriteFile(CapsuleFile, Capsule) || !platform::CreateSparseImage(Image, 300ull << 20) ||
      !RunOrSay("mkfs.fat", {"-F", "32", "-s", "8", Image}) ||
      !RunOrSay("mmd", {"-i", Image, "::/EFI", "::/EFI/KV", "::/EFI/KV/BIOS", "::/EFI/KV/BIOS/CURRENT"}) ||
      !RunOrSay("mcopy", {"-i", Image, CapsuleFile, "::/EFI/KV/BIOS/CURRENT/R07_0245.bin"})) {
    return 1;
  }
  std::optional<std::pair<std::string, std::string>> Default = DefaultAccelerator(Fwemu, Image);
  if (!Default) {
    return 1;
  }
  std::cout << "default accelerator: " << Default->first << " (" << Default->second << ")\n";
  // TCG serves everywhere; KVM where fwemu's own choice takes it.
  std::vector<std::string> Serving = {"tcg"};
  if (Default->first == "kvm") {
    Serving.insert(Serving.begin(), "kvm");
  } else {
    std::cout << "kvm left out: it does not serve this ROM here\n";
  }

  const std::vector<std::string> InProcessArgs = {"recovery", Image, "--load", "0", "--out", InProcessOut};
  const std::vector<std::string> MachineArgs = {"recovery", "--machine", "qemu", Image, "--load", "0",
                                                "--out", MachineOut};
  struct Row {
    std::string Accelerator;
    const char *DiskReads;
  };
  std::vector<Row> Rows;
  for (const std::string &Accelerator : Serving) {
    Rows.push_back({Accelerator, "dma"});
  }
  Rows.push_back({Default->first, "pio"});

  std::printf("%-28s %12s %12s %10s %18s\n", "32 MiB load, machine with", "machine s", "in process s", "ratio",
              "spread");
  for (const Row &Case : Rows) {
    setenv("FWEMU_QEMU_ACCEL", Case.Accelerator.c_str(), 1);
    setenv("FWEMU_MACHINE_DISK_READS", Case.DiskReads, 1);
    bench::Paired Result;
    if (!bench::RunPaired(Pairs, bench::ProcessSide(Fwemu, MachineArgs), bench::ProcessSide(Fwemu, InProcessArgs),
                          &Result)) {
      std::cerr << "a run failed under " << Case.Accelerator << " (" << Case.DiskReads << ")\n";
      return 1;
    }
    if (!SameFile(MachineOut, Capsule) || !SameFile(InProcessOut, Capsule)) {
      std::cerr << "a capsule written out differs from the file copied in\n";
      return 1;
    }
    std::string Name = Case.Accelerator + ", disks by " + Case.DiskReads;
    std::printf("%-28s %12.3f %12.3f %10.1f %8.1f to %6.1f\n", Name.c_str(), Result.MedianA, Result.MedianB,
                Result.Ratio, Result.RatioMin, Result.RatioMax);
  }
  return 0;
}
