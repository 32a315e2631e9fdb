/*
 * Provides three protocols whose function tables point at free functions that forward to the
 * current instance of the matching class. Constructing an instance makes it current, destroying it
 * brings back the previous one, and Install publishes its table unless Present was cleared
 * beforehand. With no instance, the forwarders answer EFI_NOT_READY or FALSE. The registry really
 * stores and hands out handlers, while the other two record the call, run an optional hook and
 * return a preset answer.
 */
#include "SetupServices.h"

namespace platform {

QuestionHandlerRegistryDouble *QuestionHandlerRegistryDouble::Active = nullptr;
SetupDefaultsDouble *SetupDefaultsDouble::Active = nullptr;
SetupExitDouble *SetupExitDouble::Active = nullptr;

namespace {

EFI_STATUS EFIAPI RegisterThunk(UINTN QuestionId, QUESTION_HANDLER Handler) {
  return QuestionHandlerRegistryDouble::Active == nullptr
             ? EFI_NOT_READY
             : QuestionHandlerRegistryDouble::Active->Register(QuestionId, Handler);
}
EFI_STATUS EFIAPI GetThunk(UINTN QuestionId, QUESTION_HANDLER *Handler) {
  return QuestionHandlerRegistryDouble::Active == nullptr ? EFI_NOT_READY
                                                          : QuestionHandlerRegistryDouble::Active->Get(QuestionId, Handler);
}

// The request does not say which action was called, so each action gets its own instantiation, and
// with it its own function address for the table.
template <SetupDefaultsDouble::Action What>
EFI_STATUS EFIAPI DefaultsThunk(DefaultsRequest *Request) {
  return SetupDefaultsDouble::Active == nullptr ? EFI_NOT_READY : SetupDefaultsDouble::Active->Record(What, Request);
}

BOOLEAN EFIAPI SaveAndExitThunk(SETUP_EXIT_PROTOCOL *) {
  return SetupExitDouble::Active == nullptr ? FALSE : SetupExitDouble::Active->SaveAndExit();
}
BOOLEAN EFIAPI PrepareRestartThunk() {
  return SetupExitDouble::Active == nullptr ? FALSE : SetupExitDouble::Active->PrepareRestart();
}

}  // namespace

QuestionHandlerRegistryDouble::QuestionHandlerRegistryDouble() : Previous(Active) {
  Interface = {RegisterThunk, nullptr, GetThunk};
  Active = this;
}
QuestionHandlerRegistryDouble::~QuestionHandlerRegistryDouble() {
  if (Active == this) {
    Active = Previous;
  }
}
void QuestionHandlerRegistryDouble::Install(DxeCore &Core) {
  if (Present) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &QuestionHandlerRegistryProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
  }
}

// Repeated pairs are kept, so a handler registered twice for an id is handed out twice.
EFI_STATUS QuestionHandlerRegistryDouble::Register(UINTN QuestionId, QUESTION_HANDLER Handler) {
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Registrations.emplace_back(QuestionId, Handler);
  return EFI_SUCCESS;
}

std::vector<QUESTION_HANDLER> QuestionHandlerRegistryDouble::HandlersOf(UINTN QuestionId) const {
  std::vector<QUESTION_HANDLER> Handlers;
  for (const auto &[Id, Handler] : Registrations) {
    if (Id == QuestionId) {
      Handlers.push_back(Handler);
    }
  }
  return Handlers;
}

// Walks the handlers of one id across calls. With two registered, the first call gives handler 0
// and EFI_VOLUME_FULL, the second gives handler 1 and EFI_SUCCESS, and the third starts again at
// handler 0. The lookup is logged even when the output pointer is null.
EFI_STATUS QuestionHandlerRegistryDouble::Get(UINTN QuestionId, QUESTION_HANDLER *Handler) {
  Lookups.push_back(QuestionId);
  if (Handler == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<QUESTION_HANDLER> Handlers = HandlersOf(QuestionId);
  // A reference, so the advance persists; a new id starts at 0, and walks over different ids do
  // not disturb each other.
  UINTN &Next = Cursor[QuestionId];
  if (Handlers.empty() || Next >= Handlers.size()) {
    Next = 0;
    return EFI_NOT_FOUND;
  }
  *Handler = Handlers[Next++];
  // The handler is already stored at this point, so a caller must use it although EFI_VOLUME_FULL
  // is an error code.
  if (Next < Handlers.size()) {
    return EFI_VOLUME_FULL;
  }
  Next = 0;
  return EFI_SUCCESS;
}

SetupDefaultsDouble::SetupDefaultsDouble() : Previous(Active) {
  Interface = {DefaultsThunk<Action::ApplyFactory>, DefaultsThunk<Action::ApplyCustom>,
               DefaultsThunk<Action::SaveCustom>, DefaultsThunk<Action::RestoreSecurity>};
  Active = this;
}
SetupDefaultsDouble::~SetupDefaultsDouble() {
  if (Active == this) {
    Active = Previous;
  }
}
void SetupDefaultsDouble::Install(DxeCore &Core) {
  if (Present) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &SetupDefaultsProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
  }
}

// A null request is logged with both kinds as 0, and so is a null Info for its own kind. The entry
// is added before the hook runs, so the hook finds its own call in Calls.
EFI_STATUS SetupDefaultsDouble::Record(Action What, DefaultsRequest *Request) {
  Call Entry{What, 0, 0};
  if (Request != nullptr) {
    Entry.RequestKind = Request->Kind;
    Entry.InfoKind = Request->Info == nullptr ? 0 : Request->Info->Kind;
  }
  Calls.push_back(Entry);
  if (OnCall) {
    OnCall(What);
  }
  // Read after the hook, which can therefore still set the status of this very call. The other
  // three actions succeed regardless.
  return What == Action::RestoreSecurity ? RestoreSecurityStatus : EFI_SUCCESS;
}

SetupExitDouble::SetupExitDouble() : Previous(Active) {
  Interface = {SaveAndExitThunk, PrepareRestartThunk};
  Active = this;
}
SetupExitDouble::~SetupExitDouble() {
  if (Active == this) {
    Active = Previous;
  }
}
void SetupExitDouble::Install(DxeCore &Core) {
  if (Present) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &SetupExitProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
  }
}

// The counter already includes this call when the hook runs, and the answer is read afterwards, so
// the hook can change it.
BOOLEAN SetupExitDouble::SaveAndExit() {
  SaveAndExitCalls++;
  if (OnSaveAndExit) {
    OnSaveAndExit();
  }
  return SaveAndExitAnswer;
}

BOOLEAN SetupExitDouble::PrepareRestart() {
  PrepareRestartCalls++;
  return PrepareRestartAnswer;
}

}  // namespace platform
