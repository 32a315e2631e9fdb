// The platform's reader of form packages on small packages made here: what
// it decodes, what it refuses and why, how conditions evaluate and read.
#include <Platform/Dxe/IfrForms.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<UINT8>;
namespace ifr = platform::ifr;

// One opcode: code, scope bit, length, body.
Bytes Op(UINT8 Code, bool Scope, Bytes Body = {}) {
  // The second byte packs the length in its low seven bits and the scope flag in bit 7. The length
  // counts these two bytes too, so a 4-byte body with a scope gives 6 | 0x80 = 0x86. A body over
  // 125 bytes would run into the scope bit.
  Bytes Out = {Code, static_cast<UINT8>((Body.size() + 2) | (Scope ? 0x80 : 0))};
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}
Bytes End() { return Op(ifr::End, false); }
Bytes Le16(UINT16 V) { return {static_cast<UINT8>(V), static_cast<UINT8>(V >> 8)}; }
Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &P : Parts) {
    Out.insert(Out.end(), P.begin(), P.end());
  }
  return Out;
}

constexpr EFI_GUID TestFormSet = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Opens the formset's scope and leaves it open, so the caller adds the matching End. The body has
// 16 + 2 + 2 + 1 = 21 bytes, which makes the length byte 23 | 0x80 = 0x97.
Bytes FormSetOp() {
  Bytes Body(16);
  std::memcpy(Body.data(), &TestFormSet, 16);
  Bytes Rest = Cat({Le16(0x10), Le16(0x11), {0}});  // title, help, no class GUID
  Body.insert(Body.end(), Rest.begin(), Rest.end());
  return Op(ifr::FormSet, true, Body);
}
// The name is the last field and has no length of its own, so only its zero ends it. Terminated =
// false lets the name run to the end of the opcode, which the reader has to refuse.
Bytes VarStore(UINT16 Id, UINT16 Size, const char *Name, bool Terminated = true) {
  Bytes Body(16, 0);
  Bytes Rest = Cat({Le16(Id), Le16(Size)});
  Body.insert(Body.end(), Rest.begin(), Rest.end());
  Body.insert(Body.end(), Name, Name + std::strlen(Name));
  if (Terminated) {
    Body.push_back(0);
  }
  return Op(ifr::VarStore, false, Body);
}
// The eleven bytes before Tail are the same for numerics and one-ofs: prompt, help, question id,
// store id, offset in the store and question flags. Tail holds a size flag byte followed by
// minimum, maximum and step.
Bytes Question(UINT8 Code, bool Scope, UINT16 Prompt, UINT16 Qid, UINT16 Store, UINT16 Offset, Bytes Tail) {
  Bytes Body = Cat({Le16(Prompt), Le16(0), Le16(Qid), Le16(Store), Le16(Offset), {0}, Tail});
  return Op(Code, Scope, Body);
}
// A 1-byte numeric flag without prompt.
Bytes Flag(UINT16 Qid, UINT16 Offset) { return Question(ifr::Numeric, false, 0, Qid, 1, Offset, {0x10, 0, 255, 0}); }
// Scope is set on the first operand of a compound expression. The further operands and operators
// then lie inside its scope, and an End must follow the last of them.
Bytes EqIdVal(UINT16 Qid, UINT16 Value, bool Scope = false) { return Op(ifr::EqIdVal, Scope, Cat({Le16(Qid), Le16(Value)})); }
Bytes Text(UINT16 Prompt) { return Op(ifr::Text, false, Cat({Le16(Prompt), Le16(0), Le16(0)})); }
// Inside has to close its own scopes, because the End added here closes whichever scope is
// innermost at that point.
Bytes Form(UINT16 Id, Bytes Inside) { return Cat({Op(ifr::Form, true, Cat({Le16(Id), Le16(0x20)})), Inside, End()}); }

