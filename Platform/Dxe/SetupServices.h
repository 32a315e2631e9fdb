// Stand-ins for the platform modules around the setup driver's question
// handlers: the question-handler registry, the setup-defaults service and
// the setup-exit service. Each records its calls; each can be left out.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/SetupHandlers.h>

#include <functional>
#include <map>
#include <vector>

#include "DxeCore.h"

namespace platform {

// Keeps handlers per question id in registration order and hands them out
// one per GetQuestionHandler call: EFI_VOLUME_FULL while more follow,
// EFI_SUCCESS with the last, EFI_NOT_FOUND for an id without handlers.
class QuestionHandlerRegistryDouble {
 public:
  QuestionHandlerRegistryDouble();
  ~QuestionHandlerRegistryDouble();
  void Install(DxeCore &Core);

  bool Present = true;
  std::vector<std::pair<UINTN, QUESTION_HANDLER>> Registrations;  // in call order
  BoundedLog<UINTN> Lookups;                                      // ids asked for, in call order
  static QuestionHandlerRegistryDouble *Active;

  EFI_STATUS Register(UINTN QuestionId, QUESTION_HANDLER Handler);
  EFI_STATUS Get(UINTN QuestionId, QUESTION_HANDLER *Handler);
  std::vector<QUESTION_HANDLER> HandlersOf(UINTN QuestionId) const;

 private:
  QUESTION_HANDLER_REGISTRY_PROTOCOL Interface{};
  std::map<UINTN, UINTN> Cursor;  // next handler to hand out, per id
  QuestionHandlerRegistryDouble *Previous = nullptr;
};

class SetupDefaultsDouble {
 public:
  enum class Action { ApplyFactory, ApplyCustom, SaveCustom, RestoreSecurity };
  struct Call {
    Action What;
    UINT8 RequestKind;  // first byte of the request
    UINT32 InfoKind;    // first field of the request's info record
  };
  SetupDefaultsDouble();
  ~SetupDefaultsDouble();
  void Install(DxeCore &Core);

  bool Present = true;
  EFI_STATUS RestoreSecurityStatus = EFI_SUCCESS;
  BoundedLog<Call> Calls;
  std::function<void(Action)> OnCall;
  static SetupDefaultsDouble *Active;

  EFI_STATUS Record(Action What, DefaultsRequest *Request);

 private:
  SETUP_DEFAULTS_PROTOCOL Interface{};
  SetupDefaultsDouble *Previous = nullptr;
};

class SetupExitDouble {
 public:
  SetupExitDouble();
  ~SetupExitDouble();
  void Install(DxeCore &Core);

  bool Present = true;
  BOOLEAN SaveAndExitAnswer = TRUE;
  BOOLEAN PrepareRestartAnswer = TRUE;
  UINTN SaveAndExitCalls = 0;
  UINTN PrepareRestartCalls = 0;
  // Runs at every SaveAndExit before it answers (the platform saves the
  // browser's changes there).
  std::function<void()> OnSaveAndExit;
  static SetupExitDouble *Active;

  BOOLEAN SaveAndExit();
  BOOLEAN PrepareRestart();

 private:
  SETUP_EXIT_PROTOCOL Interface{};
  SetupExitDouble *Previous = nullptr;
};

}  // namespace platform
