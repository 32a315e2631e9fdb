// A reader of UEFI form packages (IFR): decodes a package into its formset
// header, variable stores and forms, each statement with the conditions
// that enclose it, and evaluates those conditions over question values. It
// is the platform's own reading of the opcodes, written from the IFR
// definitions and independent of the tool that builds the packages; the
// front end prints forms with it and the tests check packages with it.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace ifr {
constexpr UINT8 Form = 0x01, Subtitle = 0x02, Text = 0x03, OneOf = 0x05, Checkbox = 0x06, Numeric = 0x07,
                OneOfOption = 0x09, SuppressIf = 0x0A, Action = 0x0C, FormSet = 0x0E, Ref = 0x0F, EqIdVal = 0x12,
                And = 0x15, Or = 0x16, Not = 0x17, GrayOutIf = 0x19, Date = 0x1A, Time = 0x1B, DisableIf = 0x1E,
                VarStore = 0x24, End = 0x29, True = 0x46, False = 0x47, Default = 0x5B, DefaultStore = 0x5C,
                Guid = 0x5F;
constexpr UINT8 FlagCallback = 0x04, FlagResetRequired = 0x10, FlagReadOnly = 0x01;
constexpr UINT8 CheckboxDefault = 0x01, OptionDefault = 0x10;
// Extended opcodes of GUID opcodes under the IFR extension GUID.
constexpr UINT8 ExtendLabel = 0x00, ExtendBanner = 0x01, ExtendTimeout = 0x02, ExtendClass = 0x03,
                ExtendSubClass = 0x04;
constexpr UINT8 TypeTime = 0x05, TypeDate = 0x06;
}  // namespace ifr

// One opcode of a condition's expression, in package (postfix) order.
struct IfrExpressionOp {
  UINT8 OpCode;
  UINT16 QuestionId = 0;  // EqIdVal
  UINT16 Value = 0;       // EqIdVal
};

struct IfrCondition {
  UINT8 OpCode;  // SuppressIf, GrayOutIf or DisableIf
  std::vector<IfrExpressionOp> Expression;
};

struct IfrOption {
  UINT16 Text;
  UINT8 Flags;
  UINT8 Type;
  UINT64 Value;
};

struct IfrDefault {
  UINT16 DefaultId;
  UINT8 Type;
  std::vector<UINT8> Value;  // as stored (little-endian number, or an EFI_HII_DATE/TIME)
};

struct IfrStatement {
  UINT8 OpCode;
  size_t Offset = 0;  // of the opcode in the package
  UINT16 Prompt = 0, Help = 0, TextTwo = 0;
  bool IsQuestion = false;
  UINT16 QuestionId = 0, VarStoreId = 0, VarOffset = 0;
  UINT8 QuestionFlags = 0;
  UINT8 Flags = 0;  // the opcode's own flags byte (checkbox, one-of, numeric, date, time, subtitle)
  UINT8 Width = 0;  // one-of and numeric: the field width from the size flags
  UINT64 Minimum = 0, Maximum = 0, Step = 0;
  UINT16 TargetForm = 0;  // Ref
  UINT16 Label = 0;       // label GUID opcodes
  std::vector<IfrOption> Options;
  std::vector<IfrDefault> Defaults;
  std::vector<IfrCondition> Conditions;  // enclosing conditions, outermost first
};

struct IfrForm {
  UINT16 Id;
  UINT16 Title;
  std::vector<IfrStatement> Statements;
};

struct IfrVarStore {
  EFI_GUID Guid;
  UINT16 Id;
  UINT16 Size;
  std::string Name;
};

struct IfrFormSet {
  EFI_GUID Guid;
  UINT16 Title = 0, Help = 0;
  std::vector<EFI_GUID> Classes;
  std::optional<UINT16> ClassCode, SubClass;
  std::vector<std::pair<UINT16, UINT16>> DefaultStores;  // (default id, name string)
  std::vector<IfrVarStore> Stores;
  std::vector<IfrForm> Forms;

  const IfrVarStore *Store(UINT16 Id) const;
  const IfrStatement *Question(UINT16 QuestionId) const;
};

// Decodes one form package (its 4-byte package header first). Refuses, with
// the offset and the reason, a package whose opcodes overrun it, are shorter
// than their kind, close scopes they did not open, nest deeper than 64
// scopes, or leave scopes open, and an opcode inside a form that it does not
// know; a form package holds exactly one formset.
std::optional<IfrFormSet> DecodeFormPackage(const UINT8 *Package, size_t Size, std::string &Error);

// The value of a question as the browser would compare it, or nothing when
// it is unknown.
using IfrQuestionValue = std::function<std::optional<UINT64>(UINT16 QuestionId)>;

// Evaluates a condition's expression; nothing when it reads an unknown
// question, uses an opcode outside equal-id-value, and, or, not, true, false,
// or is not one well-formed value.
std::optional<bool> EvaluateCondition(const IfrCondition &Condition, const IfrQuestionValue &Value);

// The text forms the front end prints. Strings come through Text (English).
using IfrStringText = std::function<std::string(UINT16 StringId)>;
// A condition's expression in infix form, each compound operand in
// parentheses: `Store 0xOFF = v` for a question without prompt (a flag),
// "Prompt" = v for one with a prompt, `question 0xID = v` for an unknown id.
std::string ConditionText(const IfrFormSet &FormSet, const IfrCondition &Condition, const IfrStringText &Text);
// "hidden if X; grayed if Y", or empty.
std::string ConditionsText(const IfrFormSet &FormSet, const IfrStatement &Statement, const IfrStringText &Text);
// One line per statement as `fwemu setup --dump-forms` prints it (without the
// leading indentation), e.g.
//   checkbox qid 0x0011 store KV_VigilorSetup offset 0x02 width 1 prompt "Lock BIOS Version" default 0
std::string StatementText(const IfrFormSet &FormSet, const IfrStatement &Statement, const IfrStringText &Text);

}  // namespace platform
