// The data side of the emulated forms browser: the formsets it has open,
// their variable stores as the form packages declare them, and the pending
// (uncommitted) copy of every store. Opening a formset loads each store
// through its driver's ExtractConfig; BrowserCallback reads and replaces the
// pending copies; a save hands every pending copy back through the driver's
// RouteConfig; discarding drops them. No page is drawn.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Protocol/FormBrowser2.h>

#include <optional>
#include <string>
#include <vector>

#include "DxeCore.h"
#include "HiiConfigRouting.h"
#include "HiiDatabase.h"

namespace platform {

struct BrowserStore {
  EFI_GUID Guid;
  UINT16 Id;
  UINT16 Size;
  std::string Name;           // ASCII, as the form package declares it
  EFI_STATUS LoadStatus;      // what the driver's ExtractConfig gave
  std::vector<UINT8> Pending; // empty when the store could not be loaded
  std::vector<UINT8> Loaded;  // the copy as loaded or last saved
};

// A question of a form package, as the callback path needs it.
struct BrowserQuestion {
  EFI_QUESTION_ID Id;
  UINT16 FormId;  // the form that holds it
  UINT8 Opcode;
  UINT16 VarStoreId;
  UINT16 Offset;  // in the store
  UINT8 Flags;    // EFI_IFR_FLAG_CALLBACK is 0x04
  UINT8 Width;    // bytes of the value in the store; 0 without storage
  UINT8 Type;     // EFI_IFR_TYPE_* of the value handed to the callback
  // The values a user can give it: a one-of's options; a numeric's range
  // and step (a step of 0 or 1 takes every value in the range).
  std::vector<UINT64> Options;
  UINT64 Minimum = 0, Maximum = 0, Step = 0;
};

// One Callback call the browser made.
struct BrowserCallbackCall {
  EFI_QUESTION_ID Id;
  EFI_BROWSER_ACTION Action;
  EFI_STATUS Status;
  EFI_BROWSER_ACTION_REQUEST Request;
};

// The name of a browser action as the front end prints it ("changing",
// "changed", "retrieve", "form-open", "form-close", "submitted",
// "default-standard"; another value in hex).
std::string BrowserActionName(EFI_BROWSER_ACTION Action);
// Whether the browser acts on the request a callback handed back: only a
// CHANGING or CHANGED callback that succeeded asks the browser for anything.
bool RequestHonoured(const BrowserCallbackCall &Call);

struct BrowserFormSet {
  EFI_HII_HANDLE Handle;
  EFI_GUID FormSetGuid;
  EFI_HANDLE DriverHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access;
  std::vector<UINT8> Path;  // device path of the driver handle
  std::vector<BrowserStore> Stores;
  std::vector<BrowserQuestion> Questions;
};

// One RouteConfig call of a save.
struct BrowserSubmission {
  std::string Store;
  EFI_STATUS Status;
};

class FormBrowser {
 public:
  FormBrowser(DxeCore &Core, HiiDatabase &Hii, HiiConfigRouting &Routing);
  ~FormBrowser();
  FormBrowser(const FormBrowser &) = delete;
  FormBrowser &operator=(const FormBrowser &) = delete;

  EFI_FORM_BROWSER2_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install();

  // Opens the formset of a package list: reads its buffer stores from the
  // form package and loads each. EFI_NOT_FOUND when the handle has no form
  // package, or no configuration access on its driver handle.
  EFI_STATUS Open(EFI_HII_HANDLE Handle);
  // Routes every loaded store of every open formset, in order; the first
  // failure is returned, the others are still tried.
  EFI_STATUS Save();
  // Drops every pending copy and closes the formsets.
  void Discard();
  // Puts every pending copy back to its loaded value (formsets stay open).
  void DiscardChanges();

