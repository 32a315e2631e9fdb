// The fifteen generated string packages, parsed by the emulated HII
// database: their layout, the languages and names, the English package that
// defines every id, and the texts that are the same in every language.
#include <Platform/Dxe/HiiDatabase.h>
#include <SetupFormsDxe/FormPackages.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

struct Parsed {
  std::vector<platform::HiiStringPackage> Packages;
  std::vector<std::vector<UINT8>> Raw;
};

Parsed ParseArray() {
  Parsed Out;
  UINT32 Total;
  std::memcpy(&Total, SetupStringPackages, 4);
  for (UINT32 At = 4; At + 4 <= Total;) {
    UINT32 Length = SetupStringPackages[At] | (SetupStringPackages[At + 1] << 8) | (SetupStringPackages[At + 2] << 16);
    std::string Error;
    auto Package = platform::HiiDatabase::ParseStringPackage(SetupStringPackages + At, Length, Error);
    EXPECT_TRUE(Package.has_value()) << "package at " << At << ": " << Error;
    if (!Package || Length < 4) {
      break;
    }
    Out.Packages.push_back(*Package);
    Out.Raw.emplace_back(SetupStringPackages + At, SetupStringPackages + At + Length);
    At += Length;
  }
  return Out;
}

TEST(StringPackagesTest, FifteenLanguagesInPackageOrderWithTheirOwnNames) {
  const std::pair<const char *, std::u16string> Expected[] = {
      {"en-US", u"English"},  {"da-DA", u"Dansk"},      {"de-DE", u"Deutsch"}, {"es-ES", u"Español"},
      {"fi-FI", u"Suomi"},    {"fr-FR", u"Français"},   {"it-IT", u"Italiano"}, {"ja-JA", u"にほんご"},
      {"nl-BE", u"Nederlands"}, {"no-NO", u"Norsk"},    {"pt-PT", u"Português"}, {"sv-SV", u"Svenska"},
      {"zh-CN", u"简体中文"}, {"zh-TW", u"繁体中文"},   {"ru-RU", u"Русский"}};
  Parsed All = ParseArray();
  ASSERT_EQ(All.Packages.size(), std::size(Expected));
  for (size_t I = 0; I < All.Packages.size(); I++) {
    const platform::HiiStringPackage &P = All.Packages[I];
    EXPECT_EQ(P.Language, Expected[I].first);
    EXPECT_EQ(P.LanguageName, 1);
    EXPECT_EQ(P.Strings.at(1), Expected[I].second) << P.Language;
    EXPECT_EQ(P.LastId, 975) << P.Language << ": every package spans the ids 1 to 975";
    // Header: HdrSize and StringInfoOffset 52, an all-zero language window.
    const std::vector<UINT8> &Raw = All.Raw[I];
    UINT32 HdrSize, InfoOffset;
    std::memcpy(&HdrSize, Raw.data() + 4, 4);
    std::memcpy(&InfoOffset, Raw.data() + 8, 4);
    EXPECT_EQ(HdrSize, 52u);
    EXPECT_EQ(InfoOffset, 52u);
    EXPECT_TRUE(std::all_of(Raw.begin() + 12, Raw.begin() + 44, [](UINT8 B) { return B == 0; }));
    // Only the three block kinds: one string, skip, end.
    EXPECT_EQ(Raw.back(), 0x00) << "end block";
  }
}

