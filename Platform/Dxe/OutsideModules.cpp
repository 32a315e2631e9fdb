#include "OutsideModules.h"

#include <algorithm>
#include <cstring>


namespace platform {

// Points at the most recently constructed double of its class. Constructors push and destructors
// pop through Previous, so nested doubles must be destroyed in reverse order of construction.
PlatformCapabilityDouble *PlatformCapabilityDouble::Active = nullptr;
FactoryAccessDouble *FactoryAccessDouble::Active = nullptr;
AudioAlertDouble *AudioAlertDouble::Active = nullptr;
GraphicsOutputDouble *GraphicsOutputDouble::Active = nullptr;

// ---- capabilities ------------------------------------------------------------------

namespace {
EFI_STATUS EFIAPI GetPlatformCapabilities(void *Buffer) {
  PlatformCapabilityDouble &Self = *PlatformCapabilityDouble::Active;
  // Count and pointer are recorded before any check, so calls with a null buffer and calls set to
  // fail show up too.
  Self.Calls++;
  Self.Buffers.push_back(Buffer);
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Self.Behaviour == PlatformCapabilityDouble::Mode::Fail) {
    return Self.FailStatus;
  }
  // Copies as many bytes as Bytes holds; the caller's buffer must have room for that many.
  std::memcpy(Buffer, Self.Bytes.data(), Self.Bytes.size());
  return EFI_SUCCESS;
}
}  // namespace

PlatformCapabilityDouble::PlatformCapabilityDouble() {
  Previous = Active;
  Active = this;
  Interface.GetPlatformCapabilities = GetPlatformCapabilities;
}

PlatformCapabilityDouble::~PlatformCapabilityDouble() {
  if (Active == this) {
    Active = Previous;
  }
}

