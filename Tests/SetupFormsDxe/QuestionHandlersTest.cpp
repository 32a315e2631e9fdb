// The browser's Callback: handler registration and dispatch through the
// question-handler registry, and the driver's handlers.
#include <SetupFormsDxe/ConfigAccess.h>
#include <SetupFormsDxe/Dialogs.h>
#include <SetupFormsDxe/QuestionHandlers.h>
#include <SetupVariables/SetupStores.h>

#include "ConfigFixture.h"
#include "IfrBuilder.h"

namespace {

using Action = platform::SetupDefaultsDouble::Action;

// Handlers of other modules, registered by the tests: each records its call
// and answers with its status.
std::vector<int> OtherCalls;
// Each pair of template arguments yields a separate plain function, which is what the registry
// stores. A null context is recorded as the negative number, so comparing with positive numbers
// also proves that a context was passed.
template <int Number, EFI_STATUS Status>
EFI_STATUS EFIAPI OtherHandler(QuestionCallbackContext *Context) {
  OtherCalls.push_back(Context == nullptr ? -Number : Number);
  return Status;
}

class QuestionHandlersTest : public ConfigFixture {
 protected:
  void SetUp() override {
    // The list is global, so calls recorded by an earlier test would otherwise remain in it.
    OtherCalls.clear();
    PutVariable(SetupVarGuid, u"KV_BootOptions", {0, 0, 0, 0, 0, 0}, 7);
  }

  // One callback, as the browser makes it, on a formset's configuration
  // access; nothing when the handler reset the system.
  std::optional<EFI_STATUS> Dispatch(EFI_QUESTION_ID Id, UINTN Row = MAIN_ROW,
                                     EFI_BROWSER_ACTION Action = EFI_BROWSER_ACTION_CHANGED) {
    EFI_IFR_TYPE_VALUE Value{};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    const EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = &SetupFormsPrivates[Row].ConfigAccess;
    try {
      EFI_STATUS Status = Access->Callback(Access, Action, Id, 0, &Value, &Request);
      EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE) << "a handler asked the browser for an action";
      return Status;
    } catch (const platform::ResetRequest &Request) {
      Reset = Request;
      return std::nullopt;
    }
  }
  bool ResetCold() const { return Reset && Reset->Type == EfiResetCold && Reset->Status == EFI_SUCCESS; }
  UINT16 CmosChecksum() const { return static_cast<UINT16>(Boot.Cmos.Bytes[0x5E] << 8 | Boot.Cmos.Bytes[0x5F]); }

  // Empty until a dispatch ends in a reset. Later dispatches do not clear it, so it holds the
  // latest reset of the test.
  std::optional<platform::ResetRequest> Reset;
};

TEST_F(QuestionHandlersTest, TheFirstCallbackRegistersTheTableOnceInOrder) {
  StartDriver();
  EXPECT_TRUE(Boot.HandlerRegistry.Registrations.empty()) << "registration waits for the first callback";
  // The id has no handler, so the call does nothing except trigger registration. The second call
  // shows that the table is not registered twice.
  EXPECT_EQ(Dispatch(0x7000), EFI_SUCCESS);
  EXPECT_EQ(Dispatch(0x7000), EFI_SUCCESS);
  ASSERT_EQ(Boot.HandlerRegistry.Registrations.size(), QuestionHandlerCount);
  for (UINTN Row = 0; Row < QuestionHandlerCount; Row++) {
    EXPECT_EQ(Boot.HandlerRegistry.Registrations[Row].first, QuestionHandlerTable[Row].QuestionId);
    EXPECT_EQ(Boot.HandlerRegistry.Registrations[Row].second, QuestionHandlerTable[Row].Handler);
  }
}

TEST_F(QuestionHandlersTest, WithoutTheRegistryEveryCallbackFailsAndRegistrationIsRetried) {
  Boot.HandlerRegistry.Present = false;
  StartDriver();
  EXPECT_EQ(Dispatch(0x1007), EFI_NOT_FOUND);
  // The second failure shows that the first attempt did not mark registration as done.
  EXPECT_EQ(Dispatch(0x1007), EFI_NOT_FOUND);
  EXPECT_EQ(Boot.Exit.SaveAndExitCalls, 0u);
  Boot.HandlerRegistry.Present = true;
  // The protocol appears after the driver has started. The next callback must look for it again,
  // register the whole table and then run the handler in the same call.
  Boot.HandlerRegistry.Install(Boot.Core);
  // A declined exit makes the handler return; an accepted one would reset and give no status to
  // compare.
  Boot.Exit.SaveAndExitAnswer = FALSE;
  EXPECT_EQ(Dispatch(0x1007), EFI_SUCCESS);
  EXPECT_EQ(Boot.HandlerRegistry.Registrations.size(), QuestionHandlerCount);
  EXPECT_EQ(Boot.Exit.SaveAndExitCalls, 1u);
}

