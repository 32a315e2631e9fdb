// The instruction trap of loaded firmware images: the HwProbe test image
// (built by the firmware toolchain with the facade's firmware backend) runs
// its hardware instructions in this process; the emulated platform must see
// each access and the image must get the platform's answers. Faults that are
// not served end the process with a report, inside or outside the image.
#include <Platform/Common/HostTools.h>
#include <Platform/Common/PeImage.h>
#include <Platform/Dxe/DxeBoot.h>
#include <Platform/Dxe/ImageLoader.h>
#include <Tests/Images/HwProbe/HwProbe.h>
#include <gtest/gtest.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::FacadeInstruction;
using Kind = FacadeInstruction::Kind;

// When Decodes is false the fields after it are not compared and hold fillers. Width is in bytes
// and is 0 for instructions that touch no port.
struct DecodeCase {
  const char *Name;
  std::vector<UINT8> Bytes;
  bool Decodes;
  Kind Operation;
  UINT8 Width;
  bool ImmediatePort;
  UINT8 Length;
};

// The operand-size prefix 0x66 turns the 4-byte port forms into 2-byte ones and adds one to the
// length: E5 80 is width 4, length 2, and 66 E5 80 is width 2, length 3. In front of a byte form,
// doubled, or before a two-byte opcode it must not decode.
const DecodeCase kDecodeCases[] = {
    {"in al, imm8", {0xE4, 0x80}, true, Kind::In, 1, true, 2},
    {"in ax, imm8", {0x66, 0xE5, 0x80}, true, Kind::In, 2, true, 3},
    {"in eax, imm8", {0xE5, 0x80}, true, Kind::In, 4, true, 2},
    {"out imm8, al", {0xE6, 0x80}, true, Kind::Out, 1, true, 2},
    {"out imm8, ax", {0x66, 0xE7, 0x80}, true, Kind::Out, 2, true, 3},
    {"out imm8, eax", {0xE7, 0x80}, true, Kind::Out, 4, true, 2},
    {"in al, dx", {0xEC}, true, Kind::In, 1, false, 1},
    {"in ax, dx", {0x66, 0xED}, true, Kind::In, 2, false, 2},
    {"in eax, dx", {0xED}, true, Kind::In, 4, false, 1},
    {"out dx, al", {0xEE}, true, Kind::Out, 1, false, 1},
    {"out dx, ax", {0x66, 0xEF}, true, Kind::Out, 2, false, 2},
    {"out dx, eax", {0xEF}, true, Kind::Out, 4, false, 1},
    {"wrmsr", {0x0F, 0x30}, true, Kind::WriteMsr, 0, false, 2},
    {"rdmsr", {0x0F, 0x32}, true, Kind::ReadMsr, 0, false, 2},
    {"cpuid", {0x0F, 0xA2}, true, Kind::Cpuid, 0, false, 2},
    {"operand-size prefix on a byte form", {0x66, 0xEC}, false, Kind::In, 0, false, 0},
    {"REX prefix", {0x48, 0xED}, false, Kind::In, 0, false, 0},
    {"two prefixes", {0x66, 0x66, 0xED}, false, Kind::In, 0, false, 0},
    {"prefixed rdmsr", {0x66, 0x0F, 0x32}, false, Kind::In, 0, false, 0},
    {"immediate port cut off", {0xE4}, false, Kind::In, 0, false, 0},
    {"two-byte opcode cut off", {0x0F}, false, Kind::In, 0, false, 0},
    {"prefix alone", {0x66}, false, Kind::In, 0, false, 0},
    {"rdtsc", {0x0F, 0x31}, false, Kind::In, 0, false, 0},
    {"hlt", {0xF4}, false, Kind::In, 0, false, 0},
    {"ud2", {0x0F, 0x0B}, false, Kind::In, 0, false, 0},
    {"string out", {0x6E}, false, Kind::In, 0, false, 0},
    {"nothing", {}, false, Kind::In, 0, false, 0},
};