  // ---- the callback path (FormBrowserCallbacks.cpp) -------------------------
  // The questions a form package declares, in order.
  static std::vector<BrowserQuestion> DeclaredQuestions(const std::vector<UINT8> &FormPackage);
  // The open formset that declares the question (the first, or In when
  // given and it declares it), or NULL.
  BrowserFormSet *OwnerOf(EFI_QUESTION_ID Id, const BrowserQuestion **Question = nullptr,
                          BrowserFormSet *In = nullptr);
  // Why a user could not give the question Value (not one of its options,
  // outside its range or step, a checkbox other than 0 or 1, wider than the
  // question); nothing when the value is one the browser takes.
  static std::optional<std::string> RefusedValue(const BrowserQuestion &Question, UINT64 Value);
  // Stores Value in the question's pending copy (in the formset In, when
  // given). EFI_NOT_FOUND for a question no open formset declares or whose
  // store is not loaded; EFI_INVALID_PARAMETER for a value RefusedValue
  // refuses.
  EFI_STATUS SetQuestionValue(EFI_QUESTION_ID Id, UINT64 Value, BrowserFormSet *In = nullptr);
  // What the user's change of a question makes the browser do: the CHANGING
  // callback, then, unless that refused the change, the CHANGED callback, in
  // the formset that owns it. EFI_NOT_FOUND when no open formset declares
  // the question, EFI_UNSUPPORTED when it has no callback flag; else the
  // status of the last callback. A callback's action request to submit or
  // discard is carried out.
  EFI_STATUS ChangeQuestion(EFI_QUESTION_ID Id, BrowserFormSet *In = nullptr);
  // One callback of an action for a question id on a formset's configuration
  // access, whether or not its forms declare the question. The value handed
  // over is the question's pending value, or Proposed (a CHANGING callback
  // before the change); Returned receives the value as the driver left it.
  EFI_STATUS CallbackOn(BrowserFormSet &FormSet, EFI_QUESTION_ID Id, EFI_BROWSER_ACTION Action,
                        const UINT64 *Proposed = nullptr, EFI_IFR_TYPE_VALUE *Returned = nullptr);
  // The callbacks a form's callback questions get, in form order: FORM_OPEN
  // for each, then RETRIEVE for each, when the form is shown; FORM_CLOSE
  // when it is left.
  void OpenFormCallbacks(BrowserFormSet &FormSet, UINT16 FormId);
  void CloseFormCallbacks(BrowserFormSet &FormSet, UINT16 FormId);
  // Routes every store (Save) and, when all were taken, sends SUBMITTED to
  // every callback question of the open formsets.
  EFI_STATUS Submit();
  BoundedLog<BrowserCallbackCall> Callbacks;
  std::vector<BrowserFormSet> &OpenFormSets() { return Open_; }

  const std::vector<BrowserFormSet> &FormSets() const { return Open_; }
  std::vector<BrowserFormSet> &FormSets() { return Open_; }
  BrowserStore *FindStore(const EFI_GUID &Guid, const std::u16string &Name);
  const BoundedLog<BrowserSubmission> &Submissions() const { return Submitted; }

  // The variable stores a form package declares, in order.
  static std::vector<BrowserStore> DeclaredStores(const std::vector<UINT8> &FormPackage);

  EFI_STATUS BrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                             const EFI_GUID *VariableGuid, const CHAR16 *VariableName);
  UINTN CallbackCalls = 0;

  static FormBrowser &Active();

  // A variable declared by several open formsets is one setting: a change of
  // one formset's pending copy goes into the others, so that a save, which
  // routes every copy, does not write an unchanged copy over the change.
  void ShareChange(const BrowserStore &Changed);

 private:
  struct Wrapper {
    EFI_FORM_BROWSER2_PROTOCOL Interface;
    FormBrowser *Owner;
  };
  void Load(BrowserFormSet &FormSet, BrowserStore &Store);
  DxeCore &Core;
  HiiDatabase &Hii;
  HiiConfigRouting &Routing;
  Wrapper Instance{};
  std::vector<BrowserFormSet> Open_;
  BoundedLog<BrowserSubmission> Submitted;
  FormBrowser *Previous;
};

}  // namespace platform