TEST_F(QuestionHandlersTest, EveryHandlerOfAnIdRunsInTurnAndTheLastStatusIsReturned) {
  StartDriver();
  Boot.HandlerRegistry.Register(0x7001, OtherHandler<1, EFI_SUCCESS>);
  Boot.HandlerRegistry.Register(0x7003, OtherHandler<2, EFI_DEVICE_ERROR>);
  Boot.HandlerRegistry.Register(0x7003, OtherHandler<3, EFI_SUCCESS>);
  // Handler 2 fails with a device error, yet 3 and 4 still run, and the error is replaced by the
  // status of handler 4. A failure in the middle is therefore invisible to the browser.
  Boot.HandlerRegistry.Register(0x7003, OtherHandler<4, EFI_ACCESS_DENIED>);
  EXPECT_EQ(Dispatch(0x7001), EFI_SUCCESS);
  EXPECT_EQ(OtherCalls, (std::vector<int>{1}));
  OtherCalls.clear();
  EXPECT_EQ(Dispatch(0x7003), EFI_ACCESS_DENIED);
  EXPECT_EQ(OtherCalls, (std::vector<int>{2, 3, 4}));
  OtherCalls.clear();
  EXPECT_EQ(Dispatch(0x7002), EFI_SUCCESS) << "an id without handlers";
  EXPECT_TRUE(OtherCalls.empty());
}

// A handler runs once per change, on CHANGED; every other action is left to
// the browser, except SUBMITTED for "Fast Boot", whose CMOS copy follows the
// saved value.
TEST_F(QuestionHandlersTest, HandlersRunOnChangedAndTheFastBootMirrorOnSubmitted) {
  StartDriver();
  OpenFormSet(MAIN_ROW);
  Boot.HandlerRegistry.Register(0x7001, OtherHandler<1, EFI_SUCCESS>);
  struct Case {
    EFI_BROWSER_ACTION Action;
    bool Runs;          // the handlers of an ordinary id
    bool FastBootRuns;  // the Fast Boot mirror
  };
  const Case Cases[] = {
      {EFI_BROWSER_ACTION_CHANGING, false, false},     {EFI_BROWSER_ACTION_CHANGED, true, true},
      {EFI_BROWSER_ACTION_RETRIEVE, false, false},     {EFI_BROWSER_ACTION_FORM_OPEN, false, false},
      {EFI_BROWSER_ACTION_FORM_CLOSE, false, false},   {EFI_BROWSER_ACTION_SUBMITTED, false, true},
      {EFI_BROWSER_ACTION_DEFAULT_STANDARD, false, false}, {0x1001 /* manufacturing defaults */, false, false},
      {6, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Action);
    OtherCalls.clear();
    uint64_t Lookups = Boot.HandlerRegistry.Lookups.Recorded();
    EXPECT_EQ(Dispatch(0x7001, MAIN_ROW, C.Action), C.Runs ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(OtherCalls.size(), C.Runs ? 1u : 0u);
    UINTN Launches = Boot.FullScreenApp.Starts.size();
    EXPECT_EQ(Dispatch(0x1001, MAIN_ROW, C.Action), C.Runs ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(Boot.FullScreenApp.Starts.size(), Launches + (C.Runs ? 1 : 0)) << "diagnostics";
    Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending[2] = 1;
    Boot.Cmos.Bytes[0x6B] = 0x80;
    EXPECT_EQ(Dispatch(0x3002, MAIN_ROW, C.Action), C.FastBootRuns ? EFI_SUCCESS : EFI_UNSUPPORTED);
    EXPECT_EQ(Boot.Cmos.Bytes[0x6B], C.FastBootRuns ? 0x81 : 0x80);
    EXPECT_EQ(Boot.HandlerRegistry.Lookups.Recorded() - Lookups,
              (C.Runs ? 2u : 0u) + (C.FastBootRuns ? 1u : 0u)) << "the registry is not even asked";
  }
  EXPECT_EQ(Boot.HandlerRegistry.Registrations.size(), QuestionHandlerCount + 1) << "registered once, at the first call";
}

// A handler of another module that asks the browser for an action.
EFI_BROWSER_ACTION_REQUEST AskedRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
EFI_STATUS AskedStatus = EFI_SUCCESS;
EFI_STATUS EFIAPI RequestingHandler(QuestionCallbackContext *Context) {
  *Context->ActionRequest = AskedRequest;
  return AskedStatus;
}

// The browser acts on a request only after a CHANGING or CHANGED callback
// that succeeded; a request handed back with a failure, or from SUBMITTED,
// is not acted on.
TEST_F(QuestionHandlersTest, TheBrowserHonoursRequestsOfSuccessfulChanges) {
  StartDriver();
  OpenFormSet(ADVANCED_ROW);
  EXPECT_EQ(Dispatch(0x7000), EFI_SUCCESS);  // the driver's handlers first: this one answers last
  Boot.HandlerRegistry.Register(0x3002, RequestingHandler);
  struct Case {
    EFI_BROWSER_ACTION_REQUEST Request;
    EFI_STATUS Status;
    bool Saves, Discards;
  };
  const Case Cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_SUCCESS, true, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, EFI_SUCCESS, true, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_DEVICE_ERROR, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, EFI_SUCCESS, false, true},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, EFI_UNSUPPORTED, false, false},
      {EFI_BROWSER_ACTION_REQUEST_NONE, EFI_SUCCESS, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Request);
    AskedRequest = C.Request;
    AskedStatus = C.Status;
    uint64_t Submissions = Boot.Browser.Submissions().Recorded();
    ASSERT_EQ(Boot.Browser.SetQuestionValue(0x3002, 1), EFI_SUCCESS);
    EXPECT_EQ(Boot.ChangeQuestion(0x3002), C.Status);
    EXPECT_EQ(Boot.Browser.Submissions().Recorded() > Submissions, C.Saves);
    EXPECT_EQ(Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending[2], C.Discards ? 0 : 1);
    ASSERT_EQ(Boot.Browser.SetQuestionValue(0x3002, 0), EFI_SUCCESS);
    Boot.Browser.Save();
  }
  // SUBMITTED reaches the handlers of Fast Boot; their request is not acted
  // on (no second save from inside the first).
  AskedRequest = EFI_BROWSER_ACTION_REQUEST_SUBMIT;
  AskedStatus = EFI_SUCCESS;
  uint64_t Submissions = Boot.Browser.Submissions().Recorded();
  uint64_t Calls = Boot.Browser.Callbacks.Recorded();
  EXPECT_EQ(Boot.Browser.Submit(), EFI_SUCCESS);
  EXPECT_EQ(Boot.Browser.Submissions().Recorded() - Submissions, Boot.Browser.FormSets()[0].Stores.size());
  bool Submitted = false;
  for (const platform::BrowserCallbackCall &Call : Boot.Browser.Callbacks.Since(Calls)) {
    EXPECT_EQ(Call.Action, EFI_BROWSER_ACTION_SUBMITTED);
    Submitted = Submitted || (Call.Id == 0x3002 && Call.Status == EFI_SUCCESS);
  }
  EXPECT_TRUE(Submitted);
  AskedRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
}