TEST(FacadeInstructionDecodeTest, OnlyTheBackendsFormsDecode) {
  for (const DecodeCase &Case : kDecodeCases) {
    auto Found = platform::DecodeFacadeInstruction(Case.Bytes.data(), Case.Bytes.size());
    // Has to stop on a mismatch, because the lines below read through Found.
    ASSERT_EQ(Found.has_value(), Case.Decodes) << Case.Name;
    if (!Found) {
      continue;
    }
    EXPECT_EQ(Found->Operation, Case.Operation) << Case.Name;
    EXPECT_EQ(Found->Width, Case.Width) << Case.Name;
    EXPECT_EQ(Found->ImmediatePort, Case.ImmediatePort) << Case.Name;
    EXPECT_EQ(Found->Length, Case.Length) << Case.Name;
    // The bytes carry a port number in the immediate forms, 0x80 in each such case. The other port
    // forms take it from DX at run time, so there is nothing to compare.
    if (Case.ImmediatePort) {
      EXPECT_EQ(Found->Port, 0x80) << Case.Name;
    }
  }
}

// ---- the probe image ----------------------------------------------------------------------

constexpr UINT16 DxPort = 0x1F0;  // above 0xFF: only the DX forms reach it

// One call of a port hook. For a read, Value is the full 32 bits the hook returned, before the
// image gets its cut to Width.
struct PortAccess {
  UINT16 Port;
  bool Write;
  UINTN Width;
  UINT32 Value;
  bool operator==(const PortAccess &) const = default;
};

// Lets a failed comparison of access lists print readable entries instead of raw bytes.
std::ostream &operator<<(std::ostream &Out, const PortAccess &Access) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), "%s port 0x%X width %zu value 0x%X", Access.Write ? "out" : "in", Access.Port,
                static_cast<size_t>(Access.Width), Access.Value);
  return Out << Text;
}

class ImageInstructionTrapTest : public ::testing::Test {
 protected:
  // Loads the image, hooks both probe ports and publishes Record, in that order, before any test
  // runs the image. A failure or skip here keeps the test body from running.
  void SetUp() override {
    const std::string Path = HW_PROBE_IMAGE;
    if (!std::filesystem::exists(Path)) {
      // On a CI machine a missing image is a failure, so these tests cannot drop out unnoticed
      // there; elsewhere it is a skip.
      const char *Ci = std::getenv("CI");
      if (Ci != nullptr && std::string(Ci) == "true") {
        FAIL() << Path << " was not built (the full build makes it)";
      }
      GTEST_SKIP() << Path << " was not built; run the full build first";
    }
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error);
    ASSERT_TRUE(Bytes.has_value()) << Error;
    Image = platform::LoadedImage::Load(*Bytes, Error);
    ASSERT_NE(Image, nullptr) << Error;
    for (UINT16 Port : {DxPort, static_cast<UINT16>(HwProbeImmediatePort)}) {
      Boot.Host.HookPort(
          Port,
          [this, Port](UINTN Width) -> UINT32 {
            // The low byte tells which access this was: the width joined with 0x10 for the DX port
            // or 0x20 for the immediate one. A 2-byte read through DX returns 0x89ABCD12. The
            // upper bytes show whether the image got its value cut to the right width.
            UINT32 Value = 0x89ABCD00u | static_cast<UINT32>(Width) | (Port == DxPort ? 0x10 : 0x20);
            Accesses.push_back({Port, false, Width, Value});
            return Value;
          },
          [this, Port](UINTN Width, UINT32 Value) { Accesses.push_back({Port, true, Width, Value}); });
    }
    EFI_HANDLE Handle = nullptr;
    // Publishes the address of Record itself, so the test and the image work on the same memory:
    // inputs set before a run are seen by the image, and its results can be read afterwards.
    ASSERT_EQ(Boot.Core.InstallProtocol(&Handle, &HwProbeRecordGuid, EFI_NATIVE_INTERFACE, &Record), EFI_SUCCESS);
  }

  // An entry that does not return a status comes out as EFI_ABORTED, so a check for EFI_SUCCESS
  // also covers that the image returned normally.
  EFI_STATUS Run(UINT32 Action) {
    Record.Action = Action;
    return Boot.RunEntry(Image->Entry()).value_or(EFI_ABORTED);
  }

  // The subtraction is unsigned: an address below the image base wraps to a huge offset, which a
  // comparison with the image size then catches.
  UINT64 ImageOffset(UINT64 Address) const { return Address - reinterpret_cast<UINT64>(Image->Base()); }

  // The crash report's text for a fault at Offset, as a regular expression.
  std::string ReportFor(const char *Signal, UINT64 Offset, const char *Reason) const {
    // Parentheses of the report are escaped because the text is matched as a regular expression.
    // Reason is inserted as it is, so callers must escape their own.
    char Where[32];
    std::snprintf(Where, sizeof(Where), "0x%llx", static_cast<unsigned long long>(Offset));
    std::string Text = std::string("the firmware image crashed: ") + Signal + " at image offset " + Where +
                       " \\(address 0x[0-9a-f]+\\), instruction bytes";
    // Takes the expected instruction bytes from the loaded image in memory, at most 16 and none
    // past its end, so a fault near the end expects a shorter list.
    const auto *Bytes = static_cast<const UINT8 *>(Image->Base()) + Offset;
    for (UINT64 I = 0; I < 16 && Offset + I < Image->Size(); I++) {
      char Byte[4];
      std::snprintf(Byte, sizeof(Byte), " %02x", Bytes[I]);
      Text += Byte;
    }
    return Text + ": " + Reason;
  }

  // Members are destroyed in reverse order, so the image is unloaded while the emulated platform
  // still exists.
  platform::DxeBoot Boot;
  std::unique_ptr<platform::LoadedImage> Image;
  HW_PROBE_RECORD Record{};
  std::vector<PortAccess> Accesses;
};

