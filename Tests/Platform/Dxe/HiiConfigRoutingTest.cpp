// The config-routing protocol: the string syntax and its error answers in
// BlockToConfig and ConfigToBlock, and the routing of requests to the
// configuration access on the handle whose device path PATH names.
#include <Platform/Dxe/DxeBoot.h>
#include <Protocol/DevicePath.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::HiiConfigRouting;

// Feeds configuration strings to the routing protocol and checks status, output and how far
// Progress got. The conversion tables append elements to one valid Header and run them against the
// six bytes of Block0. The routing test installs two FakeDriver records on handles of their own
// and checks that the parts of a joined request reach the driver whose path they name, with
// answers and Progress mapped back to the whole string. Returned strings are pool memory, which
// Take copies and frees, and TearDown reports core faults. The last test walks the stores of a
// hand-built form package.
const std::u16string Header = u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=004b&PATH=00";
// Six bytes, so valid offsets run from 0 to 5; the first two read little-endian as 0008.
const std::vector<UINT8> Block0 = {0x08, 0x00, 0x01, 0x02, 0x03, 0x04};

class RoutingTest : public ::testing::Test {
 protected:
  platform::DxeBoot Boot;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return Boot.ConfigRouting.Protocol(); }
  // Copies the text before freeing it; the caller's pointer is dead afterwards. Null becomes a
  // visible marker, so a missing string fails a comparison instead of crashing.
  std::u16string Take(EFI_STRING Text) {
    std::u16string Copy = Text == nullptr ? u"<null>" : std::u16string(Text);
    if (Text != nullptr) {
      Boot.Core.FreePool(Text);
    }
    return Copy;
  }
  void TearDown() override {
    for (const auto &Fault : Boot.Core.Faults()) {
      ADD_FAILURE() << "core fault: " << Fault.Detail;
    }
  }
};

// The largest size_t, which no element index can equal; it stands for the request's full length.
constexpr size_t AtEnd = static_cast<size_t>(-1);

struct BlockToConfigCase {
  const char *Name;
  std::u16string Elements;  // after the header
  EFI_STATUS Status;
  size_t Progress;  // index into the elements; AtEnd: the terminator; 0 with header failures: the start
  std::u16string Result;  // after the header
};

TEST_F(RoutingTest, BlockToConfigFollowsTheSyntaxAndBlockBounds) {
  // Syntax errors answer EFI_INVALID_PARAMETER and ranges outside the block EFI_DEVICE_ERROR.
  // Progress points at the & where the failing piece begins: "&OFFSET=0&WIDTH=1" has 17
  // characters, so a bad second element gives 17. Offset ffffffffffffffff plus width 2 wraps to 1
  // in 64 bits, yet must not count as inside the six bytes.
  const BlockToConfigCase Cases[] = {
      {"one element, value little-endian", u"&OFFSET=0&WIDTH=2", EFI_SUCCESS, AtEnd, u"&OFFSET=0&WIDTH=2&VALUE=0008"},
      {"two elements", u"&OFFSET=0&WIDTH=1&OFFSET=4&WIDTH=2", EFI_SUCCESS, AtEnd,
       u"&OFFSET=0&WIDTH=1&VALUE=08&OFFSET=4&WIDTH=2&VALUE=0403"},
      {"leading zeros do not count", u"&OFFSET=00000000000000000000005&WIDTH=0001", EFI_SUCCESS, AtEnd,
       u"&OFFSET=00000000000000000000005&WIDTH=0001&VALUE=04"},
      {"header only", u"", EFI_SUCCESS, AtEnd, u""},
      {"element beyond the block", u"&OFFSET=5&WIDTH=2", EFI_DEVICE_ERROR, 0, u""},
      {"second element beyond", u"&OFFSET=0&WIDTH=1&OFFSET=6&WIDTH=1", EFI_DEVICE_ERROR, 17, u""},
      {"offset plus width wraps", u"&OFFSET=ffffffffffffffff&WIDTH=2", EFI_DEVICE_ERROR, 0, u""},
      {"offset beyond 64 bits", u"&OFFSET=10000000000000000&WIDTH=1", EFI_INVALID_PARAMETER, 0, u""},
      {"width zero", u"&OFFSET=0&WIDTH=0", EFI_INVALID_PARAMETER, 0, u""},
      {"no width", u"&OFFSET=0", EFI_INVALID_PARAMETER, 0, u""},
      {"trailing separator", u"&OFFSET=0&WIDTH=1&", EFI_INVALID_PARAMETER, 17, u""},
      {"unknown element", u"&LABEL=1", EFI_INVALID_PARAMETER, 0, u""},
      {"value in a request", u"&OFFSET=0&WIDTH=1&VALUE=00", EFI_INVALID_PARAMETER, 17, u""},
      {"junk after a number", u"&OFFSET=0x&WIDTH=1", EFI_INVALID_PARAMETER, 0, u""},
  };
  for (const BlockToConfigCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Progress points into this string, so it has to stay alive and unchanged until the offset is
    // computed.
    std::u16string Request = Header + Case.Elements;
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status =
        Routing()->BlockToConfig(Routing(), Request.c_str(), Block0.data(), Block0.size(), &Config, &Progress);
    EXPECT_EQ(Status, Case.Status);
    size_t Expected = Case.Progress == AtEnd ? Request.size() : Header.size() + Case.Progress;
    EXPECT_EQ(Progress - Request.c_str(), static_cast<ptrdiff_t>(Expected));
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(Take(Config), Header + Case.Result);
    } else {
      EXPECT_EQ(Config, nullptr);
    }
  }
}

