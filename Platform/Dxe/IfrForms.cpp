/*
 * Turns the bytes of a UEFI form package into an IfrFormSet, evaluates the conditions found there
 * and describes statements as lines of text. DecodeFormPackage walks the opcodes once, front to
 * back, with a stack of open scopes that decides what each opcode belongs to. Every statement
 * takes a copy of the conditions open around it, so evaluation and text need no scope information
 * later. EvaluateCondition and ConditionText run the same postfix expression over a stack, one for
 * a truth value and one for wording. Question values and string texts come from callbacks that the
 * caller passes in.
 */
#include "IfrForms.h"

#include <cstdio>
#include <cstring>

#include "../Common/Text.h"

namespace platform {

namespace {

// GUID opcodes are interpreted only when they carry this GUID; the byte after it then selects
// class, subclass or label.
constexpr EFI_GUID IfrExtensionGuid = {0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}};
// The check runs before the push, so 64 scopes may be open at once and an opcode that would open
// the 65th is refused.
constexpr size_t MaxScopeDepth = 64;
constexpr size_t QuestionHeaderEnd = 13;  // opcode header (2) + question header (11)

// Assembles the number byte by byte, so Bytes needs no alignment: 34 12 with Width 2 gives 0x1234.
// Width must not exceed 8, because a shift by 64 bits or more is undefined.
UINT64 ReadLe(const UINT8 *Bytes, size_t Width) {
  UINT64 Value = 0;
  for (size_t I = 0; I < Width; I++) {
    Value |= static_cast<UINT64>(Bytes[I]) << (8 * I);
  }
  return Value;
}

UINT16 Read16(const UINT8 *Bytes) { return static_cast<UINT16>(ReadLe(Bytes, 2)); }

// The decoder uses this set to find where a condition's expression stops. An operator added here
// also needs a case in EvaluateCondition and in ConditionText, which both give up on codes they do
// not handle.
bool IsExpressionOp(UINT8 Code) {
  return Code == ifr::EqIdVal || Code == ifr::And || Code == ifr::Or || Code == ifr::Not || Code == ifr::True ||
         Code == ifr::False;
}

bool IsConditionOp(UINT8 Code) { return Code == ifr::SuppressIf || Code == ifr::GrayOutIf || Code == ifr::DisableIf; }

// The smallest length of each opcode this reader interprets.
size_t MinimumLength(UINT8 Code) {
  // The decoder checks this length before it reads operands, which is what keeps the reads at
  // fixed offsets inside the opcode. Parts of variable size are checked again where they are read.
  switch (Code) {
    case ifr::Form: return 6;
    case ifr::Subtitle: return 7;
    case ifr::Text: return 8;
    case ifr::Ref: return 15;
    case ifr::Action: return 13;
    case ifr::Checkbox: return 14;
    case ifr::OneOf:
    // 13 bytes of headers, one flags byte and three one-byte values. Wider ranges are checked once
    // the flags have given the width.
    case ifr::Numeric: return 17;
    case ifr::Date:
    case ifr::Time: return 14;
    case ifr::OneOfOption: return 7;
    case ifr::EqIdVal: return 6;
    case ifr::VarStore: return 23;
    case ifr::DefaultStore: return 6;
    case ifr::Default: return 6;
    case ifr::FormSet: return 23;
    case ifr::Guid: return 18;
    default: return 2;
  }
}

// The low two bits are the exponent: 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes.
size_t WidthOf(UINT8 SizeFlags) { return size_t{1} << (SizeFlags & 0x03); }

// Other marks a scope whose contents get no special treatment but whose end opcode must still be
// matched.
enum class ScopeKind { FormSet, Form, Condition, Expression, Statement, Other };

struct Scope {
  ScopeKind Kind;
  size_t Index;  // statement index (Statement) or condition index (Condition)
};

// Digits is a minimum, padded with zeros: Hex(5, 4) gives 0x0005, and a larger value simply prints
// longer. The longest 64-bit result takes 19 characters with its terminator, so it fits the
// buffer.
std::string Hex(UINT64 Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// Escapes quotes and backslashes so that the end of the text stays recognizable in a line; other
// characters, line breaks included, pass unchanged.
std::string Quoted(const std::string &Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '"' || C == '\\') {
      Out.push_back('\\');
    }
    Out.push_back(C);
  }
  return Out + "\"";
}

}  // namespace

