// Files a person names on the command line and the files the emulator keeps:
// inputs are taken only when they are regular files, their size is known (and
// checked against the caller's limit) before a byte is read, and opening one
// never blocks (a fifo, a device or a socket is refused at once). Stored
// files are replaced through a temporary made exclusively beside them, so a
// planted link is never followed and a failed write leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class LargeBuffer;

// A regular file open for reading.
class InputFile {
 public:
  // Opens Path when it names a regular file (a link to one is fine);
  // nothing, with a one-line reason in Error, when it is missing,
  // unreadable, or a folder, fifo, device or socket. What, when given, names
  // the file in the reason ("cannot read image x.img: not a regular file
  // (a fifo)").
  static std::optional<InputFile> Open(const std::string &Path, std::string &Error, const std::string &What = "");
  ~InputFile();
  InputFile(InputFile &&Other) noexcept;
  InputFile &operator=(InputFile &&Other) noexcept;
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  // The size when the file was opened.
  std::uint64_t Size() const { return Bytes; }
  const std::string &Path() const { return Name; }
  // The file as messages name it: What (when Open was given one) and the path.
  const std::string &Label() const { return Named; }
  // Reads exactly Length bytes at Offset; false (and the reason in Error) on
  // an error or when the file ends first.
  bool ReadAt(std::uint64_t Offset, void *Buffer, std::size_t Length, std::string &Error) const;

 private:
  friend class MappedFile;
  InputFile(int Descriptor, std::uint64_t Size, std::string Path, std::string Label);
  int Fd = -1;
  std::uint64_t Bytes = 0;
  std::string Name;   // the path
  std::string Named;  // what messages call it: What, then the path
};

// "<What> <Path> is N bytes; at most M are accepted" when its size exceeds
// MaxSize, else empty.
std::string SizeLimitProblem(const InputFile &File, std::uint64_t MaxSize);

// Reads a whole regular file of at most MaxSize bytes; the size is checked
// before anything is read. On failure nothing, and why in Error.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string &Path, std::uint64_t MaxSize,
                                                       std::string &Error, const std::string &What = "");

// The same checks, for files too large to clear before reading: the file is
// read into Out (replacing what Out held), which is not cleared first since
// every byte of it is read. On failure false, why in Error, and Out is empty.
bool ReadWholeFile(const std::string &Path, std::uint64_t MaxSize, LargeBuffer &Out, std::string &Error,
                   const std::string &What = "");

// A regular file mapped read-only into this process, with the checks of
// ReadWholeFile: the bytes are the system's cached pages of the file, so
// holding them costs neither clearing memory nor copying them. The file is
// expected to stay as it is while mapped; should it be shortened, or its
// device fail, under the mapping, the first read of a lost page prints
// "<prefix>cannot read <What> <Path>: it was shortened or could not be read
// while in use" on stderr and ends the process with the status given to
// SetMappedFileFaultAnswer (prefix "" and status 1 until then), rather than
// a crash.
//
//   std::optional<platform::MappedFile> File = platform::MappedFile::Map(Path, Limit, Error, "region A");
//   Use(File->Data(), File->Size());
class MappedFile {
 public:
  // Nothing, and why in Error, when ReadWholeFile would refuse the file or
  // it cannot be mapped (then reading it is the caller's fallback).
  static std::optional<MappedFile> Map(const std::string &Path, std::uint64_t MaxSize, std::string &Error,
                                       const std::string &What = "");
  ~MappedFile();
  MappedFile(MappedFile &&Other) noexcept;
  MappedFile &operator=(MappedFile &&Other) noexcept;
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  const std::uint8_t *Data() const { return Start; }
  std::size_t Size() const { return Bytes; }

 private:
  MappedFile() = default;
  void Release();
  const std::uint8_t *Start = nullptr;
  std::size_t Bytes = 0;
  int Slot = -1;  // its entry among the mappings watched for lost pages
};

// What a lost page of a mapped file prints before the message (the
// program's name, "fwemu: ") and the exit status it ends the process with.
void SetMappedFileFaultAnswer(const std::string &Prefix, int ExitStatus);

// Replaces the file at Path with Bytes: they are written to a temporary
// created exclusively (unique name, no link followed) in Path's folder, which
// is then renamed over Path. An existing file keeps its permissions; a new
// one gets 0666 less the umask. On failure Path is untouched and the
// temporary removed.
bool ReplaceFile(const std::string &Path, const std::vector<std::uint8_t> &Bytes, std::string &Error);

// Writes Bytes at Offset of an existing file (test images patched in place).
bool WriteFileBytes(const std::string &Path, std::uint64_t Offset, const std::vector<std::uint8_t> &Bytes);

// A file the emulator keeps between runs (a variable store, a CMOS bank),
// held by one session from its start to its end:
// - a Path that is a symbolic link is kept at the link's final target, so a
//   save replaces the target (through a temporary in the target's folder)
//   and the link keeps pointing at what was saved;
// - an exclusive lock on ".<name>.lock" beside that file is taken without
//   waiting and held for the session (the lock file is removed at its end);
//   a second session on the same file is refused with a line saying so
//   rather than losing one of the two sessions' changes when both save;
// - temporaries of earlier saves of this file that were cut short (the
//   ".<name>.<16 hex digits>.tmp" ReplaceFile makes) are removed, since no
//   other session can be writing one while the lock is held.
// The lock and temporary names share the first 64 bytes of the file's name,
// so two files whose names agree in those share a lock as they share
// temporaries, and are never used at the same time.
class KeptFile {
 public:
  // Nothing, with a line naming What and Path in Error, when the link cannot
  // be followed or the lock cannot be made or is held.
  static std::optional<KeptFile> Hold(const std::string &Path, const std::string &What, std::string &Error);
  ~KeptFile();
  KeptFile(KeptFile &&Other) noexcept;
  KeptFile &operator=(KeptFile &&Other) noexcept;
  KeptFile(const KeptFile &) = delete;
  KeptFile &operator=(const KeptFile &) = delete;

  // Where the file is read and written: Path, or its link's target.
  const std::string &Path() const { return Target; }
  // The number of stale temporaries removed when the file was taken.
  std::size_t StaleTemporariesRemoved() const { return Removed; }

 private:
  KeptFile(int LockDescriptor, std::string LockPath, std::string Path, std::size_t Removed);
  void Release();
  int LockFd = -1;
  std::string LockPath;
  std::string Target;
  std::size_t Removed = 0;
};

// True when a file can be made in Path's folder (checked by making and
// removing an exclusive temporary there); else the reason (the system's
// error text) in Error.
bool CanCreateBeside(const std::string &Path, std::string &Error);

}  // namespace platform
