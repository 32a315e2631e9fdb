/*
 * Answers TPM 1.2 command buffers in process, without any device. Execute checks the header, then
 * passes the whole buffer to the handler for its ordinal, which checks its own exact length before
 * it acts. Permanent outlasts PowerOn, Volatile and Pcrs are rebuilt by PowerOn and Startup, and
 * Saved carries a copy of those two across a power cycle. After construction or PowerOn, a
 * successful Startup has to come before the other ordinals are served. Refusals are ordinary TPM
 * responses, so Execute never returns an empty optional.
 */
#include "BuiltinTpm12.h"

namespace platform {

namespace {

// Parameters begin at this offset, after the tag at byte 0, the size at 2 and the ordinal at 6:
// ten bytes in all.
constexpr size_t HeaderSize = sizeof(TPM_RQU_COMMAND_HDR);
// Configuration bits change Permanent and presence bits change Volatile; PhysicalPresence refuses
// a value with a bit outside both groups.
constexpr UINT16 ConfigurationBits = TPM_PHYSICAL_PRESENCE_LIFETIME_LOCK | TPM_PHYSICAL_PRESENCE_HW_ENABLE |
                                     TPM_PHYSICAL_PRESENCE_CMD_ENABLE | TPM_PHYSICAL_PRESENCE_HW_DISABLE |
                                     TPM_PHYSICAL_PRESENCE_CMD_DISABLE;
constexpr UINT16 PresenceBits =
    TPM_PHYSICAL_PRESENCE_LOCK | TPM_PHYSICAL_PRESENCE_PRESENT | TPM_PHYSICAL_PRESENCE_NOTPRESENT;

// Execute leaves its own Error parameter unnamed, because a named one would hide this function.
Bytes Error(UINT32 Code) { return TpmResponse(Code); }

// The PC client PCRs reset to all ones at start-up (those of the dynamic
// root of trust); the others to zeros.
bool ResetsToOnes(size_t Index) { return Index >= 17 && Index <= 22; }

// Has to list the same ordinals as the switch in Execute: one added only there is refused before
// its case is reached. The separate test lets an unknown ordinal before Startup get
// TPM_BAD_ORDINAL rather than TPM_INVALID_POSTINIT.
bool KnownOrdinal(UINT32 Ordinal) {
  switch (Ordinal) {
    case TPM_ORD_Startup:
    case TPM_ORD_ContinueSelfTest:
    case TPM_ORD_SelfTestFull:
    case TPM_ORD_GetCapability:
    case TPM_ORD_Extend:
    case TPM_ORD_PcrRead:
    case TPM_ORD_SaveState:
    case TSC_ORD_PhysicalPresence:
    case TPM_ORD_PhysicalSetDeactivated:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The reset is needed because Pcrs starts as all zeros, which is wrong for PCRs 17 to 22.
BuiltinTpm12::BuiltinTpm12(Tpm12PermanentState InitialPermanent) : Permanent(InitialPermanent) { ResetPcrs(); }

void BuiltinTpm12::ResetPcrs() {
  for (size_t Index = 0; Index < Pcrs.size(); Index++) {
    Pcrs[Index].fill(ResetsToOnes(Index) ? 0xFF : 0x00);
  }
}

// Leaves Permanent and Saved alone; dropping Saved here would make every later TPM_ST_STATE resume
// fail. Nothing else in this class takes the TPM out of failure mode.
bool BuiltinTpm12::PowerOn(std::string & /*Error*/) {
  PostInit = true;
  FailureMode = false;
  SelfTestDone = false;
  Volatile = {};
  ResetPcrs();
  return true;
}

std::optional<Bytes> BuiltinTpm12::Execute(const Bytes &Command, std::string & /*Error*/) {
  // Has to come first, since the reads below reach up to byte 9 of the buffer.
  if (Command.size() < HeaderSize) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  // The checks in the order a TPM 1.2 makes them: size, failure mode,
  // ordinal, post-init state, then the tag.
  if (GetBig32(Command, 2) != Command.size()) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  // Refuses even TPM_Startup, so only PowerOn gets the TPM working again.
  if (FailureMode) {
    return Error(TPM_FAILEDSELFTEST);
  }
  UINT32 Ordinal = GetBig32(Command, 6);
  if (!KnownOrdinal(Ordinal)) {
    return Error(TPM_BAD_ORDINAL);
  }
  // TPM_Startup passes in either state; its handler refuses it when PostInit is already false.
  if (PostInit && Ordinal != TPM_ORD_Startup) {
    return Error(TPM_INVALID_POSTINIT);
  }
  if (GetBig16(Command, 0) != TPM_TAG_RQU_COMMAND) {
    return Error(TPM_BADTAG);
  }
  switch (Ordinal) {
    case TPM_ORD_Startup:
      return Startup(Command);
    case TPM_ORD_ContinueSelfTest:
    case TPM_ORD_SelfTestFull:
      if (Command.size() != HeaderSize) {
        return Error(TPM_BAD_PARAM_SIZE);
      }
      // Both ordinals complete at once. The flag is only recorded; no handler waits for it.
      SelfTestDone = true;
      return TpmResponse(TPM_SUCCESS);
    case TPM_ORD_GetCapability:
      return GetCapability(Command);
    case TPM_ORD_Extend:
      return Extend(Command);
    case TPM_ORD_PcrRead:
      return PcrRead(Command);
    case TPM_ORD_SaveState:
      if (Command.size() != HeaderSize) {
        return Error(TPM_BAD_PARAM_SIZE);
      }
      // A copy, so extends made after this command are lost on resume unless the state is saved
      // again. Permanent is not in it because it survives PowerOn anyway.
      Saved = SavedState{Pcrs, Volatile};
      return TpmResponse(TPM_SUCCESS);
    case TSC_ORD_PhysicalPresence:
      return PhysicalPresence(Command);
    case TPM_ORD_PhysicalSetDeactivated:
      // Takes effect at the next TPM_Startup(ST_CLEAR); needs presence.
      if (Command.size() != HeaderSize + 1) {
        return Error(TPM_BAD_PARAM_SIZE);
      }
      if (!Volatile.PhysicalPresence) {
        return Error(TPM_BAD_PRESENCE);
      }
      // Any nonzero byte means deactivated. Extend and PcrRead look at Volatile.Deactivated, so
      // they behave as before for the rest of this boot, and also after a resume, which restores
      // the old volatile flag.
      Permanent.Deactivated = Command[HeaderSize] != 0;
      return TpmResponse(TPM_SUCCESS);
    default:
      return Error(TPM_BAD_ORDINAL);
  }
}

Bytes BuiltinTpm12::Startup(const Bytes &Command) {
  if (Command.size() != HeaderSize + 2) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  // A second Startup in one boot is refused before anything changes; otherwise it could wipe the
  // measurements already in the PCRs.
  if (!PostInit) {
    return Error(TPM_INVALID_POSTINIT);
  }
  UINT16 Type = GetBig16(Command, HeaderSize);
  switch (Type) {
    case TPM_ST_CLEAR:
      ResetPcrs();
      Volatile = {};
      // Has to follow the line above, which clears this flag along with the presence state.
      Volatile.Deactivated = Permanent.Deactivated;
      break;
    case TPM_ST_STATE:
      if (!Saved) {
        // Nothing to resume from: the TPM goes into failure mode.
        FailureMode = true;
        return Error(TPM_FAILEDSELFTEST);
      }
      // Brings back all PCRs, 17 to 22 included, and the presence lock as they were saved. The
      // deactivated flag also comes from the snapshot, not from Permanent.
      Pcrs = Saved->Pcrs;
      Volatile = Saved->Volatile;
      break;
    case TPM_ST_DEACTIVATED:
      ResetPcrs();
      Volatile = {};
      // Holds for this boot only, as Permanent.Deactivated is not touched.
      Volatile.Deactivated = true;
      break;
    default:
      // Leaves before Saved and PostInit are changed, so a correct Startup can still follow.
      return Error(TPM_BAD_PARAMETER);
  }
  // A saved state is good for one resume only.
  Saved.reset();
  PostInit = false;
  return TpmResponse(TPM_SUCCESS);
}

Bytes BuiltinTpm12::GetCapability(const Bytes &Command) const {
  if (Command.size() < HeaderSize + 8) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  UINT32 Area = GetBig32(Command, HeaderSize);
  UINT32 SubCapSize = GetBig32(Command, HeaderSize + 4);
  // The announced length has to account for every remaining byte. A flag query has a 4-byte
  // sub-capability, so it is 10 + 8 + 4 = 22 bytes long.
  if (Command.size() != HeaderSize + 8 + SubCapSize) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  if (Area != TPM_CAP_FLAG || SubCapSize != 4) {
    return Error(TPM_BAD_MODE);
  }
  Bytes Data;
  switch (GetBig32(Command, HeaderSize + 8)) {
    case TPM_CAP_FLAG_PERMANENT: {
      // Flags not assigned below are reported as zero. Those assigned 1 are fixed answers, not
      // state of this model.
      TPM_PERMANENT_FLAGS Flags{};
      Flags.disable = Permanent.Disable;
      Flags.ownership = 1;
      Flags.deactivated = Permanent.Deactivated;
      Flags.readPubek = 1;
      Flags.allowMaintenance = 1;
      Flags.enableRevokeEK = 1;
      Flags.physicalPresenceLifetimeLock = Permanent.PhysicalPresenceLifetimeLock;
      Flags.physicalPresenceHWEnable = Permanent.PhysicalPresenceHwEnable;
      Flags.physicalPresenceCMDEnable = Permanent.PhysicalPresenceCmdEnable;
      const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Flags);
      PutBig16(Data, TPM_TAG_PERMANENT_FLAGS);
      // Skips the structure's own two tag bytes, which are still zero; the tag was just written in
      // big-endian order instead. The flags after it are single bytes and need no swapping.
      Data.insert(Data.end(), Raw + 2, Raw + sizeof(Flags));
      break;
    }
    // Gives 2 tag bytes and 5 flags, so the length written in front of them is 7.
    case TPM_CAP_FLAG_VOLATILE:
      PutBig16(Data, TPM_TAG_STCLEAR_FLAGS);
      Data.push_back(Volatile.Deactivated);
      Data.push_back(0);  // disableForceClear
      Data.push_back(Volatile.PhysicalPresence);
      Data.push_back(Volatile.PhysicalPresenceLock);
      Data.push_back(0);  // bGlobalLock
      break;
    default:
      return Error(TPM_BAD_MODE);
  }
  Bytes Parameters;
  PutBig32(Parameters, static_cast<UINT32>(Data.size()));
  Parameters.insert(Parameters.end(), Data.begin(), Data.end());
  return TpmResponse(TPM_SUCCESS, Parameters);
}

Bytes BuiltinTpm12::Extend(const Bytes &Command) {
  // The exact size also guarantees that the copy below fills In: 34 bytes less the 10-byte header
  // and 4-byte index leave the 20 of a SHA-1 digest.
  if (Command.size() != sizeof(TPM_CMD_EXTEND)) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  UINT32 Index = GetBig32(Command, HeaderSize);
  if (Index >= TPM_NUM_PCR) {
    return Error(TPM_BADINDEX);
  }
  Sha1Digest In;
  std::copy(Command.begin() + HeaderSize + 4, Command.end(), In.begin());
  // Done before the deactivated test, so the measurement counts even when its result is withheld.
  // The new value builds on the old one, so the order of extends matters.
  Pcrs[Index] = ExtendPcr(Pcrs[Index], In);
  // A deactivated TPM extends but does not tell the new value.
  if (Volatile.Deactivated) {
    return TpmResponse(TPM_SUCCESS, Bytes(TPM_SHA1_DIGEST_SIZE, 0));
  }
  return TpmResponse(TPM_SUCCESS, Bytes(Pcrs[Index].begin(), Pcrs[Index].end()));
}

Bytes BuiltinTpm12::PcrRead(const Bytes &Command) const {
  if (Command.size() != sizeof(TPM_CMD_PCR_READ)) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  // Comes before the index check, so a deactivated TPM answers TPM_DEACTIVATED even for a PCR that
  // does not exist.
  if (Volatile.Deactivated) {
    return Error(TPM_DEACTIVATED);
  }
  UINT32 Index = GetBig32(Command, HeaderSize);
  if (Index >= TPM_NUM_PCR) {
    return Error(TPM_BADINDEX);
  }
  return TpmResponse(TPM_SUCCESS, Bytes(Pcrs[Index].begin(), Pcrs[Index].end()));
}

Bytes BuiltinTpm12::PhysicalPresence(const Bytes &Command) {
  if (Command.size() != sizeof(TPM_CMD_PHYSICAL_PRESENCE)) {
    return Error(TPM_BAD_PARAM_SIZE);
  }
  UINT16 Value = GetBig16(Command, HeaderSize);
  // Zero would otherwise fall through to the presence part and could succeed without doing
  // anything.
  if ((Value & ~(ConfigurationBits | PresenceBits)) != 0 || Value == 0) {
    return Error(TPM_BAD_PARAMETER);
  }
  if ((Value & ConfigurationBits) != 0) {
    // The configuration is fixed once the lifetime lock is set, and it is
    // never changed together with presence.
    if (Permanent.PhysicalPresenceLifetimeLock || (Value & PresenceBits) != 0) {
      return Error(TPM_BAD_PARAMETER);
    }
    // Contradictory pairs are refused before the first assignment, so a refused command leaves
    // Permanent unchanged.
    if ((Value & TPM_PHYSICAL_PRESENCE_CMD_ENABLE) && (Value & TPM_PHYSICAL_PRESENCE_CMD_DISABLE)) {
      return Error(TPM_BAD_PARAMETER);
    }
    if ((Value & TPM_PHYSICAL_PRESENCE_HW_ENABLE) && (Value & TPM_PHYSICAL_PRESENCE_HW_DISABLE)) {
      return Error(TPM_BAD_PARAMETER);
    }
    if (Value & TPM_PHYSICAL_PRESENCE_HW_ENABLE) Permanent.PhysicalPresenceHwEnable = true;
    if (Value & TPM_PHYSICAL_PRESENCE_HW_DISABLE) Permanent.PhysicalPresenceHwEnable = false;
    if (Value & TPM_PHYSICAL_PRESENCE_CMD_ENABLE) Permanent.PhysicalPresenceCmdEnable = true;
    if (Value & TPM_PHYSICAL_PRESENCE_CMD_DISABLE) Permanent.PhysicalPresenceCmdEnable = false;
    // Settings sent together with the lock still apply: CMD_ENABLE with LIFETIME_LOCK enables the
    // command and then freezes that choice.
    if (Value & TPM_PHYSICAL_PRESENCE_LIFETIME_LOCK) Permanent.PhysicalPresenceLifetimeLock = true;
    return TpmResponse(TPM_SUCCESS);
  }
  // Presence itself: only by command when command enable is set, and not
  // any more once it is locked for this boot.
  if (!Permanent.PhysicalPresenceCmdEnable || Volatile.PhysicalPresenceLock) {
    return Error(TPM_BAD_PARAMETER);
  }
  bool Lock = Value & TPM_PHYSICAL_PRESENCE_LOCK;
  bool Present = Value & TPM_PHYSICAL_PRESENCE_PRESENT;
  bool NotPresent = Value & TPM_PHYSICAL_PRESENCE_NOTPRESENT;
  // Lock with NotPresent is allowed, since locking clears presence anyway.
  if ((Lock && Present) || (Present && NotPresent)) {
    return Error(TPM_BAD_PARAMETER);
  }
  if (Present) Volatile.PhysicalPresence = true;
  if (NotPresent) Volatile.PhysicalPresence = false;
  if (Lock) {
    // Locking also withdraws presence, so TPM_PhysicalSetDeactivated is refused until a Startup
    // without resume clears the lock and presence is asserted again.
    Volatile.PhysicalPresence = false;
    Volatile.PhysicalPresenceLock = true;
  }
  return TpmResponse(TPM_SUCCESS);
}

}  // namespace platform
