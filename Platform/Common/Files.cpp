// Input files and stored files. See Files.h.
#include "Files.h"

#include "LargeBuffer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace platform {
namespace {

// Why a file of this type is not taken.
std::string NotRegular(mode_t Mode) {
  const char *Kind = S_ISDIR(Mode)    ? "a folder"
                     : S_ISFIFO(Mode) ? "a fifo"
                     : S_ISCHR(Mode)  ? "a character device"
                     : S_ISBLK(Mode)  ? "a block device"
                     : S_ISSOCK(Mode) ? "a socket"
                                      : "of another type";
  return std::string("not a regular file (") + Kind + ")";
}

// The folder part of Path ("." when it has none) and the name part.
std::string FolderOf(const std::string &Path) {
  size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) {
    return ".";
  }
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

std::string NameOf(const std::string &Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// The start of the names of the files kept beside Path (its temporaries and
// its lock): the name's start keeps them recognisable; its length is bounded
// so the names stay within what a folder entry may hold.
std::string KeptNamePrefix(const std::string &Path) { return "." + NameOf(Path).substr(0, 64) + "."; }

constexpr size_t TemporarySuffixDigits = 16;
constexpr char TemporaryExtension[] = ".tmp";

// True for the name of a temporary CreateTemporaryBeside makes for a file
// whose kept names start with Prefix.
bool IsTemporaryName(const std::string &Name, const std::string &Prefix) {
  const size_t Extension = sizeof(TemporaryExtension) - 1;
  if (Name.size() != Prefix.size() + TemporarySuffixDigits + Extension || Name.compare(0, Prefix.size(), Prefix) != 0 ||
      Name.compare(Name.size() - Extension, Extension, TemporaryExtension) != 0) {
    return false;
  }
  for (size_t Index = Prefix.size(); Index < Prefix.size() + TemporarySuffixDigits; Index++) {
    const char C = Name[Index];
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Creates a new file beside Path, exclusively (O_EXCL: an existing name,
// link or not, is never opened), with a random name; -1 when none could be
// made, with errno of the last attempt.
int CreateTemporaryBeside(const std::string &Path, mode_t Mode, std::string &Temporary) {
  std::random_device Seed;
  std::mt19937_64 Random(Seed());
  std::string Prefix = FolderOf(Path) + "/" + KeptNamePrefix(Path);
  for (int Attempt = 0; Attempt < 100; Attempt++) {
    char Suffix[24];
    std::snprintf(Suffix, sizeof(Suffix), "%016llx.tmp", static_cast<unsigned long long>(Random()));
    Temporary = Prefix + Suffix;
    int Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (Fd >= 0 || errno != EEXIST) {
      return Fd;
    }
  }
  errno = EEXIST;
  return -1;
}

bool WriteAllAt(int Fd, std::uint64_t Offset, const std::uint8_t *Data, size_t Length) {
  size_t Done = 0;
  while (Done < Length) {
    ssize_t Wrote = ::pwrite(Fd, Data + Done, Length - Done, static_cast<off_t>(Offset + Done));
    if (Wrote < 0 && errno == EINTR) {
      continue;
    }
    if (Wrote <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Wrote);
  }
  return true;
}

}  // namespace

InputFile::InputFile(int Descriptor, std::uint64_t Size, std::string Path, std::string Label)
    : Fd(Descriptor), Bytes(Size), Name(std::move(Path)), Named(std::move(Label)) {}

InputFile::~InputFile() {
  if (Fd >= 0) {
    ::close(Fd);
  }
}

InputFile::InputFile(InputFile &&Other) noexcept
    : Fd(Other.Fd), Bytes(Other.Bytes), Name(std::move(Other.Name)), Named(std::move(Other.Named)) {
  Other.Fd = -1;
}

InputFile &InputFile::operator=(InputFile &&Other) noexcept {
  if (this != &Other) {
    if (Fd >= 0) {
      ::close(Fd);
    }
    Fd = Other.Fd;
    Bytes = Other.Bytes;
    Name = std::move(Other.Name);
    Named = std::move(Other.Named);
    Other.Fd = -1;
  }
  return *this;
}

std::optional<InputFile> InputFile::Open(const std::string &Path, std::string &Error, const std::string &What) {
  std::string Label = What.empty() ? Path : What + " " + Path;
  // Looked at before opening, so a fifo or socket is named for what it is;
  // the open itself never waits (O_NONBLOCK), and what was opened is checked
  // again, in case the name was replaced in between.
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) {
    Error = "cannot read " + Label + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(Info.st_mode)) {
    Error = "cannot read " + Label + ": " + NotRegular(Info.st_mode);
    return std::nullopt;
  }
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    Error = "cannot read " + Label + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    Error = "cannot read " + Label + ": " + NotRegular(Info.st_mode);
    ::close(Fd);
    return std::nullopt;
  }
  int Flags = ::fcntl(Fd, F_GETFL);
  if (Flags >= 0) {
    (void)::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK);
  }
  return InputFile(Fd, static_cast<std::uint64_t>(Info.st_size), Path, Label);
}

bool InputFile::ReadAt(std::uint64_t Offset, void *Buffer, std::size_t Length, std::string &Error) const {
  auto *Out = static_cast<std::uint8_t *>(Buffer);
  size_t Done = 0;
  while (Done < Length) {
    ssize_t Got = ::pread(Fd, Out + Done, Length - Done, static_cast<off_t>(Offset + Done));
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0) {
      Error = "cannot read " + Named + ": " + std::strerror(errno);
      return false;
    }
    if (Got == 0) {
      Error = "cannot read " + Named + ": it ended at byte " + std::to_string(Offset + Done);
      return false;
    }
    Done += static_cast<size_t>(Got);
  }
  return true;
}

