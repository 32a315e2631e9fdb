// Benchmark of `fwemu measure --region-a A --region-b B` (the TPM
// measurement module through a whole PEI phase on the built-in TPM, which
// hashes both regions into PCR 0) against `openssl dgst -sha1 A B`, the peer
// a person would use for the same digests. Both are whole processes started
// here the same way (posix_spawn, output to /dev/null), in pairs A B A B
// after one warm-up run of each; the median of each side, the median of the
// pair ratios and their spread are printed, with the peak memory of each
// process (taken by this program's --peak helper). Cases: two regions of
// 14 MiB (the largest fwemu takes) and two of 4 KiB (the fixed cost).
// Then, inside this process (32-bit, as the module runs), the module's
// measurement at the end of PEI of two 14 MiB regions on the built-in TPM
// against a plain SHA-1 of the same bytes, paired the same way; each
// measurement gets a fresh boot, made before its clock starts.
//
// It fails only when a tool fails or a digest of fwemu or of the module
// differs from the plain one, never on a time.
//   MeasureBench FWEMU [PAIRS]
//   MeasureBench --peak PROGRAM ARGS...   (prints the peak KiB of one run)
#include <Bench/Common/BenchSupport.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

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

// The module's end-of-PEI measurement of two regions of 14 MiB inside this
// process against platform::Sha1 of the same bytes.
bool CompareInProcess(int Pairs) {
  constexpr std::size_t RegionBytes = 14u << 20;
  platform::TcgPlatformSettings Settings;
  Settings.RegionA.Content = bench::RandomBytes(RegionBytes, 0x9E3779B9);
  Settings.RegionB.Content = bench::RandomBytes(RegionBytes, 0x2545F491);
  const platform::Sha1Digest DigestA = platform::Sha1(Settings.RegionA.Content.data(), RegionBytes);
  const platform::Sha1Digest DigestB = platform::Sha1(Settings.RegionB.Content.data(), RegionBytes);
  auto Measure = [&](double *Seconds) {
    platform::PeiCore Core;
    platform::BuiltinTpm12 Tpm;
    platform::TcgMeasurePlatform Platform(Core, Tpm, Settings);  // shares the regions' bytes
    std::string Error;
    if (!Platform.PowerOnTpm(Error)) {
      std::cout << Error << "\n";
      return false;
    }
    platform::PeimRunner Runner(Core);
    platform::PeimRun Run = Runner.RunFromFlash("TcgMeasurePei", TcgMeasurePeiEntry);
    Runner.RunFromMemory(Run, TcgMeasurePeiEntry);
    Platform.RequestPhysicalPresenceLock();
    bench::Clock::time_point Start = bench::Clock::now();
    Platform.EndPei();
    *Seconds = std::chrono::duration<double>(bench::Clock::now() - Start).count();
    std::vector<platform::LoggedEvent> Log;
    return platform::ReadEventLog(Core, Log, Error) && Log.size() == 3 && Log[1].Digest == DigestA &&
           Log[2].Digest == DigestB;
  };
  auto Hash = [&](double *Seconds) {
    bench::Clock::time_point Start = bench::Clock::now();
    bool Same = platform::Sha1(Settings.RegionA.Content.data(), RegionBytes) == DigestA &&
                platform::Sha1(Settings.RegionB.Content.data(), RegionBytes) == DigestB;
    *Seconds = std::chrono::duration<double>(bench::Clock::now() - Start).count();
    return Same;
  };
  bench::Paired Figures;
  if (!bench::RunPaired(Pairs, Measure, Hash, &Figures)) {
    std::cout << "FAIL: the module's measurement in process did not log the regions' digests\n";
    return false;
  }
  std::printf("in process, two regions of 14 MiB: the module's measurement %.2f ms, SHA-1 of the same bytes %.2f ms, "
              "ratio %.2f (%.2f-%.2f)\n",
              Figures.MedianA * 1e3, Figures.MedianB * 1e3, Figures.Ratio, Figures.RatioMin, Figures.RatioMax);
  return true;
}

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
  return CompareInProcess(Pairs) ? 0 : 1;
}
