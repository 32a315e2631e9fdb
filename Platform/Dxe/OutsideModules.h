// Configurable stand-ins for the platform modules around the setup driver:
// the capability and factory-access services, the system-information ready
// signal, the SMM handlers of the setup-data and platform-query messages,
// the upper CMOS bank, the graphics modes of the console and the audio
// alert.
#pragma once

#include <Platform/Common/BoundedLog.h>
#include <Guid/SmmMessages.h>
#include <Hw/Host/HostPlatform.h>
#include <Protocol/AudioAlert.h>
#include <Protocol/FactoryAccess.h>
#include <Protocol/GraphicsOutput.h>
#include <Protocol/PlatformCapability.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "DxeCore.h"
#include "SmmCommunication.h"

namespace platform {

class PlatformCapabilityDouble {
 public:
  enum class Mode { Absent, Answer, Fail };
  PlatformCapabilityDouble();
  ~PlatformCapabilityDouble();
  void Install(DxeCore &Core);

  Mode Behaviour = Mode::Answer;
  std::array<UINT8, PLATFORM_CAPABILITY_RECORD_SIZE> Bytes{};
  EFI_STATUS FailStatus = EFI_DEVICE_ERROR;
  UINTN Calls = 0;
  BoundedLog<const void *> Buffers;  // the buffers it was handed, in order

  static PlatformCapabilityDouble *Active;

 private:
  PLATFORM_CAPABILITY_PROTOCOL Interface{};
  PlatformCapabilityDouble *Previous = nullptr;  // the instance active before this one
};

class FactoryAccessDouble {
 public:
  enum class Mode { Absent, NullInterface, False, True };
  FactoryAccessDouble();
  ~FactoryAccessDouble();
  void Install(DxeCore &Core);

  Mode Behaviour = Mode::False;
  UINTN Calls = 0;
  static FactoryAccessDouble *Active;

 private:
  FACTORY_ACCESS_PROTOCOL Interface{};
  FactoryAccessDouble *Previous = nullptr;  // the instance active before this one
};

class AudioAlertDouble {
 public:
  AudioAlertDouble();
  ~AudioAlertDouble();
  void Install(DxeCore &Core);

  bool Present = true;
  UINTN FailureAlerts = 0;
  UINTN SuccessAlerts = 0;
  static AudioAlertDouble *Active;

 private:
  AUDIO_ALERT_PROTOCOL Interface{};
  AudioAlertDouble *Previous = nullptr;  // the instance active before this one
};

// The SMM handler of platform queries: Result by Function; a function with
// no entry leaves the message as it came.
class PlatformQueryHandler {
 public:
  void Attach(SmmCommunication &Smm);
  std::map<UINT8, UINT8> Results{{PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER, 0}, {PLATFORM_QUERY_JUMPER_REMOVED, 0}};
  BoundedLog<PlatformQueryMessage> Received;
};

// The SMM handler of setup-data requests. It reads the request's text only
// when the pointer lies in a communication region (SMM code never follows a
// pointer out of them) and answers with the status configured per function.
class SetupDataHandler {
 public:
  struct Request {
    UINT8 Function;
    bool HasText;
    std::u16string Text;
  };
  void Attach(SmmCommunication &Smm);
  std::map<UINT8, EFI_STATUS> Statuses;  // functions without an entry answer EFI_SUCCESS
  BoundedLog<Request> Received;
};

// The upper CMOS bank behind index port 0x72 and data port 0x73.
class UpperCmos {
 public:
  static constexpr UINT16 IndexPort = 0x72;
  static constexpr UINT16 DataPort = 0x73;
  void Attach(SimpleHostPlatform &Host);
  std::array<UINT8, 128> Bytes{};
  UINT8 Index = 0;
  UINTN DataWrites = 0;
};

class GraphicsOutputDouble {
 public:
  struct ModeSize {
    UINT32 Width;
    UINT32 Height;
  };
  GraphicsOutputDouble();
  ~GraphicsOutputDouble();
  // Installs the protocol on the console output handle.
  void Install(DxeCore &Core);

  std::vector<ModeSize> Modes{{800, 600}, {1024, 768}};
  std::vector<UINT32> FailingQueries;  // modes whose QueryMode fails
  BoundedLog<UINT32> SetModeCalls;
  UINT32 Current = 0;
  static GraphicsOutputDouble *Active;

  EFI_STATUS QueryMode(UINT32 Mode, UINTN *SizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION **Info);
  EFI_STATUS SetMode(UINT32 Mode);

 private:
  DxeCore *Owner = nullptr;
  EFI_GRAPHICS_OUTPUT_PROTOCOL Interface{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE ModeRecord{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION CurrentInfo{};
  GraphicsOutputDouble *Previous = nullptr;
};


}  // namespace platform
