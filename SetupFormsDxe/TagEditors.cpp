// The identification-data editors: the asset tracking number and ownership
// tag (KV_TAGS), the feature byte text (FactoryConfig), the build identifier
// (BuildId) and the five product fields (KV_MUD). Each reads the browser's
// pending copy of its store, lets the user edit one text field in a
// text-entry dialog and puts the store back into the pending copy; the
// browser's save writes it later.
#include <Guid/VariableNamespaces.h>

#include "ConfigStrings.h"
#include "Dialogs.h"
#include "SetupFormsDxe.h"

namespace {

// Dialog string ids.
constexpr EFI_STRING_ID STR_EMPTY = 202;
constexpr EFI_STRING_ID STR_CURRENT_SETTING = 567;
constexpr EFI_STRING_ID STR_CLEAR_HINT = 568;
constexpr EFI_STRING_ID STR_FEATURE_BYTE_CRC_FAILED = 572;
constexpr EFI_STRING_ID STR_OK = 816;

// A value line longer than this is shown on piece lines of at most
// VALUE_PIECE_CHARACTERS characters, each behind PIECE_INDENT.
constexpr UINTN VALUE_LINE_LIMIT = 90;
constexpr UINTN VALUE_PIECE_CHARACTERS = 90;
constexpr CHAR16 PIECE_INDENT[] = u"    ";
constexpr UINTN PIECE_INDENT_LENGTH = ArrayCount(PIECE_INDENT) - 1;
constexpr UINTN PIECE_LINE_CHARACTERS = 95;  // indent, piece and NUL
static_assert(PIECE_INDENT_LENGTH + VALUE_PIECE_CHARACTERS + 1 <= PIECE_LINE_CHARACTERS);

// The dialog has at most 9 lines: title, blank, value, the pieces, blank,
// hint; the pointer array ends with NULL.
constexpr UINTN MAX_DIALOG_LINES = 9;
constexpr UINTN FIXED_DIALOG_LINES = 5;
constexpr UINTN MAX_VALUE_PIECES = MAX_DIALOG_LINES - FIXED_DIALOG_LINES;
// The longest field whose value still fits the pieces.
constexpr UINTN MAX_FIELD_CHARACTERS = MAX_VALUE_PIECES * VALUE_PIECE_CHARACTERS;
// Room of the value line besides the label and the field.
constexpr UINTN VALUE_LINE_EXTRA = 20;

// Code unit of a field whose first two bytes are ASCII spaces.
constexpr CHAR16 TWO_SPACE_BYTES = 0x2020;

// Zero bytes kept behind a store's data, so a field read as text always ends
// inside the buffer, whatever the store holds.
constexpr UINTN TEXT_GUARD_BYTES = 2;

// Question ids of the editors.
constexpr UINT16 QUESTION_ASSET_TAG = 0x2000;
constexpr UINT16 QUESTION_OWNERSHIP_TAG = 0x2005;

struct TextFieldEdit {
  UINT16 QuestionId;
  const EFI_GUID *Namespace;
  const CHAR16 *Store;
  UINT16 StoreSize;
  UINT16 FieldOffset;  // bytes
  UINT16 Characters;
  EFI_STRING_ID Title;
  BOOLEAN ShowClearHint;
};

constexpr UINT16 KV_TAGS_SIZE = 324;
constexpr UINT16 FACTORY_CONFIG_SIZE = 500;
constexpr UINT16 BUILD_ID_SIZE = 112;
constexpr UINT16 KV_MUD_SIZE = 390;

constexpr TextFieldEdit TagFields[] = {
    {QUESTION_ASSET_TAG, &SetupVarGuid, u"KV_TAGS", KV_TAGS_SIZE, 0, 81, 793, TRUE},
    {QUESTION_OWNERSHIP_TAG, &SetupVarGuid, u"KV_TAGS", KV_TAGS_SIZE, 162, 81, 794, TRUE},
};

constexpr TextFieldEdit FeatureByteFields[] = {
    {0x1008, &FactoryVarGuid, u"FactoryConfig", FACTORY_CONFIG_SIZE, 0, 250, 753, FALSE},
};

constexpr TextFieldEdit BuildIdFields[] = {
    {0x1009, &FactoryVarGuid, u"BuildId", BUILD_ID_SIZE, 0, 55, 647, TRUE},
};

constexpr TextFieldEdit MudFields[] = {
    {0x100A, &FactoryVarGuid, u"KV_MUD", KV_MUD_SIZE, 0, 33, 702, TRUE},    // "Serial Number"
    {0x100B, &FactoryVarGuid, u"KV_MUD", KV_MUD_SIZE, 66, 49, 655, TRUE},   // "SKU Number"
    {0x100C, &FactoryVarGuid, u"KV_MUD", KV_MUD_SIZE, 164, 49, 795, TRUE},  // "Product Family"
    {0x100D, &FactoryVarGuid, u"KV_MUD", KV_MUD_SIZE, 262, 15, 653, TRUE},  // "System Board CT Number"
    {0x100E, &FactoryVarGuid, u"KV_MUD", KV_MUD_SIZE, 292, 41, 693, TRUE},  // "Product Name"
};

// Every field lies inside its store, at a character boundary.
template <UINTN Count>
constexpr bool FieldsInside(const TextFieldEdit (&Table)[Count]) {
  for (const TextFieldEdit &Field : Table) {
    if (Field.FieldOffset % sizeof(CHAR16) != 0 ||
        Field.FieldOffset + Field.Characters * sizeof(CHAR16) > Field.StoreSize) {
      return false;
    }
  }
  return true;
}
static_assert(FieldsInside(TagFields) && FieldsInside(FeatureByteFields) && FieldsInside(BuildIdFields) &&
              FieldsInside(MudFields));

CHAR16 *DialogText(EFI_STRING_ID StringId) { return GetStringOrEnglish(DialogStringsHiiHandle, StringId); }

bool AllSpaces(const CHAR16 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] != u' ') {
      return false;
    }
  }
  return true;
}