// When two stores share an id, the first declared wins. The pointer refers into Stores and is
// valid only while that vector is unchanged.
const IfrVarStore *IfrFormSet::Store(UINT16 Id) const {
  for (const IfrVarStore &Entry : Stores) {
    if (Entry.Id == Id) {
      return &Entry;
    }
  }
  return nullptr;
}

// Searches all forms, since a condition may name a question on another page. The IsQuestion test
// keeps a subtitle or text, for which no question id was read, from matching.
const IfrStatement *IfrFormSet::Question(UINT16 QuestionId) const {
  for (const IfrForm &F : Forms) {
    for (const IfrStatement &S : F.Statements) {
      if (S.IsQuestion && S.QuestionId == QuestionId) {
        return &S;
      }
    }
  }
  return nullptr;
}

// Refuses the whole package at the first problem and then leaves the reason in Error, which is not
// touched on success. The result holds copies, so the package bytes may be released afterwards.
// The order of the stages in the loop matters: each one handles its opcodes and continues, and the
// later ones rely on what the earlier ones have ruled out.
std::optional<IfrFormSet> DecodeFormPackage(const UINT8 *Package, size_t Size, std::string &Error) {
  auto Refuse = [&](size_t At, const std::string &Why) -> std::optional<IfrFormSet> {
    Error = "offset " + Hex(At, 4) + ": " + Why;
    return std::nullopt;
  };
  if (Package == nullptr || Size < 4) {
    return Refuse(0, "no package header");
  }
  // The header is a 24-bit length followed by the type byte, so only three bytes belong to the
  // length.
  size_t Length = ReadLe(Package, 3);
  if (Package[3] != 0x02) {
    return Refuse(0, "not a form package (type " + Hex(Package[3], 2) + ")");
  }
  // Size may be larger than Length; bytes beyond the package's own length are ignored.
  if (Length < 4 || Length > Size) {
    return Refuse(0, "package length " + std::to_string(Length) + " does not fit the " + std::to_string(Size) +
                         " bytes given");
  }
  IfrFormSet Set{};
  bool SeenFormSet = false, FormSetClosed = false;
  std::vector<Scope> Scopes;
  std::vector<IfrCondition> Conditions;  // open conditions; Conditions[i].Expression complete unless Reading
  bool Reading = false;                  // the last open condition's expression is still being read
  // Counts the open scopes that expression opcodes opened, so that their end opcodes can be told
  // from the one that closes the condition itself.
  size_t ExpressionScopes = 0;
  // There is no step in the loop header: every path that stays in the loop adds OpLength, and the
  // check for at least 2 guarantees progress.
  for (size_t At = 4; At < Length;) {
    if (At + 2 > Length) {
      return Refuse(At, "opcode header overruns the package");
    }
    UINT8 Code = Package[At];
    // The second header byte holds the length in its low seven bits and the scope flag in the top
    // bit: 0x86 is a six-byte opcode that opens a scope.
    size_t OpLength = Package[At + 1] & 0x7F;
    bool HasScope = (Package[At + 1] & 0x80) != 0;
    if (OpLength < 2 || At + OpLength > Length) {
      return Refuse(At, "opcode length " + std::to_string(OpLength) + " overruns the package");
    }
    if (OpLength < MinimumLength(Code)) {
      return Refuse(At, "opcode " + Hex(Code, 2) + " is shorter than its kind");
    }
    if (FormSetClosed) {
      return Refuse(At, "opcodes after the formset's end");
    }
    const UINT8 *Op = Package + At;
    if (HasScope && Scopes.size() >= MaxScopeDepth) {
      return Refuse(At, "scopes nest deeper than " + std::to_string(MaxScopeDepth));
    }
    if (!SeenFormSet) {
      if (Code != ifr::FormSet || !HasScope) {
        return Refuse(At, "a form package starts with a formset opcode that opens a scope");
      }
      SeenFormSet = true;
      std::memcpy(&Set.Guid, Op + 2, sizeof(EFI_GUID));
      Set.Title = Read16(Op + 18);
      Set.Help = Read16(Op + 20);
      // The low two bits count the class GUIDs that follow, 0 to 3. Two of them need 23 + 32 = 55
      // bytes.
      size_t Count = Op[22] & 0x03;
      if (OpLength < 23 + 16 * Count) {
        return Refuse(At, "the formset opcode is shorter than its class GUIDs");
      }
      for (size_t I = 0; I < Count; I++) {
        EFI_GUID Class;
        std::memcpy(&Class, Op + 23 + 16 * I, sizeof(EFI_GUID));
        Set.Classes.push_back(Class);
      }
      Scopes.push_back({ScopeKind::FormSet, 0});
      At += OpLength;
      continue;
    }
    // Nothing in the package marks the end of an expression; the first opcode that cannot belong
    // to it does. An end opcode still belongs while an expression scope is open. Otherwise the
    // opcode falls through and is handled below as usual, be it a statement, a nested condition or
    // the end of this condition.
    if (Reading && !IsExpressionOp(Code) && !(Code == ifr::End && ExpressionScopes > 0)) {
      Reading = false;  // the expression of the innermost condition is complete
    }
    if (Reading && IsExpressionOp(Code)) {
      IfrExpressionOp E{Code};
      if (Code == ifr::EqIdVal) {
        E.QuestionId = Read16(Op + 2);
        E.Value = Read16(Op + 4);
      }
      // Operators are stored in package order, which is postfix: operands first, then the operator
      // that joins them.
      Conditions.back().Expression.push_back(E);
      if (HasScope) {
        Scopes.push_back({ScopeKind::Expression, 0});
        ExpressionScopes++;
      }
      At += OpLength;
      continue;
    }
    if (Code == ifr::End) {
      if (Scopes.empty()) {
        return Refuse(At, "end opcode without an open scope");
      }
      Scope Closed = Scopes.back();
      Scopes.pop_back();
      if (Closed.Kind == ScopeKind::Expression) {
        ExpressionScopes--;
        // Closing the outermost expression scope completes the expression. An expression opcode
        // that follows without a new condition is refused below.
        if (ExpressionScopes == 0) {
          Reading = false;
        }
      } else if (Closed.Kind == ScopeKind::Condition) {
        // Conditions and their scopes are pushed together and scopes close innermost first, so the
        // last entry is the one that belongs to the closed scope.
        Conditions.pop_back();
      } else if (Closed.Kind == ScopeKind::FormSet) {
        FormSetClosed = true;
      }
      At += OpLength;
      continue;
    }
    if (IsExpressionOp(Code)) {
      return Refuse(At, "expression opcode " + Hex(Code, 2) + " outside a condition");
    }
    bool InForm = false;
    // The whole stack is searched because conditions and statements may lie between the form's
    // scope and this opcode.
    for (const Scope &S : Scopes) {
      InForm = InForm || S.Kind == ScopeKind::Form;
    }
    const Scope *Innermost = Scopes.empty() ? nullptr : &Scopes.back();
    // Set only when the innermost scope is a statement, so an option wrapped in a condition inside
    // its question has no owner and is refused. The pointer is good for this pass of the loop
    // only, since a later push_back may move the statements; the scope therefore holds an index.
    IfrStatement *Owner = nullptr;
    if (Innermost != nullptr && Innermost->Kind == ScopeKind::Statement) {
      Owner = &Set.Forms.back().Statements[Innermost->Index];
    }
    if (IsConditionOp(Code)) {
      if (!HasScope) {
        return Refuse(At, "a condition opcode opens a scope");
      }
      Conditions.push_back({Code, {}});
      Scopes.push_back({ScopeKind::Condition, Conditions.size() - 1});
      Reading = true;
      At += OpLength;
      continue;
    }
    if (Code == ifr::OneOfOption || Code == ifr::Default) {
      if (Owner == nullptr || !Owner->IsQuestion) {
        return Refuse(At, "an option or default outside a question");
      }
      if (Code == ifr::OneOfOption) {
        IfrOption O{Read16(Op + 2), Op[4], Op[5], 0};
        // Types 0 to 3 are numbers of 1, 2, 4 and 8 bytes; any other type yields 0 and is refused.
        // Type 1 needs 6 + 2 = 8 bytes.
        size_t Width = O.Type <= 3 ? WidthOf(O.Type) : 0;
        if (Width == 0 || OpLength < 6 + Width) {
          return Refuse(At, "an option whose value is not a number of its length");
        }
        O.Value = ReadLe(Op + 6, Width);
        Owner->Options.push_back(O);
      } else {
        // The value stays as raw bytes because its meaning depends on the question: StatementText
        // reads a number, a date or a time from it. The minimum length guarantees at least one
        // byte.
        IfrDefault D{Read16(Op + 2), Op[4], std::vector<UINT8>(Op + 5, Op + OpLength)};
        Owner->Defaults.push_back(D);
      }
      if (HasScope) {
        Scopes.push_back({ScopeKind::Other, 0});
      }
      At += OpLength;
      continue;
    }
    if (Code == ifr::Form) {
      if (InForm) {
        return Refuse(At, "a form inside a form");
      }
      if (!HasScope) {
        return Refuse(At, "a form opcode opens a scope");
      }
      Set.Forms.push_back({Read16(Op + 2), Read16(Op + 4), {}});
      Scopes.push_back({ScopeKind::Form, 0});
      At += OpLength;
      continue;
    }
    if (!InForm) {
      // Formset-level declarations.
      if (Code == ifr::VarStore) {
        IfrVarStore V{};
        std::memcpy(&V.Guid, Op + 2, sizeof(EFI_GUID));
        V.Id = Read16(Op + 18);
        V.Size = Read16(Op + 20);
        // The search stops at the opcode's end, so a name without its zero cannot run on into the
        // next opcode. An empty name is accepted.
        size_t NameEnd = 22;
        while (NameEnd < OpLength && Op[NameEnd] != 0) {
          NameEnd++;
        }
        if (NameEnd == OpLength) {
          return Refuse(At, "a variable-store name without its terminating zero");
        }
        V.Name.assign(reinterpret_cast<const char *>(Op + 22), NameEnd - 22);
        Set.Stores.push_back(V);
      } else if (Code == ifr::DefaultStore) {
        // The opcode holds the name's string id before the default id; the pair turns them round,
        // with the default id first.
        Set.DefaultStores.emplace_back(Read16(Op + 4), Read16(Op + 2));
      } else if (Code == ifr::Guid && OpLength >= 21 && std::memcmp(Op + 2, &IfrExtensionGuid, 16) == 0) {
        // Banner and timeout opcodes (and any other extension) are passed
        // over: this reader shows no banner and waits for no timeout.
        if (Op[18] == ifr::ExtendClass) {
          Set.ClassCode = Read16(Op + 19);
        } else if (Op[18] == ifr::ExtendSubClass) {
          Set.SubClass = Read16(Op + 19);
        }
      }
      // Opcodes not handled at this level are skipped, but a scope they open is still recorded, or
      // their end opcode would close the formset or a condition instead.
      if (HasScope) {
        Scopes.push_back({ScopeKind::Other, 0});
      }
      At += OpLength;
      continue;
    }
    // A statement or question of the current form.
    IfrStatement S{};
    S.OpCode = Code;
    S.Offset = At;
    // Copies the open conditions, outermost first, including those around the form itself. Their
    // expressions are complete here, because reaching a statement ended any reading.
    S.Conditions = Conditions;
    switch (Code) {
      case ifr::Subtitle:
        S.Prompt = Read16(Op + 2);
        S.Help = Read16(Op + 4);
        S.Flags = Op[6];
        break;
      case ifr::Text:
        S.Prompt = Read16(Op + 2);
        S.Help = Read16(Op + 4);
        S.TextTwo = Read16(Op + 6);
        break;
      case ifr::Guid:
        if (OpLength < 21 || std::memcmp(Op + 2, &IfrExtensionGuid, 16) != 0 || Op[18] != ifr::ExtendLabel) {
          // Code 0 keeps the opcode out of the form's statements and makes its scope, if it opens
          // one, an Other scope.
          S.OpCode = 0;  // a GUID opcode this reader does not interpret
        } else {
          S.Label = Read16(Op + 19);
        }
        break;
      case ifr::Ref:
      case ifr::Action:
      case ifr::Checkbox:
      case ifr::OneOf:
      case ifr::Numeric:
      case ifr::Date:
      case ifr::Time:
        S.IsQuestion = true;
        S.Prompt = Read16(Op + 2);
        S.Help = Read16(Op + 4);
        S.QuestionId = Read16(Op + 6);
        S.VarStoreId = Read16(Op + 8);
        S.VarOffset = Read16(Op + 10);
        S.QuestionFlags = Op[12];
        // What follows the question header depends on the kind: a ref has its target form there,
        // an action has nothing that is read, and the rest have a flags byte.
        if (Code == ifr::Ref) {
          S.TargetForm = Read16(Op + QuestionHeaderEnd);
        } else if (Code != ifr::Action) {
          S.Flags = Op[QuestionHeaderEnd];
        }
        if (Code == ifr::Checkbox) {
          S.Width = 1;
        }
        if (Code == ifr::OneOf || Code == ifr::Numeric) {
          size_t Width = WidthOf(S.Flags);
          // Minimum, maximum and step each take the full width, so two-byte values need 13 + 1 + 6
          // = 20 bytes. All three are read as unsigned numbers.
          if (OpLength < QuestionHeaderEnd + 1 + 3 * Width) {
            return Refuse(At, "a one-of or numeric shorter than its range of " + std::to_string(Width) + "-byte values");
          }
          S.Width = static_cast<UINT8>(Width);
          S.Minimum = ReadLe(Op + QuestionHeaderEnd + 1, Width);
          S.Maximum = ReadLe(Op + QuestionHeaderEnd + 1 + Width, Width);
          S.Step = ReadLe(Op + QuestionHeaderEnd + 1 + 2 * Width, Width);
        }
        break;
      default:
        // An opcode this reader does not know could hide, gray or change
        // what follows; a page drawn without it would be a wrong page.
        return Refuse(At, "unknown opcode " + Hex(Code, 2) + " in a form");
    }
    if (S.OpCode != 0) {
      Set.Forms.back().Statements.push_back(S);
    }
    if (HasScope) {
      // Must come after the push above, since the index is that of the statement just added.
      Scopes.push_back(S.OpCode != 0 ? Scope{ScopeKind::Statement, Set.Forms.back().Statements.size() - 1}
                                     : Scope{ScopeKind::Other, 0});
    }
    At += OpLength;
  }
  // Reached only when the package is nothing but its header; a different first opcode was refused
  // in the loop.
  if (!SeenFormSet) {
    return Refuse(4, "no formset opcode");
  }
  // The formset's own scope counts too, so a package without the final end opcode is refused here.
  if (!Scopes.empty()) {
    return Refuse(Length, std::to_string(Scopes.size()) + " scope(s) left open at the end of the package");
  }
  return Set;
}

