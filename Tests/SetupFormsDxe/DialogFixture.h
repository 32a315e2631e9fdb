// The setup driver started with the scripted dialogs: helpers to queue the
// answers a person would give, to read the dialog texts the string packages
// hold for an id, and checks that run after every test: every dialog found
// its answer, no answer was left over, and every buffer that held an entered
// password was zero when freed and none was leaked.
#pragma once

#include <Guid/GlobalVariable.h>
#include <SetupFormsDxe/Dialogs.h>

#include <initializer_list>

#include "ConfigFixture.h"

constexpr UINT32 NV_BS_RT = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class DialogFixture : public ConfigFixture {
 protected:
  using Answer = platform::DialogAnswer;
  using Shown = platform::ShownDialog;

  void Queue(std::initializer_list<Answer> Answers) {
    for (const Answer &Each : Answers) {
      Boot.Dialogs.Queue(Each);
    }
  }
  static Answer Typed(const std::u16string &Text) { return Answer::Typed(Text); }
  static Answer Ok() { return Answer::Choice(0); }

  const platform::BoundedLog<Shown> &Dialogs() const { return Boot.Dialogs.Shown(); }

  // The text of a string id in one language of the driver's dialog strings,
  // read through the platform's HII string service; nothing when the
  // language has no text for it.
  std::optional<std::u16string> StringIn(const char *Language, EFI_STRING_ID Id) {
    EFI_HII_STRING_PROTOCOL *Strings = Boot.Hii.StringProtocol();
    CHAR16 Buffer[1024];
    UINTN Size = sizeof(Buffer);
    if (Strings->GetString(Strings, Language, DialogStringsHiiHandle, Id, Buffer, &Size, nullptr) != EFI_SUCCESS) {
      return std::nullopt;
    }
    return std::u16string(Buffer);
  }
  std::u16string English(EFI_STRING_ID Id) {
    auto Text = StringIn("en-US", Id);
    EXPECT_TRUE(Text.has_value()) << "no English text for string " << Id;
    return Text.value_or(u"");
  }

  void SetPlatformLanguage(const std::string &Code) {
    std::vector<UINT8> Bytes(Code.begin(), Code.end());
    Bytes.push_back(0);
    Boot.Variables.Put(u"PlatformLang", GlobalVariableGuid, NV_BS_RT, Bytes);
  }

  // The lines of a dialog, as texts.
  static std::vector<std::u16string> LineTexts(const Shown &Dialog) {
    std::vector<std::u16string> Texts;
    for (const platform::ShownLine &Line : Dialog.Lines) {
      Texts.push_back(Line.Text.value_or(u"<null>"));
    }
    return Texts;
  }
  // A message dialog of one line with "OK".
  void ExpectMessage(const Shown &Dialog, EFI_STRING_ID Title, EFI_STRING_ID Line) {
    EXPECT_EQ(Dialog.What, Shown::Kind::Message);
    EXPECT_EQ(Dialog.Title.value_or(u"<null>"), English(Title));
    EXPECT_EQ(LineTexts(Dialog), std::vector<std::u16string>{English(Line)});
    ASSERT_EQ(Dialog.Options.size(), 1u);
    EXPECT_EQ(Dialog.Options[0].value_or(u"<null>"), English(816));
  }

  void TearDown() override {
    for (const std::string &Fault : Boot.Dialogs.ScriptFaults()) {
      ADD_FAILURE() << "dialog script: " << Fault;
    }
    EXPECT_TRUE(Boot.Dialogs.Answers.empty()) << Boot.Dialogs.Answers.size() << " queued answers were not asked for";
    for (const platform::FreedBlock &Block : Boot.Core.SecretFrees()) {
      EXPECT_TRUE(Block.WasZeroed) << "a password buffer of " << Block.Size << " bytes was freed with its text";
    }
    EXPECT_EQ(Boot.Core.UnwipedSecretFrees(), 0u) << "password buffers were freed with their text";
    for (const platform::PoolBlock &Block : Boot.Core.LiveBlocks()) {
      EXPECT_FALSE(Block.Secret) << "a password buffer of " << Block.Size << " bytes was never freed";
    }
    ConfigFixture::TearDown();
  }
};
