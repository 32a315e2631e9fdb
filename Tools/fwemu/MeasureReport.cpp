/*
 * Turns the record of one measurement run into printed lines and an exit status. Lines go to
 * stdout as the record is walked, while whatever counts against the module is gathered in a list
 * of failures. Only after the last line is the status decided: a lost TPM comes first, then the
 * gathered failures, then a PCR 0 that could not be read, and last the comparison of PCR 0 with
 * the replayed log. The checks depend on that order, since each one relies on the earlier ones
 * having returned.
 */
#include "MeasureReport.h"

#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/LockPhysicalPresence.h>

#include <cstdio>
#include <iostream>

#include "Cli.h"

namespace fwemu {
namespace {

// Scripts tell a misbehaving module from a run that could not be judged by these two values, so
// they must differ.
static_assert(ExitModuleFailure != ExitFailure);

// A notification for any other PPI is still shown, under its GUID text.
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

}  // namespace

int ReportMeasureRun(const MeasureRunRecord &Run) {
  // The record carries statuses as text, so success is recognised by comparing with the
  // formatter's own word for EFI_SUCCESS.
  const std::string Success = StatusText(EFI_SUCCESS);
  // What the module reported as failing, and what it should have logged but
  // did not: either makes the run fail with ExitModuleFailure.
  std::vector<std::string> Failures;
  std::cout << "invocation " << (Run.S3 ? "s3" : "flash") << " status " << Run.FirstStatus << "\n";
  if (Run.FirstStatus != Success) {
    Failures.push_back(std::string(Run.S3 ? "the S3-resume" : "the first") + " invocation ended with " +
                       Run.FirstStatus);
  }
  // An absent status is normal on an S3 resume, but on a normal boot it means the module never ran
  // from memory.
  if (Run.MemoryStatus) {
    std::cout << "invocation memory status " << *Run.MemoryStatus << "\n";
    if (*Run.MemoryStatus != Success) {
      Failures.push_back("the invocation from memory ended with " + *Run.MemoryStatus);
    }
  } else if (!Run.S3) {
    Failures.push_back("the module was not shadowed, so it never ran from memory");
  }

  for (const MeasureRunRecord::NotificationCall &Call : Run.Notifications) {
    std::string Name = NotificationName(Call.Guid);
    std::cout << "notification " << Name << " status " << Call.Status << "\n";
    if (Call.Status != Success) {
      Failures.push_back("the " + Name + " notification ended with " + Call.Status);
    }
  }

  size_t Number = 0;
  for (const platform::LoggedEvent &Event : Run.Events) {
    std::cout << "event " << Number++ << " pcr " << Event.PcrIndex << " type " << Hex32(Event.EventType)
              << " digest " << platform::HexText(Event.Digest) << " size " << Event.EventSize << "\n";
  }

  // Failures the module recorded for the later phases.
  size_t Recorded = 0;
  for (const platform::StatusCodeRecord &Code : Run.StatusCodes) {
    // The mask drops the severity bits, so a major error of type 0x80000002 matches just as a
    // plain 0x00000002 does; progress and debug codes are passed over.
    if ((Code.Type & EFI_STATUS_CODE_TYPE_MASK) == EFI_ERROR_CODE) {
      std::cout << "error status-code value " << Hex32(Code.Value) << " type " << Hex32(Code.Type) << " instance "
                << Code.Instance << "\n";
      Recorded++;
    }
  }
  for (size_t Index = 0; Index < Run.TpmErrorHobs; Index++) {
    std::cout << "error tpm-error-hob\n";
    Recorded++;
  }
  // All recorded errors make one failure: three status codes and one HOB give "4 TPM errors" but a
  // single entry in the list.
  if (Recorded != 0) {
    Failures.push_back("the module recorded " + std::to_string(Recorded) + " TPM error" + (Recorded == 1 ? "" : "s"));
  }

  if (Run.MeasurementDue) {
    for (const std::string &Name : platform::MissingEvents(Run.Expected, Run.Events)) {
      std::cout << "missing event " << Name << "\n";
      Failures.push_back("the " + Name + " event is missing from the log");
    }
  }

  platform::Sha1Digest Replay = platform::ReplayPcr0(Run.Events);
  // A missing PCR 0 is excused only for a deactivated TPM; otherwise it leads to ExitFailure
  // below.
  bool Pcr0Refused = !Run.Pcr0 && Run.TpmDeactivated;
  std::cout << "pcr0 "
            << (Run.Pcr0      ? platform::HexText(*Run.Pcr0)
                : Pcr0Refused ? std::string("unavailable: PCR 0 could not be read because the TPM is deactivated")
                              : std::string("unavailable"))
            << "\n";
  std::cout << "replay " << platform::HexText(Replay) << "\n";
  if (Run.Tis) {
    std::cout << "tis commands " << Run.Tis->Commands << " register-accesses " << Run.Tis->RegisterAccesses << "\n";
  }
  // Puts the record lines out before the verdict is written to stderr.
  std::cout.flush();

  // Outranks the failures, because statuses and events from a run whose TPM vanished say little
  // about the module.
  if (!Run.TpmLost.empty()) {
    return Fail("measure: " + Run.TpmLost);
  }
  if (!Failures.empty()) {
    // Three failures print the first one followed by "(and 2 more)".
    std::string Summary = Failures.front();
    if (Failures.size() > 1) {
      Summary += " (and " + std::to_string(Failures.size() - 1) + " more)";
    }
    std::cerr << "fwemu: measure: " << Summary << "\n";
    return ExitModuleFailure;
  }
  // Stands after the failures, so a deactivated TPM does not hide a failed invocation. There is no
  // PCR 0 to compare.
  if (Pcr0Refused) {
    return ExitSuccess;
  }
  if (!Run.Pcr0) {
    return Fail("measure: " + Run.Pcr0Error);
  }
  // Pcr0 holds a value here, as both cases without one have returned.
  if (*Run.Pcr0 != Replay) {
    std::cerr << "fwemu: measure: PCR 0 of the TPM differs from the replay of the event log\n";
    return ExitModuleFailure;
  }
  return 0;
}

}  // namespace fwemu
