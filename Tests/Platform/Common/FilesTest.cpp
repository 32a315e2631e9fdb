// Input files and stored files: only regular files are read, never with a
// wait, and only when their size is within the caller's limit; a stored file
// is replaced without following any link planted beside it.
#include <Platform/Common/Files.h>
#include <Platform/Common/HostTools.h>
#include <Platform/Common/LargeBuffer.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stream is a temporary, so its destructor flushes and closes the file before the function
// returns, and a stat, read or map right after it sees the whole text. An existing file is cut to
// nothing first. A failure to open is not reported here; it shows only in what a test expects
// later.
void WriteFile(const std::string &Path, const std::string &Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A path that cannot be opened gives an empty string, not an error, so comparing with a text that
// is not empty also shows that the file is there.
std::string ReadText(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Runs one table through all three ways to read a file (into a vector, into a LargeBuffer, by
// mapping) and holds them to the same verdict and the same reason, word for word.
TEST(InputFiles, OnlyRegularFilesWithinTheLimitAreRead) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  WriteFile(Temp.File("plain"), "four");
  WriteFile(Temp.File("empty"), "");
  // No writer ever opens this fifo, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(Temp.File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(Temp.File("plain"), Temp.File("link"));
  std::filesystem::create_symlink(Temp.File("nowhere"), Temp.File("dangling"));
  // 3 GiB is 3221225472 bytes, the number the refusal has to name. The limit in that case is 1
  // MiB, so the size must be compared in more than 32 bits.
  ASSERT_TRUE(platform::CreateSparseImage(Temp.File("huge"), 3ull << 30));
  int Socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::string SocketPath = Temp.File("socket");
  // sun_path is a short fixed array and the temporary folder's path may not fit. The strict
  // comparison keeps one byte for the terminating zero, which the empty initializer of Address has
  // already put there.
  bool HaveSocket = Socket >= 0 && SocketPath.size() < sizeof(Address.sun_path);
  if (HaveSocket) {
    std::copy(SocketPath.begin(), SocketPath.end(), Address.sun_path);
    // Binding alone makes the socket's entry in the folder, so nothing has to listen. When it
    // fails, the socket case below falls back to /dev/zero and expects only the general part of
    // the reason.
    HaveSocket = ::bind(Socket, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0;
  }

  struct InputCase {
    const char *Name;
    std::string Path;
    std::uint64_t Limit;
    // No value means the file must be refused. An empty Bytes is something else: a successful read
    // of zero bytes, as for the empty file.
    std::optional<Bytes> Expected;
    const char *Says;  // part of the reason when refused
  };
  // The limit is inclusive: "four" is read with a limit of 4 and refused with 3, and the empty
  // file passes even a limit of 0. Links are followed here, so a dangling one answers like a
  // missing file.
  const InputCase Cases[] = {
      {"regular file", Temp.File("plain"), 4, Bytes{'f', 'o', 'u', 'r'}, ""},
      {"empty file", Temp.File("empty"), 0, Bytes{}, ""},
      {"a link to a regular file", Temp.File("link"), 10, Bytes{'f', 'o', 'u', 'r'}, ""},
      {"one byte over the limit", Temp.File("plain"), 3, std::nullopt, "is 4 bytes; at most 3 are accepted"},
      {"3 GiB sparse file over the limit", Temp.File("huge"), 1 << 20, std::nullopt,
       "is 3221225472 bytes; at most 1048576 are accepted"},
      {"fifo without a writer", Temp.File("fifo"), 10, std::nullopt, "not a regular file (a fifo)"},
      {"character device", "/dev/zero", 10, std::nullopt, "not a regular file (a character device)"},
      {"folder", Temp.Path(), 10, std::nullopt, "not a regular file (a folder)"},
      {"missing", Temp.File("missing"), 10, std::nullopt, "No such file"},
      {"dangling link", Temp.File("dangling"), 10, std::nullopt, "No such file"},
      {"socket", HaveSocket ? SocketPath : std::string("/dev/zero"), 10, std::nullopt,
       HaveSocket ? "not a regular file (a socket)" : "not a regular file"},
  };
  for (const InputCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::string Error;
    std::optional<Bytes> Got = platform::ReadWholeFile(Case.Path, Case.Limit, Error, "input");
    EXPECT_EQ(Got, Case.Expected);
    if (!Case.Expected) {
      EXPECT_NE(Error.find(Case.Says), std::string::npos) << Error;
      // The reason must carry the caller's word for the file and the path as it was given, and
      // stay on one line, since it is meant to be shown as a single message.
      EXPECT_NE(Error.find("input " + Case.Path), std::string::npos) << Error;
      EXPECT_EQ(Error.find('\n'), std::string::npos);
    }
    // Read into an uncleared buffer: the same checks, the same answers.
    platform::LargeBuffer Buffer;
    std::string BufferError;
    bool Read = platform::ReadWholeFile(Case.Path, Case.Limit, Buffer, BufferError, "input");
    EXPECT_EQ(Read, Case.Expected.has_value());
    // The whole reason is compared, not only a part. For accepted files both strings started empty
    // and must still agree.
    EXPECT_EQ(BufferError, Error);
    if (Read && Case.Expected) {
      EXPECT_EQ(Bytes(Buffer.Data(), Buffer.Data() + Buffer.Size()), *Case.Expected);
    }
    // Mapped: the same checks, the same answers.
    std::string MapError;
    // The empty file matters here, since mmap refuses a length of zero: Map must still succeed and
    // report a size of 0. The mapping is let go at the end of each pass through the loop.
    std::optional<platform::MappedFile> Mapped = platform::MappedFile::Map(Case.Path, Case.Limit, MapError, "input");
    EXPECT_EQ(Mapped.has_value(), Case.Expected.has_value());
    EXPECT_EQ(MapError, Error);
    // Both are tested because a file accepted by mistake has no expected bytes to dereference; the
    // mismatch itself was already reported above.
    if (Mapped && Case.Expected) {
      EXPECT_EQ(Bytes(Mapped->Data(), Mapped->Data() + Mapped->Size()), *Case.Expected);
    }
  }
  if (Socket >= 0) {
    ::close(Socket);
  }
}

TEST(InputFiles, AnUnclearedBufferGetsEveryByteInPlaceOfWhatItHeld) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  // Around a huge page: the buffer takes them only where it fills them.
  for (size_t Size : {size_t{1}, (size_t{2} << 20) - 1, (size_t{3} << 20) + 7}) {
    SCOPED_TRACE(Size);
    Bytes Content(Size);
    for (size_t Index = 0; Index < Size; Index++) {
      // 131 times the index repeats every 256 bytes, so the second term adds one more every 4093
      // bytes. Data displaced by a whole page then no longer matches: index 0 holds 0, while index
      // 4096 holds 0 + 1 = 1.
      Content[Index] = static_cast<std::uint8_t>(Index * 131 + Index / 4093);
    }
    std::string Path = Temp.File("data");
    std::string Error;
    ASSERT_TRUE(platform::ReplaceFile(Path, Content, Error)) << Error;
    platform::LargeBuffer Buffer;
    ASSERT_TRUE(Buffer.Allocate(64));  // what it held before is replaced
    // The limit is exactly the file's size, so a reader that needs room for one byte more would be
    // refused here.
    ASSERT_TRUE(platform::ReadWholeFile(Path, Size, Buffer, Error)) << Error;
    EXPECT_EQ(Bytes(Buffer.Data(), Buffer.Data() + Buffer.Size()), Content);
  }
}

TEST(InputFiles, AMappedFileShortenedUnderItsMappingEndsTheProcessWithAnErrorLine) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  std::string Path = Temp.File("region");
  WriteFile(Path, std::string(size_t{64} << 10, 'r'));
  // The statement runs in a child process, so the fault answer set there does not reach the other
  // tests. Reading a mapped page that lies wholly past the file's end raises SIGBUS. The exit
  // codes tell the outcomes apart: 3 is the answer asked for, 1 a failed setup, 0 a read that went
  // through. std::exit does not destroy automatic objects, so the child never runs the destructor
  // of Temp.
  EXPECT_EXIT(
      {
        platform::SetMappedFileFaultAnswer("tool: ", 3);
        std::string Error;
        std::optional<platform::MappedFile> Mapped = platform::MappedFile::Map(Path, size_t{1} << 20, Error, "region A");
        if (!Mapped || ::truncate(Path.c_str(), 0) != 0) {
          std::exit(1);
        }
        volatile std::uint8_t Last = Mapped->Data()[Mapped->Size() - 1];
        (void)Last;
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "tool: cannot read region A .*region: it was shortened or could not be read while in use");
}

TEST(InputFiles, MappingsComeAndGoAndEachHasItsOwnFile) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  // More mappings over the test's life than are watched at one time: a
  // mapping let go gives its place back.
  for (int Round = 0; Round < 40; Round++) {
    // The same two names serve every round. The last round's mappings ended with its scope, so
    // rewriting the files does not shorten one that is still mapped. Forty rounds make 80
    // mappings, with two held at a time.
    std::string First = Temp.File("first");
    std::string Second = Temp.File("second");
    WriteFile(First, "one " + std::to_string(Round));
    WriteFile(Second, "two " + std::to_string(Round));
    std::string Error;
    std::optional<platform::MappedFile> A = platform::MappedFile::Map(First, 100, Error);
    std::optional<platform::MappedFile> B = platform::MappedFile::Map(Second, 100, Error);
    ASSERT_TRUE(A && B) << Error;
    // A still holds the object that was moved from, and it is destroyed at the end of the round
    // too. It must not let go of the mapping a second time.
    platform::MappedFile Moved = std::move(*A);
    EXPECT_EQ(std::string(Moved.Data(), Moved.Data() + Moved.Size()), "one " + std::to_string(Round));
    EXPECT_EQ(std::string(B->Data(), B->Data() + B->Size()), "two " + std::to_string(Round));
  }
}

TEST(InputFiles, ReadAtReadsExactlyOrSaysWhereTheFileEnded) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  WriteFile(Temp.File("data"), "0123456789");
  std::string Error;
  std::optional<platform::InputFile> File = platform::InputFile::Open(Temp.File("data"), Error);
  ASSERT_TRUE(File) << Error;
  EXPECT_EQ(File->Size(), 10u);
  char Buffer[4] = {};
  // Bytes 6 to 9 end exactly at the size of 10, the last offset at which four bytes can be had.
  ASSERT_TRUE(File->ReadAt(6, Buffer, 4, Error)) << Error;
  EXPECT_EQ(std::string(Buffer, 4), "6789");
  // Only bytes 8 and 9 are left, so two of the four asked for are missing. A short read counts as
  // a failure, and the reason names the place where the file ended.
  EXPECT_FALSE(File->ReadAt(8, Buffer, 4, Error));
  EXPECT_NE(Error.find("ended at byte 10"), std::string::npos) << Error;
}

