// Benchmarks of the recovery image locator, each comparing like with like:
//
//  - whole process against whole process: `fwemu recovery --load 0 --out F`
//    against `mcopy` of the same file out of the same image, both started
//    here the same way (posix_spawn, output to a file beside the images),
//    in pairs A B A B after one warm-up run of each; the median of each
//    side, the median of the per-pair ratios and their spread are printed,
//    with the peak memory of each process. Cases: FAT32 with 4 KiB and with
//    512-byte clusters, a 32 MiB capsule stored contiguously and in 64
//    pieces, a 4 KiB capsule, and a 4 KiB capsule behind 10,000 long names
//    in its folder;
//    The peak memory of a process is taken by a small helper process (this
//    program started with --peak), whose own few megabytes a new process
//    starts from, so that neither side is charged with this program's
//    buffers;
//  - inside one process: the module's LoadRecoveryCapsule of the 32 MiB
//    capsule against a plain pread of the same bytes of the image into the
//    same buffer (the physical floor of the load).
//
// It fails only when a tool fails or a loaded capsule is not the file
// copied in, never on a time.
//   RecoveryLoadBench FWEMU [PAIRS]
//   RecoveryLoadBench --peak PROGRAM ARGS...   (prints the peak KiB of one run)
#include <Bench/Common/BenchSupport.h>
#include <FatRecoveryPei/FatRecoveryPei.h>
#include <FatRecoveryPei/RecoverySearch.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Common/LargeBuffer.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Pei/RecoveryBlockIo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *CapsuleFolder = "::/EFI/KV/BIOS/CURRENT";
constexpr const char *CapsuleDosPath = "::/EFI/KV/BIOS/CURRENT/R07_0245.bin";
constexpr std::size_t LargeCapsuleBytes = 32u << 20;
constexpr std::size_t SmallCapsuleBytes = 4096;
constexpr unsigned LongNames = 10000;
constexpr unsigned Fragments = 64;

bool RunOrSay(const std::string &Program, const std::vector<std::string> &Args) {
  platform::ToolResult Result = platform::RunToolToFile(Program, Args, "/dev/null");
  if (!Result.Succeeded()) {
    std::cerr << Program << " failed: " << Result.Describe() << "\n";
    return false;
  }
  return true;
}

struct Case {
  const char *Name;
  unsigned SectorsPerCluster;
  std::size_t CapsuleBytes;
  bool Fragmented;
  bool ManyNames;
};

constexpr Case Cases[] = {
    {"32 MiB, 4 KiB clusters, contiguous", 8, LargeCapsuleBytes, false, false},
    {"32 MiB, 512-byte clusters, contiguous", 1, LargeCapsuleBytes, false, false},
    {"32 MiB, 4 KiB clusters, 64 pieces", 8, LargeCapsuleBytes, true, false},
    {"32 MiB, 512-byte clusters, 64 pieces", 1, LargeCapsuleBytes, true, false},
    {"4 KiB, 4 KiB clusters", 8, SmallCapsuleBytes, false, false},
    {"4 KiB, 512-byte clusters", 1, SmallCapsuleBytes, false, false},
    {"4 KiB behind 10,000 long names", 8, SmallCapsuleBytes, false, true},
};