TEST_F(ImageInstructionTrapTest, PortsAndMsrsReachTheEmulatedPlatform) {
  Record.DxPort = DxPort;
  // Each width takes the low end of this value: 0xEF, 0xBEEF and 0xDEADBEEF. The bytes differ, so
  // a wrong width or byte order shows.
  Record.OutValue = 0xDEADBEEF;
  Record.MsrIndex = 0x8B;
  Record.WriteMsrIndex = 0x1B0;
  Record.WriteMsrValue = 0x1122334455667788;
  Boot.Host.Msrs[0x8B] = 0x000000A700000000;
  ASSERT_EQ(Run(HwProbePortsAndMsrs), EFI_SUCCESS);
  // Shows that the image really carried out the requested action, which a returned success alone
  // does not prove.
  ASSERT_EQ(Record.Done, HwProbePortsAndMsrs);

  const UINT16 Imm = HwProbeImmediatePort;
  // The order matters as well as the values: reads before writes, widths rising, the DX port
  // before the immediate one. A lost, repeated or swapped access makes the lists differ.
  const std::vector<PortAccess> Expected = {
      {DxPort, false, 1, 0x89ABCD11}, {DxPort, false, 2, 0x89ABCD12}, {DxPort, false, 4, 0x89ABCD14},
      {DxPort, true, 1, 0xEF},        {DxPort, true, 2, 0xBEEF},      {DxPort, true, 4, 0xDEADBEEF},
      {Imm, false, 1, 0x89ABCD21},    {Imm, false, 2, 0x89ABCD22},    {Imm, false, 4, 0x89ABCD24},
      {Imm, true, 1, 0xEF},           {Imm, true, 2, 0xBEEF},         {Imm, true, 4, 0xDEADBEEF},
  };
  EXPECT_EQ(Accesses, Expected);
  // The image got each read cut to its width.
  EXPECT_EQ(Record.InDx[0], 0x11u);
  EXPECT_EQ(Record.InDx[1], 0xCD12u);
  EXPECT_EQ(Record.InDx[2], 0x89ABCD14u);
  EXPECT_EQ(Record.InImmediate[0], 0x21u);
  EXPECT_EQ(Record.InImmediate[1], 0xCD22u);
  EXPECT_EQ(Record.InImmediate[2], 0x89ABCD24u);
  EXPECT_EQ(Record.MsrValue, 0x000000A700000000u);
  // The written value must land in the emulated platform's table, and with all 64 bits, since its
  // two halves differ.
  EXPECT_EQ(Boot.Host.Msrs[0x1B0], 0x1122334455667788u);
}

TEST_F(ImageInstructionTrapTest, CmosIndexPortServesTheEmulatedBank) {
  Boot.Cmos.Index = 0x15;
  // Points the DX accesses at the CMOS index port, so they are answered by the emulated bank and
  // not by the hooks from SetUp.
  Record.DxPort = platform::UpperCmos::IndexPort;
  Record.OutValue = 0x6B;
  ASSERT_EQ(Run(HwProbePortsAndMsrs), EFI_SUCCESS);
  // The probe reads before it writes, so it still sees the 0x15 set above. 0x6B fits in a byte, so
  // the 1-, 2- and 4-byte writes all select the same index.
  EXPECT_EQ(Record.InDx[0], 0x15u) << "the index port reads back the selected index";
  EXPECT_EQ(Boot.Cmos.Index, 0x6B);
}

