// One emulated DXE boot: the core, runtime services, HII, SMM communication,
// the hardware behind the facade and the outside platform modules, put
// together; and the runner that starts a driver's entry point in it.
#pragma once

#include <Guid/SetupApplications.h>
#include <Hw/Host/HostPlatform.h>

#include <functional>
#include <optional>

#include <Platform/Board/SetupEntry.h>
#include <Platform/Board/SetupVariableSeeder.h>

#include "DxeCore.h"
#include "EmulatedProcessor.h"
#include "FirmwareVolume.h"
#include "FormBrowser.h"
#include "HiiConfigRouting.h"
#include "HiiDatabase.h"
#include "OutsideModules.h"
#include "PasswordService.h"
#include "ScriptedDialogs.h"
#include "SetupItemStrings.h"
#include "SetupServices.h"
#include "SmbiosTable.h"
#include "SmmCommunication.h"
#include "VariableStore.h"

namespace platform {

class DxeBoot {
 public:
  DxeBoot();
  ~DxeBoot();
  DxeBoot(const DxeBoot &) = delete;
  DxeBoot &operator=(const DxeBoot &) = delete;

  DxeCore Core;
  VariableStore Variables;
  RuntimePlatform Runtime{Core.RuntimeServices(), Variables};
  HiiDatabase Hii;
  HiiConfigRouting ConfigRouting{Core};
  FormBrowser Browser{Core, Hii, ConfigRouting};
  SmmCommunication Smm{Core};
  SimpleHostPlatform Host;
  UpperCmos Cmos;
  PlatformCapabilityDouble Capabilities;
  FactoryAccessDouble Factory;
  AudioAlertDouble AudioAlert;
  PlatformQueryHandler PlatformQuery;
  SetupDataHandler SetupData;
  GraphicsOutputDouble Graphics;
  ScriptedDialogs Dialogs{Core};
  PasswordService Passwords{Core, Variables};
  PasswordChangeNotifyDouble PasswordNotify;
  SetupVariableSeeder VariableSeeder;
  BoardSetupEntry SetupEntry;
  EmulatedProcessor Processor;
  SmbiosTable Smbios;
  SetupItemStringService ItemStrings;
  QuestionHandlerRegistryDouble HandlerRegistry;
  SetupDefaultsDouble Defaults;
  SetupExitDouble Exit;
  // The firmware volume that holds the driver under test (its loaded image's
  // device) with the full-screen application, and a second volume with the
  // firmware-update application. Both applications record their starts.
  FirmwareVolume OwnVolume;
  FirmwareVolume OtherVolume;
  RecordingApplication FullScreenApp{Core, FullScreenAppFileGuid};
  RecordingApplication FirmwareUpdateApp{Core, FirmwareUpdateAppFileGuid};

  // What Start installs (change before calling it).
  bool InstallHii = true;
  // The config-routing protocol and the forms browser come with the HII
  // protocols; InstallBrowser FALSE leaves the browser out.
  bool InstallBrowser = true;
  bool InstallSmm = true;
  bool InstallGraphics = true;
  bool InstallSmbios = true;
  bool InstallVolumes = true;
  // The setup variables of the catalogue that do not exist yet are created
  // with their standard defaults, as the platform's own module does before
  // the setup driver starts; FALSE leaves the store as it is (a bare store).
  bool SeedSetupVariables = true;
  // The board's language module makes the language saved in "Select
  // Language" the platform language before the drivers start; FALSE leaves
  // PlatformLang as the store has it.
  bool ApplyBoardLanguage = true;
  // Pages of each communication region; descriptor 0 is the first entry.
  std::vector<UINTN> SmmRegionPages{1, 1, 1, 1};

  // Installs the configured protocols, tables and handlers.
  void Start();

  // Runs a driver entry point with the boot's system table. Returns its
  // status, or nothing when the driver asked for a reset (LastReset then
  // says which).
  std::optional<EFI_STATUS> RunEntry(EFI_IMAGE_ENTRY_POINT Entry);
  // Signals the End of DXE event group; false when a notification asked for
  // a reset.
  bool SignalEndOfDxe();
  // Serves the records of a table dump through EFI_SMBIOS_PROTOCOL; the
  // processor's CPUID leaf 1 then reports the ID of the first processor
  // record.
  void UseSmbiosDump(const SmbiosDump &Dump);
  // Installs SystemInfoReadyProtocol on a new handle; false on a reset.
  bool InstallSystemInfoReady();
  // The browser's callback path for a question (FormBrowser::ChangeQuestion,
  // in the formset In when given); nothing when a handler reset the system
  // (LastReset then says which).
  std::optional<EFI_STATUS> ChangeQuestion(EFI_QUESTION_ID Id, BrowserFormSet *In = nullptr);
  // One callback of Action for an id on an open formset, whether or not its
  // forms declare the question; nothing on a reset.
  std::optional<EFI_STATUS> Callback(BrowserFormSet &FormSet, EFI_QUESTION_ID Id, EFI_BROWSER_ACTION Action);
  // Any call that may reach the driver's callbacks (a browser action, a
  // save); nothing when a handler reset the system.
  std::optional<EFI_STATUS> Guarded(const std::function<EFI_STATUS()> &Call);
  // The board's setup-entry module, run before the browser starts (after
  // the driver's entry and End of DXE).
  BoardSetupEntry::Outcome RunBoardSetupEntry() { return SetupEntry.Run(Core, Variables, Passwords, Dialogs); }

  EFI_HANDLE ImageHandle = nullptr;
  std::optional<ResetRequest> LastReset;
  // The driver runs from a loaded PE32+ image: ChangeQuestion and Callback
  // leave it by a jump when it resets, as no exception can cross its frames.
  bool DriverIsLoadedImage = false;

 private:
  HostPlatform *PreviousHost;
  bool Started = false;
};

}  // namespace platform
