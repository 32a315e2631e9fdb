// Running the real tools (sfdisk, sgdisk, mkfs.fat, mtools, ...) with their
// arguments passed one by one, never through a shell, and handling the files
// they make: a temporary folder that cleans up after itself, sparse images.
// Used by the front end, the tests and the benchmarks alike.
#pragma once

#include <Platform/Common/Files.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A folder made with mkdtemp, removed with everything in it when the object
// goes away.
class TempDir {
 public:
  explicit TempDir(const std::string &Prefix = "fwemu");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  bool Ok() const { return !Root.empty(); }
  const std::string &Path() const { return Root; }
  std::string File(const std::string &Name) const { return Root + "/" + Name; }

 private:
  std::string Root;
};

struct ToolResult {
  bool Started = false;  // the program could be started at all
  int ExitStatus = -1;   // its exit status, or -1 when it did not exit normally
  std::string Output;    // what it wrote on stdout
  std::string Errors;    // what it wrote on stderr
  bool Succeeded() const { return Started && ExitStatus == 0; }
  // One line for a failed assertion: the command's status and its stderr.
  std::string Describe() const;
};

// The full path of Program, searched in PATH and then in /usr/sbin and /sbin
// (where the partitioning tools live); empty when it is not installed.
std::string FindTool(const std::string &Program);

// Runs Program (found as FindTool does) with Args, feeding Input on stdin.
ToolResult RunTool(const std::string &Program, const std::vector<std::string> &Args,
                   const std::string &Input = std::string());

// Runs Program with Args, no input, its stdout written straight into
// OutputPath (for large outputs, and for timing a tool without reading its
// output back); Output of the result stays empty.
ToolResult RunToolToFile(const std::string &Program, const std::vector<std::string> &Args,
                         const std::string &OutputPath);

// A sparse file of Size bytes (ftruncate); false when it cannot be made.
bool CreateSparseImage(const std::string &Path, std::uint64_t Size);

// Reads a whole file that a tool made (a regular file of at most
// MaxMadeFileBytes); nothing when it cannot be read.
inline constexpr std::uint64_t MaxMadeFileBytes = 1ull << 30;
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string &Path);

}  // namespace platform