TEST_F(ImageInstructionTrapTest, CpuidComesFromTheEmulatedPlatform) {
  // With native CPUID the image gets the real processor's answers and the values below could not
  // appear; Limitation gives the reason for the skip.
  if (Image->Trap().Cpuid() == platform::CpuidService::Native) {
    GTEST_SKIP() << Image->Trap().Limitation();
  }
  EXPECT_NE(Image->Trap().Cpuid(), platform::CpuidService::NotInImage);
  // Four different values, so registers handed back in the wrong order are noticed.
  Boot.Host.SetCpuid(0x40000123, 5, {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10});
  Record.CpuidLeaf = 0x40000123;
  Record.CpuidSubLeaf = 5;
  ASSERT_EQ(Run(HwProbeCpuid), EFI_SUCCESS);
  EXPECT_EQ(Record.Cpuid.Eax, 0x01020304u);
  EXPECT_EQ(Record.Cpuid.Ebx, 0x05060708u);
  EXPECT_EQ(Record.Cpuid.Ecx, 0x090A0B0Cu);
  EXPECT_EQ(Record.Cpuid.Edx, 0x0D0E0F10u);
  // Twice: the breakpoint stays armed after serving once.
  Record.CpuidSubLeaf = 6;
  ASSERT_EQ(Run(HwProbeCpuid), EFI_SUCCESS);
  // Nothing was set for subleaf 6, so the platform answers zero. Subleaf 5 gave 0x01020304, so a
  // result left over from the first run would fail here.
  EXPECT_EQ(Record.Cpuid.Eax, 0u);
}

// Execute breakpoints on addresses that never run, holding every free debug
// register for as long as the object lives.
class DebugRegisterHog {
 public:
  DebugRegisterHog() {
    // More tries than an x86 processor has debug address registers, which is four; the loop stops
    // at the first one refused.
    for (int I = 0; I < 8; I++) {
      perf_event_attr Attributes{};
      Attributes.type = PERF_TYPE_BREAKPOINT;
      Attributes.size = sizeof(Attributes);
      Attributes.bp_type = HW_BREAKPOINT_X;
      // A different address for each event, all within or just after a function that is not
      // called. Taking its address is enough to occupy a register.
      Attributes.bp_addr = reinterpret_cast<UINTN>(&NeverRuns) + I;
      // The kernel expects this length for execute breakpoints.
      Attributes.bp_len = sizeof(long);
      Attributes.sample_period = 1;
      // Leaving out kernel and hypervisor asks for less, which matters where unprivileged use of
      // perf events is restricted.
      Attributes.exclude_kernel = 1;
      Attributes.exclude_hv = 1;
      // Process 0 and CPU -1 mean the calling thread on whichever CPU it runs, so the registers
      // are taken for the thread that loads the image later.
      int Event = static_cast<int>(syscall(SYS_perf_event_open, &Attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
      // Reached when no register is left, but also when the machine or its settings allow no
      // breakpoints. In that case Held stays 0 and the test skips.
      if (Event < 0) {
        break;
      }
      Events.push_back(Event);
    }
  }
  ~DebugRegisterHog() {
    // Closing the descriptors gives the debug registers back to later tests.
    for (int Event : Events) {
      close(Event);
    }
  }
  UINTN Held() const { return Events.size(); }

 private:
  static void NeverRuns() {}
  std::vector<int> Events;
};

// Runs CPUID in the test program, outside the image. ECX goes in as 0 because some leaves take a
// subleaf there, and all four registers are declared as outputs because the instruction overwrites
// them.
CPUID_REGISTERS HostCpuid(UINT32 Leaf) {
  CPUID_REGISTERS Value{Leaf, 0, 0, 0};
  __asm__ __volatile__("cpuid" : "+a"(Value.Eax), "=b"(Value.Ebx), "+c"(Value.Ecx), "=d"(Value.Edx));
  return Value;
}

TEST(ImageInstructionTrapFallbackTest, WithoutFreeDebugRegistersCpuidFallsBack) {
  const std::string Path = HW_PROBE_IMAGE;
  if (!std::filesystem::exists(Path)) {
    GTEST_SKIP() << Path << " was not built";
  }
  // Has to be read before the image is loaded, to serve as the processor's own answer for the
  // comparison at the end.
  const CPUID_REGISTERS VendorBefore = HostCpuid(0);
  // Must exist before the image is loaded, so that no debug register is free when the trap is set
  // up. It holds them until the test ends.
  DebugRegisterHog Hog;
  if (Hog.Held() == 0) {
    GTEST_SKIP() << "no execute breakpoints on this machine: the fallback is what every run gets";
  }
  platform::DxeBoot Boot;
  HW_PROBE_RECORD Record{};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Boot.Core.InstallProtocol(&Handle, &HwProbeRecordGuid, EFI_NATIVE_INTERFACE, &Record), EFI_SUCCESS);
  std::string Error;
  auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error);
  ASSERT_TRUE(Bytes.has_value()) << Error;
  auto Image = platform::LoadedImage::Load(*Bytes, Error);
  ASSERT_NE(Image, nullptr) << Error;
  // Guards the setup: if the trap still got a breakpoint, the rest would not exercise the
  // fallback.
  ASSERT_NE(Image->Trap().Cpuid(), platform::CpuidService::Breakpoint) << Hog.Held() << " debug registers held";

