// The variable-store collection across formsets: the IFR walk of every
// package list in the HII database and the "_CUSTOM_BS" names.
#include <SetupFormsDxe/QuestionHandlers.h>

#include <cstring>
#include <memory>

#include "DriverFixture.h"
#include "IfrBuilder.h"

namespace {

constexpr EFI_GUID GuidA = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr EFI_GUID GuidB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
constexpr EFI_GUID FormSetGuid = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};

// A copy of one list entry that stays valid after the list is freed. The name is held as a string,
// so comparison is by content and not by pointer.
struct Collected {
  std::u16string Name;
  EFI_GUID Guid;
  UINT16 Size;
  bool operator==(const Collected &Other) const {
    return Name == Other.Name && SameGuid(Guid, Other.Guid) && Size == Other.Size;
  }
};

// Lets GoogleTest print readable stores when a comparison of two collections fails.
std::ostream &operator<<(std::ostream &Out, const Collected &Store) {
  return Out << platform::Utf8FromUtf16(Store.Name) << " " << platform::GuidText(Store.Guid) << " " << Store.Size;
}

class VarStoreCollectionTest : public DriverFixture {
 protected:
  // The driver's entry point is not run. The services and the HII database pointer that the
  // collection uses are set by hand, after the boot has started.
  void SetUp() override {
    Boot.Start();
    InitializeDriverServices(Boot.Core.SystemTable());
    HiiDatabaseService = Boot.Hii.DatabaseProtocol();
  }

  EFI_HII_HANDLE AddList(const IfrBuilder &Forms) {
    EFI_GUID ListGuid = FormSetGuid;
    // Gives every package list a GUID of its own by counting up Data1, while the formset GUID
    // inside may repeat.
    ListGuid.Data1 = ++Lists;
    std::vector<UINT8> List = Forms.PackageList(ListGuid);
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(HiiDatabaseService->NewPackageList(HiiDatabaseService,
                                                 reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                                 nullptr, &Handle),
              EFI_SUCCESS)
        << Boot.Hii.LastError();
    return Handle;
  }

  // Copies the collected list into a vector, checks its links and frees it. Every test that
  // collects through here also checks for leaks.
  std::vector<Collected> Collect() {
    UINT64 Before = Boot.Core.AllocationCount();
    LIST_ENTRY *Head = CollectVarStores();
    EXPECT_NE(Head, nullptr);
    std::vector<Collected> Stores;
    for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      // The cast relies on the link being at the very start of VarStoreEntry.
      auto *Entry = reinterpret_cast<VarStoreEntry *>(Link);
      Stores.push_back({Entry->Name, Entry->Guid, Entry->Size});
      // The successor of the last entry is the head, so the closing link of the ring is checked
      // too.
      EXPECT_EQ(Link->ForwardLink->BackLink, Link) << "the list's back links are broken";
    }
    FreeVarStoreList(Head);
    // Covers the head, the entries and whatever the walk allocated on the way, as the count was
    // taken before the collection began.
    EXPECT_TRUE(Boot.Core.LeaksSince(Before).empty());
    return Stores;
  }

  UINT32 Lists = 0;
};

TEST_F(VarStoreCollectionTest, AnEmptyDatabaseGivesTheHeadAlone) { EXPECT_TRUE(Collect().empty()); }

TEST_F(VarStoreCollectionTest, StoresAreDistinctByNameAndGuidAndKeepTheFirstSize) {
  AddList(IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 6, "KV_BootOptions").VarStore(GuidB, 2, 4, "Same"));
  // KV_BootOptions comes back with size 8 and another store id, but the entry keeps size 6 from
  // the first list: neither size nor id takes part in the match. KV_BootOption is a mere prefix
  // and counts as a separate store.
  AddList(IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 7, 8, "KV_BootOptions").VarStore(GuidA, 3, 4, "Same")
              .VarStore(GuidA, 4, 2, "KV_BootOption"));
  EXPECT_EQ(Collect(), (std::vector<Collected>{{u"KV_BootOptions", GuidA, 6},
                                               {u"Same", GuidB, 4},
                                               {u"Same", GuidA, 4},
                                               {u"KV_BootOption", GuidA, 2}}));
}

TEST_F(VarStoreCollectionTest, NamesAreWidenedWithSignExtension) {
  // The byte 0xE9 is -23 as a signed char, which widens to 0xFFE9 and not to 0x00E9.
  AddList(IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "A\xE9"));
  EXPECT_EQ(Collect(), (std::vector<Collected>{{std::u16string{u'A', char16_t(0xFFE9)}, GuidA, 1}}));
}

