#include "DxeBoot.h"

#include <Guid/EventGroups.h>
#include <Protocol/SystemInfoReady.h>

#include <cstring>

namespace platform {

namespace {
// The image handle of the driver under test carries this emulator-private
// protocol until the loaded-image protocol is emulated.
constexpr EFI_GUID EmulatedImageGuid = {0x6A1E6E07, 0x55B5, 0x4C3F, {0x9E, 0x2A, 0x1B, 0x4D, 0x0F, 0x83, 0x2C, 0x61}};
UINT8 EmulatedImageMarker = 0;
}  // namespace

DxeBoot::DxeBoot() : PreviousHost(InstallHostPlatform(&Host)) {
  Cmos.Attach(Host);
  Processor.Attach(Host);
  PlatformQuery.Attach(Smm);
  SetupData.Attach(Smm);
  Core.InstallProtocol(&ImageHandle, &EmulatedImageGuid, EFI_NATIVE_INTERFACE, &EmulatedImageMarker);
}

DxeBoot::~DxeBoot() { InstallHostPlatform(PreviousHost); }

void DxeBoot::Start() {
  if (Started) {
    return;
  }
  Started = true;
  if (InstallHii) {
    EFI_HANDLE Handle = nullptr;
    Core.InstallMultiple(&Handle, {{&HiiDatabaseProtocolGuid, Hii.DatabaseProtocol()},
                                   {&HiiStringProtocolGuid, Hii.StringProtocol()}});
    ConfigRouting.Install();
    if (InstallBrowser) {
      Browser.Install();
    }
  }
  if (InstallSmm) {
    Smm.InstallRegionTable(SmmRegionPages);
    Smm.InstallProtocol();
  }
  Capabilities.Install(Core);
  Factory.Install(Core);
  AudioAlert.Install(Core);
  Dialogs.Install();
  Passwords.Install();
  PasswordNotify.Install(Core);
  if (InstallGraphics) {
    Graphics.Install(Core);
  }
  if (InstallSmbios) {
    Smbios.Install(Core);
  }
  ItemStrings.Install(Core);
}

void DxeBoot::UseSmbiosDump(const SmbiosDump &Dump) {
  Smbios.Load(Dump);
  constexpr UINT8 ProcessorType = 4;
  constexpr UINTN ProcessorIdOffset = 0x08;
  for (const std::vector<UINT8> &Record : Dump.Records) {
    if (Record[0] == ProcessorType && Record[1] >= ProcessorIdOffset + 8) {
      UINT32 Signature = 0;
      UINT32 FeatureFlags = 0;
      std::memcpy(&Signature, &Record[ProcessorIdOffset], 4);
      std::memcpy(&FeatureFlags, &Record[ProcessorIdOffset + 4], 4);
      Processor.SetIdentity(Signature, FeatureFlags);
      break;
    }
  }
}

std::optional<EFI_STATUS> DxeBoot::RunEntry(EFI_IMAGE_ENTRY_POINT Entry) {
  Start();
  try {
    return Entry(ImageHandle, Core.SystemTable());
  } catch (const ResetRequest &Request) {
    LastReset = Request;
    return std::nullopt;
  }
}

bool DxeBoot::SignalEndOfDxe() {
  try {
    Core.SignalGroup(EndOfDxeEventGroupGuid);
    return true;
  } catch (const ResetRequest &Request) {
    LastReset = Request;
    return false;
  }
}

bool DxeBoot::InstallSystemInfoReady() {
  try {
    EFI_HANDLE Handle = nullptr;
    Core.InstallProtocol(&Handle, &SystemInfoReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    return true;
  } catch (const ResetRequest &Request) {
    LastReset = Request;
    return false;
  }
}

}  // namespace platform