// A registry that hands out more handlers than the driver takes for one id
// is cut off after QUESTION_HANDLERS_PER_ID_LIMIT of them; a NULL handler
// it hands out is passed over.
TEST_F(QuestionHandlersTest, TheRegistryIsCutOffAfterTheLimitAndNullHandlersArePassedOver) {
  StartDriver();
  struct Case {
    UINTN Registered;
    size_t Called;
  };
  const Case Cases[] = {{QUESTION_HANDLERS_PER_ID_LIMIT, QUESTION_HANDLERS_PER_ID_LIMIT},
                        {QUESTION_HANDLERS_PER_ID_LIMIT + 1, QUESTION_HANDLERS_PER_ID_LIMIT}};
  EFI_QUESTION_ID Id = 0x7010;
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Registered);
    OtherCalls.clear();
    for (UINTN Index = 0; Index < Each.Registered; Index++) {
      Boot.HandlerRegistry.Register(Id, OtherHandler<5, EFI_SUCCESS>);
    }
    uint64_t Before = Boot.HandlerRegistry.Lookups.Recorded();
    EXPECT_EQ(Dispatch(Id), EFI_SUCCESS);
    EXPECT_EQ(OtherCalls.size(), Each.Called);
    EXPECT_EQ(Boot.HandlerRegistry.Lookups.Recorded() - Before, Each.Called) << "no lookup past the limit";
    Id++;
  }

  // NULL first, while more follow, and NULL last, after a failing handler:
  // never called, and the last status of a handler that ran is the answer.
  OtherCalls.clear();
  Boot.HandlerRegistry.Registrations.emplace_back(0x7020, nullptr);
  Boot.HandlerRegistry.Register(0x7020, OtherHandler<6, EFI_SUCCESS>);
  Boot.HandlerRegistry.Register(0x7021, OtherHandler<7, EFI_ACCESS_DENIED>);
  Boot.HandlerRegistry.Registrations.emplace_back(0x7021, nullptr);
  EXPECT_EQ(Dispatch(0x7020), EFI_SUCCESS);
  EXPECT_EQ(Dispatch(0x7021), EFI_ACCESS_DENIED);
  EXPECT_EQ(OtherCalls, (std::vector<int>{6, 7}));
}

TEST_F(QuestionHandlersTest, TextModeTurnsEveryCallbackAwayButStillRegisters) {
  PutVariable(SetupVarGuid, u"KV_IsTextModeUefiDriver", {1}, 6);
  StartDriver();
  EXPECT_EQ(Dispatch(0x1007), EFI_UNSUPPORTED);
  EXPECT_EQ(Boot.Exit.SaveAndExitCalls, 0u);
  // Registration comes before the text-mode check, so the table is complete even though the
  // callback was refused.
  EXPECT_EQ(Boot.HandlerRegistry.Registrations.size(), QuestionHandlerCount);
  // Changing the variable takes effect on the next callback without a restart, so the driver must
  // not keep the value it read first.
  PutVariable(SetupVarGuid, u"KV_IsTextModeUefiDriver", {0}, 6);
  Boot.Exit.SaveAndExitAnswer = FALSE;
  EXPECT_EQ(Dispatch(0x1007), EFI_SUCCESS);
  EXPECT_EQ(Boot.Exit.SaveAndExitCalls, 1u);
}

