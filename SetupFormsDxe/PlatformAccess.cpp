// Platform access: the upper CMOS bank and its checksum, the console's
// graphics modes, the audio-alert setting, the SMC-in-progress flag, the
// factory-access query and CPUID.
#include <Guid/VariableNamespaces.h>
#include <Hw/HwAccess.h>
#include <Protocol/AudioAlert.h>
#include <Protocol/FactoryAccess.h>
#include <Protocol/GraphicsOutput.h>

#include "QuestionHandlers.h"
#include "SetupFormsDxe.h"

// Gives the rest of the driver small helpers over I/O ports, boot services, variables and CPUID.
// Callers write CMOS through WriteCmosByte, which renews the stored sum when the byte it is told
// about lies in the summed range. Both video routines look up the console's graphics protocol
// afresh on each call and do nothing when it is missing. Only the audio-alert service and setting
// are kept between calls, in the two globals here, and LoadAudioAlertSetting fills each one while
// it is still null.
AUDIO_ALERT_PROTOCOL *AudioAlertService = nullptr;
UINT8 *AudioAlertSetting = nullptr;

namespace {

// Bytes 0x10 to 0x5D of the upper bank carry a 16-bit sum, stored big-endian
// at 0x5E (high byte) and 0x5F (low byte).
constexpr UINT8 CMOS_CHECKSUM_FIRST = 0x10;
constexpr UINT8 CMOS_CHECKSUM_LAST = 0x5D;
constexpr UINT8 CMOS_CHECKSUM_HIGH = 0x5E;
constexpr UINT8 CMOS_CHECKSUM_LOW = 0x5F;

// The index port selects the cell that the data port then reaches, so the two accesses must stay
// in this order with no other use of the pair between them.
UINT8 ReadCmos(UINT8 Index) {
  IoWrite8(CMOS_UPPER_INDEX_PORT, Index);
  return IoRead8(CMOS_UPPER_DATA_PORT);
}

}  // namespace

UINT8 ReadCmosByte(UINT8 Index) { return ReadCmos(Index); }

namespace {

void WriteCmos(UINT8 Index, UINT8 Value) {
  IoWrite8(CMOS_UPPER_INDEX_PORT, Index);
  IoWrite8(CMOS_UPPER_DATA_PORT, Value);
}

// Returns null when the console output handle carries no graphics protocol, as a text-only console
// may not, so callers test the result before use.
EFI_GRAPHICS_OUTPUT_PROTOCOL *ConsoleGraphics() {
  void *Interface = nullptr;
  if (DriverBootServices->HandleProtocol(DriverSystemTable->ConsoleOutHandle, &GraphicsOutputProtocolGuid,
                                         &Interface) != EFI_SUCCESS) {
    return nullptr;
  }
  return static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL *>(Interface);
}

}  // namespace

// Adds up 78 bytes (0x10 to 0x5D), at most 78 * 255 = 19890, so the 16-bit sum cannot overflow.
// The two checksum cells lie outside the loop's range and never count themselves. A sum of 0x1234
// stores 0x12 at 0x5E and 0x34 at 0x5F, and returns 0x34.
UINT8 UpdateCmosChecksum() {
  UINT16 Sum = 0;
  for (UINT8 Index = CMOS_CHECKSUM_FIRST; Index <= CMOS_CHECKSUM_LAST; Index++) {
    Sum = static_cast<UINT16>(Sum + ReadCmos(Index));
  }
  WriteCmos(CMOS_CHECKSUM_HIGH, static_cast<UINT8>(Sum >> 8));
  WriteCmos(CMOS_CHECKSUM_LOW, static_cast<UINT8>(Sum));
  return static_cast<UINT8>(Sum);
}

// The byte goes to PortIndex, while Index only decides whether the sum is renewed, so a caller
// must pass a matching pair.
void WriteCmosByte(UINT8 Index, const UINT8 *Value, UINT8 PortIndex) {
  WriteCmos(PortIndex, *Value);
  // One unsigned comparison tests both ends of the range. Index 0x5D gives 0x4D and is inside;
  // 0x6B gives 0x5B and is outside; 0x05 wraps to 0xF5 and is outside too.
  if (static_cast<UINT8>(Index - CMOS_CHECKSUM_FIRST) <= CMOS_CHECKSUM_LAST - CMOS_CHECKSUM_FIRST) {
    UpdateCmosChecksum();
  }
}

