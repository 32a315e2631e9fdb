#include "DxeBoot.h"

#include <Guid/EventGroups.h>
#include <Platform/Board/BoardLanguage.h>
#include <Protocol/SystemInfoReady.h>

#include <csetjmp>
#include <cstring>

namespace platform {

namespace {
// The names of the platform's two firmware volumes and the file of the
// driver under test in the first.
constexpr EFI_GUID OwnVolumeGuid = {0x8B0C1E1D, 0x3A52, 0x4F7E, {0x9B, 0x61, 0x2D, 0x4C, 0x75, 0x1A, 0x90, 0x3E}};
constexpr EFI_GUID OtherVolumeGuid = {0x2F6A9D44, 0xC1B8, 0x4E05, {0xA7, 0x3D, 0x58, 0x0E, 0x96, 0xB2, 0x14, 0xC7}};
constexpr EFI_GUID DriverFileGuid = {0x5E1C7A30, 0x8D24, 0x4B9F, {0xB0, 0x6E, 0x31, 0xA7, 0xC4, 0x5D, 0x82, 0xF9}};

// Wraps the result of Run in an optional, so that a reset stays distinct from every status.
// LastReset is not cleared on a normal return and may still hold an earlier request; look at the
// result first.
template <typename Call>
auto UntilReset(std::optional<ResetRequest> &LastReset, Call &&Run) -> std::optional<decltype(Run())> {
  try {
    return Run();
  } catch (const ResetRequest &Request) {
    LastReset = Request;
    return std::nullopt;
  }
}

[[noreturn]] void JumpOut(void *Context) { std::longjmp(*static_cast<std::jmp_buf *>(Context), 1); }

// Runs a call into a loaded image: a reset jumps back here. The frames
// jumped over (the image's, the browser's and the reset service's) hold no
// objects that need destroying.
template <typename Call>
std::optional<EFI_STATUS> UntilResetInImage(RuntimePlatform &Runtime, std::optional<ResetRequest> &LastReset,
                                            Call &&Run) {
  static std::jmp_buf Escape;
  // setjmp returns 0 when it fills the buffer and 1 when JumpOut comes back, so this branch runs
  // only after a reset.
  if (setjmp(Escape) != 0) {
    Runtime.ResetEscape = nullptr;
    // A jump carries no object as an exception does, so the request is fetched from the runtime
    // services.
    LastReset = Runtime.LastRequest;
    return std::nullopt;
  }
  // Set only once Escape is filled, since a jump through an unfilled buffer is undefined.
  Runtime.ResetEscape = JumpOut;
  Runtime.ResetEscapeContext = &Escape;
  EFI_STATUS Status = Run();
  // The buffer is useless once this frame has returned, so the hook must not outlive the call.
  Runtime.ResetEscape = nullptr;
  return Status;
}
}  // namespace

// Installing Host returns the platform that was current before; it is kept for the destructor to
// put back.
DxeBoot::DxeBoot()
    : OwnVolume(Core, OwnVolumeGuid), OtherVolume(Core, OtherVolumeGuid), PreviousHost(InstallHostPlatform(&Host)) {
  Cmos.Attach(Host);
  Processor.Attach(Host);
  PlatformQuery.Attach(Smm);
  SetupData.Attach(Smm);
  OwnVolume.AddFile(DriverFileGuid, EFI_SECTION_PE32, PlayedImageSection());
  OwnVolume.AddFile(FullScreenAppFileGuid, EFI_SECTION_PE32, PlayedImageSection());
  OtherVolume.AddFile(FirmwareUpdateAppFileGuid, EFI_SECTION_PE32, PlayedImageSection());
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH DriverFile{{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {sizeof(DriverFile), 0}},
                                               DriverFileGuid};
  // Four bytes beyond the file node leave room for the node that ends a device path.
  UINT8 Path[sizeof(DriverFile) + 4] = {};
  std::memcpy(Path, &DriverFile, sizeof(DriverFile));
  std::memcpy(Path + sizeof(DriverFile), "\x7F\xFF\x04\x00", 4);
  ImageHandle = Core.CreateImageHandle(nullptr, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Path));
}

// Boots that overlap must be destroyed in reverse order, so that each puts back the host it found.
DxeBoot::~DxeBoot() { InstallHostPlatform(PreviousHost); }

void DxeBoot::Start() {
  if (Started) {
    return;
  }
  Started = true;
  // A choice saved by an earlier boot, before the store is completed with
  // the defaults of this one.
  if (ApplyBoardLanguage) {
    ApplySavedLanguage(Variables);
  }
  if (SeedSetupVariables) {
    VariableSeeder.Seed(Variables);
  }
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
  HandlerRegistry.Install(Core);
  Defaults.Install(Core);
  Exit.Install(Core);
  // The platform's exit service saves the browser's changes.
  if (!Exit.OnSaveAndExit) {
    Exit.OnSaveAndExit = [this] { Browser.Submit(); };
  }
  if (InstallVolumes) {
    Core.LoadedImageOf(ImageHandle)->DeviceHandle = OwnVolume.Install();
    OtherVolume.Install();
  }
}

std::optional<EFI_STATUS> DxeBoot::Guarded(const std::function<EFI_STATUS()> &Call) {
  if (DriverIsLoadedImage) {
    return UntilResetInImage(Runtime, LastReset, Call);
  }
  return UntilReset(LastReset, Call);
}

std::optional<EFI_STATUS> DxeBoot::ChangeQuestion(EFI_QUESTION_ID Id, BrowserFormSet *In) {
  return Guarded([&] { return Browser.ChangeQuestion(Id, In); });
}

std::optional<EFI_STATUS> DxeBoot::Callback(BrowserFormSet &FormSet, EFI_QUESTION_ID Id, EFI_BROWSER_ACTION Action) {
  return Guarded([&] { return Browser.CallbackOn(FormSet, Id, Action); });
}

void DxeBoot::UseSmbiosDump(const SmbiosDump &Dump) {
  Smbios.Load(Dump);
  constexpr UINT8 ProcessorType = 4;
  constexpr UINTN ProcessorIdOffset = 0x08;
  for (const std::vector<UINT8> &Record : Dump.Records) {
    // The second byte is the record's length. It must be at least 16 for the eight ID bytes at
    // offsets 8 to 15 to belong to the record; a shorter processor record is passed over and the
    // search goes on.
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
  // Callers need not call Start themselves, but must set the install flags before this point.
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
    // The null handle asks for a new one, and the interface is null because the protocol's
    // presence is the whole message.
    Core.InstallProtocol(&Handle, &SystemInfoReadyProtocolGuid, EFI_NATIVE_INTERFACE, nullptr);
    return true;
  } catch (const ResetRequest &Request) {
    LastReset = Request;
    return false;
  }
}

}  // namespace platform
