// The emulated SMBIOS protocol and its dump loader, and the emulated
// processor's CPUID and MSR 0x8B.
#include <Platform/Dxe/DxeBoot.h>
#include <Tests/Support/SmbiosRecords.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::ParseSmbiosDump;
using platform::SmbiosTable;

// A record of Length bytes (zero after the header) with its strings.
std::vector<UINT8> Record(UINT8 Type, UINT16 Handle, UINTN Length, std::vector<std::string> Strings = {}) {
  // With no strings the record is Length bytes plus the two NULs that end it, so Length 4 gives 6
  // bytes and 0x18 gives 0x1A. The offsets the tests below expect in notes rest on this.
  return SmbiosRecord(Type, Handle, SmbiosFields(Length), Strings);
}

std::vector<UINT8> Join(const std::vector<std::vector<UINT8>> &Records) { return JoinRecords(Records); }

// Makes the Length bytes from From add up to 0 through the byte at At.
void FixChecksum(std::vector<UINT8> &Dump, UINTN At, UINTN From, UINTN Length) {
  // The checksum byte lies inside the summed range, so its old value must be cleared first or it
  // would count towards the new sum.
  Dump[At] = 0;
  UINT8 Sum = 0;
  for (UINTN I = From; I < From + Length; I++) {
    Sum = static_cast<UINT8>(Sum + Dump[I]);
  }
  // The cast wraps the result to a byte: a Sum of 0x30 stores 0xD0, and a Sum of 0 stores 0x100
  // cut down to 0.
  Dump[At] = static_cast<UINT8>(0x100 - Sum);
}

// A 2.x dump: "_SM_" entry point with its "_DMI_" part, table at 0x20.
std::vector<UINT8> Dump2(const std::vector<UINT8> &Table, UINT16 Count, UINT8 Minor = 8) {
  // The entry point takes 0x1F bytes and one byte of padding, which puts the table at 0x20. That
  // offset is written below as the table address, whose upper three bytes stay zero.
  std::vector<UINT8> Dump(0x20, 0);
  std::memcpy(Dump.data(), "_SM_", 4);
  Dump[5] = 0x1F;
  Dump[6] = 2;
  Dump[7] = Minor;
  std::memcpy(&Dump[0x10], "_DMI_", 5);
  // The length field has 16 bits, so this helper only suits tables of up to 65535 bytes.
  UINT16 Length = static_cast<UINT16>(Table.size());
  std::memcpy(&Dump[0x16], &Length, 2);
  Dump[0x18] = 0x20;
  std::memcpy(&Dump[0x1C], &Count, 2);
  // The order of the two sums matters. The "_DMI_" part has its own checksum at 0x15, which also
  // lies within the 0x1F bytes of the outer sum, so the inner one must be settled before the outer
  // one is taken.
  FixChecksum(Dump, 0x15, 0x10, 0x0F);
  FixChecksum(Dump, 0x04, 0, 0x1F);
  Dump.insert(Dump.end(), Table.begin(), Table.end());
  return Dump;
}

std::vector<UINT8> Dump3(const std::vector<UINT8> &Table) { return platform::MakeSmbiosDump(Table, 3, 2); }

// One file that must be refused. Says is a piece of the expected error text, so a case passes only
// if the parser gives up for the intended reason.
struct RefusedCase {
  const char *Name;
  std::vector<UINT8> Bytes;
  const char *Says;
};