// A 300 MiB FAT32 image (room for 65525 clusters of 4 KiB) with the capsule
// in the second recovery folder, as the case asks for it.
bool BuildImage(const Case &Spec, const std::string &Folder, const std::string &Image,
                const std::vector<UINT8> &Capsule) {
  std::string CapsuleFile = Folder + "/capsule.bin";
  if (!bench::WriteFile(CapsuleFile, Capsule) || !platform::CreateSparseImage(Image, 300ull << 20) ||
      !RunOrSay("mkfs.fat", {"-F", "32", "-s", std::to_string(Spec.SectorsPerCluster), Image}) ||
      !RunOrSay("mmd", {"-i", Image, "::/EFI", "::/EFI/KV", "::/EFI/KV/BIOS", CapsuleFolder})) {
    return false;
  }
  if (Spec.Fragmented) {
    // Files of one piece's size, every other one deleted: the capsule
    // fills the holes in turn.
    std::string Piece = Folder + "/piece.bin";
    if (!bench::WriteFile(Piece, std::vector<UINT8>(Spec.CapsuleBytes / Fragments, 0x5A))) {
      return false;
    }
    std::vector<std::string> Copy = {"-i", Image};
    std::vector<std::string> Delete = {"-i", Image};
    for (unsigned Index = 0; Index < 2 * Fragments; Index++) {
      std::string Name = std::string("::/P") + std::to_string(Index);
      if (!RunOrSay("mcopy", {"-i", Image, Piece, Name})) {
        return false;
      }
      if (Index % 2 == 0) {
        Delete.push_back(Name);
      }
    }
    if (!RunOrSay("mdel", Delete)) {
      return false;
    }
  }
  if (Spec.ManyNames) {
    // Names that differ in their first characters keep mtools' short
    // aliases unique without a long search for a free one.
    std::string Names = Folder + "/names";
    std::vector<std::string> Args = {"-i", Image};
    if (::mkdir(Names.c_str(), 0700) != 0) {
      return false;
    }
    for (unsigned Index = 0; Index < LongNames; Index++) {
      char Name[64];
      std::snprintf(Name, sizeof(Name), "%05u-firmware-archive-entry.txt", Index);
      std::string Path = Names + "/" + Name;
      if (!bench::WriteFile(Path, {})) {
        return false;
      }
      Args.push_back(Path);
    }
    Args.push_back(std::string(CapsuleFolder) + "/");
    if (!RunOrSay("mcopy", Args)) {
      return false;
    }
  }
  return RunOrSay("mcopy", {"-i", Image, CapsuleFile, CapsuleDosPath});
}

