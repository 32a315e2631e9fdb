// Message dialogs: turns string ids into the line and option records of the
// platform's dialog service, shows the dialog and releases everything.
#include "Dialogs.h"
#include "SetupFormsDxe.h"

namespace {

POPUP_DIALOG_PROTOCOL *PopupDialogService = nullptr;

// Upper bound of the counts a caller may pass, far above any dialog of the
// driver, so the pointer arrays can never wrap their size.
constexpr UINTN MAX_DIALOG_ENTRIES = 64;

void FreeLines(DialogLine **Lines) {
  for (UINTN Index = 0; Lines[Index] != nullptr; Index++) {
    // The text pointer sits unaligned in the packed record: it is taken out
    // before it is freed.
    CHAR16 *Text = Lines[Index]->Text;
    FreeAndClear(&Text);
    FreeAndClear(&Lines[Index]);
  }
}

void FreeOptions(DialogOption **Options) {
  for (UINTN Index = 0; Options[Index] != nullptr; Index++) {
    FreeAndClear(&Options[Index]->Text);
    FreeAndClear(&Options[Index]);
  }
}

}  // namespace

void ResetDialogState() { PopupDialogService = nullptr; }

EFI_STATUS GetPopupDialogProtocol(POPUP_DIALOG_PROTOCOL **Interface) {
  if (Interface == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (PopupDialogService == nullptr) {
    void *Found = nullptr;
    if (DriverBootServices->LocateProtocol(&PopupDialogProtocolGuid, nullptr, &Found) == EFI_SUCCESS) {
      PopupDialogService = static_cast<POPUP_DIALOG_PROTOCOL *>(Found);
    }
  }
  if (PopupDialogService == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Interface = PopupDialogService;
  return EFI_SUCCESS;
}

EFI_STATUS AddDialogOption(DialogOption **Options, UINTN *Count, EFI_STRING_ID StringId, UINT64 Value) {
  if (Options == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= 1) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = AllocZeroedInto(&Options[*Count], sizeof(DialogOption));
  if (Status != EFI_SUCCESS) {
    Options[*Count] = nullptr;
    return Status;
  }
  Options[*Count]->Text = GetDialogString(StringId);
  if (Options[*Count]->Text == nullptr) {
    FreeAndClear(&Options[*Count]);
    return EFI_NOT_FOUND;
  }
  Options[*Count]->Value = Value;
  (*Count)++;
  return EFI_SUCCESS;
}

EFI_STATUS AppendDialogString(CHAR16 **Strings, UINTN *Count, EFI_STRING_ID StringId) {
  if (Strings == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Count >= DIALOG_STRING_SLOTS) {
    return EFI_OUT_OF_RESOURCES;
  }
  Strings[*Count] = GetDialogString(StringId);
  if (Strings[*Count] == nullptr) {
    return EFI_NOT_FOUND;
  }
  (*Count)++;
  return EFI_SUCCESS;
}

namespace {

// ShowDialogEx with its string ids in Ids: LineCount line ids, then, when
// OptionId is 0, OptionCount option ids.
EFI_STATUS ShowDialogFromList(UINTN TitleId, UINTN OptionId, UINTN LineCount, UINTN OptionCount, UINT64 *Result,
                              UINTN AttributeA, UINTN AttributeB, VA_LIST Ids) {
  if (LineCount == 0 || Result == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (LineCount > MAX_DIALOG_ENTRIES || OptionCount > MAX_DIALOG_ENTRIES) {
    return EFI_INVALID_PARAMETER;
  }
  POPUP_DIALOG_PROTOCOL *Popup = nullptr;
  EFI_STATUS Status = GetPopupDialogProtocol(&Popup);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // One entry more than needed each, so both arrays end with NULL.
  DialogLine **Lines = nullptr;
  DialogOption **Options = nullptr;
  Status = AllocZeroedInto(&Lines, (LineCount + 1) * sizeof(DialogLine *));
  if (Status == EFI_SUCCESS) {
    Status = AllocZeroedInto(&Options, (OptionCount + 1) * sizeof(DialogOption *));
  }
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&Lines);
    return Status;
  }

  CHAR16 *Title = GetDialogString(static_cast<EFI_STRING_ID>(TitleId));

  // Lines up to the first one that cannot be built; the ids after it are
  // still consumed, so the option ids behind them are read in place.
  bool LinesEnded = false;
  UINTN Built = 0;
  for (UINTN Index = 0; Index < LineCount; Index++) {
    auto LineId = static_cast<EFI_STRING_ID>(VA_ARG(Ids, UINTN));
    if (LinesEnded) {
      continue;
    }
    DialogLine *Line = nullptr;
    if (AllocZeroedInto(&Line, sizeof(DialogLine)) != EFI_SUCCESS) {
      LinesEnded = true;
      continue;
    }
    CHAR16 *Text = GetDialogString(LineId);
    if (Text == nullptr) {
      FreeAndClear(&Line);
      LinesEnded = true;
      continue;
    }
    Line->Text = Text;
    Lines[Built++] = Line;
  }

  UINTN Count = 0;
  if (OptionId != 0) {
    Status = AddDialogOption(Options, &Count, static_cast<EFI_STRING_ID>(OptionId), 0);
  } else {
    for (UINTN Index = 0; Index < OptionCount && Status == EFI_SUCCESS; Index++) {
      Status = AddDialogOption(Options, &Count, static_cast<EFI_STRING_ID>(VA_ARG(Ids, UINTN)), Count);
    }
  }

  if (Status == EFI_SUCCESS) {
    Status = Popup->CreatePopup(Title, 0, Lines, Options, TRUE, 0, 0, Result, static_cast<UINT8>(AttributeA),
                                static_cast<UINT8>(AttributeB));
  }

  FreeLines(Lines);
  FreeAndClear(&Lines);
  FreeOptions(Options);
  FreeAndClear(&Options);
  // The dialog is modal: its title is no longer needed once it returned.
  FreeAndClear(&Title);
  return Status;
}

}  // namespace

EFI_STATUS EFIAPI ShowDialogEx(UINTN TitleId, UINTN OptionId, UINTN LineCount, UINTN OptionCount, UINT64 *Result,
                               UINTN AttributeA, UINTN AttributeB, ...) {
  VA_LIST Ids;
  VA_START(Ids, AttributeB);
  EFI_STATUS Status =
      ShowDialogFromList(TitleId, OptionId, LineCount, OptionCount, Result, AttributeA, AttributeB, Ids);
  VA_END(Ids);
  return Status;
}

EFI_STATUS EFIAPI ShowDialog(UINTN TitleId, UINTN AttributeA, UINTN AttributeB, UINTN OptionId, UINTN LineCount,
                             ...) {
  if (LineCount == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 Result = 0;
  VA_LIST Ids;
  VA_START(Ids, LineCount);
  EFI_STATUS Status = ShowDialogFromList(TitleId, OptionId, LineCount, 1, &Result, AttributeA, AttributeB, Ids);
  VA_END(Ids);
  return Status;
}