std::string SizeLimitProblem(const InputFile &File, std::uint64_t MaxSize) {
  if (File.Size() <= MaxSize) {
    return "";
  }
  return File.Label() + " is " + std::to_string(File.Size()) + " bytes; at most " + std::to_string(MaxSize) +
         " are accepted";
}

namespace {
// The file at Path, open, when it is a regular file within MaxSize bytes.
std::optional<InputFile> OpenWithin(const std::string &Path, std::uint64_t MaxSize, std::string &Error,
                                    const std::string &What) {
  std::optional<InputFile> File = InputFile::Open(Path, Error, What);
  if (File) {
    Error = SizeLimitProblem(*File, MaxSize);
    if (!Error.empty()) {
      File.reset();
    }
  }
  return File;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string &Path, std::uint64_t MaxSize,
                                                       std::string &Error, const std::string &What) {
  std::optional<InputFile> File = OpenWithin(Path, MaxSize, Error, What);
  if (!File) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> Bytes(static_cast<size_t>(File->Size()));
  if (!File->ReadAt(0, Bytes.data(), Bytes.size(), Error)) {
    return std::nullopt;
  }
  return Bytes;
}

bool ReadWholeFile(const std::string &Path, std::uint64_t MaxSize, LargeBuffer &Out, std::string &Error,
                   const std::string &What) {
  (void)Out.Allocate(0);
  std::optional<InputFile> File = OpenWithin(Path, MaxSize, Error, What);
  if (!File) {
    return false;
  }
  auto Size = static_cast<size_t>(File->Size());
  if (!Out.Allocate(Size)) {
    Error = "cannot read " + File->Label() + ": no memory for its " + std::to_string(Size) + " bytes";
    return false;
  }
  if (!File->ReadAt(0, Out.Data(), Size, Error)) {
    (void)Out.Allocate(0);
    return false;
  }
  return true;
}

namespace {

// The mapped input files whose lost pages the bus-error handler answers
// for. An entry is filled before its Start is published and unpublished
// before its pages are unmapped, so the handler (which takes no lock) sees
// only whole entries of live mappings.
struct WatchedMapping {
  std::atomic<std::uintptr_t> Start{0};
  std::size_t Length = 0;
  char Message[512] = {};
  std::size_t MessageLength = 0;
  bool Taken = false;  // under WatchedLock
};
constexpr int MaxWatchedMappings = 16;
WatchedMapping Watched[MaxWatchedMappings];
std::mutex WatchedLock;
bool BusHandlerInstalled = false;  // under WatchedLock
struct sigaction PreviousBusAction {};
std::string FaultPrefix;  // under WatchedLock
std::atomic<int> FaultExitStatus{1};

void OnBusError(int Signal, siginfo_t *Info, void *) {
  auto Address = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  for (WatchedMapping &Entry : Watched) {
    std::uintptr_t Start = Entry.Start.load(std::memory_order_acquire);
    if (Start != 0 && Address >= Start && Address - Start < Entry.Length) {
      ssize_t Written = ::write(STDERR_FILENO, Entry.Message, Entry.MessageLength);
      (void)Written;
      ::_exit(FaultExitStatus.load());
    }
  }
  // Not a page of a mapped input file: answered as if this handler were not
  // there. A fault repeats when the access does; a sent signal is sent again.
  ::sigaction(SIGBUS, &PreviousBusAction, nullptr);
  if (Info->si_code <= 0) {
    ::raise(Signal);
  }
}

}  // namespace

void SetMappedFileFaultAnswer(const std::string &Prefix, int ExitStatus) {
  std::lock_guard<std::mutex> Hold(WatchedLock);
  FaultPrefix = Prefix;
  FaultExitStatus = ExitStatus;
}

std::optional<MappedFile> MappedFile::Map(const std::string &Path, std::uint64_t MaxSize, std::string &Error,
                                          const std::string &What) {
  std::optional<InputFile> File = OpenWithin(Path, MaxSize, Error, What);
  if (!File) {
    return std::nullopt;
  }
  MappedFile Mapped;
  auto Size = static_cast<std::size_t>(File->Size());
  if (Size == 0) {
    return Mapped;  // nothing to map
  }
  std::lock_guard<std::mutex> Hold(WatchedLock);
  int Slot = 0;
  while (Slot < MaxWatchedMappings && Watched[Slot].Taken) {
    Slot++;
  }
  if (Slot == MaxWatchedMappings) {
    Error = "cannot map " + File->Label() + ": " + std::to_string(MaxWatchedMappings) + " files are mapped already";
    return std::nullopt;
  }
  if (!BusHandlerInstalled) {
    struct sigaction Action {};
    Action.sa_sigaction = OnBusError;
    Action.sa_flags = SA_SIGINFO;
    sigemptyset(&Action.sa_mask);
    if (::sigaction(SIGBUS, &Action, &PreviousBusAction) != 0) {
      Error = "cannot map " + File->Label() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    BusHandlerInstalled = true;
  }
  // Populated at once: the pages are in the system's cache after any
  // recent read of the file, and faulting them in one by one costs more.
  void *Address = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, File->Fd, 0);
  if (Address == MAP_FAILED) {
    Error = "cannot map " + File->Label() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  WatchedMapping &Entry = Watched[Slot];
  std::string Message =
      FaultPrefix + "cannot read " + File->Label() + ": it was shortened or could not be read while in use";
  Message.resize(std::min(Message.size(), sizeof(Entry.Message) - 1));
  Message += '\n';
  std::memcpy(Entry.Message, Message.data(), Message.size());
  Entry.MessageLength = Message.size();
  Entry.Length = Size;
  Entry.Taken = true;
  Entry.Start.store(reinterpret_cast<std::uintptr_t>(Address), std::memory_order_release);
  Mapped.Start = static_cast<const std::uint8_t *>(Address);
  Mapped.Bytes = Size;
  Mapped.Slot = Slot;
  return Mapped;
}

void MappedFile::Release() {
  if (Start == nullptr) {
    return;
  }
  {
    std::lock_guard<std::mutex> Hold(WatchedLock);
    Watched[Slot].Start.store(0, std::memory_order_release);
    Watched[Slot].Taken = false;
  }
  ::munmap(const_cast<std::uint8_t *>(Start), Bytes);
  Start = nullptr;
  Bytes = 0;
  Slot = -1;
}

MappedFile::~MappedFile() { Release(); }

MappedFile::MappedFile(MappedFile &&Other) noexcept : Start(Other.Start), Bytes(Other.Bytes), Slot(Other.Slot) {
  Other.Start = nullptr;
  Other.Bytes = 0;
  Other.Slot = -1;
}

MappedFile &MappedFile::operator=(MappedFile &&Other) noexcept {
  if (this != &Other) {
    Release();
    Start = Other.Start;
    Bytes = Other.Bytes;
    Slot = Other.Slot;
    Other.Start = nullptr;
    Other.Bytes = 0;
    Other.Slot = -1;
  }
  return *this;
}

bool ReplaceFile(const std::string &Path, const std::vector<std::uint8_t> &Bytes, std::string &Error) {
  mode_t Mode = 0;
  struct stat Existing {};
  if (::stat(Path.c_str(), &Existing) == 0 && S_ISREG(Existing.st_mode)) {
    Mode = Existing.st_mode & 07777;
  } else {
    mode_t Mask = ::umask(0);
    ::umask(Mask);
    Mode = 0666 & ~Mask;
  }
  std::string Temporary;
  int Fd = CreateTemporaryBeside(Path, 0600, Temporary);
  if (Fd < 0) {
    Error = "cannot create a temporary file beside " + Path + ": " + std::strerror(errno);
    return false;
  }
  // errno of the first step that fails; 0 while all went well.
  int Failure = 0;
  auto Step = [&Failure](bool Done) {
    if (!Done && Failure == 0) {
      Failure = errno != 0 ? errno : EIO;
    }
  };
  Step(WriteAllAt(Fd, 0, Bytes.data(), Bytes.size()));
  Step(Failure == 0 && ::fchmod(Fd, Mode) == 0);
  Step(Failure == 0 && ::fsync(Fd) == 0);
  Step(::close(Fd) == 0);
  Step(Failure == 0 && ::rename(Temporary.c_str(), Path.c_str()) == 0);
  if (Failure == 0) {
    return true;
  }
  Error = "cannot write " + Path + ": " + std::strerror(Failure);
  ::unlink(Temporary.c_str());
  return false;
}

bool WriteFileBytes(const std::string &Path, std::uint64_t Offset, const std::vector<std::uint8_t> &Bytes) {
  int Fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (Fd < 0) {
    return false;
  }
  bool Written = WriteAllAt(Fd, Offset, Bytes.data(), Bytes.size());
  return ::close(Fd) == 0 && Written;
}

KeptFile::KeptFile(int LockDescriptor, std::string LockName, std::string Path, std::size_t StaleRemoved)
    : LockFd(LockDescriptor), LockPath(std::move(LockName)), Target(std::move(Path)), Removed(StaleRemoved) {}

void KeptFile::Release() {
  if (LockFd >= 0) {
    // Removed while still held, so no other session can have locked it.
    ::unlink(LockPath.c_str());
    ::close(LockFd);
    LockFd = -1;
  }
}

KeptFile::~KeptFile() { Release(); }

KeptFile::KeptFile(KeptFile &&Other) noexcept
    : LockFd(Other.LockFd), LockPath(std::move(Other.LockPath)), Target(std::move(Other.Target)),
      Removed(Other.Removed) {
  Other.LockFd = -1;
}

KeptFile &KeptFile::operator=(KeptFile &&Other) noexcept {
  if (this != &Other) {
    Release();
    LockFd = Other.LockFd;
    LockPath = std::move(Other.LockPath);
    Target = std::move(Other.Target);
    Removed = Other.Removed;
    Other.LockFd = -1;
  }
  return *this;
}

std::optional<KeptFile> KeptFile::Hold(const std::string &Path, const std::string &What, std::string &Error) {
  const std::string Label = What + " " + Path;
  std::string Target = Path;
  struct stat Entry {};
  if (::lstat(Path.c_str(), &Entry) == 0 && S_ISLNK(Entry.st_mode)) {
    char *Resolved = ::realpath(Path.c_str(), nullptr);
    if (Resolved == nullptr) {
      Error = "cannot read " + Label + ": " + std::strerror(errno) + " (it is a symbolic link that leads nowhere)";
      return std::nullopt;
    }
    Target = Resolved;
    std::free(Resolved);
  }
  // What exists but cannot be a kept file is refused before anything is
  // made beside it (no lock file beside a device, say).
  if (::stat(Target.c_str(), &Entry) == 0 && !S_ISREG(Entry.st_mode)) {
    Error = "cannot read " + Label + ": " + NotRegular(Entry.st_mode);
    return std::nullopt;
  }
  // The lock file is only ever opened for reading, never written, never
  // followed if a link stands there, and never waited on if a fifo does.
  // It is removed when the session ends, by the session holding it; so a
  // lock taken on a file that was removed or replaced in between is no lock,
  // and is taken again on what stands at the name now.
  const std::string LockPath = FolderOf(Target) + "/" + KeptNamePrefix(Target) + "lock";
  int Fd = -1;
  for (int Attempt = 0; Fd < 0; Attempt++) {
    if (Attempt == 8) {
      Error = "cannot lock " + Label + ": " + LockPath + " keeps being replaced";
      return std::nullopt;
    }
    Fd = ::open(LockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (Fd < 0) {
      Error = "cannot lock " + Label + ": " + LockPath + ": " + std::strerror(errno);
      return std::nullopt;
    }
    struct stat Info {};
    if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
      ::close(Fd);
      Error = "cannot lock " + Label + ": " + LockPath + " is " + NotRegular(Info.st_mode);
      return std::nullopt;
    }
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
      const int Failure = errno;
      ::close(Fd);
      Error = Failure == EWOULDBLOCK ? Label + " is in use by another session (" + LockPath + " is locked)"
                                     : "cannot lock " + Label + ": " + LockPath + ": " + std::strerror(Failure);
      return std::nullopt;
    }
    struct stat Named {};
    if (::lstat(LockPath.c_str(), &Named) != 0 || Named.st_dev != Info.st_dev || Named.st_ino != Info.st_ino) {
      ::close(Fd);
      Fd = -1;
    }
  }
  // Under the lock no save of this file is under way: any temporary of it
  // is what a save cut short left behind.
  std::size_t Removed = 0;
  const std::string Folder = FolderOf(Target);
  const std::string Prefix = KeptNamePrefix(Target);
  if (DIR *Listing = ::opendir(Folder.c_str())) {
    while (const dirent *Found = ::readdir(Listing)) {
      const std::string Name = Found->d_name;
      struct stat Stale {};
      if (IsTemporaryName(Name, Prefix) && ::fstatat(::dirfd(Listing), Name.c_str(), &Stale, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(Stale.st_mode) && ::unlinkat(::dirfd(Listing), Name.c_str(), 0) == 0) {
        Removed++;
      }
    }
    ::closedir(Listing);
  }
  return KeptFile(Fd, LockPath, Target, Removed);
}

bool CanCreateBeside(const std::string &Path, std::string &Error) {
  std::string Temporary;
  int Fd = CreateTemporaryBeside(Path, 0600, Temporary);
  if (Fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  ::close(Fd);
  ::unlink(Temporary.c_str());
  return true;
}

}  // namespace platform
