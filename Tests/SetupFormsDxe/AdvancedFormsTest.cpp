// The Advanced and UEFI Drivers formsets as the driver publishes them, read
// back by the platform's IFR reader: their sizes and shape, and what the
// pages show over chosen store values (serial resources that offer only the
// free values, slot types, USB port groups, root ports, video memory sizes).
#include "FormSetFixture.h"

namespace {

using platform::IfrStatement;

// The index in this array is the slot type byte that the tests store, so the order must follow the
// types: type 13 is the last entry, "M.2 WLAN/BT", and type 14 has none. Tests index the array
// directly, so a prompt inserted in the middle shifts the expectation for each type after it.
const char *const kSlotPrompts[14] = {
    "Expansion Slot 0",      "PCI Express x1 Slot 1", "PCI Express x1 Slot 2", "PCI Express x1 Slot 3",
    "PCI Express x4 Slot 1", "PCI Express x4 Slot 2", "PCI Express x16 Slot 1", "PCI Slot 1",
    "PCI Slot 2",            "PCI Slot 3",            "M.2 SSD",               "M.2 SSD 1",
    "M.2 SSD 2",             "M.2 WLAN/BT"};

// No page is run here: a test puts store bytes into Values, and Walker works out from them what a
// browser would show, gray or hide. googletest builds a new object for each test, so bytes set in
// one do not reach the next.
class AdvancedFormsTest : public FormSetFixture {
 protected:
  // Set goes through Walker, so the formset is opened before the first byte is put.
  void SetUp() override {
    Open(AdvancedFormSetGuid);
    // The pages are unlocked unless a case says otherwise.
    Set("SetupMiscMemFlags", 0x00, 1);
  }

  // A later call overwrites the byte put by an earlier one, which lets a test change one value and
  // look again. Width counts the bytes taken by Value; the calls in these tests all leave it at
  // one.
  void Set(const std::string &Store, UINT16 Offset, UINT64 Value, size_t Width = 1) {
    Walker->Put(Values, Store, Offset, Value, Width);
  }
  // The conditions are worked out from Values at the moment of the call. A statement pointer found
  // once can therefore be asked again after a Set, and the answer follows the new bytes.
  Appearance Look(const IfrStatement &Statement) const { return Walker->Evaluate(Statement, Values); }
  bool Grayed(const IfrStatement &Statement) const { return Look(Statement).Grayed; }

  // The statements with this English prompt, in package order, and those of
  // them the browser shows for the values set.
  std::vector<const IfrStatement *> WithPrompt(const std::string &Prompt) const {
    // Callers index this list: entry N of a prompt that repeats for each root port or slot
    // position is taken as port or position N. That holds only while the order of the package is
    // kept.
    std::vector<const IfrStatement *> Out;
    for (auto [FormId, Statement] : Walker->All()) {
      // String id 0 stands for no text in HII, so such a statement is passed over before its
      // prompt is looked up.
      if (Statement->Prompt != 0 && Walker->English(Statement->Prompt) == Prompt) {
        Out.push_back(Statement);
      }
    }
    return Out;
  }
  std::vector<const IfrStatement *> Shown(const std::string &Prompt) const {
    std::vector<const IfrStatement *> Out;
    for (const IfrStatement *Statement : WithPrompt(Prompt)) {
      Appearance A = Look(*Statement);
      // Grayed statements stay in the result, since a browser still displays them. The tests that
      // check graying rely on this, because they first find the statement through this method.
      if (!A.Hidden && !A.Disabled) {
        Out.push_back(Statement);
      }
    }
    return Out;
  }
  // The one shown statement with this prompt; fails the test unless there is
  // exactly one.
  const IfrStatement *OneShown(const std::string &Prompt) const {
    auto Found = Shown(Prompt);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. The test runs on after a failure, so the caller has to deal
    // with the null result.
    EXPECT_EQ(Found.size(), 1u) << "\"" << Prompt << "\" is shown " << Found.size() << " times";
    return Found.size() == 1 ? Found[0] : nullptr;
  }
  std::vector<std::string> OptionTexts(const IfrStatement &OneOf) const {
    std::vector<std::string> Out;
    for (const platform::IfrOption &Option : OneOf.Options) {
      Out.push_back(Walker->English(Option.Text));
    }
    return Out;
  }
  std::vector<std::string> OffersOf(const std::string &Prompt) const {
    const IfrStatement *Question = OneShown(Prompt);
    // The placeholder text matches no expected list, so a question that is hidden or shown twice
    // ends in a failed comparison and not in a null dereference.
    return Question != nullptr ? OptionTexts(*Question) : std::vector<std::string>{"<not shown once>"};
  }

