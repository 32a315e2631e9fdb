// Running the real tools and handling the files they make. See HostTools.h.
#include "HostTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>


// Runs external programs and handles the files around them. A run resolves the program to a full
// path, starts it with its standard streams redirected to files, waits for it, then reads the
// captured text back into a ToolResult. The capture files sit in a TempDir local to the call, so
// they must be read before the function returns. A run that never started leaves the result at its
// defaults.
extern char **environ;

namespace platform {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadTextFile(const std::string &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

// The regular-file test is needed because folders usually carry the execute bit too and would pass
// access alone.
bool IsExecutable(const std::string &Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && ::access(Path.c_str(), X_OK) == 0;
}

}  // namespace

// An empty TMPDIR counts as unset. If mkdtemp fails, Root stays empty, which is what Ok() tests.
TempDir::TempDir(const std::string &Prefix) {
  const char *Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/" + Prefix + ".XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> Buffer(Template.begin(), Template.end());
  Buffer.push_back('\0');
  if (::mkdtemp(Buffer.data()) != nullptr) {
    Root = Buffer.data();
  }
}

TempDir::~TempDir() {
  if (!Root.empty()) {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code Ignored;
    std::filesystem::remove_all(Root, Ignored);
  }
}

std::string ToolResult::Describe() const {
  std::ostringstream Text;
  if (!Started) {
    Text << "the tool could not be started";
  } else {
    Text << "exit status " << ExitStatus << ", stderr: " << Errors;
  }
  return Text.str();
}

std::string FindTool(const std::string &Program) {
  // A name with a slash is taken as a path and is not searched for.
  if (Program.find('/') != std::string::npos) {
    return IsExecutable(Program) ? Program : std::string();
  }
  std::vector<std::string> Folders;
  if (const char *Path = std::getenv("PATH")) {
    std::stringstream List(Path);
    std::string Folder;
    while (std::getline(List, Folder, ':')) {
      // Empty PATH entries are skipped, so "/a::/b" searches /a, /b, /usr/sbin and /sbin, in that
      // order.
      if (!Folder.empty()) {
        Folders.push_back(Folder);
      }
    }
  }
  Folders.push_back("/usr/sbin");
  Folders.push_back("/sbin");
  for (const std::string &Folder : Folders) {
    std::string Candidate = Folder + "/" + Program;
    if (IsExecutable(Candidate)) {
      return Candidate;
    }
  }
  return std::string();
}

namespace {

// Starts Executable with Args, its standard streams on the given files, and
// waits for it. Fills Started and ExitStatus of Result.
void SpawnAndWait(const std::string &Executable, const std::vector<std::string> &Args, const std::string &InputPath,
                  const std::string &OutputPath, const std::string &ErrorPath, ToolResult &Result) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, InputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&Actions, 2, ErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // The array borrows the strings' own storage, so Executable and Args must stay unchanged until
  // posix_spawn returns.
  std::vector<char *> Argv;
  Argv.push_back(const_cast<char *>(Executable.c_str()));
  for (const std::string &Arg : Args) {
    Argv.push_back(const_cast<char *>(Arg.c_str()));
  }
  Argv.push_back(nullptr);

  pid_t Child = 0;
  int SpawnError = posix_spawn(&Child, Executable.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (SpawnError != 0) {
    return;
  }
  Result.Started = true;
  int Status = 0;
  // A signal arriving during the wait is no failure, so the wait is retried. Any other error
  // leaves Started true and ExitStatus at -1.
  while (::waitpid(Child, &Status, 0) < 0) {
    if (errno != EINTR) {
      return;
    }
  }
  Result.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace

ToolResult RunTool(const std::string &Program, const std::vector<std::string> &Args, const std::string &Input) {
  ToolResult Result;
  std::string Executable = FindTool(Program);
  TempDir Scratch;
  if (Executable.empty() || !Scratch.Ok()) {
    return Result;
  }
  std::string InputPath = Scratch.File("stdin");
  {
    std::ofstream Stream(InputPath, std::ios::binary);
    Stream << Input;
  }
  SpawnAndWait(Executable, Args, InputPath, Scratch.File("stdout"), Scratch.File("stderr"), Result);
  if (Result.Started) {
    Result.Output = ReadTextFile(Scratch.File("stdout"));
    Result.Errors = ReadTextFile(Scratch.File("stderr"));
  }
  return Result;
}

ToolResult RunToolToFile(const std::string &Program, const std::vector<std::string> &Args,
                         const std::string &OutputPath) {
  ToolResult Result;
  std::string Executable = FindTool(Program);
  TempDir Scratch;
  if (Executable.empty() || !Scratch.Ok()) {
    return Result;
  }
  SpawnAndWait(Executable, Args, "/dev/null", OutputPath, Scratch.File("stderr"), Result);
  if (Result.Started) {
    Result.Errors = ReadTextFile(Scratch.File("stderr"));
  }
  return Result;
}

bool CreateSparseImage(const std::string &Path, std::uint64_t Size) {
  int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0) {
    return false;
  }
  // O_TRUNC has already emptied the file, so the whole length becomes a hole that reads as zeros.
  bool Ok = ::ftruncate(Fd, static_cast<off_t>(Size)) == 0;
  // close comes first in the condition so that the descriptor is released even when ftruncate
  // failed.
  return ::close(Fd) == 0 && Ok;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string &Path) {
  // The reason for a failure is dropped; callers learn only that there are no bytes.
  std::string Ignored;
  return ReadWholeFile(Path, MaxMadeFileBytes, Ignored);
}

}  // namespace platform
