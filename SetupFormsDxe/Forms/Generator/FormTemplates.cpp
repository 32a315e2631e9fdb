// Expansion of the repeat, when, let and counter blocks of the form source
// and of its {expression} substitutions (grammar in FormTemplates.h).
#include "FormTemplates.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace forms {
namespace {

// Holds one result of an expression, and IsText says which of the two others counts: Number when
// it is false, Text when it is true. Nothing converts between them, so "7" and 7 stay different
// values.
struct Value {
  bool IsText = false;
  int64_t Number = 0;
  std::string Text;
};

std::string Show(const Value &V) { return V.IsText ? V.Text : std::to_string(V.Number); }

// The bound names of the blocks around a line, innermost last, and the
// counters, which keep their value across blocks.
struct Environment {
  // Duplicates are allowed: an inner block may bind a name again, and removing that entry brings
  // the outer value back.
  std::vector<std::pair<std::string, Value>> Names;
  // Set by a counter block, which also resets an existing counter, and advanced by next().
  // Counters are looked up apart from Names, so a counter's name in an expression has no value
  // unless it is passed to next().
  std::map<std::string, int64_t> Counters;

  // Searches from the back so the innermost binding wins. The pointer leads into Names and dies
  // with the next push, so the caller copies the value at once.
  const Value *Find(const std::string &Name) const {
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
      if (It->first == Name) {
        return &It->second;
      }
    }
    return nullptr;
  }
};

// Declared early because the two call each other: Expand evaluates expressions, and join() in an
// expression expands its template.
std::string Expand(const std::string &Text, Environment &Env, int Line);

// A recursive-descent evaluator that computes while it parses. There is one method per precedence
// level, from Ternary (loosest) down to Primary, and they share the cursor P: each reads its
// operands from the next tighter level and leaves P behind what it consumed. In 1 + 2 * 3, Sum
// reads 1, then Product reads 2 * 3 as a whole, giving 7.
class Evaluator {
 public:
  Evaluator(const std::string &Text, Environment &Env, int Line) : S(Text), Env(Env), Line(Line) {}

  // The whole text must be used up: in "1 2" the parse ends after 1 and the remaining 2 is
  // reported.
  Value Whole() {
    Value V = Ternary();
    Skip();
    if (P != S.size()) {
      Error("unexpected '" + S.substr(P) + "' in the expression");
    }
    return V;
  }

 private:
  // Throws even in an unused part, so syntax errors, unbound names and wrong types are found there
  // as well.
  [[noreturn]] void Error(const std::string &Why) const { throw TemplateError{Line, Why}; }
  // A value the expression does not use (the branch of '?:' not taken, the
  // right side of '&&' and '||' once the left decides) is read for its syntax
  // only: it takes no counter value and raises no arithmetic error.
  template <typename F>
  Value Unused(bool Skip, F Read) {
    // Dry is a depth and not a flag: an unused part nested in another must not switch evaluation
    // back on when it ends.
    Dry += Skip ? 1 : 0;
    Value V = Read();
    Dry -= Skip ? 1 : 0;
    return V;
  }
  Value ArithmeticError(const std::string &Why) {
    if (Dry == 0) {
      Error(Why);
    }
    // The 0 only lets parsing go on; the result of an unused part is dropped.
    return Of(0);
  }

