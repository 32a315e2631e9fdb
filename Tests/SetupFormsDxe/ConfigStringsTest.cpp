// Reading configuration headers, the hexadecimal decoders, and the helpers
// that read and replace the forms browser's pending copy of a store.
#include <cstring>

#include "ConfigFixture.h"

namespace {

// Exercises the driver's handling of configuration text in two halves: the decoders for headers
// and hexadecimal digits, and the calls that fetch or replace a store held by the forms browser.
// The decoder tests do not run the driver's entry. The browser tests run it first and then work
// against a scripted browser, which replays prepared results and records what it is sent, against
// the emulated browser with its pending copy, or with no browser at all. Before is a filler GUID
// whose repeated digits show which bytes a parse left alone.
const EFI_GUID Before = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}};

struct HeaderCase {
  const char *Name;
  std::u16string Text;
  EFI_STATUS Status;
  std::u16string DecodedName;  // on success
  EFI_GUID Guid;               // afterwards
};

// The parser goes by fixed positions: 5 characters of keyword, 32 GUID digits from index 5, '&' at
// 37, 5 more of keyword, and the name from index 43 up to the next '&'. That makes 44 characters
// the shortest header accepted.
TEST(ConfigHeaderTest, ParseByPosition) {
  // GUID digits are stored as bytes in memory order, so "ce9e3bfb" becomes the little-endian Data1
  // 0xFB3B9ECE. In the case that stops at "XX" five bytes are decoded; the fifth, 0xBA, replaces
  // only the low byte of Data2, giving 0x22BA, and the rest keeps the filler.
  const HeaderCase Cases[] = {
      {"setup GUID and a name", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=00410042&PATH=00", EFI_SUCCESS, u"AB",
       SetupVarGuid},
      {"upper case digits", u"GUID=CE9E3BFBBA4A3349B49DB4D67D892351&NAME=0041&", EFI_SUCCESS, u"A", SetupVarGuid},
      {"seven name digits give one character", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=0041004&", EFI_SUCCESS,
       u"A", SetupVarGuid},
      {"44 characters: an empty name", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=&", EFI_SUCCESS, u"",
       SetupVarGuid},
      {"keywords are not compared", u"xxxx=ce9e3bfbba4a3349b49db4d67d892351&yyyy=0041&", EFI_SUCCESS, u"A",
       SetupVarGuid},
      {"a non-digit ends the GUID digits", u"GUID=ce9e3bfbbaXX3349b49db4d67d892351&NAME=0041&", EFI_SUCCESS, u"A",
       {0xFB3B9ECE, 0x22BA, 0x3333, {0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}}},
      {"exactly 43 characters", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=", EFI_INVALID_PARAMETER, u"", Before},
      {"no '&' at 37", u"GUID=ce9e3bfbba4a3349b49db4d67d892351-NAME=0041&", EFI_INVALID_PARAMETER, u"", Before},
      {"the name runs to the end", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=00410042", EFI_INVALID_PARAMETER,
       u"", SetupVarGuid},
      // A name holding a NUL character names no variable.
      {"a 0000 group inside the name", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=004100000042&",
       EFI_INVALID_PARAMETER, u"", SetupVarGuid},
      {"a 0000 group ending the name", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=00410000&", EFI_INVALID_PARAMETER,
       u"", SetupVarGuid},
      {"a group of non-digits decodes to NUL", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=0041zzzz&",
       EFI_INVALID_PARAMETER, u"", SetupVarGuid},
      {"a group with leading digits only is no NUL", u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=41zz&",
       EFI_SUCCESS, u"\u4100", SetupVarGuid},
  };
  platform::DxeBoot Boot;
  Boot.Start();
  // The parser allocates the name from pool, so the driver needs its service pointers even though
  // its entry is not run.
  InitializeDriverServices(Boot.Core.SystemTable());
  for (const HeaderCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_GUID Guid = Before;
    CHAR16 *Name = nullptr;
    std::u16string Copy = Case.Text;
    EXPECT_EQ(ParseConfigHeader(Copy.c_str(), &Guid, &Name), Case.Status);
    // Compared on failure as well: a header that is too short or lacks the '&' at 37 leaves the
    // GUID alone, while one rejected for its name has already filled it.
    EXPECT_EQ(std::memcmp(&Guid, &Case.Guid, sizeof(Guid)), 0);
    EXPECT_EQ(Copy, Case.Text);  // never written
    if (Case.Status == EFI_SUCCESS) {
      ASSERT_NE(Name, nullptr);
      EXPECT_EQ(std::u16string(Name), Case.DecodedName);
    }
    FreeAndClear(&Name);
  }
  EFI_GUID Guid = Before;
  // Name starts as a non-null marker, so a call that leaves it alone can be told from one that
  // clears it. A null GUID pointer leaves it alone; a null header, with both outputs given, sets
  // it to null.
  CHAR16 *Name = reinterpret_cast<CHAR16 *>(&Guid);
  EXPECT_EQ(ParseConfigHeader(u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=0041&", nullptr, &Name),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name, reinterpret_cast<CHAR16 *>(&Guid));  // untouched
  EXPECT_EQ(ParseConfigHeader(u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=0041&", &Guid, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(ParseConfigHeader(nullptr, &Guid, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name, nullptr);
  EXPECT_TRUE(Boot.Core.LeaksSince(0).empty());
}

TEST(ConfigHeaderTest, HexDigitsAndNames) {
  UINT8 Bytes[3] = {0xEE, 0xEE, 0xEE};
  UINTN Length = sizeof(Bytes);
  UINTN Digits = 0;
  // Three digits need two bytes, and the odd last digit lands in the high half: "123" gives 0x12,
  // 0x30. Length goes in as the capacity and comes back as the bytes used, so the third byte keeps
  // its filler.
  EXPECT_EQ(DecodeHexDigits(Bytes, &Length, u"123", &Digits), EFI_SUCCESS);
  EXPECT_EQ(Length, 2u);
  EXPECT_EQ(Digits, 3u);
  EXPECT_EQ(Bytes[0], 0x12);
  EXPECT_EQ(Bytes[1], 0x30);
  EXPECT_EQ(Bytes[2], 0xEE);

  Length = 1;
  // Decoding stops at '&'. When the buffer is too small, Length reports the bytes needed, here 3
  // for 6 digits, and the digit count is still given.
  EXPECT_EQ(DecodeHexDigits(Bytes, &Length, u"abcdef&", &Digits), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, 3u);
  EXPECT_EQ(Digits, 6u);
  EXPECT_EQ(Bytes[0], 0x12);  // nothing written
  EXPECT_EQ(DecodeHexDigits(Bytes, nullptr, u"12", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DecodeHexDigits(Bytes, &Length, nullptr, nullptr), EFI_INVALID_PARAMETER);

  CHAR16 Name[4] = {u'#', u'#', u'#', u'#'};
  // Sizes are in bytes and include the terminator: two characters need (2 + 1) * 2 = 6, so a size
  // of 4 is refused.
  UINTN Size = 4;  // room for one character only
  EXPECT_EQ(DecodeConfigName(Name, &Size, u"00410042"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 6u);
  EXPECT_EQ(Name[0], u'#');
  Size = sizeof(Name);
  EXPECT_EQ(DecodeConfigName(Name, &Size, u"004100420"), EFI_SUCCESS);  // a trailing digit is ignored
  EXPECT_EQ(std::u16string(Name), u"AB");
  // A group with a non-digit keeps only its leading digits.
  Size = sizeof(Name);
  // The digits before the non-digit keep their place in the group: the 4 stays the top digit,
  // giving 0x4000, and the zeros after the 'x' are not read.
  EXPECT_EQ(DecodeConfigName(Name, &Size, u"4x00"), EFI_SUCCESS);
  EXPECT_EQ(Name[0], 0x4000);

  const CHAR16 *Request = u"GUID=0&NAME=0&PATH=0&OFFSET=0&WIDTH=1";
  // Each of the three elements before it takes 7 characters, so the result points at the 'O' of
  // OFFSET, just past the '&'.
  EXPECT_EQ(FindOffsetElement(Request), Request + 21);
  EXPECT_EQ(FindOffsetElement(u"GUID=0&NAME=0&PATH=0&OFFSE"), nullptr);
  EXPECT_EQ(FindOffsetElement(nullptr), nullptr);
}

// A browser that answers BrowserCallback as configured and records what it got.
struct ScriptedBrowser {
  EFI_FORM_BROWSER2_PROTOCOL Interface;
  EFI_STATUS RetrieveStatus = EFI_SUCCESS;
  std::u16string Results;
  std::vector<std::u16string> Set;
  UINTN Calls = 0;

  // The callback is a plain function without a context argument of its own, so it finds its state
  // through this pointer, which must be set before the driver calls the browser.
  static ScriptedBrowser *Active;
  static EFI_STATUS EFIAPI Callback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *Size, EFI_STRING Data,
                                    BOOLEAN Retrieve, const EFI_GUID *, const CHAR16 *) {
    ScriptedBrowser &Self = *Active;
    Self.Calls++;
    if (!Retrieve) {
      Self.Set.push_back(Data);
      return EFI_SUCCESS;
    }
    // With no results prepared, a successful retrieval returns without touching Size or Data, so
    // the caller has to cope with success and no text.
    if (Self.RetrieveStatus != EFI_SUCCESS || Self.Results.empty()) {
      return Self.RetrieveStatus;
    }
    // The size counts bytes and includes the terminator. A caller with too small a buffer learns
    // the needed size and has to call again.
    UINTN Needed = (Self.Results.size() + 1) * 2;
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Data, Self.Results.c_str(), Needed);
    return EFI_SUCCESS;
  }
};
ScriptedBrowser *ScriptedBrowser::Active = nullptr;

class BrowserStoreTest : public ConfigFixture {
 protected:
  ScriptedBrowser Scripted{};
  // The platform's own browser has to be switched off before the driver starts, so that the
  // scripted one is the only browser the driver can find.
  void UseScriptedBrowser() {
    Boot.InstallBrowser = false;
    StartDriver();
    Scripted.Interface.BrowserCallback = ScriptedBrowser::Callback;
    ScriptedBrowser::Active = &Scripted;
    EFI_HANDLE Handle = nullptr;
    Boot.Core.InstallProtocol(&Handle, &FormBrowser2ProtocolGuid, EFI_NATIVE_INTERFACE, &Scripted.Interface);
  }
};

TEST_F(BrowserStoreTest, EmptyResultsAreAnEmptyStringThatFillsNoBlock) {
  UseScriptedBrowser();
  CHAR16 *Results = CallFormBrowser(&SetupVarGuid, u"KV_BootOptions", nullptr);
  ASSERT_NE(Results, nullptr);
  EXPECT_EQ(Results[0], 0);
  FreeAndClear(&Results);
  // The bare placeholder header and '&' is not a response the routing takes.
  UINT8 Block[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
  EXPECT_EQ(Block[0], 9);

  // A failed retrieval gives a null pointer, unlike the empty string returned for success without
  // text.
  Scripted.RetrieveStatus = EFI_NOT_FOUND;
  EXPECT_EQ(CallFormBrowser(&SetupVarGuid, u"KV_BootOptions", nullptr), nullptr);
}

TEST_F(BrowserStoreTest, BrowserResultsFillTheBlock) {
  UseScriptedBrowser();
  // VALUE is written as one number with the highest byte first, so "0201" with WIDTH=2 puts 1 at
  // offset 0 and 2 at offset 1. Offsets 2 to 4 are not named and keep their zeros. The last
  // element ends at byte 6, which is why a block of 5 is refused below.
  Scripted.Results = u"OFFSET=0&WIDTH=2&VALUE=0201&OFFSET=5&WIDTH=1&VALUE=07";
  UINT8 Block[6] = {};
  EXPECT_TRUE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
  EXPECT_EQ(Bytes(Block, Block + 6), (Bytes{1, 2, 0, 0, 0, 7}));
  // Results that address bytes beyond the block fill nothing.
  EXPECT_FALSE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", 5, Block));
}

TEST_F(BrowserStoreTest, SetSendsTheBodyWithASixteenDigitWidth) {
  UseScriptedBrowser();
  Bytes Block(500, 0);
  Block[0] = 0x5A;
  // An allocation mark, hiding the GUID of the same name; the check at the end shows that the text
  // built for the browser was freed.
  UINT64 Before = Boot.Core.AllocationCount();
  ASSERT_TRUE(SetBrowserStore(&FactoryVarGuid, u"FactoryConfig", Block.size(), Block.data()));
  ASSERT_EQ(Scripted.Set.size(), 1u);
  const std::u16string &Sent = Scripted.Set[0];
  // A search limited to position 0 tests for a prefix. 500 is 0x1F4, padded to 16 digits; the
  // prefix is 9 + 22 + 7 = 38 characters, followed by two digits for each of the 500 bytes. Byte 0
  // is the lowest, so its "5a" comes last.
  EXPECT_EQ(Sent.rfind(u"OFFSET=0&WIDTH=00000000000001F4&VALUE=", 0), 0u);
  EXPECT_EQ(Sent.size(), 38u + 1000u);
  EXPECT_EQ(Sent.substr(Sent.size() - 2), u"5a");
  EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty());
}

TEST_F(BrowserStoreTest, NoBrowserMeansNoData) {
  Boot.InstallBrowser = false;
  StartDriver();
  UINT8 Block[6] = {};
  EXPECT_EQ(CallFormBrowser(&SetupVarGuid, u"KV_BootOptions", nullptr), nullptr);
  EXPECT_FALSE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
  EXPECT_FALSE(SetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
}

TEST_F(BrowserStoreTest, RoundTripChangesOnlyThePendingCopyUntilTheSave) {
  StartDriver();
  constexpr UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  // The variable is stored before the formset is opened, so the browser's copy starts from these
  // values.
  PutVariable(SetupVarGuid, u"KV_BootOptions", {1, 0, 0, 3, 1, 1}, Attributes);
  OpenFormSet(MAIN_ROW);

  UINT8 Block[6] = {};
  ASSERT_TRUE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
  EXPECT_EQ(Bytes(Block, Block + 6), (Bytes{1, 0, 0, 3, 1, 1}));
  Block[2] = 1;  // "Fast Boot" on
  ASSERT_TRUE(SetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
  // Setting the store changes the browser's pending bytes only; the variable keeps its old value
  // until the save.
  EXPECT_EQ(Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending, (Bytes{1, 0, 1, 3, 1, 1}));
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{1, 0, 0, 3, 1, 1}));

  UINTN Writes = Boot.Variables.WriteCount();
  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  UINT32 After = 0;
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions", &After), (Bytes{1, 0, 1, 3, 1, 1}));
  EXPECT_EQ(After, Attributes);
  // Only the changed store was written, once; the unchanged ones were not.
  EXPECT_EQ(Boot.Variables.WriteCount(), Writes + 1);

  // Once the browser has discarded its stores there is nothing to read, so the call reports
  // failure even though the variable still exists.
  Boot.Browser.Discard();
  EXPECT_FALSE(GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Block), Block));
}

}  // namespace
