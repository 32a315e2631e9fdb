// The test bench of the TPM measurement module: a PEI core, a TPM (the
// built-in model unless a test brings another) behind the TIS registers, and
// the platform PPIs and HOBs around the module.
#pragma once

#include <Guid/TcgMeasure.h>
#include <Platform/Pei/PeiCore.h>
#include <Platform/Tpm/BuiltinTpm12.h>
#include <Platform/Tpm/TcgMeasurePlatform.h>
#include <Ppi/TpmInitialized.h>
#include <TcgMeasurePei/TcgMeasurePei.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tcgtest {

using platform::Bytes;

inline std::string StatusName(EFI_STATUS Status) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%08llx", static_cast<unsigned long long>(Status));
  return Text;
}

inline std::string HexOf(const UINT8 (&Digest)[20]) { return platform::HexText(Digest, 20); }

// One boot of the module on one TPM.
struct TcgBoot {
  explicit TcgBoot(platform::TcgPlatformSettings Settings = {}, platform::TpmBackend *Backend = nullptr)
      : Tpm(Backend != nullptr ? *Backend : Builtin) {
    Platform = std::make_unique<platform::TcgMeasurePlatform>(Core, Tpm, std::move(Settings));
    std::string Error;
    EXPECT_TRUE(Platform->PowerOnTpm(Error)) << Error;
  }

  // The first invocation (from flash, or the S3 resume).
  EFI_STATUS RunFromFlash() {
    Run = Runner.RunFromFlash("TcgMeasurePei", TcgMeasurePeiEntry);
    return Run.FlashStatus;
  }
  // The shadowed invocation; false when the module was not shadowed.
  bool RunFromMemory() {
    Runner.RunFromMemory(Run, TcgMeasurePeiEntry);
    return Run.RanFromMemory;
  }
  // Both invocations, the lock request and the end of PEI.
  void FullBoot() {
    RunFromFlash();
    RunFromMemory();
    Platform->RequestPhysicalPresenceLock();
    Platform->EndPei();
  }

  platform::TisTpm &Tis() { return Platform->Tis(); }
  platform::TisFaults &Faults() { return Platform->Tis().Faults; }

  bool HasPpi(const EFI_GUID &Guid) const { return Core.FindPpi(Guid) != nullptr || Core.PpiCount(Guid) != 0; }
  bool ErrorHob() const { return !Core.GuidHobs(TpmErrorHobGuid).empty(); }
  size_t TpmErrorStatusCodes() const {
    size_t Count = 0;
    for (const platform::StatusCodeRecord &Code : Core.StatusCodes()) {
      if (Code.Type == 0x40000002 && Code.Value == 0x010D0005 && Code.Instance == 0 && Code.CallerId &&
          SameGuid(*Code.CallerId, TcgMeasurePeiCallerId) && Code.Data.empty()) {
        Count++;
      }
    }
    return Count;
  }
  // The ordinals of the commands the TPM received over the TIS, in order.
  std::vector<UINT32> Ordinals() const {
    std::vector<UINT32> Result;
    for (const Bytes &Command : Platform->Tis().Commands) {
      Result.push_back(Command.size() >= 10 ? platform::GetBig32(Command, 6) : 0);
    }
    return Result;
  }
  // The event records (header and data) of the TCG event HOBs, in order.
  std::vector<Bytes> Events() const {
    std::vector<Bytes> Result;
    for (const EFI_HOB_GUID_TYPE *Hob : Core.GuidHobs(TcgEventHobGuid)) {
      Result.push_back(platform::PeiCore::GuidHobBytes(Hob));
    }
    return Result;
  }
  UINT64 VirtualMicroseconds() { return Platform->Time().NowMicroseconds(); }

  platform::PeiCore Core;
  platform::BuiltinTpm12 Builtin;
  platform::TpmBackend &Tpm;
  std::unique_ptr<platform::TcgMeasurePlatform> Platform;
  platform::PeimRunner Runner{Core};
  platform::PeimRun Run;
};

}  // namespace tcgtest
