// Serves the hardware instructions a firmware image loaded into this process
// executes, from the emulated platform, without changing the image.
//
// The firmware backend of the hardware facade (Hw/Firmware) emits real
// instructions. In a user process `in`, `out`, `rdmsr` and `wrmsr` raise a
// general-protection fault (SIGSEGV), and `cpuid` silently reads the host's
// processor. While an image is covered, a signal handler decodes the faulting
// instruction; when it lies in the image's code and is one of the forms the
// backend emits, it performs the access through the facade's host backend
// (the same HostPlatform every host build of the modules talks to), writes the
// result into the saved registers and resumes after the instruction.
//
// CPUID does not fault by itself. It is caught, in order of preference, by an
// execute breakpoint (a debug register, through a perf event) on each CPUID
// instruction of the image, or by the kernel's CPUID faulting; where neither
// is available it runs natively and Limitation() says so.
//
// Anything else that faults inside an image (a bad pointer, an instruction
// that is not served) ends the process with a crash report on stderr that
// names the image-relative offset and the instruction bytes. Faults outside
// every covered image are passed to the handler that was installed before
// (the sanitizer's, or the default action): never swallowed.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One instruction form of the facade's firmware backend.
struct FacadeInstruction {
  enum class Kind { In, Out, ReadMsr, WriteMsr, Cpuid };
  Kind Operation;
  UINT8 Width = 0;              // bytes moved by in/out: 1, 2 or 4
  bool ImmediatePort = false;   // port in the instruction (imm8), else in DX
  UINT8 Port = 0;               // the imm8 port
  UINT8 Length = 0;             // instruction length in bytes
};

// Decodes the instruction at Bytes (Available bytes readable there), or
// nothing when it is not exactly one of the forms the facade emits:
//   in  AL/AX/EAX, imm8    E4 ib | 66 E5 ib | E5 ib
//   out imm8, AL/AX/EAX    E6 ib | 66 E7 ib | E7 ib
//   in  AL/AX/EAX, DX      EC    | 66 ED    | ED
//   out DX, AL/AX/EAX      EE    | 66 EF    | EF
//   wrmsr 0F 30, rdmsr 0F 32, cpuid 0F A2
std::optional<FacadeInstruction> DecodeFacadeInstruction(const UINT8 *Bytes, UINTN Available);

// How CPUID in a covered image is served on this machine.
enum class CpuidService {
  NotInImage,   // the image's code holds no CPUID instruction
  Breakpoint,   // execute breakpoints on the image's CPUID instructions
  Faulting,     // the kernel's CPUID faulting (arch_prctl ARCH_SET_CPUID)
  Native,       // neither: CPUID reads the host's processor
};

class ImageInstructionTrap {
 public:
  struct CodeRange {
    const UINT8 *Start;
    UINTN Size;
  };
  // Process exit status after a crash report.
  static constexpr int CrashExitStatus = 70;

  // Covers the image mapped at Base (Size bytes) whose code lies in Code.
  // Nothing and a reason when it cannot (too many images covered at once, a
  // handler that cannot be installed).
  static std::unique_ptr<ImageInstructionTrap> Cover(const UINT8 *Base, UINTN Size, const std::vector<CodeRange> &Code,
                                                     std::string &Error);
  ~ImageInstructionTrap();
  ImageInstructionTrap(const ImageInstructionTrap &) = delete;
  ImageInstructionTrap &operator=(const ImageInstructionTrap &) = delete;

  CpuidService Cpuid() const { return CpuidMode; }
  // What this machine cannot serve for the image (one line), or empty.
  const std::string &Limitation() const { return LimitationText; }

 private:
  ImageInstructionTrap() = default;
  UINTN Slot = 0;
  CpuidService CpuidMode = CpuidService::NotInImage;
  std::vector<int> BreakpointEvents;
  std::string LimitationText;
};

}  // namespace platform