TEST_F(QuestionHandlersTest, EachHandlerRefusesAMissingContextAndForeignIds) {
  StartDriver();
  for (UINTN Row = 0; Row < QuestionHandlerCount; Row++) {
    SCOPED_TRACE(QuestionHandlerTable[Row].QuestionId);
    EXPECT_EQ(QuestionHandlerTable[Row].Handler(nullptr), EFI_INVALID_PARAMETER);
    QuestionCallbackContext Context{};
    // An id outside the table. Handlers are called directly here, past the registry's matching, so
    // the refusal has to come from each handler's own check.
    Context.QuestionId = 0x7FFF;
    EXPECT_EQ(QuestionHandlerTable[Row].Handler(&Context), EFI_INVALID_PARAMETER);
  }
  EXPECT_FALSE(Reset);
  EXPECT_TRUE(Boot.Defaults.Calls.empty());
}

// The handlers that end in a reset, with the protocols they call present or
// not.
struct ExitCase {
  const char *Name;
  EFI_QUESTION_ID Id;
  bool DefaultsPresent;
  bool ExitPresent;
  // Given to both the save-and-exit question and the option ROM restart question, so one field
  // serves both kinds of row.
  BOOLEAN ExitAnswer;
  std::vector<Action> DefaultsCalls;
  bool Resets;
};

TEST_F(QuestionHandlersTest, ExitAndDefaultsHandlers) {
  // A missing defaults service does not stop the reset, whereas a missing exit service does. In
  // the rows without a reset the handler still returns success, so the browser is not told that
  // the service was missing or the user declined.
  const ExitCase Cases[] = {
      {"apply custom defaults", 0x1004, true, true, TRUE, {Action::ApplyCustom}, true},
      {"apply custom defaults without the service", 0x1004, false, true, TRUE, {}, true},
      {"apply factory defaults", 0x1005, true, true, TRUE, {Action::ApplyFactory}, true},
      {"apply factory defaults without the service", 0x1005, false, true, TRUE, {}, true},
      {"ignore changes", 0x1006, true, true, TRUE, {}, true},
      {"save and exit", 0x1007, true, true, TRUE, {}, true},
      {"save and exit declined", 0x1007, true, true, FALSE, {}, false},
      {"save and exit without the service", 0x1007, true, false, TRUE, {}, false},
      {"option ROM manager declined", 0xF001, true, true, FALSE, {}, false},
      {"option ROM manager without the service", 0xF001, true, false, TRUE, {}, false},
  };
  for (const ExitCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    platform::DxeBoot Fresh;  // each case on a platform of its own
    // Presence has to be decided before RunEntry, which starts the platform and the driver.
    Fresh.Defaults.Present = Case.DefaultsPresent;
    Fresh.Exit.Present = Case.ExitPresent;
    Fresh.Exit.SaveAndExitAnswer = Case.ExitAnswer;
    Fresh.Exit.PrepareRestartAnswer = Case.ExitAnswer;
    ASSERT_EQ(Fresh.RunEntry(SetupFormsDxeEntry), EFI_SUCCESS);
    // A marker that no row may change, since the option ROM rows here are declined or lack their
    // service.
    Fresh.Cmos.Bytes[0x6D] = 0x55;
    Fresh.Browser.Open(SetupFormsPrivates[MAIN_ROW].HiiHandle);
    auto Status = Fresh.Callback(Fresh.Browser.OpenFormSets()[0], Case.Id, EFI_BROWSER_ACTION_CHANGED);
    // No status means that the callback ended in a reset; the branches below then check whichever
    // result there is.
    EXPECT_EQ(!Status.has_value(), Case.Resets);
    if (Status) {
      EXPECT_EQ(*Status, EFI_SUCCESS);
    } else {
      ASSERT_TRUE(Fresh.LastReset);
      EXPECT_EQ(Fresh.LastReset->Type, EfiResetCold);
    }
    std::vector<Action> Calls;
    for (const auto &Call : Fresh.Defaults.Calls) {
      Calls.push_back(Call.What);
      EXPECT_EQ(Call.RequestKind, 1);
      EXPECT_EQ(Call.InfoKind, 4u);
    }
    EXPECT_EQ(Calls, Case.DefaultsCalls);
    EXPECT_EQ(Fresh.Cmos.Bytes[0x6D], 0x55) << "only an accepted option ROM restart writes CMOS";
  }
}

TEST_F(QuestionHandlersTest, OptionRomManagerRestartWritesItsRequestThenResets) {
  StartDriver();
  // Nonzero values on both sides of 0x6D, so the zeros found afterwards must have been written by
  // the handler.
  Boot.Cmos.Bytes[0x6C] = 0x11;
  Boot.Cmos.Bytes[0x6E] = 0x22;
  UINT16 Checksum = CmosChecksum();
  // Tests that the optional is empty, which means that the handler reset the system; a returned
  // status of any value would fail here.
  EXPECT_FALSE(Dispatch(0xF001, 0));
  EXPECT_TRUE(ResetCold());
  EXPECT_EQ(Boot.Cmos.Bytes[0x6D], 0x0D);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6C], 0x00);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6E], 0x00);
  EXPECT_EQ(CmosChecksum(), Checksum) << "bytes above 0x5D are outside the checksum";
}