TEST_F(RoutingTest, MalformedHeadersAreRefusedAtTheStart) {
  const std::u16string Headers[] = {
      u"GUID=ce9e3bfbba4a3349b49db4d67d89235&NAME=004b&PATH=00&OFFSET=0&WIDTH=1",    // 31 GUID digits
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=004&PATH=00&OFFSET=0&WIDTH=1",    // name digits not groups of 4
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=004b&PATH=0&OFFSET=0&WIDTH=1",    // odd path digits
      u"GUID=ce9e3bfbba4a3349b49db4d67d892351&NAME=004b&OFFSET=0&WIDTH=1",           // no PATH
      u"NAME=004b&GUID=ce9e3bfbba4a3349b49db4d67d892351&PATH=00&OFFSET=0&WIDTH=1",   // wrong order
      u"",
  };
  // Apart from the empty string, the elements after the header are valid for BlockToConfig, so the
  // header alone causes that refusal.
  for (const std::u16string &Request : Headers) {
    SCOPED_TRACE(std::string(Request.begin(), Request.end()));
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing()->BlockToConfig(Routing(), Request.c_str(), Block0.data(), Block0.size(), &Config, &Progress),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Progress, Request.c_str());
    std::vector<UINT8> Block = Block0;
    UINTN Size = Block.size();
    EXPECT_EQ(Routing()->ConfigToBlock(Routing(), Request.c_str(), Block.data(), &Size, &Progress),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(Progress, Request.c_str());
  }
}

struct ConfigToBlockCase {
  const char *Name;
  std::u16string Elements;
  EFI_STATUS Status;
  std::vector<UINT8> Block;  // afterwards
};

TEST_F(RoutingTest, ConfigToBlockWritesOnlyWhollyValidResponses) {
  // A value is a number stored low byte first: 1234 in two bytes becomes 34 12. The rows with a
  // valid first element and a bad second one expect Block0 unchanged, so the whole response has to
  // be checked before the first byte is written.
  const ConfigToBlockCase Cases[] = {
      {"little-endian value", u"&OFFSET=0&WIDTH=2&VALUE=1234", EFI_SUCCESS, {0x34, 0x12, 1, 2, 3, 4}},
      {"short value is zero-extended", u"&OFFSET=2&WIDTH=2&VALUE=5", EFI_SUCCESS, {8, 0, 5, 0, 3, 4}},
      {"upper case digits and leading zeros", u"&OFFSET=5&WIDTH=1&VALUE=00AB", EFI_SUCCESS, {8, 0, 1, 2, 3, 0xAB}},
      {"header only changes nothing", u"", EFI_SUCCESS, Block0},
      {"value longer than its width", u"&OFFSET=0&WIDTH=1&VALUE=123", EFI_INVALID_PARAMETER, Block0},
      {"later element beyond the block", u"&OFFSET=0&WIDTH=1&VALUE=ff&OFFSET=6&WIDTH=1&VALUE=01", EFI_DEVICE_ERROR,
       Block0},
      {"later element malformed", u"&OFFSET=0&WIDTH=1&VALUE=ff&OFFSET=1&WIDTH=1", EFI_INVALID_PARAMETER, Block0},
      {"no value digits", u"&OFFSET=0&WIDTH=1&VALUE=", EFI_INVALID_PARAMETER, Block0},
      {"junk after the value", u"&OFFSET=0&WIDTH=1&VALUE=12x", EFI_INVALID_PARAMETER, Block0},
      {"huge width", u"&OFFSET=0&WIDTH=ffffffffffffffff&VALUE=1", EFI_DEVICE_ERROR, Block0},
  };
  for (const ConfigToBlockCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::u16string Response = Header + Case.Elements;
    std::vector<UINT8> Block = Block0;
    UINTN Size = Block.size();
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing()->ConfigToBlock(Routing(), Response.c_str(), Block.data(), &Size, &Progress), Case.Status);
    EXPECT_EQ(Block, Case.Block);
    if (Case.Status == EFI_SUCCESS) {
      EXPECT_EQ(Progress, Response.c_str() + Response.size());
    }
  }
}

