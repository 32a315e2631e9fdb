/*
 * Lets firmware code run natively while its port, MSR and CPUID instructions are served by the
 * emulated platform. Cover records an image in a fixed table and, for the first image, installs
 * the signal handlers; it also arranges for CPUID to trap, by debug registers or else by CPUID
 * faulting. When an instruction traps, OnSignal finds the image, decodes the bytes at RIP, has
 * Perform carry out the access and resumes behind the instruction. Other faults inside an image
 * end the process with a report, while faults outside go to the earlier handlers. Destroying the
 * trap object undoes its share, and the last one removes the handlers.
 */
#include "ImageInstructionTrap.h"

#include <Hw/HwAccess.h>
#include <asm/prctl.h>
#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef TRAP_PERF
#define TRAP_PERF 6  // si_code of a perf event's SIGTRAP (Linux 5.13)
#endif

namespace platform {

// Reads no more than Available bytes and returns nothing for an instruction that is cut short or
// not served, so it can be used right up to the end of a code range.
std::optional<FacadeInstruction> DecodeFacadeInstruction(const UINT8 *Bytes, UINTN Available) {
  using Kind = FacadeInstruction::Kind;
  if (Available == 0) {
    return std::nullopt;
  }
  // The only prefix the backend emits: operand size 16 on the wide in/out forms.
  const bool OperandSize16 = Bytes[0] == 0x66;
  const UINTN At = OperandSize16 ? 1 : 0;
  if (At >= Available) {
    return std::nullopt;
  }
  const UINT8 Opcode = Bytes[At];
  FacadeInstruction Found{};
  switch (Opcode) {
    case 0xE4: case 0xE5: case 0xE6: case 0xE7:
    case 0xEC: case 0xED: case 0xEE: case 0xEF: {
      // The opcode bits carry the form: bit 0 wide, bit 1 out, bit 3 port in DX. E6 80 is a
      // one-byte out to immediate port 0x80, length 2; 66 ED is a two-byte in from DX, also length
      // 2.
      const bool Wide = (Opcode & 1) != 0;
      if (OperandSize16 && !Wide) {
        return std::nullopt;
      }
      Found.Operation = (Opcode & 2) != 0 ? Kind::Out : Kind::In;
      Found.Width = !Wide ? 1 : OperandSize16 ? 2 : 4;
      Found.ImmediatePort = (Opcode & 8) == 0;
      Found.Length = static_cast<UINT8>(At + 1);
      if (Found.ImmediatePort) {
        if (At + 1 >= Available) {
          return std::nullopt;
        }
        Found.Port = Bytes[At + 1];
        Found.Length++;
      }
      return Found;
    }
    case 0x0F:
      // No prefix is accepted here, so the second opcode byte is at index 1 and the length is 2.
      if (OperandSize16 || Available < 2) {
        return std::nullopt;
      }
      Found.Length = 2;
      switch (Bytes[1]) {
        case 0x30: Found.Operation = Kind::WriteMsr; return Found;
        case 0x32: Found.Operation = Kind::ReadMsr; return Found;
        case 0xA2: Found.Operation = Kind::Cpuid; return Found;
        default: return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

namespace {

// Fixed limits keep the table in static storage, where the signal handler can read it without
// allocation or locks.
constexpr UINTN MaxImages = 8;
constexpr UINTN MaxCodeRanges = 8;
constexpr UINTN MaxBreakpoints = 4;  // debug registers of the processor
constexpr UINTN AltStackSize = 256 * 1024;
constexpr int TrappedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// What the handler reads. It runs on the thread that faulted, synchronously
// with the image's code, so the table only changes between image calls.
struct CoveredImage {
  // Says whether the other fields are valid. Cover sets it after filling them, and the handler
  // tests it before using them.
  volatile sig_atomic_t InUse;
  const UINT8 *Base;
  UINTN Size;
  UINTN CodeCount;
  ImageInstructionTrap::CodeRange Code[MaxCodeRanges];
};
CoveredImage Covered[MaxImages];
// The handlers are installed when this leaves zero and removed when it returns to zero.
UINTN CoveredCount = 0;
// Counts the debug registers used by all covered images together, since they share one set.
UINTN BreakpointsInUse = 0;
// CPUID faulting is one switch for the thread, so it stays on until the last image that needs it
// is gone.
UINTN FaultingUsers = 0;
volatile sig_atomic_t CpuidFaultingOn = 0;
// Indexed by signal number; only the entries for TrappedSignals are filled.
struct sigaction PreviousActions[NSIG];
stack_t PreviousAltStack;
void *AltStack = nullptr;

// The kernel's argument says whether CPUID is allowed, so turning faulting on passes 0. The
// setting applies to the calling thread.
bool SetCpuidFaulting(bool On) { return syscall(SYS_arch_prctl, ARCH_SET_CPUID, On ? 0 : 1) == 0; }

// ---- output that is safe in the handler: no allocation, no stdio ----------

class ReportLine {
 public:
  ReportLine &Text(const char *S) {
    // Stops one byte short of the buffer's end, which leaves room for the newline that Emit adds.
    // Longer text is cut off.
    while (*S != '\0' && Used < sizeof(Buffer) - 1) {
      Buffer[Used++] = *S++;
    }
    return *this;
  }
  ReportLine &Hex(UINT64 Value, UINTN MinDigits = 1) {
    char Digits[16];
    UINTN Count = 0;
    // The digits are produced lowest first and copied out in reverse. The loop runs at least once,
    // so 0 prints as "0"; with MinDigits 2, 0xF prints as "0f". MinDigits must not exceed 16, the
    // size of Digits.
    do {
      Digits[Count++] = "0123456789abcdef"[Value & 0xF];
      Value >>= 4;
    } while (Value != 0 || Count < MinDigits);
    while (Count > 0 && Used < sizeof(Buffer) - 1) {
      Buffer[Used++] = Digits[--Count];
    }
    return *this;
  }
  void Emit() {
    Buffer[Used++] = '\n';
    UINTN Done = 0;
    while (Done < Used) {
      // write may take only part of the line, so the rest is sent again. An interrupted call is
      // retried; on other failures the report is given up.
      ssize_t Written = write(STDERR_FILENO, Buffer + Done, Used - Done);
      if (Written <= 0) {
        if (Written < 0 && errno == EINTR) {
          continue;
        }
        return;
      }
      Done += static_cast<UINTN>(Written);
    }
  }

 private:
  char Buffer[512];
  UINTN Used = 0;
};

const char *SignalName(int Signal) {
  switch (Signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

const CoveredImage *ImageHolding(UINTN Address) {
  for (const CoveredImage &Image : Covered) {
    // One unsigned comparison checks both ends: an address below Base wraps round to a huge value
    // and fails it too.
    if (Image.InUse != 0 && Address - reinterpret_cast<UINTN>(Image.Base) < Image.Size) {
      return &Image;
    }
  }
  return nullptr;
}

// Readable code bytes at Address (0 when it is not in the image's code).
UINTN CodeBytesAt(const CoveredImage &Image, UINTN Address) {
  for (UINTN I = 0; I < Image.CodeCount; I++) {
    const UINTN Start = reinterpret_cast<UINTN>(Image.Code[I].Start);
    if (Address - Start < Image.Code[I].Size) {
      // The distance to the end of the range, which limits the decoder. In a range from 0x1000 of
      // size 0x100, address 0x10FE has 2 bytes left.
      return Start + Image.Code[I].Size - Address;
    }
  }
  return 0;
}

[[noreturn]] void ReportImageCrash(int Signal, const siginfo_t *Info, const greg_t *Regs, const CoveredImage &Image,
                                   const char *Reason) {
  const UINTN Rip = static_cast<UINTN>(Regs[REG_RIP]);
  const UINTN Offset = Rip - reinterpret_cast<UINTN>(Image.Base);
  ReportLine Line;
  Line.Text("fwemu: the firmware image crashed: ").Text(SignalName(Signal)).Text(" at image offset 0x").Hex(Offset);
  Line.Text(" (address 0x").Hex(Rip).Text("), instruction bytes");
  const UINTN Readable = Image.Size - Offset;  // the whole image is mapped
  // Shows up to 16 bytes, fewer near the end of the image. Offset is below Size, because the
  // caller found the image by this same address.
  for (UINTN I = 0; I < 16 && I < Readable; I++) {
    Line.Text(" ").Hex(reinterpret_cast<const UINT8 *>(Rip)[I], 2);
  }
  Line.Text(": ").Text(Reason);
  // A fault raised with SI_KERNEL carries no meaningful address, so none is printed.
  if ((Signal == SIGSEGV || Signal == SIGBUS) && Info->si_code != SI_KERNEL) {
    Line.Text(" (access to 0x").Hex(reinterpret_cast<UINTN>(Info->si_addr)).Text(")");
  }
  Line.Emit();
  // Ends the process without running exit handlers or destructors, which must not run in a signal
  // handler that interrupted arbitrary code.
  _exit(ImageInstructionTrap::CrashExitStatus);
}

// Writes a result the way the processor does for its width. With RAX at 0x1122334455667788, the
// byte 0xAB gives 0x11223344556677AB, while the 32-bit value 0xAB gives 0xAB.
void SetLow(greg_t &Register, UINT32 Value, UINTN Width) {
  const UINT64 Old = static_cast<UINT64>(Register);
  UINT64 New;
  if (Width == 1) {
    New = (Old & ~UINT64{0xFF}) | (Value & 0xFF);
  } else if (Width == 2) {
    New = (Old & ~UINT64{0xFFFF}) | (Value & 0xFFFF);
  } else {
    New = Value;  // a 32-bit result clears the upper half, as the processor does
  }
  Register = static_cast<greg_t>(New);
}

UINT32 Low32(greg_t Register) { return static_cast<UINT32>(static_cast<UINT64>(Register)); }

// Performs Instruction through the facade's host backend. False when the
// emulated platform failed (threw) while serving it.
bool Perform(const FacadeInstruction &Instruction, greg_t *Regs) {
  using Kind = FacadeInstruction::Kind;
  // An exception must not leave the signal handler, so it becomes a false result here. RIP has not
  // moved at that point, and the report therefore names the failing instruction.
  try {
    switch (Instruction.Operation) {
      case Kind::In:
      case Kind::Out: {
        const UINT16 Port =
            Instruction.ImmediatePort ? Instruction.Port : static_cast<UINT16>(Low32(Regs[REG_RDX]) & 0xFFFF);
        if (Instruction.Operation == Kind::In) {
          const UINT32 Value = Instruction.Width == 1   ? IoRead8(Port)
                               : Instruction.Width == 2 ? IoRead16(Port)
                                                        : IoRead32(Port);
          SetLow(Regs[REG_RAX], Value, Instruction.Width);
        } else {
          const UINT32 Value = Low32(Regs[REG_RAX]);
          if (Instruction.Width == 1) {
            IoWrite8(Port, static_cast<UINT8>(Value));
          } else if (Instruction.Width == 2) {
            IoWrite16(Port, static_cast<UINT16>(Value));
          } else {
            IoWrite32(Port, Value);
          }
        }
        break;
      }
      case Kind::ReadMsr: {
        // The 64-bit value is split over two registers, the low half in EAX and the high half in
        // EDX. WriteMsr below joins them the same way.
        const UINT64 Value = ReadMsr(Low32(Regs[REG_RCX]));
        SetLow(Regs[REG_RAX], static_cast<UINT32>(Value), 4);
        SetLow(Regs[REG_RDX], static_cast<UINT32>(Value >> 32), 4);
        break;
      }
      case Kind::WriteMsr:
        WriteMsr(Low32(Regs[REG_RCX]), (static_cast<UINT64>(Low32(Regs[REG_RDX])) << 32) | Low32(Regs[REG_RAX]));
        break;
      case Kind::Cpuid: {
        // Leaf and subleaf are taken from EAX and ECX before the results overwrite both.
        const CPUID_REGISTERS Value = ReadCpuid(Low32(Regs[REG_RAX]), Low32(Regs[REG_RCX]));
        SetLow(Regs[REG_RAX], Value.Eax, 4);
        SetLow(Regs[REG_RBX], Value.Ebx, 4);
        SetLow(Regs[REG_RCX], Value.Ecx, 4);
        SetLow(Regs[REG_RDX], Value.Edx, 4);
        break;
      }
    }
  } catch (...) {
    return false;
  }
  // Changes the saved context, so returning from the handler resumes behind the instruction.
  // Without this the same instruction would run and trap again.
  Regs[REG_RIP] += Instruction.Length;
  return true;
}

// CPUID executed outside the images while CPUID faulting is on (the
// emulator's own code, a runtime library): answered by the processor.
void HostCpuid(greg_t *Regs) {
  UINT32 Eax = Low32(Regs[REG_RAX]);
  UINT32 Ebx;
  UINT32 Ecx = Low32(Regs[REG_RCX]);
  UINT32 Edx;
  // Faulting has to be off around the instruction, or it would fault again inside the handler. It
  // is turned back on before returning, so that CPUID in the images still traps.
  SetCpuidFaulting(false);
  __asm__ __volatile__("cpuid" : "+a"(Eax), "=b"(Ebx), "+c"(Ecx), "=d"(Edx));
  SetCpuidFaulting(true);
  SetLow(Regs[REG_RAX], Eax, 4);
  SetLow(Regs[REG_RBX], Ebx, 4);
  SetLow(Regs[REG_RCX], Ecx, 4);
  SetLow(Regs[REG_RDX], Edx, 4);
  Regs[REG_RIP] += 2;
}

void PassOn(int Signal, siginfo_t *Info, void *Context) {
  const struct sigaction &Previous = PreviousActions[Signal];
  // The two handler fields may share storage, so the SA_SIGINFO flag decides which one to read.
  if ((Previous.sa_flags & SA_SIGINFO) != 0 && Previous.sa_sigaction != nullptr) {
    Previous.sa_sigaction(Signal, Info, Context);
    return;
  }
  // An ignored signal is treated like the default one: resuming after a synchronous fault would
  // only repeat it.
  if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN) {
    Previous.sa_handler(Signal);
    return;
  }
  // Nobody else handles it: say where, then die of it as if untrapped (the
  // signal stays blocked until this handler returns).
  const auto *Regs = static_cast<const ucontext_t *>(Context)->uc_mcontext.gregs;
  ReportLine().Text("fwemu: ").Text(SignalName(Signal)).Text(" at 0x").Hex(static_cast<UINTN>(Regs[REG_RIP]))
      .Text(", outside the loaded firmware images").Emit();
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigemptyset(&Default.sa_mask);
  sigaction(Signal, &Default, nullptr);
  raise(Signal);
}

// Sorts a signal by where it happened and then by its kind. ReportImageCrash does not return, so
// after each such check the code below can rely on the condition having held.
void OnSignal(int Signal, siginfo_t *Info, void *Context) {
  auto *Regs = static_cast<ucontext_t *>(Context)->uc_mcontext.gregs;
  const UINTN Rip = static_cast<UINTN>(Regs[REG_RIP]);
  const CoveredImage *Image = ImageHolding(Rip);
  if (Image == nullptr) {
    // Recognised by the kernel's code for a general-protection fault, by faulting being on and by
    // the bytes 0F A2. If one of these does not match, the fault is passed on.
    const bool FaultingCpuid = Signal == SIGSEGV && Info->si_code == SI_KERNEL && CpuidFaultingOn != 0 &&
                               reinterpret_cast<const UINT8 *>(Rip)[0] == 0x0F &&
                               reinterpret_cast<const UINT8 *>(Rip)[1] == 0xA2;
    if (FaultingCpuid) {
      HostCpuid(Regs);
      return;
    }
    PassOn(Signal, Info, Context);
    return;
  }
  const UINTN Available = CodeBytesAt(*Image, Rip);
  if (Available == 0) {
    ReportImageCrash(Signal, Info, Regs, *Image, "the image executed outside its code");
  }
  // A general-protection fault (in/out/rdmsr/wrmsr, CPUID under faulting)
  // or one of the CPUID breakpoints; anything else is the image's own fault.
  const bool Trappable =
      (Signal == SIGSEGV && Info->si_code == SI_KERNEL) || (Signal == SIGTRAP && Info->si_code == TRAP_PERF);
  if (!Trappable) {
    ReportImageCrash(Signal, Info, Regs, *Image, "a fault of the image itself");
  }
  auto Instruction = DecodeFacadeInstruction(reinterpret_cast<const UINT8 *>(Rip), Available);
  // The breakpoints are set for CPUID alone, so a trap that decodes to a port or MSR access is
  // reported and not performed.
  if (!Instruction || (Signal == SIGTRAP && Instruction->Operation != FacadeInstruction::Kind::Cpuid)) {
    ReportImageCrash(Signal, Info, Regs, *Image,
                     "general-protection fault of an instruction the emulated platform does not serve");
  }
  if (!Perform(*Instruction, Regs)) {
    ReportImageCrash(Signal, Info, Regs, *Image, "the emulated platform failed while serving it");
  }
}

std::string ErrnoText() { return std::strerror(errno); }

// May fail with some handlers already installed. The caller then runs RemoveHandlers, which
// restores just those signals where OnSignal is in place.
bool InstallHandlers(std::string &Error) {
  AltStack = mmap(nullptr, AltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (AltStack == MAP_FAILED) {
    AltStack = nullptr;
    Error = "cannot map a signal stack: " + ErrnoText();
    return false;
  }
  // Our own stack, so that a crash report is written even when the image
  // overran its stack, and a sanitizer's handler we pass on to has room.
  stack_t Stack{};
  Stack.ss_sp = AltStack;
  Stack.ss_size = AltStackSize;
  if (sigaltstack(&Stack, &PreviousAltStack) != 0) {
    // The error text is taken before munmap, which could change errno.
    Error = "cannot install a signal stack: " + ErrnoText();
    munmap(AltStack, AltStackSize);
    AltStack = nullptr;
    return false;
  }
  struct sigaction Action {};
  Action.sa_sigaction = OnSignal;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  for (int Signal : TrappedSignals) {
    if (sigaction(Signal, &Action, &PreviousActions[Signal]) != 0) {
      Error = std::string("cannot install the ") + SignalName(Signal) + " handler: " + ErrnoText();
      return false;
    }
  }
  return true;
}

void RemoveHandlers() {
  for (int Signal : TrappedSignals) {
    // Only where ours is still the handler: one installed after us stays.
    struct sigaction Current {};
    if (sigaction(Signal, nullptr, &Current) == 0 && (Current.sa_flags & SA_SIGINFO) != 0 &&
        Current.sa_sigaction == OnSignal) {
      sigaction(Signal, &PreviousActions[Signal], nullptr);
    }
  }
  if (AltStack != nullptr) {
    stack_t Current{};
    // The alternate stack is withdrawn before its memory is unmapped, and only if it is still the
    // one in use; otherwise the next signal would be delivered onto unmapped memory.
    if (sigaltstack(nullptr, &Current) == 0 && Current.ss_sp == AltStack) {
      sigaltstack(&PreviousAltStack, nullptr);
    }
    munmap(AltStack, AltStackSize);
    AltStack = nullptr;
  }
}

// Searches for the byte pair without decoding instructions, so 0F A2 inside a longer instruction
// counts as a site too. Writing the bound as I + 1 keeps an empty range from underflowing.
std::vector<UINTN> CpuidSites(const std::vector<ImageInstructionTrap::CodeRange> &Code) {
  std::vector<UINTN> Sites;
  for (const auto &Range : Code) {
    for (UINTN I = 0; I + 1 < Range.Size; I++) {
      if (Range.Start[I] == 0x0F && Range.Start[I + 1] == 0xA2) {
        Sites.push_back(reinterpret_cast<UINTN>(Range.Start + I));
      }
    }
  }
  return Sites;
}

// An execute breakpoint at Address on this thread that raises SIGTRAP
// before the instruction runs; -1 (errno set) when the kernel offers none.
int OpenBreakpoint(UINTN Address) {
  perf_event_attr Attributes{};
  Attributes.type = PERF_TYPE_BREAKPOINT;
  Attributes.size = sizeof(Attributes);
  Attributes.bp_type = HW_BREAKPOINT_X;
  Attributes.bp_addr = Address;
  Attributes.bp_len = sizeof(long);  // execute breakpoints take the word length
  Attributes.sample_period = 1;
  Attributes.exclude_kernel = 1;
  Attributes.exclude_hv = 1;
  Attributes.sigtrap = 1;
  Attributes.remove_on_exec = 1;  // required with sigtrap
  // Process id 0 with CPU -1 means the calling thread on whichever processor it runs, so the image
  // must run on the thread that called Cover.
  return static_cast<int>(syscall(SYS_perf_event_open, &Attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

}  // namespace

// Returns null with Error set when the image cannot be covered. Failing to trap CPUID is no such
// failure: the result then has mode Native and a text describing the limitation.
std::unique_ptr<ImageInstructionTrap> ImageInstructionTrap::Cover(const UINT8 *Base, UINTN Size,
                                                                  const std::vector<CodeRange> &Code,
                                                                  std::string &Error) {
  if (Code.size() > MaxCodeRanges) {
    Error = "the image has more than " + std::to_string(MaxCodeRanges) + " code sections";
    return nullptr;
  }
  for (const CodeRange &Range : Code) {
    // The order matters: Size - Range.Size cannot wrap once Range.Size is known to fit. For an
    // image of 0x1000 bytes, a section of 0x200 may start at 0xE00 at the latest.
    if (Range.Start < Base || Range.Size > Size || static_cast<UINTN>(Range.Start - Base) > Size - Range.Size) {
      Error = "a code section lies outside the image";
      return nullptr;
    }
  }
  UINTN Slot = 0;
  while (Slot < MaxImages && Covered[Slot].InUse != 0) {
    Slot++;
  }
  if (Slot == MaxImages) {
    Error = "more than " + std::to_string(MaxImages) + " firmware images are loaded at once";
    return nullptr;
  }
  if (CoveredCount == 0 && !InstallHandlers(Error)) {
    RemoveHandlers();
    return nullptr;
  }
  std::unique_ptr<ImageInstructionTrap> Trap(new ImageInstructionTrap());
  Trap->Slot = Slot;
  CoveredImage &Entry = Covered[Slot];
  Entry.Base = Base;
  Entry.Size = Size;
  Entry.CodeCount = Code.size();
  std::copy(Code.begin(), Code.end(), Entry.Code);
  // Set last, so that the handler does not see a half-filled entry.
  Entry.InUse = 1;
  CoveredCount++;

  const std::vector<UINTN> Sites = CpuidSites(Code);
  // Without CPUID sites no further setup is needed; port and MSR instructions fault by themselves.
  if (Sites.empty()) {
    return Trap;
  }
  std::string NoBreakpoints;
  // Breakpoints are used for all sites of an image or for none. With 3 in use and 2 sites, 5
  // exceeds 4 and CPUID faulting is tried instead.
  if (BreakpointsInUse + Sites.size() > MaxBreakpoints) {
    NoBreakpoints = std::to_string(Sites.size()) + " CPUID sites are more than the free debug registers";
  } else {
    for (UINTN Site : Sites) {
      int Event = OpenBreakpoint(Site);
      if (Event < 0) {
        NoBreakpoints = "no execute breakpoints (perf_event_open: " + ErrnoText() + ")";
        break;
      }
      Trap->BreakpointEvents.push_back(Event);
    }
  }
  if (NoBreakpoints.empty()) {
    // Counted only once every site has its breakpoint, so a partial attempt leaves the total
    // unchanged.
    BreakpointsInUse += Trap->BreakpointEvents.size();
    Trap->CpuidMode = CpuidService::Breakpoint;
    return Trap;
  }
  for (int Event : Trap->BreakpointEvents) {
    close(Event);
  }
  // The destructor closes and subtracts whatever this list holds, so descriptors already closed
  // here must not stay in it.
  Trap->BreakpointEvents.clear();
  // If another image already turned faulting on, the system call is skipped and only the user
  // count grows.
  if (FaultingUsers > 0 || SetCpuidFaulting(true)) {
    CpuidFaultingOn = 1;
    FaultingUsers++;
    Trap->CpuidMode = CpuidService::Faulting;
    return Trap;
  }
  const std::string NoFaulting = "no CPUID faulting (arch_prctl ARCH_SET_CPUID: " + ErrnoText() + ")";
  Trap->CpuidMode = CpuidService::Native;
  Trap->LimitationText = "CPUID in the firmware image reads this host's processor, not the emulated one: " +
                         NoBreakpoints + ", " + NoFaulting;
  return Trap;
}

ImageInstructionTrap::~ImageInstructionTrap() {
  for (int Event : BreakpointEvents) {
    close(Event);
  }
  BreakpointsInUse -= BreakpointEvents.size();
  // The count is decremented only for a trap in faulting mode, because the left side is tested
  // first. Faulting goes off before the flag is cleared, so a CPUID in between is still
  // recognised.
  if (CpuidMode == CpuidService::Faulting && --FaultingUsers == 0) {
    SetCpuidFaulting(false);
    CpuidFaultingOn = 0;
  }
  // Frees the slot for a later Cover. The image must not run after this, since its instructions
  // would no longer be served.
  Covered[Slot].InUse = 0;
  if (--CoveredCount == 0) {
    RemoveHandlers();
  }
}

}  // namespace platform
