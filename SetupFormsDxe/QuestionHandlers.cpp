// The browser's Callback and the question handlers behind it. Callback
// registers the driver's handlers with the platform's question-handler
// registry once, then hands each change (CHANGED) to whatever handlers the
// registry keeps for the question id, in order.
#include <Guid/VariableNamespaces.h>
#include <SetupVariables/SetupStores.h>

#include "ConfigAccess.h"
#include "ConfigStrings.h"
#include "Dialogs.h"
#include "QuestionHandlers.h"

// Answers setup-page questions: each handler checks the question id, does its work through
// dialogs, CMOS, platform protocols or launched images, and returns a status or resets the
// machine. Callback registers the table's rows, packs its arguments into a context and runs what
// the registry returns for the id. The two globals here track separate things: whether the rows
// were registered, and the registry pointer cached for lookups. Several handlers end in ColdReset
// and then never return to the browser.
UINT8 HandlersRegistered = 0;
QUESTION_HANDLER_REGISTRY_PROTOCOL *QuestionHandlerRegistry = nullptr;

namespace {

SETUP_DEFAULTS_PROTOCOL *SetupDefaults() {
  void *Interface = nullptr;
  return DriverBootServices->LocateProtocol(&SetupDefaultsProtocolGuid, nullptr, &Interface) == EFI_SUCCESS
             ? static_cast<SETUP_DEFAULTS_PROTOCOL *>(Interface)
             : nullptr;
}

SETUP_EXIT_PROTOCOL *SetupExit() {
  void *Interface = nullptr;
  return DriverBootServices->LocateProtocol(&SetupExitProtocolGuid, nullptr, &Interface) == EFI_SUCCESS
             ? static_cast<SETUP_EXIT_PROTOCOL *>(Interface)
             : nullptr;
}

// Each caller of the defaults service has its request of its own; the
// request and the shared info record are filled anew before every call.
DefaultsRequestInfo DefaultsInfo;
DefaultsRequest SaveCustomRequest;
DefaultsRequest ApplyCustomRequest;
DefaultsRequest ApplyFactoryRequest;
DefaultsRequest RestoreSecurityRequest;

// The request holds a pointer to DefaultsInfo, so both have static storage and stay valid after
// the handler returns. All requests share that one record, and filling one request also resets
// what the others point to.
DefaultsRequest *FreshRequest(DefaultsRequest *Request) {
  DefaultsInfo = {4, 0, 0};
  ZeroBytes(Request, sizeof(*Request));
  Request->Kind = 1;
  Request->Info = &DefaultsInfo;
  return Request;
}

[[noreturn]] void ColdReset() {
  DriverRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // Keeps the noreturn promise even if ResetSystem comes back. Handlers that end in ColdReset rely
  // on it, as they have no return statement after the call.
  for (;;) {
  }
}

// A null context matches no id, so a handler that starts with this test can use Context freely
// afterwards.
bool IsFor(const QuestionCallbackContext *Context, EFI_QUESTION_ID Id) {
  return Context != nullptr && Context->QuestionId == Id;
}

constexpr UINT8 CMOS_BOOT_FLAGS = 0x6B;  // bit 0: fast boot
constexpr UINT8 CMOS_RESTART_REQUEST = 0x6C;
constexpr UINT8 CMOS_RESTART_TARGET = 0x6D;
constexpr UINT8 CMOS_RESTART_ARGUMENT = 0x6E;
constexpr UINT8 CMOS_RESTART_OPTION_ROM_MANAGER = 0x0D;

// Passes the same index for the cell and for the checksum test. The cells named above, 0x6B to
// 0x6E, lie past the summed range ending at 0x5D, so writing them leaves the stored sum alone.
void WriteCmos(UINT8 Index, UINT8 Value) { WriteCmosByte(Index, &Value, Index); }

// ---- the handlers ------------------------------------------------------------------

EFI_STATUS EFIAPI RunDiagnostics(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1001)) {
    return EFI_INVALID_PARAMETER;
  }
  // The largest mode must be set before the application starts, and 1024 by 768 is selected only
  // after LaunchFullScreenApp returns. The screen is cleared after each switch.
  SelectLargestVideoMode();
  DriverSystemTable->ConOut->ClearScreen(DriverSystemTable->ConOut);
  LaunchFullScreenApp();
  SelectVideoMode1024x768();
  DriverSystemTable->ConOut->ClearScreen(DriverSystemTable->ConOut);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI StartFirmwareUpdate(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1002)) {
    return EFI_INVALID_PARAMETER;
  }
  // The first option byte is 0x17 and the other 23 are zero. The load status is dropped, so the
  // browser gets EFI_SUCCESS even when the application could not be started.
  UINT8 Options[24] = {0x17};
  EFI_HANDLE Image = nullptr;
  (void)LoadAndStartFvFile(&FirmwareUpdateAppFileGuid, Options, sizeof(Options), &Image);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SaveCustomDefaults(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1003)) {
    return EFI_INVALID_PARAMETER;
  }
  LIST_ENTRY *Stores = CollectVarStores();
  // The list is circular and ends when the walk comes back to its head, which is not an entry. A
  // null list, meaning the head could not be allocated, skips the loop.
  for (LIST_ENTRY *Link = Stores == nullptr ? nullptr : Stores->ForwardLink; Link != nullptr && Link != Stores;
       Link = Link->ForwardLink) {
    // The cast holds because Link is the first member of VarStoreEntry, which the header asserts.
    auto *Store = reinterpret_cast<VarStoreEntry *>(Link);
    auto *Data = static_cast<UINT8 *>(AllocZeroed(Store->Size));
    CHAR16 *Name = MakeCustomBsName(Store->Name);
    // A store is saved only if both allocations and the browser read succeed; otherwise it is
    // skipped and the rest are still saved. Both buffers belong to this pass and are freed either
    // way.
    if (Data != nullptr && Name != nullptr && GetBrowserStore(&Store->Guid, Store->Name, Store->Size, Data)) {
      (void)DriverRuntimeServices->SetVariable(Name, &Store->Guid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Store->Size,
                                               Data);
    }
    FreeAndClear(&Data);
    FreeAndClear(&Name);
  }
  FreeVarStoreList(Stores);
  if (SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults()) {
    (void)Defaults->SaveCustomDefaults(FreshRequest(&SaveCustomRequest));
  }
  return EFI_SUCCESS;
}