  // The slot checkboxes shown for one slot position (its enable byte's offset).
  std::vector<std::string> ShownSlots(UINT16 Position) const {
    std::vector<std::string> Out;
    // A prompt repeats for the other positions, and the offset check below picks out this one.
    // Going through all the types also catches two types shown at once, as the result would then
    // hold two entries.
    for (const char *Prompt : kSlotPrompts) {
      for (const IfrStatement *Slot : Shown(Prompt)) {
        if (Slot->VarOffset == Position) {
          Out.push_back(Prompt);
        }
      }
    }
    return Out;
  }

  StoreValues Values;
};

size_t CountQuestions(const platform::IfrFormSet &FormSet) {
  size_t Count = 0;
  for (const platform::IfrForm &Form : FormSet.Forms) {
    for (const IfrStatement &Statement : Form.Statements) {
      // Subtitles and other statements that hold no question add nothing to the count.
      Count += Statement.IsQuestion ? 1 : 0;
    }
  }
  return Count;
}

TEST_F(AdvancedFormsTest, PackagesHaveTheirSizesAndShape) {
  EXPECT_EQ(Walker->PackageLength(), 0x1251Cu);
  EXPECT_EQ(Walker->FormSet().Forms.size(), 15u);
  // 188 items listed one by one, 584 serial resource variants (73 per port
  // and kind), 84 slot checkboxes, 42 USB ports, 120 root-port questions and
  // 114 flag declarations.
  EXPECT_EQ(CountQuestions(Walker->FormSet()), 1132u);
  // These counts explain two of the totals above: 24 ports times 5 settings give 120 root-port
  // questions, and 6 slot positions times 14 types give 84 checkboxes.
  EXPECT_EQ(WithPrompt("PCIE Port Enable").size(), 24u);
  EXPECT_EQ(WithPrompt("M.2 WLAN/BT").size(), 6u);
  size_t Resources = 0;
  for (const char *Port : {"A", "B", "C", "D"}) {
    for (const char *Kind : {"I/O Address ", "Interrupt "}) {
      // One operand has to be a std::string, since two character pointers cannot be added. The
      // space at the end of Kind completes the prompt, as in "I/O Address " and "A".
      size_t Variants = WithPrompt(Kind + std::string(Port)).size();
      EXPECT_EQ(Variants, 73u) << Kind << Port;
      Resources += Variants;
    }
  }
  EXPECT_EQ(Resources, 584u);

  // "Configure Option ROM Launch Policy" is served by the driver's handler
  // 0x3001 but is a plain one-of: the browser does not call back for it.
  const IfrStatement *RomPolicy = Walker->FormSet().Question(0x3001);
  ASSERT_NE(RomPolicy, nullptr);
  EXPECT_EQ(RomPolicy->OpCode, platform::ifr::OneOf);
  EXPECT_FALSE(RomPolicy->QuestionFlags & platform::ifr::FlagCallback);

  // Question ids are unique in the formset.
  std::set<UINT16> Ids;
  for (const platform::IfrForm &Form : Walker->FormSet().Forms) {
    for (const IfrStatement &Statement : Form.Statements) {
      if (Statement.IsQuestion) {
        // insert returns false in its second member when the id is already in the set, so the
        // failure names the later of two questions that share an id.
        EXPECT_TRUE(Ids.insert(Statement.QuestionId).second) << "id " << Statement.QuestionId << " twice";
      }
    }
  }
}

class UefiDriversFormSetTest : public FormSetFixture {
 protected:
  void SetUp() override { Open(UefiDriversFormSetGuid); }
};

TEST_F(UefiDriversFormSetTest, OffersOnlyTheOptionRomApplication) {
  EXPECT_EQ(Walker->PackageLength(), 0x95u);
  const platform::IfrFormSet &FormSet = Walker->FormSet();
  // With no stores there is no value a condition could depend on, so this test needs no
  // StoreValues at all.
  EXPECT_TRUE(FormSet.Stores.empty());
  // The ref leads to form 0x0001, the form it stands on, so following it opens no other page. It
  // is the callback flag that makes the browser call the driver when the entry is chosen.
  ExpectFormsMatch(*Walker, {{0x0001, "UEFI Drivers", {
      "subtitle prompt \"This will restart the system into the 3rd Party Option ROM Management application.\"",
      "subtitle prompt \"You can get to this application directly by pressing F3 during startup.\"",
      "subtitle prompt \"\"",
      "ref qid 0xF001 prompt \"3rd Party Option ROM Management\" form 0x0001 callback",
  }}});
  size_t Selectable = 0;
  for (auto [FormId, Statement] : Walker->All()) {
    Selectable += Statement->IsQuestion ? 1 : 0;
  }
  // A ref counts as a question because it carries a question id; the three subtitles do not.
  EXPECT_EQ(Selectable, 1u);
}

// Serial ports A to D: LockLegacyResources holds (address, interrupt) per port.
struct SerialCase {
  const char *Name;
  // Address and interrupt codes count from 0 for "Auto". Address 1 is 3F8 and 2 is 2F8; interrupts
  // 1 to 4 are IRQ 3, 4, 5 and 10.
  UINT8 Address[4];
  UINT8 Interrupt[4];
  const char *Prompt;
  std::vector<std::string> Offered;
};

// An empty brace sets all four ports to 0, "Auto", which takes nothing from the others. In the
// third case A holds 1 and B holds 2, so C loses 3F8 and 2F8 and is left with "Auto", 3E8 and 2E8.
// In the last case D holds 1 itself, so IRQ 3 stays on its list, while C's 4 removes IRQ 10.
const SerialCase kSerialCases[] = {
    {"BAt2F8LeavesATheOtherAddresses", {0, 2, 0, 0}, {}, "I/O Address A", {"Auto", "3F8", "3E8", "2E8"}},
    {"AAt3F8TakesItFromB", {1, 2, 0, 0}, {}, "I/O Address B", {"Auto", "2F8", "3E8", "2E8"}},
    {"AAt3F8TakesItFromC", {1, 2, 0, 0}, {}, "I/O Address C", {"Auto", "3E8", "2E8"}},
    {"AAt3F8TakesItFromD", {1, 2, 0, 0}, {}, "I/O Address D", {"Auto", "3E8", "2E8"}},
    {"OthersHoldTheRestAKeeps3F8", {0, 2, 3, 4}, {}, "I/O Address A", {"Auto", "3F8"}},
    {"Irq4And5And10TakenAKeepsIrq3", {}, {0, 2, 3, 4}, "Interrupt A", {"Auto", "IRQ 3"}},
    {"AllAtAutoEverythingOffered", {}, {}, "Interrupt C", {"Auto", "IRQ 3", "IRQ 4", "IRQ 5", "IRQ 10"}},
    {"APortsOwnValueStaysOffered", {}, {0, 0, 4, 1}, "Interrupt D", {"Auto", "IRQ 3", "IRQ 4", "IRQ 5"}},
};

class SerialResourcesTest : public AdvancedFormsTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialResourcesTest, OfferOnlyTheFreeValues) {
  const SerialCase &Case = GetParam();
  for (UINT16 Port = 0; Port < 4; Port++) {
    // The presence byte has to be 1, or the port's questions are hidden and OffersOf returns its
    // placeholder.
    Set("PlatformSupport", 0x12 + Port, 1);
    // Each port takes two bytes, the address first and then the interrupt, so port C uses bytes 4
    // and 5.
    Set("LockLegacyResources", 2 * Port, Case.Address[Port]);
    Set("LockLegacyResources", 2 * Port + 1, Case.Interrupt[Port]);
  }
  EXPECT_EQ(OffersOf(Case.Prompt), Case.Offered);
}