TEST(SmbiosDumpTest, FilesThatAreNotTableDumpsAreRefusedWithTheReason) {
  std::vector<UINT8> Table = Join({Record(0, 0, 0x18, {"V"}), Record(127, 1, 4)});
  std::vector<UINT8> BadSum = Dump3(Table);
  // The sum is deliberately not recomputed here, so this one changed bit leaves the entry point
  // with a wrong checksum. The other damaged copies do repair it, to get past the checksum to the
  // check they are meant for.
  BadSum[0x0A] ^= 1;
  std::vector<UINT8> NoDmi = Dump2(Table, 2);
  NoDmi[0x10] = 'X';
  // Only the outer sum is repaired, since the changed byte at 0x10 lies in its range. The parser
  // then accepts "_SM_" and must stop at the damaged second anchor.
  FixChecksum(NoDmi, 0x04, 0, 0x1F);
  std::vector<UINT8> Outside = Dump3(Table);
  // The table address now points to 0xF0, while the two records take only 33 bytes, so the file
  // ends well before it.
  Outside[0x10] = 0xF0;
  FixChecksum(Outside, 0x05, 0, 0x18);
  std::vector<UINT8> InsideEntry = Dump3(Table);
  // Address 8 lies in the file but within the 0x18 bytes of the entry point itself, which a plain
  // check against the file size would let through.
  InsideEntry[0x10] = 0x08;
  FixChecksum(InsideEntry, 0x05, 0, 0x18);
  std::vector<UINT8> ShortEntry = Dump3(Table);
  ShortEntry[6] = 0x10;
  // The sum is taken over the 0x10 bytes the entry point now claims, not over 0x18. A parser that
  // sums the claimed length finds it correct, so the length itself has to be the reason for
  // refusal.
  FixChecksum(ShortEntry, 0x05, 0, 0x10);
  const RefusedCase Cases[] = {
      {"empty file", {}, "no SMBIOS entry point"},
      {"an ELF file", {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}, "no SMBIOS entry point"},
      {"anchor alone", {'_', 'S', 'M', '3', '_'}, "cut short"},
      {"bad checksum", BadSum, "checksum"},
      {"no _DMI_", NoDmi, "_DMI_"},
      {"table beyond the file", Outside, "outside the file"},
      {"table inside the entry point", InsideEntry, "inside the entry point"},
      {"entry point length too small", ShortEntry, "length"},
  };
  for (const RefusedCase &Case : Cases) {
    std::string Error;
    EXPECT_FALSE(ParseSmbiosDump(Case.Bytes, Error).has_value()) << Case.Name;
    EXPECT_NE(Error.find(Case.Says), std::string::npos) << Case.Name << ": " << Error;
  }
}

TEST(SmbiosDumpTest, RecordsAreTakenUpToTheFirstThatDoesNotFit) {
  auto Bios = Record(0, 0, 0x18, {"V  ", "D "});  // strings padded with blanks
  auto Oem = Record(0xC8, 0x10, 0x08);
  auto Cpu = Record(4, 0x20, 0x2A, {"CPU"});
  struct WalkCase {
    const char *Name;
    std::vector<UINT8> Table;
    UINTN Records;
  };
  std::vector<UINT8> Length3 = Join({Bios, Oem, Cpu});
  // Byte 1 of a record is its Length, so this reaches into the third record. A Length of 3 is less
  // than the 4-byte header and cannot be stepped over sensibly.
  Length3[Bios.size() + Oem.size() + 1] = 3;
  std::vector<UINT8> Open = Join({Bios, Oem});
  // This overwrites the second of the two closing NULs. The last record then never ends within the
  // table and is not counted, leaving only the first.
  Open.back() = 'x';
  std::vector<UINT8> Cut = Join({Bios, Oem, Cpu});
  Cut.resize(Cut.size() - 1);
  // Two outcomes are told apart here. A malformed record or type 127 ends the walk, with type 127
  // itself counted. A record with an unusable handle is merely skipped: after the duplicate handle
  // 0 the processor record is still taken, which gives 2.
  const WalkCase Cases[] = {
      {"no type 127", Join({Bios, Oem, Cpu}), 3},
      {"stops after type 127", Join({Bios, Record(127, 1, 4), Cpu}), 2},
      {"Length 3", Length3, 2},
      {"last record without its double NUL", Open, 1},
      {"last record cut short", Cut, 2},
      {"duplicate handle left out", Join({Bios, Record(1, 0, 0x1B), Cpu}), 2},
      {"handle 0xFFFE left out", Join({Bios, Record(1, 0xFFFE, 0x1B), Cpu}), 2},
      {"empty table", {}, 0},
  };
  for (const WalkCase &Case : Cases) {
    std::string Error;
    auto Dump = ParseSmbiosDump(Dump3(Case.Table), Error);
    // A bad record is no ground to refuse the file: even a table with no usable record parses, and
    // the version comes from the entry point alone.
    ASSERT_TRUE(Dump.has_value()) << Case.Name << ": " << Error;
    EXPECT_EQ(Dump->Records.size(), Case.Records) << Case.Name;
    EXPECT_EQ(Dump->MajorVersion, 3);
    EXPECT_EQ(Dump->MinorVersion, 2);
  }
}

