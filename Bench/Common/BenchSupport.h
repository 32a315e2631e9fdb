// What the benchmarks share: their test data (pseudo-random bytes written
// to files), and for comparing whole processes with their peers a process started with posix_spawn (output to /dev/null) with its wall
// time and peak memory, pairs of two kinds of run taken in turn (A B A B
// after one warm-up run of each) with the median of each side and the
// median and spread of the pair ratios, and the peak memory of one run taken
// by a small helper process, so that neither side is charged with the
// benchmark's own buffers.
//
// The helper is the benchmark itself, started with --peak: its main begins
//   if (std::optional<int> Status = bench::RunPeakHelper(Argc, Argv)) return *Status;
#pragma once

#include <Platform/Common/HostTools.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// Size bytes of a xorshift sequence from Seed: data no compressor or
// deduplicating layer shortens, the same on every run.
inline std::vector<std::uint8_t> RandomBytes(std::size_t Size, std::uint32_t Seed) {
  std::vector<std::uint8_t> Bytes(Size);
  for (std::uint8_t &Byte : Bytes) {
    Seed ^= Seed << 13;
    Seed ^= Seed >> 17;
    Seed ^= Seed << 5;
    Byte = static_cast<std::uint8_t>(Seed);
  }
  return Bytes;
}

inline bool WriteFile(const std::string &Path, const std::vector<std::uint8_t> &Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(Out);
}

// One run of a program: whether it exited with 0, its wall time and its
// peak memory (KiB; the largest of it and the processes it waited for).
struct ProcessRun {
  bool Ok = false;
  double Seconds = 0;
  long PeakKib = 0;
};

inline ProcessRun Spawn(const std::string &Program, const std::vector<std::string> &Args) {
  ProcessRun Result;
  std::vector<std::string> Words = {Program};
  Words.insert(Words.end(), Args.begin(), Args.end());
  std::vector<char *> Argv;
  for (std::string &Word : Words) {
    Argv.push_back(Word.data());
  }
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  Clock::time_point Start = Clock::now();
  pid_t Child = 0;
  int Spawned = posix_spawn(&Child, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Spawned != 0) {
    return Result;
  }
  int Status = 0;
  struct rusage Usage {};
  if (::wait4(Child, &Status, 0, &Usage) != Child) {
    return Result;
  }
  Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  Result.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  Result.PeakKib = Usage.ru_maxrss;
  return Result;
}

// When one of Tools (the peers a benchmark compares with) is not installed:
// a line that says so on stdout and the exit status, 1 in CI (which installs
// every peer) and 77 (a skip) elsewhere. Nothing when all are there.
inline std::optional<int> MissingPeer(std::initializer_list<const char *> Tools) {
  for (const char *Tool : Tools) {
    if (platform::FindTool(Tool).empty()) {
      std::printf("%s is not installed (run Tools/install-deps.sh); the benchmark compares with it\n", Tool);
      const char *Ci = std::getenv("CI");
      return Ci != nullptr && std::string(Ci) == "true" ? 1 : 77;
    }
  }
  return std::nullopt;
}

inline double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  std::size_t Middle = Values.size() / 2;
  return Values.size() % 2 != 0 ? Values[Middle] : (Values[Middle - 1] + Values[Middle]) / 2;
}

struct Paired {
  double MedianA = 0;
  double MedianB = 0;
  double Ratio = 0;
  double RatioMin = 0;
  double RatioMax = 0;
};

// Pairs runs of A and B in turn (A B A B ...) after one warm-up run of
// each; the ratio of each pair is A / B. Each run reports its time and
// whether it went right.
inline bool RunPaired(int Pairs, const std::function<bool(double *)> &A, const std::function<bool(double *)> &B,
                      Paired *Result) {
  double Warm = 0;
  if (!A(&Warm) || !B(&Warm)) {
    return false;
  }
  std::vector<double> TimesA, TimesB, Ratios;
  for (int Pair = 0; Pair < Pairs; Pair++) {
    double TimeA = 0;
    double TimeB = 0;
    if (!A(&TimeA) || !B(&TimeB)) {
      return false;
    }
    TimesA.push_back(TimeA);
    TimesB.push_back(TimeB);
    Ratios.push_back(TimeA / TimeB);
  }
  Result->MedianA = Median(TimesA);
  Result->MedianB = Median(TimesB);
  Result->Ratio = Median(Ratios);
  Result->RatioMin = *std::min_element(Ratios.begin(), Ratios.end());
  Result->RatioMax = *std::max_element(Ratios.begin(), Ratios.end());
  return true;
}

// A run of a program as one side of a pair: spawned, timed, and right when
// it exits with 0.
inline std::function<bool(double *)> ProcessSide(const std::string &Program, const std::vector<std::string> &Args) {
  return [Program, Args](double *Seconds) {
    ProcessRun Run = Spawn(Program, Args);
    *Seconds = Run.Seconds;
    return Run.Ok;
  };
}

// The --peak mode of a benchmark: `BENCH --peak PROGRAM ARGS...` runs the
// program once and prints its peak KiB; nothing when not asked for.
inline std::optional<int> RunPeakHelper(int Argc, char **Argv) {
  if (Argc < 3 || std::string(Argv[1]) != "--peak") {
    return std::nullopt;
  }
  ProcessRun Run = Spawn(Argv[2], std::vector<std::string>(Argv + 3, Argv + Argc));
  std::printf("%ld\n", Run.PeakKib);
  return Run.Ok ? 0 : 1;
}

// The peak memory (KiB) of one run of Program with Args, measured from this
// benchmark's --peak helper; -1 when it cannot be had.
inline long PeakOfRun(const std::string &Program, const std::vector<std::string> &Args) {
  std::vector<std::string> HelperArgs = {"--peak", Program};
  HelperArgs.insert(HelperArgs.end(), Args.begin(), Args.end());
  char Self[4096];
  ssize_t Length = ::readlink("/proc/self/exe", Self, sizeof(Self) - 1);
  if (Length <= 0) {
    return -1;
  }
  Self[Length] = 0;
  platform::ToolResult Result = platform::RunTool(Self, HelperArgs);
  return Result.Succeeded() ? std::atol(Result.Output.c_str()) : -1;
}

}  // namespace bench
