// A trapped hardware instruction of a loaded firmware image costs a signal
// delivery and a return to user mode on top of the emulated access. This
// measures, per instruction, the HwProbe image's port and MSR round (12 port
// accesses, rdmsr, wrmsr, all trapped) and its CPUID, against the same
// accesses made through the facade's host backend directly (what the host
// build of a module does), and prints the ratios. It fails only when the
// image does not get the platform's answers, never on a time.
#include <Hw/HwAccess.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Common/PeImage.h>
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/ImageLoader.h>
#include <Tests/Images/HwProbe/HwProbe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT16 Port = 0x1F0;
constexpr double InstructionsPerRound = 14;

double NanosecondsEach(Clock::duration Elapsed, double Count) {
  return std::chrono::duration<double, std::nano>(Elapsed).count() / Count;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: ImageTrapBench HWPROBE_IMAGE [ROUNDS]\n");
    return 2;
  }
  size_t Rounds = Argc > 2 ? std::strtoul(Argv[2], nullptr, 10) : 2000;
  Rounds = Rounds == 0 ? 1 : Rounds;
  std::string Error;
  auto Bytes = platform::ReadWholeFile(Argv[1], platform::MaxPeImageFileBytes, Error);
  std::unique_ptr<platform::LoadedImage> Image;
  if (Bytes) {
    Image = platform::LoadedImage::Load(*Bytes, Error);
  }
  if (!Image) {
    std::fprintf(stderr, "ImageTrapBench: %s: %s\n", Argv[1], Error.c_str());
    return 1;
  }
  platform::DxeBoot Boot;
  HW_PROBE_RECORD Record{};
  EFI_HANDLE Handle = nullptr;
  Boot.Core.InstallProtocol(&Handle, &HwProbeRecordGuid, EFI_NATIVE_INTERFACE, &Record);
  Boot.Host.Msrs[0x8B] = 0x1234;
  Boot.Host.SetCpuid(1, 1, {1, 2, 3, 4});
  Record.DxPort = Port;
  Record.MsrIndex = 0x8B;
  Record.WriteMsrIndex = 0x1B0;
  Record.CpuidLeaf = 1;
  Record.CpuidSubLeaf = 1;
  Boot.Start();

  auto RunImage = [&](UINT32 Action) {
    Record.Action = Action;
    return Image->Entry()(Boot.ImageHandle, Boot.Core.SystemTable());
  };
  // The image's round.
  auto Start = Clock::now();
  for (size_t I = 0; I < Rounds; I++) {
    Record.WriteMsrValue = I;
    if (RunImage(HwProbePortsAndMsrs) != EFI_SUCCESS || Record.MsrValue != 0x1234 || Boot.Host.Msrs[0x1B0] != I) {
      std::fprintf(stderr, "ImageTrapBench: the image did not get the platform's answers\n");
      return 1;
    }
  }
  const double Trapped = NanosecondsEach(Clock::now() - Start, Rounds * InstructionsPerRound);

  // The same accesses through the host backend.
  volatile UINT32 Sink = 0;
  Start = Clock::now();
  for (size_t I = 0; I < Rounds; I++) {
    Sink = Sink + IoRead8(Port) + IoRead16(Port) + IoRead32(Port);
    IoWrite8(Port, 1);
    IoWrite16(Port, 1);
    IoWrite32(Port, 1);
    Sink = Sink + IoRead8(HwProbeImmediatePort) + IoRead16(HwProbeImmediatePort) + IoRead32(HwProbeImmediatePort);
    IoWrite8(HwProbeImmediatePort, 1);
    IoWrite16(HwProbeImmediatePort, 1);
    IoWrite32(HwProbeImmediatePort, 1);
    Sink = Sink + static_cast<UINT32>(ReadMsr(0x8B));
    WriteMsr(0x1B0, I);
  }
  const double Direct = NanosecondsEach(Clock::now() - Start, Rounds * InstructionsPerRound);
  std::printf("port/MSR instruction: trapped %.0f ns, host backend %.0f ns, ratio %.1f\n", Trapped, Direct,
              Trapped / Direct);

  if (Image->Trap().Cpuid() == platform::CpuidService::Native) {
    std::printf("cpuid: not trapped on this machine (%s)\n", Image->Trap().Limitation().c_str());
    return 0;
  }
  Start = Clock::now();
  for (size_t I = 0; I < Rounds; I++) {
    if (RunImage(HwProbeCpuid) != EFI_SUCCESS || Record.Cpuid.Ebx != 2) {
      std::fprintf(stderr, "ImageTrapBench: the image's CPUID did not get the platform's answer\n");
      return 1;
    }
  }
  const double TrappedCpuid = NanosecondsEach(Clock::now() - Start, Rounds);
  Start = Clock::now();
  for (size_t I = 0; I < Rounds; I++) {
    Sink = Sink + ReadCpuid(1, 1).Ebx;
  }
  const double DirectCpuid = NanosecondsEach(Clock::now() - Start, Rounds);
  std::printf("cpuid (%s): trapped %.0f ns, host backend %.0f ns, ratio %.1f\n",
              Image->Trap().Cpuid() == platform::CpuidService::Breakpoint ? "breakpoint" : "faulting", TrappedCpuid,
              DirectCpuid, TrappedCpuid / DirectCpuid);
  return 0;
}
