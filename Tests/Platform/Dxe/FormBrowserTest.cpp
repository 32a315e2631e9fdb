// The emulated forms browser's callback path against a driver of the test's
// own: which answers to CHANGING let the change go on to CHANGED.
#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/HiiConfigAccess.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// Serves both as the form set's GUID and as the GUID of the package list around it.
constexpr EFI_GUID TestFormSet = {0x6A1D3F20, 0x5B7C, 0x4E11, {0x9A, 0x2D, 0x31, 0x0C, 0x77, 0x58, 0x1E, 0x44}};
// The two bytes differ, so an id read in the wrong byte order, 0x2301, would not match the
// question.
constexpr EFI_QUESTION_ID ActionId = 0x0123;

// What the driver answers, per action, and the actions it was called with.
EFI_STATUS ChangingAnswer = EFI_SUCCESS;
EFI_STATUS ChangedAnswer = EFI_SUCCESS;
// The callbacks are plain functions, so the test reaches them through these globals. Both answers
// must be set and this list cleared before each change.
std::vector<EFI_BROWSER_ACTION> Actions;

EFI_STATUS EFIAPI NoConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, EFI_STRING *, EFI_STRING *) {
  return EFI_NOT_FOUND;
}
EFI_STATUS EFIAPI NoRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const CHAR16 *, EFI_STRING *) {
  return EFI_NOT_FOUND;
}
// Any action other than CHANGING gets the second answer, but each one is recorded first, so an
// unexpected call still shows in the comparison of Actions.
EFI_STATUS EFIAPI Answer(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID,
                         UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  Actions.push_back(Action);
  return Action == EFI_BROWSER_ACTION_CHANGING ? ChangingAnswer : ChangedAnswer;
}

// A package list of one form holding one action question with the
// callback flag, and the end package.
Bytes PackageList() {
  // The first three bytes are the package's length, filled in below once it is known. The form set
  // opcode is 23 bytes long: 2 of header, 16 of GUID and the 5 that follow it. The bit 0x80 opens
  // a scope.
  Bytes Forms = {0, 0, 0, EFI_HII_PACKAGE_FORMS, 0x0E, 0x80 | 23};
  Forms.insert(Forms.end(), reinterpret_cast<const UINT8 *>(&TestFormSet),
               reinterpret_cast<const UINT8 *>(&TestFormSet) + sizeof(TestFormSet));
  Forms.insert(Forms.end(), {0, 0, 0, 0, 0});  // title, help, no class GUIDs
  Forms.insert(Forms.end(), {0x01, 0x86, 1, 0, 0, 0});  // form 1
  // 13 bytes: 2 of header, 2 each for prompt, help, question id, variable store and its offset,
  // and 1 of flags. The id goes in low byte first, as 0x23, 0x01.
  Forms.insert(Forms.end(), {0x0C, 13, 0, 0, 0, 0, static_cast<UINT8>(ActionId), static_cast<UINT8>(ActionId >> 8),
                             0, 0, 0, 0, 0x04});  // action, callback flag
  // The form and the form set each opened a scope, so each needs its own end.
  Forms.insert(Forms.end(), {0x29, 2, 0x29, 2});  // end of form, end of formset
  // The package comes to 4 + 23 + 6 + 13 + 4 = 50 bytes, so the lowest byte of the length is
  // enough. Past 255 the other two would have to be set too.
  Forms[0] = static_cast<UINT8>(Forms.size());
  Bytes List(20);
  std::memcpy(List.data(), &TestFormSet, sizeof(TestFormSet));
  List.insert(List.end(), Forms.begin(), Forms.end());
  List.insert(List.end(), {4, 0, 0, 0xDF});
  UINT32 Length = static_cast<UINT32>(List.size());
  // Written last because it counts the whole list, the end package included: 20 + 50 + 4 = 74.
  std::memcpy(List.data() + 16, &Length, 4);
  return List;
}

