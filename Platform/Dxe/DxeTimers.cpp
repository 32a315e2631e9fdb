// Timers, waiting and stalls of the emulated DXE core, on virtual time.
#include "DxeCore.h"

#include <algorithm>

namespace platform {

namespace {

EFI_STATUS EFIAPI SetTimerThunk(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  return DxeCore::Active().SetTimer(Event, Type, TriggerTime);
}
EFI_STATUS EFIAPI WaitForEventThunk(UINTN Count, EFI_EVENT *EventList, UINTN *Index) {
  return DxeCore::Active().WaitForEvent(Count, EventList, Index);
}
EFI_STATUS EFIAPI StallThunk(UINTN Microseconds) { return DxeCore::Active().Stall(Microseconds); }

}  // namespace

// Fills the timer entries of the boot services table.
void DxeCore::SetTimerServices() {
  Boot.SetTimer = SetTimerThunk;
  Boot.WaitForEvent = WaitForEventThunk;
  Boot.Stall = StallThunk;
}

EFI_STATUS DxeCore::SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_TIMER) == 0 || Type > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  Record->TimerType = Type;
  Record->Period = Type == TimerPeriodic ? std::max<UINT64>(TriggerTime, 1) : 0;
  Record->TriggerTime = VirtualTime + std::max<UINT64>(TriggerTime, 1);
  return EFI_SUCCESS;
}

void DxeCore::AdvanceTime(UINT64 Units) {
  UINT64 Target = VirtualTime + Units;
  for (;;) {
    // The earliest armed timer at or before the target.
    EFI_EVENT Next = nullptr;
    UINT64 When = Target + 1;
    for (auto &[Handle, Record] : Events) {
      if (Record->TimerType != TimerCancel && Record->TriggerTime <= Target && Record->TriggerTime < When) {
        Next = Handle;
        When = Record->TriggerTime;
      }
    }
    if (Next == nullptr) {
      break;
    }
    VirtualTime = When;
    EventRecord *Record = FindEvent(Next);
    if (Record->TimerType == TimerPeriodic) {
      Record->TriggerTime += Record->Period;
    } else {
      Record->TimerType = TimerCancel;
    }
    SignalOne(Next, *Record);
    DispatchAbove(Tpl);
  }
  VirtualTime = Target;
}

EFI_STATUS DxeCore::WaitForEvent(UINTN Count, EFI_EVENT *EventList, UINTN *Index) {
  if (Count == 0 || EventList == nullptr || Index == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Tpl != TPL_APPLICATION) {
    return EFI_UNSUPPORTED;
  }
  // Virtual time runs forward to the next timer until an event is signalled;
  // with nothing left that could signal one, the wait ends with an error
  // instead of hanging the emulated boot.
  for (UINTN Round = 0; Round < 1000000; Round++) {
    for (UINTN I = 0; I < Count; I++) {
      EventRecord *Record = FindEvent(EventList[I]);
      if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
        *Index = I;
        return EFI_INVALID_PARAMETER;
      }
      if (CheckEvent(EventList[I]) == EFI_SUCCESS) {
        *Index = I;
        return EFI_SUCCESS;
      }
    }
    UINT64 Next = UINT64(-1);
    for (auto &[Handle, Record] : Events) {
      if (Record->TimerType != TimerCancel) {
        Next = std::min(Next, Record->TriggerTime);
      }
    }
    if (Next == UINT64(-1)) {
      return EFI_DEVICE_ERROR;
    }
    AdvanceTime(Next > VirtualTime ? Next - VirtualTime : 0);
  }
  return EFI_DEVICE_ERROR;
}

EFI_STATUS DxeCore::Stall(UINTN Microseconds) {
  AdvanceTime(static_cast<UINT64>(Microseconds) * 10);
  return EFI_SUCCESS;
}

}  // namespace platform