  // Set for subleaf 0, which is what the zeroed Record asks for.
  Boot.Host.SetCpuid(0x40000123, 0, {0x11, 0x22, 0x33, 0x44});
  Record.Action = HwProbeCpuid;
  Record.CpuidLeaf = 0x40000123;
  ASSERT_EQ(Boot.RunEntry(Image->Entry()), EFI_SUCCESS);
  // The image reading the real processor is an accepted outcome as long as the trap says so; the
  // values it got are not checked then.
  if (Image->Trap().Cpuid() == platform::CpuidService::Native) {
    EXPECT_NE(Image->Trap().Limitation().find("CPUID in the firmware image reads this host's processor"),
              std::string::npos)
        << Image->Trap().Limitation();
    return;
  }
  // CPUID faulting: the image gets the platform's values, the rest of the
  // process still gets the processor's.
  EXPECT_EQ(Image->Trap().Cpuid(), platform::CpuidService::Faulting);
  EXPECT_TRUE(Image->Trap().Limitation().empty());
  EXPECT_EQ(Record.Cpuid.Ebx, 0x22u);
  // Leaf 0 returns the vendor name in EBX, EDX and ECX. Unchanged values show that CPUID outside
  // the image is not answered with the emulated platform's data.
  const CPUID_REGISTERS VendorDuring = HostCpuid(0);
  EXPECT_EQ(VendorDuring.Ebx, VendorBefore.Ebx);
  EXPECT_EQ(VendorDuring.Ecx, VendorBefore.Ecx);
  EXPECT_EQ(VendorDuring.Edx, VendorBefore.Edx);
}

// Signal and Reason go into the regular expression made by ReportFor, which is why parentheses in
// Reason are escaped.
struct FaultCase {
  const char *Name;
  UINT32 Action;
  const char *Signal;
  const char *Reason;
};

const FaultCase kFaultCases[] = {
    {"store through a bad pointer", HwProbeStoreThrough, "SIGSEGV", "a fault of the image itself \\(access to 0x10\\)"},
    {"a privileged instruction the facade never emits", HwProbeHalt, "SIGSEGV",
     "general-protection fault of an instruction the emulated platform does not serve"},
    {"an undefined instruction", HwProbeUndefined, "SIGILL", "a fault of the image itself"},
};

TEST_F(ImageInstructionTrapTest, FaultsInsideTheImageEndInACrashReport) {
  Record.BadAddress = 0x10;
  for (const FaultCase &Case : kFaultCases) {
    // Two runs for each fault: with LocateOnly set the image returns normally and leaves the
    // address of the faulting instruction in FaultSite; with it cleared the fault really happens.
    // The expected offset is thus known without fixing it in the test.
    Record.LocateOnly = 1;
    ASSERT_EQ(Run(Case.Action), EFI_SUCCESS) << Case.Name;
    const UINT64 Site = ImageOffset(Record.FaultSite);
    // Also protects ReportFor, which reads the image's memory at this offset.
    ASSERT_LT(Site, Image->Size()) << Case.Name;
    Record.LocateOnly = 0;
    // The faulting run happens in a child process, so the exit ends that child and the loop goes
    // on to the next case with the image still loaded here.
    EXPECT_EXIT(Run(Case.Action), ::testing::ExitedWithCode(platform::ImageInstructionTrap::CrashExitStatus),
                ReportFor(Case.Signal, Site, Case.Reason))
        << Case.Name;
  }
}

