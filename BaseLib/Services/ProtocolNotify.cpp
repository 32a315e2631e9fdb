// Notification on installations of a protocol.
#include <BaseLib/BaseLib.h>

EFI_STATUS CreateProtocolNotify(const EFI_GUID *ProtocolGuid, EFI_TPL Tpl, EFI_EVENT_NOTIFY NotifyFunction,
                                void *NotifyContext, void **Registration) {
  // Every notification of the driver runs at TPL_CALLBACK, whatever the
  // caller asks for.
  (void)Tpl;
  EFI_EVENT Event = NULL;
  EFI_STATUS Status =
      DriverBootServices->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NotifyFunction, NotifyContext, &Event);
  if (EFI_ERROR(Status)) {
    // There is no event to register.
    return Status;
  }
  void *DiscardedRegistration = NULL;
  return DriverBootServices->RegisterProtocolNotify(
      ProtocolGuid, Event, Registration != NULL ? Registration : &DiscardedRegistration);
}
