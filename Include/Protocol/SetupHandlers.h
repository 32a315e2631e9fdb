// Other platform modules around the setup pages' question handlers: the
// registry that keeps the handlers of every question id, the setup-defaults
// service and the setup-exit service; and the record a handler receives.
#pragma once

#include "HiiConfigAccess.h"

constexpr EFI_GUID QuestionHandlerRegistryProtocolGuid = {
    0xEE63CE96, 0xB809, 0x41D5, {0xAB, 0x97, 0xFC, 0x97, 0x8D, 0xA5, 0x26, 0xF0}};
constexpr EFI_GUID SetupDefaultsProtocolGuid = {
    0xB62097BB, 0x458D, 0x48FE, {0xB1, 0x0E, 0x17, 0x73, 0xB0, 0x43, 0x5B, 0x52}};
constexpr EFI_GUID SetupExitProtocolGuid = {
    0x6CA54068, 0x7482, 0x4AD6, {0xA4, 0x57, 0x54, 0x2D, 0x32, 0x7B, 0x48, 0x37}};

#pragma pack(push, 1)
// The browser's arguments of one callback, packed for the handlers.
struct QuestionCallbackContext {
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *This;
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE *Value;
  EFI_BROWSER_ACTION_REQUEST *ActionRequest;
};
#pragma pack(pop)
#if defined(__x86_64__)
static_assert(sizeof(QuestionCallbackContext) == 35);
static_assert(OFFSET_OF(QuestionCallbackContext, QuestionId) == 16);
static_assert(OFFSET_OF(QuestionCallbackContext, Type) == 18);
static_assert(OFFSET_OF(QuestionCallbackContext, Value) == 19);
static_assert(OFFSET_OF(QuestionCallbackContext, ActionRequest) == 27);
#endif

using QUESTION_HANDLER = EFI_STATUS(EFIAPI *)(QuestionCallbackContext *Context);

struct QUESTION_HANDLER_REGISTRY_PROTOCOL {
  EFI_STATUS(EFIAPI *RegisterQuestionHandler)(UINTN QuestionId, QUESTION_HANDLER Handler);
  void *Reserved;  // member 1, not called by the setup driver
  // EFI_SUCCESS: Handler is the last one for the id; EFI_VOLUME_FULL: more
  // follow, call again; anything else: no (further) handler.
  EFI_STATUS(EFIAPI *GetQuestionHandler)(UINTN QuestionId, QUESTION_HANDLER *Handler);
};
static_assert(OFFSET_OF(QUESTION_HANDLER_REGISTRY_PROTOCOL, GetQuestionHandler) == 2 * sizeof(void *));

struct DefaultsRequestInfo {
  UINT32 Kind;  // 4
  UINT32 Reserved;
  UINT64 Reserved2;
};
static_assert(sizeof(DefaultsRequestInfo) == 16);

struct DefaultsRequest {
  UINT8 Kind;  // 1
  UINT8 Reserved[7];
  DefaultsRequestInfo *Info;
};
#if defined(__x86_64__)
static_assert(sizeof(DefaultsRequest) == 16);
static_assert(OFFSET_OF(DefaultsRequest, Info) == 8);
#endif

using SETUP_DEFAULTS_ACTION = EFI_STATUS(EFIAPI *)(DefaultsRequest *Request);

struct SETUP_DEFAULTS_PROTOCOL {
  SETUP_DEFAULTS_ACTION ApplyFactoryDefaults;
  SETUP_DEFAULTS_ACTION ApplyCustomDefaults;
  SETUP_DEFAULTS_ACTION SaveCustomDefaults;
  SETUP_DEFAULTS_ACTION RestoreSecurityDefaults;
};
static_assert(sizeof(SETUP_DEFAULTS_PROTOCOL) == 4 * sizeof(void *));

struct SETUP_EXIT_PROTOCOL {
  BOOLEAN(EFIAPI *SaveAndExit)(SETUP_EXIT_PROTOCOL *This);
  BOOLEAN(EFIAPI *PrepareRestart)();
};
static_assert(sizeof(SETUP_EXIT_PROTOCOL) == 2 * sizeof(void *));
