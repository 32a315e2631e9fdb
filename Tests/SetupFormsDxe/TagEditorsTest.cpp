// The identification-data editors: the text-entry dialog they build, what
// they write into the browser's pending copy, and the saves that follow.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "DialogFixture.h"

namespace {

using Bytes = std::vector<UINT8>;

// Two fields of 81 CHAR16 each, 80 characters and a terminating zero: 2 * 81 * 2 = 324 bytes. The
// second field therefore starts at byte 162.
constexpr size_t KV_TAGS_BYTES = 324;
constexpr size_t OWNERSHIP_TAG_BYTE = 162;

// Works on its own copy of the buffer, so calls can be nested. It writes no terminating zero and
// does not grow the buffer: the bytes behind the text must already be zero, and Offset plus twice
// the text length must fit.
Bytes WithText(Bytes Data, size_t Offset, const std::u16string &Text) {
  std::memcpy(Data.data() + Offset, Text.data(), Text.size() * sizeof(char16_t));
  return Data;
}

// Reads at most Characters little-endian units and stops before the first zero. Passing the full
// width of a field also catches a text that has lost its terminator, since the result is then
// longer than expected.
std::u16string TextAt(const Bytes &Data, size_t Offset, size_t Characters) {
  std::u16string Text;
  for (size_t Index = 0; Index < Characters; Index++) {
    char16_t C = static_cast<char16_t>(Data[Offset + 2 * Index] | Data[Offset + 2 * Index + 1] << 8);
    if (C == 0) {
      break;
    }
    Text.push_back(C);
  }
  return Text;
}

// A value text of Length characters: letters that name their position.
std::u16string Value(size_t Length) {
  std::u16string Text;
  for (size_t Index = 0; Index < Length; Index++) {
    // After Z the letters start over, so index 26 is A again. A shorter value is always the start
    // of a longer one, which lets Value(80) stand for Value(100) cut to 80.
    Text.push_back(static_cast<char16_t>(u'A' + Index % 26));
  }
  return Text;
}

class TagEditorsTest : public DialogFixture {
 protected:
  // The stores the editors work on, as variables, opened in the browser.
  void StartWith(const Bytes &Tags, const Bytes &Factory = Bytes(500, 0), const Bytes &Build = Bytes(112, 0),
                 const Bytes &Mud = Bytes(390, 0)) {
    // The variables must exist before the formsets open, because the editors work on the browser's
    // pending copies and those have to start with these bytes.
    PutVariable(SetupVarGuid, u"KV_TAGS", Tags, NV_BS_RT);
    PutVariable(FactoryVarGuid, u"FactoryConfig", Factory, NV_BS_RT);
    PutVariable(FactoryVarGuid, u"BuildId", Build, NV_BS_RT);
    PutVariable(FactoryVarGuid, u"KV_MUD", Mud, NV_BS_RT);
    StartDriver();
    OpenFormSet(SECURITY_ROW);
    OpenFormSet(MAIN_ROW);
  }
  // Returns a snapshot by value, so a test can hold it across later edits and compare. A missing
  // store is recorded as a failure and gives an empty buffer instead of a null dereference.
  Bytes Pending(const EFI_GUID &Guid, const std::u16string &Name) {
    platform::BrowserStore *Store = Boot.Browser.FindStore(Guid, Name);
    EXPECT_NE(Store, nullptr) << "no pending copy of the store";
    return Store == nullptr ? Bytes{} : Store->Pending;
  }
};

// The value line splits into pieces of nearly equal length behind four
// spaces once "Current Setting: " and the value pass 90 characters.
struct SplitCase {
  const char *Name;
  size_t ValueLength;
  std::vector<size_t> Pieces;  // characters of each piece line; none: the value stays on its line
};
// The label takes 17 characters, so 17 + 73 = 90 still fits and 17 + 74 = 91 splits. A piece holds
// at most 90, and leftover characters go to the first pieces: 250 needs three, 83 each with one
// over, hence 84, 83, 83.
const SplitCase kSplitCases[] = {
    {"73 characters stay on the value line", 73, {}},
    {"74 characters make one piece line", 74, {74}},
    {"80 characters make one piece line", 80, {80}},
    {"91 characters make pieces of 46 and 45", 91, {46, 45}},
    {"180 characters make two pieces of 90", 180, {90, 90}},
    {"a full text of 250 characters makes three pieces", 250, {84, 83, 83}},
};

class ValueSplitTest : public TagEditorsTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(ValueSplitTest, FeatureByteValue) {
  const SplitCase &Case = GetParam();
  // At 250 characters the text fills all 500 bytes and leaves no terminating zero, so the editor
  // has to stop at the end of the field and still show every character.
  StartWith(Bytes(KV_TAGS_BYTES, 0), WithText(Bytes(500, 0), 0, Value(Case.ValueLength)));
  Queue({Answer::Nothing()});
  EXPECT_EQ(EditFeatureByte(), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  const Shown &Dialog = Dialogs()[0];
  EXPECT_EQ(Dialog.What, Shown::Kind::Input);
  EXPECT_EQ(Dialog.Title.value_or(u"<null>"), English(202));
  // The field holds 500 / 2 = 250 characters and one is kept for the terminating zero. An existing
  // value may thus be one character longer than what can be entered.
  EXPECT_EQ(Dialog.MaxLength, 249);
  std::vector<std::u16string> Expected = {English(753), English(202)};
  std::u16string Label = English(567) + u" ";
  if (Case.Pieces.empty()) {
    Expected.push_back(Label + Value(Case.ValueLength));
  } else {
    // Once the value is split the label keeps a line of its own, trailing space included, and the
    // first piece starts on the next line.
    Expected.push_back(Label);
    size_t Offset = 0;
    for (size_t Piece : Case.Pieces) {
      // The pieces follow each other without gap or overlap, so their lengths must add up to
      // ValueLength, as in 84 + 83 + 83 = 250.
      Expected.push_back(u"    " + Value(Case.ValueLength).substr(Offset, Piece));
      Offset += Piece;
    }
  }
  // No clear hint on the feature byte: two blank lines end the dialog.
  Expected.push_back(English(202));
  Expected.push_back(English(202));
  EXPECT_EQ(LineTexts(Dialog), Expected);
  for (const platform::ShownLine &Line : Dialog.Lines) {
    EXPECT_EQ(Line.Flag, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ValueSplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto &Info) {
                           std::string Name = Info.param.Name;
                           for (char &C : Name) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so spaces become underscores. The case names have
                             // to stay distinct after that. The cast keeps a negative char out of
                             // isalnum.
                             C = std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
                           }
                           return Name;
                         });

TEST_F(TagEditorsTest, TagDialogsEndWithTheFlaggedClearHint) {
  StartWith(WithText(Bytes(KV_TAGS_BYTES, 0), 0, Value(80)));
  Queue({Answer::Nothing()});
  EXPECT_EQ(EditTagField(0x2000), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  const Shown &Dialog = Dialogs()[0];
  EXPECT_EQ(Dialog.MaxLength, 80);
  // The value of 80 characters is past the limit of 73 for the label's line, so it moves to a
  // single indented piece. One blank line then separates it from the clear hint.
  EXPECT_EQ(LineTexts(Dialog), (std::vector<std::u16string>{English(793), English(202), English(567) + u" ",
                                                              u"    " + Value(80), English(202), English(568)}));
  for (size_t Index = 0; Index < Dialog.Lines.size(); Index++) {
    // Only the last line, the clear hint, carries flag 1.
    EXPECT_EQ(Dialog.Lines[Index].Flag, Index + 1 == Dialog.Lines.size() ? 1 : 0) << "line " << Index;
  }
}

TEST_F(TagEditorsTest, EntriesReplaceClearOrKeepTheField) {
  struct Case {
    const char *Name;
    std::u16string Before;
    Answer Entry;
    std::u16string After;
  };
  // Before and After are the ownership tag around one dialog. In the space-byte case each unit is
  // 0x2020, two bytes of 0x20, and the pending copy ends up with a single ordinary space even
  // though nothing was entered.
  const Case Cases[] = {
      {"a new text replaces the old", u"OLD-TAG-1234", Typed(u"NEW"), u"NEW"},
      {"one space clears the field", u"OLD", Typed(u" "), u""},
      {"nothing entered keeps the field", u"OLD", Answer::Nothing(), u"OLD"},
      {"a field of space bytes is kept as one space", u"\x2020\x2020\x2020", Answer::Nothing(), u" "},
      {"a longer entry is cut to 80 characters", u"", Typed(Value(100)), Value(80)},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    platform::DxeBoot Fresh;
    // Each case on a boot of its own.
    Fresh.Variables.Put(u"KV_TAGS", SetupVarGuid, NV_BS_RT,
                        WithText(WithText(Bytes(KV_TAGS_BYTES, 0), 0, u"ASSET"), OWNERSHIP_TAG_BYTE, Each.Before));
    // Entry, browser and dialog queue are all reached through Fresh here, not through the
    // fixture's helpers, so that no case sees the store or the answers of the one before.
    ASSERT_EQ(Fresh.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
    ASSERT_EQ(Fresh.Browser.Open(SetupFormsPrivates[SECURITY_ROW].HiiHandle), EFI_SUCCESS);
    Fresh.Dialogs.Queue(Each.Entry);
    // Question 0x2005 edits the second field, at byte 162, where 0x2000 edits the first one at
    // byte 0.
    EXPECT_EQ(EditTagField(0x2005), EFI_SUCCESS);
    Bytes Tags = Fresh.Browser.FindStore(SetupVarGuid, u"KV_TAGS")->Pending;
    EXPECT_EQ(TextAt(Tags, OWNERSHIP_TAG_BYTE, 81), Each.After);
    // The ownership tag is edited in place: the field past the text is
    // zero, the asset tracking number before it untouched.
    if (Each.Entry.What == Answer::Kind::Text) {
      // For NEW the check starts at 162 + 6 = 168, so a remainder of OLD-TAG-1234 would be found.
      // For the entry cut to 80 characters it starts at 322 and covers just the terminator.
      EXPECT_TRUE(std::all_of(Tags.begin() + OWNERSHIP_TAG_BYTE + 2 * Each.After.size(), Tags.end(),
                              [](UINT8 B) { return B == 0; }));
    }
    EXPECT_EQ(TextAt(Tags, 0, 81), u"ASSET");
    // The faults belong to this boot's dialog script and must be read before Fresh is destroyed at
    // the end of the pass.
    for (const std::string &Fault : Fresh.Dialogs.ScriptFaults()) {
      ADD_FAILURE() << Fault;
    }
  }
}

TEST_F(TagEditorsTest, SavesWriteTagsAsVariableAndFactoryDataThroughSmm) {
  StartWith(Bytes(KV_TAGS_BYTES, 0));
  // The answers are used up in this order, one for each of the four editor calls below.
  Queue({Typed(u"ASSET-7"), Typed(u"FB-TEXT"), Typed(u"BUILD-9"), Typed(u"SN-42")});
  EXPECT_EQ(EditTagField(0x2000), EFI_SUCCESS);
  EXPECT_EQ(EditFeatureByte(), EFI_SUCCESS);
  EXPECT_EQ(EditBuildId(), EFI_SUCCESS);
  EXPECT_EQ(EditMudField(0x100A), EFI_SUCCESS);
  // Nothing is written before the save; the feature byte text was checked.
  EXPECT_EQ(TextAt(*Variable(SetupVarGuid, u"KV_TAGS"), 0, 81), u"");
  // Of the four edits only the feature byte reaches SMM before the save, and only as a check. The
  // build ID is sent without one.
  ASSERT_EQ(Boot.SetupData.Received.size(), 1u);
  EXPECT_EQ(Boot.SetupData.Received[0].Function, SETUP_DATA_FUNCTION_CHECK);
  EXPECT_EQ(Boot.SetupData.Received[0].Text, u"FB-TEXT");

  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  EXPECT_EQ(TextAt(*Variable(SetupVarGuid, u"KV_TAGS"), 0, 81), u"ASSET-7");
  EXPECT_EQ(TextAt(*Variable(FactoryVarGuid, u"KV_MUD"), 0, 33), u"SN-42");
  // FactoryConfig and BuildId go to SMM; the driver never writes them.
  EXPECT_EQ(TextAt(*Variable(FactoryVarGuid, u"FactoryConfig"), 0, 250), u"");
  EXPECT_EQ(TextAt(*Variable(FactoryVarGuid, u"BuildId"), 0, 55), u"");
  std::vector<std::pair<UINT8, std::u16string>> Sent;
  for (const auto &Request : Boot.SetupData.Received) {
    Sent.emplace_back(Request.Function, Request.Text);
  }
  // The whole exchange is compared in order: the check made while editing, then on saving the
  // factory configuration followed by the build ID.
  EXPECT_EQ(Sent, (std::vector<std::pair<UINT8, std::u16string>>{{SETUP_DATA_FUNCTION_CHECK, u"FB-TEXT"},
                                                                  {SETUP_DATA_FUNCTION_FACTORY_CONFIG, u"FB-TEXT"},
                                                                  {SETUP_DATA_FUNCTION_BUILD_ID, u"BUILD-9"}}));
}

TEST_F(TagEditorsTest, MudFieldsLandAtTheirOffsetsCutToTheirWidth) {
  StartWith(Bytes(KV_TAGS_BYTES, 0));
  struct Field {
    UINT16 Question;
    size_t Offset;
    size_t Characters;
    EFI_STRING_ID Title;
  };
  // Each offset is the previous one plus two bytes per character, terminator included: 0 + 2 * 33
  // = 66, 66 + 2 * 49 = 164, 262, 292, and the last field ends at 292 + 2 * 41 = 374.
  const Field Fields[] = {{0x100A, 0, 33, 702}, {0x100B, 66, 49, 655}, {0x100C, 164, 49, 795},
                          {0x100D, 262, 15, 653}, {0x100E, 292, 41, 693}};
  for (const Field &Each : Fields) {
    // 60 characters exceed the largest limit of 48, so every field has to cut its entry.
    Queue({Typed(Value(60))});
    EXPECT_EQ(EditMudField(Each.Question), EFI_SUCCESS);
    EXPECT_EQ(Dialogs().back().Lines[0].Text.value_or(u""), English(Each.Title));
    EXPECT_EQ(Dialogs().back().MaxLength, Each.Characters - 1);
  }
  // Taken after all five edits, so an edit that disturbed a field filled earlier shows up as well.
  Bytes Mud = Pending(FactoryVarGuid, u"KV_MUD");
  for (const Field &Each : Fields) {
    EXPECT_EQ(TextAt(Mud, Each.Offset, Each.Characters), Value(Each.Characters - 1)) << "question " << Each.Question;
  }
  // The 16 bytes from 374 to 390 belong to no field and must stay zero.
  EXPECT_TRUE(std::all_of(Mud.begin() + 374, Mud.end(), [](UINT8 B) { return B == 0; }));
}

TEST_F(TagEditorsTest, FailuresLeaveThePendingCopyAsItWas) {
  StartWith(WithText(Bytes(KV_TAGS_BYTES, 0), 0, u"ASSET"), WithText(Bytes(500, 0), 0, u"FB-OLD"));
  Bytes Tags = Pending(SetupVarGuid, u"KV_TAGS");
  Bytes Factory = Pending(FactoryVarGuid, u"FactoryConfig");

  // The user leaves the dialog.
  Queue({Answer::Cancelled()});
  EXPECT_EQ(EditTagField(0x2000), EFI_ABORTED);
  // The SMM check refuses the feature byte text: the CRC dialog.
  Boot.SetupData.Statuses[SETUP_DATA_FUNCTION_CHECK] = EFI_DEVICE_ERROR;
  // The second answer closes the error message that follows the refused text.
  Queue({Typed(u"FB-BAD"), Ok()});
  EXPECT_EQ(EditFeatureByte(), EFI_CRC_ERROR);
  ExpectMessage(Dialogs().back(), 753, 572);
  // Ids the editors do not serve.
  EXPECT_EQ(EditMudField(0x100F), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EditTagField(0x2001), EFI_INVALID_PARAMETER);
  // No memory for the store buffer.
  Boot.Core.FailAllocation = [](UINTN Size) { return Size == KV_TAGS_BYTES + 2; };
  EXPECT_EQ(EditTagField(0x2000), EFI_OUT_OF_RESOURCES);
  Boot.Core.FailAllocation = nullptr;

  EXPECT_EQ(Pending(SetupVarGuid, u"KV_TAGS"), Tags);
  EXPECT_EQ(Pending(FactoryVarGuid, u"FactoryConfig"), Factory);
  // The cancelled entry, the refused entry and its error message make three. The unknown ids and
  // the failed allocation end before a dialog is shown.
  EXPECT_EQ(Dialogs().size(), 3u);
}

TEST_F(TagEditorsTest, WithoutAPendingCopyOrDialogServiceNothingIsShown) {
  // The Main formset is not open: no pending copy of its stores.
  PutVariable(SetupVarGuid, u"KV_TAGS", Bytes(KV_TAGS_BYTES, 0), NV_BS_RT);
  StartDriver();
  EXPECT_EQ(EditFeatureByte(), EFI_NOT_FOUND);
  EXPECT_EQ(EditBuildId(), EFI_NOT_FOUND);
  // With the store open the same id gives EFI_INVALID_PARAMETER, so the store is looked up before
  // the id is judged.
  EXPECT_EQ(EditMudField(0x100F), EFI_NOT_FOUND);
  EXPECT_TRUE(Dialogs().empty());

  platform::DxeBoot Other;
  Other.Dialogs.InstallPopup = false;
  Other.Variables.Put(u"KV_TAGS", SetupVarGuid, NV_BS_RT, Bytes(KV_TAGS_BYTES, 0));
  ASSERT_EQ(Other.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
  ASSERT_EQ(Other.Browser.Open(SetupFormsPrivates[SECURITY_ROW].HiiHandle), EFI_SUCCESS);
  // This store does have a pending copy, so the error comes from the missing dialog service. The
  // driver itself starts without that service.
  EXPECT_EQ(EditTagField(0x2000), EFI_NOT_FOUND);
  CHAR16 Field[4] = {};
  CHAR16 Title[] = u"Title";
  // The service is still missing, yet this call and those below report their bad argument, so
  // arguments are checked first. A null title has a status of its own.
  EXPECT_EQ(EditTextDialog(Field, 3, nullptr, TRUE), EFI_BAD_BUFFER_SIZE);
  // A field must take a character, and its value must fit one dialog.
  EXPECT_EQ(EditTextDialog(nullptr, 3, Title, TRUE), EFI_INVALID_PARAMETER);
  // A size of 1 leaves room for the terminating zero alone.
  EXPECT_EQ(EditTextDialog(Field, 1, Title, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(EditTextDialog(Field, 361, Title, TRUE), EFI_INVALID_PARAMETER);
}

// The editor's dialog speaks the platform language (de-DE has its texts).
TEST_F(TagEditorsTest, DialogTextsFollowThePlatformLanguage) {
  StartWith(Bytes(KV_TAGS_BYTES, 0));
  SetPlatformLanguage("de-DE");
  auto Title = StringIn("de-DE", 793), Line = StringIn("de-DE", 568);
  ASSERT_TRUE(Title.has_value() && Line.has_value());
  ASSERT_NE(*Title, English(793));
  Queue({Answer::Nothing()});
  EXPECT_EQ(EditTagField(0x2000), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].Lines.front().Text.value_or(u""), *Title);
  EXPECT_EQ(Dialogs()[0].Lines.back().Text.value_or(u""), *Line);
}

}  // namespace