// googletest puts these names into the test names, so each must be unique in its list and hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SerialResourcesTest, ::testing::ValuesIn(kSerialCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AdvancedFormsTest, AnAbsentSerialPortShowsNothingButKeepsItsResourcesTaken) {
  for (UINT16 Port = 0; Port < 4; Port++) {
    Set("PlatformSupport", 0x12 + Port, Port == 1 ? 0 : 1);
  }
  // The lists of the other ports look at these bytes and not at B's presence byte. That is why A
  // loses 2F8 and C loses IRQ 5 although B itself is gone from the page.
  Set("LockLegacyResources", 2, 2);  // B holds 2F8
  Set("LockLegacyResources", 3, 3);  // and IRQ 5
  EXPECT_TRUE(Shown("Serial Port B").empty());
  EXPECT_TRUE(Shown("I/O Address B").empty());
  EXPECT_TRUE(Shown("Interrupt B").empty());
  EXPECT_EQ(OffersOf("I/O Address A"), (std::vector<std::string>{"Auto", "3F8", "3E8", "2E8"}));
  EXPECT_EQ(OffersOf("Interrupt C"), (std::vector<std::string>{"Auto", "IRQ 3", "IRQ 4", "IRQ 10"}));
  // Every variant stores into the port's own byte, without default or callback.
  for (const IfrStatement *Variant : WithPrompt("Interrupt C")) {
    // Port C is index 2, so its interrupt byte is 2 * 2 + 1 = 5.
    EXPECT_EQ(Variant->VarOffset, 5);
    EXPECT_TRUE(Variant->Defaults.empty());
    EXPECT_FALSE(Variant->QuestionFlags & platform::ifr::FlagCallback);
    EXPECT_TRUE(Variant->Conditions.size() == 1 && Variant->Conditions[0].OpCode == platform::ifr::SuppressIf);
  }
}

