// `--machine qemu`: the IA-32 images as built, run on QEMU's PC machine under
// the test platform ROM (Machine/), with the same record lines as the
// in-process runs.
#pragma once

#include <Base.h>
#include <Machine/MachineRomLayout.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>

#include <optional>
#include <string>
#include <vector>

namespace fwemu {

// The one machine there is.
inline constexpr const char *MachineQemu = "qemu";

struct MachineDisk {
  std::string Image;
  UINT32 DeviceType = 3;
  machine::DiskKind Kind = machine::DiskKind::Ata;
};

// What a recovery run on the machine showed, for the command to report.
struct MachineRecoveryResult {
  std::vector<std::string> Lines;  // the record lines, in order
  std::vector<std::string> Stats;  // with --stats: the figures, printed after the record lines
  UINT64 LoadedBytes = 0;          // with a load: what was written to the output
  std::string LoadedSha1;
};

struct MachineRequest {
  machine::RunKind Run = machine::RunKind::Measure;
  std::vector<UINT8> FirmwareId;

  // recovery
  std::vector<MachineDisk> Disks;
  std::optional<UINT32> Load;
  std::string Out;
  // Where the record lines and the load go instead of stdout.
  MachineRecoveryResult *Recovery = nullptr;

  // measure
  UINT32 BootMode = 0;
  UINT8 Policy = 1;
  bool LockRequested = true;
  bool Deactivated = false;
  UINT32 KindA = 100, KindB = 100;
  std::vector<UINT8> RegionA, RegionB;
  UINT32 AlternativeBase = 0, AlternativeLength = 0;
  // Whether the boot must measure, and the events it must log.
  bool MeasurementDue = false;
  std::vector<platform::ExpectedEvent> Expected;

  // --stats: after the run's lines, the ROM's figures of the module
  // ("stats pei <module> stack <bytes> pool-bytes ...").
  bool Stats = false;
};

// Builds the ROM for the request, runs the machine (and swtpm for a measure
// run), prints the record lines the ROM reports (a measure run's through
// ReportMeasureRun, as in process) and returns the exit status.
// Command ("recovery" or "measure") starts every error line.
int RunOnMachine(const MachineRequest &Request, const std::string &Command);

}  // namespace fwemu