// The reset follows whether or not the service exists or succeeds, so an accepted call never
// returns.
EFI_STATUS EFIAPI ApplyCustomDefaultsAndExit(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1004)) {
    return EFI_INVALID_PARAMETER;
  }
  if (SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults()) {
    (void)Defaults->ApplyCustomDefaults(FreshRequest(&ApplyCustomRequest));
  }
  ColdReset();
}

EFI_STATUS EFIAPI ApplyFactoryDefaultsAndExit(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1005)) {
    return EFI_INVALID_PARAMETER;
  }
  if (SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults()) {
    (void)Defaults->ApplyFactoryDefaults(FreshRequest(&ApplyFactoryRequest));
  }
  ColdReset();
}

// Serves two question ids. A failed password check still returns EFI_SUCCESS, with nothing
// changed. Unlike the two handlers above, it resets only when the service reports success;
// otherwise control goes back to the browser.
EFI_STATUS EFIAPI RestoreSecurityDefaults(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x201C) && !IsFor(Context, 0x201D)) {
    return EFI_INVALID_PARAMETER;
  }
  if (!VerifyAdminPassword()) {
    return EFI_SUCCESS;
  }
  // Runs before the defaults service is even looked up, so it takes effect also when that service
  // is missing or fails.
  ApplyPendingPasswords(0);
  SETUP_DEFAULTS_PROTOCOL *Defaults = SetupDefaults();
  if (Defaults != nullptr && Defaults->RestoreSecurityDefaults(FreshRequest(&RestoreSecurityRequest)) == EFI_SUCCESS) {
    ColdReset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI IgnoreChangesAndExit(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1006)) {
    return EFI_INVALID_PARAMETER;
  }
  // Pending passwords are dealt with before the reset, as nothing after ColdReset runs. No
  // variable store is written by this handler itself.
  ApplyPendingPasswords(0);
  ColdReset();
}

EFI_STATUS EFIAPI SaveChangesAndExit(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x1007)) {
    return EFI_INVALID_PARAMETER;
  }
  SETUP_EXIT_PROTOCOL *Exit = SetupExit();
  // A zero answer from SaveAndExit, or no exit service, keeps the user in setup with no reset.
  if (Exit != nullptr && Exit->SaveAndExit(Exit)) {
    ColdReset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI EditTag(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x2000) && !IsFor(Context, 0x2005)) {
    return EFI_INVALID_PARAMETER;
  }
  // Both ids share this handler, and the id itself tells EditTagField which field to edit.
  return EditTagField(Context->QuestionId);
}

// The password names live in the driver's writable data: the dialogs take a
// CHAR16 * they may hand on.
CHAR16 AdminPasswordName[] = u"AdminPW";
CHAR16 PowerOnPasswordName[] = u"PowerOnPW";

