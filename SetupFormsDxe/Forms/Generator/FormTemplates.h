// Repeated items in the form source: the block lines 'repeat', 'when', 'let'
// and 'counter', and '{expression}' substitutions, expanded into plain source
// lines before the form parser reads them. A family of like questions (one
// per slot position and type, per root port, ...) is then written once, with
// the rule that makes its members, instead of member by member.
//
//   repeat <name> from <expr> to <expr>   ... end repeat   (inclusive, counting up)
//   when <expr>                           ... end when     (kept when not 0)
//   let <name> = <expr>                   (for the rest of the enclosing block)
//   counter <name> from <expr>            (next(<name>) yields it and counts on)
//
// Expressions are 64-bit integers with + - * / %, comparisons, && || !, ?:,
// parentheses, names bound by repeat and let, and the functions
//   pick(i, v0, v1, ...)   the i-th of its values (numbers or "texts")
//   next(counter)          the counter's value, which then grows by one
//   join("sep", name, from, to, "template")
//                          the template expanded for name = from .. to,
//                          joined by sep (empty when from > to)
// '{expression}' in any other line, inside quoted texts too, is replaced by
// the value (numbers in decimal); '{{' and '}}' stand for the braces.
#pragma once

#include <string>
#include <vector>

namespace forms {

struct SourceLine {
  std::string Text;
  int Line;  // the line of the source that the text was made from
};

struct TemplateError {
  int Line;
  std::string Message;
};

// The lines of a form source with every block expanded; throws TemplateError
// for a malformed block or expression. The expansion is bounded (MaxLines).
constexpr size_t MaxExpandedLines = 1000000;
std::vector<SourceLine> ExpandTemplates(const std::vector<std::string> &Lines);

}  // namespace forms
