// libFuzzer target over the TPM module's whole PEI phase: entry from flash
// and from memory, start-up, self-test, the physical-presence lock and the
// end-of-PEI measurement, on a TPM whose every answer the input decides.
//
// Input: byte 0 the boot mode, byte 1 the policy (initialization policy,
// the platform's lock answer, the skip PPI), byte 2 the TPM's permanent
// physical-presence flags, bytes 3-7 the timing of the status bits and the
// commands it hits; then one byte per command the TPM receives (pass it on,
// refuse it, damage its answer or never answer), with the bytes a damaged
// answer needs.
//
// Time is virtual (every TSC read moves it on), so no input waits; what an
// input costs is the module's polling. A status bit that never comes costs a
// whole timeout (some 66,000 polls) on every command it hits, so most inputs
// confine the timing faults to one to three commands.
//
// Checked on every input: no event is logged for an Extend that the TPM did
// not answer with success; PCR 0 equals the replay of the logged events; the
// TPM-initialized PPI is there only after a successful start-up; the lock is
// sent whenever the policy asks for it and the TPM answered every command.
#include <Guid/TcgMeasure.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <Ppi/TpmInitialized.h>
#include <TcgMeasurePei/TcgMeasurePei.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::Bytes;
using Digest20 = platform::Sha1Digest;

constexpr UINT32 OrdinalExtend = 0x00000014;
constexpr UINT32 OrdinalGetCapability = 0x00000065;
constexpr UINT32 OrdinalSelfTest = 0x00000053;
// A GetCapability answer reaches the permanent flags the module reads
// (deactivated, lifetime lock, command enable) only past this length.
constexpr size_t PermanentFlagsEnd = 25;
constexpr UINT32 OrdinalStartup = 0x00000099;
constexpr UINT32 OrdinalPhysicalPresence = 0x4000000A;
constexpr UINT32 TpmInvalidPostInit = 0x26;

void SetBig32(Bytes &Out, size_t Offset, UINT32 Value) {
  for (int I = 0; I < 4; I++) {
    Out[Offset + I] = static_cast<UINT8>(Value >> (24 - 8 * I));
  }
}

[[noreturn]] void Fault(const char *Why) {
  std::fprintf(stderr, "PeiPhaseFuzz: %s\n", Why);
  std::abort();
}

struct InputStream {
  const uint8_t *Data = nullptr;
  size_t Size = 0;
  size_t Position = 0;
  // Zero once the input is used up: the TPM then answers as it would.
  UINT8 Next() { return Position < Size ? Data[Position++] : 0; }
  UINT32 Next32() {
    UINT32 Value = 0;
    for (int I = 0; I < 4; I++) {
      Value = Value << 8 | Next();
    }
    return Value;
  }
};

// What the TPM does with one command, from its input byte: 0 pass it on,
// 1 refuse it, 2 never answer, 3 answer with another tag, 4 cut or lengthen
// the answer, 5 make one up (an Extend is only passed on, refused or left
// unanswered, so that PCR 0 holds exactly the Extends answered with
// success). A withheld answer costs the module a whole response timeout, so
// it is the rare one: bytes 0xF8 and up.
int TreatmentFrom(UINT8 Byte, bool Extend) {
  constexpr int NeverAnswered = 2;
  if (Byte >= 0xF8) {
    return NeverAnswered;
  }
  constexpr int Others[] = {0, 1, 3, 4, 5};
  return Others[Byte % (Extend ? 2 : 5)];
}

// What one command got: its ordinal and whether the answer the module saw
// was the TPM's own, with return code 0.
struct Exchange {
  UINT32 Ordinal = 0;
  bool AnsweredSuccess = false;
  bool Damaged = false;  // the answer was refused, changed or withheld
  bool SeenSuccess = false;  // the answer, as it came, has the response tag and code 0
  bool ReportedFlags = false;  // a GetCapability answer with success that holds the flags
  UINT16 PhysicalPresence = 0;
  Digest20 Extended{};
};

// The built-in TPM behind an input that decides each answer. An Extend is
// executed only when its answer is passed on unchanged, so that the TPM's
// PCR 0 holds exactly the extensions answered with success.
class ScriptedTpm : public platform::TpmBackend {
 public:
  explicit ScriptedTpm(InputStream &Input, platform::Tpm12PermanentState State) : Input(Input), Real(State) {}
  bool PowerOn(std::string &Error) override { return Real.PowerOn(Error); }
  std::string Name() const override { return "scripted"; }

