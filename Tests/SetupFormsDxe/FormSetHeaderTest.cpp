// The header every formset begins with (formset GUID, title, the empty help
// string, one class GUID, class and subclass codes, the two default stores
// without name), and the question ids the driver's own handlers serve.
#include <cstring>

#include "FormSetFixture.h"

namespace {

struct HeaderCase {
  const char *Name;
  const EFI_GUID *FormSet;
  UINT16 Title;
  const char *TitleText;
  const EFI_GUID *Class;
  UINT16 ClassCode;
  std::vector<UINT16> HandlerIds;  // the questions the driver's own handlers serve
};

const HeaderCase kHeaderCases[] = {
    {"Main", &MainFormSetGuid, 0x0283, "Main", &SetupPageClassGuid, 0x00C1,
     {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x100D, 0x100E,
      0x2000, 0x2005}},
    {"Security", &SecurityFormSetGuid, 0x0397, "Security", &SetupPageClassGuid, 0x00C2,
     {0x2014, 0x2015, 0x201C, 0x201D, 0x2027, 0x2028}},
    // 0x3001, the Advanced formset's other handler, is a plain one-of (AdvancedFormSetTest).
    {"Advanced", &AdvancedFormSetGuid, 0x01E4, "Advanced", &SetupPageClassGuid, 0x00C8, {0x3002}},
    {"UefiDrivers", &UefiDriversFormSetGuid, 0x03CC, "UEFI Drivers", &DriverPageClassGuid, 0x00C9, {0xF001}},
};

class FormSetHeaderTest : public FormSetFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(FormSetHeaderTest, HeaderFields) {
  const HeaderCase &Case = GetParam();
  Open(*Case.FormSet);
  const platform::IfrFormSet &Set = Walker->FormSet();
  EXPECT_EQ(Set.Title, Case.Title);
  EXPECT_EQ(Walker->English(Set.Title), Case.TitleText);
  EXPECT_EQ(Set.Help, 0x00CA);
  EXPECT_EQ(Walker->English(Set.Help), "");
  ASSERT_EQ(Set.Classes.size(), 1u);
  EXPECT_TRUE(SameGuid(Set.Classes[0], *Case.Class));
  EXPECT_EQ(Set.ClassCode, std::optional<UINT16>(Case.ClassCode));
  EXPECT_EQ(Set.SubClass, std::optional<UINT16>(0x0000));
  EXPECT_EQ(Set.DefaultStores, (std::vector<std::pair<UINT16, UINT16>>{{0, 0}, {1, 0}}));
}

// The class and subclass codes read from the bytes themselves: right after
// the formset opcode, two GUID opcodes of the IFR extension GUID whose
// extended opcodes are the assigned numbers for class (3) and subclass (4),
// not those of banner (1) and timeout (2).
TEST_P(FormSetHeaderTest, ClassAndSubclassUseTheirExtendedOpcodes) {
  const HeaderCase &Case = GetParam();
  Open(*Case.FormSet);
  const std::vector<UINT8> &P = Walker->PackageBytes();
  const UINT8 ExtensionGuid[16] = {0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41,
                                   0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE};
  ASSERT_GT(P.size(), 4u + 2);
  ASSERT_EQ(P[4], 0x0E) << "the formset opcode comes first";
  size_t At = 4 + (P[5] & 0x7F);
  for (auto [Extended, Code] : {std::pair<UINT8, UINT16>{0x03, Case.ClassCode}, std::pair<UINT8, UINT16>{0x04, 0x0000}}) {
    ASSERT_LE(At + 21, P.size());
    EXPECT_EQ(P[At], 0x5F) << "a GUID opcode at " << At;
    EXPECT_EQ(P[At + 1], 21) << "21 bytes, no scope";
    EXPECT_EQ(std::memcmp(P.data() + At + 2, ExtensionGuid, 16), 0) << "the IFR extension GUID";
    EXPECT_EQ(P[At + 18], Extended);
    EXPECT_EQ(P[At + 19] | (P[At + 20] << 8), Code);
    At += 21;
  }
}

// The driver's handler ids are questions with the callback flag in their own
// formset and in no other.
TEST_P(FormSetHeaderTest, HandlerIdsAreCallbackQuestionsOfThisFormSetOnly) {
  const HeaderCase &Case = GetParam();
  Open(*Case.FormSet);
  for (UINT16 Id : Case.HandlerIds) {
    const platform::IfrStatement *Q = Walker->FormSet().Question(Id);
    ASSERT_NE(Q, nullptr) << std::hex << Id;
    EXPECT_TRUE(Q->QuestionFlags & platform::ifr::FlagCallback) << std::hex << Id;
  }
  for (const HeaderCase &Other : kHeaderCases) {
    if (Other.FormSet == Case.FormSet) {
      continue;
    }
    std::string Error;
    auto OtherSet = FormWalker::Find(Boot.Hii, *Other.FormSet, Error);
    ASSERT_TRUE(OtherSet.has_value()) << Error;
    for (UINT16 Id : Case.HandlerIds) {
      EXPECT_EQ(OtherSet->FormSet().Question(Id), nullptr) << std::hex << Id << " also in " << Other.Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormSetHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// What ExportPackageLists hands out (the bytes `--export-hii` writes) reads
// back: package lists back to back, each accepted by the database's parser,
// every form package decoded by the IFR reader.
class ExportedListsTest : public FormSetFixture {};

TEST_F(ExportedListsTest, ExportedPackageListsReadBack) {
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  UINTN Size = 0;
  ASSERT_EQ(Boot.Hii.ExportPackageLists(nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> Buffer(Size);
  ASSERT_EQ(Boot.Hii.ExportPackageLists(nullptr, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.data())),
            EFI_SUCCESS);
  size_t Lists = 0, FormPackages = 0;
  for (size_t At = 0; At < Size; Lists++) {
    std::string Error;
    auto List = platform::HiiDatabase::ParseList(Buffer.data() + At, Size - At, Error);
    ASSERT_TRUE(List.has_value()) << "list " << Lists << ": " << Error;
    for (const platform::HiiPackage &Package : List->Packages) {
      if (Package.Type == 0x02) {
        EXPECT_TRUE(platform::DecodeFormPackage(Package.Bytes.data(), Package.Bytes.size(), Error).has_value())
            << Error;
        FormPackages++;
      }
    }
    UINT32 Length;
    std::memcpy(&Length, Buffer.data() + At + 16, 4);
    ASSERT_GE(Length, 24u);
    At += Length;
  }
  EXPECT_EQ(Lists, 5u);
  EXPECT_EQ(FormPackages, 4u);
}

}  // namespace