TEST_F(AdvancedFormsTest, ASlotPositionShowsTheCheckboxOfItsType) {
  for (UINT16 Position = 0; Position < 6; Position++) {
    // The store holds six presence bytes followed by six type bytes, so position 4 has its
    // presence at offset 4 and its type at offset 10.
    Set("ExpansionSlotInfo", Position, 1);
    Set("ExpansionSlotInfo", 6 + Position, Position * 2);  // types 0, 2, 4, ... 10
  }
  for (UINT16 Position = 0; Position < 6; Position++) {
    // Position 3 has type 6, for example, and has to show "PCI Express x16 Slot 1" and nothing
    // else.
    EXPECT_EQ(ShownSlots(Position), std::vector<std::string>{kSlotPrompts[Position * 2]}) << Position;
  }
  Set("ExpansionSlotInfo", 6 + 4, 14);  // no such type: nothing
  Set("ExpansionSlotInfo", 1, 0);       // position 2 absent
  EXPECT_TRUE(ShownSlots(4).empty());
  EXPECT_TRUE(ShownSlots(1).empty());
  // Only the type-6 checkboxes carry the callback, under their own ids.
  std::vector<UINT16> CallbackIds;
  for (const char *Prompt : kSlotPrompts) {
    for (const IfrStatement *Slot : WithPrompt(Prompt)) {
      if (Slot->QuestionFlags & platform::ifr::FlagCallback) {
        CallbackIds.push_back(Slot->QuestionId);
      }
    }
  }
  EXPECT_EQ(CallbackIds, (std::vector<UINT16>{0x8700, 0x8701, 0x8702, 0x8703, 0x8704, 0x8707}));
  // The two ids fit a numbering that runs position by position and leaves out the type-6
  // checkboxes: from the second position's type 0 to the sixth's type 13 there are 4 * 14 + 13 =
  // 69 steps, less 5 type-6 boxes, which gives 64, or 0x40.
  EXPECT_EQ(WithPrompt("Expansion Slot 0")[1]->QuestionId, 0x002D);
  EXPECT_EQ(WithPrompt("M.2 WLAN/BT")[5]->QuestionId, 0x006D);
}

TEST_F(AdvancedFormsTest, AnM2WlanSlotSwitchedOffGraysTheM2UsbSwitch) {
  // The value 1 selects the M.2 switch; the miniPCIe switch stays hidden, as the last check
  // confirms.
  Set("InternalUSBImplement", 0, 1);
  Set("ExpansionSlotInfo", 2, 1);
  Set("ExpansionSlotInfo", 6 + 2, 13);  // position 3: M.2 WLAN/BT
  EXPECT_EQ(ShownSlots(2), std::vector<std::string>{"M.2 WLAN/BT"});
  const IfrStatement *M2Usb = OneShown("M.2 USB / Bluetooth");
  ASSERT_NE(M2Usb, nullptr);
  // ExpansionSlotConfig holds the slot's own checkbox value. Both states are tried on the same
  // statement, so the slot's setting alone decides the graying.
  Set("ExpansionSlotConfig", 2, 1);
  EXPECT_FALSE(Grayed(*M2Usb));
  Set("ExpansionSlotConfig", 2, 0);
  EXPECT_TRUE(Grayed(*M2Usb));
  EXPECT_TRUE(Shown("miniPCIe USB / Bluetooth").empty());
}

