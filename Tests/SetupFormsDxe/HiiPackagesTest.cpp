// Package lists, language matching and string reads on the driver's real
// packages, parsed by the emulated HII database.
#include <Guid/GlobalVariable.h>
#include <SetupFormsDxe/FormPackages.h>

#include <cstring>

#include "DriverFixture.h"

namespace {

// Runs the driver's entry before each test, then calls its HII helpers on the string packages the
// entry registered, with the emulated database and variable store in Boot on the other side. The
// language tests set PlatformLang, read a string through a helper and compare its text, which
// shows the package it came from. Tests that need other languages build a package list in memory
// and register it beside the driver's own. Strings the helpers return belong to the caller, so
// they are freed before the teardown counts what is left.
class HiiPackagesTest : public DriverFixture {
 protected:
  void SetUp() override { ASSERT_EQ(RunEntry(), EFI_SUCCESS); }
  void TearDown() override {
    // Every routine here hands back what it allocated: only the entry's
    // records and device paths remain.
    EXPECT_EQ(Boot.Core.LeaksSince(Mark).size(), 5u);
    DriverFixture::TearDown();
  }

  // The code is stored as plain bytes. With WithNul false the terminator is left out, so da-DA
  // takes five bytes and a reader must end the string by the variable's size.
  void SetPlatformLang(const std::string &Code, bool WithNul = true) {
    std::vector<UINT8> Data(Code.begin(), Code.end());
    if (WithNul) {
      Data.push_back(0);
    }
    Boot.Variables.Put(u"PlatformLang", GlobalVariableGuid, 7, Data);
  }

  std::u16string Localized(EFI_STRING_ID Id, const CHAR8 *Language) {
    CHAR16 *String = GetLocalizedString(DialogStringsHiiHandle, Id, Language);
    // The text has to be copied before the buffer is freed. A null String comes out as <null>,
    // which the missing-text tests compare against.
    std::u16string Result = Text(String);
    FreeAndClear(&String);
    return Result;
  }

  std::u16string OrEnglish(EFI_STRING_ID Id) {
    CHAR16 *String = GetStringOrEnglish(DialogStringsHiiHandle, Id);
    std::u16string Result = Text(String);
    FreeAndClear(&String);
    return Result;
  }

  // A package list with string packages for the given codes, each carrying
  // only its name as string 1.
  EFI_HII_HANDLE ListWithLanguages(const std::vector<std::string> &Codes, const EFI_GUID &Guid) {
    // The array begins with a four-byte total length that counts itself. It stays zero here and is
    // filled in once all packages are appended.
    std::vector<UINT8> Array(4, 0);
    for (const std::string &Code : Codes) {
      platform::HiiStringPackage Package;
      Package.Language = Code;
      Package.LanguageName = 1;
      Package.LastId = 1;
      Package.Strings[1] = u"name";
      auto Built = platform::HiiDatabase::BuildStringPackage(Package);
      Array.insert(Array.end(), Built.begin(), Built.end());
    }
    UINT32 Length = static_cast<UINT32>(Array.size());
    std::memcpy(Array.data(), &Length, 4);
    // Arrays keeps the bytes alive for the rest of the test, because the local Array is gone as
    // soon as this method returns.
    Arrays.push_back(Array);
    return AddPackageList(&Guid, nullptr, Arrays.back().data(), static_cast<const UINT8 *>(nullptr));
  }
  std::vector<std::vector<UINT8>> Arrays;
};

constexpr EFI_GUID TestListGuid = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 6, 6, 7, 7}};

struct MatchCase {
  const char *Name;
  const char *Supported;
  bool Iso639;
  std::vector<const char *> Requested;
  const char *Expected;  // nullptr: no match
};