  void Skip() {
    while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) {
      P++;
    }
  }
  // Consumes Token if it comes next. On failure P has moved past blanks at most, so callers can
  // try one token after another.
  bool Take(const char *Token) {
    Skip();
    size_t N = std::char_traits<char>::length(Token);
    if (S.compare(P, N, Token) != 0) {
      return false;
    }
    // '<' must not take the first half of '<=', nor '!' of '!='.
    if (N == 1 && P + 1 < S.size() && S[P + 1] == '=' && (Token[0] == '<' || Token[0] == '>' || Token[0] == '!' || Token[0] == '=')) {
      return false;
    }
    P += N;
    return true;
  }
  int64_t Number(const Value &V, const char *What) const {
    if (V.IsText) {
      Error(std::string(What) + " must be a number, not \"" + V.Text + "\"");
    }
    return V.Number;
  }
  static Value Of(int64_t N) { return Value{false, N, {}}; }

  // Both branches must be parsed, whichever is taken, because only parsing moves P past them. With
  // n = 0, "n ? 10 / n : 0" reads 10 / 0 dry, drops it and gives 0. Calling Ternary for the last
  // branch makes chains group to the right.
  Value Ternary() {
    Value Condition = Or();
    if (!Take("?")) {
      return Condition;
    }
    bool Taken = Number(Condition, "the condition of '?:'") != 0;
    Value Then = Unused(!Taken, [&] { return Ternary(); });
    if (!Take(":")) {
      Error("expected ':' of '?:'");
    }
    Value Else = Unused(Taken, [&] { return Ternary(); });
    return Taken ? Then : Else;
  }
  // With no '||' present the operand passes through unchanged, text included. Otherwise the result
  // is 0 or 1, so 0 || 5 gives 1.
  Value Or() {
    Value L = And();
    while (Take("||")) {
      int64_t A = Number(L, "an operand of '||'");
      int64_t B = Number(Unused(A != 0, [&] { return And(); }), "an operand of '||'");
      L = Of(A != 0 || B != 0);
    }
    return L;
  }
  Value And() {
    Value L = Equality();
    while (Take("&&")) {
      int64_t A = Number(L, "an operand of '&&'");
      int64_t B = Number(Unused(A == 0, [&] { return Equality(); }), "an operand of '&&'");
      L = Of(A != 0 && B != 0);
    }
    return L;
  }
  Value Equality() {
    Value L = Relation();
    for (;;) {
      if (Take("==")) {
        Value R = Relation();
        // A text and a number are simply unequal here, while the ordering operators reject text.
        L = Of(L.IsText == R.IsText && (L.IsText ? L.Text == R.Text : L.Number == R.Number));
      } else if (Take("!=")) {
        Value R = Relation();
        L = Of(!(L.IsText == R.IsText && (L.IsText ? L.Text == R.Text : L.Number == R.Number)));
      } else {
        return L;
      }
    }
  }
  // Chains compare the previous 0 or 1: 3 > 2 > 1 becomes 1 > 1, which is 0.
  Value Relation() {
    Value L = Sum();
    for (;;) {
      const char *Ops[] = {"<=", ">=", "<", ">"};
      int Which = -1;
      // Stops at the first match, because a successful Take has already consumed the operator.
      for (int I = 0; I < 4 && Which < 0; I++) {
        Which = Take(Ops[I]) ? I : -1;
      }
      if (Which < 0) {
        return L;
      }
      int64_t A = Number(L, "a compared value");
      int64_t B = Number(Sum(), "a compared value");
      L = Of(Which == 0 ? A <= B : Which == 1 ? A >= B : Which == 2 ? A < B : A > B);
    }
  }
  // The loop groups to the left: 10 - 4 - 3 is 6 - 3 = 3. A recursive call for the right side
  // would give 9.
  Value Sum() {
    Value L = Product();
    for (;;) {
      bool Plus = Take("+");
      if (!Plus && !Take("-")) {
        return L;
      }
      int64_t A = Number(L, "an operand of '+' or '-'");
      int64_t B = Number(Product(), "an operand of '+' or '-'");
      int64_t R = 0;
      // The builtins return true on overflow and do the sum without the undefined behaviour of a
      // plain signed addition.
      L = (Plus ? __builtin_add_overflow(A, B, &R) : __builtin_sub_overflow(A, B, &R))
              ? ArithmeticError("the value does not fit 64 bits")
              : Of(R);
    }
  }
  Value Product() {
    Value L = Unary();
    for (;;) {
      char Op = Take("*") ? '*' : Take("/") ? '/' : Take("%") ? '%' : 0;
      if (Op == 0) {
        return L;
      }
      int64_t A = Number(L, "an operand of '*', '/' or '%'");
      int64_t B = Number(Unary(), "an operand of '*', '/' or '%'");
      int64_t R = 0;
      if (Op == '*') {
        L = __builtin_mul_overflow(A, B, &R) ? ArithmeticError("the value does not fit 64 bits") : Of(R);
      } else if (B == 0 || (A == std::numeric_limits<int64_t>::min() && B == -1)) {
        L = ArithmeticError("division by zero or out of range");
      } else {
        // Division truncates toward zero as in C++: -7 / 2 is -3 and -7 % 2 is -1.
        L = Of(Op == '/' ? A / B : A % B);
      }
    }
  }
  // Prefixes bind tighter than the binary operators and may be stacked: !!5 is !0, which is 1.
  Value Unary() {
    if (Take("!")) {
      return Of(Number(Unary(), "the operand of '!'") == 0);
    }
    if (Take("-")) {
      int64_t A = Number(Unary(), "the operand of '-'");
      return A == std::numeric_limits<int64_t>::min() ? ArithmeticError("the value does not fit 64 bits") : Of(-A);
    }
    return Primary();
  }
  Value Primary() {
    Skip();
    if (P >= S.size()) {
      Error("the expression ends too early");
    }
    if (Take("(")) {
      Value V = Ternary();
      if (!Take(")")) {
        Error("expected ')'");
      }
      return V;
    }
    char C = S[P];
    if (C == '"') {
      return Text();
    }
    if (std::isdigit(static_cast<unsigned char>(C))) {
      size_t Start = P;
      // Takes letters too, so 0x1F is read as one number and 12ab is rejected as a whole instead
      // of stopping after 12.
      while (P < S.size() && std::isalnum(static_cast<unsigned char>(S[P]))) {
        P++;
      }
      std::string Digits = S.substr(Start, P - Start);
      size_t Used = 0;
      unsigned long long N = 0;
      try {
        // Base 0 lets the prefix choose: 0x10 is 16 and 010 is octal 8. In 08 only the 0 is used,
        // so the length test below rejects it.
        N = std::stoull(Digits, &Used, 0);
      } catch (...) {
        // Digits holds at least one character, so a count of 0 sends a failed conversion into the
        // error below.
        Used = 0;
      }
      if (Used != Digits.size() || N > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        Error("'" + Digits + "' is not a number");
      }
      return Of(static_cast<int64_t>(N));
    }
    if (std::isalpha(static_cast<unsigned char>(C)) || C == '_') {
      std::string Name = Identifier();
      // A name followed by '(' is taken as a function call even if the same name is bound.
      if (Take("(")) {
        return Call(Name);
      }
      const Value *V = Env.Find(Name);
      if (V == nullptr) {
        Error("'" + Name + "' is not bound here");
      }
      return *V;
    }
    Error("unexpected '" + S.substr(P) + "' in the expression");
  }
  // May return an empty string; callers that need a name have to detect that.
  std::string Identifier() {
    size_t Start = P;
    while (P < S.size() && (std::isalnum(static_cast<unsigned char>(S[P])) || S[P] == '_')) {
      P++;
    }
    return S.substr(Start, P - Start);
  }
  // P stands on the opening quote. A backslash and the character after it are copied together, so
  // \" does not end the text.
  Value Text() {
    Value V;
    V.IsText = true;
    P++;
    while (P < S.size() && S[P] != '"') {
      if (S[P] == '\\' && P + 1 < S.size()) {
        V.Text.push_back(S[P]);  // escapes stay for the form parser
        P++;
      }
      V.Text.push_back(S[P++]);
    }
    if (P >= S.size()) {
      Error("the text has no closing quote");
    }
    P++;
    return V;
  }
  // Entered with '(' already consumed; each function consumes its own ')'. The arguments are
  // parsed here and not in a common list because next and join take a bare name where a value
  // would be looked up.
  Value Call(const std::string &Name) {
    if (Name == "next") {
      Skip();
      std::string Counter = Identifier();
      if (!Take(")")) {
        Error("next takes the name of a counter");
      }
      auto It = Env.Counters.find(Counter);
      if (It == Env.Counters.end()) {
        Error("'" + Counter + "' is not a counter");
      }
      // Gives the value before the increment: a counter started at 5 yields 5, then 6. An unused
      // part sees the current value without advancing it.
      return Dry != 0 ? Of(It->second) : Of(It->second++);
    }
    if (Name == "join") {
      Value Separator = Ternary();
      if (!Take(",")) {
        Error("join takes a separator, a name, a range and a template");
      }
      Skip();
      std::string Bound = Identifier();
      if (Bound.empty() || !Take(",")) {
        Error("join takes a separator, a name, a range and a template");
      }
      int64_t From = Number(Ternary(), "the start of a join");
      if (!Take(",")) {
        Error("join takes a separator, a name, a range and a template");
      }
      int64_t To = Number(Ternary(), "the end of a join");
      if (!Take(",")) {
        Error("join takes a separator, a name, a range and a template");
      }
      // Evaluates to the raw template text; its {expressions} are expanded later, once per pass.
      // join(", ", i, 1, 3, "x{i}") gives "x1, x2, x3".
      Value Template = Ternary();
      if (!Take(")") || !Separator.IsText || !Template.IsText) {
        Error("join takes \"separator\", name, from, to, \"template\"");
      }
      // The subtraction is unsigned because the distance between two signed 64-bit bounds may not
      // fit a signed one. An end below the start passes and gives empty text.
      if (To >= From && static_cast<uint64_t>(To) - static_cast<uint64_t>(From) >= MaxExpandedLines) {
        Error("the join is longer than a form source may grow");
      }
      Value Out;
      Out.IsText = true;
      // The Dry test is needed because Expand builds new evaluators with Dry at 0: a next() inside
      // the template would advance its counter even in an unused part.
      for (int64_t I = From; I <= To && Dry == 0; I++) {
        Env.Names.push_back({Bound, Of(I)});
        std::string Part = Expand(Template.Text, Env, Line);
        Env.Names.pop_back();
        Out.Text += (I == From ? "" : Separator.Text) + Part;
      }
      return Out;
    }
    // The index counts from 0: pick(1, "a", "b") is "b". The choices are all evaluated before one
    // is selected, so a next() in a choice that is not picked still advances its counter.
    if (Name == "pick") {
      int64_t Index = Number(Ternary(), "the index of pick");
      std::vector<Value> Choices;
      while (Take(",")) {
        Choices.push_back(Ternary());
      }
      if (!Take(")")) {
        Error("expected ')' after the values of pick");
      }
      if (Index < 0 || Index >= static_cast<int64_t>(Choices.size())) {
        // In an unused part the index may be the substitute 0 or otherwise meaningless, so a miss
        // is no error there.
        if (Dry != 0) {
          return Of(0);
        }
        Error("pick index " + std::to_string(Index) + " is not one of its " + std::to_string(Choices.size()) +
              " values");
      }
      return Choices[static_cast<size_t>(Index)];
    }
    Error("'" + Name + "' is not a function (pick, next, join)");
  }

  // Refers to the caller's string, so an evaluator must not outlive it; Evaluate uses a temporary
  // one within a single call.
  const std::string &S;
  size_t P = 0;
  int Dry = 0;
  Environment &Env;
  int Line;
};

