// The platform around the TPM measurement module: the TPM on the TIS
// registers, the ACPI PM timer, the PCD PPIs with the TPM configuration, the
// measurement-information PPI with its firmware identification record and
// region bytes, the two measured-region HOBs, the lock-physical-presence PPI
// and the skip PPI, and the end of PEI.
//
//   platform::PeiCore Core;
//   platform::BuiltinTpm12 Tpm;
//   platform::TcgMeasurePlatform Platform(Core, Tpm, Settings);   // installs the PPIs and HOBs
//   Platform.PowerOnTpm(Error);
//   ... run the module, then Platform.RequestPhysicalPresenceLock(); Platform.EndPei();
//
// One TcgMeasurePlatform is active at a time (its PPIs have no context
// argument); it must live as long as the core runs modules.
#pragma once

#include <Guid/TcgMeasure.h>
#include <Platform/Pei/PeiCore.h>
#include <Ppi/FirmwareMeasureInfo.h>
#include <Ppi/LockPhysicalPresence.h>
#include <Ppi/Pcd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RegionBytes.h"
#include "TisTpm.h"
#include "TpmBackend.h"
#include "VirtualTime.h"

namespace platform {

// The built-in firmware identification record and region contents.
Bytes DefaultFirmwareIdRecord();
Bytes DefaultRegionBytes(char Which);

struct MeasuredRegionSettings {
  RegionBytes Content;              // the bytes the region HOB points at
  UINT32 Kind = MEASURED_REGION_KIND_OWN;
  bool HobPresent = true;
  std::optional<UINT32> RecordLength;  // the record's length (default: Content's size)
};

struct TcgPlatformSettings {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  EFI_GUID TpmInstance = Tpm12InstanceGuid;
  bool PcdPpi = true;           // EFI_PEI_PCD_PPI with the instance GUID
  bool PlatformPcdPpi = true;   // the platform PCD PPI with the start-up policy
  UINT8 InitPolicy = TPM_INIT_POLICY_STARTUP;

  bool MeasureInfoPpi = true;
  EFI_STATUS MeasureInfoStatus = EFI_SUCCESS;
  Bytes FirmwareId;  // empty: a built-in record
  MeasuredRegionSettings RegionA{DefaultRegionBytes('A'), MEASURED_REGION_KIND_OWN, true, std::nullopt};
  MeasuredRegionSettings RegionB{DefaultRegionBytes('B'), MEASURED_REGION_KIND_OWN, true, std::nullopt};
  // The alternative pair of the measurement record (logged for kind 102).
  UINT32 AlternativeBase = 0xFF000000;
  UINT32 AlternativeLength = 0x01000000;

  bool LockRequested = true;           // the lock PPI's answer
  std::optional<bool> SkipLockAnswer;  // the skip PPI and its answer, when present
};

// Where the platform puts its data in physical memory, below 4 GiB as in
// flash: two region windows of up to MaxRegionBytes each, then the firmware
// identification record.
inline constexpr EFI_PHYSICAL_ADDRESS RegionAAddress = 0xFE000000;
inline constexpr EFI_PHYSICAL_ADDRESS RegionBAddress = 0xFF000000;
inline constexpr EFI_PHYSICAL_ADDRESS FirmwareIdRecordAddress = 0xFFE00000;
inline constexpr size_t MaxRegionBytes = 14u << 20;
static_assert(RegionAAddress + MaxRegionBytes <= RegionBAddress);
static_assert(RegionBAddress + MaxRegionBytes <= FirmwareIdRecordAddress);

// A measurement the module makes at the end of a normal boot, as the event
// log shows it.
struct ExpectedEvent {
  std::string Name;  // "version", "region-a", "region-b"
  UINT32 EventType = 0;
  Sha1Digest Digest{};
};

// One event of the log, as its TCG event HOB carries it.
struct LoggedEvent {
  UINT32 PcrIndex = 0;
  UINT32 EventType = 0;
  Sha1Digest Digest{};
  UINT32 EventSize = 0;
};

// The TCG event HOBs of Core, in order. A HOB too short for an event header
// is left out; the first such is named in Error and false is returned.
bool ReadEventLog(const PeiCore &Core, std::vector<LoggedEvent> &Log, std::string &Error);

// The events a complete measurement logs with the record and regions of
// Settings (an empty record: the built-in one), in order: the version
// record, then each region whose length in the measurement record is not 0.
std::vector<ExpectedEvent> ExpectedEvents(const TcgPlatformSettings &Settings);
// Those of Expected that Log does not show (same type and digest, in the
// same order), by name.
std::vector<std::string> MissingEvents(const std::vector<ExpectedEvent> &Expected,
                                       const std::vector<LoggedEvent> &Log);
// PCR 0 as the PCR 0 events of Log extend it from 20 zero bytes.
Sha1Digest ReplayPcr0(const std::vector<LoggedEvent> &Log);

// Sets the TPM deactivated the way its owner does from setup: start it,
// assert physical presence by command, TPM_PhysicalSetDeactivated(TRUE).
// Takes effect from the next platform reset and start-up.
bool DeactivateTpm(TpmBackend &Tpm, std::string &Error);

// What the operating system does before an S3 sleep: start the TPM, then
// TPM_SaveState. The resume's platform reset is left to the caller.
bool SaveStateBeforeS3(TpmBackend &Tpm, std::string &Error);

class TcgMeasurePlatform {
 public:
  TcgMeasurePlatform(PeiCore &Core, TpmBackend &Tpm, TcgPlatformSettings Settings = {});
  ~TcgMeasurePlatform();
  TcgMeasurePlatform(const TcgMeasurePlatform &) = delete;
  TcgMeasurePlatform &operator=(const TcgMeasurePlatform &) = delete;

