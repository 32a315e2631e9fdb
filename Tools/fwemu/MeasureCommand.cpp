// fwemu measure: one whole PEI phase of the TPM measurement module on the
// built-in TPM model or on swtpm, with the event log and PCR 0 it leaves.
#include <Platform/Common/PeImage.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/SwtpmTpm.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

#include <charconv>
#include <iostream>
#include <memory>

#include "Cli.h"
#include "Commands.h"
#include "MachineRun.h"
#include "MeasureReport.h"

namespace fwemu {

namespace {

// The defaults describe a run without options: a normal boot on the built-in TPM with the physical
// presence lock requested. SwtpmOwn and SwtpmExternal select the backend, and with neither set the
// built-in model is used; the Tpm text serves the check and the message of the machine run.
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
  // Tells a typed "--tpm builtin" from the default of the same text: with --machine the typed one
  // is refused, while the default is passed over.
  bool TpmGiven = false;
  bool Stats = false;
};

// Accepts a whole decimal number of at most Limit. from_chars takes no leading space or sign and
// reports overflow, and Stop == End refuses a tail as in "12x". Value may be changed even when the
// result is false ("300" with a limit of 255 leaves 300 there), so callers use it only after true.
bool ParseNumber(const std::string &Text, unsigned long Limit, unsigned long &Value) {
  const char *End = Text.data() + Text.size();
  auto [Stop, Error] = std::from_chars(Text.data(), End, Value);
  return !Text.empty() && Error == std::errc() && Stop == End && Value <= Limit;
}

// Port 0 is refused, and Port is left as it was on failure.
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
    if (Option == "--stats") {
      Options.Stats = true;
      continue;
    }
    // An option listed here takes the next argument as its value and needs a branch in the chain
    // below. Without one it would be accepted together with its value and have no effect.
    static const char *const WithValue[] = {"--tpm",     "--boot",     "--policy", "--firmware-id", "--region-a",
                                            "--region-b", "--kind-a", "--kind-b", "--lock-pp", "--machine"};
    bool Known = false;
    for (const char *Name : WithValue) {
      Known = Known || Option == Name;
    }
    // Checked before the value is looked for, so a misspelt last option is called unknown rather
    // than said to need a value.
    if (!Known) {
      return "unknown option '" + Option + "' (see fwemu measure --help)";
    }
    if (Index + 1 >= Args.size()) {
      return Option + " needs a value";
    }
    // Moves Index past the value, so the loop does not read it as an option. Whatever follows is
    // taken: "--policy --stats" complains that --stats is not a number.
    const std::string &Value = Args[++Index];
    unsigned long Number = 0;
    if (Option == "--tpm") {
      Options.Tpm = Value;
      Options.TpmGiven = true;
      if (Value == "builtin") {
      } else if (Value == "swtpm") {
        Options.SwtpmOwn = true;
      } else if (Value.rfind("swtpm:", 0) == 0) {
        // For "swtpm:2321:2322" Ports is "2321:2322" and Colon is 4, which gives server port 2321
        // and control port 2322. A third part is refused, since ParseNumber must use up all the
        // text after the first colon.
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
      // Any byte value is let through, not just the named policies, so the module can be run with
      // a policy it does not know.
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


// The maximum is handed to the read itself, while the minimum can be checked only on what was
// read. Out is written only on success; on failure Error holds the text that RunMeasure prints
// after "measure: ".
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

// A region file is held once, in memory that is not cleared before the
// read, with its digest taken as it is read.
bool LoadRegion(const std::string &Path, const char *What, platform::RegionBytes &Out, std::string &Error) {
  std::optional<platform::RegionBytes> Region =
      platform::RegionBytes::ReadFile(Path, platform::MaxRegionBytes, What, Error);
  if (!Region) {
    return false;
  }
  Out = std::move(*Region);
  return true;
}

// The record lies in the top 2 MiB of the address space; far more than any
// identification record needs.
constexpr size_t MaxFirmwareIdFile = 1u << 20;

// The same run on QEMU's PC machine, on its TPM TIS device backed by a
// private swtpm; the regions and the record are placed in the ROM.
int RunMeasureOnMachine(const MeasureOptions &Options, const platform::TcgPlatformSettings &Settings) {
  // Only the plain word passes. A swtpm:PORT:CTRLPORT endpoint is refused like a typed builtin,
  // because the machine run starts its own TPM.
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
  // The request holds the regions as plain byte vectors, so they are copied out of the settings
  // here; the in-process run moves the settings instead.
  Request.RegionA = Settings.RegionA.Content.Copy();
  Request.RegionB = Settings.RegionB.Content.Copy();
  // Without --firmware-id the setting is empty, and the request gets the default record in its
  // place.
  Request.FirmwareId = Settings.FirmwareId.empty() ? platform::DefaultFirmwareIdRecord() : Settings.FirmwareId;
  Request.AlternativeBase = Settings.AlternativeBase;
  Request.AlternativeLength = Settings.AlternativeLength;
  // The machine's swtpm is private and prepared here, so it is deactivated
  // exactly when --deactivated asks for it.
  Request.MeasurementDue = !Options.S3 && !Options.Deactivated;
  // Filled in even when no measurement is due; the report looks at the list only when
  // MeasurementDue is set.
  Request.Expected = platform::ExpectedEvents(Settings);
  Request.Stats = Options.Stats;
  return RunOnMachine(Request, "measure");
}

}  // namespace

// Works in a fixed order: read options and files, choose and prepare the TPM, run the module from
// flash and then from memory, signal the lock and the end of PEI, and only then collect the record
// that ReportMeasureRun judges. Trouble before that report ends in Fail, so ExitModuleFailure
// comes only from the judgement of a finished run.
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
  if (!Options.RegionAFile.empty() && !LoadRegion(Options.RegionAFile, "region A", Settings.RegionA.Content, Error)) {
    return Fail("measure: " + Error);
  }
  if (!Options.RegionBFile.empty() && !LoadRegion(Options.RegionBFile, "region B", Settings.RegionB.Content, Error)) {
    return Fail("measure: " + Error);
  }

  // The input files are already read at this point, so a bad file gives the same message with and
  // without --machine.
  if (!Options.Machine.empty()) {
    return RunMeasureOnMachine(Options, Settings);
  }

  // The TPM. A swtpm started here is stopped (and its state removed) when
  // this function returns, on every path.
  std::unique_ptr<platform::SwtpmProcess> OwnSwtpm;
  // Declared after OwnSwtpm and therefore destroyed before it: the backend is gone by the time the
  // process it talks to is stopped.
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
    // The built-in model takes the flag directly, which has to happen while the pointer still has
    // the concrete type. A swtpm is changed through DeactivateTpm below.
    Builtin->Permanent.Deactivated = Options.Deactivated;
    Tpm = std::move(Builtin);
  }
  // Done before the platform powers the TPM on, so the module meets a TPM that is already
  // deactivated. This also changes the TPM behind an endpoint the user named.
  if (Options.Deactivated && (Options.SwtpmOwn || Options.SwtpmExternal) && !platform::DeactivateTpm(*Tpm, Error)) {
    return Fail("measure: " + Error);
  }