// With the stack used up, a signal handler has no room on it, so a report can come out only if the
// handler runs on an alternate stack. The faulting offset and address are not known beforehand,
// and the pattern accepts any.
TEST_F(ImageInstructionTrapTest, AnImageThatOverrunsItsStackIsReported) {
  EXPECT_EXIT(Run(HwProbeOverflowStack),
              ::testing::ExitedWithCode(platform::ImageInstructionTrap::CrashExitStatus),
              "the firmware image crashed: SIGSEGV at image offset 0x[0-9a-f]+ .*a fault of the image itself "
              "\\(access to 0x[0-9a-f]+\\)");
}

// Outside the image the trap serves nothing: the fault goes on to the handler
// before it (the sanitizer's) or kills the process.
constexpr const char *kNotSwallowed = "outside the loaded firmware images|AddressSanitizer: SEGV";

TEST_F(ImageInstructionTrapTest, FaultsOutsideTheImageAreNotSwallowed) {
  // The same kind of bad store as in the image's own case, but made by the test program, so it
  // must not be reported as the image's crash.
  EXPECT_DEATH(*reinterpret_cast<volatile UINT32 *>(UINTN{0x10}) = 1, kNotSwallowed);
  // An instruction form the decoder accepts. It must still not be served, because where the
  // instruction lies decides and not what it is. In user mode it raises a protection fault.
  EXPECT_DEATH(__asm__ __volatile__("outb %%al, $0x80" : : "a"(0)), kNotSwallowed);
}

TEST(ImageInstructionTrapLifetimeTest, UnloadingTheImageRestoresTheHandlersBefore) {
  const std::string Path = HW_PROBE_IMAGE;
  if (!std::filesystem::exists(Path)) {
    GTEST_SKIP() << Path << " was not built";
  }
  struct sigaction Before {};
  // A null new action only reads the current handler. Both this and the alternate stack must be
  // saved before the first image is loaded.
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &Before), 0);
  stack_t StackBefore{};
  ASSERT_EQ(sigaltstack(nullptr, &StackBefore), 0);
  std::string Error;
  auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error);
  ASSERT_TRUE(Bytes.has_value()) << Error;
  {
    // Two images overlap in time to show that the handler belongs to both: unloading the first
    // must leave it in place, and the end of this block unloads the second and must bring the old
    // one back.
    auto First = platform::LoadedImage::Load(*Bytes, Error);
    ASSERT_NE(First, nullptr) << Error;
    auto Second = platform::LoadedImage::Load(*Bytes, Error);
    ASSERT_NE(Second, nullptr) << Error;
    struct sigaction During {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &During), 0);
    EXPECT_NE(reinterpret_cast<void *>(During.sa_sigaction), reinterpret_cast<void *>(Before.sa_sigaction));
    First.reset();
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &During), 0);
    EXPECT_NE(reinterpret_cast<void *>(During.sa_sigaction), reinterpret_cast<void *>(Before.sa_sigaction))
        << "the second image is still covered";
  }
  struct sigaction After {};
  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &After), 0);
  EXPECT_EQ(reinterpret_cast<void *>(After.sa_sigaction), reinterpret_cast<void *>(Before.sa_sigaction));
  constexpr int Restorer = 0x04000000;  // added by the C library on every sigaction
  // The flag is masked on both sides, since a restored action went through the C library once more
  // and may carry the bit where the saved one did not.
  EXPECT_EQ(After.sa_flags & ~Restorer, Before.sa_flags & ~Restorer);
  stack_t StackAfter{};
  ASSERT_EQ(sigaltstack(nullptr, &StackAfter), 0);
  // The alternate signal stack belongs to the thread's state too: a pointer left behind would
  // outlast the image it was set up for.
  EXPECT_EQ(StackAfter.ss_sp, StackBefore.ss_sp);
  EXPECT_EQ(StackAfter.ss_flags, StackBefore.ss_flags);
}

}  // namespace
