// The HII database validates the package lists it is given and serves
// strings by language with the statuses of the string protocol.
#include <Platform/Dxe/HiiDatabase.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::HiiDatabase;
using Bytes = std::vector<UINT8>;

// Each list built here carries this same GUID, so two lists can differ in the driver handle alone,
// as the duplicate test needs.
constexpr EFI_GUID ListGuid = {0x51, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

// LastId may lie above or between the keys of Strings: an id up to LastId without an entry becomes
// a skipped id. Strings {1, 2, 4} with LastId 4 leave id 3 skipped. String 1 names the language,
// so callers put one under id 1.
Bytes StringPackage(const std::string &Code, std::map<EFI_STRING_ID, std::u16string> Strings, UINT16 LastId) {
  platform::HiiStringPackage Package;
  Package.Language = Code;
  Package.LanguageName = 1;
  Package.LastId = LastId;
  Package.Strings = std::move(Strings);
  return HiiDatabase::BuildStringPackage(Package);
}

// Lays out a list as a 16-byte GUID, a 4-byte total length, the packages one after another and, if
// End is set, the 4-byte end package. The 20 header bytes are reserved first and the length goes
// in last, when the size is known. An empty list with its end package is 24 bytes.
Bytes List(const std::vector<Bytes> &Packages, bool End = true) {
  Bytes Out(20, 0);
  std::memcpy(Out.data(), &ListGuid, 16);
  for (const Bytes &P : Packages) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  if (End) {
    Out.insert(Out.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  }
  // Counts the header and the end package too. With End false the length still matches the bytes,
  // so the absent end package is the single fault in such a list.
  UINT32 Length = static_cast<UINT32>(Out.size());
  std::memcpy(Out.data() + 16, &Length, 4);
  return Out;
}

class HiiDatabaseTest : public ::testing::Test {
 protected:
  // No byte count is passed: the length field inside the list is all the database gets to know of
  // its size. Leaving out Driver gives a null driver handle, which counts as the same driver in
  // each such call.
  EFI_STATUS Add(const Bytes &Bytes, EFI_HII_HANDLE *Handle, EFI_HANDLE Driver = nullptr) {
    return Hii.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Bytes.data()), Driver, Handle);
  }
  HiiDatabase Hii;
};

TEST_F(HiiDatabaseTest, MalformedListsAreRefused) {
  Bytes English = StringPackage("en-US", {{1, u"English"}, {3, u"Three"}}, 3);
  Bytes BadBlock = English;
  // Offset 52 follows from the string package header: 4 bytes of package header, two 4-byte
  // offsets, a 32-byte language window and a 2-byte name id make 46, then "en-US" with its zero
  // adds 6. A language code of another length moves the first block.
  BadBlock[52] = 0x7E;  // an unknown block type where the first block starts
  Bytes NoEnd = English;
  NoEnd.pop_back();  // the end block is gone
  // Corrects the package length after the byte was removed, so the missing end block is what gets
  // refused and not a length reaching into the next package. One byte is enough because the
  // package is shorter than 256 bytes.
  NoEnd[0] = static_cast<UINT8>(NoEnd.size());
  Bytes Form = {8, 0, 0, EFI_HII_PACKAGE_FORMS, 0x0E, 0x80 | 2, 0x29, 0x00};  // opcode of length 0 after the scope
  Bytes OpenScope = {6, 0, 0, EFI_HII_PACKAGE_FORMS, 0x0E, 0x80 | 2};
  // Each case breaks one rule in an otherwise well-formed list. Bytes 20 and 21 are the low bytes
  // of the first package's length, right after the list header, so 0xFF in both claims 65535
  // bytes. The last case also raises the list length, which keeps its two extra bytes inside the
  // list.
  struct Case {
    const char *Name;
    Bytes Data;
  } Cases[] = {
      {"no end package", List({English}, false)},
      {"package longer than the list", [&] { Bytes L = List({English}); L[20] = 0xFF; L[21] = 0xFF; return L; }()},
      {"unknown string block", List({BadBlock})},
      {"string blocks without end", List({NoEnd})},
      {"bad opcode length", List({Form})},
      {"scope never closed", List({OpenScope})},
      {"bytes after the end package", [&] { Bytes L = List({English}); L.insert(L.end(), {0, 0}); UINT32 N = L.size(); std::memcpy(L.data() + 16, &N, 4); return L; }()},
  };
  for (const Case &C : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Add(C.Data, &Handle), EFI_INVALID_PARAMETER) << C.Name;
    EXPECT_FALSE(Hii.LastError().empty()) << C.Name;
  }
  // Checked after all the cases: a refused list must leave nothing registered, not even part of
  // it.
  EXPECT_TRUE(Hii.Handles().empty());
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Hii.NewPackageList(nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, SameGuidForTheSameDriverHandleIsRefused) {
  Bytes L = List({StringPackage("en-US", {{1, u"English"}}, 1)});
  EFI_HII_HANDLE First = nullptr, Second = nullptr;
  ASSERT_EQ(Add(L, &First), EFI_SUCCESS);
  EXPECT_EQ(Add(L, &Second), EFI_INVALID_PARAMETER);
  // Its address merely serves as a driver handle that differs from null; the value is not used.
  int Driver = 0;
  EXPECT_EQ(Add(L, &Second, &Driver), EFI_SUCCESS);
  EXPECT_NE(First, Second);
}

