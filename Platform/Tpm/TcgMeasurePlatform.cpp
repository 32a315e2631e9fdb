/*
 * Builds the surroundings in which a PEI module measures firmware into a TPM, and checks what it
 * measured. The TcgMeasurePlatform constructor puts a virtual clock, PM timer and TIS registers on
 * the core's hardware, maps the firmware record and region bytes, adds the region HOBs, fills the
 * measurement record and installs the PPIs the settings enable. The PPI functions get no context,
 * so they find their settings through the static Active pointer. Direct TPM calls go to the
 * backend and bypass the registers. Afterwards the event HOBs can be compared with the expected
 * events and replayed into a PCR value.
 */
#include "TcgMeasurePlatform.h"

#include <IndustryStandard/TcgPcrEvent.h>
#include <Ppi/EndOfPeiPhase.h>

#include <algorithm>
#include <cstring>

namespace platform {

// The platform the PPI functions answer for. It is null while no platform exists, and each of
// those functions tests for that first.
TcgMeasurePlatform *TcgMeasurePlatform::Active = nullptr;

namespace {

// Overwrites four bytes in place, lowest first, so Offset + 4 must lie within Out. The value
// 0xFE000000 is stored as 00 00 00 FE.
void PutLittle32(Bytes &Out, size_t Offset, UINT32 Value) {
  for (size_t Index = 0; Index < 4; Index++) {
    Out[Offset + Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

}  // namespace

Bytes DefaultFirmwareIdRecord() {
  Bytes Record(0x280, 0);
  const char Text[] = "Emulated platform firmware 1.07, built for the TPM measurement boot";
  std::memcpy(Record.data() + FirmwareIdVersionTextOffset, Text, sizeof(Text));
  const char Family[] = "EMUPLAT0";
  // The family field takes the eight characters without a terminator, while the text above is
  // copied with its own.
  std::memcpy(Record.data() + FirmwareIdFamilyOffset, Family, sizeof(Family) - 1);
  Record[FirmwareIdVersionOffset] = 1;
  Record[FirmwareIdVersionOffset + 2] = 7;
  return Record;
}

// Fills 4096 bytes with a repeatable pattern: 'A' (65) gives 65, 96, 127 and so on, modulo 256.
// Another letter shifts every byte, so the two default regions have different digests.
Bytes DefaultRegionBytes(char Which) {
  Bytes Region(4096);
  for (size_t Index = 0; Index < Region.size(); Index++) {
    Region[Index] = static_cast<UINT8>((Index * 31 + static_cast<UINT8>(Which)) & 0xFF);
  }
  return Region;
}

// Starts with a reset, so TPM_Startup must come first in the table. Presence has to be asserted
// before TPM_PhysicalSetDeactivated, which demands it. The first fatal step ends the sequence with
// Error set.
bool DeactivateTpm(TpmBackend &Tpm, std::string &Error) {
  if (!Tpm.PowerOn(Error)) {
    return false;
  }
  Bytes Clear;
  PutBig16(Clear, TPM_ST_CLEAR);
  Bytes CmdEnable;
  PutBig16(CmdEnable, TPM_PHYSICAL_PRESENCE_CMD_ENABLE);
  Bytes Present;
  PutBig16(Present, TPM_PHYSICAL_PRESENCE_PRESENT);
  struct Step {
    Bytes Command;
    // False forgives only a refusal by the TPM; getting no answer at all still ends the sequence.
    bool MustSucceed;
  };
  // Command enable cannot change once the lifetime lock is set; a TPM
  // configured that way may still have it on, so its refusal is no failure.
  const Step Steps[] = {
      {TpmCommand(TPM_ORD_Startup, Clear), true},
      {TpmCommand(TSC_ORD_PhysicalPresence, CmdEnable), false},
      {TpmCommand(TSC_ORD_PhysicalPresence, Present), true},
      {TpmCommand(TPM_ORD_PhysicalSetDeactivated, Bytes{1}), true},
  };
  for (const Step &Next : Steps) {
    std::optional<Bytes> Answer = Tpm.Execute(Next.Command, Error);
    if (!Answer) {
      return false;
    }
    if (Next.MustSucceed && ResponseCode(*Answer) != TPM_SUCCESS) {
      // The ordinal follows the 2-byte tag and 4-byte paramSize, hence offset 6. An answer that
      // yields no return code is reported as TPM_FAIL.
      Error = "the TPM refused to be deactivated (ordinal 0x" + HexText(Next.Command.data() + 6, 4) +
              "): " + ReturnCodeText(ResponseCode(*Answer).value_or(TPM_FAIL));
      return false;
    }
  }
  return true;
}

// Keeps references to the core and the backend, so both must outlive this object. Data, HOBs and
// function tables are completed before the first PPI is installed, because an installation can
// make a waiting module run at once.
TcgMeasurePlatform::TcgMeasurePlatform(PeiCore &PeiFoundation, TpmBackend &Backend, TcgPlatformSettings Settings)
    : Core(PeiFoundation), Tpm(Backend), Config(std::move(Settings)) {
  // Remembers the platform that was active, so that a nested one can hand back to it.
  PreviousActive = Active;
  Active = this;
  // The timer and the registers are both built on this clock, so it comes first; as the earliest
  // declared of the three members it is also destroyed last.
  Clock = std::make_unique<VirtualTime>(Core.Hardware());
  Timer = std::make_unique<AcpiPmTimer>(*Clock);
  Timer->Attach(Core.Hardware());
  Registers = std::make_unique<TisTpm>(Tpm, *Clock);
  Registers->Attach(Core.Hardware());
  Core.SetBootMode(Config.BootMode);

  // The default goes into Config itself, so Settings and ExpectedEvents see the same record that
  // is mapped.
  if (Config.FirmwareId.empty()) {
    Config.FirmwareId = DefaultFirmwareIdRecord();
  }
  Core.MapFirmwareIdRecord(FirmwareIdRecordAddress, Config.FirmwareId);
  // The module reads the settings' own bytes.
  if (!Config.RegionA.Content.empty()) {
    Core.MapPhysical(RegionAAddress, Config.RegionA.Content.Share(), Config.RegionA.Content.size());
  }
  if (!Config.RegionB.Content.empty()) {
    Core.MapPhysical(RegionBAddress, Config.RegionB.Content.Share(), Config.RegionB.Content.size());
  }
  AddRegionHob(MeasuredRegionAHobGuid, Config.RegionA, RegionAAddress);
  AddRegionHob(MeasuredRegionBHobGuid, Config.RegionB, RegionBAddress);

  // Whatever is not written below reads as zero in the record handed out.
  Record.assign(MEASUREMENT_RECORD_SIZE, 0);
  PutLittle32(Record, MEASUREMENT_FIRMWARE_ID_ADDRESS, static_cast<UINT32>(FirmwareIdRecordAddress));
  PutLittle32(Record, MEASUREMENT_REGION_A, static_cast<UINT32>(RegionAAddress));
  // RecordLength changes only the length stored here. The HOB still carries the content's real
  // size, so a test can make the two disagree.
  PutLittle32(Record, MEASUREMENT_REGION_A + 4,
              Config.RegionA.RecordLength.value_or(static_cast<UINT32>(Config.RegionA.Content.size())));
  PutLittle32(Record, MEASUREMENT_ALTERNATIVE, Config.AlternativeBase);
  PutLittle32(Record, MEASUREMENT_ALTERNATIVE + 4, Config.AlternativeLength);
  PutLittle32(Record, MEASUREMENT_REGION_B, static_cast<UINT32>(RegionBAddress));
  PutLittle32(Record, MEASUREMENT_REGION_B + 4,
              Config.RegionB.RecordLength.value_or(static_cast<UINT32>(Config.RegionB.Content.size())));

  // The tables are filled even for PPIs that stay switched off. Lock is only prepared here;
  // RequestPhysicalPresenceLock installs it later.
  PcdPpi.GetPtr = PcdGetPtr;
  PlatformPcd.Get8 = PlatformPcdGet8;
  MeasureInfo.GetMeasurementRecord = GetMeasurementRecord;
  Lock.LockPhysicalPresence = LockPhysicalPresence;
  Skip.SkipLock = SkipLock;
  if (Config.PcdPpi) {
    Core.InstallPpi(EfiPeiPcdPpiGuid, &PcdPpi);
  }
  if (Config.PlatformPcdPpi) {
    Core.InstallPpi(PlatformPcdPpiGuid, &PlatformPcd);
  }
  if (Config.MeasureInfoPpi) {
    Core.InstallPpi(FirmwareMeasureInfoPpiGuid, &MeasureInfo);
  }
  // Tests whether an answer was configured, not what it is: an answer of false still installs the
  // PPI, and SkipLock then returns FALSE.
  if (Config.SkipLockAnswer) {
    Core.InstallPpi(SkipPhysicalPresenceLockPpiGuid, &Skip);
  }
}

// Platforms must be destroyed in the reverse order of their construction, since each one restores
// only the pointer it found.
TcgMeasurePlatform::~TcgMeasurePlatform() { Active = PreviousActive; }

void TcgMeasurePlatform::AddRegionHob(const EFI_GUID &Guid, const MeasuredRegionSettings &Region,
                                      EFI_PHYSICAL_ADDRESS Address) {
  if (!Region.HobPresent) {
    return;
  }
  MEASURED_REGION_HOB_DATA Data{};
  Data.Kind = Region.Kind;
  // Empty content was never mapped, so its HOB carries address 0 and length 0. The narrowing to 32
  // bits relies on the region windows lying below 4 GiB.
  Data.HashAddress = Region.Content.empty() ? 0 : static_cast<UINT32>(Address);
  Data.HashLength = static_cast<UINT32>(Region.Content.size());
  Core.AddGuidHob(Guid, &Data, sizeof(Data));
}

bool TcgMeasurePlatform::PowerOnTpm(std::string &Error) { return Tpm.PowerOn(Error); }

std::optional<Bytes> TcgMeasurePlatform::DirectCommand(const Bytes &Command, std::string &Error) {
  return Tpm.Execute(Command, Error);
}

// The TPM sees reset, TPM_Startup, TPM_SaveState, reset. The second reset happens only if the
// state was saved, and the start-up after it is left to the resuming side.
bool TcgMeasurePlatform::PrepareS3Resume(std::string &Error) {
  return SaveStateBeforeS3(Tpm, Error) && Tpm.PowerOn(Error);
}

bool SaveStateBeforeS3(TpmBackend &Tpm, std::string &Error) {
  if (!Tpm.PowerOn(Error)) {
    return false;
  }
  Bytes Type;
  PutBig16(Type, TPM_ST_CLEAR);
  // TPM_SaveState needs a started TPM, so the order is fixed. Nothing should be sent between it
  // and the coming reset, because a TPM may discard the saved state on a later command.
  for (const Bytes &Command : {TpmCommand(TPM_ORD_Startup, Type), TpmCommand(TPM_ORD_SaveState)}) {
    std::optional<Bytes> Answer = Tpm.Execute(Command, Error);
    if (!Answer) {
      return false;
    }
    if (ResponseCode(*Answer) != TPM_SUCCESS) {
      Error = "the TPM refused to save its state before the S3 resume: " +
              ReturnCodeText(ResponseCode(*Answer).value_or(TPM_FAIL));
      return false;
    }
  }
  return true;
}

namespace {

// Empty when Answer is a well-formed successful response of exactly Expected
// bytes; else what is wrong with it.
std::string CheckAnswer(const Bytes &Answer, size_t Expected) {
  if (Answer.size() < sizeof(TPM_RSP_COMMAND_HDR)) {
    return "the answer is " + std::to_string(Answer.size()) + " bytes, shorter than a response header";
  }
  UINT32 Code = GetBig32(Answer, OFFSET_OF(TPM_RSP_COMMAND_HDR, returnCode));
  // Judged before tag and length: a refusal is normally just a header and would otherwise be
  // reported as a wrong size instead of by its code.
  if (Code != TPM_SUCCESS) {
    return ReturnCodeText(Code);
  }
  std::string Problem;
  UINT16 Tag = GetBig16(Answer, OFFSET_OF(TPM_RSP_COMMAND_HDR, tag));
  UINT32 ParamSize = GetBig32(Answer, OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize));
  // Only the first mismatch is named, in the order tag, stated size, expected size.
  if (Tag != TPM_TAG_RSP_COMMAND) {
    Problem = "tag 0x" + HexText(Answer.data(), 2) + " instead of 0x00c4";
  } else if (ParamSize != Answer.size()) {
    Problem = "paramSize " + std::to_string(ParamSize) + " but " + std::to_string(Answer.size()) + " bytes";
  } else if (Answer.size() != Expected) {
    Problem = std::to_string(Answer.size()) + " bytes instead of " + std::to_string(Expected);
  } else {
    return "";
  }
  return "the answer carries TPM_SUCCESS with " + Problem;
}

}  // namespace

// CheckAnswer insists on the exact size of a TPM_PCRRead response, so after the 10-byte header
// just the 20 digest bytes remain, which is what the copy into Value relies on.
std::optional<Sha1Digest> TcgMeasurePlatform::ReadPcr(UINT32 Index, std::string &Error) {
  Bytes Parameters;
  PutBig32(Parameters, Index);
  std::optional<Bytes> Answer = Tpm.Execute(TpmCommand(TPM_ORD_PcrRead, Parameters), Error);
  if (!Answer) {
    return std::nullopt;
  }
  std::string Problem = CheckAnswer(*Answer, sizeof(TPM_RSP_PCR_READ));
  if (!Problem.empty()) {
    Error = "TPM_PCRRead of PCR " + std::to_string(Index) + " failed: " + Problem;
    return std::nullopt;
  }
  Sha1Digest Value;
  std::copy(Answer->begin() + sizeof(TPM_RSP_COMMAND_HDR), Answer->end(), Value.begin());
  return Value;
}

std::optional<bool> TcgMeasurePlatform::ReadDeactivated(std::string &Error) {
  Bytes Parameters;
  PutBig32(Parameters, TPM_CAP_FLAG);
  // The size in bytes of the sub-capability that follows.
  PutBig32(Parameters, 4);
  PutBig32(Parameters, TPM_CAP_FLAG_PERMANENT);
  std::optional<Bytes> Answer = Tpm.Execute(TpmCommand(TPM_ORD_GetCapability, Parameters), Error);
  if (!Answer) {
    return std::nullopt;
  }
  constexpr size_t FlagsAt = OFFSET_OF(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS, Flags);
  constexpr size_t DeactivatedAt = FlagsAt + OFFSET_OF(TPM_PERMANENT_FLAGS, deactivated);
  // Passing the answer's own size switches the exact length check off. The next test asks only
  // that the flag byte be present, so a TPM may return more flags than the structure knows.
  std::string Problem = CheckAnswer(*Answer, Answer->size());
  if (Problem.empty() && Answer->size() <= DeactivatedAt) {
    Problem = "the answer is " + std::to_string(Answer->size()) + " bytes, too short for the flags";
  }
  if (!Problem.empty()) {
    Error = "TPM_GetCapability of the permanent flags failed: " + Problem;
    return std::nullopt;
  }
  return (*Answer)[DeactivatedAt] != 0;
}

// Appends to Log without clearing it. Event data behind the header is not looked at, and EventSize
// is the value the header states.
bool ReadEventLog(const PeiCore &Core, std::vector<LoggedEvent> &Log, std::string &Error) {
  bool Whole = true;
  for (const EFI_HOB_GUID_TYPE *Hob : Core.GuidHobs(TcgEventHobGuid)) {
    Bytes Record = PeiCore::GuidHobBytes(Hob);
    TCG_PCR_EVENT_HDR Header{};
    if (Record.size() < sizeof(Header)) {
      if (Whole) {
        Error = "a TCG event HOB of " + std::to_string(Record.size()) + " bytes is too short";
      }
      Whole = false;
      continue;
    }
    // Copied out rather than cast, so the byte buffer needs no particular alignment.
    std::memcpy(&Header, Record.data(), sizeof(Header));
    LoggedEvent Event;
    Event.PcrIndex = Header.PCRIndex;
    Event.EventType = Header.EventType;
    std::copy(Header.Digest, Header.Digest + sizeof(Header.Digest), Event.Digest.begin());
    Event.EventSize = Header.EventSize;
    Log.push_back(Event);
  }
  return Whole;
}

std::vector<ExpectedEvent> ExpectedEvents(const TcgPlatformSettings &Settings) {
  std::vector<ExpectedEvent> Expected;
  const Bytes Id = Settings.FirmwareId.empty() ? DefaultFirmwareIdRecord() : Settings.FirmwareId;
  // A record too short to be read in full gives no version event, and the length test also keeps
  // the iterator ranges below inside Id.
  if (Id.size() >= FirmwareIdRecordReadSize) {
    // The digest covers family, version and version text joined in this order, whatever their
    // order in the record.
    Bytes Version(Id.begin() + FirmwareIdFamilyOffset, Id.begin() + FirmwareIdFamilyOffset + FirmwareIdFamilySize);
    Version.insert(Version.end(), Id.begin() + FirmwareIdVersionOffset,
                   Id.begin() + FirmwareIdVersionOffset + FirmwareIdVersionSize);
    Version.insert(Version.end(), Id.begin() + FirmwareIdVersionTextOffset,
                   Id.begin() + FirmwareIdVersionTextOffset + FirmwareIdVersionTextSize);
    Expected.push_back({"version", EV_S_CRTM_VERSION, Sha1(Version)});
  }
  const std::pair<const char *, const MeasuredRegionSettings *> Regions[] = {{"region-a", &Settings.RegionA},
                                                                            {"region-b", &Settings.RegionB}};
  for (const auto &[Name, Region] : Regions) {
    // The record's length decides whether an event is expected, but the digest always covers the
    // whole Content. With 4096 bytes and RecordLength 0 there is no event; with empty Content and
    // RecordLength 16 there is one, with the SHA-1 of no bytes.
    if (Region->RecordLength.value_or(static_cast<UINT32>(Region->Content.size())) != 0) {
      Expected.push_back({Name, EV_EFI_PLATFORM_FIRMWARE_BLOB, Sha1(Region->Content)});
    }
  }
  return Expected;
}

// Looks for Expected as an ordered subsequence of Log; unrelated events in between are skipped. If
// Log holds version and region-b, the search for region-a runs to the end and reports it, Next
// stays at 1, and region-b is still found there.
std::vector<std::string> MissingEvents(const std::vector<ExpectedEvent> &Expected,
                                       const std::vector<LoggedEvent> &Log) {
  std::vector<std::string> Missing;
  size_t Next = 0;
  for (const ExpectedEvent &Event : Expected) {
    size_t Found = Next;
    while (Found < Log.size() && (Log[Found].EventType != Event.EventType || Log[Found].Digest != Event.Digest)) {
      Found++;
    }
    if (Found == Log.size()) {
      Missing.push_back(Event.Name);
    } else {
      // Moving past the match keeps one logged event from satisfying two expected ones.
      Next = Found + 1;
    }
  }
  return Missing;
}

// Each extend hashes the previous value together with the digest, so log order matters. The result
// equals the TPM's PCR 0 only if every extend of it was logged.
Sha1Digest ReplayPcr0(const std::vector<LoggedEvent> &Log) {
  Sha1Digest Pcr{};
  for (const LoggedEvent &Event : Log) {
    if (Event.PcrIndex == 0) {
      Pcr = ExtendPcr(Pcr, Event.Digest);
    }
  }
  return Pcr;
}

// The qualifier is needed because the member's name hides the free function.
std::vector<ExpectedEvent> TcgMeasurePlatform::ExpectedEvents() const { return platform::ExpectedEvents(Config); }

// A HOB that is too short is simply absent from Log, so an event lost that way is reported as
// missing and the reading error itself is dropped.
std::vector<std::string> TcgMeasurePlatform::MissingEvents(const std::vector<ExpectedEvent> &Expected) const {
  std::vector<LoggedEvent> Log;
  std::string Ignored;
  (void)ReadEventLog(Core, Log, Ignored);
  return platform::MissingEvents(Expected, Log);
}

EFI_STATUS TcgMeasurePlatform::RequestPhysicalPresenceLock() { return Core.InstallPpi(LockPhysicalPresencePpiGuid, &Lock); }

// This PPI is a pure signal, so it is installed without an interface.
EFI_STATUS TcgMeasurePlatform::EndPei() { return Core.InstallPpi(EfiEndOfPeiPhasePpiGuid, nullptr); }

// Hands out a pointer into Config, not a copy: it is valid only while the platform lives, and
// writing through it would change the settings.
void *EFIAPI TcgMeasurePlatform::PcdGetPtr(const EFI_GUID *Guid, UINTN TokenNumber) {
  if (Active == nullptr || Guid == nullptr || !SameGuid(*Guid, TpmPcdTokenSpaceGuid) ||
      TokenNumber != PCD_TOKEN_TPM_INSTANCE_GUID) {
    return nullptr;
  }
  return &Active->Config.TpmInstance;
}

// An unknown token also gives 0, which the caller cannot tell from a policy of 0.
UINT8 EFIAPI TcgMeasurePlatform::PlatformPcdGet8(UINTN TokenNumber) {
  if (Active == nullptr || TokenNumber != PCD_TOKEN_TPM_INIT_POLICY) {
    return 0;
  }
  return Active->Config.InitPolicy;
}

// No length is passed, so Buffer must have room for MEASUREMENT_RECORD_SIZE bytes. A configured
// failure is counted as a call but leaves Buffer untouched; a call with a null Buffer is not
// counted.
EFI_STATUS EFIAPI TcgMeasurePlatform::GetMeasurementRecord(UINT8 *Buffer) {
  if (Active == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Active->MeasureInfoCalls++;
  if (Active->Config.MeasureInfoStatus != EFI_SUCCESS) {
    return Active->Config.MeasureInfoStatus;
  }
  std::memcpy(Buffer, Active->Record.data(), Active->Record.size());
  return EFI_SUCCESS;
}

// Counts the question and gives the configured answer. It sends nothing to the TPM; acting on the
// answer is up to the caller.
BOOLEAN EFIAPI TcgMeasurePlatform::LockPhysicalPresence(const EFI_PEI_SERVICES **) {
  if (Active == nullptr) {
    return FALSE;
  }
  Active->LockCalls++;
  return Active->Config.LockRequested ? TRUE : FALSE;
}

BOOLEAN EFIAPI TcgMeasurePlatform::SkipLock() {
  if (Active == nullptr) {
    return FALSE;
  }
  Active->SkipCalls++;
  // The PPI is installed only when an answer is set, so the fallback merely keeps the function
  // defined without one.
  return Active->Config.SkipLockAnswer.value_or(false) ? TRUE : FALSE;
}

}  // namespace platform
