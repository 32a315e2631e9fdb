// The built-in TPM 1.2 model: the commands a PC firmware sends early in boot,
// with the state rules a real TPM applies to them.
//
// Modelled: TPM_Init and the post-init state (only TPM_Startup accepted),
// TPM_Startup with ST_CLEAR, ST_STATE (after TPM_SaveState; without a saved
// state the TPM enters failure mode) and ST_DEACTIVATED, TPM_ContinueSelfTest,
// TPM_GetCapability of the permanent and volatile flags, TPM_Extend and
// TPM_PCRRead of the 24 SHA-1 PCRs (a deactivated TPM extends but shows no
// PCR value), TPM_SaveState, TSC_PhysicalPresence
// with its lifetime-lock and command-enable rules, and
// TPM_PhysicalSetDeactivated under physical presence. Anything else is
// TPM_BAD_ORDINAL.
#pragma once

#include <array>
#include <optional>

#include "TpmBackend.h"

namespace platform {

struct Tpm12PermanentState {
  bool Disable = false;
  bool Deactivated = false;
  bool PhysicalPresenceLifetimeLock = false;
  bool PhysicalPresenceHwEnable = false;
  bool PhysicalPresenceCmdEnable = false;
};

struct Tpm12VolatileState {
  bool Deactivated = false;
  bool PhysicalPresence = false;
  bool PhysicalPresenceLock = false;
};

class BuiltinTpm12 : public TpmBackend {
 public:
  explicit BuiltinTpm12(Tpm12PermanentState Permanent = {});

  bool PowerOn(std::string &Error) override;
  std::optional<Bytes> Execute(const Bytes &Command, std::string &Error) override;
  std::string Name() const override { return "builtin"; }

  // The TPM's state, for tests and for preparing a boot.
  Tpm12PermanentState Permanent;
  Tpm12VolatileState Volatile;
  std::array<Sha1Digest, TPM_NUM_PCR> Pcrs{};
  bool PostInit = true;     // after TPM_Init, until TPM_Startup
  bool FailureMode = false;
  bool SelfTestDone = false;

 private:
  struct SavedState {
    std::array<Sha1Digest, TPM_NUM_PCR> Pcrs;
    Tpm12VolatileState Volatile;
  };
  std::optional<SavedState> Saved;

  Bytes Startup(const Bytes &Command);
  Bytes GetCapability(const Bytes &Command) const;
  Bytes Extend(const Bytes &Command);
  Bytes PcrRead(const Bytes &Command) const;
  Bytes PhysicalPresence(const Bytes &Command);
  void ResetPcrs();
};

}  // namespace platform