TEST(SmbiosDumpTest, TwoXTablesEndAtTheirCountAndShortFilesAtTheirEnd) {
  std::vector<UINT8> Table = Join({Record(0, 0, 0x18), Record(1, 1, 0x1B), Record(2, 2, 0x08)});
  std::string Error;
  // The table holds three good records, but the count says 2, so the third must stay out although
  // it would fit.
  auto Counted = ParseSmbiosDump(Dump2(Table, 2, 4), Error);
  ASSERT_TRUE(Counted.has_value()) << Error;
  EXPECT_EQ(Counted->Records.size(), 2u);
  EXPECT_EQ(Counted->MinorVersion, 4);
  auto Uncounted = ParseSmbiosDump(Dump2(Table, 0), Error);
  ASSERT_TRUE(Uncounted.has_value()) << Error;
  EXPECT_EQ(Uncounted->Records.size(), 3u) << "a count of 0 sets no limit";
  // The entry point promises more bytes than the file holds.
  std::vector<UINT8> Short = Dump2(Table, 3);
  // The last record is 8 bytes and two NULs. Cutting 3 bytes takes both NULs and one field byte,
  // so two records remain and a note tells of the shortfall.
  Short.resize(Short.size() - 3);
  auto Cut = ParseSmbiosDump(Short, Error);
  ASSERT_TRUE(Cut.has_value()) << Error;
  EXPECT_EQ(Cut->Records.size(), 2u);
  EXPECT_FALSE(Cut->Notes.empty());
}

