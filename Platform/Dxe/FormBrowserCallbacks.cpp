// The callback path of the emulated forms browser: the questions of a form
// package, a user's change of a question's value in the pending copy, and
// the callbacks a forms browser makes for questions with the callback flag
// (CHANGING and CHANGED around a change, FORM_OPEN and RETRIEVE when a form
// is shown, FORM_CLOSE when it is left, SUBMITTED after a save), with the
// action requests they hand back.
#include <Platform/Common/Trace.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>
#include <optional>

#include "FormBrowser.h"
#include "IfrForms.h"

namespace platform {

namespace {

// Opcodes and the value types below are separate numberings in UEFI IFR. IfrAction and
// IfrTypeAction are both 0x0C, but IfrString is 0x1C and IfrTypeString is 0x07, so one cannot
// stand in for the other.
enum : UINT8 {
  IfrOneOf = 0x05,
  IfrCheckBox = 0x06,
  IfrNumeric = 0x07,
  IfrPassword = 0x08,
  IfrAction = 0x0C,
  IfrRef = 0x0F,
  IfrTime = 0x1B,
  IfrDate = 0x1A,
  IfrString = 0x1C,
};
constexpr UINT8 IfrFlagCallback = ifr::FlagCallback;
constexpr UINT8 IfrTypeBoolean = 0x04;
constexpr UINT8 IfrTypeTime = 0x05;
constexpr UINT8 IfrTypeDate = 0x06;
constexpr UINT8 IfrTypeString = 0x07;
constexpr UINT8 IfrTypeUndefined = 0x09;
constexpr UINT8 IfrTypeRef = 0x0B;
constexpr UINT8 IfrTypeAction = 0x0C;

// Gives the callback type that follows from the opcode alone. One-of, numeric and checkbox opcodes
// end up as undefined here, because their type depends on storage that DeclaredQuestions looks at
// afterwards.
UINT8 OtherType(UINT8 Opcode) {
  switch (Opcode) {
    case IfrAction:
      return IfrTypeAction;
    case IfrRef:
      return IfrTypeRef;
    case IfrTime:
      return IfrTypeTime;
    case IfrDate:
      return IfrTypeDate;
    case IfrString:
    case IfrPassword:
      return IfrTypeString;
    default:
      return IfrTypeUndefined;
  }
}

}  // namespace

std::vector<BrowserQuestion> FormBrowser::DeclaredQuestions(const std::vector<UINT8> &FormPackage) {
  std::vector<BrowserQuestion> Questions;
  std::string Error;
  // A package the platform's IFR reader refuses offers no questions.
  auto FormSet = DecodeFormPackage(FormPackage.data(), FormPackage.size(), Error);
  if (!FormSet) {
    return Questions;
  }
  for (const IfrForm &Form : FormSet->Forms) {
    for (const IfrStatement &Statement : Form.Statements) {
      if (!Statement.IsQuestion) {
        continue;
      }
      BrowserQuestion Question{};
      Question.Id = Statement.QuestionId;
      Question.FormId = Form.Id;
      Question.Opcode = Statement.OpCode;
      Question.VarStoreId = Statement.VarStoreId;
      Question.Offset = Statement.VarOffset;
      Question.Flags = Statement.QuestionFlags;
      Question.Type = OtherType(Statement.OpCode);
      for (const IfrOption &Option : Statement.Options) {
        Question.Options.push_back(Option.Value);
      }
      Question.Minimum = Statement.Minimum;
      Question.Maximum = Statement.Maximum;
      Question.Step = Statement.Step;
      if (Statement.VarStoreId != 0) {
        if ((Statement.OpCode == IfrOneOf || Statement.OpCode == IfrNumeric) && Statement.Width != 0) {
          Question.Width = Statement.Width;
          Question.Type = static_cast<UINT8>(Statement.Width == 1 ? 0 : Statement.Width == 2 ? 1 : Statement.Width == 4 ? 2 : 3);
        } else if (Statement.OpCode == IfrCheckBox) {
          Question.Type = IfrTypeBoolean;
          Question.Width = 1;
        }
      }
      Questions.push_back(Question);
    }
  }
  return Questions;
}

BrowserFormSet *FormBrowser::OwnerOf(EFI_QUESTION_ID Id, const BrowserQuestion **Found, BrowserFormSet *In) {
  for (BrowserFormSet &FormSet : Open_) {
    if (In != nullptr && &FormSet != In) {
      continue;
    }
    for (const BrowserQuestion &Question : FormSet.Questions) {
      if (Question.Id == Id) {
        if (Found != nullptr) {
          *Found = &Question;
        }
        return &FormSet;
      }
    }
  }
  return nullptr;
}

namespace {

BrowserStore *StoreOf(BrowserFormSet &FormSet, const BrowserQuestion &Question) {
  for (BrowserStore &Store : FormSet.Stores) {
    if (Store.Id == Question.VarStoreId && !Store.Pending.empty()) {
      return &Store;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> FormBrowser::RefusedValue(const BrowserQuestion &Question, UINT64 Value) {
  if (Question.Width < 8 && Value >> (8 * Question.Width) != 0) {
    return "wider than the question's " + std::to_string(Question.Width) + (Question.Width == 1 ? " byte" : " bytes");
  }
  if (Question.Opcode == IfrCheckBox && Value > 1) {
    return "a checkbox is 0 or 1";
  }
  if (Question.Opcode == IfrOneOf &&
      std::find(Question.Options.begin(), Question.Options.end(), Value) == Question.Options.end()) {
    std::string List;
    for (UINT64 Option : Question.Options) {
      List += (List.empty() ? "" : ", ") + std::to_string(Option);
    }
    return "not one of the question's options (" + List + ")";
  }
  if (Question.Opcode == IfrNumeric &&
      (Value < Question.Minimum || Value > Question.Maximum ||
       (Question.Step > 1 && (Value - Question.Minimum) % Question.Step != 0))) {
    return "outside the question's range " + std::to_string(Question.Minimum) + " to " +
           std::to_string(Question.Maximum) +
           (Question.Step > 1 ? " in steps of " + std::to_string(Question.Step) : std::string());
  }
  return std::nullopt;
}

EFI_STATUS FormBrowser::SetQuestionValue(EFI_QUESTION_ID Id, UINT64 Value, BrowserFormSet *In) {
  const BrowserQuestion *Question = nullptr;
  BrowserFormSet *FormSet = OwnerOf(Id, &Question, In);
  if (FormSet == nullptr || Question->Width == 0) {
    return EFI_NOT_FOUND;
  }
  BrowserStore *Store = StoreOf(*FormSet, *Question);
  if (Store == nullptr || Question->Offset + Question->Width > Store->Pending.size()) {
    return EFI_NOT_FOUND;
  }
  if (RefusedValue(*Question, Value)) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT8 Index = 0; Index < Question->Width; Index++) {
    Store->Pending[Question->Offset + Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
  ShareChange(*Store);
  return EFI_SUCCESS;
}

std::string BrowserActionName(EFI_BROWSER_ACTION Action) {
  switch (Action) {
    case EFI_BROWSER_ACTION_CHANGING:
      return "changing";
    case EFI_BROWSER_ACTION_CHANGED:
      return "changed";
    case EFI_BROWSER_ACTION_RETRIEVE:
      return "retrieve";
    case EFI_BROWSER_ACTION_FORM_OPEN:
      return "form-open";
    case EFI_BROWSER_ACTION_FORM_CLOSE:
      return "form-close";
    case EFI_BROWSER_ACTION_SUBMITTED:
      return "submitted";
    case EFI_BROWSER_ACTION_DEFAULT_STANDARD:
      return "default-standard";
    default: {
      char Text[24];
      std::snprintf(Text, sizeof(Text), "0x%llX", static_cast<unsigned long long>(Action));
      return Text;
    }
  }
}

bool RequestHonoured(const BrowserCallbackCall &Call) {
  return Call.Status == EFI_SUCCESS && Call.Request != EFI_BROWSER_ACTION_REQUEST_NONE &&
         (Call.Action == EFI_BROWSER_ACTION_CHANGING || Call.Action == EFI_BROWSER_ACTION_CHANGED);
}

EFI_STATUS FormBrowser::CallbackOn(BrowserFormSet &FormSet, EFI_QUESTION_ID Id, EFI_BROWSER_ACTION Action,
                                   const UINT64 *Proposed, EFI_IFR_TYPE_VALUE *Returned) {
  EFI_IFR_TYPE_VALUE Value{};
  UINT8 Type = IfrTypeUndefined;
  const BrowserQuestion *Question = nullptr;
  for (const BrowserQuestion &Candidate : FormSet.Questions) {
    if (Candidate.Id == Id) {
      Question = &Candidate;
      break;
    }
  }
  if (Question != nullptr) {
    Type = Question->Type;
    BrowserStore *Store = Question->Width == 0 ? nullptr : StoreOf(FormSet, *Question);
    if (Proposed != nullptr && Question->Width != 0) {
      std::memcpy(&Value, Proposed, Question->Width);  // little-endian, as in the store
    } else if (Store != nullptr && Question->Offset + Question->Width <= Store->Pending.size()) {
      std::memcpy(&Value, Store->Pending.data() + Question->Offset, Question->Width);
    }
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = FormSet.Access->Callback(FormSet.Access, Action, Id, Type, &Value, &Request);
  Callbacks.push_back({Id, Action, Status, Request});
  if (Tracing()) {
    char Text[64];
    std::snprintf(Text, sizeof(Text), "callback qid 0x%04X action ", static_cast<unsigned>(Id));
    std::string Line = Text + BrowserActionName(Action);
    std::snprintf(Text, sizeof(Text), " request %u status ", static_cast<unsigned>(Request));
    TraceLine(Line + Text + TraceStatus(Status));
  }
  if (Returned != nullptr) {
    *Returned = Value;
  }
  if (!RequestHonoured(Callbacks.back())) {
    return Status;
  }
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      Submit();
      break;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
      DiscardChanges();
      break;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      // The browser leaves and the system restarts.
      Core.RuntimeServices()->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      break;
    default:
      break;
  }
  return Status;
}

namespace {

// The ids of the callback questions of one form (every form: nothing), each
// once, in form order. They are taken before the callbacks are made, so the
// loops over them do not depend on what a callback changes.
std::vector<EFI_QUESTION_ID> CallbackQuestions(const BrowserFormSet &FormSet, std::optional<UINT16> FormId) {
  std::vector<EFI_QUESTION_ID> Ids;
  for (const BrowserQuestion &Question : FormSet.Questions) {
    if ((Question.Flags & IfrFlagCallback) != 0 && (!FormId || Question.FormId == *FormId) &&
        std::find(Ids.begin(), Ids.end(), Question.Id) == Ids.end()) {
      Ids.push_back(Question.Id);
    }
  }
  return Ids;
}

}  // namespace

void FormBrowser::OpenFormCallbacks(BrowserFormSet &FormSet, UINT16 FormId) {
  std::vector<EFI_QUESTION_ID> Ids = CallbackQuestions(FormSet, FormId);
  for (EFI_BROWSER_ACTION Action : {EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_RETRIEVE}) {
    for (EFI_QUESTION_ID Id : Ids) {
      (void)CallbackOn(FormSet, Id, Action);
    }
  }
}

void FormBrowser::CloseFormCallbacks(BrowserFormSet &FormSet, UINT16 FormId) {
  for (EFI_QUESTION_ID Id : CallbackQuestions(FormSet, FormId)) {
    (void)CallbackOn(FormSet, Id, EFI_BROWSER_ACTION_FORM_CLOSE);
  }
}

EFI_STATUS FormBrowser::Submit() {
  EFI_STATUS Status = Save();
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // By index: a callback may make the browser discard (and close) formsets.
  for (size_t Index = 0; Index < Open_.size(); Index++) {
    for (EFI_QUESTION_ID Id : CallbackQuestions(Open_[Index], std::nullopt)) {
      if (Index >= Open_.size()) {
        break;
      }
      (void)CallbackOn(Open_[Index], Id, EFI_BROWSER_ACTION_SUBMITTED);
    }
  }
  return Status;
}

EFI_STATUS FormBrowser::ChangeQuestion(EFI_QUESTION_ID Id, BrowserFormSet *In) {
  const BrowserQuestion *Question = nullptr;
  BrowserFormSet *FormSet = OwnerOf(Id, &Question, In);
  if (FormSet == nullptr) {
    return EFI_NOT_FOUND;
  }
  if ((Question->Flags & IfrFlagCallback) == 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = CallbackOn(*FormSet, Id, EFI_BROWSER_ACTION_CHANGING);
  // A CHANGING callback that fails (other than by not handling the action)
  // refuses the change: the browser makes no CHANGED callback.
  if (EFI_ERROR(Status) && Status != EFI_UNSUPPORTED) {
    return Status;
  }
  return CallbackOn(*FormSet, Id, EFI_BROWSER_ACTION_CHANGED);
}

}  // namespace platform