// Returns nothing, rather than false, when the expression is malformed or a question has no value,
// and the caller has to decide what that means. One unknown value makes the whole result unknown,
// even where the other side of an "or" is true.
std::optional<bool> EvaluateCondition(const IfrCondition &Condition, const IfrQuestionValue &Value) {
  std::vector<bool> Stack;
  for (const IfrExpressionOp &Op : Condition.Expression) {
    switch (Op.OpCode) {
      case ifr::EqIdVal: {
        auto Current = Value(Op.QuestionId);
        if (!Current) {
          return std::nullopt;
        }
        Stack.push_back(*Current == Op.Value);
        break;
      }
      case ifr::True:
      case ifr::False:
        Stack.push_back(Op.OpCode == ifr::True);
        break;
      case ifr::Not:
        if (Stack.empty()) {
          return std::nullopt;
        }
        Stack.back() = !Stack.back();
        break;
      case ifr::And:
      case ifr::Or: {
        if (Stack.size() < 2) {
          return std::nullopt;
        }
        // The right operand was pushed last, so it is on top; the result replaces the left one.
        // Two operands become one, which is why at least two must be present.
        bool Right = Stack.back();
        Stack.pop_back();
        Stack.back() = Op.OpCode == ifr::And ? (Stack.back() && Right) : (Stack.back() || Right);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // A well-formed expression leaves exactly one result. An empty expression, or operands that no
  // operator joined, gives no answer.
  if (Stack.size() != 1) {
    return std::nullopt;
  }
  return Stack.front();
}

// Builds infix text from the postfix operators. Compound marks text joined by "and" or "or", which
// gets parentheses when it becomes an operand: A = 1, B = 2, or, C = 3, and gives ("A" = 1 or "B"
// = 2) and "C" = 3.
std::string ConditionText(const IfrFormSet &FormSet, const IfrCondition &Condition, const IfrStringText &Text) {
  struct Node {
    std::string Text;
    bool Compound;
  };
  std::vector<Node> Stack;
  auto Operand = [](const Node &N) { return N.Compound ? "(" + N.Text + ")" : N.Text; };
  for (const IfrExpressionOp &Op : Condition.Expression) {
    switch (Op.OpCode) {
      case ifr::EqIdVal: {
        const IfrStatement *Q = FormSet.Question(Op.QuestionId);
        std::string Term;
        // Names the question by the best means at hand: its prompt, else its store and offset,
        // else its bare id when the formset has no such question.
        if (Q == nullptr) {
          Term = "question " + Hex(Op.QuestionId, 4);
        } else if (Q->Prompt == 0) {
          const IfrVarStore *Store = FormSet.Store(Q->VarStoreId);
          Term = (Store ? Store->Name : "store " + Hex(Q->VarStoreId, 4)) + " " + Hex(Q->VarOffset, 2);
        } else {
          Term = Quoted(Text(Q->Prompt));
        }
        Stack.push_back({Term + " = " + std::to_string(Op.Value), false});
        break;
      }
      case ifr::True:
      case ifr::False:
        Stack.push_back({Op.OpCode == ifr::True ? "true" : "false", false});
        break;
      case ifr::Not:
        if (Stack.empty()) {
          return "<malformed>";
        }
        Stack.back() = {"not " + Operand(Stack.back()), false};
        break;
      case ifr::And:
      case ifr::Or: {
        if (Stack.size() < 2) {
          return "<malformed>";
        }
        Node Right = Stack.back();
        Stack.pop_back();
        Stack.back() = {Operand(Stack.back()) + (Op.OpCode == ifr::And ? " and " : " or ") + Operand(Right), true};
        break;
      }
      default:
        return "<opcode " + Hex(Op.OpCode, 2) + ">";
    }
  }
  return Stack.size() == 1 ? Stack.front().Text : "<malformed>";
}

std::string ConditionsText(const IfrFormSet &FormSet, const IfrStatement &Statement, const IfrStringText &Text) {
  std::string Out;
  for (const IfrCondition &C : Statement.Conditions) {
    // The last choice stands for DisableIf, the only other condition opcode that the decoder
    // records.
    const char *Kind = C.OpCode == ifr::SuppressIf ? "hidden" : C.OpCode == ifr::GrayOutIf ? "grayed" : "disabled";
    Out += (Out.empty() ? "" : "; ") + std::string(Kind) + " if " + ConditionText(FormSet, C, Text);
  }
  return Out;
}

// Builds one line in a fixed order: kind and storage, prompt, details of the kind, question flags,
// then conditions.
std::string StatementText(const IfrFormSet &FormSet, const IfrStatement &S, const IfrStringText &Text) {
  std::string Out;
  // String id 0 means no string, so it prints as "" without asking the callback.
  auto Prompt = [&] { return " prompt " + Quoted(S.Prompt == 0 ? std::string() : Text(S.Prompt)); };
  // Assigns Out instead of appending, so it has to run before anything else is added to the line.
  auto QuestionHead = [&](const char *Kind) {
    Out = std::string(Kind) + " qid " + Hex(S.QuestionId, 4);
    // Store id 0 means the question has no storage, so store, offset and width are left out.
    if (S.VarStoreId != 0) {
      const IfrVarStore *Store = FormSet.Store(S.VarStoreId);
      Out += " store " + (Store ? Store->Name : Hex(S.VarStoreId, 4)) + " offset " + Hex(S.VarOffset, 2) +
             " width " + std::to_string(S.Width);
    }
    Out += Prompt();
  };
  // Default id 0 is the standard default; values for other default stores are not shown. The first
  // match wins.
  auto StandardDefault = [&]() -> const IfrDefault * {
    for (const IfrDefault &D : S.Defaults) {
      if (D.DefaultId == 0) {
        return &D;
      }
    }
    return nullptr;
  };
  switch (S.OpCode) {
    case ifr::Subtitle:
      Out = "subtitle" + Prompt();
      break;
    case ifr::Text:
      Out = "text" + Prompt() + " second " + Quoted(S.TextTwo == 0 ? std::string() : Text(S.TextTwo)) +
            " strings " + Hex(S.Prompt, 4) + " / " + Hex(S.TextTwo, 4);
      break;
    case ifr::Guid:
      Out = "label " + Hex(S.Label, 4);
      break;
    case ifr::Ref:
      QuestionHead("ref");
      Out += " form " + Hex(S.TargetForm, 4);
      break;
    case ifr::Action:
      QuestionHead("action");
      break;
    case ifr::Checkbox:
      QuestionHead("checkbox");
      Out += " default " + std::string((S.Flags & ifr::CheckboxDefault) ? "1" : "0");
      break;
    case ifr::OneOf: {
      QuestionHead("oneof");
      Out += " options";
      // Among flagged options the last one wins, and an explicit standard default overrides them
      // all.
      std::optional<UINT64> Default;
      for (size_t I = 0; I < S.Options.size(); I++) {
        Out += (I == 0 ? " " : ", ") + std::to_string(S.Options[I].Value) + " " + Quoted(Text(S.Options[I].Text));
        if (S.Options[I].Flags & ifr::OptionDefault) {
          Default = S.Options[I].Value;
        }
      }
      if (const IfrDefault *D = StandardDefault()) {
        // An opcode can carry more than eight value bytes, which is more than ReadLe can shift
        // into its result.
        Default = ReadLe(D->Value.data(), std::min<size_t>(D->Value.size(), 8));
      }
      if (Default) {
        Out += " default " + std::to_string(*Default);
      }
      break;
    }
    case ifr::Numeric: {
      QuestionHead("numeric");
      Out += " min " + std::to_string(S.Minimum) + " max " + std::to_string(S.Maximum) + " step " +
             std::to_string(S.Step);
      if (const IfrDefault *D = StandardDefault()) {
        Out += " default " + std::to_string(ReadLe(D->Value.data(), std::min<size_t>(D->Value.size(), 8)));
      }
      break;
    }
    case ifr::Date:
    case ifr::Time: {
      QuestionHead(S.OpCode == ifr::Date ? "date" : "time");
      // The two bits are compared as one field, so a value with both set does not count as rtc.
      if ((S.Flags & 0x30) == 0x10) {
        Out += " rtc";
      }
      if (S.OpCode == ifr::Time && (S.Flags & 0x04)) {
        Out += " hide-seconds";
      }
      const IfrDefault *D = StandardDefault();
      // Stays empty when there is no standard default or its bytes are too few, and then no
      // default is printed. A date is a two-byte year, month and day: E9 07 03 0F gives
      // 2025-03-15.
      char Value[32] = "";
      if (D != nullptr && S.OpCode == ifr::Date && D->Value.size() >= 4) {
        std::snprintf(Value, sizeof(Value), "%04u-%02u-%02u", Read16(D->Value.data()), D->Value[2], D->Value[3]);
      } else if (D != nullptr && S.OpCode == ifr::Time && D->Value.size() >= 3) {
        std::snprintf(Value, sizeof(Value), "%02u:%02u:%02u", D->Value[0], D->Value[1], D->Value[2]);
      }
      if (Value[0] != 0) {
        Out += " default " + std::string(Value);
      }
      break;
    }
    default:
      Out = "opcode " + Hex(S.OpCode, 2);
      break;
  }
  if (S.IsQuestion && (S.QuestionFlags & ifr::FlagCallback)) {
    Out += " callback";
  }
  if (S.IsQuestion && (S.QuestionFlags & ifr::FlagResetRequired)) {
    Out += " reset-required";
  }
  std::string Conditions = ConditionsText(FormSet, S, Text);
  if (!Conditions.empty()) {
    Out += " " + Conditions;
  }
  return Out;
}

}  // namespace platform