TEST(SmbiosDumpTest, ADumpOfRepeatedRecordsLoadsInOnePassWithOneNoteForAllLeftOut) {
  // 16 MiB of the smallest records, every handle the protocol can serve
  // (0 to 0xFFFD) over and over: the first round is served, every later
  // record is left out, and one note says so with the count.
  constexpr UINTN HandlesServed = 0xFFFE;
  const std::vector<UINT8> Smallest = Record(1, 0, 4);
  ASSERT_EQ(Smallest.size(), 6u);
  // The 0x20 bytes leave room for the entry point in front of the table, so the whole file stays
  // within the limit. The division rounds down, and the assertion on Bytes.size() below confirms
  // the fit.
  const UINTN Count = (platform::MaxSmbiosDumpFileBytes - 0x20) / Smallest.size();
  std::vector<UINT8> Table;
  Table.reserve(Count * Smallest.size());
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT16 Handle = static_cast<UINT16>(Index % HandlesServed);
    Table.insert(Table.end(), Smallest.begin(), Smallest.end());
    // The handle is at offset 2 of the record just appended. The modulo above makes handles run
    // from 0 to 0xFFFD and then start again at 0.
    std::memcpy(&Table[Table.size() - Smallest.size() + 2], &Handle, sizeof(Handle));
  }
  std::vector<UINT8> Bytes = Dump3(Table);
  ASSERT_LE(Bytes.size(), platform::MaxSmbiosDumpFileBytes);
  std::string Error;
  auto Dump = ParseSmbiosDump(Bytes, Error);
  ASSERT_TRUE(Dump.has_value()) << Error;
  EXPECT_EQ(Dump->Records.size(), HandlesServed);
  ASSERT_EQ(Dump->Notes.size(), 1u);
  // The first round takes 0xFFFE records of 6 bytes, so the first repeat is at 0xFFFE * 6 =
  // 0x5FFF4, with handle 0 again. That record is named in the note itself, hence the 1 subtracted
  // from the count of the others.
  EXPECT_EQ(Dump->Notes[0], "the record at table offset 0x5FFF4 has handle 0x0, which is reserved or taken; it is "
                            "left out (as are " + std::to_string(Count - HandlesServed - 1) +
                                " more records whose handle is reserved or taken)");

  // Served as a table: a walk visits each record once, with one call each.
  SmbiosTable Served;
  Served.Load(*Dump);
  EXPECT_EQ(Served.RecordCount(), HandlesServed);
  EFI_SMBIOS_PROTOCOL *Protocol = Served.Protocol();
  // The reserved handle 0xFFFE means "before the first record" to GetNext, which then writes the
  // handle of the record it found, so that the next call goes on from there.
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Found = nullptr;
  UINTN Walked = 0;
  while (Protocol->GetNext(Protocol, &Handle, nullptr, &Found, nullptr) == EFI_SUCCESS) {
    // Records are served in table order and the first round numbered them from 0, so the handle
    // equals the number of records already seen. A skipped or repeated record shows up at once.
    ASSERT_EQ(Found->Handle, Walked);
    Walked++;
  }
  EXPECT_EQ(Walked, HandlesServed);
  // A type that is not there: one call looks at every record and ends.
  EFI_SMBIOS_TYPE Absent = 2;
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Protocol->GetNext(Protocol, &Handle, &Absent, &Found, nullptr), EFI_NOT_FOUND);
  // Every handle is taken: an Add that asks for a free one is refused.
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  // The const_cast is needed because Add takes a pointer to non-const data. The handle in the
  // record's own header plays no part in the request; the reserved value in Handle is what asks
  // for a free one.
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(
                                                          const_cast<UINT8 *>(Smallest.data()))),
            EFI_OUT_OF_RESOURCES);
}

TEST(SmbiosDumpTest, ASingleRecordLeftOutKeepsItsOwnNote) {
  std::string Error;
  auto Dump = ParseSmbiosDump(Dump3(Join({Record(0, 0, 0x18), Record(1, 0, 0x1B), Record(127, 1, 4)})), Error);
  ASSERT_TRUE(Dump.has_value()) << Error;
  ASSERT_EQ(Dump->Notes.size(), 1u);
  // The first record takes 0x18 + 2 bytes, so the second begins at 0x1A. With nothing else left
  // out, the text has no bracketed count.
  EXPECT_EQ(Dump->Notes[0], "the record at table offset 0x1A has handle 0x0, which is reserved or taken; it is left out");
}

// Loads five records whose handles are neither sorted nor without gaps (0, 0x11, 4, 0x12, 0x7F),
// so that table order differs from handle order and handle 1 is free. The tests compare against
// these values.
class SmbiosProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Error;
    auto Dump = ParseSmbiosDump(Dump3(Join({Record(0, 0, 0x18, {"V"}), Record(17, 0x11, 0x28), Record(4, 4, 0x2A),
                                             Record(17, 0x12, 0x28), Record(127, 0x7F, 4)})),
                                 Error);
    ASSERT_TRUE(Dump.has_value()) << Error;
    Table.Load(*Dump);
  }
  // Collects the handles GetNext yields, for one type or, with a null Type, for all records. It
  // begins at the reserved handle and also checks that the handle written back is the one in the
  // record returned.
  std::vector<UINT16> Walk(const EFI_SMBIOS_TYPE *Type) {
    std::vector<UINT16> Handles;
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER *Found = nullptr;
    EFI_SMBIOS_PROTOCOL *Protocol = Table.Protocol();
    while (Protocol->GetNext(Protocol, &Handle, const_cast<EFI_SMBIOS_TYPE *>(Type), &Found, nullptr) == EFI_SUCCESS) {
      Handles.push_back(Found->Handle);
      EXPECT_EQ(Found->Handle, Handle);
      // No test here has more than six records, so passing 100 means the walk is going in circles.
      // Breaking off turns an endless loop into a failed comparison.
      if (Handles.size() > 100) {
        break;
      }
    }
    EXPECT_EQ(Handle, SMBIOS_HANDLE_PI_RESERVED) << "the end of the walk leaves the start handle";
    return Handles;
  }
  SmbiosTable Table;
};