  platform::PeiCore Core;
  // Settings is moved from and must not be read after this line; that is why the expected events
  // are later asked of Platform. Core and the TPM are declared earlier and so outlive Platform.
  platform::TcgMeasurePlatform Platform(Core, *Tpm, std::move(Settings));  // the regions are not copied
  // An S3 resume needs the TPM in the state a suspended system leaves, a normal boot a fresh
  // power-on. A failure here is the TPM's or the set-up's, not the module's, and so gives
  // ExitFailure.
  bool Prepared = Options.S3 ? Platform.PrepareS3Resume(Error) : Platform.PowerOnTpm(Error);
  if (!Prepared) {
    return Fail("measure: " + Tpm->Name() + ": " + Error);
  }

  platform::PeimRunner Runner(Core);
  MeasureRunRecord Record;
  Record.S3 = Options.S3;
  platform::PeimRun Run = Runner.RunFromFlash("TcgMeasurePei", TcgMeasurePeiEntry);
  Record.FirstStatus = StatusText(Run.FlashStatus);
  // Continues the same Run record. RanFromMemory stays false when the module did not get shadowed;
  // MemoryStatus is then left empty, which the report counts as a failure on a normal boot but not
  // on an S3 resume.
  Runner.RunFromMemory(Run, TcgMeasurePeiEntry);
  if (Run.RanFromMemory) {
    Record.MemoryStatus = StatusText(Run.MemoryStatus);
  }
  // Both signals have to come before the notifications are copied below, or the module's calls for
  // them would be missing from the record. The lock is requested while PEI is still running.
  Platform.RequestPhysicalPresenceLock();
  Platform.EndPei();

  // The module's notifications are the only ones registered in this core.
  for (const platform::NotificationRecord &Call : Core.Notifications()) {
    Record.Notifications.push_back({Call.Guid, StatusText(Call.Status)});
  }
  // A log that cannot be read ends the command before any record line is printed.
  if (!platform::ReadEventLog(Core, Record.Events, Error)) {
    return Fail("measure: " + Error);
  }
  Record.StatusCodes = Core.StatusCodes().ToVector();
  Record.TpmErrorHobs = Core.GuidHobs(TpmErrorHobGuid).size();

  // A normal boot of an active TPM measures the version record and every
  // region of non-zero length; an S3 resume and a deactivated TPM measure
  // nothing.
  // (The TPM is asked only when --deactivated did not say so.)
  Record.TpmDeactivated = Options.Deactivated || (!Options.S3 && Platform.ReadDeactivated(Error).value_or(false));
  // A TPM whose state could not be read counts as active, so measurements stay due and missing
  // events still fail the run. On an S3 resume the TPM is not asked, and TpmDeactivated then
  // reflects the option alone.
  Record.MeasurementDue = !Options.S3 && !Record.TpmDeactivated;
  Record.Expected = Platform.ExpectedEvents();
  // A failed read is not an error yet: the reason is kept in Pcr0Error, and the report decides
  // whether a missing PCR 0 is acceptable.
  Record.Pcr0 = Platform.ReadPcr(0, Record.Pcr0Error);
  Record.Tis = MeasureRunRecord::TisCounts{Platform.Tis().CommandCount, Platform.Tis().RegisterAccesses};
  // Looked at after the last TPM access above, so a backend lost during the read of PCR 0 is
  // noticed as well.
  if (!Platform.Tis().BackendError.empty()) {
    Record.TpmLost = Tpm->Name() + ": " + Platform.Tis().BackendError;
  }
  // The status is held back so that the memory figures can follow the record lines; they are
  // printed for a failed run too and do not change the result.
  int Result = ReportMeasureRun(Record);
  if (Options.Stats) {
    for (const platform::ModuleMemoryFigures &Module : Core.MemoryFigures()) {
      std::cout << platform::PeiMemoryStatsLine(Module) << "\n";
    }
  }
  return Result;
}

}  // namespace fwemu
