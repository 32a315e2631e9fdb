// Stand-in for the callback dispatch, until that part of the driver exists:
// it answers as a driver with nothing to offer does.
#include "ConfigAccess.h"
#include "SetupFormsDxe.h"

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                           EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  (void)This;
  (void)Action;
  (void)QuestionId;
  (void)Type;
  (void)Value;
  (void)ActionRequest;
  return EFI_UNSUPPORTED;
}