TEST(StoredFiles, ReplacingNeverWritesThroughALinkAndLeavesNoTemporary) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  std::string Store = Temp.File("store");
  std::string Victim = Temp.File("victim");
  WriteFile(Store, "old");
  WriteFile(Victim, "precious");
  // A mode chosen to be noticed: the replacement is a new file, so it has 0640 only if the old
  // file's mode is carried over to it.
  ASSERT_EQ(::chmod(Store.c_str(), 0640), 0);
  // Links planted where a writer might put its temporary.
  std::filesystem::create_symlink(Victim, Store + ".new");
  std::filesystem::create_symlink(Victim, Store + ".tmp");

  std::string Error;
  ASSERT_TRUE(platform::ReplaceFile(Store, Bytes{'n', 'e', 'w'}, Error)) << Error;
  EXPECT_EQ(ReadText(Store), "new");
  EXPECT_EQ(ReadText(Victim), "precious");
  struct stat Info {};
  ASSERT_EQ(::stat(Store.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  size_t Entries = 0;
  for (const auto &Entry : std::filesystem::directory_iterator(Temp.Path())) {
    (void)Entry;
    Entries++;
  }
  EXPECT_EQ(Entries, 4u);  // store, victim and the two links

  // A store that is itself a link is replaced by a file; its target stays.
  std::string LinkedStore = Temp.File("linked-store");
  std::filesystem::create_symlink(Victim, LinkedStore);
  ASSERT_TRUE(platform::ReplaceFile(LinkedStore, Bytes{'x'}, Error)) << Error;
  // is_symlink looks at the entry itself and not at its target, so this tells a replaced link from
  // one that was written through.
  EXPECT_FALSE(std::filesystem::is_symlink(LinkedStore));
  EXPECT_EQ(ReadText(LinkedStore), "x");
  EXPECT_EQ(ReadText(Victim), "precious");
}

TEST(StoredFiles, AFailedReplacementKeepsWhatWasThereAndLeavesNoTemporary) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  // The rename fails: a folder with something in it stands at the name.
  std::string Occupied = Temp.File("occupied");
  // A file cannot be renamed over a folder, whoever runs the test, so this failure does not depend
  // on permissions.
  std::filesystem::create_directory(Occupied);
  WriteFile(Occupied + "/inside", "kept");
  std::string Error;
  EXPECT_FALSE(platform::ReplaceFile(Occupied, Bytes{'n'}, Error));
  EXPECT_NE(Error.find("cannot write " + Occupied), std::string::npos) << Error;
  EXPECT_EQ(ReadText(Occupied + "/inside"), "kept");
  size_t Entries = 0;
  for (const auto &Entry : std::filesystem::directory_iterator(Temp.Path())) {
    (void)Entry;
    Entries++;
  }
  // The iterator does not go down into folders, so "inside" is not counted and the occupied folder
  // is the one entry expected. A second one would be a temporary left behind.
  EXPECT_EQ(Entries, 1u);

  // The temporary cannot be made: the folder does not exist.
  EXPECT_FALSE(platform::ReplaceFile(Temp.File("no/such/store"), Bytes{'n'}, Error));
  // Error still held the reason of the earlier failure, so finding this text also shows that a
  // failing call replaces it.
  EXPECT_NE(Error.find("No such file"), std::string::npos) << Error;
  EXPECT_FALSE(platform::CanCreateBeside(Temp.File("no/such/store"), Error));
  EXPECT_TRUE(platform::CanCreateBeside(Temp.File("new-store"), Error)) << Error;
  // The probe must leave nothing at the name it was asked about, or a later run would find a store
  // that nobody wrote.
  EXPECT_FALSE(std::filesystem::exists(Temp.File("new-store")));
}