TEST_F(SmbiosProtocolTest, GetNextWalksInTableOrderWithAndWithoutAType) {
  EXPECT_EQ(Walk(nullptr), (std::vector<UINT16>{0, 0x11, 4, 0x12, 0x7F}));
  EFI_SMBIOS_TYPE Memory = 17;
  // Both records of type 17 are found although one of type 4 lies between them, so the filter must
  // go on past records that do not match.
  EXPECT_EQ(Walk(&Memory), (std::vector<UINT16>{0x11, 0x12}));
  EFI_SMBIOS_TYPE None = 9;
  EXPECT_TRUE(Walk(&None).empty());
  EXPECT_EQ(Table.Protocol()->MajorVersion, 3);
  EXPECT_EQ(Table.Protocol()->MinorVersion, 2);

  EFI_SMBIOS_HANDLE Unknown = 0x99;
  EFI_SMBIOS_TABLE_HEADER *Found = nullptr;
  EFI_SMBIOS_PROTOCOL *Protocol = Table.Protocol();
  // A handle that is not in the table cannot serve as a place to continue from. That is reported
  // as not found, while a null handle or record pointer is a fault of the call.
  EXPECT_EQ(Protocol->GetNext(Protocol, &Unknown, nullptr, &Found, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Protocol->GetNext(Protocol, nullptr, nullptr, &Found, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->GetNext(Protocol, &Unknown, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(SmbiosProtocolTest, AddAssignsFreeHandlesAndRefusesTakenOnes) {
  EFI_SMBIOS_PROTOCOL *Protocol = Table.Protocol();
  auto Oem = Record(0x80, 0, 0x06, {"OEM"});
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Oem.data())),
            EFI_SUCCESS);
  // Handle 0 is taken by the first record, so the search for a free one stops at 1, in the gap
  // before 4.
  EXPECT_EQ(Handle, 1) << "the lowest free handle";
  Handle = 4;
  // A specific handle is requested this time. It is refused as taken, not quietly replaced by a
  // free one.
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Oem.data())),
            EFI_ALREADY_STARTED);
  auto Bad = Record(0x80, 0, 0x06);
  // A Length of 2 cannot even cover the 4-byte header. Handle 0x50 is free, so the record itself
  // must be the reason for the refusal.
  Bad[1] = 2;
  Handle = 0x50;
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Bad.data())),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, nullptr, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Oem.data())),
            EFI_INVALID_PARAMETER);
  // The new record went to the end despite its low handle, and the refused calls added nothing.
  EXPECT_EQ(Walk(nullptr), (std::vector<UINT16>{0, 0x11, 4, 0x12, 0x7F, 1}));

  EXPECT_EQ(Protocol->Remove(Protocol, 0x11), EFI_SUCCESS);
  // Removing is not repeatable: once the record is gone its handle is invalid to Remove.
  EXPECT_EQ(Protocol->Remove(Protocol, 0x11), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Walk(nullptr), (std::vector<UINT16>{0, 4, 0x12, 0x7F, 1}));
}