// With semicolon lists a request is shortened at a hyphen until a supported code begins with it:
// fr-CA finds nothing, becomes fr and matches fr-FR. A supported code shorter than the request
// does not count, so en-US passes over en. ISO lists have no separator and are read three letters
// at a time, engfraspa as eng, fra, spa.
const MatchCase kMatchCases[] = {
    {"PrefixMatchesRegion", "en-US;fr-FR", false, {"fr"}, "fr-FR"},
    {"ShortenedToLanguage", "en-US;fr-FR", false, {"fr-CA"}, "fr-FR"},
    {"TwoShortenings", "en-US;fr-FR", false, {"en-US-x"}, "en-US"},
    {"NoMatchGivesNull", "en-US;fr-FR", false, {"de-DE"}, nullptr},
    {"EmptyRequestIsSkipped", "en-US;fr-FR", false, {"", "fr-FR"}, "fr-FR"},
    {"FirstRequestThatMatchesWins", "en-US;fr-FR", false, {"de", "fr-FR", "en-US"}, "fr-FR"},
    {"RequestUpToSemicolon", "en-US;fr-FR", false, {"fr-FR;en-US"}, "fr-FR"},
    {"LongerCodesOnly", "en;en-US", false, {"en-US"}, "en-US"},
    {"IsoThreeLetters", "engfraspa", true, {"fra"}, "fra"},
    {"IsoShortRequest", "engfraspa", true, {"sp"}, "spa"},
    {"IsoNoMatch", "engfra", true, {"deu"}, nullptr},
};

TEST_F(HiiPackagesTest, MatchBestLanguageFollowsBothModes) {
  for (const MatchCase &Case : kMatchCases) {
    // Unused slots stay null and end the argument list early. The extra null in the call is needed
    // when all three slots are filled, as in FirstRequestThatMatchesWins.
    const char *R[3] = {nullptr, nullptr, nullptr};
    for (UINTN I = 0; I < Case.Requested.size() && I < 3; I++) {
      R[I] = Case.Requested[I];
    }
    CHAR8 *Best = MatchBestLanguage(Case.Supported, Case.Iso639 ? TRUE : FALSE, R[0], R[1], R[2],
                                    static_cast<const CHAR8 *>(nullptr));
    if (Case.Expected == nullptr) {
      EXPECT_EQ(Best, nullptr) << Case.Name;
    } else {
      EXPECT_STREQ(Best, Case.Expected) << Case.Name;
    }
    FreeAndClear(&Best);
  }
}

TEST_F(HiiPackagesTest, LanguageListHoldsTheFifteenCodesInPackageOrder) {
  CHAR8 *Languages = GetSupportedLanguages(DialogStringsHiiHandle);
  EXPECT_STREQ(Languages, "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW;ru-RU");
  FreeAndClear(&Languages);
  // The address of Boot serves as a handle that no package list has.
  EXPECT_EQ(GetSupportedLanguages(reinterpret_cast<EFI_HII_HANDLE>(&Boot)), nullptr);
}

TEST_F(HiiPackagesTest, LocalizedReadsChooseRequestThenPlatformLangThenFirstCode) {
  // String 1 is each language's own name, so it shows which package was read.
  EXPECT_EQ(Localized(1, nullptr), u"English");  // no PlatformLang: first code
  SetPlatformLang("de-DE");
  EXPECT_EQ(Localized(1, nullptr), u"Deutsch");
  // The request fr is a prefix of fr-FR and wins over PlatformLang; xx-YY matches nothing and
  // falls through to de-DE.
  EXPECT_EQ(Localized(1, "fr"), u"Français");
  EXPECT_EQ(Localized(1, "xx-YY"), u"Deutsch");
  SetPlatformLang("da-DA", false);  // stored without its NUL
  EXPECT_EQ(Localized(1, nullptr), u"Dansk");
  SetPlatformLang("zh-TW");
  EXPECT_EQ(Localized(1, nullptr), u"繁体中文");
  // The zh-TW package spells string 1 with 体 and this one with 體, so the two literals must stay
  // different.
  EXPECT_EQ(Localized(0x020C, nullptr), u"繁體中文");
}