TEST_F(QuestionHandlersTest, FastBootFollowsTheBrowsersPendingCopy) {
  StartDriver();
  OpenFormSet(MAIN_ROW);
  ASSERT_NE(Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions"), nullptr);
  // Bit 0 is the one that follows the setting. Starting from 0xA4, turning it on gives 0xA5 and
  // turning it off gives 0xA4 again, so the other seven bits must be preserved.
  Boot.Cmos.Bytes[0x6B] = 0xA4;
  UINT16 Checksum = CmosChecksum();
  // Byte 2 of the pending copy is the Fast Boot value. Only the browser's copy is changed, so a
  // handler that read the stored variable would see 0 and leave the bit clear.
  Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending[2] = 1;
  EXPECT_EQ(Dispatch(0x3002, 1), EFI_SUCCESS);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0xA5);
  Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending[2] = 2;  // only 1 turns it on
  EXPECT_EQ(Dispatch(0x3002, 1), EFI_SUCCESS);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0xA4);
  EXPECT_EQ(CmosChecksum(), Checksum);
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{0, 0, 0, 0, 0, 0})) << "nothing saved";

  // Id 0x3001 mirrors the same setting. The pending byte is still 2, which does not count as on,
  // so only bit 0 falls and 0xFF becomes 0xFE.
  Boot.Cmos.Bytes[0x6B] = 0xFF;
  EXPECT_EQ(Dispatch(0x3001, 1), EFI_SUCCESS);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0xFE);

  // Without a pending copy the handler reports the failure and must leave CMOS as it was, instead
  // of treating the setting as off.
  Boot.Browser.Discard();
  EXPECT_EQ(Dispatch(0x3002, 1), EFI_NOT_FOUND) << "no pending copy to read";
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0xFE);
}

