// fwemu measure: one whole PEI phase of the TPM measurement module on the
// built-in TPM model or on swtpm, with the event log and PCR 0 it leaves.
#include <Platform/Common/PeImage.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/SwtpmTpm.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/LockPhysicalPresence.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "Cli.h"
#include "Commands.h"
#include "MachineRun.h"

namespace fwemu {

namespace {

struct MeasureOptions {
  std::string Tpm = "builtin";
  bool SwtpmOwn = false;
  std::optional<platform::SwtpmEndpoint> SwtpmExternal;
  bool S3 = false;
  UINT8 Policy = TPM_INIT_POLICY_STARTUP;
  bool Deactivated = false;
  std::string FirmwareIdFile, RegionAFile, RegionBFile;
  UINT32 KindA = MEASURED_REGION_KIND_OWN, KindB = MEASURED_REGION_KIND_OWN;
  bool LockPhysicalPresence = true;
  std::string Machine;  // empty: in this process
  bool TpmGiven = false;
};

bool ParseNumber(const std::string &Text, unsigned long Limit, unsigned long &Value) {
  const char *End = Text.data() + Text.size();
  auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
  return !Text.empty() && Error == std::errc() && Stop == End && Value <= Limit;
}

bool ParsePort(const std::string &Text, UINT16 &Port) {
  unsigned long Value = 0;
  if (!ParseNumber(Text, 65535, Value) || Value == 0) {
    return false;
  }
  Port = static_cast<UINT16>(Value);
  return true;
}

// Empty when the options are good, else the one-line complaint.
std::string ParseOptions(const std::vector<std::string> &Args, MeasureOptions &Options) {
  for (size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Option = Args[Index];
    if (Option == "--deactivated") {
      Options.Deactivated = true;
      continue;
    }
    static const char *const WithValue[] = {"--tpm",     "--boot",     "--policy", "--firmware-id", "--region-a",
                                            "--region-b", "--kind-a", "--kind-b", "--lock-pp", "--machine"};
    bool Known = false;
    for (const char *Name : WithValue) {
      Known = Known || Option == Name;
    }
    if (!Known) {
      return "unknown option '" + Option + "' (see fwemu measure --help)";
    }
    if (Index + 1 >= Args.size()) {
      return Option + " needs a value";
    }
    const std::string &Value = Args[++Index];
    unsigned long Number = 0;
    if (Option == "--tpm") {
      Options.Tpm = Value;
      Options.TpmGiven = true;
      if (Value == "builtin") {
      } else if (Value == "swtpm") {
        Options.SwtpmOwn = true;
      } else if (Value.rfind("swtpm:", 0) == 0) {
        std::string Ports = Value.substr(6);
        size_t Colon = Ports.find(':');
        platform::SwtpmEndpoint Endpoint;
        if (Colon == std::string::npos || !ParsePort(Ports.substr(0, Colon), Endpoint.ServerPort) ||
            !ParsePort(Ports.substr(Colon + 1), Endpoint.ControlPort)) {
          return "--tpm " + Value + ": expected swtpm:PORT:CTRLPORT with ports 1 to 65535";
        }
        Options.SwtpmExternal = Endpoint;
      } else {
        return "--tpm must be builtin, swtpm or swtpm:PORT:CTRLPORT, not '" + Value + "'";
      }
    } else if (Option == "--boot") {
      if (Value != "normal" && Value != "s3") {
        return "--boot must be normal or s3, not '" + Value + "'";
      }
      Options.S3 = Value == "s3";
    } else if (Option == "--policy") {
      if (!ParseNumber(Value, 255, Number)) {
        return "--policy must be a number from 0 to 255, not '" + Value + "'";
      }
      Options.Policy = static_cast<UINT8>(Number);
    } else if (Option == "--firmware-id") {
      Options.FirmwareIdFile = Value;
    } else if (Option == "--region-a") {
      Options.RegionAFile = Value;
    } else if (Option == "--region-b") {
      Options.RegionBFile = Value;
    } else if (Option == "--kind-a" || Option == "--kind-b") {
      if (Value != "100" && Value != "102") {
        return Option + " must be 100 or 102, not '" + Value + "'";
      }
      (Option == "--kind-a" ? Options.KindA : Options.KindB) = Value == "100" ? 100 : 102;
    } else if (Option == "--machine") {
      if (Value != MachineQemu) {
        return "--machine wants qemu, not '" + Value + "'";
      }
      Options.Machine = Value;
    } else if (Option == "--lock-pp") {
      if (Value != "yes" && Value != "no") {
        return "--lock-pp must be yes or no, not '" + Value + "'";
      }
      Options.LockPhysicalPresence = Value == "yes";
    }
  }
  return "";
}


bool LoadFile(const std::string &Path, const char *What, size_t Minimum, size_t Maximum, platform::Bytes &Out,
              std::string &Error) {
  std::optional<std::vector<uint8_t>> Bytes = platform::ReadWholeFile(Path, Maximum, Error, What);
  if (!Bytes) {
    return false;
  }
  if (Bytes->size() < Minimum) {
    Error = What + std::string(" ") + Path + " is " + std::to_string(Bytes->size()) + " bytes; at least " +
            std::to_string(Minimum) + " are needed";
    return false;
  }
  Out = std::move(*Bytes);
  return true;
}

// The record lies in the top 2 MiB of the address space; far more than any
// identification record needs.
constexpr size_t MaxFirmwareIdFile = 1u << 20;

// The exit status of a run that went through but shows a fault: the module
// reported an error, missed a measurement, or PCR 0 disagrees with the log.
// Bad input and a TPM that cannot be reached or read give ExitFailure.
constexpr int ExitModuleFailure = 1;
static_assert(ExitModuleFailure != ExitFailure);

std::string NotificationName(const EFI_GUID &Guid) {
  if (SameGuid(Guid, LockPhysicalPresencePpiGuid)) {
    return "lock-physical-presence";
  }
  if (SameGuid(Guid, EfiEndOfPeiPhasePpiGuid)) {
    return "end-of-pei";
  }
  return platform::GuidText(Guid);
}

std::string Hex32(UINT32 Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%08x", Value);
  return Text;
}

// The same run on QEMU's PC machine, on its TPM TIS device backed by a
// private swtpm; the regions and the record are placed in the ROM.
int RunMeasureOnMachine(const MeasureOptions &Options, const platform::TcgPlatformSettings &Settings) {
  if (Options.TpmGiven && Options.Tpm != "swtpm") {
    return Fail("measure: --machine qemu runs its own swtpm behind the machine's TPM device; --tpm " + Options.Tpm +
                " cannot be used with it");
  }
  MachineRequest Request;
  Request.Run = machine::RunKind::Measure;
  Request.BootMode = Settings.BootMode;
  Request.Policy = Settings.InitPolicy;
  Request.LockRequested = Settings.LockRequested;
  Request.Deactivated = Options.Deactivated;
  Request.KindA = Settings.RegionA.Kind;
  Request.KindB = Settings.RegionB.Kind;
  Request.RegionA = Settings.RegionA.Content;
  Request.RegionB = Settings.RegionB.Content;
  Request.FirmwareId = Settings.FirmwareId.empty() ? platform::DefaultFirmwareIdRecord() : Settings.FirmwareId;
  Request.AlternativeBase = Settings.AlternativeBase;
  Request.AlternativeLength = Settings.AlternativeLength;
  return RunOnMachine(Request, "measure");
}

}  // namespace

int RunMeasure(const std::vector<std::string> &Args) {
  MeasureOptions Options;
  std::string Complaint = ParseOptions(Args, Options);
  if (!Complaint.empty()) {
    return Fail("measure: " + Complaint);
  }

  platform::TcgPlatformSettings Settings;
  Settings.BootMode = Options.S3 ? BOOT_ON_S3_RESUME : BOOT_WITH_FULL_CONFIGURATION;
  Settings.InitPolicy = Options.Policy;
  Settings.LockRequested = Options.LockPhysicalPresence;
  Settings.RegionA.Kind = Options.KindA;
  Settings.RegionB.Kind = Options.KindB;
  std::string Error;
  if (!Options.FirmwareIdFile.empty() &&
      !LoadFile(Options.FirmwareIdFile, "firmware identification record", FirmwareIdRecordReadSize,
                MaxFirmwareIdFile, Settings.FirmwareId, Error)) {
    return Fail("measure: " + Error);
  }
  if (!Options.RegionAFile.empty() && !LoadFile(Options.RegionAFile, "region A", 0, platform::MaxRegionBytes,
                                                 Settings.RegionA.Content, Error)) {
    return Fail("measure: " + Error);
  }
  if (!Options.RegionBFile.empty() && !LoadFile(Options.RegionBFile, "region B", 0, platform::MaxRegionBytes,
                                                 Settings.RegionB.Content, Error)) {
    return Fail("measure: " + Error);
  }

  if (!Options.Machine.empty()) {
    return RunMeasureOnMachine(Options, Settings);
  }

  // The TPM. A swtpm started here is stopped (and its state removed) when
  // this function returns, on every path.
  std::unique_ptr<platform::SwtpmProcess> OwnSwtpm;
  std::unique_ptr<platform::TpmBackend> Tpm;
  if (Options.SwtpmOwn) {
    OwnSwtpm = platform::SwtpmProcess::Start(Error);
    if (!OwnSwtpm) {
      return Fail("measure: " + Error);
    }
    Tpm = std::make_unique<platform::SwtpmTpm>(OwnSwtpm->Endpoint());
  } else if (Options.SwtpmExternal) {
    Tpm = std::make_unique<platform::SwtpmTpm>(*Options.SwtpmExternal);
  } else {
    auto Builtin = std::make_unique<platform::BuiltinTpm12>();
    Builtin->Permanent.Deactivated = Options.Deactivated;
    Tpm = std::move(Builtin);
  }
  if (Options.Deactivated && (Options.SwtpmOwn || Options.SwtpmExternal) && !platform::DeactivateTpm(*Tpm, Error)) {
    return Fail("measure: " + Error);
  }

  platform::PeiCore Core;
  platform::TcgMeasurePlatform Platform(Core, *Tpm, std::move(Settings));  // the regions are not copied
  bool Prepared = Options.S3 ? Platform.PrepareS3Resume(Error) : Platform.PowerOnTpm(Error);
  if (!Prepared) {
    return Fail("measure: " + Tpm->Name() + ": " + Error);
  }

  platform::PeimRunner Runner(Core);
  // What the module reported as failing, and what it should have logged but
  // did not: either makes the run fail with ExitModuleFailure.
  std::vector<std::string> Failures;
  platform::PeimRun Run = Runner.RunFromFlash("TcgMeasurePei", TcgMeasurePeiEntry);
  std::cout << "invocation " << (Options.S3 ? "s3" : "flash") << " status " << StatusText(Run.FlashStatus) << "\n";
  if (Run.FlashStatus != EFI_SUCCESS) {
    Failures.push_back(std::string(Options.S3 ? "the S3-resume" : "the first") + " invocation ended with " +
                       StatusText(Run.FlashStatus));
  }
  Runner.RunFromMemory(Run, TcgMeasurePeiEntry);
  if (Run.RanFromMemory) {
    std::cout << "invocation memory status " << StatusText(Run.MemoryStatus) << "\n";
    if (Run.MemoryStatus != EFI_SUCCESS) {
      Failures.push_back("the invocation from memory ended with " + StatusText(Run.MemoryStatus));
    }
  } else if (!Options.S3) {
    Failures.push_back("the module was not shadowed, so it never ran from memory");
  }
  Platform.RequestPhysicalPresenceLock();
  Platform.EndPei();

  // The module's notifications are the only ones registered in this core.
  for (const platform::NotificationRecord &Call : Core.Notifications()) {
    std::string Name = NotificationName(Call.Guid);
    std::cout << "notification " << Name << " status " << StatusText(Call.Status) << "\n";
    if (Call.Status != EFI_SUCCESS) {
      Failures.push_back("the " + Name + " notification ended with " + StatusText(Call.Status));
    }
  }

  platform::Sha1Digest Replay{};
  size_t Number = 0;
  for (const EFI_HOB_GUID_TYPE *Hob : Core.GuidHobs(TcgEventHobGuid)) {
    platform::Bytes Event = platform::PeiCore::GuidHobBytes(Hob);
    if (Event.size() < sizeof(TCG_PCR_EVENT_HDR)) {
      return Fail("measure: a TCG event HOB of " + std::to_string(Event.size()) + " bytes is too short");
    }
    TCG_PCR_EVENT_HDR Header;
    std::memcpy(&Header, Event.data(), sizeof(Header));
    platform::Sha1Digest Digest;
    std::copy(Header.Digest, Header.Digest + sizeof(Header.Digest), Digest.begin());
    std::cout << "event " << Number++ << " pcr " << Header.PCRIndex << " type " << Hex32(Header.EventType)
              << " digest " << platform::HexText(Digest) << " size " << Header.EventSize << "\n";
    if (Header.PCRIndex == 0) {
      Replay = platform::ExtendPcr(Replay, Digest);
    }
  }

  // Failures the module recorded for the later phases.
  size_t Recorded = 0;
  for (const platform::StatusCodeRecord &Code : Core.StatusCodes()) {
    if ((Code.Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) {
      std::cout << "error status-code value " << Hex32(Code.Value) << " type " << Hex32(Code.Type) << " instance "
                << Code.Instance << "\n";
      Recorded++;
    }
  }
  for (size_t Index = 0; Index < Core.GuidHobs(TpmErrorHobGuid).size(); Index++) {
    std::cout << "error tpm-error-hob\n";
    Recorded++;
  }
  if (Recorded != 0) {
    Failures.push_back("the module recorded " + std::to_string(Recorded) + " TPM error" + (Recorded == 1 ? "" : "s"));
  }

  // A normal boot of an active TPM measures the version record and every
  // region of non-zero length; an S3 resume and a deactivated TPM measure
  // nothing.
  bool MeasurementDue = !Options.S3 && !Options.Deactivated && !Platform.ReadDeactivated(Error).value_or(false);
  if (MeasurementDue) {
    for (const std::string &Name : Platform.MissingEvents(Platform.ExpectedEvents())) {
      std::cout << "missing event " << Name << "\n";
      Failures.push_back("the " + Name + " event is missing from the log");
    }
  }

  std::optional<platform::Sha1Digest> Pcr0 = Platform.ReadPcr(0, Error);
  if (Pcr0) {
    std::cout << "pcr0 " << platform::HexText(*Pcr0) << "\n";
  } else {
    std::cout << "pcr0 unavailable\n";
  }
  std::cout << "replay " << platform::HexText(Replay) << "\n";
  std::cout << "tis commands " << Platform.Tis().CommandCount << " register-accesses "
            << Platform.Tis().RegisterAccesses << "\n";
  std::cout.flush();

  if (!Platform.Tis().BackendError.empty()) {
    return Fail("measure: " + Tpm->Name() + ": " + Platform.Tis().BackendError);
  }
  if (!Failures.empty()) {
    std::string Summary = Failures.front();
    if (Failures.size() > 1) {
      Summary += " (and " + std::to_string(Failures.size() - 1) + " more)";
    }
    std::cerr << "fwemu: measure: " << Summary << "\n";
    return ExitModuleFailure;
  }
  if (!Pcr0) {
    return Fail("measure: " + Error);
  }
  if (*Pcr0 != Replay) {
    std::cerr << "fwemu: measure: PCR 0 of the TPM differs from the replay of the event log\n";
    return ExitModuleFailure;
  }
  return 0;
}

}  // namespace fwemu
