// Task priority levels, events, event groups and the notification queue of
// the emulated DXE core.
#include "DxeCore.h"

#include <algorithm>

namespace platform {

namespace {

// Implements task priority levels and events for the emulated core. Thunks forward the table's
// calls to the active core, whose methods share the Events map, the NotifyQueue and the current
// Tpl. Signalling marks an event and queues its notification once; DispatchAbove then runs
// whatever outranks the current level, and the rest waits until RestoreTpl lowers the level far
// enough. Notifications may re-enter these methods and close events, so a record has to be looked
// up again after a dispatch.
bool ValidNotifyTpl(EFI_TPL Tpl) { return Tpl > TPL_APPLICATION && Tpl < TPL_HIGH_LEVEL; }

EFI_TPL EFIAPI RaiseTplThunk(EFI_TPL NewTpl) { return DxeCore::Active().RaiseTpl(NewTpl); }
void EFIAPI RestoreTplThunk(EFI_TPL OldTpl) { DxeCore::Active().RestoreTpl(OldTpl); }
EFI_STATUS EFIAPI CreateEventThunk(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, void *Context,
                                   EFI_EVENT *Event) {
  return DxeCore::Active().CreateEvent(Type, NotifyTpl, NotifyFunction, Context, nullptr, Event);
}
EFI_STATUS EFIAPI SignalEventThunk(EFI_EVENT Event) { return DxeCore::Active().SignalEvent(Event); }
EFI_STATUS EFIAPI CloseEventThunk(EFI_EVENT Event) { return DxeCore::Active().CloseEvent(Event); }
EFI_STATUS EFIAPI CheckEventThunk(EFI_EVENT Event) { return DxeCore::Active().CheckEvent(Event); }
EFI_STATUS EFIAPI CreateEventExThunk(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                     const void *Context, const EFI_GUID *Group, EFI_EVENT *Event) {
  return DxeCore::Active().CreateEvent(Type, NotifyTpl, NotifyFunction, Context, Group, Event);
}

}  // namespace

// Fills the TPL and event entries of the boot services table.
void DxeCore::SetEventServices() {
  Boot.RaiseTPL = RaiseTplThunk;
  Boot.RestoreTPL = RestoreTplThunk;
  Boot.CreateEvent = CreateEventThunk;
  Boot.SignalEvent = SignalEventThunk;
  Boot.CloseEvent = CloseEventThunk;
  Boot.CheckEvent = CheckEventThunk;
  Boot.CreateEventEx = CreateEventExThunk;
}

EFI_TPL DxeCore::RaiseTpl(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl;
  // Raising to the current level is allowed. A refused raise leaves the level unchanged and
  // returns it, so the paired RestoreTpl still passes its own check.
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    AddFault(CoreFault::Kind::TplMisuse, nullptr,
             "RaiseTPL(" + std::to_string(NewTpl) + ") at TPL " + std::to_string(Old));
    return Old;
  }
  Tpl = NewTpl;
  return Old;
}

void DxeCore::RestoreTpl(EFI_TPL OldTpl) {
  if (OldTpl > Tpl) {
    AddFault(CoreFault::Kind::TplMisuse, nullptr,
             "RestoreTPL(" + std::to_string(OldTpl) + ") at TPL " + std::to_string(Tpl));
    return;
  }
  // Notifications run before the level drops. Going from 16 to 4 runs queued events at 16 and at
  // 8, while going from 16 to 8 leaves those at 8 in the queue.
  DispatchAbove(OldTpl);
  Tpl = OldTpl;
}