TEST_F(HiiDatabaseTest, StringsByLanguageWithSkipsAndStatuses) {
  Bytes L = List({StringPackage("en-US", {{1, u"English"}, {2, u"Two"}, {4, u"Four"}}, 4),
                  StringPackage("de-DE", {{1, u"Deutsch"}, {4, u"Vier"}}, 4)});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(L, &Handle), EFI_SUCCESS);
  CHAR16 Buffer[16];
  UINTN Size = 0;
  // A size of 0 with no buffer asks for the needed size, which comes back in Size.
  EXPECT_EQ(Hii.GetString("de-DE", Handle, 4, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // Four characters and the terminator, two bytes each: 5 * 2 = 10. The next call passes this
  // exact size and must succeed.
  EXPECT_EQ(Size, 10u);
  EXPECT_EQ(Hii.GetString("de-DE", Handle, 4, Buffer, &Size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"Vier");
  // Gives the full 32 bytes again, so that a short buffer cannot be the cause of the statuses
  // below.
  Size = sizeof(Buffer);
  EXPECT_EQ(Hii.GetString("de-DE", Handle, 2, Buffer, &Size), EFI_NOT_FOUND);  // skipped in German
  // Id 2 exists in English, yet a language with no string package at all gets its own status,
  // apart from a missing string.
  EXPECT_EQ(Hii.GetString("fr-FR", Handle, 2, Buffer, &Size), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(Hii.GetString("en-US", Handle, 9, Buffer, &Size), EFI_NOT_FOUND);
  EXPECT_EQ(Hii.GetString("en-US", Handle, 0, Buffer, &Size), EFI_INVALID_PARAMETER);
  // The address of a local variable stands for a handle that the database never gave out.
  EXPECT_EQ(Hii.GetString("en-US", &Size, 2, Buffer, &Size), EFI_NOT_FOUND);

  // Holds "en-US" with its zero but not both codes: "en-US;de-DE" is 11 characters and needs 12
  // bytes with the terminator.
  CHAR8 Languages[6];
  UINTN LanguagesSize = sizeof(Languages);
  EXPECT_EQ(Hii.GetLanguages(Handle, Languages, &LanguagesSize), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(LanguagesSize, 12u);

  // SetString fills a skipped id; NewString takes the id after the last.
  ASSERT_EQ(Hii.SetString(Handle, 2, "de-DE", u"Zwei"), EFI_SUCCESS);
  EXPECT_EQ(Hii.StringOf(Handle, "de-DE", 2), u"Zwei");
  // Id 5 is past the last id, 4, so SetString refuses to create it. Once NewString has added id 5
  // for English, the same id can be set in German below.
  EXPECT_EQ(Hii.SetString(Handle, 5, "de-DE", u"F"), EFI_NOT_FOUND);
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Hii.NewString(Handle, &Id, "en-US", nullptr, u"Five"), EFI_SUCCESS);
  EXPECT_EQ(Id, 5);
  EXPECT_EQ(Hii.SetString(Handle, 5, "de-DE", u"Fünf"), EFI_SUCCESS);

  // The export carries the changes in canonical string packages that parse again.
  auto Exported = Hii.Export(*Hii.Find(Handle));
  // A second, empty database parses the export, so the strings read from it can come from the
  // exported bytes alone.
  HiiDatabase Other;
  EFI_HII_HANDLE Copy = nullptr;
  ASSERT_EQ(Other.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()), nullptr, &Copy),
            EFI_SUCCESS);
  EXPECT_EQ(Other.StringOf(Copy, "de-DE", 5), u"Fünf");
  EXPECT_EQ(Other.StringOf(Copy, "de-DE", 2), u"Zwei");
}

TEST_F(HiiDatabaseTest, ListAndExportFollowTheBufferRules) {
  Bytes L = List({StringPackage("en-US", {{1, u"English"}}, 1)});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(L, &Handle), EFI_SUCCESS);
  UINTN Size = 0;
  EXPECT_EQ(Hii.ListPackageLists(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_HII_HANDLE));
  // Size now has room for one handle from the call before, so the null buffer itself is the error
  // here.
  EXPECT_EQ(Hii.ListPackageLists(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  Size = 0;
  // The list holds no form package; no match is reported as not found and not as a buffer of size
  // 0 being too small.
  EXPECT_EQ(Hii.ListPackageLists(EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr), EFI_NOT_FOUND);
  // Asking for GUID packages without passing a GUID is a parameter error.
  EXPECT_EQ(Hii.ListPackageLists(EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  Size = 0;
  EXPECT_EQ(Hii.ExportPackageLists(Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, L.size());
  Bytes Out(Size);
  EXPECT_EQ(Hii.ExportPackageLists(Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())),
            EFI_SUCCESS);
  // The list came from BuildStringPackage, so an unchanged export must give back the same bytes.
  EXPECT_EQ(Out, L);
  EXPECT_EQ(Hii.RemovePackageList(Handle), EFI_SUCCESS);
  EXPECT_EQ(Hii.RemovePackageList(Handle), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, AnExportAfterAChangeCarriesTheChange) {
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Add(List({StringPackage("en-US", {{1, u"English"}}, 2)}), &Handle), EFI_SUCCESS);
  auto StringAfterExport = [&](EFI_STRING_ID Id) {
    auto Exported = Hii.Export(*Hii.Find(Handle));
    HiiDatabase Other;
    EFI_HII_HANDLE Copy = nullptr;
    EXPECT_EQ(Other.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()), nullptr,
                                   &Copy),
              EFI_SUCCESS);
    return Other.StringOf(Copy, "en-US", Id).value_or(u"<none>");
  };
  // Id 2 is within LastId but has no string yet. This first export must come before the change, or
  // a stale export could not be noticed.
  EXPECT_EQ(StringAfterExport(2), u"<none>");
  ASSERT_EQ(Hii.SetString(Handle, 2, "en-US", u"Two"), EFI_SUCCESS);
  EXPECT_EQ(StringAfterExport(2), u"Two");
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Hii.NewString(Handle, &Id, "en-US", nullptr, u"Three"), EFI_SUCCESS);
  EXPECT_EQ(StringAfterExport(Id), u"Three");
  // Replaces the English package under the same handle, so id 2 goes from "Two" to "Zwei".
  Bytes Update = List({StringPackage("en-US", {{1, u"English"}, {2, u"Zwei"}}, 2)});
  ASSERT_EQ(Hii.UpdatePackageList(Handle, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(Update.data())),
            EFI_SUCCESS);
  EXPECT_EQ(StringAfterExport(2), u"Zwei");
}

}  // namespace