void PlatformCapabilityDouble::Install(DxeCore &Core) {
  // Absence is decided once, at installation, while Fail and FailStatus are read at each call and
  // can still be changed afterwards.
  if (Behaviour == Mode::Absent) {
    return;
  }
  // A null handle asks the core to create a new one. The core receives a pointer to the Interface
  // member, so this object has to stay alive while drivers may use it.
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &PlatformCapabilityProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

// ---- factory access ------------------------------------------------------------------

namespace {
BOOLEAN EFIAPI QueryFactoryAccess() {
  FactoryAccessDouble &Self = *FactoryAccessDouble::Active;
  Self.Calls++;
  // Any mode other than True answers FALSE.
  return Self.Behaviour == FactoryAccessDouble::Mode::True ? TRUE : FALSE;
}
}  // namespace

FactoryAccessDouble::FactoryAccessDouble() {
  Previous = Active;
  Active = this;
  Interface.QueryFactoryAccess = QueryFactoryAccess;
}

FactoryAccessDouble::~FactoryAccessDouble() {
  if (Active == this) {
    Active = Previous;
  }
}

void FactoryAccessDouble::Install(DxeCore &Core) {
  if (Behaviour == Mode::Absent) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  // NullInterface publishes the GUID with a null pointer, unlike Absent, which publishes nothing.
  Core.InstallProtocol(&Handle, &FactoryAccessProtocolGuid, EFI_NATIVE_INTERFACE,
                       Behaviour == Mode::NullInterface ? nullptr : &Interface);
}

// ---- audio alert ----------------------------------------------------------------------

namespace {
EFI_STATUS EFIAPI AlertFailure() {
  // Alerts are just counted, and success is reported to the driver.
  AudioAlertDouble::Active->FailureAlerts++;
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI AlertSuccess() {
  AudioAlertDouble::Active->SuccessAlerts++;
  return EFI_SUCCESS;
}
}  // namespace

AudioAlertDouble::AudioAlertDouble() {
  Previous = Active;
  Active = this;
  Interface.AlertFailure = AlertFailure;
  Interface.AlertSuccess = AlertSuccess;
}

AudioAlertDouble::~AudioAlertDouble() {
  if (Active == this) {
    Active = Previous;
  }
}

void AudioAlertDouble::Install(DxeCore &Core) {
  if (!Present) {
    return;
  }
  EFI_HANDLE Handle = nullptr;
  Core.InstallProtocol(&Handle, &AudioAlertProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

// ---- SMM handlers ------------------------------------------------------------------------

void PlatformQueryHandler::Attach(SmmCommunication &Smm) {
  // The request is copied out first, so Received keeps it as sent, before the answer is written. A
  // result configured for the function goes into byte 1 of the message; without one the message is
  // left as it came, and the call still succeeds.
  Smm.SetHandler(PlatformQuerySmmGuid, [this](UINT8 *Message, UINT64 Length) -> EFI_STATUS {
    if (Length < sizeof(PlatformQueryMessage)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    PlatformQueryMessage Query;
    std::memcpy(&Query, Message, sizeof(Query));
    Received.push_back(Query);
    auto Found = Results.find(Query.Function);
    if (Found != Results.end()) {
      Message[1] = Found->second;
    }
    return EFI_SUCCESS;
  });
}

void SetupDataHandler::Attach(SmmCommunication &Smm) {
  // Two statuses leave this handler. The return value reports a message too short to hold a
  // request, which is not recorded; for anything longer it is success, and the real outcome
  // travels in the Status field of the message.
  Smm.SetHandler(SetupDataSmmGuid, [this, &Smm](UINT8 *Message, UINT64 Length) -> EFI_STATUS {
    if (Length < sizeof(SetupDataSmmRequest)) {
      return EFI_BAD_BUFFER_SIZE;
    }
    SetupDataSmmRequest Request;
    std::memcpy(&Request, Message, sizeof(Request));
    // Recorded before the text is read, so a denied request is kept as well. The flag tells a null
    // Data pointer from a text that is empty or was denied.
    Received.push_back({Request.Function, Request.Data != nullptr, {}});
    EFI_STATUS Answer = EFI_SUCCESS;
    if (Request.Data != nullptr) {
      // The text must end inside a communication region.
      const CHAR16 *Text = Request.Data;
      bool Ended = false;
      // Each character is checked against the regions before it is read. The text "Ab" takes three
      // checks and stores two characters; running out of the region before a terminator discards
      // what was collected.
      for (UINTN Index = 0; Smm.InRegion(Text + Index, sizeof(CHAR16)); Index++) {
        if (Text[Index] == 0) {
          Ended = true;
          break;
        }
        Received.back().Text.push_back(Text[Index]);
      }
      if (!Ended) {
        Received.back().Text.clear();
        Answer = EFI_ACCESS_DENIED;
      }
    }
    // A denied text takes precedence over a status configured for the function.
    if (Answer == EFI_SUCCESS) {
      auto Found = Statuses.find(Request.Function);
      Answer = Found == Statuses.end() ? EFI_SUCCESS : Found->second;
    }
    Request.Status = Answer;
    std::memcpy(Message, &Request, sizeof(Request));
    return EFI_SUCCESS;
  });
}

// ---- CMOS --------------------------------------------------------------------------------

void UpperCmos::Attach(SimpleHostPlatform &Host) {
  // The index keeps seven bits, so it stays within 0 to 127: writing 0x85 selects byte 5, and
  // reading the port back gives 5.
  Host.HookPort(
      IndexPort, [this](UINTN) -> UINT32 { return Index; },
      [this](UINTN, UINT32 Value) { Index = static_cast<UINT8>(Value & 0x7F); });
  // Reads and writes go to the byte selected last; the index does not advance, so another byte
  // needs another index write.
  Host.HookPort(
      DataPort, [this](UINTN) -> UINT32 { return Bytes[Index]; },
      [this](UINTN, UINT32 Value) {
        Bytes[Index] = static_cast<UINT8>(Value);
        DataWrites++;
      });
}

// ---- graphics output ------------------------------------------------------------------------

namespace {
EFI_STATUS EFIAPI GopQueryMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode, UINTN *SizeOfInfo,
                               EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  return GraphicsOutputDouble::Active->QueryMode(Mode, SizeOfInfo, Info);
}
EFI_STATUS EFIAPI GopSetMode(EFI_GRAPHICS_OUTPUT_PROTOCOL *, UINT32 Mode) {
  return GraphicsOutputDouble::Active->SetMode(Mode);
}
EFI_STATUS EFIAPI GopBlt(EFI_GRAPHICS_OUTPUT_PROTOCOL *, EFI_GRAPHICS_OUTPUT_BLT_PIXEL *,
                         EFI_GRAPHICS_OUTPUT_BLT_OPERATION Operation, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN,
                         UINTN) {
  // Nothing is drawn; the operation code is the one argument checked.
  return Operation >= EfiGraphicsOutputBltOperationMax ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

// Describes a mode without line padding: a scan line is exactly as long as the visible width. The
// pixel masks stay zero, as they have meaning only for the bit-mask format.
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION InfoFor(const GraphicsOutputDouble::ModeSize &Size) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Info{};
  Info.Version = 0;
  Info.HorizontalResolution = Size.Width;
  Info.VerticalResolution = Size.Height;
  Info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  Info.PixelsPerScanLine = Size.Width;
  return Info;
}
}  // namespace

GraphicsOutputDouble::GraphicsOutputDouble() {
  Previous = Active;
  Active = this;
  Interface.QueryMode = GopQueryMode;
  Interface.SetMode = GopSetMode;
  Interface.Blt = GopBlt;
  // The driver reads the current mode through this pointer, so later changes to ModeRecord are
  // visible to it directly.
  Interface.Mode = &ModeRecord;
}

GraphicsOutputDouble::~GraphicsOutputDouble() {
  if (Active == this) {
    Active = Previous;
  }
}

void GraphicsOutputDouble::Install(DxeCore &Core) {
  // QueryMode allocates from this core, so Install has to come before the first query.
  Owner = &Core;
  ModeRecord.MaxMode = static_cast<UINT32>(Modes.size());
  ModeRecord.Mode = Current;
  if (!Modes.empty()) {
    // A Current beyond the list falls back to the first entry instead of reading past the end.
    CurrentInfo = InfoFor(Modes[Current < Modes.size() ? Current : 0]);
  }
  ModeRecord.Info = &CurrentInfo;
  ModeRecord.SizeOfInfo = sizeof(CurrentInfo);
  // Goes onto the console output handle rather than a new one, so a driver that starts from that
  // handle finds it.
  EFI_HANDLE Handle = Core.ConsoleOutHandle();
  Core.InstallProtocol(&Handle, &GraphicsOutputProtocolGuid, EFI_NATIVE_INTERFACE, &Interface);
}

EFI_STATUS GraphicsOutputDouble::QueryMode(UINT32 Mode, UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info) {
  if (SizeOfInfo == nullptr || Info == nullptr || Mode >= Modes.size()) {
    return EFI_INVALID_PARAMETER;
  }
  // Modes listed here fail although they exist, after the argument checks have passed.
  if (std::find(FailingQueries.begin(), FailingQueries.end(), Mode) != FailingQueries.end()) {
    return EFI_DEVICE_ERROR;
  }
  // A fresh allocation per query, so a caller that changes or frees its copy does not disturb
  // CurrentInfo.
  auto *Copy = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *>(Owner->AllocateTracked(sizeof(**Info)));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Copy = InfoFor(Modes[Mode]);
  *Info = Copy;
  *SizeOfInfo = sizeof(*Copy);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsOutputDouble::SetMode(UINT32 Mode) {
  // Rejected modes are recorded as well.
  SetModeCalls.push_back(Mode);
  if (Mode >= Modes.size()) {
    return EFI_UNSUPPORTED;
  }
  Current = Mode;
  ModeRecord.Mode = Mode;
  // Overwritten in place, because ModeRecord.Info has pointed at CurrentInfo since Install.
  CurrentInfo = InfoFor(Modes[Mode]);
  return EFI_SUCCESS;
}


}  // namespace platform