TEST_F(QuestionHandlersTest, SaveCustomDefaultsCopiesEveryOpenStoreBeforeTheService) {
  StartDriver();
  for (UINTN Row = 0; Row < SETUP_FORMSET_COUNT; Row++) {
    OpenFormSet(Row);
  }
  // Six different values, none of them saved, so the custom copy can match only if it was taken
  // from the browser and not from the stored zeros.
  Boot.Browser.FindStore(SetupVarGuid, u"KV_BootOptions")->Pending = {1, 2, 3, 4, 5, 6};
  size_t CopiesAtCall = 0;
  // Counts the variables at the moment the service is called. The order of copying and calling
  // cannot be seen from the final state alone.
  Boot.Defaults.OnCall = [&](Action) { CopiesAtCall = Boot.Variables.All().size(); };
  size_t Before = Boot.Variables.All().size();
  EXPECT_EQ(Dispatch(0x1003), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions_CUSTOM_BS", &Attributes), (Bytes{1, 2, 3, 4, 5, 6}));
  // The copy has boot-service access alone, without the non-volatile attribute, so it does not
  // outlast this boot.
  EXPECT_EQ(Attributes, EFI_VARIABLE_BOOTSERVICE_ACCESS);
  size_t Copies = 0;
  for (const platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
    for (const platform::BrowserStore &Store : FormSet.Stores) {
      if (Store.Pending.empty()) {
        // A store without pending data has nothing to copy and is left out of the count.
        continue;
      }
      // A store open in several formsets: the browser hands out one copy.
      std::u16string Name(Store.Name.begin(), Store.Name.end());
      EXPECT_EQ(Variable(Store.Guid, Name + u"_CUSTOM_BS"), Boot.Browser.FindStore(Store.Guid, Name)->Pending)
          << Store.Name;
      Copies++;
    }
  }
  // Guards against a loop that skipped every store and so compared nothing.
  EXPECT_GT(Copies, 0u);
  ASSERT_EQ(Boot.Defaults.Calls.size(), 1u);
  EXPECT_EQ(Boot.Defaults.Calls[0].What, Action::SaveCustom);
  EXPECT_GT(CopiesAtCall, Before) << "the copies exist when the service is called";
  // No variables are added once the service has been called, so copying is complete by then.
  EXPECT_EQ(Boot.Variables.All().size(), CopiesAtCall);
}

TEST_F(QuestionHandlersTest, DiagnosticsRunFullScreenBetweenTwoModeChanges) {
  // Mode 2 is the first of the two largest modes and mode 0 is 1024x768. The application should
  // therefore see mode 2, and the browser should get mode 0 back.
  Boot.Graphics.Modes = {{1024, 768}, {1920, 1080}, {1920, 1200}, {1920, 1200}};
  StartDriver();
  UINTN Clears = Boot.Core.ClearScreenCount();
  // A number outside the mode list, so the check fails if the application never starts.
  UINT32 ModeAtStart = 99;
  // The mode has to be sampled while the application runs, because the handler changes it again
  // before returning.
  Boot.FullScreenApp.OnStart = [&](const platform::RecordingApplication::Start &) {
    ModeAtStart = Boot.Graphics.Current;
  };
  EXPECT_EQ(Dispatch(0x1001), EFI_SUCCESS);
  ASSERT_EQ(Boot.FullScreenApp.Starts.size(), 1u);
  EXPECT_TRUE(Boot.FullScreenApp.Starts[0].Options.empty());
  EXPECT_EQ(ModeAtStart, 2u);
  EXPECT_EQ(Boot.Graphics.Current, 0u);
  EXPECT_EQ(Boot.Core.ClearScreenCount(), Clears + 2);

  // An application that cannot be loaded: nothing starts, still success.
  Boot.FullScreenApp.Starts.clear();
  // A single zero byte is no PE image, so loading fails before anything can start.
  Boot.OwnVolume.AddFile(FullScreenAppFileGuid, EFI_SECTION_PE32, {0x00});
  EXPECT_EQ(Dispatch(0x1001), EFI_SUCCESS);
  EXPECT_TRUE(Boot.FullScreenApp.Starts.empty());
}

TEST_F(QuestionHandlersTest, FirmwareUpdateStartsWithItsLoadOptionsWhateverItReturns) {
  StartDriver();
  // The application's own error must not reach the browser: the callback below still returns
  // success.
  Boot.FirmwareUpdateApp.Status = EFI_DEVICE_ERROR;
  // Taken after the driver has started, so only allocations made during the callback count,
  // including the load options.
  UINT64 Mark = Boot.Core.AllocationCount();
  EXPECT_EQ(Dispatch(0x1002), EFI_SUCCESS);
  ASSERT_EQ(Boot.FirmwareUpdateApp.Starts.size(), 1u);
  // The load options are 24 bytes, with 0x17 in the first and zeros in the rest.
  Bytes Expected(24, 0);
  Expected[0] = 0x17;
  EXPECT_EQ(Boot.FirmwareUpdateApp.Starts[0].Options, Expected);
  EXPECT_TRUE(Boot.Core.LeaksSince(Mark).empty());
}

// The whole road of one setting through the browser model and the Advanced
// formset: "Fast Boot" changed, called back, mirrored into CMOS and saved.
TEST_F(QuestionHandlersTest, FastBootThroughTheAdvancedPage) {
  StartDriver();
  OpenFormSet(ADVANCED_ROW);
  Boot.Cmos.Bytes[0x6B] = 0x80;
  for (UINT8 Index = 0x10; Index <= 0x5D; Index++) {
    // Each byte holds its own index, so the sum is 78 * (0x10 + 0x5D) / 2 = 4251, or 0x109B.
    Boot.Cmos.Bytes[Index] = Index;
  }
  UpdateCmosChecksum();  // a valid checksum to start from: the sum of 0x10 to 0x5D
  ASSERT_EQ(CmosChecksum(), 0x109B);
  UINT16 Checksum = CmosChecksum();

  EXPECT_EQ(Boot.Browser.SetQuestionValue(0x3002, 1), EFI_SUCCESS);
  // 0x100 does not fit the question's one-byte value and is refused, so the 1 set just before
  // stays pending.
  EXPECT_EQ(Boot.Browser.SetQuestionValue(0x3002, 0x100), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Boot.Browser.SetQuestionValue(0x9999, 1), EFI_NOT_FOUND);
  // One change makes two callbacks, CHANGING and then CHANGED. Setting bit 0 twice gives the same
  // 0x81, so the handler can run for both.
  EXPECT_EQ(Boot.ChangeQuestion(0x3002), EFI_SUCCESS);
  ASSERT_EQ(Boot.Browser.Callbacks.size(), 2u);
  EXPECT_EQ(Boot.Browser.Callbacks[0].Action, EFI_BROWSER_ACTION_CHANGING);
  EXPECT_EQ(Boot.Browser.Callbacks[1].Action, EFI_BROWSER_ACTION_CHANGED);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0x81);
  EXPECT_EQ(CmosChecksum(), Checksum) << "the checksum stays valid";
  EXPECT_EQ(Boot.ChangeQuestion(0x3001), EFI_UNSUPPORTED) << "no callback flag, no callback";
  EXPECT_EQ(Boot.ChangeQuestion(0x4444), EFI_NOT_FOUND);
  EXPECT_EQ(Boot.Browser.Callbacks.size(), 2u);

  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{0, 0, 0, 0, 0, 0})) << "not saved yet";
  // Saving is what moves the pending byte into the variable; the callback before it changed only
  // CMOS. Byte 2 is the only one that differs afterwards.
  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{0, 0, 1, 0, 0, 0}));
}

