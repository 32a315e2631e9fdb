// fwemu setup serving a large SMBIOS dump of repeated records (every handle
// the protocol can serve, again and again, in records of a type the driver
// does not read) against dmidecode reading the same dump: the loader's walk,
// the table's load and the driver's walks of it should cost next to nothing
// beside a peer that decodes each record once. It prints the medians and
// the ratio, and fails only when a run fails or the records left out are
// not told in one note.
#include <Bench/Common/BenchSupport.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Dxe/SmbiosTable.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// MiB of 6-byte OEM records (type 200) with handles 0 to 0xFFFD in turn.
std::vector<UINT8> RepeatedDump(size_t MiB) {
  constexpr size_t RecordSize = 6;
  constexpr UINT16 HandlesServed = 0xFFFE;
  const size_t Count = (MiB << 20) / RecordSize;
  std::vector<UINT8> Table(Count * RecordSize, 0);
  for (size_t Index = 0; Index < Count; Index++) {
    UINT8 *Record = &Table[Index * RecordSize];
    const UINT16 Handle = static_cast<UINT16>(Index % HandlesServed);
    Record[0] = 200;
    Record[1] = 4;
    std::memcpy(&Record[2], &Handle, sizeof(Handle));
  }
  return platform::MakeSmbiosDump(Table);
}

}  // namespace

int main(int Argc, char **Argv) {
  if (std::optional<int> Status = bench::RunPeakHelper(Argc, Argv)) {
    return *Status;
  }
  if (Argc < 2) {
    std::fprintf(stderr, "usage: SmbiosLoadBench FWEMU [MIB] [PAIRS]\n");
    return 2;
  }
  if (std::optional<int> Missing = bench::MissingPeer({"dmidecode"})) {
    return *Missing;
  }
  const std::string Fwemu = Argv[1];
  const size_t MiB = Argc > 2 ? std::strtoul(Argv[2], nullptr, 10) : 15;
  const int Pairs = Argc > 3 ? std::atoi(Argv[3]) : 5;
  if (MiB == 0 || MiB > 15 || Pairs <= 0) {
    std::fprintf(stderr, "SmbiosLoadBench: MIB is 1 to 15 (a dump is at most 16 MiB), PAIRS at least 1\n");
    return 2;
  }
  platform::TempDir Temp("smbios-bench");
  const std::string Dump = Temp.File("repeated.bin");
  if (!Temp.Ok() || !bench::WriteFile(Dump, RepeatedDump(MiB))) {
    std::fprintf(stderr, "SmbiosLoadBench: cannot write the dump\n");
    return 1;
  }
  const std::vector<std::string> FwemuArgs = {"setup", "--no-browser", "--smbios", Dump, "--system-info-ready",
                                              "--dump-items"};
  platform::ToolResult Check = platform::RunTool(Fwemu, FwemuArgs);
  size_t Notes = 0;
  for (size_t At = Check.Output.find("smbios note "); At != std::string::npos;
       At = Check.Output.find("smbios note ", At + 1)) {
    Notes++;
  }
  if (!Check.Succeeded() || Notes != 1) {
    std::fprintf(stderr, "SmbiosLoadBench: fwemu gave %zu note lines (one expected): %s\n", Notes,
                 Check.Describe().c_str());
    return 1;
  }
  bench::Paired Result;
  if (!bench::RunPaired(Pairs, bench::ProcessSide(Fwemu, FwemuArgs),
                        bench::ProcessSide(platform::FindTool("dmidecode"), {"--from-dump", Dump}), &Result)) {
    std::fprintf(stderr, "SmbiosLoadBench: a run failed\n");
    return 1;
  }
  std::printf("dump %zu MiB of repeated records, %d pairs\n", MiB, Pairs);
  std::printf("fwemu setup --smbios  %.3f s  peak %ld KiB\n", Result.MedianA, bench::PeakOfRun(Fwemu, FwemuArgs));
  std::printf("dmidecode --from-dump %.3f s  peak %ld KiB\n", Result.MedianB,
              bench::PeakOfRun(platform::FindTool("dmidecode"), {"--from-dump", Dump}));
  std::printf("ratio fwemu/dmidecode %.4f (%.4f to %.4f)\n", Result.Ratio, Result.RatioMin, Result.RatioMax);
  return 0;
}