TEST_F(SmbiosProtocolTest, UpdateStringReplacesOneStringOfARecord) {
  EFI_SMBIOS_PROTOCOL *Protocol = Table.Protocol();
  EFI_SMBIOS_HANDLE Handle = 0;
  // String numbers start at 1, as in the fields of a record that refer to them. Record 0 has the
  // single string "V".
  UINTN Number = 1;
  CHAR8 Text[] = "NEW VERSION";
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Text), EFI_SUCCESS);
  EFI_SMBIOS_HANDLE Start = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Found = nullptr;
  ASSERT_EQ(Protocol->GetNext(Protocol, &Start, nullptr, &Found, nullptr), EFI_SUCCESS);
  // The strings follow directly on the formatted part, so the first one begins Length bytes after
  // the header. The longer text must therefore have made the record grow.
  EXPECT_STREQ(reinterpret_cast<const char *>(Found) + Found->Length, "NEW VERSION");
  Number = 2;
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Text), EFI_NOT_FOUND);
  // One character over the limit. Number goes back to an existing string first, so that only the
  // length can be at fault.
  std::string Long(SMBIOS_STRING_MAX_LENGTH + 1, 'x');
  Number = 1;
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Long.data()), EFI_UNSUPPORTED);
  Handle = 0x55;
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Text), EFI_NOT_FOUND);
}

TEST(EmulatedProcessorTest, CpuidLeafOneLoadsTheMicrocodeRevisionIntoMsr8B) {
  platform::DxeBoot Boot;
  Boot.Processor.SetMicrocodeRevision(0xDE);
  // The revision sits in the upper 32 bits of the MSR, with the lower half zero.
  EXPECT_EQ(ReadMsr(0x8B), UINT64{0xDE} << 32);
  // Software reads the revision by clearing the MSR, running CPUID leaf 1 and reading the MSR
  // again. The zero in between shows that the CPUID call brings the value back.
  WriteMsr(0x8B, 0);
  EXPECT_EQ(ReadMsr(0x8B), 0u);
  CPUID_REGISTERS Leaf1 = ReadCpuid(1, 1);  // leaf 1 answers alike for every subleaf
  EXPECT_EQ(Leaf1.Eax, platform::EmulatedProcessor::DefaultSignature);
  EXPECT_EQ(Leaf1.Edx, platform::EmulatedProcessor::DefaultFeatureFlags);
  EXPECT_EQ(ReadMsr(0x8B), UINT64{0xDE} << 32);
  CPUID_REGISTERS Leaf0 = ReadCpuid(0, 0);
  char Vendor[13] = {};
  // CPUID returns the vendor text in the order EBX, EDX, ECX. The thirteenth byte of the zeroed
  // buffer ends the string.
  std::memcpy(Vendor, &Leaf0.Ebx, 4);
  std::memcpy(Vendor + 4, &Leaf0.Edx, 4);
  std::memcpy(Vendor + 8, &Leaf0.Ecx, 4);
  EXPECT_STREQ(Vendor, "GenuineIntel");
  // The lower half stays as written; the values are the host platform's.
  WriteMsr(0x8B, 5);
  (void)ReadCpuid(1, 0);
  EXPECT_EQ(Boot.Host.Msrs[0x8B], (UINT64{0xDE} << 32) | 5);
  // An entry for the exact subleaf wins over the processor's leaf.
  Boot.Host.SetCpuid(1, 7, {1, 2, 3, 4});
  // The entry covers subleaf 7 only, so the reads of subleaf 0 below still come from the
  // processor.
  EXPECT_EQ(ReadCpuid(1, 7).Eax, 1u);

  // A loaded table names the processor.
  std::string Error;
  auto Cpu = Record(4, 4, 0x2A);
  const UINT8 Id[8] = {0xE9, 0x06, 0x09, 0x00, 0xFF, 0xFB, 0xEB, 0xBF};
  // The processor ID field is at offset 8 of a type 4 record: four bytes of EAX, then four of EDX,
  // lowest byte first. E9 06 09 00 thus reads back as 0x000906E9, and FF FB EB BF as 0xBFEBFBFF.
  std::memcpy(&Cpu[8], Id, 8);
  auto Dump = ParseSmbiosDump(Dump3(Cpu), Error);
  ASSERT_TRUE(Dump.has_value()) << Error;
  Boot.UseSmbiosDump(*Dump);
  EXPECT_EQ(ReadCpuid(1, 0).Eax, 0x000906E9u);
  EXPECT_EQ(ReadCpuid(1, 0).Edx, 0xBFEBFBFFu);
}

}  // namespace