TEST_F(RoutingTest, MissingArgumentsAndUnterminatedStrings) {
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  // Valid in itself for BlockToConfig, so its refusals below come from the missing argument.
  std::u16string Request = Header + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ(Routing()->BlockToConfig(Routing(), nullptr, Block0.data(), 1, &Config, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, nullptr);
  EXPECT_EQ(Routing()->BlockToConfig(Routing(), Request.c_str(), nullptr, 1, &Config, &Progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Routing()->BlockToConfig(Routing(), Request.c_str(), Block0.data(), 1, nullptr, &Progress),
            EFI_INVALID_PARAMETER);
  UINT8 Byte = 0;
  EXPECT_EQ(Routing()->ConfigToBlock(Routing(), Request.c_str(), &Byte, nullptr, &Progress), EFI_INVALID_PARAMETER);

  // Hexadecimal digits up to the limit and no terminator anywhere in reach.
  std::vector<CHAR16> Endless(HiiConfigRouting::MaxCharacters + 1, u'0');
  // The header is copied without its terminator, so the zeros behind it go on as PATH digits.
  // Parsing must stop at the MaxCharacters limit, or it would read beyond the vector.
  std::memcpy(Endless.data(), Header.data(), Header.size() * sizeof(CHAR16));
  EXPECT_EQ(Routing()->BlockToConfig(Routing(), Endless.data(), Block0.data(), 1, &Config, &Progress),
            EFI_INVALID_PARAMETER);
  UINTN Size = 1;
  EXPECT_EQ(Routing()->ConfigToBlock(Routing(), Endless.data(), &Byte, &Size, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Routing()->ExtractConfig(Routing(), Endless.data(), &Progress, &Config), EFI_INVALID_PARAMETER);
}

// A configuration-access driver on its own handle with a vendor device path.
struct FakeDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;  // first, so the protocol pointer finds the record
  std::vector<std::u16string> Requests;
  EFI_STATUS Answer = EFI_SUCCESS;
  size_t ProgressAt = 0;  // where a failing call leaves Progress
  // Packed so that the end node directly follows the vendor node, as a device path is walked by
  // node lengths.
  struct {
    VENDOR_DEVICE_PATH Vendor;
    EFI_DEVICE_PATH_PROTOCOL End;
  } __attribute__((packed)) Path;
  EFI_HANDLE Handle = nullptr;

  // Turns the protocol pointer back into its driver; this holds only while Access is at offset
  // zero.
  static FakeDriver &Of(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return *reinterpret_cast<FakeDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
  }
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    FakeDriver &Self = Of(This);
    // Recorded before the answer is chosen, so failing calls are seen as well.
    Self.Requests.push_back(Request);
    if (Self.Answer != EFI_SUCCESS) {
      *Progress = const_cast<EFI_STRING>(Request) + Self.ProgressAt;
      return Self.Answer;
    }
    std::u16string Text = std::u16string(Request) + u"&VALUE=00";
    *Results = static_cast<EFI_STRING>(platform::DxeCore::Active().AllocateTracked((Text.size() + 1) * 2));
    std::memcpy(*Results, Text.c_str(), (Text.size() + 1) * 2);
    *Progress = const_cast<EFI_STRING>(Request) + Text.size() - 8;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                 EFI_STRING *Progress) {
    FakeDriver &Self = Of(This);
    Self.Requests.push_back(Configuration);
    *Progress = const_cast<EFI_STRING>(Configuration) + (Self.Answer == EFI_SUCCESS ? 0 : Self.ProgressAt);
    return Self.Answer;
  }

  FakeDriver(platform::DxeCore &Core, UINT8 Tag) {
    Access = {Extract, Route, nullptr};
    // Tag goes into the GUID's first field and last byte, so drivers 1 and 2 get different paths,
    // with first fields 0x11111111 and 0x22222222.
    Path.Vendor = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, {0x11111111u * Tag, 0, 0, {0, 0, 0, 0, 0, 0, 0, Tag}}};
    Path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
    // One call puts both protocols on one new handle, which is how a path leads to its
    // configuration access. The core holds these addresses, so the driver must stay in place while
    // installed.
    Core.InstallMultiple(&Handle, {{&DevicePathProtocolGuid, &Path}, {&HiiConfigAccessProtocolGuid, &Access}});
  }
  std::u16string PathText() const {
    // 20 bytes of vendor node and 4 of end node.
    std::vector<UINT8> Bytes(reinterpret_cast<const UINT8 *>(&Path), reinterpret_cast<const UINT8 *>(&Path) + 24);
    // 49 is "GUID=" with 32 digits (37), "&NAME=" with an empty name (43) and "&PATH=" (49).
    return HiiConfigRouting::HeaderText(EFI_GUID{}, u"", Bytes).substr(49);  // after "&PATH="
  }
};