// USB groups: (present, count) at ExUsbPortImplementation2 2g and 2g + 1.
struct UsbCase {
  const char *Name;
  UINT16 Group;
  UINT8 Present, Count;
  const char *Side;
  int SwitchShown;
  int PortsShown;  // ports 1 to PortsShown
};

// A count of 1 shows no separate port when Present is 1, but shows port 1 when Present is 2. A
// count above what the group has is cut off: 12 gives 8 ports for "Front", while "Rear" reaches
// 10.
const UsbCase kUsbCases[] = {
    {"OnePortGroupShowsOnlyItsSwitch", 0, 1, 1, "Front", 1, 0},
    {"ThreeFrontPorts", 0, 1, 3, "Front", 1, 3},
    {"CountBeyondThePortsShownAtMost", 0, 1, 12, "Front", 1, 8},
    {"AllTenRearPorts", 1, 1, 10, "Rear", 1, 10},
    {"AbsentGroupShowsNothing", 5, 0, 6, "Bottom", 0, 0},
    {"PresentTwoWithOnePortShowsPortOne", 3, 2, 1, "Right", 1, 1},
};

class UsbGroupsTest : public AdvancedFormsTest, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(UsbGroupsTest, ShowTheirCountedPorts) {
  const UsbCase &Case = GetParam();
  Set("ExUsbPortImplementation2", 2 * Case.Group, Case.Present);
  Set("ExUsbPortImplementation2", 2 * Case.Group + 1, Case.Count);
  std::string Side = Case.Side;
  EXPECT_EQ(Shown(Side + " USB Ports").size(), static_cast<size_t>(Case.SwitchShown));
  int ShownPorts = 0;
  // The loop runs to 10, the largest number of ports in the cases, so that ports beyond the
  // expected ones are checked to be hidden too.
  for (int Port = 1; Port <= 10; Port++) {
    auto Ports = Shown("  " + Side + " USB Port " + std::to_string(Port));
    EXPECT_EQ(Ports.size(), Port <= Case.PortsShown ? 1u : 0u) << "port " << Port;
    ShownPorts += static_cast<int>(Ports.size());
    for (const IfrStatement *Switch : Ports) {
      // A group takes 11 bytes, its switch first and then ten ports. Port 10 of group 1 is at 11 +
      // 10 = 21, and group 2 starts at 22.
      EXPECT_EQ(Switch->VarOffset, 0x0B * Case.Group + Port);
      // grayed while the group switch is off
      Set("ExUsbPortConfig2", 0x0B * Case.Group, 0);
      EXPECT_TRUE(Grayed(*Switch));
      Set("ExUsbPortConfig2", 0x0B * Case.Group, 1);
      EXPECT_FALSE(Grayed(*Switch));
    }
  }
  EXPECT_EQ(ShownPorts, Case.PortsShown);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbGroupsTest, ::testing::ValuesIn(kUsbCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AdvancedFormsTest, ADisabledRootPortGraysOnlyItsOwnSettings) {
  for (UINT16 Port = 0; Port < 24; Port++) {
    Set("ChipsetAdvancedSetupoptions", 0x1F + Port, Port == 5 ? 0 : 1);
  }
  for (const char *Setting : {"CLKREQ Support", "ASPM", "L1 Substates", "GenSpeed"}) {
    auto Questions = WithPrompt(Setting);
    ASSERT_EQ(Questions.size(), 24u) << Setting;
    for (UINT16 Port = 0; Port < 24; Port++) {
      // Port 5 is the only one switched off, so a condition that reads a neighbour's enable byte
      // would fail here.
      EXPECT_EQ(Grayed(*Questions[Port]), Port == 5) << Setting << " of port " << Port;
    }
  }
  for (const IfrStatement *Enable : WithPrompt("PCIE Port Enable")) {
    // The enable question has to stay usable even for port 5, or a port once switched off could
    // not be switched on again.
    EXPECT_FALSE(Grayed(*Enable));
  }
  // "PCIE Root Port 23" uses the last entries of the five arrays.
  auto Last = [&](const char *Setting) { return WithPrompt(Setting)[23]->VarOffset; };
  // The last offsets lie 0x18 apart, one byte for each of the 24 ports. The enable bytes, for
  // example, run from 0x1F to 0x1F + 23 = 0x36.
  EXPECT_EQ(Last("PCIE Port Enable"), 0x36);
  EXPECT_EQ(Last("CLKREQ Support"), 0x4E);
  EXPECT_EQ(Last("ASPM"), 0x66);
  EXPECT_EQ(Last("L1 Substates"), 0x7E);
  EXPECT_EQ(Last("GenSpeed"), 0x96);
  // The space at the end is part of the published text, so the comparison fails without it.
  EXPECT_EQ(OptionTexts(*WithPrompt("L1 Substates")[0]).back(), "L1_1_2 ");
  EXPECT_EQ(WithPrompt("PCIE Root Port 23").size(), 1u);
}

// UmaVideoMemory: byte 0x02 is the size class that picks the option list.
struct VideoMemoryCase {
  UINT8 SizeClass;
  std::vector<std::string> Offered;  // empty: hidden
};

TEST_F(AdvancedFormsTest, VideoMemorySizeFollowsTheSizeClass) {
  // The classes include both sides of each limit: 5 and 6, 128 and 129, 240 and 241. The lists are
  // compared in order, so a moved option fails as well as a missing one.
  const VideoMemoryCase Cases[] = {
      {1, {"32 MB", "64 MB"}},
      {5, {"32 MB", "64 MB", "128 MB", "256 MB", "512 MB", "1024 MB"}},
      {240, {"64 MB", "128 MB", "256 MB", "512 MB"}},
      {129, {"Auto", "128 MB", "256 MB", "512 MB"}},
      {0, {}},
      {6, {}},
      {128, {}},
      {241, {}},
  };
  // Byte 0x01 keeps this value for all cases, so only the size class changes between them.
  Set("UmaVideoMemory", 0x01, 1);
  for (const VideoMemoryCase &Case : Cases) {
    Set("UmaVideoMemory", 0x02, Case.SizeClass);
    auto Sizes = Shown("Video memory size");
    ASSERT_EQ(Sizes.size(), Case.Offered.empty() ? 0u : 1u) << "class " << int(Case.SizeClass);
    if (!Sizes.empty()) {
      EXPECT_EQ(OptionTexts(*Sizes[0]), Case.Offered) << "class " << int(Case.SizeClass);
    }
  }
  // Value 1 means 128 MB in class 129 and 64 MB in the others.
  Set("UmaVideoMemory", 0x02, 129);
  EXPECT_EQ(Walker->English(OneShown("Video memory size")->Options[1].Text), "128 MB");
  // The stored number stays the same when the class changes, but the size it stands for does not,
  // so text and value are checked together.
  EXPECT_EQ(OneShown("Video memory size")->Options[1].Value, 1u);
  Set("UmaVideoMemory", 0x02, 3);
  EXPECT_EQ(Walker->English(OneShown("Video memory size")->Options[1].Text), "64 MB");
}

TEST_F(AdvancedFormsTest, ThePrivilegeFlagGraysOrHidesTheSettings) {
  // These two bytes stay at 1 in both halves of the test, so the privilege flag is all that
  // differs between them.
  Set("PlatformSupport", 0x04, 1);
  Set("IntelTechnologiesOptions", 0x09, 1);
  const char *GrayedOnes[] = {"Select Language", "Fast Boot", "Network (PXE) Boot", "Turbo-boost",
                          "Power Button Override", "Wake On LAN", "Sunday", "Minute"};
  const char *HiddenOnes[] = {"Allow No Panel configuration", "Integrated Front Camera", "LAN / WLAN Auto Switching"};
  Set("SetupMiscMemFlags", 0x00, 0);
  for (const char *Prompt : GrayedOnes) {
    // A grayed setting must still be on the page exactly once; one that vanished would fail here
    // before its graying is looked at.
    const IfrStatement *Setting = OneShown(Prompt);
    ASSERT_NE(Setting, nullptr) << Prompt;
    EXPECT_TRUE(Grayed(*Setting)) << Prompt;
  }
  for (const char *Prompt : HiddenOnes) {
    EXPECT_TRUE(Shown(Prompt).empty()) << Prompt;
  }
  // The second half shows that the flag caused the first result. Without it, a prompt that is
  // misspelled or hidden for another reason would pass as hidden.
  Set("SetupMiscMemFlags", 0x00, 1);
  for (const char *Prompt : GrayedOnes) {
    EXPECT_FALSE(Grayed(*OneShown(Prompt))) << Prompt;
  }
  for (const char *Prompt : HiddenOnes) {
    EXPECT_EQ(Shown(Prompt).size(), 1u) << Prompt;
  }
}

}  // namespace