// KV_BootOptions is declared by Main and Advanced: with both open, the
// change made through Advanced survives the save, which routes Main's copy
// too, and a handler reading the browser's store sees it.
TEST_F(QuestionHandlersTest, FastBootSavedWithEveryFormSetOpen) {
  StartDriver();
  OpenFormSet(MAIN_ROW);
  OpenFormSet(ADVANCED_ROW);
  // Made with Advanced opened last. If Main's copy kept its old 0, saving that copy could
  // overwrite the 1, so both copies must change together.
  EXPECT_EQ(Boot.Browser.SetQuestionValue(0x3002, 1), EFI_SUCCESS);
  EXPECT_EQ(Boot.ChangeQuestion(0x3002), EFI_SUCCESS);
  EXPECT_EQ(Boot.Cmos.Bytes[0x6B], 0x01);
  EXPECT_EQ(Boot.Browser.Save(), EFI_SUCCESS);
  EXPECT_EQ(Variable(SetupVarGuid, u"KV_BootOptions"), (Bytes{0, 0, 1, 0, 0, 0}));
  // Walks the formsets directly instead of using FindStore, which hands out one copy and could
  // hide a stale second one.
  for (const platform::BrowserFormSet &FormSet : Boot.Browser.FormSets()) {
    for (const platform::BrowserStore &Store : FormSet.Stores) {
      if (Store.Name == "KV_BootOptions") {
        EXPECT_EQ(Store.Pending, (Bytes{0, 0, 1, 0, 0, 0})) << "every open copy holds the change";
      }
    }
  }
}

// "Ignore Changes and Exit" through the Main and Security pages drops a
// password created before it.
TEST_F(QuestionHandlersTest, IgnoreChangesDropsACreatedPasswordThroughThePages) {
  Bytes SecurityOptions(15, 0);
  // The first byte is the minimum password length. "Secret12" has exactly 8 characters and so just
  // meets it.
  SecurityOptions[0] = 8;
  PutVariable(SetupVarGuid, u"KV_SecurityOptions", SecurityOptions, 7);
  Boot.Passwords.Iterations = 1000;
  StartDriver();
  OpenFormSet(SECURITY_ROW);
  OpenFormSet(MAIN_ROW);
  // Two equal entries are needed: the new password and its repetition.
  Boot.Dialogs.Queue(platform::DialogAnswer::Typed(u"Secret12"));
  Boot.Dialogs.Queue(platform::DialogAnswer::Typed(u"Secret12"));
  // The create question answers both callbacks; the second finds no answer
  // and leaves the dialog, which changes nothing.
  EXPECT_TRUE(Boot.ChangeQuestion(0x2027).has_value());
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), true);
  // Takes away the faults left by the second callback, whose dialog found no queued answer.
  Boot.Dialogs.TakeScriptFaults();
  EXPECT_EQ(Boot.ChangeQuestion(0x1006), std::nullopt);
  ASSERT_TRUE(Boot.LastReset);
  EXPECT_EQ(Boot.LastReset->Type, EfiResetCold);
  // Both views must be clear: the effective one, which includes pending passwords, and the stored
  // one, which the password never reached.
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), false);
  EXPECT_EQ(Boot.Passwords.StoredSet(u"AdminPW"), false);
}

}  // namespace

namespace {

using platform::DialogAnswer;

// Adds the password rules and two open formsets to the callback fixture. The driver is already
// running when a test begins, so these tests only queue dialog answers and dispatch.
class DialogHandlersTest : public QuestionHandlersTest {
 protected:
  void SetUp() override {
    // The base SetUp comes first because it writes KV_BootOptions, which must exist before the
    // driver starts and Main is opened.
    QuestionHandlersTest::SetUp();
    Bytes SecurityOptions(15, 0);
    SecurityOptions[0] = 8;  // minimum length
    PutVariable(SetupVarGuid, u"KV_SecurityOptions", SecurityOptions, 7);
    Boot.Passwords.Iterations = 1000;
    StartDriver();
    OpenFormSet(SECURITY_ROW);
    OpenFormSet(MAIN_ROW);
  }
  // A running total for the whole test, so callers compare it before and after a call.
  size_t Shown() const { return Boot.Dialogs.Shown().size(); }
};

TEST_F(DialogHandlersTest, PasswordsAreCreatedPendingAndDroppedByIgnoreChanges) {
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Secret12"));
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Secret12"));
  // Dispatch sends CHANGED alone, so two answers are enough and no dialog is left without one,
  // unlike a change made through the page.
  EXPECT_EQ(Dispatch(0x2027, SECURITY_ROW), EFI_SUCCESS);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), true);
  // Effective but not stored is what pending means here: the password counts at once, yet nothing
  // has been written for it.
  EXPECT_EQ(Boot.Passwords.StoredSet(u"AdminPW"), false);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), false);
  EXPECT_EQ(Dispatch(0x1006), std::nullopt);
  EXPECT_TRUE(ResetCold());
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"AdminPW"), false) << "the pending password was dropped";
  EXPECT_TRUE(Boot.Dialogs.ScriptFaults().empty());
}