TEST_F(RoutingTest, RequestsGoToTheDriverWhoseDevicePathMatches) {
  Boot.Start();
  FakeDriver First(Boot.Core, 1);
  FakeDriver Second(Boot.Core, 2);
  const std::u16string Prefix = u"GUID=00000000000000000000000000000000&NAME=0041&PATH=";
  // One names Second and Two names First, the reverse of installation order, so routing by order
  // instead of by path would fail.
  std::u16string One = Prefix + Second.PathText() + u"&OFFSET=0&WIDTH=1";
  std::u16string Two = Prefix + First.PathText() + u"&OFFSET=1&WIDTH=1";
  std::u16string Multi = One + u"&" + Two;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing()->ExtractConfig(Routing(), Multi.c_str(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), One + u"&VALUE=00&" + Two + u"&VALUE=00");
  EXPECT_EQ(Progress, Multi.c_str() + Multi.size());
  ASSERT_EQ(Second.Requests.size(), 1u);
  EXPECT_EQ(Second.Requests[0], One);
  ASSERT_EQ(First.Requests.size(), 1u);
  EXPECT_EQ(First.Requests[0], Two);

  // A driver's failure: its status, and Progress where it stopped in its part.
  First.Answer = EFI_DEVICE_ERROR;
  First.ProgressAt = 10;
  ASSERT_EQ(Routing()->RouteConfig(Routing(), Multi.c_str(), &Progress), EFI_DEVICE_ERROR);
  // The driver's position 10 is within its own part; the router has to add the first part and the
  // joining &.
  EXPECT_EQ(Progress, Multi.c_str() + One.size() + 1 + 10);

  // No handle with that path.
  std::u16string Nowhere = One + u"&" + Prefix + u"7fff0400&OFFSET=0&WIDTH=1";
  EXPECT_EQ(Routing()->ExtractConfig(Routing(), Nowhere.c_str(), &Progress, &Results), EFI_NOT_FOUND);
  // Progress marks the start of the part that could not be routed, past the joining &.
  EXPECT_EQ(Progress, Nowhere.c_str() + One.size() + 1);
  EXPECT_EQ(Routing()->RouteConfig(Routing(), nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Routing()->ExtractConfig(Routing(), One.c_str(), nullptr, &Results), EFI_INVALID_PARAMETER);
}

TEST_F(RoutingTest, DeclaredStoresWalkStopsAtMalformedOpcodes) {
  // Package header, a well-formed store, then an opcode whose length runs
  // past the package: the walk keeps the first store and stops.
  std::vector<UINT8> Package = {0, 0, 0, 2};
  // The length 25 counts 2 opcode bytes, a 16-byte GUID, 2 bytes of id, 2 of size and "AB" with
  // its terminator.
  std::vector<UINT8> Store = {0x24, 25};
  Store.resize(18, 0xAA);
  Store.insert(Store.end(), {0x34, 0x12, 0x06, 0x00, 'A', 'B', 0});
  Package.insert(Package.end(), Store.begin(), Store.end());
  // Claims 127 bytes with 4 left in the package.
  Package.insert(Package.end(), {0x24, 0x7F, 0, 0});
  // The total is 4 + 25 + 4 = 33, so the low byte of the length field is enough; it is set last
  // because it counts all parts.
  Package[0] = static_cast<UINT8>(Package.size());
  auto Stores = platform::FormBrowser::DeclaredStores(Package);
  ASSERT_EQ(Stores.size(), 1u);
  EXPECT_EQ(Stores[0].Name, "AB");
  EXPECT_EQ(Stores[0].Id, 0x1234);
  EXPECT_EQ(Stores[0].Size, 6);
}

}  // namespace
