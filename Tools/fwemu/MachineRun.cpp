// `--machine qemu`: builds the ROM for the run from the built test platform
// ROM (build/firmware/MachineRom.bin) and the two IA-32 images, starts swtpm
// (measure) and qemu-system-i386, reads the serial port and turns it into
// the in-process runs' record lines and exit status. Everything started
// here is stopped before the function returns, on every path.
#include "MachineRun.h"

#include <Platform/Common/HostTools.h>
#include <Platform/Common/Files.h>
#include <Platform/Common/PeImage.h>
#include <Platform/Tpm/SwtpmTpm.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <Platform/Tpm/TpmWire.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "Cli.h"
#include "MeasureReport.h"

namespace fwemu {
namespace {

namespace fs = std::filesystem;
using machine::RomRange;
using machine::RunDirectory;

// Passed to -m as a bare number, which QEMU takes as MiB.
constexpr UINT32 MachineMemoryMiB = 256;
// Used when FWEMU_MACHINE_TIMEOUT is unset or not within 1 to 3600.
constexpr int DefaultTimeoutSeconds = 120;
// Marks the ROM's own remarks on the serial port; lines without it are the run's record lines.
constexpr const char *RomPrefix = "rom: ";

// A child process that is killed and reaped when this goes away.
class Child {
 public:
  Child() = default;
  // Two owners of one process id would both kill and reap it, so a Child cannot be copied.
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() { Stop(); }