// The header is a 24-bit length, low byte first, and a type byte. The length covers the header as
// well, so it is filled in once the opcodes are appended.
Bytes Package(Bytes Opcodes, UINT8 Type = 0x02) {
  Bytes Out = {0, 0, 0, Type};
  Out.insert(Out.end(), Opcodes.begin(), Opcodes.end());
  UINT32 Length = static_cast<UINT32>(Out.size());
  Out[0] = static_cast<UINT8>(Length);
  Out[1] = static_cast<UINT8>(Length >> 8);
  Out[2] = static_cast<UINT8>(Length >> 16);
  return Out;
}
Bytes WholeFormSet(Bytes Forms) {
  return Package(Cat({FormSetOp(), VarStore(1, 4, "Flags"), Forms, End()}));
}

std::optional<platform::IfrFormSet> Decode(const Bytes &P, std::string *Why = nullptr) {
  std::string Error;
  auto Set = platform::DecodeFormPackage(P.data(), P.size(), Error);
  if (Why != nullptr) {
    *Why = Error;
  }
  return Set;
}

std::string Strings(UINT16 Id) { return "s" + std::to_string(Id); }

// The flags come after the text whose conditions name them, so the names can be resolved only
// against the whole decoded set. The compound condition needs two Ends, one for the scope of its
// first operand and one for SuppressIf itself. With prompt 0 a flag reads as store name and
// offset.
TEST(IfrFormsTest, DecodesStatementsWithTheirConditionsOutermostFirst) {
  // hidden if (a = 1 or b = 2) { grayed if a = 3 { text } }; flags a, b.
  Bytes P = WholeFormSet(Form(
      1, Cat({Op(ifr::SuppressIf, true), EqIdVal(1, 1, true), EqIdVal(2, 2), Op(ifr::Or, false), End(),
              Op(ifr::GrayOutIf, true), EqIdVal(1, 3), Text(0x30), End(), End(), Flag(1, 0), Flag(2, 1)})));
  auto Set = Decode(P);
  ASSERT_TRUE(Set.has_value());
  ASSERT_EQ(Set->Forms.size(), 1u);
  const auto &Statements = Set->Forms[0].Statements;
  ASSERT_EQ(Statements.size(), 3u);
  const platform::IfrStatement &T = Statements[0];
  ASSERT_EQ(T.Conditions.size(), 2u);
  EXPECT_EQ(T.Conditions[0].OpCode, ifr::SuppressIf);
  EXPECT_EQ(T.Conditions[1].OpCode, ifr::GrayOutIf);
  EXPECT_EQ(platform::ConditionsText(*Set, T, Strings), "hidden if Flags 0x00 = 1 or Flags 0x01 = 2; grayed if Flags 0x00 = 3");
  EXPECT_TRUE(Statements[1].Conditions.empty()) << "the flags lie outside both scopes";
  EXPECT_EQ(Statements[1].Width, 1);
  EXPECT_EQ(Statements[1].Maximum, 255u);
}

// The operations are in postfix order. For a = 0, b = 2 the Or leaves true, but Not turns the true
// of a = 0 into false, and the And gives false. For a = 3, b = 2 both sides are true.
TEST(IfrFormsTest, ConditionsEvaluateOverQuestionValues) {
  // (a = 1 or b = 2) and not a = 0
  platform::IfrCondition C{ifr::SuppressIf,
                           {{ifr::EqIdVal, 1, 1}, {ifr::EqIdVal, 2, 2}, {ifr::Or}, {ifr::EqIdVal, 1, 0}, {ifr::Not},
                            {ifr::And}}};
  struct Case {
    UINT64 A, B;
    bool Holds;
  };
  for (const Case &K : {Case{1, 0, true}, Case{0, 2, false}, Case{3, 2, true}, Case{3, 3, false}}) {
    auto Value = [&](UINT16 Id) -> std::optional<UINT64> { return Id == 1 ? K.A : K.B; };
    EXPECT_EQ(platform::EvaluateCondition(C, Value), std::optional<bool>(K.Holds)) << K.A << " " << K.B;
  }
  auto Unknown = [](UINT16) -> std::optional<UINT64> { return std::nullopt; };
  EXPECT_EQ(platform::EvaluateCondition(C, Unknown), std::nullopt) << "an unknown question";
  platform::IfrCondition Short{ifr::SuppressIf, {{ifr::EqIdVal, 1, 1}, {ifr::Or}}};
  // Every question has a value here, so a missing result can come only from the shape of the
  // expression.
  auto Zero = [](UINT16) -> std::optional<UINT64> { return 0; };
  EXPECT_EQ(platform::EvaluateCondition(Short, Zero), std::nullopt) << "an operator without two operands";
  platform::IfrCondition Two{ifr::SuppressIf, {{ifr::True}, {ifr::False}}};
  EXPECT_EQ(platform::EvaluateCondition(Two, Zero), std::nullopt) << "two values left";
}