EFI_STATUS EFIAPI CreatePassword(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x2027) && !IsFor(Context, 0x2028)) {
    return EFI_INVALID_PARAMETER;
  }
  // Any result but EFI_SUCCESS from the jumper check refuses the request before a dialog opens.
  // ChangePassword makes no such check of its own.
  if (CheckClearPasswordJumper() != EFI_SUCCESS) {
    return EFI_INVALID_PARAMETER;
  }
  return CreatePasswordDialog(Context->QuestionId == 0x2027 ? AdminPasswordName : PowerOnPasswordName);
}

EFI_STATUS EFIAPI ChangePassword(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x2015) && !IsFor(Context, 0x2014)) {
    return EFI_INVALID_PARAMETER;
  }
  // Here the higher id, 0x2015, is the administrator password and 0x2014 the power-on one, the
  // reverse of the order in CreatePassword.
  return ChangePasswordDialog(Context->QuestionId == 0x2015 ? AdminPasswordName : PowerOnPasswordName);
}

EFI_STATUS EFIAPI EditFeature(QuestionCallbackContext *Context) {
  return IsFor(Context, 0x1008) ? EditFeatureByte() : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI EditBuild(QuestionCallbackContext *Context) {
  return IsFor(Context, 0x1009) ? EditBuildId() : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI EditMud(QuestionCallbackContext *Context) {
  // Accepts the five consecutive ids 0x100A to 0x100E. Each also needs its own row in the table,
  // so a wider range means changes in both places.
  if (Context == nullptr || Context->QuestionId < 0x100A || Context->QuestionId > 0x100E) {
    return EFI_INVALID_PARAMETER;
  }
  return EditMudField(Context->QuestionId);
}

EFI_STATUS EFIAPI ClearOptionRomLaunchPolicy(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x3001)) {
    return EFI_INVALID_PARAMETER;
  }
  // Clears bit 0 only, the same bit MirrorFastBoot maintains: 0x85 becomes 0x84, and 0x84 stays as
  // it is.
  WriteCmos(CMOS_BOOT_FLAGS, static_cast<UINT8>(ReadCmosByte(CMOS_BOOT_FLAGS) & ~1u));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RestartIntoOptionRomManager(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0xF001)) {
    return EFI_INVALID_PARAMETER;
  }
  SETUP_EXIT_PROTOCOL *Exit = SetupExit();
  // The restart cells are written only after PrepareRestart agrees, and all three before the
  // reset. If it declines, CMOS is untouched and setup goes on.
  if (Exit != nullptr && Exit->PrepareRestart()) {
    WriteCmos(CMOS_RESTART_TARGET, CMOS_RESTART_OPTION_ROM_MANAGER);
    WriteCmos(CMOS_RESTART_REQUEST, 0x00);
    WriteCmos(CMOS_RESTART_ARGUMENT, 0x00);
    ColdReset();
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MirrorFastBoot(QuestionCallbackContext *Context) {
  if (!IsFor(Context, 0x3002)) {
    return EFI_INVALID_PARAMETER;
  }
  KV_BootOptions Options{};
  // Without the store's current contents there is nothing to mirror, so the handler leaves before
  // touching CMOS.
  if (!GetBrowserStore(&SetupVarGuid, u"KV_BootOptions", sizeof(Options), reinterpret_cast<UINT8 *>(&Options))) {
    return EFI_NOT_FOUND;
  }
  UINT8 Flags = ReadCmosByte(CMOS_BOOT_FLAGS);
  // Only the value 1 sets the bit; every other value clears it. The other seven bits are kept:
  // 0x82 becomes 0x83 when FastBoot is 1 and stays 0x82 when it is 0 or 2.
  Flags = Options.FastBoot == 1 ? static_cast<UINT8>(Flags | 1u) : static_cast<UINT8>(Flags & ~1u);
  WriteCmos(CMOS_BOOT_FLAGS, Flags);
  return EFI_SUCCESS;
}

}  // namespace

// Registered in this order.
const QuestionHandlerRow QuestionHandlerTable[] = {
    {0x1001, RunDiagnostics},
    {0x1002, StartFirmwareUpdate},
    {0x1003, SaveCustomDefaults},
    {0x1004, ApplyCustomDefaultsAndExit},
    {0x1005, ApplyFactoryDefaultsAndExit},
    {0x201C, RestoreSecurityDefaults},
    {0x201D, RestoreSecurityDefaults},
    {0x1006, IgnoreChangesAndExit},
    {0x1007, SaveChangesAndExit},
    {0x2000, EditTag},
    {0x2005, EditTag},
    {0x2027, CreatePassword},
    {0x2028, CreatePassword},
    {0x2015, ChangePassword},
    {0x2014, ChangePassword},
    {0x3001, ClearOptionRomLaunchPolicy},
    {0xF001, RestartIntoOptionRomManager},
    {0x3002, MirrorFastBoot},
    {0x1008, EditFeature},
    {0x1009, EditBuild},
    {0x100A, EditMud},
    {0x100B, EditMud},
    {0x100C, EditMud},
    {0x100D, EditMud},
    {0x100E, EditMud},
};
// Taken from the table, so a new row is registered without a change here. The extern declarations
// in the header give both constants external linkage, which a namespace-scope const would
// otherwise lack.
const UINTN QuestionHandlerCount = sizeof(QuestionHandlerTable) / sizeof(QuestionHandlerTable[0]);