// What each package carries: the ids with text (string 1 included) and the
// ids it skips, in package order. The lengths are what the packages take
// with these translations, printed beside the lengths of an earlier set of
// texts for comparison; only the counts are held.
TEST(StringPackagesTest, EachPackageCarriesItsCountOfTextsAndSkips) {
  struct Row {
    const char *Code;
    UINT32 EarlierLength;
    size_t WithText, Skipped;
  };
  const Row Rows[] = {
      {"en-US", 0xC59C, 975, 0}, {"da-DA", 0x8263, 590, 385}, {"de-DE", 0x9B3B, 591, 384},
      {"es-ES", 0x9D29, 591, 384}, {"fi-FI", 0x8BED, 591, 384}, {"fr-FR", 0xA339, 590, 385},
      {"it-IT", 0x944B, 591, 384}, {"ja-JA", 0x5017, 576, 399}, {"nl-BE", 0x93F5, 591, 384},
      {"no-NO", 0x85CD, 591, 384}, {"pt-PT", 0x9709, 591, 384}, {"sv-SV", 0x855D, 591, 384},
      {"zh-CN", 0x3B33, 591, 384}, {"zh-TW", 0x3BBB, 591, 384}, {"ru-RU", 0x8D7D, 491, 484},
  };
  Parsed All = ParseArray();
  ASSERT_EQ(All.Packages.size(), std::size(Rows));
  UINT32 Total;
  std::memcpy(&Total, SetupStringPackages, 4);
  std::printf("string array: 0x%X bytes (earlier texts: 0x7CE82)\n", Total);
  for (size_t I = 0; I < All.Packages.size(); I++) {
    const platform::HiiStringPackage &P = All.Packages[I];
    EXPECT_EQ(P.Language, Rows[I].Code);
    EXPECT_EQ(P.Strings.size(), Rows[I].WithText) << P.Language;
    EXPECT_EQ(P.LastId - P.Strings.size(), Rows[I].Skipped) << P.Language;
    std::printf("%s: 0x%zX bytes (earlier texts: 0x%X), %zu with text, %zu skipped\n", P.Language.c_str(),
                All.Raw[I].size(), Rows[I].EarlierLength, P.Strings.size(), size_t(P.LastId - P.Strings.size()));
    // "Deutsch" is the same in every package but ja-JA, which skips the
    // language names; "Remote Management Options" is skipped by all but
    // English, so reads of it fall back to English.
    auto German = P.Strings.find(0x0200);
    if (P.Language == "ja-JA") {
      EXPECT_EQ(German, P.Strings.end());
    } else {
      ASSERT_NE(German, P.Strings.end()) << P.Language;
      EXPECT_EQ(German->second, u"Deutsch") << P.Language;
    }
    EXPECT_EQ(P.Strings.count(0x00CF), I == 0 ? 1u : 0u) << P.Language;
  }
}

// English defines every id, with no skip block; the other languages skip
// what they have no text for, so that reads fall back to English.
TEST(StringPackagesTest, EnglishDefinesEveryIdTheOthersSkip) {
  Parsed All = ParseArray();
  ASSERT_FALSE(All.Packages.empty());
  const platform::HiiStringPackage &English = All.Packages.front();
  EXPECT_EQ(English.Strings.size(), 975u);
  const std::vector<UINT8> &Raw = All.Raw.front();
  size_t At = 52;
  size_t Blocks = 0;
  while (At < Raw.size() && Raw[At] == 0x14) {
    At++;
    while (At + 1 < Raw.size() && (Raw[At] != 0 || Raw[At + 1] != 0)) {
      At += 2;
    }
    At += 2;
    Blocks++;
  }
  EXPECT_EQ(Blocks, 975u) << "one string block per id, no skip block";
  EXPECT_EQ(At + 1, Raw.size()) << "then the end block";
  for (size_t I = 1; I < All.Packages.size(); I++) {
    EXPECT_LT(All.Packages[I].Strings.size(), 975u) << All.Packages[I].Language;
    EXPECT_EQ(All.Packages[I].Strings.count(0x00CA), 1u) << All.Packages[I].Language << ": the empty string";
    EXPECT_EQ(All.Packages[I].Strings.at(0x00CA), u"");
  }
  EXPECT_EQ(English.Strings.at(0x00CA), u"");
  EXPECT_EQ(English.Strings.at(0x0283), u"Main");
  EXPECT_EQ(English.Strings.at(0x0397), u"Security");
  EXPECT_EQ(English.Strings.at(0x01E4), u"Advanced");
  EXPECT_EQ(English.Strings.at(0x03CC), u"UEFI Drivers");
}

// The fifteen language-option texts are written in their own script and are
// the same in every package that has them; ja-JA has none, ru-RU lacks
// 0x020D. zh-TW names itself 繁体中文 while its option text is 繁體中文.
TEST(StringPackagesTest, LanguageOptionTextsAreTheSameEverywhere) {
  const std::u16string Options[] = {u"English",   u"Deutsch", u"Español", u"Italiano", u"Français",
                                    u"日本語",    u"Português", u"Dansk", u"Svenska",  u"Nederlands",
                                    u"Norsk",     u"Suomi",   u"简体中文", u"繁體中文", u"русский"};
  for (const platform::HiiStringPackage &P : ParseArray().Packages) {
    for (EFI_STRING_ID Id = 0x01FF; Id <= 0x020D; Id++) {
      bool Absent = P.Language == "ja-JA" || (P.Language == "ru-RU" && Id == 0x020D);
      auto Found = P.Strings.find(Id);
      if (Absent) {
        EXPECT_EQ(Found, P.Strings.end()) << P.Language << " " << Id;
      } else {
        ASSERT_NE(Found, P.Strings.end()) << P.Language << " " << Id;
        EXPECT_EQ(Found->second, Options[Id - 0x01FF]) << P.Language << " " << Id;
      }
    }
    if (P.Language == "zh-TW") {
      EXPECT_EQ(P.Strings.at(1), u"繁体中文");
      EXPECT_EQ(P.Strings.at(0x020C), u"繁體中文");
    }
  }
}

}  // namespace