Value Evaluate(const std::string &Text, Environment &Env, int Line) { return Evaluator(Text, Env, Line).Whole(); }

// Replaces each {expression} of a line; '{{' and '}}' are literal braces. A
// '#' outside quotes starts a comment, which is left as it stands.
std::string Expand(const std::string &Text, Environment &Env, int Line) {
  // Quoted only decides whether '#' starts a comment; braces are substituted inside quotes as
  // well.
  std::string Out;
  bool Quoted = false;
  for (size_t I = 0; I < Text.size(); I++) {
    char C = Text[I];
    if (!Quoted && C == '#') {
      return Out + Text.substr(I);
    }
    if (C == '"' && (I == 0 || Text[I - 1] != '\\')) {
      Quoted = !Quoted;
    }
    // Tested before the single braces, so "{{{n}}}" with n = 7 becomes "{7}": a literal brace, the
    // expression, a literal brace.
    if ((C == '{' || C == '}') && I + 1 < Text.size() && Text[I + 1] == C) {
      Out.push_back(C);
      I++;
      continue;
    }
    if (C == '}') {
      throw TemplateError{Line, "'}' without '{' (write '}}' for a brace)"};
    }
    if (C != '{') {
      Out.push_back(C);
      continue;
    }
    // The expression runs to the first '}' outside its own quoted texts.
    size_t End = I + 1;
    bool InText = false;
    // A '}' within a quoted text belongs to the expression, which is how a join template can carry
    // its own {expressions}.
    while (End < Text.size() && (InText || Text[End] != '}')) {
      if (Text[End] == '\\' && InText) {
        End++;
      } else if (Text[End] == '"') {
        InText = !InText;
      }
      End++;
    }
    // End may lie one past the size when the line ends in a backslash inside a text, hence >= and
    // not ==.
    if (End >= Text.size()) {
      throw TemplateError{Line, "'{' without '}' (write '{{' for a brace)"};
    }
    // The result is appended without being scanned again, so braces, quotes or '#' in a value have
    // no effect on the rest of the line.
    Out += Show(Evaluate(Text.substr(I + 1, End - I - 1), Env, Line));
    I = End;
  }
  return Out;
}

