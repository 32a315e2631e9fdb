// Stand-ins for the callback dispatch and the information page, until those
// parts of the driver exist: they answer
// as a driver with nothing to offer does.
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

void EFIAPI FillSystemInfo(EFI_EVENT Event, void *Context) {
  (void)Context;
  // The fill runs once: its event is closed at its end.
  DriverBootServices->CloseEvent(Event);
}

EFI_STATUS EFIAPI GetItemStringLocation(UINT32 Item, EFI_HII_HANDLE *HiiHandle, UINT16 *StringId) {
  (void)Item;
  (void)HiiHandle;
  (void)StringId;
  return EFI_NOT_FOUND;
}