// Brackets are set even where both operators are Or and the meaning would not change. The set is
// empty, so no question is found and each is named by its id in four hex digits.
TEST(IfrFormsTest, ConditionTextBracketsEveryCompoundOperand) {
  platform::IfrFormSet Set{};
  struct Case {
    std::vector<platform::IfrExpressionOp> Ops;
    const char *Text;
  };
  const Case Cases[] = {
      {{{ifr::EqIdVal, 7, 1}, {ifr::EqIdVal, 8, 2}, {ifr::Or}, {ifr::EqIdVal, 9, 3}, {ifr::Or}},
       "(question 0x0007 = 1 or question 0x0008 = 2) or question 0x0009 = 3"},
      {{{ifr::EqIdVal, 7, 1}, {ifr::EqIdVal, 8, 2}, {ifr::EqIdVal, 9, 3}, {ifr::And}, {ifr::Or}},
       "question 0x0007 = 1 or (question 0x0008 = 2 and question 0x0009 = 3)"},
      {{{ifr::True}}, "true"},
      {{{ifr::Or}}, "<malformed>"},
  };
  for (const Case &K : Cases) {
    EXPECT_EQ(platform::ConditionText(Set, {ifr::SuppressIf, K.Ops}, Strings), K.Text);
  }
}

// Name becomes part of the generated test's name, so it must be unique and made of letters, digits
// or underscores. Reason is only a part of the expected message.
struct RefusalCase {
  const char *Name;
  Bytes Package;
  const char *Reason;
};

// In OpcodeOverruns the length 0x7F claims 127 bytes where two are left. In OpcodeTooShort 0x84 is
// a scoped opcode of 4 bytes, while a form with its id and title needs 6.
std::vector<RefusalCase> RefusalCases() {
  Bytes Nested;
  // With the formset and the form around them, 65 wrapped conditions make 67 scopes. Each round
  // puts the earlier result inside a new DisableIf, whose expression is the single True.
  for (int I = 0; I < 65; I++) {
    Nested = Cat({Op(ifr::DisableIf, true), Op(ifr::True, false), Nested, End()});
  }
  Bytes Good = WholeFormSet(Form(1, Text(0x30)));
  Bytes Longer = Good;
  // Raises only the declared length. The package has 73 bytes, so the low byte goes to 74 without
  // a carry.
  Longer[0] = static_cast<UINT8>(Longer[0] + 1);
  return {
      {"StringPackage", Package({}, 0x04), "not a form package"},
      {"LengthBeyondTheBytes", Longer, "does not fit"},
      {"OpcodeOverruns", Package(Cat({FormSetOp(), {ifr::Text, 0x7F}})), "overruns"},
      {"OpcodeTooShort", Package(Cat({FormSetOp(), {ifr::Form, 0x84, 0, 0}, End(), End()})), "shorter than its kind"},
      {"NoFormSetFirst", Package(Form(1, {})), "starts with a formset opcode"},
      {"EndWithoutScope", Package(Cat({FormSetOp(), End(), End()})), "opcodes after the formset's end"},
      {"ScopeLeftOpen", Package(Cat({FormSetOp(), Op(ifr::Form, true, Cat({Le16(1), Le16(2)}))})), "left open"},
      {"TooDeep", WholeFormSet(Form(1, Nested)), "deeper than 64"},
      {"ExpressionOutsideCondition", WholeFormSet(Form(1, EqIdVal(1, 1))), "outside a condition"},
      {"OptionOutsideQuestion", WholeFormSet(Form(1, Op(ifr::OneOfOption, false, {0, 0, 0, 0, 1}))), "outside a question"},
      {"FormInsideForm", WholeFormSet(Form(1, Form(2, {}))), "a form inside a form"},
      {"StoreNameUnterminated", Package(Cat({FormSetOp(), VarStore(1, 4, "Abc", false), End()})), "terminating zero"},
      {"ConditionWithoutScope", WholeFormSet(Form(1, Op(ifr::SuppressIf, false))), "opens a scope"},
      {"UnknownOpcodeInForm", WholeFormSet(Form(1, Op(0x1C, false, Bytes(14, 0)))), "unknown opcode 0x1C"},
      {"UnknownExpressionOpcode", WholeFormSet(Form(1, Cat({Op(ifr::SuppressIf, true), Op(0x14, false, Bytes(6, 0)),
                                                             Text(0x30), End()}))),
       "unknown opcode 0x14"},
  };
}

class IfrRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IfrRefusalTest, RefusedWithItsReason) {
  std::string Why;
  EXPECT_FALSE(Decode(GetParam().Package, &Why).has_value());
  EXPECT_NE(Why.find(GetParam().Reason), std::string::npos) << Why;
  // Searching backwards from position 0 can match only at position 0, which makes this a test of
  // the prefix.
  EXPECT_EQ(Why.rfind("offset 0x", 0), 0u) << "the reason starts with the offset: " << Why;
}

INSTANTIATE_TEST_SUITE_P(Cases, IfrRefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// GUID opcodes of the IFR extension GUID in the formset header: class and
// subclass are read by their extended opcodes 3 and 4; a banner (1, with its
// title, line and alignment) and a timeout (2) are passed over, and change
// neither code.
TEST(IfrFormsTest, ClassAndSubclassByTheirNumbersBannerAndTimeoutPassedOver) {
  auto Extension = [](UINT8 Extended, Bytes Tail) {
    Bytes Body = {0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE, Extended};
    Body.insert(Body.end(), Tail.begin(), Tail.end());
    return Op(ifr::Guid, false, Body);
  };
  // The payloads differ from one another, so a banner or timeout value taken for a class or
  // subclass would show in the codes.
  Bytes Header = Cat({Extension(0x01, Cat({Le16(0x0040), Le16(0x0003), {0x01}})),  // banner
                      Extension(0x02, Le16(0x0005)),                               // timeout
                      Extension(0x03, Le16(0x00C1)), Extension(0x04, Le16(0x0007))});
  auto Set = Decode(Package(Cat({FormSetOp(), Header, Form(1, Text(0x30)), End()})));
  ASSERT_TRUE(Set.has_value());
  EXPECT_EQ(Set->ClassCode, std::optional<UINT16>(0x00C1));
  EXPECT_EQ(Set->SubClass, std::optional<UINT16>(0x0007));
  ASSERT_EQ(Set->Forms.size(), 1u);

  // Banner and timeout alone give no class or subclass.
  Set = Decode(Package(Cat({FormSetOp(), Extension(0x01, Cat({Le16(0x0040), Le16(0x0003), {0x01}})),
                            Extension(0x02, Le16(0x0005)), Form(1, Text(0x30)), End()})));
  ASSERT_TRUE(Set.has_value());
  EXPECT_EQ(Set->ClassCode, std::nullopt);
  EXPECT_EQ(Set->SubClass, std::nullopt);
}

// Each bound of the reader, at the bound (decoded) and one past it (refused).
TEST(IfrFormsTest, RefusalBoundariesSitExactlyOnEachBound) {
  // Scopes nest at most 64 deep: the formset and the form are two of them.
  auto Nesting = [](int Depth) {
    Bytes Nested = Text(0x30);
    for (int I = 0; I < Depth; I++) {
      Nested = Cat({Op(ifr::DisableIf, true), Op(ifr::True, false), Nested, End()});
    }
    // Text opens no scope, so the deepest point is Depth + 2: 62 gives the 64 allowed and 63 gives
    // 65.
    return WholeFormSet(Form(1, Nested));
  };
  // A one-of with one option of Type whose value field holds ValueBytes.
  auto OneOfWith = [](UINT8 Type, size_t ValueBytes) {
    // The value comes last, after the option's text id, flags and type. Its size has to match the
    // type: one byte for 0, two for 1, eight for 3. Type 4 is refused even with eight bytes.
    Bytes Option = Cat({Le16(0x40), {0, Type}, Bytes(ValueBytes, 0)});
    return WholeFormSet(Form(1, Cat({Question(ifr::OneOf, true, 0x31, 5, 1, 0, {0x00, 0, 1, 0}),
                                     Op(ifr::OneOfOption, false, Option), End()})));
  };
  // A numeric of the width the size flags give, with RangeBytes of range.
  auto NumericWith = [](UINT8 SizeFlags, size_t RangeBytes) {
    // The range is three values of the same width, 3 * (1 << SizeFlags) bytes for flags 0 to 3: 3,
    // 6, 12 and 24. One byte less fails at the kind's least length for 1-byte values and at the
    // range check for wider ones.
    Bytes Tail = Cat({{SizeFlags}, Bytes(RangeBytes, 0)});
    return WholeFormSet(Form(1, Question(ifr::Numeric, false, 0x31, 5, 1, 0, Tail)));
  };
  struct Case {
    const char *Name;
    Bytes Package;
    const char *Reason;  // nullptr: decoded
  };
  const Case Cases[] = {
      {"64 scopes", Nesting(62), nullptr},
      {"65 scopes", Nesting(63), "deeper than 64"},
      {"option of type 8 bits", OneOfWith(0, 1), nullptr},
      {"option of type 64 bits", OneOfWith(3, 8), nullptr},
      {"option of type 64 bits one byte short", OneOfWith(3, 7), "not a number of its length"},
      {"option of type 16 bits one byte short", OneOfWith(1, 1), "not a number of its length"},
      {"option of type boolean", OneOfWith(4, 8), "not a number of its length"},
      {"numeric of 1 byte", NumericWith(0, 3), nullptr},
      {"numeric of 1 byte one short", NumericWith(0, 2), "shorter than its kind"},
      {"numeric of 2 bytes", NumericWith(1, 6), nullptr},
      {"numeric of 2 bytes one short", NumericWith(1, 5), "shorter than its range of 2-byte values"},
      {"numeric of 4 bytes", NumericWith(2, 12), nullptr},
      {"numeric of 4 bytes one short", NumericWith(2, 11), "shorter than its range of 4-byte values"},
      {"numeric of 8 bytes", NumericWith(3, 24), nullptr},
      {"numeric of 8 bytes one short", NumericWith(3, 23), "shorter than its range of 8-byte values"},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Name);
    std::string Why;
    auto Set = Decode(Each.Package, &Why);
    if (Each.Reason == nullptr) {
      EXPECT_TRUE(Set.has_value()) << Why;
    } else {
      EXPECT_FALSE(Set.has_value());
      EXPECT_NE(Why.find(Each.Reason), std::string::npos) << Why;
    }
  }
}

// The refusal cases are built with the same helpers. If this plain package were refused too, their
// refusals would prove little about the rule each one breaks.
TEST(IfrFormsTest, AWellFormedPackageDecodes) {
  std::string Why;
  EXPECT_TRUE(Decode(WholeFormSet(Form(1, Text(0x30))), &Why).has_value()) << Why;
}

}  // namespace