TEST(FormBrowserCallbacks, OnlyAChangingThatFailsOtherThanUnsupportedStopsTheChange) {
  struct Case {
    const char *Name;
    EFI_STATUS Changing;
    EFI_STATUS Changed;
    bool ChangedCalled;
    EFI_STATUS Result;
  };
  const Case Cases[] = {
      {"CHANGING succeeds", EFI_SUCCESS, EFI_SUCCESS, true, EFI_SUCCESS},
      {"CHANGING not handled", EFI_UNSUPPORTED, EFI_SUCCESS, true, EFI_SUCCESS},
      {"neither handled", EFI_UNSUPPORTED, EFI_UNSUPPORTED, true, EFI_UNSUPPORTED},
      {"CHANGED fails", EFI_SUCCESS, EFI_DEVICE_ERROR, true, EFI_DEVICE_ERROR},
      {"CHANGING refuses", EFI_ACCESS_DENIED, EFI_SUCCESS, false, EFI_ACCESS_DENIED},
      {"CHANGING fails", EFI_DEVICE_ERROR, EFI_SUCCESS, false, EFI_DEVICE_ERROR},
  };
  platform::DxeBoot Boot;
  Boot.Start();
  // Static because the core is given its address: a plain local declared after Boot would be gone
  // before Boot is destroyed.
  static EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {NoConfig, NoRoute, Answer};
  EFI_HANDLE Driver = nullptr;
  ASSERT_EQ(Boot.Core.InstallProtocol(&Driver, &HiiConfigAccessProtocolGuid, EFI_NATIVE_INTERFACE, &Access),
            EFI_SUCCESS);
  Bytes List = PackageList();
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Boot.Hii.NewPackageList(reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver, &Handle),
            EFI_SUCCESS);
  ASSERT_EQ(Boot.Browser.Open(Handle), EFI_SUCCESS);
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    ChangingAnswer = Each.Changing;
    ChangedAnswer = Each.Changed;
    // Drops the calls of the case before, and any made while the form was opened, so that only
    // this change is compared.
    Actions.clear();
    EXPECT_EQ(Boot.Browser.ChangeQuestion(ActionId), Each.Result);
    std::vector<EFI_BROWSER_ACTION> Expected = {EFI_BROWSER_ACTION_CHANGING};
    if (Each.ChangedCalled) {
      Expected.push_back(EFI_BROWSER_ACTION_CHANGED);
    }
    EXPECT_EQ(Actions, Expected);
  }
}

// The values a user could give a question, as a --set is held to them.
TEST(FormBrowserValues, OptionsRangeStepAndWidth) {
  platform::BrowserQuestion OneOf{};
  OneOf.Opcode = 0x05;
  OneOf.Width = 1;
  OneOf.Options = {0, 2, 7};
  platform::BrowserQuestion Numeric{};
  Numeric.Opcode = 0x07;
  Numeric.Width = 2;
  Numeric.Minimum = 10;
  Numeric.Maximum = 50;
  Numeric.Step = 5;
  platform::BrowserQuestion Checkbox{};
  Checkbox.Opcode = 0x06;
  Checkbox.Width = 1;
  struct Case {
    const platform::BrowserQuestion *Question;
    UINT64 Value;
    bool Taken;
  };
  // Values are judged at full width: 256 cut to the checkbox's one byte would be 0 and pass. Steps
  // count from the minimum, so 15 is taken (5 past 10) and 16 is not.
  const Case Cases[] = {
      {&OneOf, 0, true},      {&OneOf, 7, true},      {&OneOf, 1, false},     {&OneOf, 8, false},
      {&Numeric, 10, true},   {&Numeric, 9, false},   {&Numeric, 50, true},   {&Numeric, 51, false},
      {&Numeric, 15, true},   {&Numeric, 16, false},  {&Numeric, 0x10000, false},
      {&Checkbox, 0, true},   {&Checkbox, 1, true},   {&Checkbox, 2, false},  {&Checkbox, 256, false},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(std::to_string(Each.Question->Opcode) + " " + std::to_string(Each.Value));
    // RefusedValue gives a reason when it refuses and nothing when the value can be taken, hence
    // the negation.
    EXPECT_EQ(!platform::FormBrowser::RefusedValue(*Each.Question, Each.Value).has_value(), Each.Taken);
  }
  EXPECT_EQ(platform::FormBrowser::RefusedValue(Numeric, 16).value_or(""),
            "outside the question's range 10 to 50 in steps of 5");
}

}  // namespace
