// Record lines on the first serial port (COM1, 16550 UART at 0x3F8).
#include "MachineRom.h"

namespace machine {
namespace {

constexpr UINT16 Com1 = 0x3F8;
constexpr UINT16 LineControl = 3;
constexpr UINT16 LineStatus = 5;
constexpr UINT8 TransmitterEmpty = 0x20;
constexpr UINTN LineCapacity = 512;

void PutByte(UINT8 Byte) {
  // A UART that never drains must not hang the boot: give up on the byte.
  for (UINT32 Wait = 0; Wait < 100000 && (IoRead8(Com1 + LineStatus) & TransmitterEmpty) == 0; Wait++) {
    CpuPause();
  }
  IoWrite8(Com1, Byte);
}

}  // namespace

void SerialInitialize() {
  IoWrite8(Com1 + 1, 0x00);          // no interrupts
  IoWrite8(Com1 + LineControl, 0x80);  // divisor latch
  IoWrite8(Com1 + 0, 0x01);          // 115200 baud
  IoWrite8(Com1 + 1, 0x00);
  IoWrite8(Com1 + LineControl, 0x03);  // 8 data bits, no parity, 1 stop bit
  IoWrite8(Com1 + 2, 0x07);          // FIFOs on and cleared
}

void SerialWrite(const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    PutByte(static_cast<UINT8>(Text[Index]));
  }
}

void EFIAPI PrintLine(const CHAR8 *Format, ...) {
  CHAR8 Line[LineCapacity];
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Length = FormatEngine(Line, LineCapacity, 0, Format, Arguments);
  VA_END(Arguments);
  SerialWrite(Line, Length);
  SerialWrite("\n", 1);
}

void GuidText(const EFI_GUID &Guid, CHAR8 Text[37]) {
  FormatWithFlags(Text, 37, 0, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1,
                  static_cast<UINT32>(Guid.Data2), static_cast<UINT32>(Guid.Data3), Guid.Data4[0], Guid.Data4[1],
                  Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
}

}  // namespace machine
