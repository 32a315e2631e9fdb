// Benchmark of `fwemu measure --region-a A --region-b B` (the TPM
// measurement module through a whole PEI phase on the built-in TPM, which
// hashes both regions into PCR 0) against `openssl dgst -sha1 A B`, the peer
// a person would use for the same digests. Both are whole processes started
// here the same way (posix_spawn, output to /dev/null), in pairs A B A B
// after one warm-up run of each; the median of each side, the median of the
// pair ratios and their spread are printed, with the peak memory of each
// process (taken by this program's --peak helper). Cases: two regions of
// 14 MiB (the largest fwemu takes) and two of 4 KiB (the fixed cost).
//
// It fails only when a tool fails or fwemu's region digests differ from
// openssl's, never on a time.
//   MeasureBench FWEMU [PAIRS]
//   MeasureBench --peak PROGRAM ARGS...   (prints the peak KiB of one run)
#include <Bench/Common/BenchSupport.h>
#include <Platform/Common/HostTools.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The digests of the region events fwemu printed ("event 1 ... digest X"),
// in order.
std::vector<std::string> FwemuRegionDigests(const std::string &Output) {
  std::vector<std::string> Digests;
  std::istringstream Lines(Output);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::istringstream Words(Line);
    std::string Word, Type, Digest;
    while (Words >> Word) {
      if (Word == "type") {
        Words >> Type;
      } else if (Word == "digest") {
        Words >> Digest;
      }
    }
    if (Line.rfind("event ", 0) == 0 && Type == "0x80000008") {
      Digests.push_back(Digest);
    }
  }
  return Digests;
}

// The digests openssl printed ("SHA1(path)= X"), in order.
std::vector<std::string> OpensslDigests(const std::string &Output) {
  std::vector<std::string> Digests;
  std::istringstream Lines(Output);
  std::string Line;
  while (std::getline(Lines, Line)) {
    std::size_t Mark = Line.rfind("= ");
    if (Mark != std::string::npos) {
      Digests.push_back(Line.substr(Mark + 2));
    }
  }
  return Digests;
}

struct Case {
  const char *Name;
  std::size_t RegionBytes;
};

constexpr Case Cases[] = {
    {"two regions of 14 MiB", 14u << 20},
    {"two regions of 4 KiB", 4096},
};

}  // namespace

int main(int Argc, char **Argv) {
  if (std::optional<int> Status = bench::RunPeakHelper(Argc, Argv)) {
    return *Status;
  }
  if (Argc < 2) {
    std::fprintf(stderr, "usage: MeasureBench FWEMU [PAIRS]\n");
    return 2;
  }
  const std::string Fwemu = Argv[1];
  int Pairs = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 7;
  if (std::optional<int> Status = bench::MissingPeer({"openssl"})) {
    return *Status;
  }
  const std::string Openssl = platform::FindTool("openssl");
  platform::TempDir Scratch("fwbench");
  if (!Scratch.Ok()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  std::printf("fwemu measure against openssl dgst -sha1 of the same files, whole processes, %d pairs A B A B: "
              "median A, median B, median ratio A/B (min-max); peak memory of each\n",
              Pairs);
  for (const Case &Spec : Cases) {
    std::string RegionA = Scratch.File("region-a.bin");
    std::string RegionB = Scratch.File("region-b.bin");
    if (!bench::WriteFile(RegionA, bench::RandomBytes(Spec.RegionBytes, 0x9E3779B9)) ||
        !bench::WriteFile(RegionB, bench::RandomBytes(Spec.RegionBytes, 0x2545F491))) {
      std::cerr << "cannot write the region files\n";
      return 1;
    }
    const std::vector<std::string> FwemuArgs = {"measure", "--region-a", RegionA, "--region-b", RegionB};
    const std::vector<std::string> OpensslArgs = {"dgst", "-sha1", RegionA, RegionB};

    platform::ToolResult Measured = platform::RunTool(Fwemu, FwemuArgs);
    platform::ToolResult Digested = platform::RunTool(Openssl, OpensslArgs);
    if (!Measured.Succeeded() || !Digested.Succeeded()) {
      std::cout << "FAIL: " << Spec.Name << ": " << (Measured.Succeeded() ? Digested : Measured).Describe() << "\n";
      return 1;
    }
    std::vector<std::string> Expected = OpensslDigests(Digested.Output);
    if (Expected.size() != 2 || FwemuRegionDigests(Measured.Output) != Expected) {
      std::cout << "FAIL: " << Spec.Name << ": fwemu's region digests differ from openssl's\n"
                << Measured.Output << Digested.Output;
      return 1;
    }

    bench::Paired Figures;
    if (!bench::RunPaired(Pairs, bench::ProcessSide(Fwemu, FwemuArgs), bench::ProcessSide(Openssl, OpensslArgs),
                          &Figures)) {
      std::cout << "FAIL: " << Spec.Name << ": fwemu or openssl failed\n";
      return 1;
    }
    long FwemuPeak = bench::PeakOfRun(Fwemu, FwemuArgs);
    long OpensslPeak = bench::PeakOfRun(Openssl, OpensslArgs);
    double RegionsMib = 2.0 * static_cast<double>(Spec.RegionBytes) / (1 << 20);
    std::printf("%-24s fwemu %7.2f ms  openssl %7.2f ms  ratio %.2f (%.2f-%.2f)  peak fwemu %.1f MiB = regions + "
                "%.1f MiB, openssl %.1f MiB\n",
                Spec.Name, Figures.MedianA * 1e3, Figures.MedianB * 1e3, Figures.Ratio, Figures.RatioMin,
                Figures.RatioMax, FwemuPeak / 1024.0, FwemuPeak / 1024.0 - RegionsMib, OpensslPeak / 1024.0);
    std::fflush(stdout);
  }
  return 0;
}
