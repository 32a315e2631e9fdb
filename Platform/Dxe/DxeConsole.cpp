// The emulated console: text output (recorded as UTF-8) and text input (keys
// queued by tests), on their own handles as on a real platform.
#include "DxeCore.h"

namespace platform {

namespace {

EFI_STATUS EFIAPI TextReset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI TextOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  // Checked here because WriteConsole reads the string without a check of its own.
  if (String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DxeCore::Active().WriteConsole(String);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextTestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, const CHAR16 *String) {
  return String == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextQueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber, UINTN *Columns, UINTN *Rows) {
  if (Columns == nullptr || Rows == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Mode 0, with 80 columns and 25 rows, is the only mode; TextSetMode and TextSetCursor keep to
  // the same limits.
  if (ModeNumber != 0) {
    return EFI_UNSUPPORTED;
  }
  *Columns = 80;
  *Rows = 25;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN ModeNumber) {
  return ModeNumber == 0 ? EFI_SUCCESS : EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI TextSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) {
  // An attribute has four foreground bits and three background bits: 0x1F is white on blue, while
  // 0x80 is refused.
  if (Attribute > 0x7F) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->Attribute = static_cast<INT32>(Attribute);
  return EFI_SUCCESS;
}
// Homes the cursor and counts the call; the text recorded so far stays in ConsoleOut.
EFI_STATUS EFIAPI TextClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
  This->Mode->CursorColumn = 0;
  This->Mode->CursorRow = 0;
  DxeCore::Active().CountClearScreen();
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextSetCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row) {
  // Positions count from zero, so column 79 of row 24 is the last one accepted.
  if (Column >= 80 || Row >= 25) {
    return EFI_UNSUPPORTED;
  }
  This->Mode->CursorColumn = static_cast<INT32>(Column);
  This->Mode->CursorRow = static_cast<INT32>(Row);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextEnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible) {
  This->Mode->CursorVisible = Visible;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI TextInReset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, BOOLEAN) { return EFI_SUCCESS; }
EFI_STATUS EFIAPI TextInReadKey(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  if (Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Never waits: an empty queue is reported as EFI_NOT_READY, and the caller polls again.
  return DxeCore::Active().PopKey(*Key) ? EFI_SUCCESS : EFI_NOT_READY;
}


}  // namespace

// Fills the text protocols and installs them on the console handles.
void DxeCore::SetConsole() {
  // One mode, mode 0 current, light grey on black, cursor visible at the origin. The handlers
  // above update this structure through the protocol's Mode pointer.
  TextOutMode = {1, 0, 0x07, 0, 0, TRUE};
  TextOut.Reset = TextReset;
  TextOut.OutputString = TextOutputString;
  TextOut.TestString = TextTestString;
  TextOut.QueryMode = TextQueryMode;
  TextOut.SetMode = TextSetMode;
  TextOut.SetAttribute = TextSetAttribute;
  TextOut.ClearScreen = TextClearScreen;
  TextOut.SetCursorPosition = TextSetCursor;
  TextOut.EnableCursor = TextEnableCursor;
  TextOut.Mode = &TextOutMode;
  TextIn.Reset = TextInReset;
  TextIn.ReadKeyStroke = TextInReadKey;

  // The console handles carry the text protocols, as on a real platform.
  static constexpr EFI_GUID TextOutGuid = {0x387477C2, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  static constexpr EFI_GUID TextInGuid = {0x387477C1, 0x69C7, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
  // A null handle makes the installation create a new one, so output and input end up on separate
  // handles.
  EFI_HANDLE Out = nullptr;
  InstallProtocol(&Out, &TextOutGuid, EFI_NATIVE_INTERFACE, &TextOut);
  EFI_HANDLE In = nullptr;
  InstallProtocol(&In, &TextInGuid, EFI_NATIVE_INTERFACE, &TextIn);
  System.ConsoleOutHandle = Out;
  // Standard error shares the output handle, just as StdErr and ConOut share one protocol.
  System.StandardErrorHandle = Out;
  System.ConsoleInHandle = In;
  EFI_EVENT WaitForKey = nullptr;
  // The notification is empty, so it never signals the event itself; it is there to give
  // WaitForKey a real event.
  CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, [](EFI_EVENT, void *) EFIAPI {}, nullptr, nullptr, &WaitForKey);
  TextIn.WaitForKey = WaitForKey;
}

// Keys leave in the order they were queued. Key is left untouched when the queue is empty.
bool DxeCore::PopKey(EFI_INPUT_KEY &Key) {
  if (Keys.empty()) {
    return false;
  }
  Key = Keys.front();
  Keys.erase(Keys.begin());
  return true;
}

void DxeCore::WriteConsole(const CHAR16 *String) {
  std::u16string Text;
  // The bound ends the loop after a million units if no terminator turns up.
  for (UINTN Index = 0; String[Index] != 0 && Index < 1000000; Index++) {
    Text.push_back(String[Index]);
  }
  // Each call is converted on its own, so a surrogate pair split between two calls becomes two
  // U+FFFD.
  ConsoleOut += Utf8FromUtf16(Text);
  // Trimmed in halves, so that appending stays linear.
  if (ConsoleOut.size() > 2 * ConsoleTextLimit) {
    // Trimming waits for twice the limit and then cuts back to about the limit: with a limit of
    // 100, a text of 201 bytes loses its first 101.
    size_t Cut = ConsoleOut.size() - ConsoleTextLimit;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves on until the remaining
    // text starts with a whole one.
    while (Cut < ConsoleOut.size() && (static_cast<UINT8>(ConsoleOut[Cut]) & 0xC0) == 0x80) {
      Cut++;
    }
    ConsoleOut.erase(0, Cut);
    // Counts bytes, not characters, including those skipped to reach a character boundary.
    ConsoleDropped += Cut;
  }
}


}  // namespace platform