TEST(StoredFiles, AKeptFilesLockIsNeverFollowedOrWaitedOn) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  // Whatever another user planted at the lock's name: a link (to a file
  // that would be made, or to one that exists) or a fifo. Each is refused
  // at once, and nothing is made or changed where a link points.
  std::filesystem::create_symlink(Temp.File("made-by-the-lock"), Temp.File(".linked.lock"));
  WriteFile(Temp.File("victim"), "precious");
  std::filesystem::create_symlink(Temp.File("victim"), Temp.File(".existing.lock"));
  ASSERT_EQ(::mkfifo(Temp.File(".fifo.lock").c_str(), 0600), 0);
  struct Case {
    const char *Store;
    // For the links this is the system's text for ELOOP, which open gives for a link when told not
    // to follow one.
    const char *Reason;
  } Cases[] = {
      {"linked", "Too many levels of symbolic links"},
      {"existing", "Too many levels of symbolic links"},
      {"fifo", "is not a regular file (a fifo)"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Store);
    std::string Error;
    // The lock stands beside the store, named with a dot before and ".lock" after: "linked" is
    // guarded by ".linked.lock", which is why the entries planted above carry those names.
    EXPECT_FALSE(platform::KeptFile::Hold(Temp.File(C.Store), "store", Error));
    EXPECT_NE(Error.find("cannot lock store " + Temp.File(C.Store)), std::string::npos) << Error;
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
  }
  EXPECT_FALSE(std::filesystem::exists(Temp.File("made-by-the-lock")));
  EXPECT_EQ(ReadText(Temp.File("victim")), "precious");
  EXPECT_EQ(std::filesystem::file_size(Temp.File("victim")), 8u);
}