  std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) override {
    Exchange Record;
    Record.Ordinal = Command.size() >= 10 ? platform::GetBig32(Command, 6) : 0;
    if (Record.Ordinal == OrdinalPhysicalPresence && Command.size() >= 12) {
      Record.PhysicalPresence = static_cast<UINT16>(Command[10] << 8 | Command[11]);
    }
    if (!Scripting) {
      return Real.Execute(Command, Error);
    }
    bool Extend = Record.Ordinal == OrdinalExtend;
    const int Treatment = TreatmentFrom(Input.Next(), Extend);
    std::optional<Bytes> Answer;
    switch (Treatment) {
      case 0:
        Answer = Real.Execute(Command, Error);
        break;
      case 1:  // refused with a return code, without executing it
        Answer = Header(0x00C4, 10, RefusalCode());
        break;
      case 2:  // never answered
        Error = "the scripted TPM does not answer";
        Answer = std::nullopt;
        break;
      case 3: {  // executed, then answered with another tag
        Answer = Real.Execute(Command, Error);
        if (Answer && Answer->size() >= 2) {
          (*Answer)[0] = Input.Next();
          (*Answer)[1] = Input.Next();
        }
        break;
      }
      case 4: {  // executed, then cut or lengthened, paramSize as the input says
        Answer = Real.Execute(Command, Error);
        if (Answer) {
          Answer->resize(Input.Next() % 48, Input.Next());
          if (Answer->size() >= 6) {
            SetBig32(*Answer, 2, (Input.Next() & 1) ? static_cast<UINT32>(Answer->size()) : Input.Next32());
          }
        }
        break;
      }
      default: {  // not executed: a made-up answer of any length
        size_t Length = Input.Next() % 48;
        Answer = Bytes{};
        for (size_t I = 0; I < Length; I++) {
          Answer->push_back(Input.Next());
        }
        break;
      }
    }
    Record.Damaged = Treatment != 0;
    Record.AnsweredSuccess = !Record.Damaged && Answer && Answer->size() >= 10 && platform::GetBig32(*Answer, 6) == 0;
    // What the module can see: a response tag and a return code.
    bool Readable = Answer && Answer->size() >= 10 && (*Answer)[0] == 0x00 && (*Answer)[1] == 0xC4;
    UINT32 SeenCode = Readable ? platform::GetBig32(*Answer, 6) : 1;
    Record.SeenSuccess = SeenCode == 0;
    Record.ReportedFlags = Record.Ordinal == OrdinalGetCapability && Record.SeenSuccess &&
                           Answer->size() >= PermanentFlagsEnd;
    if (Record.Ordinal == OrdinalStartup && SeenCode == TpmInvalidPostInit) {
      StartupAlreadyDone = true;
    }
    if (Extend && Record.AnsweredSuccess && Command.size() >= 34) {
      std::copy(Command.begin() + 14, Command.begin() + 34, Record.Extended.begin());
    }
    Log.push_back(Record);
    return Answer;
  }

  std::vector<Exchange> Log;
  bool Scripting = false;  // off while the platform prepares the TPM
  bool StartupAlreadyDone = false;
  InputStream &Input;
  platform::BuiltinTpm12 Real;

 private:
  static Bytes Header(UINT16 Tag, UINT32 Size, UINT32 Code) {
    Bytes Out(10, 0);
    Out[0] = static_cast<UINT8>(Tag >> 8);
    Out[1] = static_cast<UINT8>(Tag);
    SetBig32(Out, 2, Size);
    SetBig32(Out, 6, Code);
    return Out;
  }
  UINT32 RefusalCode() {
    // The codes a TPM gives in early boot, and anything else.
    static constexpr UINT32 Known[] = {0x01, 0x06, 0x07, 0x1C, 0x26, 0x2A, 0x800, 0x802, 0x803};
    UINT8 Pick = Input.Next();
    if (Pick < 2 * std::size(Known)) {
      return Known[Pick % std::size(Known)];
    }
    UINT32 Code = Input.Next32();
    return Code == 0 ? 1 : Code;
  }
};

// Delays of the status bits: short ones (well within every timeout), and
// ones at or past the module's timeouts (750 ms for the locality, 2 s for
// readiness and the response). The module polls every 30 us, so a long delay
// costs tens of thousands of polls on every command it hits: one input byte
// in thirty-two picks a long one.
constexpr UINT64 ShortDelaysUs[] = {0, 30, 1000, 10000};
constexpr UINT64 LongDelaysUs[] = {300000, 760000, 1990000, 2100000};
UINT64 DelayFrom(UINT8 Byte) {
  return Byte >= 0xF8 ? LongDelaysUs[Byte & 3] : ShortDelaysUs[Byte & 3];
}
constexpr UINT64 LocalityTimeoutUs = 750000;
constexpr UINT64 ReadyTimeoutUs = 2000000;
constexpr UINT16 BurstSizes[] = {0, 1, 2, 3, 9, 10, 31, 64};