TEST_F(HiiPackagesTest, MissingTextsFallBackToEnglish) {
  SetPlatformLang("ja-JA");
  EXPECT_EQ(Localized(0x0200, nullptr), u"<null>");
  EXPECT_EQ(OrEnglish(0x0200), u"Deutsch");
  SetPlatformLang("de-DE");
  EXPECT_EQ(OrEnglish(816), u"OK");
  EXPECT_EQ(OrEnglish(0x0200), u"Deutsch");
  // "Remote Management Options": the remote-management texts are left in
  // English by the translations.
  EXPECT_EQ(Localized(0x00CF, nullptr), u"<null>");
  EXPECT_EQ(OrEnglish(0x00CF), u"Remote Management Options");
  EXPECT_EQ(OrEnglish(976), u"<null>");  // beyond the id space of every package
}

TEST_F(HiiPackagesTest, DialogStringsComeFromTheStringOnlyList) {
  CHAR16 *Title = GetDialogString(960);
  EXPECT_EQ(Text(Title), u"Clear Password Jumper Error");
  FreeAndClear(&Title);
  CHAR16 *Spaces = GetDialogString(823);
  EXPECT_EQ(Text(Spaces), u"Spaces are NOT allowed.                  ");
  FreeAndClear(&Spaces);
  // A string that exists but is empty must come back as an empty buffer, distinct from the null
  // that a missing one gives.
  CHAR16 *Empty = GetDialogString(0x00CA);
  EXPECT_EQ(Text(Empty), u"");
  FreeAndClear(&Empty);
  ASSERT_EQ(Boot.Hii.RemovePackageList(DialogStringsHiiHandle), EFI_SUCCESS);
  EXPECT_EQ(GetDialogString(816), nullptr);
}

TEST_F(HiiPackagesTest, FindHiiHandlesByGuid) {
  EFI_HII_HANDLE *All = FindHiiHandles(nullptr);
  ASSERT_NE(All, nullptr);
  UINTN Count = 0;
  while (All[Count] != nullptr) {
    Count++;
  }
  EXPECT_EQ(Count, 5u);
  FreeAndClear(&All);
  EFI_HII_HANDLE *Dialogs = FindHiiHandles(&SetupStringsPackageListGuid);
  ASSERT_NE(Dialogs, nullptr);
  EXPECT_EQ(Dialogs[0], DialogStringsHiiHandle);
  EXPECT_EQ(Dialogs[1], nullptr);
  FreeAndClear(&Dialogs);
  EXPECT_EQ(FindHiiHandles(&TestListGuid), nullptr);
  EFI_GUID Guid{};
  EXPECT_EQ(GetPackageListGuid(DialogStringsHiiHandle, &Guid), EFI_SUCCESS);
  EXPECT_TRUE(SameGuid(Guid, SetupStringsPackageListGuid));
  EXPECT_EQ(GetPackageListGuid(reinterpret_cast<EFI_HII_HANDLE>(&Boot), &Guid), EFI_NOT_FOUND);
}

TEST_F(HiiPackagesTest, AddPackageListWithoutArraysRegistersNothing) {
  EXPECT_EQ(AddPackageList(&TestListGuid, nullptr, static_cast<const UINT8 *>(nullptr)), nullptr);
  const UINT8 Empty[4] = {4, 0, 0, 0};
  EXPECT_EQ(AddPackageList(&TestListGuid, nullptr, Empty, static_cast<const UINT8 *>(nullptr)), nullptr);
  // The valid SetupStringPackages ahead of the broken array must not be registered either: one bad
  // array fails the whole call.
  const UINT8 Broken[4] = {2, 0, 0, 0};  // shorter than its own length field
  EXPECT_EQ(AddPackageList(&TestListGuid, nullptr, SetupStringPackages, Broken, static_cast<const UINT8 *>(nullptr)),
            nullptr);
  EXPECT_EQ(Boot.Hii.Handles().size(), 5u);
}