// A node of the tree that ReadBlocks builds and Emit walks. Expressions are kept as text, since
// their values can differ on each pass of a repeat. Body is filled for Repeat and When only.
struct Block {
  enum Kind { Text, Repeat, When, Let, Counter } K = Text;
  int Line = 0;
  std::string Content;  // Text: the line; Repeat, Let, Counter: the bound name; When: the condition
  std::string From, To;  // Repeat: the bounds; Let, Counter: the value
  std::vector<Block> Body;
};

// Stops after two words. That is enough to recognise 'end repeat' and to tell a single name from
// several.
std::vector<std::string> Words(const std::string &Line) {
  std::vector<std::string> Out;
  size_t I = 0;
  while (I < Line.size() && Out.size() < 2) {
    while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t')) {
      I++;
    }
    size_t Start = I;
    while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t') {
      I++;
    }
    if (I > Start) {
      Out.push_back(Line.substr(Start, I - Start));
    }
  }
  return Out;
}

// The rest of a directive line after its keyword, without a trailing comment.
std::string Rest(const std::string &Line, const std::string &Keyword) {
  // Keyword must occur in Line. Callers pass the line's first word, so the first match is the
  // directive itself.
  size_t At = Line.find(Keyword) + Keyword.size();
  std::string R = Line.substr(At);
  bool Quoted = false;
  for (size_t I = 0; I < R.size(); I++) {
    if (R[I] == '"' && (I == 0 || R[I - 1] != '\\')) {
      Quoted = !Quoted;
    } else if (R[I] == '#' && !Quoted) {
      R.resize(I);
      break;
    }
  }
  while (!R.empty() && (R.back() == ' ' || R.back() == '\t')) {
    R.pop_back();
  }
  return R;
}

