// Where the strings of the published formsets lie in the shared id space,
// read back from the forms as the driver published them: each formset's
// texts in its own ranges, the families the other languages leave
// untranslated at their ids, a help text for every question, and an English
// text for every id that nothing writes at run time.
#include <SetupFormsDxe/SystemInfo.h>

#include <regex>

#include "FormSetFixture.h"

namespace {

struct IdRange {
  UINT16 First, Last;
  bool Holds(UINT16 Id) const { return Id >= First && Id <= Last; }
};

constexpr IdRange UsbPortNames{0x0078, 0x00A6};
constexpr IdRange RemoteChipsetRootPorts{0x00CF, 0x01BF};
constexpr UINT16 EmptyString = 0x00CA;

// The ids a statement carries: prompt, help, second column, option texts.
std::vector<UINT16> TextIds(const platform::IfrStatement &S) {
  std::vector<UINT16> Ids{S.Prompt, S.Help, S.TextTwo};
  for (const platform::IfrOption &O : S.Options) {
    Ids.push_back(O.Text);
  }
  std::erase_if(Ids, [](UINT16 Id) { return Id == 0 || Id == EmptyString; });
  return Ids;
}

class StringLayoutTest : public FormSetFixture {
 protected:
  void SetUp() override { ASSERT_EQ(RunEntry(), EFI_SUCCESS); }

  // Walks another formset of the same driver entry.
  void Use(const EFI_GUID &FormSetGuid) {
    std::string Error;
    Walker = FormWalker::Find(Boot.Hii, FormSetGuid, Error);
    ASSERT_TRUE(Walker.has_value()) << Error;
  }

  // Every text id of a formset's statements and form titles that lies
  // outside the ranges, with the statement it belongs to.
  std::vector<std::string> Outside(const std::vector<IdRange> &Ranges, const std::set<UINT16> &Forms = {}) const {
    std::vector<std::string> Out;
    auto Check = [&](UINT16 Id, const std::string &What) {
      bool In = std::any_of(Ranges.begin(), Ranges.end(), [&](const IdRange &R) { return R.Holds(Id); });
      if (!In && Id != 0 && Id != EmptyString) {
        char Hex[8];
        std::snprintf(Hex, sizeof(Hex), "0x%04X", Id);
        Out.push_back(std::string(Hex) + " of " + What);
      }
    };
    for (const platform::IfrForm &F : Walker->FormSet().Forms) {
      if (!Forms.empty() && Forms.count(F.Id) == 0) {
        continue;
      }
      Check(F.Title, "the title of form " + std::to_string(F.Id));
      for (const platform::IfrStatement &S : F.Statements) {
        for (UINT16 Id : TextIds(S)) {
          Check(Id, "\"" + Walker->English(S.Prompt) + "\"");
        }
      }
    }
    return Out;
  }
};

// The help column: every question, action and reference a person can reach
// has an English help text (the hidden flag declarations have no prompt).
TEST_F(StringLayoutTest, EveryQuestionHasAHelpText) {
  for (const EFI_GUID *FormSet : {&MainFormSetGuid, &SecurityFormSetGuid, &AdvancedFormSetGuid, &UefiDriversFormSetGuid}) {
    Use(*FormSet);
    size_t Questions = 0;
    for (auto [FormId, S] : Walker->All()) {
      if (!S->IsQuestion || S->Prompt == 0) {
        continue;
      }
      Questions++;
      EXPECT_NE(S->Help, EmptyString) << FormId << " \"" << Walker->English(S->Prompt) << "\"";
      EXPECT_FALSE(Walker->English(S->Help).empty()) << FormId << " \"" << Walker->English(S->Prompt) << "\"";
    }
    EXPECT_GT(Questions, 0u);
  }
}

// Each formset's texts lie in its own ranges; in Advanced the USB port names
// and the remote-management, chipset and root-port pages in theirs, and
// nothing else there.
TEST_F(StringLayoutTest, EachFormSetsTextsLieInItsRanges) {
  Use(MainFormSetGuid);
  EXPECT_EQ(Outside({{0x0237, 0x0322}}), std::vector<std::string>{});
  Use(SecurityFormSetGuid);
  EXPECT_EQ(Outside({{0x0323, 0x03C9}}), std::vector<std::string>{});
  Use(UefiDriversFormSetGuid);
  EXPECT_EQ(Outside({{0x03CA, 0x03CF}}), std::vector<std::string>{});

  Use(AdvancedFormSetGuid);
  const std::set<UINT16> RemoteChipsetRootPortForms = {0x8004, 0x8006, 0x8801};
  EXPECT_EQ(Outside({RemoteChipsetRootPorts}, RemoteChipsetRootPortForms), std::vector<std::string>{});
  std::set<UINT16> OtherForms;
  for (const platform::IfrForm &F : Walker->FormSet().Forms) {
    if (RemoteChipsetRootPortForms.count(F.Id) == 0) {
      OtherForms.insert(F.Id);
    }
  }
  EXPECT_EQ(Outside({{0x0002, 0x0077}, UsbPortNames, {0x00A7, 0x00CE}, {0x01C0, 0x0236}}, OtherForms),
            std::vector<std::string>{});

  // The 42 numbered USB ports, the option port and the docking ports name
  // themselves inside the USB range; no other prompt lies there.
  const std::regex PortName("  (Front|Rear|Left|Right|Top|Bottom) USB Port [0-9]+|USB Option Port|Docking USB Ports");
  size_t Numbered = 0;
  for (auto [FormId, S] : Walker->All()) {
    std::string Prompt = Walker->English(S->Prompt);
    bool IsPortName = S->IsQuestion && std::regex_match(Prompt, PortName);
    EXPECT_EQ(UsbPortNames.Holds(S->Prompt), IsPortName) << "\"" << Prompt << "\"";
    Numbered += IsPortName && Prompt.rfind("  ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(Numbered, 42u);
}

// English defines every id; the only empty ones are the empty string, the
// blank line of the jumper dialog and strings written at run time (the
// information items, and the prompt of the run-time USB Type-C lines).
TEST_F(StringLayoutTest, EnglishLeavesOnlyRunTimeStringsEmpty) {
  Use(MainFormSetGuid);
  std::set<UINT16> RunTime = {EmptyString, 959, 0x027C};
  for (const InfoItemRow &Row : InfoItemTable.Rows) {
    RunTime.insert(static_cast<UINT16>(Row.StringId));
  }
  size_t Empty = 0;
  for (UINT16 Id = 2; Id <= 975; Id++) {
    if (Walker->English(Id).empty()) {
      Empty++;
      EXPECT_EQ(RunTime.count(Id), 1u) << Id << " is empty but nothing writes it at run time";
    }
  }
  EXPECT_EQ(Empty, 93u);
}

}  // namespace