  // Starts Program with Args; its output goes to LogPath (or nowhere).
  bool Start(const std::string &Program, const std::vector<std::string> &Args, const std::string &LogPath,
             std::string &Error) {
    // The argument array is built before the fork and borrows its pointers from Program and Args.
    // Start fails only when fork does; a program that cannot be executed shows up later as a child
    // that ended with status 127.
    std::vector<char *> Argv;
    Argv.push_back(const_cast<char *>(Program.c_str()));
    for (const std::string &Arg : Args) {
      Argv.push_back(const_cast<char *>(Arg.c_str()));
    }
    Argv.push_back(nullptr);
    pid_t Pid = fork();
    if (Pid < 0) {
      Error = "cannot start " + Program + ": " + std::strerror(errno);
      return false;
    }
    if (Pid == 0) {
      // The child goes when fwemu goes, however fwemu ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int In = open("/dev/null", O_RDONLY);
      int Out = open(LogPath.empty() ? "/dev/null" : LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (In >= 0) {
        dup2(In, STDIN_FILENO);
      }
      // Both streams share one open file and so one write position, which keeps them from
      // overwriting each other in the log.
      if (Out >= 0) {
        dup2(Out, STDOUT_FILENO);
        dup2(Out, STDERR_FILENO);
      }
      execv(Program.c_str(), Argv.data());
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise be run or written twice.
      _exit(127);
    }
    Pid_ = Pid;
    return true;
  }

  // Waits until the child exits or Deadline passes; true when it exited.
  bool WaitUntil(std::chrono::steady_clock::time_point Deadline, int *Status) {
    // Polls without blocking, because a plain waitpid knows no deadline. Once the child is reaped
    // Pid_ goes back to -1, so a later Stop cannot signal a process that got the same number.
    // Status is written only when the child is reaped here.
    while (Pid_ > 0) {
      pid_t Done = waitpid(Pid_, Status, WNOHANG);
      if (Done == Pid_) {
        Pid_ = -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= Deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  bool Running() {
    int Status = 0;
    return Pid_ > 0 && waitpid(Pid_, &Status, WNOHANG) == 0;
  }

  // SIGKILL cannot be caught, so the blocking waitpid that follows collects the child. A second
  // call finds Pid_ at -1 and does nothing, which lets callers stop a child early and leave the
  // destructor in place.
  void Stop() {
    if (Pid_ > 0) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
      Pid_ = -1;
    }
  }

 private:
  pid_t Pid_ = -1;
};

std::string FindProgram(const std::string &Name) { return platform::FindTool(Name); }

// The folder with the firmware build: FWEMU_FIRMWARE_DIR, else
// build/firmware beside build/Tools/fwemu.
fs::path FirmwareFolder() {
  const char *Override = std::getenv("FWEMU_FIRMWARE_DIR");
  // A variable that is set but empty counts as unset.
  if (Override != nullptr && *Override != '\0') {
    return Override;
  }
  std::error_code Error;
  fs::path Self = fs::read_symlink("/proc/self/exe", Error);
  // For a program at /b/Tools/fwemu/fwemu the three steps up give /b, and the result is
  // /b/firmware.
  return Self.parent_path().parent_path().parent_path() / "firmware";
}

bool ReadFirmwareFile(const fs::path &Path, std::vector<UINT8> &Out, std::string &Error) {
  std::optional<std::vector<UINT8>> Bytes = platform::ReadWholeFile(Path.string(), platform::MaxPeImageFileBytes, Error);
  if (!Bytes) {
    Error = "the machine needs the firmware build: " + Error;
    return false;
  }
  Out = std::move(*Bytes);
  return true;
}

// Lays the ROM out: the pieces from the ROM's base upward (16-byte
// aligned), the ROM's code in the top 64 KiB, the run directory at its
// base and the record pointer at 0xFFFFFF28.
bool BuildRom(const MachineRequest &Request, std::vector<UINT8> &Rom, std::string &Error) {
  fs::path Folder = FirmwareFolder();
  std::vector<UINT8> Code, Recovery, Measure;
  if (!ReadFirmwareFile(Folder / "MachineRom.bin", Code, Error) ||
      !ReadFirmwareFile(Folder / "FatRecoveryPei.efi", Recovery, Error) ||
      !ReadFirmwareFile(Folder / "TcgMeasurePei.efi", Measure, Error)) {
    return false;
  }
  // The code has to fit its 64 KiB slot and be no smaller than the run directory that is written
  // into that slot.
  if (Code.size() > machine::RomCodeSize || Code.size() < machine::RunDirectorySize) {
    Error = (Folder / "MachineRom.bin").string() + " is not a 64 KiB test platform ROM";
    return false;
  }
  // The order here is the order of Ranges further down, where each index is tied to a directory
  // field. A new piece needs the array size, the loop bound and those assignments changed
  // together.
  const std::vector<UINT8> *Pieces[] = {&Recovery, &Measure, &Request.FirmwareId, &Request.RegionA,
                                        &Request.RegionB};
  UINT64 Needed = 0;
  for (const std::vector<UINT8> *Piece : Pieces) {
    // Rounds up to a multiple of 16: 0 stays 0, 1 becomes 16 and 33 becomes 48. The copy loop
    // advances Offset by the same rule, so the sum matches what it uses.
    Needed += (Piece->size() + 15) & ~static_cast<UINT64>(15);
  }
  UINT64 Size = machine::MinRomSize;
  // Doubles the size until the pieces and the code fit or the largest ROM is reached; the check
  // after the loop tells the two cases apart.
  while (Size < Needed + machine::RomCodeSize && Size < machine::MaxRomSize) {
    Size *= 2;
  }
  if (Needed + machine::RomCodeSize > Size) {
    Error = "the images, the record and the regions need " + std::to_string(Needed) +
            " bytes; the machine's ROM holds " + std::to_string(machine::MaxRomSize - machine::RomCodeSize);
    return false;
  }
  Rom.assign(Size, 0);
  // The ROM ends at 4 GiB, so its base follows from its size: 1 MiB gives 0xFFF00000.
  UINT32 Base = static_cast<UINT32>(0x100000000ull - Size);
  UINT32 Offset = 0;
  RomRange Ranges[5];
  for (size_t Index = 0; Index < 5; Index++) {
    const std::vector<UINT8> &Piece = *Pieces[Index];
    std::copy(Piece.begin(), Piece.end(), Rom.begin() + Offset);
    // An empty piece gets address 0; otherwise it would carry the address of whatever is laid down
    // next.
    Ranges[Index] = {Piece.empty() ? 0 : Base + Offset, static_cast<UINT32>(Piece.size())};
    Offset += static_cast<UINT32>((Piece.size() + 15) & ~static_cast<size_t>(15));
  }
  // The size check above keeps the last piece below this offset, so the code cannot overwrite it.
  UINT32 CodeOffset = static_cast<UINT32>(Size - machine::RomCodeSize);
  std::copy(Code.begin(), Code.end(), Rom.begin() + CodeOffset);

  // Cleared first, so the disk entries that are not filled below stay zero.
  RunDirectory Directory{};
  Directory.Signature = machine::RunDirectorySignature;
  Directory.Version = machine::RunDirectoryVersion;
  Directory.Run = Request.Run;
  Directory.BootMode = Request.BootMode;
  Directory.RecoveryImage = Ranges[0];
  Directory.MeasureImage = Ranges[1];
  Directory.FirmwareId = Ranges[2];
  Directory.RegionA = Ranges[3];
  Directory.RegionB = Ranges[4];
  Directory.KindA = Request.KindA;
  Directory.KindB = Request.KindB;
  Directory.InitPolicy = Request.Policy;
  Directory.LockRequested = Request.LockRequested ? 1 : 0;
  Directory.AlternativeBase = Request.AlternativeBase;
  Directory.AlternativeLength = Request.AlternativeLength;
  Directory.LoadCapsule = Request.Load.value_or(machine::NoLoad);
  Directory.DiskCount = static_cast<UINT32>(Request.Disks.size());
  // RunOnMachine has already refused a longer list; the second bound keeps the writes inside the
  // array on its own.
  for (size_t Index = 0; Index < Request.Disks.size() && Index < machine::MaxDisks; Index++) {
    Directory.Disks[Index] = {Request.Disks[Index].Kind, Request.Disks[Index].DeviceType};
  }
  // Has to follow the copy of the code, because the directory lies inside the code's slot and
  // would be overwritten. The subtraction turns its address into an offset within that slot.
  std::memcpy(Rom.data() + CodeOffset + (machine::RunDirectoryAddress - machine::RomCodeBase), &Directory,
              sizeof(Directory));
  // Also inside the top 64 KiB, so it too is written after the code. In a 1 MiB ROM the address
  // 0xFFFFFF28 becomes offset 0xFFF28. Without a firmware ID the pointer is 0.
  UINT32 Pointer = Ranges[2].Address;
  std::memcpy(Rom.data() + (FirmwareIdRecordPointer - Base), &Pointer, sizeof(Pointer));
  return true;
}

// A non-empty FWEMU_QEMU_ACCEL decides without a look at the device: "kvm" selects KVM and any
// other value means emulation. Otherwise /dev/kvm is opened for reading and writing, since its
// mere presence does not show that this user may use it.
bool KvmUsable() {
  const char *Accel = std::getenv("FWEMU_QEMU_ACCEL");
  if (Accel != nullptr && *Accel != '\0') {
    return std::string(Accel) == "kvm";
  }
  int Fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    return false;
  }
  close(Fd);
  return true;
}

int TimeoutSeconds() {
  const char *Text = std::getenv("FWEMU_MACHINE_TIMEOUT");
  if (Text != nullptr) {
    // atoi gives 0 for text that does not start with a number, so such text falls back to the
    // default as 0 and 3601 do; "90s" counts as 90.
    int Value = std::atoi(Text);
    if (Value > 0 && Value <= 3600) {
      return Value;
    }
  }
  return DefaultTimeoutSeconds;
}

// A file that cannot be opened gives an empty list, the same as an empty file. A last line without
// a newline still counts, which matters for a machine that stopped in the middle of one. The
// carriage return is dropped so that whole-line comparisons such as "run ended" match.
std::vector<std::string> ReadLines(const fs::path &Path) {
  std::vector<std::string> Lines;
  std::ifstream Stream(Path, std::ios::binary);
  std::string Line;
  while (std::getline(Stream, Line)) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Lines.push_back(Line);
  }
  return Lines;
}

// Searching backward from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string &Text, const std::string &Prefix) { return Text.rfind(Prefix, 0) == 0; }

// The TPM state the run starts from, prepared the way the in-process run
// prepares its swtpm (deactivated by physical presence, state saved for an
// S3 resume), on a swtpm of its own whose state then moves to StateFolder.
bool PrepareTpmState(const MachineRequest &Request, const fs::path &StateFolder, std::string &Error) {
  // Made even when nothing needs preparing, because swtpm is given this folder as its state
  // directory. An ordinary run starts from it empty.
  fs::create_directories(StateFolder);
  bool S3 = Request.BootMode == BOOT_ON_S3_RESUME;
  if (!Request.Deactivated && !S3) {
    return true;
  }
  std::unique_ptr<platform::SwtpmProcess> Process = platform::SwtpmProcess::Start(Error);
  if (!Process) {
    return false;
  }
  {
    // The block ends the Tpm object before the process it talks to is stopped. When both steps are
    // asked for, the deactivation comes first and the state save is the last command sent.
    platform::SwtpmTpm Tpm(Process->Endpoint());
    if (Request.Deactivated && !platform::DeactivateTpm(Tpm, Error)) {
      return false;
    }
    if (S3 && !platform::SaveStateBeforeS3(Tpm, Error)) {
      return false;
    }
  }
  // Stopped before the copy, so the state files do not change while they are being read. Process
  // itself must stay alive until the copy is done, as it still names the source folder.
  Process->Stop();
  std::error_code Copied;
  fs::copy(Process->StateFolder(), StateFolder, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           Copied);
  if (Copied) {
    Error = "cannot take over the prepared TPM state: " + Copied.message();
    return false;
  }
  return true;
}

// QEMU's machine protocol (QMP) on a Unix socket: one JSON command per
// line, answered by a line with "return" or "error" (event lines between
// are skipped).
class QmpConnection {
 public:
  ~QmpConnection() {
    if (Socket >= 0) {
      close(Socket);
    }
  }

