// Benchmark of a recovery capsule load: a 32 MiB capsule stored contiguously
// on a FAT32 volume made by mkfs.fat and mcopy, loaded by the recovery image
// locator on the emulated platform, beside the same file copied out of the
// image by mcopy and the raw file copied by cat. Prints the times, their
// ratios and the bytes the device was asked for; fails only when the loaded
// capsule is not the file copied in, or a tool fails.
//   RecoveryLoadBench [ROUNDS]
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t CapsuleBytes = 32u << 20;
constexpr const char *CapsuleDosPath = "::/EFI/KV/BIOS/CURRENT/R07_0245.bin";

using platform::FindTool;

// Runs Program with Args (no shell), stdout into Output (or /dev/null).
bool Run(const std::string &Program, const std::vector<std::string> &Args, const std::string &Output = "/dev/null") {
  if (FindTool(Program).empty()) {
    std::cerr << Program << " is not installed\n";
    return false;
  }
  if (!platform::RunToolToFile(Program, Args, Output).Succeeded()) {
    std::cerr << Program << " failed\n";
    return false;
  }
  return true;
}

// The best of Rounds runs of Work, in seconds.
double BestTime(int Rounds, const std::function<bool()> &Work, bool *Ok) {
  double Best = 1e30;
  for (int Round = 0; Round < Rounds; Round++) {
    auto Start = std::chrono::steady_clock::now();
    if (!Work()) {
      *Ok = false;
      return 0;
    }
    std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    Best = std::min(Best, Took.count());
  }
  return Best;
}

struct ModuleLoad {
  std::vector<UINT8> Bytes;
  platform::BlockReadCounters Counters;
  double LoadSeconds = 0;
};

// The module on the image: started as the PEI core starts it, the capsule
// described and loaded through the PPI, and written to Output.
bool LoadWithModule(const std::string &Image, const std::string &Output, ModuleLoad *Result) {
  platform::PeiCore Core;
  Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
  std::vector<UINT8> Record(0x260, 0);
  std::memcpy(Record.data() + 0x240, "R07", 3);
  Record[0x258] = 2;
  Record[0x25A] = 45;
  Core.MapFirmwareIdRecord(0xFFE00000, Record);
  std::string Error;
  auto Device = platform::BlockImageDevice::OpenFile(Image, 512, UsbMassStorage, &Error);
  if (!Device) {
    std::cerr << Error << "\n";
    return false;
  }
  platform::RecoveryBlockIoController Controller;
  platform::BlockImageDevice &Stick = Controller.AddDevice(std::move(Device));
  if (Controller.Install(Core) != EFI_SUCCESS) {
    return false;
  }
  RecoveryPrivate = nullptr;
  BlockCacheReplaceCounter = 0;
  platform::PeimRunner Runner(Core);
  Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  auto *Ppi = static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  if (Ppi == nullptr) {
    return false;
  }
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard = &Ppi->Standard;
  UINTN Size = 0;
  EFI_GUID Type{};
  if (Standard->GetRecoveryCapsuleInfo(Core.Services(), Standard, 0, &Size, &Type) != EFI_SUCCESS) {
    std::cerr << "the module finds no capsule\n";
    return false;
  }
  Result->Bytes.assign(Size, 0);
  Stick.ResetCounters();
  auto Start = std::chrono::steady_clock::now();
  EFI_STATUS Status = Standard->LoadRecoveryCapsule(Core.Services(), Standard, 0, Result->Bytes.data());
  std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
  Result->LoadSeconds = Took.count();
  Result->Counters = Stick.Counters();
  if (Status != EFI_SUCCESS) {
    std::cerr << "the load failed with status 0x" << std::hex << Status << std::dec << "\n";
    return false;
  }
  std::ofstream Out(Output, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Result->Bytes.data()), static_cast<std::streamsize>(Result->Bytes.size()));
  return static_cast<bool>(Out);
}

}  // namespace

int main(int Argc, char **Argv) {
  int Rounds = Argc > 1 ? std::max(1, std::atoi(Argv[1])) : 5;
  for (const char *Tool : {"mkfs.fat", "mmd", "mcopy", "cat"}) {
    if (FindTool(Tool).empty()) {
      std::cout << Tool << " is not installed (run Tools/install-deps.sh); the benchmark compares with it\n";
      const char *Ci = std::getenv("CI");
      return Ci != nullptr && std::string(Ci) == "true" ? 1 : 77;
    }
  }
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  platform::TempDir Scratch("fwbench");
  if (!Scratch.Ok()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::string &Folder = Scratch.Path();

  // A FAT32 volume of 4 KiB clusters, as on a USB stick, holding the capsule.
  std::string Image = Folder + "/stick.img";
  std::string Capsule = Folder + "/capsule.bin";
  std::vector<UINT8> Source(CapsuleBytes);
  UINT32 State = 0x9E3779B9;
  for (UINT8 &Byte : Source) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    Byte = static_cast<UINT8>(State);
  }
  {
    std::ofstream Out(Capsule, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Source.data()), static_cast<std::streamsize>(Source.size()));
    std::ofstream Disk(Image, std::ios::binary);
  }
  std::filesystem::resize_file(Image, 300ull << 20);
  if (!Run("mkfs.fat", {"-F", "32", "-s", "8", Image}) ||
      !Run("mmd", {"-i", Image, "::/EFI", "::/EFI/KV", "::/EFI/KV/BIOS", "::/EFI/KV/BIOS/CURRENT"}) ||
      !Run("mcopy", {"-i", Image, Capsule, CapsuleDosPath})) {
    return 1;
  }

  bool Ok = true;
  ModuleLoad Loaded;
  double ModuleSeconds = BestTime(Rounds, [&] { return LoadWithModule(Image, Folder + "/module.out", &Loaded); }, &Ok);
  double McopySeconds =
      BestTime(Rounds, [&] { return Run("mcopy", {"-n", "-i", Image, CapsuleDosPath, Folder + "/mcopy.out"}); }, &Ok);
  double CatSeconds = BestTime(Rounds, [&] { return Run("cat", {Capsule}, Folder + "/cat.out"); }, &Ok);
  if (!Ok) {
    return 1;
  }
  if (Loaded.Bytes != Source) {
    std::cout << "FAIL: the loaded capsule differs from the file mcopy wrote\n";
    return 1;
  }

  double Mib = static_cast<double>(CapsuleBytes) / (1 << 20);
  std::printf("capsule %zu bytes, FAT32, 4 KiB clusters, contiguous; best of %d rounds\n", CapsuleBytes, Rounds);
  std::printf("module   %.4f s (%.0f MiB/s): start, find, load through the PPI, write out; the load alone %.4f s\n",
              ModuleSeconds, Mib / ModuleSeconds, Loaded.LoadSeconds);
  std::printf("mcopy    %.4f s (%.0f MiB/s)\n", McopySeconds, Mib / McopySeconds);
  std::printf("cat      %.4f s (%.0f MiB/s) of the raw file\n", CatSeconds, Mib / CatSeconds);
  std::printf("ratio    module/mcopy %.2fx (target at most 1.0x), module/cat %.2fx\n", ModuleSeconds / McopySeconds,
              ModuleSeconds / CatSeconds);
  std::printf("device   readblocks %llu calls, %llu bytes = file size + %lld bytes (target at most + 65536)\n",
              static_cast<unsigned long long>(Loaded.Counters.Calls),
              static_cast<unsigned long long>(Loaded.Counters.Bytes),
              static_cast<long long>(Loaded.Counters.Bytes) - static_cast<long long>(CapsuleBytes));
  return 0;
}