TEST_F(HiiPackagesTest, ExportedStringPackagesAreTheGeneratedOnes) {
  // The database parsed every block and rebuilt the same bytes.
  const platform::HiiPackageList *List = Boot.Hii.Find(DialogStringsHiiHandle);
  auto Exported = Boot.Hii.Export(*List);
  UINT32 ArrayLength;
  std::memcpy(&ArrayLength, SetupStringPackages, 4);
  // The 20 bytes are the list header, a 16-byte GUID and a 4-byte length. The array loses its own
  // length field, and the last 4 bytes are the end package.
  ASSERT_EQ(Exported.size(), 20 + (ArrayLength - 4) + 4);
  EXPECT_EQ(std::memcmp(Exported.data() + 20, SetupStringPackages + 4, ArrayLength - 4), 0);
  for (const platform::HiiPackage &Package : List->Packages) {
    EXPECT_EQ(Package.Strings->LastId, 975);
    EXPECT_EQ(Package.Strings->LanguageName, 1);
    EXPECT_EQ(Package.Bytes[4], 52);  // HdrSize: the fixed part and a five-letter code
  }
}

TEST_F(HiiPackagesTest, UpdateStringAllLanguagesWritesEveryLanguage) {
  // Id 0 asks for a new string. The packages end at 975, so the new id is 976; a nonzero id is
  // rewritten in place and returned, and 0 reports failure.
  EFI_STRING_ID Id = UpdateStringAllLanguages(DialogStringsHiiHandle, 0, u"Filled");
  EXPECT_EQ(Id, 976);
  for (const char *Code : {"en-US", "ja-JA", "ru-RU"}) {
    EXPECT_EQ(Boot.Hii.StringOf(DialogStringsHiiHandle, Code, Id), u"Filled") << Code;
  }
  EXPECT_EQ(UpdateStringAllLanguages(DialogStringsHiiHandle, 0x00CF, u"Again"), 0x00CF);
  EXPECT_EQ(Boot.Hii.StringOf(DialogStringsHiiHandle, "de-DE", 0x00CF), u"Again");
  EXPECT_EQ(UpdateStringAllLanguages(reinterpret_cast<EFI_HII_HANDLE>(&Boot), 5, u"x"), 0);
}

TEST_F(HiiPackagesTest, KeywordLanguagesAreNeverWritten) {
  EFI_HII_HANDLE Mixed = ListWithLanguages({"x-UEFI", "en-US", "fr-FR"}, TestListGuid);
  ASSERT_NE(Mixed, nullptr);
  // The built packages hold only string 1, so the new id is 2 even though x-UEFI, first in the
  // list, gets no text.
  EFI_STRING_ID Id = UpdateStringAllLanguages(Mixed, 0, u"New");
  EXPECT_EQ(Id, 2);
  EXPECT_EQ(Boot.Hii.StringOf(Mixed, "en-US", Id), u"New");
  EXPECT_EQ(Boot.Hii.StringOf(Mixed, "fr-FR", Id), u"New");
  EXPECT_EQ(Boot.Hii.StringOf(Mixed, "x-UEFI", Id), std::nullopt);

  constexpr EFI_GUID OtherGuid = {0x99, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EFI_HII_HANDLE KeywordsOnly = ListWithLanguages({"x-UEFI-ABC", "x-UEFI"}, OtherGuid);
  ASSERT_NE(KeywordsOnly, nullptr);
  // With no language left to write, the call returns 0 and string 1 keeps its old text.
  EXPECT_EQ(UpdateStringAllLanguages(KeywordsOnly, 1, u"No"), 0);
  EXPECT_EQ(Boot.Hii.StringOf(KeywordsOnly, "x-UEFI", 1), u"name");
}

}  // namespace