// A new zeroed dialog line record for Text.
DialogLine *NewLine(CHAR16 *Text, UINT8 Flag) {
  auto *Line = static_cast<DialogLine *>(AllocZeroed(sizeof(DialogLine)));
  if (Line != nullptr) {
    Line->Flag = Flag;
    Line->Text = Text;
  }
  return Line;
}

// Checks a feature byte text with the platform's SMM code.
bool FeatureByteAccepted(CHAR16 *Text) {
  return SendSetupDataText(SETUP_DATA_FUNCTION_CHECK, Text) == EFI_SUCCESS;
}

// Reads the store of the table's fields, picks the field of QuestionId, lets
// the user edit it and puts the store back.
template <UINTN Count>
EFI_STATUS EditStoreField(const TextFieldEdit (&Table)[Count], UINT16 QuestionId, bool CheckBySmm) {
  const TextFieldEdit &Store = Table[0];
  UINT8 *Data = nullptr;
  if (AllocZeroedInto(&Data, Store.StoreSize + TEXT_GUARD_BYTES) != EFI_SUCCESS) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!GetBrowserStore(Store.Namespace, Store.Store, Store.StoreSize, Data)) {
    FreeAndClear(&Data);
    return EFI_NOT_FOUND;
  }
  const TextFieldEdit *Edit = nullptr;
  for (const TextFieldEdit &Candidate : Table) {
    if (Candidate.QuestionId == QuestionId) {
      Edit = &Candidate;
    }
  }
  if (Edit == nullptr) {
    FreeAndClear(&Data);
    return EFI_INVALID_PARAMETER;
  }

  CHAR16 *Title = DialogText(Edit->Title);
  auto *Field = reinterpret_cast<CHAR16 *>(Data + Edit->FieldOffset);
  EFI_STATUS Status = EditTextDialog(Field, Edit->Characters, Title, Edit->ShowClearHint);
  if (Status == EFI_SUCCESS && CheckBySmm && !FeatureByteAccepted(Field)) {
    Status = EFI_CRC_ERROR;
  }
  if (Status == EFI_SUCCESS) {
    Status = SetBrowserStore(Store.Namespace, Store.Store, Store.StoreSize, Data) ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  if (Status == EFI_CRC_ERROR) {
    (void)ShowDialog(Edit->Title, 0, 0, STR_OK, 1, UINTN{STR_FEATURE_BYTE_CRC_FAILED});
  }
  FreeAndClear(&Title);
  FreeAndClear(&Data);
  return Status;
}

}  // namespace