  // The socket's name appears when QEMU binds it, a moment before it
  // listens; a refusal in that moment is tried again until the deadline.
  bool Connect(const fs::path &Path, std::chrono::steady_clock::time_point Deadline, std::string &Error) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The comparison leaves one byte for the terminating zero that strcpy adds.
    if (Path.string().size() >= sizeof(Address.sun_path)) {
      Error = "cannot open the machine's control socket";
      return false;
    }
    std::strcpy(Address.sun_path, Path.c_str());
    for (;;) {
      // Each try uses a new socket. The failed one is closed and Socket set back to -1, so the
      // destructor does not close the same descriptor again.
      Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (Socket < 0) {
        Error = "cannot open the machine's control socket";
        return false;
      }
      if (connect(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0) {
        break;
      }
      int Failure = errno;
      close(Socket);
      Socket = -1;
      // Only failures that fit a server still starting up are tried again; any other error ends
      // the attempt at once.
      bool Retry = (Failure == ECONNREFUSED || Failure == ENOENT || Failure == EAGAIN) &&
                   std::chrono::steady_clock::now() < Deadline;
      if (!Retry) {
        Error = std::string("cannot connect to the machine's control socket: ") + std::strerror(Failure);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // QEMU speaks first with a greeting line and accepts no other command until qmp_capabilities
    // has been answered. Greeting is then reused for that answer.
    std::string Greeting;
    return ReadLine(Greeting, Error) && Execute("{\"execute\":\"qmp_capabilities\"}", Greeting, Error);
  }

  // Sends Command and gives the answer line; false on an "error" answer.
  bool Execute(const std::string &Command, std::string &Answer, std::string &Error) {
    std::string Line = Command + "\n";
    // Without MSG_NOSIGNAL a machine that has gone away would end fwemu with SIGPIPE instead of
    // giving an error here. A partial send counts as a failure too.
    if (send(Socket, Line.data(), Line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Line.size())) {
      Error = "the machine's control socket closed";
      return false;
    }
    // The limit keeps an endless stream of event lines from holding the caller forever. The answer
    // is recognised by searching its text, not by parsing the JSON.
    for (int Lines = 0; Lines < 1000; Lines++) {
      if (!ReadLine(Answer, Error)) {
        return false;
      }
      if (Answer.find("\"return\"") != std::string::npos) {
        return true;
      }
      if (Answer.find("\"error\"") != std::string::npos) {
        Error = "the machine refused " + Command + ": " + Answer;
        return false;
      }
    }
    Error = "the machine does not answer " + Command;
    return false;
  }

 private:
  int Socket = -1;
  std::string Pending;

  // One recv may bring part of a line or several lines, so Pending keeps what follows the newline
  // for the next call. Line is returned without its newline.
  bool ReadLine(std::string &Line, std::string &Error) {
    for (;;) {
      std::size_t End = Pending.find('\n');
      if (End != std::string::npos) {
        Line = Pending.substr(0, End);
        Pending.erase(0, End + 1);
        return true;
      }
      pollfd Wait{Socket, POLLIN, 0};
      char Buffer[4096];
      // Waits up to 10 seconds for each piece of data. A timeout, a poll or recv error and a
      // closed connection all end in the same message.
      ssize_t Got = poll(&Wait, 1, 10000) == 1 ? recv(Socket, Buffer, sizeof(Buffer), 0) : -1;
      if (Got <= 0) {
        Error = "the machine's control socket gave no answer";
        return false;
      }
      Pending.append(Buffer, static_cast<std::size_t>(Got));
    }
  }
};

// Waits until Path exists, while Process runs and Deadline has not passed.
bool WaitForPath(const fs::path &Path, Child &Process, std::chrono::steady_clock::time_point Deadline) {
  // Checking the process as well ends the wait early when the program has died and the path will
  // not appear.
  while (std::chrono::steady_clock::now() < Deadline && Process.Running()) {
    std::error_code Ignored;
    if (fs::exists(Path, Ignored)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Numbers of the ROM's lines: hexadecimal with 0x, or decimal.
bool ParseNumber(const std::string &Text, int Base, UINT32 &Value) {
  // Value is written only on success. In base 16 the 0x is required, so a decimal number cannot be
  // taken for a hexadecimal one.
  const char *Start = Text.c_str();
  if (Base == 16) {
    if (!StartsWith(Text, "0x")) {
      return false;
    }
    Start += 2;
  }
  char *End = nullptr;
  errno = 0;
  unsigned long long Number = std::strtoull(Start, &End, Base);
  // strtoull would accept a minus sign and wrap the number round, and it reports an empty text as
  // 0, so both are refused here. The last test keeps the value within 32 bits: 4294967295 passes
  // and 4294967296 does not.
  if (*Start == '\0' || *Start == '-' || *End != '\0' || errno != 0 || Number > 0xFFFFFFFFull) {
    return false;
  }
  Value = static_cast<UINT32>(Number);
  return true;
}

// 40 hex digits.
std::optional<platform::Sha1Digest> ParseDigest(const std::string &Text) {
  platform::Sha1Digest Digest{};
  if (Text.size() != 2 * Digest.size()) {
    return std::nullopt;
  }
  // Gives -1 for anything that is not a hex digit; both letter cases are accepted.
  auto Nibble = [](char Digit) -> int {
    if (Digit >= '0' && Digit <= '9') {
      return Digit - '0';
    }
    if (Digit >= 'a' && Digit <= 'f') {
      return Digit - 'a' + 10;
    }
    if (Digit >= 'A' && Digit <= 'F') {
      return Digit - 'A' + 10;
    }
    return -1;
  };
  for (std::size_t Index = 0; Index < Digest.size(); Index++) {
    int High = Nibble(Text[2 * Index]);
    int Low = Nibble(Text[2 * Index + 1]);
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    // The first digit is the high half: "a9" gives 10 and 9, which make 0xA9.
    Digest[Index] = static_cast<UINT8>(High << 4 | Low);
  }
  return Digest;
}

// One record line of a measure run into Record (the replay's text into
// Replay); false when the line is none of them.
bool TakeMeasureLine(const std::string &Line, MeasureRunRecord &Record, std::string &Replay) {
  std::istringstream Fields(Line);
  std::string Word, Where, StatusWord;
  Fields >> Word;
  if (Word == "invocation") {
    Fields >> Where >> StatusWord;
    // The status may hold several words, so it is cut from the line instead of being read as one
    // word. The 8 is the length of " status ": "invocation memory status Not Found" gives "Not
    // Found".
    std::size_t StatusAt = Line.find(" status ");
    if (StatusWord != "status" || StatusAt == std::string::npos) {
      return false;
    }
    std::string Status = Line.substr(StatusAt + 8);
    // The invocation that is not from memory must be called "s3" on a resume and "flash"
    // otherwise. Record.S3 therefore has to be set before the first line is taken.
    if (Where == "memory") {
      Record.MemoryStatus = Status;
    } else if (Where == (Record.S3 ? "s3" : "flash")) {
      Record.FirstStatus = Status;
    } else {
      return false;
    }
    return true;
  }
  if (Word == "event") {
    // event <n> pcr <i> type 0x<hex> digest <sha-1> size <bytes>
    std::string Number, PcrWord, Pcr, TypeWord, Type, DigestWord, Digest, SizeWord, Size, Extra;
    // Missing words stay empty and fail the tests below, and Extra catches words after the size,
    // so a cut or merged line is not taken as an event.
    Fields >> Number >> PcrWord >> Pcr >> TypeWord >> Type >> DigestWord >> Digest >> SizeWord >> Size >> Extra;
    platform::LoggedEvent Event;
    UINT32 Index = 0;
    std::optional<platform::Sha1Digest> Value = ParseDigest(Digest);
    // The event's number must equal the count of events taken so far: the third event must be
    // number 2. A lost, repeated or reordered line is noticed this way, before it could change the
    // replay of PCR 0.
    if (PcrWord != "pcr" || TypeWord != "type" || DigestWord != "digest" || SizeWord != "size" || !Extra.empty() ||
        !ParseNumber(Number, 10, Index) || Index != Record.Events.size() || !ParseNumber(Pcr, 10, Event.PcrIndex) ||
        !ParseNumber(Type, 16, Event.EventType) || !Value || !ParseNumber(Size, 10, Event.EventSize)) {
      return false;
    }
    Event.Digest = *Value;
    Record.Events.push_back(Event);
    return true;
  }
  std::string Value;
  Fields >> Value;
  if (Word == "pcr0") {
    // "unavailable" is a valid line that leaves Pcr0 empty; the reason comes from the ROM's own
    // pcr0 lines or, failing those, from the default text set at the end of the run.
    Record.Pcr0 = ParseDigest(Value);
    return Record.Pcr0.has_value() || Value == "unavailable";
  }
  if (Word == "replay") {
    // Kept as text, because the caller compares it with the hex text of its own replay.
    Replay = Value;
    return ParseDigest(Value).has_value();
  }
  return false;
}

}  // namespace

// Every failure returns through Complain and leaves the cleanup to the destructors, so the order
// of the declarations matters: Scratch, then Swtpm, then Machine. They go in reverse, which stops
// QEMU before the TPM it uses and both before the owner of the folder holding their files. The
// serial text is judged only once QEMU has ended with status 0.
int RunOnMachine(const MachineRequest &Request, const std::string &Command) {
  auto Complain = [&](const std::string &Message) { return Fail(Command + ": " + Message); };
  if (Request.Disks.size() > machine::MaxDisks) {
    return Complain("the machine has " + std::to_string(machine::MaxDisks) + " IDE positions; " +
                    std::to_string(Request.Disks.size()) + " devices were given");
  }
  std::string Qemu = FindProgram("qemu-system-i386");
  if (Qemu.empty()) {
    return Complain("qemu-system-i386 is not installed (Debian package qemu-system-x86; run Tools/install-deps.sh)");
  }
  std::string Error;
  std::vector<UINT8> Rom;
  if (!BuildRom(Request, Rom, Error)) {
    return Complain(Error);
  }
  platform::TempDir Scratch("fwemu-machine");
  if (!Scratch.Ok()) {
    return Complain(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  }
  fs::path Folder = Scratch.Path();
  fs::path RomPath = Folder / "rom.bin";
  fs::path SerialPath = Folder / "serial.txt";
  fs::path CapsulePath = Folder / "capsule.bin";
  {
    // The block closes the file before QEMU is started on it.
    std::ofstream Stream(RomPath, std::ios::binary);
    Stream.write(reinterpret_cast<const char *>(Rom.data()), static_cast<std::streamsize>(Rom.size()));
    if (!Stream) {
      return Complain("cannot write the ROM image " + RomPath.string());
    }
  }

  // With -no-reboot a reset by the guest ends QEMU instead of starting the ROM again. -nodefaults
  // leaves out the devices QEMU would otherwise add itself.
  std::vector<std::string> Args = {
      "-machine", std::string("pc,accel=") + (KvmUsable() ? "kvm" : "tcg"),
      "-m", std::to_string(MachineMemoryMiB),
      "-nodefaults", "-no-user-config", "-display", "none", "-no-reboot",
      "-bios", RomPath.string(),
      "-serial", "file:" + SerialPath.string()};
  for (size_t Index = 0; Index < Request.Disks.size(); Index++) {
    // The list index becomes the IDE position, and BuildRom filled the run directory's disk
    // entries in the same order, so the two descriptions agree.
    const MachineDisk &Disk = Request.Disks[Index];
    std::error_code Ignored;
    if (!fs::is_regular_file(Disk.Image, Ignored)) {
      return Complain("image " + Disk.Image + " cannot be read: not a regular file");
    }
    // The image is never written: a CD-ROM is read-only, a hard disk gets a
    // temporary overlay that QEMU throws away.
    bool Cdrom = Disk.Kind == machine::DiskKind::Atapi;
    // Naming the raw format keeps QEMU from guessing one from the image's contents.
    std::string Drive = "file=" + fs::absolute(Disk.Image).string() + ",format=raw,if=ide,index=" +
                        std::to_string(Index) + (Cdrom ? ",media=cdrom,readonly=on" : ",media=disk,snapshot=on");
    Args.push_back("-drive");
    Args.push_back(Drive);
  }

  // Declared for every run but started only for a measurement; otherwise stopping it does nothing.
  Child Swtpm;
  if (Request.Run == machine::RunKind::Measure) {
    std::string SwtpmProgram = platform::SwtpmProcess::ProgramPath();
    if (SwtpmProgram.empty()) {
      return Complain("swtpm is not installed (Debian package swtpm)");
    }
    fs::path State = Folder / "tpm";
    // The prepared state must be in the folder before the run's swtpm is started on it.
    if (!PrepareTpmState(Request, State, Error)) {
      return Complain("swtpm: " + Error);
    }
    fs::path Socket = Folder / "swtpm.sock";
    if (!Swtpm.Start(SwtpmProgram,
                     {"socket", "--tpmstate", "dir=" + State.string(), "--ctrl", "type=unixio,path=" + Socket.string(),
                      "--terminate"},
                     (Folder / "swtpm.log").string(), Error)) {
      return Complain(Error);
    }
    // QEMU connects to this socket as it starts, so the socket has to exist first.
    if (!WaitForPath(Socket, Swtpm, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
      return Complain("swtpm did not open its socket within 5 s");
    }
    // The three options are linked by name: the device uses tpm0, which talks through chrtpm to
    // swtpm's socket.
    for (const std::string &Arg : {std::string("-chardev"), "socket,id=chrtpm,path=" + Socket.string(),
                                   std::string("-tpmdev"), std::string("emulator,id=tpm0,chardev=chrtpm"),
                                   std::string("-device"), std::string("tpm-tis,tpmdev=tpm0")}) {
      Args.push_back(Arg);
    }
  }

  // A run that loads a capsule pauses at power-off instead of ending, so
  // the capsule can be copied out of the machine's memory.
  fs::path ControlPath = Folder / "qmp.sock";
  // The capsule path is placed unescaped in a JSON string, where a quote or a backslash would
  // change the command.
  if (CapsulePath.string().find_first_of("\"\\") != std::string::npos) {
    return Complain("the temporary folder " + Folder.string() + " has a name the machine's control protocol cannot carry");
  }
  bool TakeCapsule = Request.Run == machine::RunKind::Recovery && Request.Load.has_value();
  if (TakeCapsule) {
    // With wait=off the machine starts running without waiting for a client on the control socket.
    for (const std::string &Arg : {std::string("-qmp"), "unix:" + ControlPath.string() + ",server=on,wait=off",
                                   std::string("-action"), std::string("shutdown=pause")}) {
      Args.push_back(Arg);
    }
  }

  Child Machine;
  if (!Machine.Start(Qemu, Args, (Folder / "qemu.log").string(), Error)) {
    return Complain(Error);
  }
  int Seconds = TimeoutSeconds();
  // One deadline covers opening the control socket, waiting for power-off and waiting for QEMU's
  // exit, so these phases do not each get the full time.
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  int Status = 0;
  bool Exited = false;
  std::string CapsuleError;
  if (TakeCapsule) {
    // A loaded machine (many runs in parallel) may take seconds to open its
    // control socket; it has until the run's deadline.
    QmpConnection Control;
    if (!WaitForPath(ControlPath, Machine, Deadline)) {
      CapsuleError = "the machine did not open its control socket";
    }
    bool Connected = CapsuleError.empty() && Control.Connect(ControlPath, Deadline, CapsuleError);
    std::string Answer;
    bool PoweredOff = false;
    while (Connected && std::chrono::steady_clock::now() < Deadline) {
      if (!Control.Execute("{\"execute\":\"query-status\"}", Answer, CapsuleError)) {
        break;
      }
      // With shutdown=pause QEMU stays alive after power-off and reports this state, while the
      // guest's memory can still be read.
      if (Answer.find("\"shutdown\"") != std::string::npos) {
        PoweredOff = true;
        // Powered off: the capsule, if the ROM says where, then the end.
        for (const std::string &Line : ReadLines(SerialPath)) {
          unsigned long Address = 0, Size = 0;
          // Both markers are six characters long, so adding 6 lands on the first digit after each.
          // "rom: load at 0x1000000 size 4096" gives address 16777216 and size 4096, and the
          // address is sent on in decimal.
          std::size_t At = Line.find(" at 0x");
          std::size_t SizeAt = Line.find(" size ");
          if (StartsWith(Line, "rom: load ") && At != std::string::npos && SizeAt != std::string::npos) {
            Address = std::strtoul(Line.c_str() + At + 6, nullptr, 16);
            Size = std::strtoul(Line.c_str() + SizeAt + 6, nullptr, 10);
            (void)Control.Execute("{\"execute\":\"pmemsave\",\"arguments\":{\"val\":" + std::to_string(Address) +
                                      ",\"size\":" + std::to_string(Size) + ",\"filename\":\"" +
                                      CapsulePath.string() + "\"}}",
                                  Answer, CapsuleError);
          }
        }
        (void)Control.Execute("{\"execute\":\"quit\"}", Answer, CapsuleError);
        break;
      }
      // Leaves a short pause between status queries while the guest is still running.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Without its control channel the machine stays paused at power-off:
    // say why now rather than wait for the deadline.
    if (!PoweredOff && !CapsuleError.empty()) {
      // Once power-off has been seen this return is not taken; a failed memory copy is then found
      // by the size and SHA-1 comparison near the end, which adds CapsuleError to its message.
      std::vector<std::string> Serial = ReadLines(SerialPath);
      return Complain(CapsuleError + "; last serial line: " + (Serial.empty() ? std::string("(nothing)") : Serial.back()));
    }
  }
  Exited = Machine.WaitUntil(Deadline, &Status);
  // After this QEMU can write no more, so the serial file read next is final.
  Machine.Stop();
  Swtpm.Stop();
  std::vector<std::string> Lines = ReadLines(SerialPath);
  std::string LastLine = Lines.empty() ? std::string("(nothing)") : Lines.back();
  if (!Exited) {
    return Complain("the machine did not power off within " + std::to_string(Seconds) +
                    " s; last serial line: " + LastLine);
  }
  // A QEMU ended by a signal fails here as well. The first line of its log is given as the reason,
  // if there is one.
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::vector<std::string> Log = ReadLines(Folder / "qemu.log");
    return Complain("qemu-system-i386 failed" + (Log.empty() ? std::string() : ": " + Log.front()) +
                    "; last serial line: " + LastLine);
  }

  // A recovery run's record lines go out as they are; a measure run's are
  // gathered with the ROM's own lines and judged as in process.
  bool Measure = Request.Run == machine::RunKind::Measure;
  MeasureRunRecord Record;
  // Set before the loop because TakeMeasureLine uses it to choose which invocation name it
  // accepts.
  Record.S3 = Request.BootMode == BOOT_ON_S3_RESUME;
  Record.MeasurementDue = Request.MeasurementDue;
  Record.Expected = Request.Expected;
  // Problems are collected in the loop and reported after it in a fixed order: the ROM's own
  // error, a missing "run ended", then the first unreadable line. A run that broke off is thus
  // explained by its cause and not by a line it left damaged.
  std::string RomError, LoadLine, RomReplay, Unreadable;
  bool Ended = false;
  for (const std::string &Line : Lines) {
    if (!StartsWith(Line, RomPrefix)) {
      if (!Measure) {
        // Printed as it is met, so a recovery run that fails later has still shown its records.
        std::cout << Line << "\n";
      } else if (!TakeMeasureLine(Line, Record, RomReplay) && Unreadable.empty()) {
        Unreadable = Line;
      }
      continue;
    }
    std::string Rest = Line.substr(std::strlen(RomPrefix));
    std::string Word, GuidWord, StatusWord;
    std::istringstream Fields(Rest);
    Fields >> Word;
    if (StartsWith(Rest, "error ")) {
      RomError = Rest.substr(6);
    } else if (Rest == "run ended") {
      Ended = true;
    } else if (StartsWith(Rest, "load ")) {
      LoadLine = Rest;
    } else if (Word == "notification" && Measure) {
      // rom: notification <GUID> status <status>
      Fields >> GuidWord >> StatusWord;
      std::optional<EFI_GUID> Guid = platform::ParseGuid(GuidWord);
      // The status is cut from the text for the same reason as in TakeMeasureLine: it may be more
      // than one word.
      std::size_t StatusAt = Rest.find(" status ");
      if (!Guid || StatusWord != "status" || StatusAt == std::string::npos) {
        // Keeps the first line that could not be read and ignores later ones.
        Unreadable = Unreadable.empty() ? Line : Unreadable;
        continue;
      }
      Record.Notifications.push_back({*Guid, Rest.substr(StatusAt + 8)});
    } else if (Word == "status-code" && Measure) {
      // rom: status-code type 0x<hex> value 0x<hex> instance <n>
      platform::StatusCodeRecord Code;
      std::string TypeWord, ValueWord, InstanceWord, Type, Value, Instance;
      Fields >> TypeWord >> Type >> ValueWord >> Value >> InstanceWord >> Instance;
      if (TypeWord != "type" || ValueWord != "value" || InstanceWord != "instance" ||
          !ParseNumber(Type, 16, Code.Type) || !ParseNumber(Value, 16, Code.Value) ||
          !ParseNumber(Instance, 10, Code.Instance)) {
        Unreadable = Unreadable.empty() ? Line : Unreadable;
        continue;
      }
      Record.StatusCodes.push_back(Code);
    } else if (Rest == "tpm-error-hob" && Measure) {
      Record.TpmErrorHobs++;
    } else if (StartsWith(Rest, "pcr0 refused ")) {
      // The return code starts after the 13 characters of "pcr0 refused " and is decimal.
      Record.Pcr0Error = "TPM_PCRRead of PCR 0 failed: " +
                         platform::ReturnCodeText(static_cast<UINT32>(std::strtoul(Rest.c_str() + 13, nullptr, 10)));
    } else if (StartsWith(Rest, "pcr0 unreadable ")) {
      Record.Pcr0Error = "PCR 0 could not be read back through the TIS: " + Rest.substr(16);
    } else if (Word == "notification" && Rest.size() >= 8 && Rest.compare(Rest.size() - 8, 8, " Success") == 0) {
      // A recovery run's notifications are told only when they fail.
    } else {
      // Remarks that match no case go to standard error, which keeps standard output to record
      // lines. In a recovery run this includes status codes and failed notifications.
      std::cerr << "fwemu: " << Command << ": machine: " << Rest << "\n";
    }
  }
  std::cout.flush();
  if (!RomError.empty()) {
    return Complain(RomError);
  }
  if (!Ended) {
    return Complain("the machine powered off before the run ended; last serial line: " + LastLine);
  }
  if (!Unreadable.empty()) {
    return Complain("the machine's serial line '" + Unreadable + "' is not a record line of the run");
  }

  if (Request.Run == machine::RunKind::Recovery && Request.Load) {
    std::optional<std::vector<UINT8>> Capsule = platform::ReadFileBytes(CapsulePath.string());
    std::istringstream Fields(LoadLine);
    std::string Word, Number, SizeWord, SizeText, ShaWord, ShaText;
    // The load line is read by position: load, at, address, size, count, a label and the digest.
    // The labels are read over without being checked.
    Fields >> Word >> Word >> Number >> SizeWord >> SizeText >> ShaWord >> ShaText;
    // Shows that the bytes QEMU saved are the ones the ROM reported. A missing load line leaves
    // SizeText empty, which equals no number, so it fails here too. The test for a missing file
    // must come first, as the others read the capsule.
    if (!Capsule || SizeText != std::to_string(Capsule->size()) || ShaText != platform::HexText(platform::Sha1(*Capsule))) {
      return Complain("the capsule bytes taken from the machine's memory differ from what its ROM loaded (" + LoadLine +
                      (CapsuleError.empty() ? std::string(")") : "; " + CapsuleError + ")"));
    }
    // Opened only after the comparison, so a mismatch leaves an existing output file as it was.
    std::ofstream Out(Request.Out, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char *>(Capsule->data()), static_cast<std::streamsize>(Capsule->size()));
    // Closed before the test, so an error in writing out the last buffered bytes is noticed too.
    Out.close();
    if (!Out) {
      return Complain("cannot write " + Request.Out + ": " + std::strerror(errno));
    }
  }
  if (Measure) {
    // The ROM's own SHA-1 chained the same events.
    std::string Replay = platform::HexText(platform::ReplayPcr0(Record.Events));
    // A run without a replay line leaves RomReplay empty, which never matches, so it is refused as
    // well.
    if (RomReplay != Replay) {
      return Complain("the ROM's replay " + (RomReplay.empty() ? std::string("(none)") : RomReplay) +
                      " differs from the replay of its event lines, " + Replay);
    }
    // Fills in a reason only when the ROM gave none, so the report has one whenever PCR 0 is
    // missing.
    if (!Record.Pcr0 && Record.Pcr0Error.empty()) {
      Record.Pcr0Error = "PCR 0 could not be read back through the TIS";
    }
    return ReportMeasureRun(Record);
  }
  return 0;
}

}  // namespace fwemu