// Runs the queued notifications whose TPL is above Level, highest TPL first
// and in signal order within one TPL, each at its own TPL.
void DxeCore::DispatchAbove(EFI_TPL Level) {
  // The queue is searched afresh on each round, because a notification may itself queue, close or
  // dispatch events.
  for (;;) {
    EFI_EVENT Next = nullptr;
    EFI_TPL NextTpl = 0;
    for (EFI_EVENT Candidate : NotifyQueue) {
      EventRecord *Record = FindEvent(Candidate);
      // The strict comparison keeps the earliest of equals: with A at 8, then B and C at 16 queued
      // and Level 4, the order is B, C, A.
      if (Record != nullptr && Record->NotifyTpl > Level && Record->NotifyTpl > NextTpl) {
        Next = Candidate;
        NextTpl = Record->NotifyTpl;
      }
    }
    if (Next == nullptr) {
      return;
    }
    NotifyQueue.erase(std::find(NotifyQueue.begin(), NotifyQueue.end(), Next));
    EventRecord *Record = FindEvent(Next);
    // The flags are cleared before the call so that the function can signal its own event again
    // and have it queued for another run.
    Record->Queued = false;
    if ((Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
      Record->Signaled = false;
    }
    EFI_EVENT_NOTIFY Function = Record->Function;
    void *Context = Record->Context;
    EFI_TPL Saved = Tpl;
    Tpl = NextTpl;
    // The notification may close its own event; Record is not used after this.
    Function(Next, Context);
    Tpl = Saved;
  }
}

DxeCore::EventRecord *DxeCore::FindEvent(EFI_EVENT Event) const {
  auto Found = Events.find(Event);
  return Found == Events.end() ? nullptr : Found->second.get();
}

bool DxeCore::IsEvent(EFI_EVENT Event) const { return FindEvent(Event) != nullptr; }

EFI_STATUS DxeCore::CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, const void *Context,
                                const EFI_GUID *Group, EFI_EVENT *Event) {
  if (Event == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  static constexpr UINT32 ValidTypes[] = {0,
                                          EVT_TIMER,
                                          EVT_NOTIFY_WAIT,
                                          EVT_NOTIFY_SIGNAL,
                                          EVT_TIMER | EVT_NOTIFY_WAIT,
                                          EVT_TIMER | EVT_NOTIFY_SIGNAL,
                                          EVT_SIGNAL_EXIT_BOOT_SERVICES,
                                          EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE,
                                          EVT_RUNTIME | EVT_NOTIFY_SIGNAL,
                                          EVT_RUNTIME | EVT_TIMER | EVT_NOTIFY_SIGNAL};
  // The whole mask must match an entry, so EVT_NOTIFY_WAIT combined with EVT_NOTIFY_SIGNAL is
  // refused, as is EVT_RUNTIME alone.
  if (std::find(std::begin(ValidTypes), std::end(ValidTypes), Type) == std::end(ValidTypes)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0 && (NotifyFunction == nullptr || !ValidNotifyTpl(NotifyTpl))) {
    return EFI_INVALID_PARAMETER;
  }
  if (Group != nullptr && (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  auto Record = std::make_unique<EventRecord>();
  Record->Type = Type;
  Record->NotifyTpl = NotifyTpl;
  Record->Function = NotifyFunction;
  Record->Context = const_cast<void *>(Context);
  if (Group != nullptr) {
    Record->Group = *Group;
  }
  EFI_EVENT Handle = Record.get();
  Events[Handle] = std::move(Record);
  *Event = Handle;
  return EFI_SUCCESS;
}

void DxeCore::QueueNotify(EFI_EVENT Event, EventRecord &Record) {
  if (!Record.Queued) {
    Record.Queued = true;
    NotifyQueue.push_back(Event);
  }
}

void DxeCore::SignalOne(EFI_EVENT Event, EventRecord &Record) {
  // Signals merge while the event is still signaled: two SignalEvent calls at TPL 16 on an event
  // that notifies at 8 give one run of its function.
  if (Record.Signaled) {
    return;
  }
  Record.Signaled = true;
  if ((Record.Type & EVT_NOTIFY_SIGNAL) != 0) {
    QueueNotify(Event, Record);
  }
}

EFI_STATUS DxeCore::SignalEvent(EFI_EVENT Event) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Record->Group) {
    SignalGroup(*Record->Group);
    return EFI_SUCCESS;
  }
  SignalOne(Event, *Record);
  DispatchAbove(Tpl);
  return EFI_SUCCESS;
}

void DxeCore::SignalGroup(const EFI_GUID &Group) {
  // The loop only marks and queues, since a function run here could close an event and break the
  // iteration. Group may lie inside an event's own record, so it must not be read after the
  // dispatch.
  for (auto &[Handle, Record] : Events) {
    if (Record->Group && SameGuid(*Record->Group, Group)) {
      SignalOne(Handle, *Record);
    }
  }
  DispatchAbove(Tpl);
}

EFI_STATUS DxeCore::CloseEvent(EFI_EVENT Event) {
  auto Found = Events.find(Event);
  if (Found == Events.end()) {
    return EFI_INVALID_PARAMETER;
  }
  // The queue entry and the protocol registrations go along with the event, so no later dispatch
  // or installation works with a closed one. Registration keys tied to it are no longer found
  // either.
  NotifyQueue.erase(std::remove(NotifyQueue.begin(), NotifyQueue.end(), Event), NotifyQueue.end());
  Registrations.erase(std::remove_if(Registrations.begin(), Registrations.end(),
                                     [&](const std::unique_ptr<NotifyRegistration> &R) { return R->Event == Event; }),
                      Registrations.end());
  Events.erase(Found);
  return EFI_SUCCESS;
}

EFI_STATUS DxeCore::CheckEvent(EFI_EVENT Event) {
  EventRecord *Record = FindEvent(Event);
  if (Record == nullptr || (Record->Type & EVT_NOTIFY_SIGNAL) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The wait function runs here only if its TPL is above the current one; otherwise it stays
  // queued. It may signal the event, which makes this check succeed, or close it, hence the second
  // lookup.
  if (!Record->Signaled && (Record->Type & EVT_NOTIFY_WAIT) != 0) {
    QueueNotify(Event, *Record);
    DispatchAbove(Tpl);
    Record = FindEvent(Event);
    if (Record == nullptr) {
      return EFI_NOT_READY;
    }
  }
  // A successful check consumes the signal, so the next one needs a new signal to succeed.
  if (Record->Signaled) {
    Record->Signaled = false;
    return EFI_SUCCESS;
  }
  return EFI_NOT_READY;
}

}  // namespace platform
