// ExtractConfig and RouteConfig end to end: requests and configurations go
// through the platform's config routing to the driver, which reads and writes
// the UEFI variables.
#include <Guid/SmmMessages.h>

#include "ConfigFixture.h"

namespace {

// A save has to keep the attributes the variable already has, so the cases use both a non-volatile
// and a volatile set.
constexpr UINT32 NV_BS_RT = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 BS_RT = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class ConfigAccessTest : public ConfigFixture {
 protected:
  // A bare store: the cases put exactly the variables they route and extract,
  // and some rely on a variable that does not exist.
  void SetUp() override {
    // The flag is set before StartDriver, so that it is in force when the driver starts.
    Boot.SeedSetupVariables = false;
    StartDriver();
  }
  // The bytes run 1, 8, 15 and so on, cut to eight bits. As 7 and 256 have no common factor, a
  // value returns only after 256 bytes, so data that is shifted or cut short does not compare
  // equal.
  static Bytes Pattern(size_t Size) {
    Bytes Data(Size);
    for (size_t I = 0; I < Size; I++) {
      Data[I] = static_cast<UINT8>(I * 7 + 1);
    }
    return Data;
  }
};

struct NamespaceCase {
  const char *Name;
  const EFI_GUID *Guid;
  std::u16string Store;
  size_t Size;
  UINT32 Attributes;
};

TEST_F(ConfigAccessTest, StoresOfEveryNamespaceLoadAndSaveWithTheirAttributes) {
  const NamespaceCase Cases[] = {
      {"setup", &SetupVarGuid, u"KV_BootOptions", 6, NV_BS_RT},
      {"factory", &FactoryVarGuid, u"KV_MUD", 390, NV_BS_RT},
      {"theft recovery", &TheftRecoveryVarGuid, u"TheftRecoveryFlags", 33, BS_RT},
      {"network DNS", &NetworkDnsVarGuid, u"KvNetworkTransferOptDns", 512, NV_BS_RT},
  };
  for (const NamespaceCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes Stored = Pattern(Case.Size);
    PutVariable(*Case.Guid, Case.Store, Stored, Case.Attributes);

    // The request covers the whole store, and on success Progress is the length of the string,
    // meaning that all of it was used.
    std::u16string Request = WholeRequest(*Case.Guid, Case.Store, Case.Size);
    Outcome Loaded = Extract(Request);
    ASSERT_EQ(Loaded.Status, EFI_SUCCESS);
    EXPECT_EQ(Loaded.Results, WholeConfig(*Case.Guid, Case.Store, Stored));
    EXPECT_EQ(Loaded.Progress, static_cast<ptrdiff_t>(Request.size()));

    Bytes Changed = Stored;
    // Flipping the last byte always makes a change, and it shows that the save reaches the end of
    // the store, byte 511 in the DNS case.
    Changed[Case.Size - 1] ^= 0xFF;
    // The count is taken after the variable has been put, so the difference below is the save
    // alone.
    UINTN Writes = Boot.Variables.WriteCount();
    Outcome Saved = Route(WholeConfig(*Case.Guid, Case.Store, Changed));
    EXPECT_EQ(Saved.Status, EFI_SUCCESS);
    // Zero matches neither attribute set, so a read that leaves this untouched cannot pass.
    UINT32 Attributes = 0;
    EXPECT_EQ(Variable(*Case.Guid, Case.Store, &Attributes), Changed);
    EXPECT_EQ(Attributes, Case.Attributes);
    EXPECT_EQ(Boot.Variables.WriteCount(), Writes + 1);
  }
}

TEST_F(ConfigAccessTest, PartialRequestsAndTheirBounds) {
  PutVariable(SetupVarGuid, u"KV_SecurityOptions", {8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, NV_BS_RT);
  std::u16string Header = HeaderFor(SetupVarGuid, u"KV_SecurityOptions");

  // "Password Minimum Length" is a little-endian UINT16 at offset 0.
  Outcome Field = Extract(Header + u"&OFFSET=0&WIDTH=2&OFFSET=b&WIDTH=1");
  ASSERT_EQ(Field.Status, EFI_SUCCESS);
  // A value is written with its highest byte first, so the stored bytes 08 00 become 0008. Offset
  // b is byte 11, which holds 1.
  EXPECT_EQ(Field.Results, Header + u"&OFFSET=0&WIDTH=2&VALUE=0008&OFFSET=b&WIDTH=1&VALUE=01");

  // Only the header: what the routing makes of no elements, Progress at the end.
  Outcome Bare = Extract(Header);
  EXPECT_EQ(Bare.Status, EFI_SUCCESS);
  EXPECT_EQ(Bare.Results, Header);
  EXPECT_EQ(Bare.Progress, static_cast<ptrdiff_t>(Header.size()));

  // A field beyond the 15 bytes of the variable.
  Outcome Beyond = Extract(Header + u"&OFFSET=0&WIDTH=1&OFFSET=e&WIDTH=2");
  EXPECT_EQ(Beyond.Status, EFI_DEVICE_ERROR);
  // Offset e with width 2 needs bytes 14 and 15, and the last byte is 14. The first element,
  // "&OFFSET=0&WIDTH=1", has 17 characters, so Progress stops at the '&' of the element that
  // failed.
  EXPECT_EQ(Beyond.Progress, static_cast<ptrdiff_t>(Header.size() + 17));
  UINTN Writes = Boot.Variables.WriteCount();
  // The first element is valid and would turn byte 0 from 8 into 9. Because the second one starts
  // just past the end, the whole save is refused and neither element is written.
  EXPECT_EQ(Route(Header + u"&OFFSET=0&WIDTH=1&VALUE=09&OFFSET=f&WIDTH=1&VALUE=01").Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(Boot.Variables.WriteCount(), Writes);
  EXPECT_EQ((*Variable(SetupVarGuid, u"KV_SecurityOptions"))[0], 8);
}

TEST_F(ConfigAccessTest, MissingArgumentsAndMissingStores) {
  // The protocol is called directly, as these cases pass null arguments and compare raw pointers.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[MAIN_ROW].ConfigAccess;
  std::u16string Request = WholeRequest(SetupVarGuid, u"NeverCreated", 4);
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_EQ(Access->ExtractConfig(Access, Request.c_str(), nullptr, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->ExtractConfig(Access, Request.c_str(), &Progress, nullptr), EFI_INVALID_PARAMETER);
  // The marker is an address that is never read through. If it is still there after the call, the
  // driver left Progress alone, which a null start value could not show.
  EFI_STRING Untouched = reinterpret_cast<EFI_STRING>(&Progress);
  Progress = Untouched;
  // A null request gives EFI_NOT_FOUND here, while a null configuration gives
  // EFI_INVALID_PARAMETER in RouteConfig.
  EXPECT_EQ(Access->ExtractConfig(Access, nullptr, &Progress, &Results), EFI_NOT_FOUND);
  EXPECT_EQ(Progress, Untouched);
  EXPECT_EQ(Access->RouteConfig(Access, nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Access->RouteConfig(Access, Request.c_str(), nullptr), EFI_INVALID_PARAMETER);

  Outcome Read = Extract(Request);
  EXPECT_EQ(Read.Status, EFI_NOT_FOUND);
  EXPECT_EQ(Read.Progress, 0);
  Outcome Write = Route(WholeConfig(SetupVarGuid, u"NeverCreated", {1, 2, 3, 4}));
  EXPECT_EQ(Write.Status, EFI_NOT_FOUND);
  // A save changes existing variables only; it must not create one from a name in the string.
  EXPECT_FALSE(Variable(SetupVarGuid, u"NeverCreated").has_value());
}

TEST_F(ConfigAccessTest, HeadersTheParserRefusesLeaveProgressAtTheStart) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[MAIN_ROW].ConfigAccess;
  // "GUID=" and 32 digits fill positions 0 to 36, so the '&' belongs at 37 and the name starts at
  // 43. The first string ends there, and the third lacks the '&' that has to close the name.
  const std::u16string Strings[] = {
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=",       // 43 characters
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351XNAME=0041&",  // no '&' at 37
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=00410042",  // the name runs to the end
      u"",
  };
  for (const std::u16string &Text : Strings) {
    SCOPED_TRACE(std::string(Text.begin(), Text.end()));
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EXPECT_EQ(Access->ExtractConfig(Access, Text.c_str(), &Progress, &Results), EFI_INVALID_PARAMETER);
    // The pointers themselves are compared: Progress has to point into the caller's string and not
    // into a copy.
    EXPECT_EQ(Progress, Text.c_str());
    EXPECT_EQ(Access->RouteConfig(Access, Text.c_str(), &Progress), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Progress, Text.c_str());
  }
}

TEST_F(ConfigAccessTest, UnchangedSaveWritesNothingYetHandsOnThePendingPassword) {
  PutVariable(SetupVarGuid, u"KV_BootOptions", {1, 0, 0, 3, 1, 1}, NV_BS_RT);
  PendingPasswordFlag = 1;
  UINTN Writes = Boot.Variables.WriteCount();
  EXPECT_EQ(Route(WholeConfig(SetupVarGuid, u"KV_BootOptions", {1, 0, 0, 3, 1, 1})).Status, EFI_SUCCESS);
  EXPECT_EQ(Boot.Variables.WriteCount(), Writes);
  // A save that succeeds clears the flag even when there was nothing to write.
  EXPECT_EQ(PendingPasswordFlag, 0);

  // A failed write keeps the password waiting for the next save.
  PendingPasswordFlag = 1;
  // The fault applies to any variable. The configuration has to differ from the stored bytes, here
  // in byte 2, because an unchanged save would succeed without trying to write.
  Boot.Variables.WriteFault = [](const std::u16string &, const EFI_GUID &) { return EFI_WRITE_PROTECTED; };
  EXPECT_EQ(Route(WholeConfig(SetupVarGuid, u"KV_BootOptions", {1, 0, 1, 3, 1, 1})).Status, EFI_WRITE_PROTECTED);
  EXPECT_EQ(PendingPasswordFlag, 1);
  Boot.Variables.WriteFault = nullptr;
  // The same string is sent again, so the missing fault is the only difference from the failed
  // attempt.
  EXPECT_EQ(Route(WholeConfig(SetupVarGuid, u"KV_BootOptions", {1, 0, 1, 3, 1, 1})).Status, EFI_SUCCESS);
  EXPECT_EQ(PendingPasswordFlag, 0);
}

TEST_F(ConfigAccessTest, FactoryConfigFlagsIsNeverWritten) {
  // Not even read: the call succeeds for a variable that does not exist.
  PendingPasswordFlag = 1;
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfigFlags", Bytes(24, 1))).Status, EFI_SUCCESS);
  EXPECT_FALSE(Variable(FactoryVarGuid, u"FactoryConfigFlags").has_value());
  // This success leaves the flag at 1, unlike the unchanged save in the test before, so the
  // password still waits for a later save.
  EXPECT_EQ(PendingPasswordFlag, 1);

  // Like every success, it has taken the whole string.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[MAIN_ROW].ConfigAccess;
  std::u16string Configuration = WholeConfig(FactoryVarGuid, u"FactoryConfigFlags", Bytes(24, 1));
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Access->RouteConfig(Access, Configuration.c_str(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Configuration.c_str() + Configuration.size());
}

// A NAME with a 0000 group (a NUL character) would reach the variable named
// by the characters before it; it is refused with Progress at the header.
TEST_F(ConfigAccessTest, ANameHoldingANulCharacterNamesNoVariable) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[MAIN_ROW].ConfigAccess;
  PutVariable(SetupVarGuid, u"SetupMemFlags", {0, 0, 0, 0}, BS_RT);
  PendingPasswordFlag = 1;
  UINT64 Before = Boot.Core.AllocationCount();
  // The length is given because a string built from the bare literal would end at the NUL.
  // "SetupMemFlags" has 13 characters, and the NUL and 'X' make 15.
  const std::u16string NulName(u"SetupMemFlags\0X", 15);
  const std::u16string Configuration = WholeConfig(SetupVarGuid, NulName, {1, 1, 1, 1});
  // This makes sure the NUL really is in the string as a 0000 group; otherwise the refusals below
  // would prove nothing.
  ASSERT_NE(Configuration.find(u"00000058&"), std::u16string::npos);  // ...'s', NUL, 'X'&
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Access->RouteConfig(Access, Configuration.c_str(), &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, Configuration.c_str());
  // The configuration carries four ones, so zeros here mean that the variable with the shorter
  // name was not reached.
  EXPECT_EQ(Variable(SetupVarGuid, u"SetupMemFlags"), Bytes(4, 0));
  EXPECT_EQ(PendingPasswordFlag, 1);

  const std::u16string Request = WholeRequest(SetupVarGuid, NulName, 4);
  EFI_STRING Results = nullptr;
  EXPECT_EQ(Access->ExtractConfig(Access, Request.c_str(), &Progress, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, Request.c_str());
  // One check covers both refused calls, since the count was taken before the first of them.
  EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty());
}

TEST_F(ConfigAccessTest, FactoryConfigAndBuildIdGoToTheSmmHandler) {
  Bytes Factory(500, 0);
  PutVariable(FactoryVarGuid, u"FactoryConfig", Factory, NV_BS_RT);
  PutVariable(FactoryVarGuid, u"BuildId", Bytes(112, 0), NV_BS_RT);
  // "AB", a NUL, then bytes that must not travel.
  Bytes Text = Factory;
  // The store holds 16-bit characters with the low byte first. Bytes 0 and 2 give 'A' and 'B',
  // bytes 4 and 5 form the NUL, and the 'Z' at byte 6 lies behind it.
  Text[0] = 'A';
  Text[2] = 'B';
  Text[6] = 'Z';
  UINTN Writes = Boot.Variables.WriteCount();
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfig", Text)).Status, EFI_SUCCESS);
  Bytes Build(112, 0);
  Build[0] = '7';
  // The handler's status has to come back unchanged as the result of the save.
  Boot.SetupData.Statuses[SETUP_DATA_FUNCTION_BUILD_ID] = EFI_SECURITY_VIOLATION;
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"BuildId", Build)).Status, EFI_SECURITY_VIOLATION);

  // Both requests arrive, in the order they were sent, including the one that was answered with an
  // error.
  ASSERT_EQ(Boot.SetupData.Received.size(), 2u);
  EXPECT_EQ(Boot.SetupData.Received[0].Function, SETUP_DATA_FUNCTION_FACTORY_CONFIG);
  EXPECT_EQ(Boot.SetupData.Received[0].Text, u"AB");
  EXPECT_EQ(Boot.SetupData.Received[1].Function, SETUP_DATA_FUNCTION_BUILD_ID);
  EXPECT_EQ(Boot.SetupData.Received[1].Text, u"7");
  // The SMM side owns these variables; the driver does not write them.
  EXPECT_EQ(Boot.Variables.WriteCount(), Writes);
  EXPECT_EQ(Variable(FactoryVarGuid, u"FactoryConfig"), Factory);
}

TEST_F(ConfigAccessTest, FactoryConfigWithoutTerminatorTravelsBoundedByTheStore) {
  PutVariable(FactoryVarGuid, u"FactoryConfig", Bytes(500, 0), NV_BS_RT);
  // Every one of the 250 characters is non-zero: the text ends with the store.
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfig", Bytes(500, 0x41))).Status, EFI_SUCCESS);
  ASSERT_EQ(Boot.SetupData.Received.size(), 1u);
  // 500 bytes make 250 characters, each built from two 0x41 bytes. Reading on for a NUL would pass
  // the end of the store and give a longer text.
  EXPECT_EQ(Boot.SetupData.Received[0].Text, std::u16string(250, u'\x4141'));
}

TEST_F(ConfigAccessTest, WithoutAnSmmHandlerTheFactoryConfigSaveFailsWithThePresetStatus) {
  // Communicate finds nobody who writes the request's status.
  Boot.Smm.SetHandler(SetupDataSmmGuid, [](UINT8 *, UINT64) { return EFI_NOT_FOUND; });
  PutVariable(FactoryVarGuid, u"FactoryConfig", Bytes(500, 0), NV_BS_RT);
  Bytes Text(500, 0);
  Text[0] = 'X';
  PendingPasswordFlag = 1;
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfig", Text)).Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(Variable(FactoryVarGuid, u"FactoryConfig"), Bytes(500, 0));
  EXPECT_EQ(PendingPasswordFlag, 1);
}

TEST_F(ConfigAccessTest, FactoryConfigSaveRefreshesTheBrowsersTpmOptions) {
  PutVariable(SetupVarGuid, u"TpmOptions", {1, 0, 0, 0}, NV_BS_RT);
  PutVariable(FactoryVarGuid, u"FactoryConfig", Bytes(500, 0), NV_BS_RT);
  // The browser holds a TpmOptions store only once a formset that uses it is open, so this comes
  // before FindStore.
  OpenFormSet(SECURITY_ROW);
  platform::BrowserStore *Pending = Boot.Browser.FindStore(SetupVarGuid, u"TpmOptions");
  ASSERT_NE(Pending, nullptr);
  // These bytes differ from the first stored value and from what the handler writes, so the result
  // tells which of the three the browser ends up with.
  Pending->Pending = {0, 1, 1, 0};  // what the user changed on the page
  // The SMM side changes the stored TpmOptions while it handles the request.
  Boot.Smm.SetHandler(SetupDataSmmGuid, [this](UINT8 *Message, UINT64) {
    Boot.Variables.Put(u"TpmOptions", SetupVarGuid, NV_BS_RT, {1, 1, 0, 0});
    // The driver takes the result of the save from this field, so a handler that replaces the
    // default one has to fill it in.
    reinterpret_cast<SetupDataSmmRequest *>(Message)->Status = EFI_SUCCESS;
    return EFI_SUCCESS;
  });
  Bytes Text(500, 0);
  Text[0] = 'F';
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfig", Text)).Status, EFI_SUCCESS);
  // The new variable replaces the user's pending edits, including the 1 in byte 2.
  EXPECT_EQ(Boot.Browser.FindStore(SetupVarGuid, u"TpmOptions")->Pending, (Bytes{1, 1, 0, 0}));

  // A TpmOptions too short to hold the refreshed bytes is left out.
  Boot.Variables.Put(u"TpmOptions", SetupVarGuid, NV_BS_RT, {1, 0});
  Boot.Smm.SetHandler(SetupDataSmmGuid, [](UINT8 *Message, UINT64) {
    reinterpret_cast<SetupDataSmmRequest *>(Message)->Status = EFI_SUCCESS;
    return EFI_SUCCESS;
  });
  Text[0] = 'G';
  EXPECT_EQ(Route(WholeConfig(FactoryVarGuid, u"FactoryConfig", Text)).Status, EFI_SUCCESS);
  // The refresh is skipped without failing the save, and the browser keeps the four bytes it had.
  EXPECT_EQ(Boot.Browser.FindStore(SetupVarGuid, u"TpmOptions")->Pending, (Bytes{1, 1, 0, 0}));
}

TEST_F(ConfigAccessTest, EveryPathFreesWhatItAllocated) {
  PutVariable(SetupVarGuid, u"KV_BootOptions", {1, 0, 0, 3, 1, 1}, NV_BS_RT);
  PutVariable(FactoryVarGuid, u"BuildId", Bytes(112, 0), NV_BS_RT);
  std::u16string Header = HeaderFor(SetupVarGuid, u"KV_BootOptions");
  const std::u16string Strings[] = {
      Header + u"&OFFSET=0&WIDTH=6",                        // loads
      Header + u"&OFFSET=0&WIDTH=7",                        // beyond the store
      Header + u"&OFFSET=0&WIDTH=6&VALUE=010103000001",     // changed
      Header + u"&OFFSET=0&WIDTH=6&VALUE=010103000001",     // unchanged
      Header + u"&OFFSET=0&WIDTH=1&VALUE=zz",               // malformed
      HeaderFor(SetupVarGuid, u"Missing") + u"&OFFSET=0&WIDTH=1&VALUE=01",
      HeaderFor(FactoryVarGuid, u"BuildId") + u"&OFFSET=0&WIDTH=2&VALUE=0031",
  };
  for (const std::u16string &Text : Strings) {
    // The count is taken anew for each string, so a leak is reported against the string that
    // caused it.
    UINT64 Before = Boot.Core.AllocationCount();
    Extract(Text);
    // Each string goes through both calls, so the ones that suit only one of them also exercise an
    // error path in the other.
    Route(Text);
    // The message leaves out the first 100 characters, mostly the encoded header, so a string
    // added to the list has to be at least that long.
    EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty()) << std::string(Text.begin() + 100, Text.end());
  }
}

TEST_F(ConfigAccessTest, StringsWithoutTerminatorInReachAreRefused) {
  PutVariable(SetupVarGuid, u"KV_BootOptions", {1, 0, 0, 3, 1, 1}, NV_BS_RT);
  // A valid header, then digits up to the limit of every scan and no NUL.
  std::u16string Header = HeaderFor(SetupVarGuid, u"KV_BootOptions") + u"&OFFSET=0&WIDTH=1&VALUE=";
  // The buffer is one character longer than the limit and filled with '0' digits, so a scan that
  // stops at the limit never meets a NUL and stays inside the buffer.
  std::vector<CHAR16> Endless(platform::HiiConfigRouting::MaxCharacters + 1, u'0');
  std::copy(Header.begin(), Header.end(), Endless.begin());
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[MAIN_ROW].ConfigAccess;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_EQ(Access->ExtractConfig(Access, Endless.data(), &Progress, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Results, nullptr);
  EXPECT_EQ(Access->RouteConfig(Access, Endless.data(), &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, Endless.data());
  // The element names byte 0 and its digits are all zero, so a save that had accepted the string
  // would have turned the leading 1 into 0.
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{1, 0, 0, 3, 1, 1}));
}

}  // namespace