// Where the walk of one formset ends; stores declared before the end count.
struct WalkCase {
  const char *Name;
  IfrBuilder Forms;
  std::vector<std::u16string> Expected;
};

TEST_F(VarStoreCollectionTest, TheWalkOfAFormsetEndsWhereItsRulesSay) {
  // Question's third argument is the store id: 1 is declared in the formset, 9 is not. In a raw
  // opcode the second byte holds the length in its low seven bits and the scope flag in the top
  // one, so 0x82 means length 2, while 0x7F claims 127 bytes that are not there.
  const WalkCase Cases[] = {
      {"a DEFAULT after a DATE ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "Before").Date(0x10).Default()
           .VarStore(GuidA, 2, 1, "After"),
       {u"Before"}},
      {"an option of a question bound to a store does not",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").Question(0x05, 0x10, 1, 0, 0).OneOfOption()
           .Default().End().VarStore(GuidA, 2, 1, "Second"),
       {u"First", u"Second"}},
      {"an option of an unbound question ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").Question(0x05, 0x10, 9, 0, 0).OneOfOption()
           .VarStore(GuidA, 2, 1, "Second"),
       {u"First"}},
      {"an option with no question ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").OneOfOption().VarStore(GuidA, 2, 1, "Second"),
       {u"First"}},
      {"an opcode of length 0 ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").Raw({0x42, 0x00}).VarStore(GuidA, 2, 1, "Second"),
       {u"First"}},
      {"the length is the low seven bits",
       IfrBuilder().FormSet(FormSetGuid).Raw({0x42, 0x82}).VarStore(GuidA, 2, 1, "Second"),
       {u"Second"}},
      {"a store too short for its name ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").Raw({0x24, 0x04, 0, 0}),
       {u"First"}},
      {"an opcode running past the formset ends it",
       IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "First").Raw({0x24, 0x7F, 0, 0}),
       {u"First"}},
  };
  for (const WalkCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Allocated rather than placed on the stack, because FreeVarStoreList releases the head along
    // with the entries.
    auto *Head = static_cast<LIST_ENTRY *>(AllocZeroed(sizeof(LIST_ENTRY)));
    // An empty ring is a head that points to itself both ways. Zeroed links alone would not form a
    // list.
    Head->ForwardLink = Head->BackLink = Head;
    // The opcodes in a buffer of exactly their size.
    const std::vector<UINT8> &Opcodes = Case.Forms.Opcodes();
    // A vector may have spare room behind its data. With this buffer a read past the last opcode
    // leaves the allocation, where a memory checker can notice it.
    std::unique_ptr<UINT8[]> Exact(new UINT8[Opcodes.size()]);
    std::memcpy(Exact.get(), Opcodes.data(), Opcodes.size());
    MergeFormSetStores(Head, Exact.get(), Opcodes.size());
    std::vector<std::u16string> Names;
    for (LIST_ENTRY *Link = Head->ForwardLink; Link != Head; Link = Link->ForwardLink) {
      Names.push_back(reinterpret_cast<VarStoreEntry *>(Link)->Name);
    }
    FreeVarStoreList(Head);
    EXPECT_EQ(Names, Case.Expected);
  }
}

TEST_F(VarStoreCollectionTest, OnlyTheFormsetOfAFormsPackageCounts) {
  AddList(IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 2, 1, "Inside"));
  // This forms package has a store but no formset opcode around it, so it adds nothing, and the
  // collection still succeeds.
  EFI_HII_HANDLE Strings = AddList(IfrBuilder().VarStore(GuidA, 1, 1, "NoFormSet"));
  EXPECT_EQ(Collect(), (std::vector<Collected>{{u"Inside", GuidA, 1}}));
  (void)Strings;
}

// Package lists that lie about their lengths, exported as they are.
std::vector<UINT8> ExportedList;
// Ignores the handle and hands out ExportedList, which is global because the protocol function has
// no parameter to pass it in.
EFI_STATUS EFIAPI ExportAsIs(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE, UINTN *Size,
                             EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  // A buffer that is too small gets the required size and no data, so a caller can ask with size
  // 0, allocate and call again.
  if (*Size < ExportedList.size()) {
    *Size = ExportedList.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, ExportedList.data(), ExportedList.size());
  *Size = ExportedList.size();
  return EFI_SUCCESS;
}

