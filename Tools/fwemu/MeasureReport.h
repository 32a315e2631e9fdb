// What one run of the TPM measurement module showed, in this process or on
// the machine, and the one judgement of it: the record lines `fwemu measure`
// prints, in their order, and its exit status.
#pragma once

#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>

#include <optional>
#include <string>
#include <vector>

namespace fwemu {

struct MeasureRunRecord {
  bool S3 = false;
  // Statuses are the texts the firmware formatter's %r gives.
  std::string FirstStatus;                  // the invocation from flash, or the S3 resume
  std::optional<std::string> MemoryStatus;  // the invocation from memory, when there was one
  struct NotificationCall {
    EFI_GUID Guid{};  // the PPI the notification was registered for
    std::string Status;
  };
  std::vector<NotificationCall> Notifications;  // each call, in call order
  std::vector<platform::LoggedEvent> Events;    // the TCG event HOBs, in order
  std::vector<platform::StatusCodeRecord> StatusCodes;  // every status code reported
  size_t TpmErrorHobs = 0;
  // A normal boot of an active TPM must log Expected.
  bool MeasurementDue = false;
  std::vector<platform::ExpectedEvent> Expected;
  std::optional<platform::Sha1Digest> Pcr0;  // read back from the TPM after the run
  std::string Pcr0Error;                     // why it could not be read
  // A deactivated TPM refuses to read PCRs: no PCR 0 is then what a correct
  // run shows.
  bool TpmDeactivated = false;
  struct TisCounts {
    UINT64 Commands = 0;
    UINT64 RegisterAccesses = 0;
  };
  std::optional<TisCounts> Tis;  // where the TIS accesses can be counted
  std::string TpmLost;           // the TPM stopped answering during the run
};

// Prints the record lines of Run on stdout and gives the exit status: 0 when
// every invocation and notification succeeded, no error was recorded, no
// expected event is missing and PCR 0 equals the replay of the events;
// ExitModuleFailure (with the first failure and a count of the others on
// stderr) when one of those did not hold; ExitFailure when the TPM was lost
// or PCR 0 could not be read from an active TPM.
int ReportMeasureRun(const MeasureRunRecord &Run);

}  // namespace fwemu