// The module's load call inside this process against a pread of the same
// bytes of the image, both into the same buffer (its pages already
// touched, so neither pays for them).
bool CompareInProcess(const std::string &Image, const std::vector<UINT8> &Capsule, int Pairs) {
  platform::PeiCore Core;
  Core.SetBootMode(BOOT_IN_RECOVERY_MODE);
  std::vector<UINT8> Record(FirmwareIdMinorOffset + 2, 0);
  std::memcpy(Record.data() + FirmwareIdFamilyOffset, "R07", 3);
  Record[FirmwareIdMajorOffset] = 2;
  Record[FirmwareIdMinorOffset] = 45;
  Core.MapFirmwareIdRecord(0xFFE00000, Record);
  std::string Error;
  auto Device = platform::BlockImageDevice::OpenFile(Image, 512, UsbMassStorage, &Error);
  if (!Device) {
    std::cerr << Error << "\n";
    return false;
  }
  platform::RecoveryBlockIoController Controller;
  platform::BlockImageDevice &Stick = Controller.AddDevice(std::move(Device));
  Stick.KeepRequests = false;
  if (Controller.Install(Core) != EFI_SUCCESS) {
    return false;
  }
  RecoveryPrivate = nullptr;
  BlockCacheReplaceCounter = 0;
  platform::PeimRunner Runner(Core);
  Runner.Run("FatRecoveryPei", FatRecoveryPeiEntry);
  auto *Ppi = static_cast<DeviceRecoveryModuleExPpi *>(Core.FindPpi(EfiPeiDeviceRecoveryModulePpiGuid));
  FatFile *File = nullptr;
  if (Ppi == nullptr || RecoveryPrivate == nullptr || FindRecoveryFile(RecoveryPrivate, 0, 0, &File) != EFI_SUCCESS) {
    std::cerr << "the module finds no capsule\n";
    return false;
  }
  const FatVolume &Volume = RecoveryPrivate->VolumeTable[0];
  UINT64 CapsuleOffset = Volume.DataOffset + static_cast<UINT64>(File->FirstCluster - 2) * Volume.BytesPerCluster;
  CloseFatFile(File);
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *Standard = &Ppi->Standard;

  platform::LargeBuffer Buffer;
  int Fd = ::open(Image.c_str(), O_RDONLY | O_CLOEXEC);
  if (!Buffer.Allocate(Capsule.size()) || Fd < 0) {
    return false;
  }
  std::memset(Buffer.Data(), 0, Capsule.size());
  auto Load = [&](double *Seconds) {
    bench::Clock::time_point Start = bench::Clock::now();
    EFI_STATUS Status = Standard->LoadRecoveryCapsule(Core.Services(), Standard, 0, Buffer.Data());
    *Seconds = std::chrono::duration<double>(bench::Clock::now() - Start).count();
    return Status == EFI_SUCCESS && std::memcmp(Buffer.Data(), Capsule.data(), Capsule.size()) == 0;
  };
  auto Read = [&](double *Seconds) {
    bench::Clock::time_point Start = bench::Clock::now();
    std::size_t Done = 0;
    while (Done < Capsule.size()) {
      ssize_t Got = ::pread(Fd, Buffer.Data() + Done, Capsule.size() - Done, static_cast<off_t>(CapsuleOffset + Done));
      if (Got <= 0) {
        return false;
      }
      Done += static_cast<std::size_t>(Got);
    }
    *Seconds = std::chrono::duration<double>(bench::Clock::now() - Start).count();
    return true;
  };
  bench::Paired Figures;
  bool Ok = bench::RunPaired(Pairs, Load, Read, &Figures);
  ::close(Fd);
  if (!Ok) {
    std::cout << "FAIL: the in-process load did not return the capsule\n";
    return false;
  }
  std::printf("in process, 32 MiB, 4 KiB clusters: LoadRecoveryCapsule %.2f ms, pread of the same bytes %.2f ms, "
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
    std::fprintf(stderr, "usage: RecoveryLoadBench FWEMU [PAIRS]\n");
    return 2;
  }
  const std::string Fwemu = Argv[1];
  int Pairs = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 7;
  if (std::optional<int> Status = bench::MissingPeer({"mkfs.fat", "mmd", "mcopy", "mdel"})) {
    return *Status;
  }
  const std::string Mcopy = platform::FindTool("mcopy");
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  platform::TempDir Scratch("fwbench");
  if (!Scratch.Ok()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  const std::string &Folder = Scratch.Path();
  std::printf("fwemu recovery --load against mcopy, whole processes, %d pairs A B A B: median A, median B, "
              "median ratio A/B (min-max); peak memory of each\n",
              Pairs);
  std::vector<UINT8> LargeCapsule = bench::RandomBytes(LargeCapsuleBytes, 0x9E3779B9);
  std::vector<UINT8> SmallCapsule = bench::RandomBytes(SmallCapsuleBytes, 0x2545F491);
  std::string InProcessImage;
  for (const Case &Spec : Cases) {
    const std::vector<UINT8> &Capsule = Spec.CapsuleBytes == LargeCapsuleBytes ? LargeCapsule : SmallCapsule;
    std::string Image = Folder + "/case" + std::to_string(&Spec - Cases) + ".img";
    if (!BuildImage(Spec, Folder, Image, Capsule)) {
      return 1;
    }
    std::string FwemuOut = Folder + "/fwemu.out";
    std::string McopyOut = Folder + "/mcopy.out";
    const std::vector<std::string> FwemuArgs = {"recovery", "--load", "0", "--out", FwemuOut, Image};
    const std::vector<std::string> McopyArgs = {"-n", "-i", Image, CapsuleDosPath, McopyOut};
    bench::Paired Figures;
    if (!bench::RunPaired(Pairs, bench::ProcessSide(Fwemu, FwemuArgs), bench::ProcessSide(Mcopy, McopyArgs),
                          &Figures)) {
      std::cout << "FAIL: " << Spec.Name << ": fwemu or mcopy failed\n";
      return 1;
    }
    if (platform::ReadFileBytes(FwemuOut) != Capsule || platform::ReadFileBytes(McopyOut) != Capsule) {
      std::cout << "FAIL: " << Spec.Name << ": a copied capsule differs from the file copied in\n";
      return 1;
    }
    long FwemuPeak = bench::PeakOfRun(Fwemu, FwemuArgs);
    long McopyPeak = bench::PeakOfRun(Mcopy, McopyArgs);
    double CapsuleMib = static_cast<double>(Capsule.size()) / (1 << 20);
    std::printf("%-40s fwemu %7.2f ms  mcopy %7.2f ms  ratio %.2f (%.2f-%.2f)  peak fwemu %.1f MiB = capsule + "
                "%.1f MiB, mcopy %.1f MiB\n",
                Spec.Name, Figures.MedianA * 1e3, Figures.MedianB * 1e3, Figures.Ratio, Figures.RatioMin,
                Figures.RatioMax, FwemuPeak / 1024.0, FwemuPeak / 1024.0 - CapsuleMib, McopyPeak / 1024.0);
    std::fflush(stdout);
    if (&Spec == &Cases[0]) {
      InProcessImage = Image;
    } else {
      std::remove(Image.c_str());
    }
  }
  return CompareInProcess(InProcessImage, LargeCapsule, Pairs) ? 0 : 1;
}