TEST_F(VarStoreCollectionTest, AMalformedPackageEndsThePackageWalk) {
  constexpr EFI_GUID ListGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  std::vector<UINT8> Good = IfrBuilder().FormSet(FormSetGuid).VarStore(GuidA, 1, 1, "S").PackageList(ListGuid);
  struct ListCase {
    const char *Name;
    size_t Offset;  // of a 4-byte field to overwrite
    UINT32 Value;
    EFI_STATUS Expected;
  };
  // A package header is one 32-bit value: the length in the low 24 bits, the type in the top 8.
  // Overwriting the length therefore has to put the type back.
  const UINT32 FormsType = static_cast<UINT32>(EFI_HII_PACKAGE_FORMS) << 24;
  // The list header takes 20 bytes with its length at offset 16, and the first package header
  // follows at 20. The first case writes the value already there. An overlong list length still
  // succeeds since the exported size bounds the walk, but a length of 8 ends inside the header and
  // leaves no package.
  const ListCase Cases[] = {
      {"as built", 0, 0x00000001, EFI_SUCCESS},
      {"a package running past the list", 20, FormsType | 0xFFFF, EFI_NOT_FOUND},
      {"a package shorter than its header", 20, FormsType | 2, EFI_NOT_FOUND},
      {"a list length beyond the export", 16, 0x7FFFFFFF, EFI_SUCCESS},
      {"a list length inside its header", 16, 8, EFI_NOT_FOUND},
  };
  // A copy of the real protocol with one function replaced. The driver's pointer refers to this
  // local until it is set back at the end, so the loop uses EXPECT, which does not leave the test
  // early.
  EFI_HII_DATABASE_PROTOCOL Fake = *HiiDatabaseService;
  Fake.ExportPackageLists = ExportAsIs;
  HiiDatabaseService = &Fake;
  for (const ListCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starts from the intact list each time, so a case carries only its own damage.
    ExportedList = Good;
    std::memcpy(ExportedList.data() + Case.Offset, &Case.Value, 4);
    UINTN Size = 0;
    UINT8 *Ifr = nullptr;
    EXPECT_EQ(GetFormSetIfr(reinterpret_cast<EFI_HII_HANDLE>(1), &Size, &Ifr), Case.Expected);
    EXPECT_EQ(Ifr != nullptr, Case.Expected == EFI_SUCCESS);
    FreeAndClear(&Ifr);
  }
  HiiDatabaseService = Boot.Hii.DatabaseProtocol();
}

TEST_F(VarStoreCollectionTest, FormSetIfrStartsAtTheFormSetOpcode) {
  // The three-byte opcode in front of the formset must be skipped and not returned.
  AddList(IfrBuilder().Raw({0x42, 0x03, 0x00}).FormSet(FormSetGuid).VarStore(GuidA, 1, 6, "S"));
  EFI_HII_HANDLE *Handles = FindHiiHandles(nullptr);
  ASSERT_NE(Handles, nullptr);
  UINTN Size = 0;
  UINT8 *Ifr = nullptr;
  ASSERT_EQ(GetFormSetIfr(Handles[0], &Size, &Ifr), EFI_SUCCESS);
  EXPECT_EQ(Ifr[0], 0x0E);
  // The store takes 22 fixed bytes plus the name S and its terminating zero, 24 in all.
  EXPECT_EQ(Size, 23u + 24u);  // the formset opcode and the store
  FreeAndClear(&Ifr);
  EXPECT_EQ(GetFormSetIfr(Handles[0], nullptr, &Ifr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetFormSetIfr(nullptr, &Size, &Ifr), EFI_INVALID_PARAMETER);
  FreeAndClear(&Handles);
}

TEST_F(VarStoreCollectionTest, CustomBsNamesAppendTheSuffix) {
  // The result is a new string of 15 + 10 characters and a terminator, which the caller frees.
  CHAR16 *Name = MakeCustomBsName(u"PlatformSupport");
  ASSERT_NE(Name, nullptr);
  EXPECT_EQ(std::u16string(Name), u"PlatformSupport_CUSTOM_BS");
  FreeAndClear(&Name);
  Name = MakeCustomBsName(u"");
  EXPECT_EQ(std::u16string(Name), u"_CUSTOM_BS");
  FreeAndClear(&Name);
  // A null name gives null, unlike an empty one, which gives the bare suffix.
  EXPECT_EQ(MakeCustomBsName(nullptr), nullptr);
}

}  // namespace