// The settings whose handler copies the saved value outside the store.
const EFI_QUESTION_ID MirroredOnSubmit[] = {0x3002};
const UINTN MirroredOnSubmitCount = sizeof(MirroredOnSubmit) / sizeof(MirroredOnSubmit[0]);

BOOLEAN DispatchesAction(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId) {
  if (Action == EFI_BROWSER_ACTION_CHANGED) {
    return TRUE;
  }
  if (Action == EFI_BROWSER_ACTION_SUBMITTED) {
    for (UINTN Index = 0; Index < MirroredOnSubmitCount; Index++) {
      if (MirroredOnSubmit[Index] == QuestionId) {
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The two are cleared together, so the next Callback registers every row again and looks the
// registry up anew.
void ResetQuestionHandlerState() {
  HandlersRegistered = 0;
  QuestionHandlerRegistry = nullptr;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  if (HandlersRegistered == 0) {
    void *Interface = nullptr;
    if (DriverBootServices->LocateProtocol(&QuestionHandlerRegistryProtocolGuid, nullptr, &Interface) ==
            EFI_SUCCESS &&
        Interface != nullptr) {
      HandlersRegistered = 1;
      auto *Registry = static_cast<QUESTION_HANDLER_REGISTRY_PROTOCOL *>(Interface);
      for (UINTN Row = 0; Row < QuestionHandlerCount; Row++) {
        (void)Registry->RegisterQuestionHandler(static_cast<UINTN>(QuestionHandlerTable[Row].QuestionId),
                                                QuestionHandlerTable[Row].Handler);
      }
    }
  }

  // A question's handler runs once per change: on CHANGED, when the
  // browser's pending copy already holds the new value. Every other action
  // (CHANGING, form open and close, retrieve, defaults) is left to the
  // browser. The one exception is SUBMITTED for the settings that a handler
  // mirrors outside the variable store ("Fast Boot" into CMOS): a value that
  // reached the store without a CHANGED callback (defaults, then a save)
  // is mirrored when it is saved.
  if (!DispatchesAction(Action, QuestionId)) {
    return EFI_UNSUPPORTED;
  }

  UINT8 TextMode = 0;
  UINTN TextModeSize = sizeof(TextMode);
  if (DriverRuntimeServices->GetVariable(u"KV_IsTextModeUefiDriver", &SetupVarGuid, nullptr, &TextModeSize,
                                         &TextMode) == EFI_SUCCESS &&
      TextMode != 0) {
    return EFI_UNSUPPORTED;
  }

  QuestionCallbackContext Context;
  ZeroBytes(&Context, sizeof(Context));
  Context.This = This;
  Context.Action = Action;
  Context.QuestionId = QuestionId;
  Context.Type = Type;
  Context.Value = Value;
  Context.ActionRequest = ActionRequest;

  if (QuestionHandlerRegistry == nullptr) {
    void *Interface = nullptr;
    EFI_STATUS Status = DriverBootServices->LocateProtocol(&QuestionHandlerRegistryProtocolGuid, nullptr, &Interface);
    if (Status != EFI_SUCCESS) {
      return Status;
    }
    if (Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    QuestionHandlerRegistry = static_cast<QUESTION_HANDLER_REGISTRY_PROTOCOL *>(Interface);
  }

  EFI_STATUS Result = EFI_SUCCESS;
  EFI_STATUS Lookup;
  // A registry that keeps answering EFI_VOLUME_FULL still ends after
  // QUESTION_HANDLERS_PER_ID_LIMIT handlers; a NULL handler is not called.
  UINTN Calls = 0;
  do {
    QUESTION_HANDLER Handler = nullptr;
    Lookup = QuestionHandlerRegistry->GetQuestionHandler(QuestionId, &Handler);
    if ((Lookup == EFI_SUCCESS || Lookup == EFI_VOLUME_FULL) && Handler != nullptr) {
      Result = Handler(&Context);
    }
  } while (Lookup == EFI_VOLUME_FULL && ++Calls < QUESTION_HANDLERS_PER_ID_LIMIT);
  return Result;
}
