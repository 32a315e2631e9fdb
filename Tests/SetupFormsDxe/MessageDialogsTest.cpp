// Message dialogs: string ids turned into the dialog service's records, the
// dialog shown, everything released.
#include "DialogFixture.h"

namespace {

// An id beyond the string packages: no language has a text for it.
constexpr UINTN NO_TEXT = 999;

class MessageDialogsTest : public DialogFixture {
 protected:
  void SetUp() override { StartDriver(); }
};

TEST_F(MessageDialogsTest, ShowsTitleLinesAndOneOptionAndReleasesEverything) {
  Queue({Ok()});
  // The mark is taken after the answer is queued and just before the call, so the leak check at
  // the end covers what the dialog call itself allocates.
  UINT64 Mark = Boot.Core.AllocationCount();
  // The 3 is the number of line ids that follow. They are wrapped in UINTN because a bare literal
  // would be passed as an int.
  EXPECT_EQ(ShowDialog(960, 0, 0, 961, 3, UINTN{957}, UINTN{958}, UINTN{959}), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  const Shown &Dialog = Dialogs()[0];
  EXPECT_EQ(Dialog.Title.value_or(u"<null>"), English(960));
  EXPECT_EQ(LineTexts(Dialog), (std::vector<std::u16string>{English(957), English(958), English(959)}));
  for (const platform::ShownLine &Line : Dialog.Lines) {
    EXPECT_EQ(Line.Flag, 0);
  }
  ASSERT_EQ(Dialog.Options.size(), 1u);
  EXPECT_EQ(Dialog.Options[0].value_or(u"<null>"), English(961));
  EXPECT_TRUE(Boot.Core.LeaksSince(Mark).empty()) << "the title, lines or options were not released";
}

TEST_F(MessageDialogsTest, ALineWithoutTextEndsTheListButTheDialogIsShown) {
  Queue({Ok()});
  UINT64 Mark = Boot.Core.AllocationCount();
  // Three line ids are announced, but the list stops at the second: 958 has a text and is still
  // dropped, leaving only the line of 957.
  EXPECT_EQ(ShowDialog(960, 0, 0, 816, 3, UINTN{957}, NO_TEXT, UINTN{958}), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(LineTexts(Dialogs()[0]), std::vector<std::u16string>{English(957)});
  EXPECT_TRUE(Boot.Core.LeaksSince(Mark).empty());
}

TEST_F(MessageDialogsTest, RefusalsShowNothing) {
  UINT64 Result = 0;
  EXPECT_EQ(ShowDialog(960, 0, 0, 816, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShowDialogEx(960, 816, 1, 1, nullptr, 0, 0, UINTN{957}), EFI_INVALID_PARAMETER);
  // An option without text is not shown.
  EXPECT_EQ(ShowDialog(960, 0, 0, NO_TEXT, 1, UINTN{957}), EFI_NOT_FOUND);
  // The dialog ids after the line ids: option k gives the value k.
  EXPECT_EQ(ShowDialogEx(960, 0, 1, 1, &Result, 0, 0, UINTN{957}, NO_TEXT), EFI_NOT_FOUND);
  // One check at the end covers all four refused calls, since a dialog from any of them would
  // still be in the list.
  EXPECT_TRUE(Dialogs().empty());
}

TEST_F(MessageDialogsTest, OptionsAfterTheLineIdsGiveTheirIndexAsResult) {
  Queue({Ok()});
  // Starts at 7 so that the 0 expected below can only come from a write by the call.
  UINT64 Result = 7;
  // With 2 lines and 1 option, the first two ids are lines and the third, 961, is option 0.
  EXPECT_EQ(ShowDialogEx(960, 0, 2, 1, &Result, 0, 0, UINTN{957}, UINTN{958}, UINTN{961}), EFI_SUCCESS);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].Options[0].value_or(u"<null>"), English(961));
  EXPECT_EQ(Result, 0u);
}

TEST_F(MessageDialogsTest, WithoutTheDialogServiceNothingIsShown) {
  // The dialog functions take no boot argument, so this second boot has to run the driver entry
  // itself, with the popup already switched off.
  platform::DxeBoot Other;
  Other.Dialogs.InstallPopup = false;
  ASSERT_EQ(Other.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
  POPUP_DIALOG_PROTOCOL *Popup = nullptr;
  EXPECT_EQ(GetPopupDialogProtocol(&Popup), EFI_NOT_FOUND);
  EXPECT_EQ(ShowDialog(960, 0, 0, 816, 1, UINTN{957}), EFI_NOT_FOUND);
  EXPECT_TRUE(Other.Dialogs.Shown().empty());
}

TEST_F(MessageDialogsTest, OptionAndStringArraysTakeNoMoreThanTheirRoom) {
  // Of two slots only one can be filled: the second add is refused, the count stays 1 and the last
  // slot stays null.
  DialogOption *Options[2] = {};
  UINTN Count = 0;
  ASSERT_EQ(AddDialogOption(Options, &Count, 816, 5), EFI_SUCCESS);
  EXPECT_EQ(Options[0]->Value, 5u);
  EXPECT_EQ(AddDialogOption(Options, &Count, 816, 6), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(Options[1], nullptr);
  // The text goes first, because its pointer is held in the record. Clearing the slot and
  // resetting the count by hand make the array empty again for the next add.
  FreeAndClear(&Options[0]->Text);
  FreeAndClear(&Options[0]);
  Count = 0;
  EXPECT_EQ(AddDialogOption(Options, &Count, static_cast<EFI_STRING_ID>(NO_TEXT), 0), EFI_NOT_FOUND);
  EXPECT_EQ(Options[0], nullptr);

  CHAR16 *Strings[DIALOG_STRING_SLOTS] = {};
  // The count alone says the array is full while its slots are all null, so a write despite the
  // refusal would show up in the loop below.
  Count = DIALOG_STRING_SLOTS;
  EXPECT_EQ(AppendDialogString(Strings, &Count, 816), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Count, DIALOG_STRING_SLOTS);
  for (CHAR16 *Slot : Strings) {
    EXPECT_EQ(Slot, nullptr);
  }
  Count = 0;
  EXPECT_EQ(AppendDialogString(Strings, &Count, static_cast<EFI_STRING_ID>(NO_TEXT)), EFI_NOT_FOUND);
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(AppendDialogString(nullptr, &Count, 816), EFI_INVALID_PARAMETER);
}

TEST_F(MessageDialogsTest, AnUnansweredDialogIsAScriptFaultCarryingItsText) {
  // The dialog returns as if the user left it; the run goes on.
  EXPECT_EQ(ShowDialog(753, 0, 0, 816, 1, UINTN{572}), EFI_ABORTED);
  std::vector<std::string> Faults = Boot.Dialogs.TakeScriptFaults();
  ASSERT_EQ(Faults.size(), 1u);
  EXPECT_NE(Faults[0].find("no answer queued"), std::string::npos);
  // The expected text is spelled out here instead of being looked up by its id.
  EXPECT_NE(Faults[0].find("Invalid Feature Byte - CRC failed"), std::string::npos);
}

}  // namespace
