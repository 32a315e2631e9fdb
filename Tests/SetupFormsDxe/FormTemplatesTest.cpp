// The expansion of repeat, when, let and counter blocks and {expression}
// substitutions in the form source: what the lines become, and the line and
// reason of each refusal.
#include <SetupFormsDxe/Forms/Generator/FormTemplates.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

std::vector<std::string> LinesOf(const std::string &Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) {
    Lines.push_back(Line);
  }
  return Lines;
}

std::string Expanded(const std::string &Source) {
  std::string Out;
  for (const forms::SourceLine &Line : forms::ExpandTemplates(LinesOf(Source))) {
    Out += std::to_string(Line.Line) + ":" + Line.Text + "\n";
  }
  return Out;
}

struct ExpansionCase {
  const char *Name;
  const char *Source;
  const char *Expected;  // "<source line>:<text>" per line
};

// Some results worked out: 0x1F + 2 * 3 - 10 / 4 is 31 + 6 - 2 = 35 with whole-number division,
// and {!0}{!7} puts 1 and 0 side by side as "10". In the join case v runs from 0 to k - 1, so k =
// 3 gives 3, 4 and 5. An inner let hides the outer x only until its block ends, while a counter
// goes on counting after the block.
const ExpansionCase kExpansions[] = {
    {"PlainLinesStayAsTheyAre", "a \"b\" # c {\n", "1:a \"b\" # c {\n"},
    {"RepeatCountsUpInclusive", "repeat n from 2 to 4\n x {n}\nend repeat\n", "2: x 2\n2: x 3\n2: x 4\n"},
    {"EmptyRangeEmitsNothing", "repeat n from 3 to 2\n x\nend repeat\ny\n", "4:y\n"},
    {"WhenKeepsOnlyTrueBlocks", "repeat n from 0 to 3\nwhen n % 2 == 1\n {n}\nend when\nend repeat\n", "3: 1\n3: 3\n"},
    {"ArithmeticAndHex", "{0x1F + 2 * 3 - 10 / 4} {-(5) + 7 % 4} {!0}{!7}\n", "1:35 -2 10\n"},
    {"TernaryAndPick", "repeat t from 5 to 7\n{t == 6 ? pick(0, \"six\") : t < 6 ? \"low\" : \"high\"}\nend repeat\n",
     "2:low\n2:six\n2:high\n"},
    {"LetHoldsToTheEndOfItsBlock",
     "let x = 1\nrepeat n from 0 to 1\nlet x = 10 + n\n{x}\nend repeat\n{x}\n", "4:10\n4:11\n6:1\n"},
    {"CounterRunsAcrossBlocks", "counter q from 0x10\nrepeat n from 0 to 1\n{next(q)}\nend repeat\n{next(q)}\n",
     "3:16\n3:17\n5:18\n"},
    {"UntakenBranchTakesNoCounterValue", "counter q from 1\n{0 ? next(q) : 0} {1 || next(q)} {next(q)}\n", "2:0 1 1\n"},
    {"JoinBuildsAChain", "repeat k from 1 to 3\nc {join(\" or \", v, 0, k - 1, \"x = {v + k}\")}\nend repeat\n",
     "2:c x = 1\n2:c x = 2 or x = 3\n2:c x = 3 or x = 4 or x = 5\n"},
    {"EmptyJoinIsEmpty", "[{join(\",\", v, 1, 0, \"{v}\")}]\n", "1:[]\n"},
    {"DoubledBracesAreBraces", "{{literal}} \"{1}\"\n", "1:{literal} \"1\"\n"},
    {"TextsKeepTheirEscapes", "{pick(1, \"a\", \"b \\\"q\\\"\")}\n", "1:b \\\"q\\\"\n"},
};

class TemplateExpansionTest : public ::testing::TestWithParam<ExpansionCase> {};

// Compares the whole output as one string, so a missing, extra or reordered line fails as well as
// a wrong text.
TEST_P(TemplateExpansionTest, Expands) { EXPECT_EQ(Expanded(GetParam().Source), GetParam().Expected); }

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, TemplateExpansionTest, ::testing::ValuesIn(kExpansions),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Line counts from 1, and Reason is a fragment that the message must contain, so the rest of the
// wording may change freely.
struct RefusalCase {
  const char *Name;
  const char *Source;
  int Line;
  const char *Reason;
};

// The line is where the fault is noticed: an unclosed block is reported at its opening line, a
// crossed one at the 'end' that does not fit. The two size limits are separate: 0 to 2000000 is
// refused with an empty body, while two nested repeats of 1000 passes are each accepted but
// together would emit 1,000,000 lines.
const RefusalCase kRefusals[] = {
    {"UnclosedRepeat", "x\nrepeat n from 0 to 1\n", 2, "has no 'end repeat'"},
    {"StrayEnd", "end when\n", 1, "without 'when'"},
    {"CrossedBlocks", "repeat n from 0 to 1\nwhen 1\nend repeat\n", 3, "inside a 'when' block"},
    {"UnboundName", "\n{m}\n", 2, "'m' is not bound"},
    {"UnknownFunction", "{max(1, 2)}\n", 1, "not a function"},
    {"TextWhereANumberIsNeeded", "{\"a\" + 1}\n", 1, "must be a number"},
    {"Overflow", "{0x7FFFFFFFFFFFFFFF + 1}\n", 1, "does not fit 64 bits"},
    {"RemainderByZero", "{5 % 0}\n", 1, "division by zero"},
    {"LoneClosingBrace", "a } b\n", 1, "'}' without '{'"},
    {"RepeatTooLong", "repeat n from 0 to 2000000\nend repeat\n", 1, "runs more than"},
    {"ExpansionTooLarge", "repeat a from 0 to 999\nrepeat b from 0 to 999\nx\nend repeat\nend repeat\n", 2,
     "grows beyond"},
    {"ReservedName", "let pick = 1\n", 1, "expected 'let <name> = <expr>'"},
    {"TrailingTokens", "{1 2}\n", 1, "unexpected"},
};

class TemplateRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Reaching the line after the expansion means the source was accepted, which is recorded as a
// failure. Only TemplateError is caught, so an exception of another type also fails the case.
TEST_P(TemplateRefusalTest, RefusesWithLineAndReason) {
  const RefusalCase &Case = GetParam();
  try {
    forms::ExpandTemplates(LinesOf(Case.Source));
    ADD_FAILURE() << "accepted";
  } catch (const forms::TemplateError &Error) {
    EXPECT_EQ(Error.Line, Case.Line);
    EXPECT_NE(Error.Message.find(Case.Reason), std::string::npos) << Error.Message;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TemplateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