TEST(StoredFiles, AKeptFilesLockLastsTheSessionAndLeavesNothingBehind) {
  platform::TempDir Temp("files-test");
  ASSERT_TRUE(Temp.Ok());
  const std::string Store = Temp.File("store");
  const std::string Lock = Temp.File(".store.lock");
  std::string Error;
  {
    std::optional<platform::KeptFile> Held = platform::KeptFile::Hold(Store, "store", Error);
    ASSERT_TRUE(Held) << Error;
    EXPECT_TRUE(std::filesystem::exists(Lock));
    // The second hold comes from the same process and must be refused as well. POSIX record locks
    // made with fcntl would not do that, since they never conflict within one process.
    EXPECT_FALSE(platform::KeptFile::Hold(Store, "store", Error));
    EXPECT_NE(Error.find("is in use by another session"), std::string::npos) << Error;
    // Moved, it is still one hold.
    platform::KeptFile Moved = std::move(*Held);
    // Destroying the object that was moved from must neither unlock nor remove the lock file,
    // because both now belong to Moved.
    Held.reset();
    EXPECT_TRUE(std::filesystem::exists(Lock));
    EXPECT_FALSE(platform::KeptFile::Hold(Store, "store", Error));
  }
  EXPECT_FALSE(std::filesystem::exists(Lock));
  // A lock file a killed session left (no longer locked) is taken over, and
  // goes with the session that took it.
  WriteFile(Lock, "");
  {
    std::optional<platform::KeptFile> Held = platform::KeptFile::Hold(Store, "store", Error);
    ASSERT_TRUE(Held) << Error;
  }
  EXPECT_FALSE(std::filesystem::exists(Lock));
  // Holding a store does not create it: neither the store nor its lock is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(Temp.Path()));
}

}  // namespace