constexpr EFI_BOOT_MODE BootModes[] = {BOOT_WITH_FULL_CONFIGURATION, BOOT_ASSUMING_NO_CONFIGURATION_CHANGES,
                                       BOOT_WITH_MINIMAL_CONFIGURATION, BOOT_ON_S3_RESUME, BOOT_IN_RECOVERY_MODE,
                                       BOOT_ON_FLASH_UPDATE};

std::vector<Bytes> EventRecords(const platform::PeiCore &Core) {
  std::vector<Bytes> Result;
  for (const EFI_HOB_GUID_TYPE *Hob : Core.GuidHobs(TcgEventHobGuid)) {
    Result.push_back(platform::PeiCore::GuidHobBytes(Hob));
  }
  return Result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 8) {
    return 0;
  }
  InputStream Input{Data, Size, 8};
  platform::TcgPlatformSettings Settings;
  Settings.BootMode = BootModes[Data[0] % std::size(BootModes)];
  Settings.InitPolicy = (Data[1] & 3) == 3 ? Data[0] : TPM_INIT_POLICY_STARTUP;
  Settings.LockRequested = (Data[1] & 4) != 0;
  if (Data[1] & 8) {
    Settings.SkipLockAnswer = (Data[1] & 16) != 0;
  }
  platform::Tpm12PermanentState Permanent;
  Permanent.PhysicalPresenceLifetimeLock = (Data[2] & 1) != 0;
  Permanent.PhysicalPresenceCmdEnable = (Data[2] & 2) != 0;
  Permanent.Deactivated = (Data[2] & 4) != 0;

  ScriptedTpm Tpm(Input, Permanent);
  platform::PeiCoreLimits Limits;
  Limits.HobListBytes = 64 * 1024;
  platform::PeiCore Core(Limits);
  // Most inputs start with the TSC frequency known, as an earlier module of
  // the platform leaves it: the module then finds it at the head of the HOB
  // list on every delay instead of behind the platform's HOBs. One input in
  // four has the module measure it against the PM timer.
  const bool MeasureTsc = (Data[2] & 0x18) == 0x18;
  if (!MeasureTsc) {
    const UINT64 Frequency = platform::VirtualTime::DefaultTscHz;
    Core.AddGuidHob(TscFrequencyHobGuid, &Frequency, sizeof(Frequency));
  }
  platform::TcgMeasurePlatform Platform(Core, Tpm, Settings);
  // Each TSC read moves time on by 15 us instead of 1: a 30-us delay then
  // takes two reads, and the timeouts that the input provokes stay cheap.
  Core.Hardware().TscStep = 15 * (Platform.Time().TscHz() / 1000000);
  platform::TisFaults &Faults = Platform.Tis().Faults;
  Faults.LocalityGrantDelayUs = DelayFrom(Data[3]);
  Faults.CommandReadyDelayUs = DelayFrom(Data[4]);
  Faults.ResponseDelayUs = DelayFrom(Data[5]);
  Faults.BurstSize = BurstSizes[Data[6] & 7];
  Faults.FromCommand = (Data[6] >> 3) & 7;
  // The commands the faults hit from there: one, two or three, or (one
  // input in four) all later ones.
  Faults.CommandCount = Data[6] >> 6;
  // Status bits that never come are rarer than slow ones: each costs a
  // timeout on every command it hits.
  const UINT8 Stuck = Data[7] & 0x7F;
  Faults.NoBurstWhileSending = Stuck == 1;
  Faults.NoBurstWhileReceiving = Stuck == 2;
  Faults.ExpectNeverClears = Stuck == 3;
  Faults.ResponseNeverComes = Stuck == 4;
  Faults.CommandReadyNever = Stuck == 5;
  Faults.LocalityNeverGranted = Stuck == 6;
  Faults.NoTpm = Stuck == 7;
  bool TimingMayFail = Stuck >= 1 && Stuck <= 7;
  TimingMayFail |= Faults.LocalityGrantDelayUs * 2 > LocalityTimeoutUs ||
                   Faults.CommandReadyDelayUs * 2 > ReadyTimeoutUs || Faults.ResponseDelayUs * 2 > ReadyTimeoutUs;

  std::string Error;
  bool Powered = Settings.BootMode == BOOT_ON_S3_RESUME ? Platform.PrepareS3Resume(Error) : Platform.PowerOnTpm(Error);
  if (!Powered) {
    Fault("the TPM did not power on");
  }
  Tpm.Scripting = true;

  platform::PeimRunner Runner(Core);
  platform::PeimRun Run = Runner.RunFromFlash("TcgMeasurePei", TcgMeasurePeiEntry);
  const size_t AfterFirstEntry = Tpm.Log.size();
  Runner.RunFromMemory(Run, TcgMeasurePeiEntry);
  size_t BeforeLock = Tpm.Log.size();
  (void)Platform.RequestPhysicalPresenceLock();
  size_t AfterLock = Tpm.Log.size();
  (void)Platform.EndPei();

  // The TPM-initialized PPI only after a start-up answered with success (or
  // found done already: TPM_INVALID_POSTINIT, or on a normal boot a TPM that
  // reports its permanent flags), and a self-test answered with success on a
  // normal boot, all in the first entry.
  if (Core.FindPpi(TpmInitializedPpiGuid) != nullptr || Core.PpiCount(TpmInitializedPpiGuid) != 0) {
    bool StartupNeeded = Settings.InitPolicy == TPM_INIT_POLICY_STARTUP;
    bool StartedUp = Tpm.StartupAlreadyDone;
    bool SelfTested = false;
    for (size_t I = 0; I < AfterFirstEntry; I++) {
      const Exchange &E = Tpm.Log[I];
      StartedUp |= E.Ordinal == OrdinalStartup && E.SeenSuccess;
      StartedUp |= Settings.BootMode != BOOT_ON_S3_RESUME && E.ReportedFlags;
      SelfTested |= E.Ordinal == OrdinalSelfTest && E.SeenSuccess;
    }
    if (StartupNeeded && !StartedUp) {
      Fault("TPM-initialized installed without a successful start-up");
    }
    if (Settings.BootMode != BOOT_ON_S3_RESUME && !SelfTested) {
      Fault("TPM-initialized installed without a successful self-test");
    }
  }

  // Each logged event stands for an Extend the TPM answered with success, in
  // the same order; PCR 0 is their replay.
  std::vector<Digest20> Answered;
  for (const Exchange &E : Tpm.Log) {
    if (E.Ordinal == OrdinalExtend && E.AnsweredSuccess) {
      Answered.push_back(E.Extended);
    }
  }
  Digest20 Replay{};
  size_t Matched = 0;
  for (const Bytes &Event : EventRecords(Core)) {
    if (Event.size() < 32) {
      Fault("an event record shorter than its header");
    }
    UINT32 PcrIndex = static_cast<UINT32>(Event[0] | Event[1] << 8 | Event[2] << 16 | Event[3] << 24);
    Digest20 Digest{};
    std::copy(Event.begin() + 8, Event.begin() + 28, Digest.begin());
    if (PcrIndex != 0) {
      Fault("an event logged for a PCR other than 0");
    }
    while (Matched < Answered.size() && Answered[Matched] != Digest) {
      Matched++;
    }
    if (Matched == Answered.size()) {
      Fault("an event logged for an Extend not answered with success");
    }
    Matched++;
    Replay = platform::ExtendPcr(Replay, Digest);
  }
  // When the status bits may keep an answer from the module past its
  // timeouts, an Extend the TPM carried out can go unlogged, as on hardware:
  // PCR 0 is then only checked against the Extends the TPM answered.
  if (TimingMayFail) {
    Replay = {};
    for (const Digest20 &Digest : Answered) {
      Replay = platform::ExtendPcr(Replay, Digest);
    }
  }
  if (Tpm.Real.Pcrs[0] != Replay) {
    Fault("PCR 0 differs from the replay of the event log");
  }

  // The lock: when the notification ran and the policy asks for it, a TPM
  // that answered every command gets TSC_PhysicalPresence(lock), unless its
  // command enable is clear for good.
  if (Platform.LockCalls > 0 && Settings.LockRequested && Settings.SkipLockAnswer != std::optional<bool>(true) &&
      !TimingMayFail) {
    bool AllAnswered = true;
    bool LockSent = false;
    for (size_t I = BeforeLock; I < AfterLock; I++) {
      AllAnswered &= !Tpm.Log[I].Damaged;
      LockSent |= Tpm.Log[I].Ordinal == OrdinalPhysicalPresence && Tpm.Log[I].PhysicalPresence == 0x0004;
    }
    bool CommandEnableLocked = Permanent.PhysicalPresenceLifetimeLock && !Permanent.PhysicalPresenceCmdEnable;
    if (AllAnswered && !CommandEnableLocked && !LockSent) {
      Fault("the policy asked for the lock, the TPM answered, and no lock was sent");
    }
  }
  return 0;
}