TEST_F(DialogHandlersTest, RestoringSecurityDefaultsNeedsTheAdministrator) {
  // No administrator password: no question asked, the defaults restored, a reset.
  EXPECT_EQ(Dispatch(0x201C, SECURITY_ROW), std::nullopt);
  ASSERT_EQ(Boot.Defaults.Calls.size(), 1u);
  EXPECT_EQ(Boot.Defaults.Calls[0].What, Action::RestoreSecurity);

  // The service fails: no reset.
  Boot.Defaults.RestoreSecurityStatus = EFI_DEVICE_ERROR;
  // The other id of the same action. The service's error is not passed on; the callback returns
  // success and the missing reset is the only sign of it.
  EXPECT_EQ(Dispatch(0x201D, SECURITY_ROW), EFI_SUCCESS);
  EXPECT_EQ(Boot.Defaults.Calls.size(), 2u);

  // A committed administrator password, entered wrong: nothing else happens.
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Secret12"));
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Secret12"));
  ASSERT_EQ(Dispatch(0x2027, SECURITY_ROW), EFI_SUCCESS);
  // The create handler leaves the password pending. These two steps store it and clear the pending
  // flag, so the next dispatch has to check against a committed password.
  ApplyPendingPasswords(1);
  PendingPasswordFlag = 0;
  // The wrong password is answered first, then the dialog that follows it. The count of defaults
  // calls stays at 2, which proves that the service was not reached.
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Wrong123"));
  Boot.Dialogs.Queue(DialogAnswer::Choice(0));
  EXPECT_EQ(Dispatch(0x201D, SECURITY_ROW), EFI_SUCCESS);
  EXPECT_EQ(Boot.Defaults.Calls.size(), 2u);
  EXPECT_TRUE(Boot.Dialogs.ScriptFaults().empty());
}

// A password created but not saved is dropped when the security defaults
// are restored, and only once the administrator is verified.
TEST_F(DialogHandlersTest, RestoringSecurityDefaultsDropsAPendingPassword) {
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Admin123"));
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Admin123"));
  ASSERT_EQ(Dispatch(0x2027, SECURITY_ROW), EFI_SUCCESS);
  ApplyPendingPasswords(1);
  PendingPasswordFlag = 0;
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Power123"));
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Power123"));
  ASSERT_EQ(Dispatch(0x2028, SECURITY_ROW), EFI_SUCCESS);
  ASSERT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), true);

  // The administrator refused: the pending password stays.
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Wrong123"));
  Boot.Dialogs.Queue(DialogAnswer::Choice(0));
  EXPECT_EQ(Dispatch(0x201C, SECURITY_ROW), EFI_SUCCESS);
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), true);

  // Verified: dropped, never stored, and the defaults restored with a reset.
  Boot.Dialogs.Queue(DialogAnswer::Typed(u"Admin123"));
  EXPECT_EQ(Dispatch(0x201C, SECURITY_ROW), std::nullopt);
  EXPECT_TRUE(ResetCold());
  EXPECT_EQ(Boot.Passwords.EffectiveSet(u"PowerOnPW"), false);
  EXPECT_EQ(Boot.Passwords.StoredSet(u"PowerOnPW"), false);
  EXPECT_EQ(Boot.Passwords.StoredSet(u"AdminPW"), true) << "the committed password stays";
  EXPECT_TRUE(Boot.Dialogs.ScriptFaults().empty());
}

// The editor handlers hand their id to the editor and return its status: a
// cancelled dialog gives the same dialogs and status through the handler as
// from the editor called directly.
TEST_F(DialogHandlersTest, EditorHandlersAreTheEditors) {
  // Holds plain function pointers, which lambdas without captures convert to. Editors that take no
  // id are wrapped so that all rows share one signature.
  struct EditorCase {
    EFI_QUESTION_ID Id;
    EFI_STATUS (*Direct)(EFI_QUESTION_ID);
  };
  const EditorCase Cases[] = {
      {0x2000, [](EFI_QUESTION_ID Id) { return EditTagField(Id); }},
      {0x2005, [](EFI_QUESTION_ID Id) { return EditTagField(Id); }},
      {0x1008, [](EFI_QUESTION_ID) { return EditFeatureByte(); }},
      {0x1009, [](EFI_QUESTION_ID) { return EditBuildId(); }},
      {0x100A, [](EFI_QUESTION_ID Id) { return EditMudField(Id); }},
      {0x100E, [](EFI_QUESTION_ID Id) { return EditMudField(Id); }},
  };
  for (const EditorCase &Case : Cases) {
    SCOPED_TRACE(Case.Id);
    // Both runs get the same four cancelled answers, so any difference in status or dialog count
    // comes from the handler and not from the script.
    for (int Round = 0; Round < 4; Round++) {
      Boot.Dialogs.Queue(DialogAnswer::Cancelled());
    }
    size_t Before = Shown();
    auto Status = Dispatch(Case.Id, MAIN_ROW);
    size_t ThroughHandler = Shown() - Before;
    // Answers the first run did not use are removed, or the direct call would start with a longer
    // queue.
    Boot.Dialogs.Answers.clear();
    for (int Round = 0; Round < 4; Round++) {
      Boot.Dialogs.Queue(DialogAnswer::Cancelled());
    }
    Before = Shown();
    EXPECT_EQ(Status, Case.Direct(Case.Id));
    EXPECT_EQ(Shown() - Before, ThroughHandler);
    Boot.Dialogs.Answers.clear();
    // Leftover answers and faults are dropped so that one editor's run cannot affect the next
    // case.
    Boot.Dialogs.TakeScriptFaults();
  }
}

}  // namespace