  // The platform reset of the TPM.
  bool PowerOnTpm(std::string &Error);
  // Prepares the TPM as the operating system leaves it before an S3 sleep:
  // started, then its state saved, then the platform reset of the resume.
  bool PrepareS3Resume(std::string &Error);

  // Installs the lock-physical-presence PPI (the module's notification runs).
  EFI_STATUS RequestPhysicalPresenceLock();
  // Installs the end-of-PEI PPI (the module's measurement runs).
  EFI_STATUS EndPei();

  // A command sent straight to the backend, past the TIS (not counted).
  std::optional<Bytes> DirectCommand(const Bytes &Command, std::string &Error);
  // TPM_PCRRead; nothing, with the reason in Error, when the TPM cannot be
  // reached, refuses, or answers with something that is not a PCR value.
  std::optional<Sha1Digest> ReadPcr(UINT32 Index, std::string &Error);
  // The deactivated flag of the TPM's permanent flags, as the module reads it.
  std::optional<bool> ReadDeactivated(std::string &Error);

  // ExpectedEvents and MissingEvents above, on this platform's settings and
  // on the event HOBs of its core.
  std::vector<ExpectedEvent> ExpectedEvents() const;
  std::vector<std::string> MissingEvents(const std::vector<ExpectedEvent> &Expected) const;

  TisTpm &Tis() { return *Registers; }
  AcpiPmTimer &PmTimer() { return *Timer; }
  VirtualTime &Time() { return *Clock; }
  const TcgPlatformSettings &Settings() const { return Config; }
  // The measurement record the PPI hands out.
  const Bytes &MeasurementRecord() const { return Record; }
  UINT64 LockCalls = 0;
  UINT64 SkipCalls = 0;
  UINT64 MeasureInfoCalls = 0;

 private:
  PeiCore &Core;
  TpmBackend &Tpm;
  TcgPlatformSettings Config;
  std::unique_ptr<VirtualTime> Clock;
  std::unique_ptr<AcpiPmTimer> Timer;
  std::unique_ptr<TisTpm> Registers;
  Bytes Record;
  EFI_PEI_PCD_PPI PcdPpi{};
  PLATFORM_PCD_PPI PlatformPcd{};
  FIRMWARE_MEASURE_INFO_PPI MeasureInfo{};
  LOCK_PHYSICAL_PRESENCE_PPI Lock{};
  SKIP_PHYSICAL_PRESENCE_LOCK_PPI Skip{};
  TcgMeasurePlatform *PreviousActive = nullptr;

  static TcgMeasurePlatform *Active;
  static void *EFIAPI PcdGetPtr(const EFI_GUID *Guid, UINTN TokenNumber);
  static UINT8 EFIAPI PlatformPcdGet8(UINTN TokenNumber);
  static EFI_STATUS EFIAPI GetMeasurementRecord(UINT8 *Buffer);
  static BOOLEAN EFIAPI LockPhysicalPresence(const EFI_PEI_SERVICES **PeiServices);
  static BOOLEAN EFIAPI SkipLock();
  void AddRegionHob(const EFI_GUID &Guid, const MeasuredRegionSettings &Region, EFI_PHYSICAL_ADDRESS Address);
};

}  // namespace platform