EFI_STATUS EditTextDialog(CHAR16 *Field, UINT16 Characters, CHAR16 *Title, BOOLEAN ShowClearHint) {
  if (Title == nullptr) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // A field takes at least one character besides its NUL, and its value must
  // fit the piece lines of one dialog.
  if (Field == nullptr || Characters < 2 || Characters > MAX_FIELD_CHARACTERS) {
    return EFI_INVALID_PARAMETER;
  }
  POPUP_DIALOG_PROTOCOL *Popup = nullptr;
  EFI_STATUS Status = GetPopupDialogProtocol(&Popup);
  if (Status != EFI_SUCCESS) {
    return Status;
  }

  CHAR16 *Blank = DialogText(STR_EMPTY);
  CHAR16 *Label = DialogText(STR_CURRENT_SETTING);
  CHAR16 *Hint = ShowClearHint ? DialogText(STR_CLEAR_HINT) : nullptr;
  CHAR16 *Pieces[MAX_VALUE_PIECES] = {};
  DialogLine *Lines[MAX_DIALOG_LINES + 1] = {};
  CHAR16 *Text = nullptr;
  UINT16 Length = 0;

  // The value line: the label, one space, the current value. Its buffer has
  // room for a label of any length.
  UINTN LabelLength = StrLength(Label);
  UINTN ValueLineCharacters = MaxValue<UINTN>(Characters + VALUE_LINE_EXTRA, LabelLength + 1 + Characters + 1);
  auto *ValueLine = static_cast<CHAR16 *>(AllocZeroed(ValueLineCharacters * sizeof(CHAR16)));
  if (ValueLine == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  } else {
    if (Label != nullptr) {
      CopyBytes(ValueLine, Label, LabelLength * sizeof(CHAR16));
    }
    ValueLine[LabelLength] = u' ';

    // A field filled with space bytes shows, and stays, as one space.
    if (Field[0] == TWO_SPACE_BYTES) {
      Field[0] = u' ';
      Field[1] = 0;
    }
    // At most one character behind the field is read (the editors keep a
    // zero guard behind each store); a longer value shows the characters
    // the field takes.
    UINTN FieldLength = BoundedLength(Field, Characters + 1u);
    UINTN ValueLength = FieldLength > Characters ? Characters - 1u : FieldLength;
    if (AllSpaces(Field, ValueLength)) {
      ValueLength = 0;
    }
    CopyBytes(ValueLine + LabelLength + 1, Field, ValueLength * sizeof(CHAR16));

    // A long value goes onto piece lines of nearly equal length, the first
    // ones a character longer.
    UINTN PieceCount = 0;
    if (LabelLength + 1 + ValueLength > VALUE_LINE_LIMIT) {
      PieceCount = ValueLength / VALUE_PIECE_CHARACTERS + (ValueLength % VALUE_PIECE_CHARACTERS != 0 ? 1 : 0);
      UINTN Base = ValueLength / PieceCount;
      UINTN Longer = ValueLength % PieceCount;
      const CHAR16 *Source = Field;
      for (UINTN Index = 0; Index < PieceCount && Status == EFI_SUCCESS; Index++) {
        UINTN PieceLength = Base + (Index < Longer ? 1 : 0);
        Pieces[Index] = static_cast<CHAR16 *>(AllocZeroed(PIECE_LINE_CHARACTERS * sizeof(CHAR16)));
        if (Pieces[Index] == nullptr) {
          Status = EFI_OUT_OF_RESOURCES;
          break;
        }
        CopyBytes(Pieces[Index], PIECE_INDENT, PIECE_INDENT_LENGTH * sizeof(CHAR16));
        CopyBytes(Pieces[Index] + PIECE_INDENT_LENGTH, Source, PieceLength * sizeof(CHAR16));
        Source += PieceLength;
      }
      ValueLine[LabelLength + 1] = 0;
    }

    // Title, blank, value, pieces, blank, then the hint or a blank.
    UINTN Count = 0;
    CHAR16 *Texts[MAX_DIALOG_LINES] = {Title, Blank, ValueLine};
    UINT8 Flags[MAX_DIALOG_LINES] = {};
    Count = 3;
    for (UINTN Index = 0; Index < PieceCount; Index++) {
      Texts[Count++] = Pieces[Index];
    }
    Texts[Count++] = Blank;
    if (ShowClearHint) {
      Flags[Count] = DIALOG_LINE_CLEAR_HINT;
      Texts[Count++] = Hint;
    } else {
      Texts[Count++] = Blank;
    }
    for (UINTN Index = 0; Index < Count && Status == EFI_SUCCESS; Index++) {
      Lines[Index] = NewLine(Texts[Index], Flags[Index]);
      if (Lines[Index] == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
  }

  if (Status == EFI_SUCCESS) {
    Status = Popup->CreateInputPopup(Blank, 0, Lines, nullptr, static_cast<UINT16>(Characters - 1), &Length, &Text);
    if (Status == EFI_SUCCESS && Length != 0 && Text != nullptr) {
      ZeroBytes(Field, Characters * sizeof(CHAR16));
      // One space clears the field; anything else replaces it, cut to what
      // the field takes.
      if (!(Length == 1 && Text[0] == u' ')) {
        CopyBytes(Field, Text, MinValue<UINTN>(Length, Characters - 1u) * sizeof(CHAR16));
      }
    }
  }

  for (DialogLine *&Line : Lines) {
    FreeAndClear(&Line);
  }
  for (CHAR16 *&Piece : Pieces) {
    FreeAndClear(&Piece);
  }
  FreeAndClear(&Text);
  FreeAndClear(&ValueLine);
  FreeAndClear(&Hint);
  FreeAndClear(&Label);
  FreeAndClear(&Blank);
  return Status;
}

EFI_STATUS EditTagField(UINT16 QuestionId) { return EditStoreField(TagFields, QuestionId, false); }

EFI_STATUS EditFeatureByte() { return EditStoreField(FeatureByteFields, FeatureByteFields[0].QuestionId, true); }

EFI_STATUS EditBuildId() { return EditStoreField(BuildIdFields, BuildIdFields[0].QuestionId, false); }

EFI_STATUS EditMudField(UINT16 QuestionId) { return EditStoreField(MudFields, QuestionId, false); }
