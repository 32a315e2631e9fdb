// UEFI variable semantics and persistence between emulated boots.
#include <Platform/Common/HostTools.h>
#include <Platform/Dxe/DxeCore.h>
#include <Platform/Dxe/VariableStore.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::VariableStore;

// In text this is 12345678-1234-5678-0102-030405060708, which the capacity test below expects in
// an error message. Changing it means changing that text too.
constexpr EFI_GUID Vendor = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// The three bits give 0x7. Only variables with the non-volatile bit reach the store file, so tests
// of persistence use this set and BsRt (0x6) serves as its volatile counterpart.
constexpr UINT32 NvBsRt = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 BsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// A folder of this test process, removed at its end with the lock files
// bound stores leave beside themselves.
const platform::TempDir &Scratch() {
  static const platform::TempDir Folder("vars-test");
  return Folder;
}

// Names must differ between tests, since the folder is shared by the whole process.
std::string TempPath(const char *Name) { return Scratch().File(Name); }

// The stream closes when the function returns, so the bytes are in the file before a caller binds
// it.
void WriteBytes(const std::string &Path, const std::vector<UINT8> &Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

std::vector<UINT8> ReadBytes(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

TEST(VariableStoreTest, GetReportsSizeAttributesAndMissingVariables) {
  VariableStore Store;
  const UINT8 Data[3] = {1, 2, 3};
  ASSERT_EQ(Store.Set(u"Name", &Vendor, BsRt, 3, Data), EFI_SUCCESS);
  UINT32 Attributes = 0;
  // One byte less than the data. The refused call writes the needed size, 3, back into Size, and
  // the next call succeeds with exactly that value.
  UINTN Size = 2;
  UINT8 Buffer[8] = {};
  EXPECT_EQ(Store.Get(u"Name", &Vendor, &Attributes, &Size, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Store.Get(u"Name", &Vendor, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Attributes, BsRt);
  EXPECT_EQ(Buffer[2], 3);
  // Attributes may be null, unlike the size and, when there is data to copy, the buffer.
  EXPECT_EQ(Store.Get(u"Other", &Vendor, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Store.Get(u"Name", &Vendor, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  Size = 8;
  EXPECT_EQ(Store.Get(u"Name", &Vendor, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST(VariableStoreTest, SetFollowsTheAttributeRules) {
  VariableStore Store;
  const UINT8 Data[2] = {1, 2};
  // The cases run in order on one store and build on each other. The early ones are refused, so
  // "V" is still missing when the delete is tried; "first write" creates it, and the last two act
  // on what it stored. Reordering them changes the expected results.
  struct Case {
    const char *Name;
    UINT32 Attributes;
    UINTN Size;
    EFI_STATUS Expected;
  } Cases[] = {
      {"runtime without boot-service access", EFI_VARIABLE_RUNTIME_ACCESS, 2, EFI_INVALID_PARAMETER},
      {"authenticated writes are not offered", BsRt | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 2,
       EFI_UNSUPPORTED},
      {"unknown attribute bits", BsRt | 0x1000, 2, EFI_INVALID_PARAMETER},
      {"non-volatile without boot-service access", EFI_VARIABLE_NON_VOLATILE, 2, EFI_INVALID_PARAMETER},
      {"deleting a missing variable", BsRt, 0, EFI_NOT_FOUND},
      {"first write", BsRt, 2, EFI_SUCCESS},
      {"other attributes than stored", NvBsRt, 2, EFI_INVALID_PARAMETER},
      {"append", BsRt | EFI_VARIABLE_APPEND_WRITE, 2, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Store.Set(u"V", &Vendor, C.Attributes, C.Size, Data), C.Expected) << C.Name;
  }
  // The first write stored {1, 2} and the append added the same two bytes. Nothing from the
  // refused calls is in the data. The append bit is not counted as a difference from the stored
  // attributes.
  EXPECT_EQ(Store.Find(u"V", Vendor)->Data, (std::vector<UINT8>{1, 2, 1, 2}));
  EXPECT_EQ(Store.Set(u"V", &Vendor, BsRt, 0, nullptr), EFI_SUCCESS);  // size 0 deletes
  EXPECT_EQ(Store.Find(u"V", Vendor), nullptr);
  ASSERT_EQ(Store.Set(u"V", &Vendor, BsRt, 2, Data), EFI_SUCCESS);
  EXPECT_EQ(Store.Set(u"V", &Vendor, 0, 2, Data), EFI_SUCCESS);  // attributes 0 delete too
  EXPECT_EQ(Store.Find(u"V", Vendor), nullptr);
  EXPECT_EQ(Store.Set(u"", &Vendor, BsRt, 2, Data), EFI_INVALID_PARAMETER);
  // Null data is an error only when a size is given with it; the delete above passes null with
  // size 0.
  EXPECT_EQ(Store.Set(u"W", &Vendor, BsRt, 2, nullptr), EFI_INVALID_PARAMETER);
}

TEST(VariableStoreTest, GetNextVariableNameWalksEveryVariableOnce) {
  VariableStore Store;
  const UINT8 Data[1] = {0};
  for (const char16_t *Name : {u"A", u"LongerName", u"C"}) {
    ASSERT_EQ(Store.Set(Name, &Vendor, BsRt, 1, Data), EFI_SUCCESS);
  }
  // An empty name asks for the first variable. Each call then overwrites Name and Guid, and both
  // go back in unchanged to get the next one.
  CHAR16 Name[32] = {0};
  EFI_GUID Guid{};
  std::vector<std::u16string> Seen;
  // Three names and the closing EFI_NOT_FOUND take four rounds. The limit of 10 keeps a walk that
  // never ends from hanging the test.
  for (UINTN Round = 0; Round < 10; Round++) {
    // Size is both input and output, so it must be set to the full buffer again before each call.
    UINTN Size = sizeof(Name);
    EFI_STATUS Status = Store.GetNextName(&Size, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_TRUE(SameGuid(Guid, Vendor));
    Seen.push_back(Name);
  }
  // The names come back in the order they were set, not sorted.
  EXPECT_EQ(Seen, (std::vector<std::u16string>{u"A", u"LongerName", u"C"}));

  // A buffer too small for the next name is told the size it needs.
  CHAR16 Small[4] = u"A";
  // Size counts bytes, not characters: four CHAR16 make 8 bytes, while the next name needs 11 * 2
  // = 22.
  UINTN Size = sizeof(Small);
  EXPECT_EQ(Store.GetNextName(&Size, Small, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 22u);  // "LongerName" and its NUL
  // The name must survive the refusal, because the caller passes it again with a larger buffer to
  // continue from the same place.
  EXPECT_EQ(std::u16string(Small), u"A");
  // A name that is not a variable, or has no NUL within the buffer, is refused.
  CHAR16 Unknown[] = u"Z";
  Size = sizeof(Unknown);
  EXPECT_EQ(Store.GetNextName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
  CHAR16 Unterminated[2] = {u'A', u'B'};
  // Both characters are used, so the 4 bytes hold no NUL and the name has no end the store could
  // find without reading past the buffer.
  Size = sizeof(Unterminated);
  EXPECT_EQ(Store.GetNextName(&Size, Unterminated, &Guid), EFI_INVALID_PARAMETER);
}

TEST(RuntimePlatformTest, TimeIsVirtualAndSetTimeChecksItsInput) {
  platform::DxeCore Core;
  VariableStore Store;
  // Runtime puts its services into the table of Core and routes variables to Store. Being declared
  // last, it is destroyed first, while both still exist.
  platform::RuntimePlatform Runtime(Core.RuntimeServices(), Store);
  EFI_RUNTIME_SERVICES *Services = Core.RuntimeServices();
  EFI_TIME Time{};
  ASSERT_EQ(Services->GetTime(&Time, nullptr), EFI_SUCCESS);
  // The emulated clock starts in a fixed year whatever the host's date, so results do not depend
  // on the day the test runs.
  EXPECT_EQ(Time.Year, 2026);
  Time.Month = 2;
  Time.Day = 29;  // 2026 is not a leap year
  EXPECT_EQ(Services->SetTime(&Time), EFI_INVALID_PARAMETER);
  // 2028 is a leap year, so the same 29 February becomes valid. The other fields still hold what
  // GetTime returned, which leaves the year as the deciding one.
  Time.Year = 2028;
  EXPECT_EQ(Services->SetTime(&Time), EFI_SUCCESS);
  EFI_TIME Back{};
  ASSERT_EQ(Services->GetTime(&Back, nullptr), EFI_SUCCESS);
  // The time that was set is now the one reported, so SetTime moved the virtual clock.
  EXPECT_EQ(Back.Year, 2028);
  EXPECT_EQ(Services->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The variable services of the table are the store's.
  const UINT8 Data[1] = {5};
  EXPECT_EQ(Services->SetVariable(u"T", &Vendor, BsRt, 1, Data), EFI_SUCCESS);
  EXPECT_NE(Store.Find(u"T", Vendor), nullptr);
}

TEST(VariableStoreTest, NonVolatileVariablesSurviveTheNextBootVolatileOnesDoNot) {
  std::string Path = TempPath("vars-persist");
  // The file must be absent at the start. BindFile accepts a path where nothing exists yet, and
  // the store begins empty.
  std::remove(Path.c_str());
  const UINT8 Data[2] = {7, 8};
  {
    // The scope plays the part of one boot. It must end before the next store binds, since a bound
    // file is held for as long as its store lives.
    VariableStore First;
    std::string Error;
    ASSERT_TRUE(First.BindFile(Path, Error)) << Error;
    ASSERT_EQ(First.Set(u"Kept", &Vendor, NvBsRt, 2, Data), EFI_SUCCESS);
    ASSERT_EQ(First.Set(u"Gone", &Vendor, BsRt, 2, Data), EFI_SUCCESS);
  }
  std::string Error;
  {
    VariableStore Second;
    ASSERT_TRUE(Second.BindFile(Path, Error)) << Error;
    ASSERT_NE(Second.Find(u"Kept", Vendor), nullptr);
    EXPECT_EQ(Second.Find(u"Kept", Vendor)->Data, (std::vector<UINT8>{7, 8}));
    EXPECT_EQ(Second.Find(u"Gone", Vendor), nullptr);
    // A delete has to reach the file as well; otherwise the third boot would find the old value
    // again.
    ASSERT_EQ(Second.Set(u"Kept", &Vendor, NvBsRt, 0, nullptr), EFI_SUCCESS);
  }
  VariableStore Third;
  ASSERT_TRUE(Third.BindFile(Path, Error)) << Error;
  EXPECT_EQ(Third.Find(u"Kept", Vendor), nullptr);
  std::remove(Path.c_str());
}

TEST(VariableStoreTest, CorruptOrForeignFilesAreRefusedAndLeftAlone) {
  VariableStore Source;
  const UINT8 Data[4] = {1, 2, 3, 4};
  ASSERT_EQ(Source.Set(u"X", &Vendor, NvBsRt, 4, Data), EFI_SUCCESS);
  // A valid image to damage. Each case below changes one thing in a fresh copy, so that a single
  // check is responsible for the refusal.
  std::vector<UINT8> Good = Source.Serialize();
  // Damage alters the bytes in place, and Reason is the part of the error text that proves the
  // right check fired. Byte 8 holds the version, the last byte belongs to the data, and 10 bytes
  // are less than the 24-byte header.
  struct Case {
    const char *Name;
    std::function<void(std::vector<UINT8> &)> Damage;
    const char *Reason;
  } Cases[] = {
      {"foreign", [](auto &B) { B[0] = 'X'; }, "not a variable store"},
      {"version", [](auto &B) { B[8] = 2; }, "version 2"},
      {"flipped data byte", [](auto &B) { B.back() ^= 1; }, "checksum"},
      {"truncated", [](auto &B) { B.pop_back(); }, "payload length"},
      {"short", [](auto &B) { B.resize(10); }, "not a variable store"},
  };
  std::string Path = TempPath("vars-corrupt");
  for (const Case &C : Cases) {
    std::vector<UINT8> Bytes = Good;
    C.Damage(Bytes);
    {
      // The inner scope closes the stream, which flushes the bytes to disk before the store opens
      // the file.
      std::ofstream Out(Path, std::ios::binary);
      Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    }
    VariableStore Store;
    std::string Error;
    EXPECT_FALSE(Store.BindFile(Path, Error)) << C.Name;
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << C.Name << ": " << Error;
    // A store that began afresh after a refusal could destroy variables the user still wants, so
    // the length of the file is compared with what was written.
    EXPECT_EQ(std::filesystem::file_size(Path), Bytes.size()) << C.Name << ": the file was rewritten";
  }
  std::remove(Path.c_str());
}

TEST(VariableStoreTest, StoresThatExistButCannotBeReadAreRefusedAndKept) {
  // A directory opens but fails the read.
  std::string Folder = TempPath("vars-folder");
  // Reading a directory as a file gives an error instead of bytes. This must not be mistaken for
  // an empty or missing store.
  std::filesystem::create_directory(Folder);
  {
    VariableStore Store;
    std::string Error;
    EXPECT_FALSE(Store.BindFile(Folder, Error));
    EXPECT_NE(Error.find("cannot read variable store"), std::string::npos) << Error;
  }
  std::filesystem::remove(Folder);

  // A store without read permission is neither read nor removed.
  VariableStore Source;
  const UINT8 Data[2] = {3, 4};
  ASSERT_EQ(Source.Set(u"Kept", &Vendor, NvBsRt, 2, Data), EFI_SUCCESS);
  std::vector<UINT8> Good = Source.Serialize();
  std::string Path = TempPath("vars-unreadable");
  {
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Good.data()), static_cast<std::streamsize>(Good.size()));
  }
  // Leaves write permission only, so opening for reading fails although the file is there and
  // could be written. Treating that as "no store yet" would lose its contents at the next save.
  std::filesystem::permissions(Path, std::filesystem::perms::owner_write);
  {
    VariableStore Store;
    std::string Error;
    bool Bound = Store.BindFile(Path, Error);
    // Permission bits do not stop root, so the refusal is checked only for other users. That the
    // file stays in place is checked for both.
    if (::geteuid() != 0) {  // root reads it anyway
      EXPECT_FALSE(Bound);
      EXPECT_NE(Error.find("cannot read variable store"), std::string::npos) << Error;
    }
  }
  ASSERT_TRUE(std::filesystem::exists(Path));
  EXPECT_EQ(std::filesystem::file_size(Path), Good.size());
  std::filesystem::remove(Path);
}

TEST(VariableStoreTest, OnlyRegularStoreFilesOfAStoresSizeAreRead) {
  std::string Fifo = TempPath("vars-fifo");
  std::remove(Fifo.c_str());
  // Opening a fifo for reading normally waits until somebody opens it for writing. Nobody does
  // here, so a store that opens it that way would hang the test, not fail it.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  // A 3 GiB file whose header claims it all as payload: refused from the
  // header, before the payload is read.
  std::string Huge = TempPath("vars-huge");
  // An empty store is just its 24-byte header, which makes a valid start for the forged file.
  std::vector<UINT8> Header = VariableStore().Serialize();
  ASSERT_EQ(Header.size(), 24u);
  // This is 3 GiB less the header: 0xC0000000 - 0x18. The payload length at offset 16 thus agrees
  // with the file size, and only the limit on a store's size is left to refuse it.
  UINT32 Payload = 0xBFFFFFE8;
  std::memcpy(&Header[16], &Payload, 4);
  {
    std::ofstream Out(Huge, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Header.data()), static_cast<std::streamsize>(Header.size()));
  }
  // Lengthens the file without writing the data, so on file systems with sparse files it takes
  // almost no space.
  std::filesystem::resize_file(Huge, 3ull << 30);
  std::string Dangling = TempPath("vars-dangling");
  std::remove(Dangling.c_str());
  // The target does not exist. Following the link makes the path look missing, yet binding it must
  // not count as a new store.
  std::filesystem::create_symlink(TempPath("vars-nowhere"), Dangling);
  struct Case {
    const char *Name;
    std::string Path;
    const char *Reason;
  } Cases[] = {
      {"fifo", Fifo, "not a regular file (a fifo)"},
      {"device", "/dev/zero", "not a regular file (a character device)"},
      {"3 GiB store file", Huge, "more than a store file can hold"},
      {"dangling link", Dangling, "cannot read variable store"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    VariableStore Store;
    std::string Error;
    EXPECT_FALSE(Store.BindFile(C.Path, Error));
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
    // A refused store stays unbound, so a later Set has no file to write to.
    EXPECT_TRUE(Store.FilePath().empty());
  }
  // None of the refusals may leave traces: the large file keeps its size, the link remains, and
  // its missing target was not created.
  EXPECT_EQ(std::filesystem::file_size(Huge), 3ull << 30);
  EXPECT_TRUE(std::filesystem::is_symlink(Dangling));
  EXPECT_FALSE(std::filesystem::exists(TempPath("vars-nowhere")));
  std::remove(Fifo.c_str());
  std::remove(Huge.c_str());
  std::remove(Dangling.c_str());
}

TEST(VariableStoreTest, SavingNeverWritesThroughALinkPlantedBesideTheStore) {
  std::string Path = TempPath("vars-linked");
  std::string Victim = TempPath("vars-victim");
  std::remove(Path.c_str());
  std::remove((Path + ".new").c_str());
  {
    // The stream is a temporary that closes at the end of the statement. The 8 bytes of this text
    // are what the size checks below look for.
    std::ofstream(Victim, std::ios::binary) << "precious";
  }
  // The link has a name that is easy to guess for a temporary next to the store. A save that
  // opened it for writing would overwrite the victim.
  std::filesystem::create_symlink(Victim, Path + ".new");
  std::string Error;
  {
    VariableStore Store;
    ASSERT_TRUE(Store.BindFile(Path, Error)) << Error;
    const UINT8 Data[2] = {1, 2};
    ASSERT_EQ(Store.Set(u"Kept", &Vendor, NvBsRt, 2, Data), EFI_SUCCESS);
    // Checked while the store is still bound, right after the Set that saved it. The link must be
    // neither followed nor replaced.
    EXPECT_EQ(std::filesystem::file_size(Victim), 8u);
    EXPECT_TRUE(std::filesystem::is_symlink(Path + ".new"));
  }
  // Reading the value back shows that the save really took place and did not just avoid the link
  // by doing nothing.
  VariableStore Again;
  ASSERT_TRUE(Again.BindFile(Path, Error)) << Error;
  ASSERT_NE(Again.Find(u"Kept", Vendor), nullptr);
  std::remove(Path.c_str());
  std::remove((Path + ".new").c_str());
  std::remove(Victim.c_str());
}

TEST(VariableStoreTest, FilesHoldingWhatNoVariableServiceStoresAreRefusedNamingTheVariable) {
  const UINT8 Small[4] = {1, 2, 3, 4};
  struct Case {
    const char *Name;
    // Plant uses Put, which stores a variable without the checks of Set. That is how a file can
    // come to hold what the service would have refused. Every planted attribute value includes the
    // non-volatile bit, so the variable does get written to the file.
    std::function<void(VariableStore &)> Plant;
    const char *Reason;
  } Cases[] = {
      {"unknown and unsupported bits", [](VariableStore &S) { S.Put(u"Odd\n", Vendor, 0x7F, {1}); },
       "Odd\\x0A has attributes 0x7F"},
      {"append bit kept", [](VariableStore &S) { S.Put(u"Appended", Vendor, 0x47, {1}); },
       "Appended has attributes 0x47"},
      {"no boot-service access", [](VariableStore &S) { S.Put(u"Bare", Vendor, 0x01, {1}); },
       "Bare has attributes 0x1"},
      {"runtime without boot-service access", [](VariableStore &S) { S.Put(u"Rt", Vendor, 0x05, {1}); },
       "Rt has attributes 0x5"},
      {"one variable past its size",
       [](VariableStore &S) { S.Put(u"Big", Vendor, NvBsRt, std::vector<UINT8>(VariableStore::MaxVariableSize - 7, 0)); },
       "Big takes 32769 bytes"},
      {"variables past the store's capacity",
       [](VariableStore &S) {
         // A variable's size is its name with the NUL plus its data. "FillA" takes 12 bytes and
         // 0x7F00 of data, 32524 in all. Eight of them make 260192, which fits in 262144; the
         // ninth, "FillI", brings the total to 292716 and is the one named.
         for (char16_t Index = u'A'; Index < u'A' + 9; Index++) {
           S.Put(std::u16string(u"Fill") + Index, Vendor, NvBsRt, std::vector<UINT8>(0x7F00, 0));
         }
       },
       "with variable 12345678-1234-5678-0102-030405060708 FillI its variables take 292716 bytes, more than the store "
       "holds (262144)"},
  };
  const std::string Path = TempPath("vars-unstorable");
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    VariableStore Source;
    C.Plant(Source);
    const std::vector<UINT8> Bytes = Source.Serialize();
    // The file is written directly, not through a bound store, so that nothing but BindFile judges
    // the contents.
    WriteBytes(Path, Bytes);
    VariableStore Store;
    std::string Error;
    EXPECT_FALSE(Store.BindFile(Path, Error));
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << Error;
    // The whole contents are compared, so even a rewrite of the same length would be noticed.
    EXPECT_EQ(ReadBytes(Path), Bytes) << "the refused file was changed";
  }
  // At the bounds themselves the file is taken: one variable of exactly the
  // largest size, and variables filling the store exactly.
  VariableStore Source;
  // "Big" and its NUL take 8 bytes, so this comes to exactly MaxVariableSize. The case above with
  // one byte more takes 32769 and is refused.
  Source.Put(u"Big", Vendor, NvBsRt, std::vector<UINT8>(VariableStore::MaxVariableSize - 8, 0));
  // Seven variables of 12 name bytes and MaxVariableSize - 12 data bytes, together with "Big",
  // make eight of the largest size. The assertion below states that this is the store's whole
  // capacity.
  for (char16_t Index = u'A'; Index < u'A' + 7; Index++) {
    Source.Put(std::u16string(u"Fill") + Index, Vendor, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
               std::vector<UINT8>(VariableStore::MaxVariableSize - 12, 0));
  }
  ASSERT_EQ(VariableStore::MaxStorageSize, 8 * VariableStore::MaxVariableSize);
  WriteBytes(Path, Source.Serialize());
  VariableStore Full;
  std::string Error;
  ASSERT_TRUE(Full.BindFile(Path, Error)) << Error;
  // Remaining starts at 1 so that the expected 0 must have been written by the call.
  UINT64 Maximum = 0, Remaining = 1, Largest = 0;
  ASSERT_EQ(Full.QueryInfo(NvBsRt, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  EXPECT_EQ(Remaining, 0u);
  // A single byte of data is enough to be refused, as nothing at all is left.
  EXPECT_EQ(Full.Set(u"More", &Vendor, NvBsRt, 1, Small), EFI_OUT_OF_RESOURCES);
}

TEST(VariableStoreTest, QueryVariableInfoNeverReportsMoreRoomThanThereIs) {
  // Volatile variables put in place past the capacity (as test set-up may):
  // the remaining room is none, not a wrapped-around number.
  VariableStore Store;
  // Each takes 4 bytes of name and 0x7FF0 of data, 32756 in all, and nine make 294804. That is
  // 32660 over the capacity of 262144, and a plain unsigned subtraction would give a huge number.
  for (char16_t Index = u'A'; Index < u'A' + 9; Index++) {
    Store.Put(std::u16string(1, Index), Vendor, BsRt, std::vector<UINT8>(0x7FF0, 0));
  }
  UINT64 Maximum = 0, Remaining = 1, Largest = 0;
  ASSERT_EQ(Store.QueryInfo(BsRt, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  EXPECT_EQ(Maximum, VariableStore::MaxStorageSize);
  EXPECT_EQ(Remaining, 0u);
  // Volatile and non-volatile variables are counted apart, so the overfull volatile side takes
  // nothing from the other.
  ASSERT_EQ(Store.QueryInfo(NvBsRt, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  EXPECT_EQ(Remaining, VariableStore::MaxStorageSize);
}

TEST(VariableStoreTest, AStoreFileServesOneSessionAtATime) {
  const std::string Path = TempPath("vars-locked");
  const UINT8 Data[1] = {1};
  std::string Error;
  {
    // First stays alive for the whole scope and so holds the file while the others try. Its end is
    // what frees it for the last store.
    VariableStore First;
    ASSERT_TRUE(First.BindFile(Path, Error)) << Error;
    ASSERT_EQ(First.Set(u"First", &Vendor, NvBsRt, 1, Data), EFI_SUCCESS);
    // Another process is refused at once, and so is a second store here.
    pid_t Child = ::fork();
    // The child is a copy of this process and reports only through its exit code, 0 for the
    // expected refusal. It leaves with _exit, which runs no destructors of static objects, so the
    // scratch folder the parent still uses is not torn down by the child.
    if (Child == 0) {
      VariableStore Other;
      std::string ChildError;
      bool Bound = Other.BindFile(Path, ChildError);
      ::_exit(!Bound && ChildError.find("is in use by another session") != std::string::npos ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    // Asking for a normal exit as well keeps a child that died from a signal from passing as a
    // refusal.
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "another process could bind the store";
    VariableStore Second;
    EXPECT_FALSE(Second.BindFile(Path, Error));
    // The lock is a separate hidden file in the store's folder, named after the store. The message
    // gives both paths so that a user can tell what is held.
    EXPECT_EQ(Error, "variable store " + Path + " is in use by another session (" + TempPath(".vars-locked.lock") +
                         " is locked)");
    EXPECT_TRUE(Second.FilePath().empty());
    // The failed attempts must not have disturbed the holder: First can still save, and the next
    // session must find this change too.
    ASSERT_EQ(First.Set(u"Later", &Vendor, NvBsRt, 1, Data), EFI_SUCCESS);
  }
  // Once the first session ends the next one gets every change it made.
  VariableStore Next;
  ASSERT_TRUE(Next.BindFile(Path, Error)) << Error;
  EXPECT_NE(Next.Find(u"First", Vendor), nullptr);
  EXPECT_NE(Next.Find(u"Later", Vendor), nullptr);
}

TEST(VariableStoreTest, AStoreBehindALinkIsSavedToItsTargetAndTheLinkStays) {
  const std::string Folder = TempPath("vars-real");
  std::filesystem::create_directory(Folder);
  // The target is in a folder of its own, so files made beside it can be told from files made
  // beside the links in the scratch folder.
  const std::string Target = Folder + "/store.bin";
  const std::string Link = TempPath("vars-link");
  const std::string Chain = TempPath("vars-chain");
  const UINT8 Old[1] = {1};
  const UINT8 New[1] = {2};
  std::string Error;
  {
    VariableStore Seed;
    ASSERT_TRUE(Seed.BindFile(Target, Error)) << Error;
    ASSERT_EQ(Seed.Set(u"Value", &Vendor, NvBsRt, 1, Old), EFI_SUCCESS);
  }
  std::filesystem::create_symlink(Target, Link);
  std::filesystem::create_symlink(Link, Chain);  // a link to the link
  {
    VariableStore Store;
    ASSERT_TRUE(Store.BindFile(Chain, Error)) << Error;
    // The store keeps the resolved path, not the one it was given. Saving by rename onto the
    // link's own name would replace the link with a plain file and leave the target old.
    EXPECT_EQ(Store.FilePath(), std::filesystem::canonical(Target).string());
    ASSERT_EQ(Store.Set(u"Value", &Vendor, NvBsRt, 1, New), EFI_SUCCESS);
    // The target is held: binding it directly is the same store.
    VariableStore Direct;
    // Were the lock tied to the name given, one file could be held by two sessions under different
    // names.
    EXPECT_FALSE(Direct.BindFile(Target, Error));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Link));
  EXPECT_TRUE(std::filesystem::is_symlink(Chain));
  // Each Reader ends with its round and lets go of the file. Otherwise the second name would be
  // refused, because all three lead to the same store.
  for (const std::string &Path : {Target, Link, Chain}) {
    VariableStore Reader;
    ASSERT_TRUE(Reader.BindFile(Path, Error)) << Error;
    ASSERT_NE(Reader.Find(u"Value", Vendor), nullptr);
    EXPECT_EQ(Reader.Find(u"Value", Vendor)->Data, std::vector<UINT8>{2}) << Path;
  }
  // Nothing was made beside the links: the temporaries and the lock are the
  // target's, in the target's folder.
  for (const auto &Entry : std::filesystem::directory_iterator(Scratch().Path())) {
    const std::string Name = Entry.path().filename().string();
    // Temporaries and locks begin with a dot, the store's name and another dot, so a file made for
    // a link would contain this text. The links themselves have no leading dot and do not match.
    EXPECT_EQ(Name.find(".vars-link."), std::string::npos) << Name;
    EXPECT_EQ(Name.find(".vars-chain."), std::string::npos) << Name;
  }
}

TEST(VariableStoreTest, TemporariesOfCutShortSavesAreRemovedWhenTheStoreIsBound) {
  const std::string Folder = TempPath("vars-stale");
  std::filesystem::create_directory(Folder);
  const std::string Path = Folder + "/store.bin";
  const std::string Victim = Folder + "/victim";
  std::ofstream(Victim) << "precious";
  // What a save killed between creating and renaming its temporary leaves,
  // a link planted under such a name, and names that are not this store's
  // temporaries.
  const std::vector<std::string> Stale = {".store.bin.0123456789abcdef.tmp", ".store.bin.fedcba9876543210.tmp"};
  // Each name misses the pattern of a dot, the store's name, 16 lowercase hex digits and ".tmp" in
  // one respect: another store, too few digits, capital letters, no leading dot, or something
  // after ".tmp".
  const std::vector<std::string> Kept = {".other.bin.0123456789abcdef.tmp", ".store.bin.0123.tmp",
                                         ".store.bin.0123456789ABCDEF.tmp", "store.bin.0123456789abcdef.tmp",
                                         ".store.bin.0123456789abcdef.tmp.keep"};
  std::ofstream(Folder + "/" + Stale[0]) << "half a store";
  // Cleaning up must remove the link itself and leave alone the file it points to.
  std::filesystem::create_symlink(Victim, Folder + "/" + Stale[1]);
  for (const std::string &Name : Kept) {
    std::ofstream(Folder + "/" + Name) << "not ours";
  }
  // The name fits the pattern, but it is a directory. Saves leave files, so it must stay.
  std::filesystem::create_directory(Folder + "/.store.bin.00000000000000aa.tmp");
  VariableStore Store;
  std::string Error;
  ASSERT_TRUE(Store.BindFile(Path, Error)) << Error;
  for (const std::string &Name : Stale) {
    // symlink_status looks at the name itself without following it, so the check is about the link
    // and not about the victim behind it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder + "/" + Name))) << Name;
  }
  for (const std::string &Name : Kept) {
    EXPECT_TRUE(std::filesystem::exists(Folder + "/" + Name)) << Name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(Folder + "/.store.bin.00000000000000aa.tmp"));
  // Still the 8 bytes of "precious": the victim was neither emptied nor written to when the link
  // to it was removed.
  EXPECT_EQ(ReadBytes(Victim).size(), 8u);
}

}  // namespace