bool IsName(const std::string &Name) {
  // The casts matter: the character functions are undefined for negative values, which a plain
  // char can have.
  if (Name.empty() || !(std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_')) {
    return false;
  }
  for (char C : Name) {
    if (!std::isalnum(static_cast<unsigned char>(C)) && C != '_') {
      return false;
    }
  }
  // The function names are reserved and cannot be bound.
  return Name != "pick" && Name != "next" && Name != "join";
}

// Reads the lines from Next up to the end of the enclosing block (or of the
// source when Closing is empty) into Into.
void ReadBlocks(const std::vector<std::string> &Lines, size_t &Next, const std::string &Closing, int OpenedAt,
                std::vector<Block> &Into) {
  // Next is shared with the recursive calls: a nested call returns with it just past its 'end'
  // line, and the enclosing block reads on from there.
  while (Next < Lines.size()) {
    const std::string &Line = Lines[Next];
    // Advances to the next line and at the same time gives the current one its number counted from
    // 1.
    int Number = static_cast<int>(++Next);
    std::vector<std::string> W = Words(Line);
    if (W.empty() || W[0][0] == '#') {
      Into.push_back({Block::Text, Number, Line, {}, {}, {}});
      continue;
    }
    // Other lines that begin with 'end' fall through and stay ordinary text.
    if (W[0] == "end" && W.size() == 2 && (W[1] == "repeat" || W[1] == "when")) {
      if (W[1] != Closing) {
        throw TemplateError{Number, Closing.empty() ? "'end " + W[1] + "' without '" + W[1] + "'"
                                                    : "'end " + W[1] + "' inside a '" + Closing + "' block"};
      }
      return;
    }
    // Starts as Text holding the full line, which is what a line without a known keyword remains.
    Block B{Block::Text, Number, Line, {}, {}, {}};
    if (W[0] == "repeat") {
      // repeat <name> from <expr> to <expr>
      std::string R = Rest(Line, "repeat");
      size_t FromAt = R.find(" from ");
      // Searches from the ' from ' onward, so ' to ' cannot match ahead of it.
      size_t ToAt = R.find(" to ", FromAt == std::string::npos ? 0 : FromAt);
      if (FromAt == std::string::npos || ToAt == std::string::npos) {
        throw TemplateError{Number, "expected 'repeat <name> from <expr> to <expr>'"};
      }
      B.K = Block::Repeat;
      B.Content = Words(R.substr(0, FromAt)).empty() ? "" : Words(R.substr(0, FromAt))[0];
      // The 6 and 4 are the lengths of " from " and " to ". For " i from 0 to 3" the matches are
      // at 2 and 9, so From is the one character at 8, "0", and To starts at 13, "3".
      B.From = R.substr(FromAt + 6, ToAt - FromAt - 6);
      B.To = R.substr(ToAt + 4);
      if (!IsName(B.Content) || Words(R.substr(0, FromAt)).size() != 1) {
        throw TemplateError{Number, "expected 'repeat <name> from <expr> to <expr>'"};
      }
      ReadBlocks(Lines, Next, "repeat", Number, B.Body);
    } else if (W[0] == "when") {
      B.K = Block::When;
      B.Content = Rest(Line, "when");
      ReadBlocks(Lines, Next, "when", Number, B.Body);
    } else if (W[0] == "let" || W[0] == "counter") {
      // let <name> = <expr>; counter <name> from <expr>
      std::string R = Rest(Line, W[0]);
      const std::string Between = W[0] == "let" ? "=" : " from ";
      // The first match splits the line, so in "let ok = n == 2" the value is " n == 2" with its
      // comparison intact.
      size_t At = R.find(Between);
      std::vector<std::string> NameWords = Words(At == std::string::npos ? "" : R.substr(0, At));
      if (At == std::string::npos || NameWords.size() != 1 || !IsName(NameWords[0])) {
        throw TemplateError{Number, W[0] == "let" ? "expected 'let <name> = <expr>'"
                                                  : "expected 'counter <name> from <expr>'"};
      }
      B.K = W[0] == "let" ? Block::Let : Block::Counter;
      B.Content = NameWords[0];
      B.From = R.substr(At + Between.size());
    }
    Into.push_back(std::move(B));
  }
  // The source ended inside an open block. The error names the opening line, where the missing
  // 'end' can be traced from.
  if (!Closing.empty()) {
    throw TemplateError{OpenedAt, "'" + Closing + "' has no 'end " + Closing + "'"};
  }
}

// Walks the tree in source order and appends the expanded lines to Out. It calls itself for the
// bodies of when and repeat, and on a normal return Names is as long as it was on entry.
void Emit(const std::vector<Block> &Blocks, Environment &Env, std::vector<SourceLine> &Out) {
  size_t Bound = Env.Names.size();
  for (const Block &B : Blocks) {
    switch (B.K) {
      case Block::Text:
        if (Out.size() >= MaxExpandedLines) {
          throw TemplateError{B.Line, "the source grows beyond " + std::to_string(MaxExpandedLines) + " lines"};
        }
        // Keeps the source line number, so the copies made by a repeat all point back to the same
        // line.
        Out.push_back({Expand(B.Content, Env, B.Line), B.Line});
        break;
      case Block::Let:
        // The value is computed before the name is added, so "let n = n + 1" reads the outer n and
        // hides it from here on.
        Env.Names.push_back({B.Content, Evaluate(B.From, Env, B.Line)});
        break;
      case Block::Counter: {
        Value Start = Evaluate(B.From, Env, B.Line);
        if (Start.IsText) {
          throw TemplateError{B.Line, "a counter starts at a number"};
        }
        // Assigns rather than inserts, so a counter block inside a repeat starts again on each
        // pass.
        Env.Counters[B.Content] = Start.Number;
        break;
      }
      case Block::When: {
        Value Condition = Evaluate(B.Content, Env, B.Line);
        if (Condition.IsText) {
          throw TemplateError{B.Line, "a when condition is a number"};
        }
        // A body that is skipped is never evaluated: its counters stay put and errors in its
        // expressions do not show.
        if (Condition.Number != 0) {
          Emit(B.Body, Env, Out);
        }
        break;
      }
      case Block::Repeat: {
        // Both bounds are evaluated once, before the first pass. They are inclusive: 0 to 3 runs
        // four times, and 3 to 0 not at all.
        Value From = Evaluate(B.From, Env, B.Line);
        Value To = Evaluate(B.To, Env, B.Line);
        if (From.IsText || To.IsText) {
          throw TemplateError{B.Line, "the bounds of a repeat are numbers"};
        }
        if (To.Number >= From.Number &&
            static_cast<uint64_t>(To.Number) - static_cast<uint64_t>(From.Number) >= MaxExpandedLines) {
          throw TemplateError{B.Line, "the repeat runs more than " + std::to_string(MaxExpandedLines) + " times"};
        }
        for (int64_t I = From.Number; I <= To.Number; I++) {
          Env.Names.push_back({B.Content, Value{false, I, {}}});
          Emit(B.Body, Env, Out);
          // The nested Emit has already dropped the body's own lets, so the last entry is the loop
          // name pushed above.
          Env.Names.pop_back();
          if (Out.size() >= MaxExpandedLines) {
            throw TemplateError{B.Line, "the source grows beyond " + std::to_string(MaxExpandedLines) + " lines"};
          }
        }
        break;
      }
    }
  }
  Env.Names.resize(Bound);  // a let holds to the end of its block
}

}  // namespace

// Works in two passes: the block structure is read completely before any expression is evaluated,
// so a missing 'end' is reported ahead of an error in an expression. Either pass reports failure
// by throwing TemplateError.
std::vector<SourceLine> ExpandTemplates(const std::vector<std::string> &Lines) {
  std::vector<Block> Blocks;
  size_t Next = 0;
  // The empty Closing marks the top level, where the end of the source is the normal way out.
  ReadBlocks(Lines, Next, "", 0, Blocks);
  Environment Env;
  std::vector<SourceLine> Out;
  Emit(Blocks, Env, Out);
  return Out;
}

}  // namespace forms