void SelectLargestVideoMode() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics = ConsoleGraphics();
  if (Graphics == nullptr || Graphics->Mode == nullptr) {
    return;
  }
  UINT32 Best = 0;
  UINT32 BestWidth = 0;
  UINT32 BestHeight = 0;
  bool Found = false;
  for (UINT32 Mode = 0; Mode < Graphics->Mode->MaxMode; Mode++) {
    UINTN SizeOfInfo = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (Graphics->QueryMode(Graphics, Mode, &SizeOfInfo, &Info) != EFI_SUCCESS || Info == nullptr) {
      continue;
    }
    // Wider wins; equal width, taller wins; a tie keeps the earlier mode.
    if (!Found || Info->HorizontalResolution > BestWidth ||
        (Info->HorizontalResolution == BestWidth && Info->VerticalResolution > BestHeight)) {
      Best = Mode;
      BestWidth = Info->HorizontalResolution;
      BestHeight = Info->VerticalResolution;
      Found = true;
    }
    // QueryMode allocates a new Info for each mode, so it is released on every pass, after its
    // sizes have been copied out.
    FreeAndClear(&Info);
  }
  (void)Graphics->SetMode(Graphics, Best);
}

void SelectVideoMode1024x768() {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Graphics = ConsoleGraphics();
  if (Graphics == nullptr || Graphics->Mode == nullptr) {
    return;
  }
  for (UINT32 Mode = 0; Mode < Graphics->Mode->MaxMode; Mode++) {
    UINTN SizeOfInfo = 0;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *Info = nullptr;
    if (Graphics->QueryMode(Graphics, Mode, &SizeOfInfo, &Info) != EFI_SUCCESS || Info == nullptr) {
      continue;
    }
    // The result is kept in a local because Info is freed before it is acted on. If no mode is
    // exactly 1024 by 768, the current mode stays as it is.
    bool Match = Info->HorizontalResolution == 1024 && Info->VerticalResolution == 768;
    FreeAndClear(&Info);
    if (Match) {
      (void)Graphics->SetMode(Graphics, Mode);
      return;
    }
  }
}

// Success means both globals are set. The setting is read only once the service is found, and
// later calls return without reading the variable again, so a change to the variable does not show
// in the cached copy.
EFI_STATUS LoadAudioAlertSetting() {
  if (AudioAlertService == nullptr) {
    void *Interface = nullptr;
    EFI_STATUS Status = DriverBootServices->LocateProtocol(&AudioAlertProtocolGuid, nullptr, &Interface);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    AudioAlertService = static_cast<AUDIO_ALERT_PROTOCOL *>(Interface);
  }
  if (AudioAlertSetting == nullptr) {
    // A failed read leaves the buffer NULL, so the next call tries again.
    return ReadVariableAlloc(u"KV_AudioAlert", &SetupVarGuid, reinterpret_cast<void **>(&AudioAlertSetting), nullptr);
  }
  return EFI_SUCCESS;
}

// A missing variable sets the flag to 0 but still returns EFI_NOT_FOUND, so callers must not treat
// that status as a failed read. On any other error the flag keeps the caller's value, which should
// therefore be set beforehand.
EFI_STATUS ReadSmcInProgress(UINT8 *Flag) {
  UINT8 Value = 0;
  UINTN Size = sizeof(Value);
  EFI_STATUS Status = DriverRuntimeServices->GetVariable(u"SmcInProgress", &SetupVarGuid, nullptr, &Size, &Value);
  if (Flag != nullptr) {
    if (Status == EFI_NOT_FOUND) {
      *Flag = 0;
    } else if (Status == EFI_SUCCESS) {
      *Flag = Value;
    }
  }
  return Status;
}

BOOLEAN GetFactoryAccess() {
  void *Interface = nullptr;
  if (DriverBootServices->LocateProtocol(&FactoryAccessProtocolGuid, nullptr, &Interface) != EFI_SUCCESS ||
      Interface == nullptr) {
    return FALSE;
  }
  // Folds any nonzero answer into TRUE; a platform without the protocol has already answered
  // FALSE.
  return static_cast<FACTORY_ACCESS_PROTOCOL *>(Interface)->QueryFactoryAccess() ? TRUE : FALSE;
}

UINT32 ReadCpuid(UINT32 Index, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  CPUID_REGISTERS Registers = ReadCpuid(Index, Index);
  if (Eax != nullptr) {
    *Eax = Registers.Eax;
  }
  if (Ebx != nullptr) {
    *Ebx = Registers.Ebx;
  }
  if (Ecx != nullptr) {
    *Ecx = Registers.Ecx;
  }
  if (Edx != nullptr) {
    *Edx = Registers.Edx;
  }
  return Index;
}
