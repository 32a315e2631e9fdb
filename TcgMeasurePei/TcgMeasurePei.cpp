// Entry point of the TPM start-up and measurement module, and the
// physical-presence lock notification.
//
// A normal boot runs the entry twice: from flash (start the TPM, run its
// self-test, announce the result, ask to be shadowed) and from memory
// (register the lock and end-of-PEI notifications). An S3 resume runs it
// once, from flash, and restores the TPM's saved state.
#include <Guid/TcgMeasure.h>
#include <Ppi/EndOfPeiPhase.h>
#include <Ppi/LockPhysicalPresence.h>
#include <Ppi/Pcd.h>
#include <Ppi/TpmInitialized.h>

#include "TcgMeasurePei.h"

namespace {

// The descriptors hold non-const GUID pointers, so they point at copies.
EFI_GUID TpmInitializedGuid = TpmInitializedPpiGuid;
EFI_GUID TpmInitializationDoneGuid = TpmInitializationDonePpiGuid;
EFI_GUID LockPhysicalPresenceGuid = LockPhysicalPresencePpiGuid;
EFI_GUID EndOfPeiPhaseGuid = EfiEndOfPeiPhasePpiGuid;

EFI_PEI_PPI_DESCRIPTOR TpmInitializedDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TpmInitializedGuid, NULL};
EFI_PEI_PPI_DESCRIPTOR TpmInitializationDoneDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TpmInitializationDoneGuid, NULL};

EFI_PEI_NOTIFY_DESCRIPTOR MeasurementNotifyList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK, &LockPhysicalPresenceGuid, LockPhysicalPresenceNotify},
    {EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EndOfPeiPhaseGuid,
     EndOfPeiMeasureNotify},
};
static_assert((EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) == 0x80000010);
static_assert((EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) == 0x80000020);

// 1 while the module runs from its copy in permanent memory, the second
// invocation of a normal boot.
UINT8 RunningFromMemory = 0;

void *LocatePpiInterface(const EFI_GUID *Guid, EFI_STATUS *Status) {
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = NULL;
  void *Interface = NULL;
  *Status = (*PeiServices)->LocatePpi(PeiServices, Guid, 0, &Descriptor, &Interface);
  return EFI_ERROR(*Status) ? NULL : Interface;
}

// The TPM instance the platform is configured for must be a TPM 1.2.
EFI_STATUS CheckTpmInstance() {
  EFI_STATUS Status;
  const EFI_PEI_PCD_PPI *Pcd = static_cast<const EFI_PEI_PCD_PPI *>(LocatePpiInterface(&EfiPeiPcdPpiGuid, &Status));
  if (Pcd == NULL || Pcd->GetPtr == NULL) {
    return EFI_NOT_FOUND;
  }
  const EFI_GUID *Instance =
      static_cast<const EFI_GUID *>(Pcd->GetPtr(&TpmPcdTokenSpaceGuid, PCD_TOKEN_TPM_INSTANCE_GUID));
  if (Instance == NULL || !GuidEqual(Instance, &Tpm12InstanceGuid)) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

// Reads the start-up policy; EFI_NOT_FOUND when the platform offers no way
// to read it.
EFI_STATUS ReadTpmInitPolicy(UINT8 *Policy) {
  EFI_STATUS Status;
  const PLATFORM_PCD_PPI *Pcd = static_cast<const PLATFORM_PCD_PPI *>(LocatePpiInterface(&PlatformPcdPpiGuid, &Status));
  if (Pcd == NULL || Pcd->Get8 == NULL) {
    return EFI_NOT_FOUND;
  }
  *Policy = Pcd->Get8(PCD_TOKEN_TPM_INIT_POLICY);
  return EFI_SUCCESS;
}

// First invocation (or S3 resume): bring the TPM up.
EFI_STATUS StartTpm(EFI_BOOT_MODE BootMode) {
  EFI_STATUS Status = TpmRequestLocality0();
  if (!EFI_ERROR(Status)) {
    UINT8 Policy = 0;
    Status = ReadTpmInitPolicy(&Policy);
    if (!EFI_ERROR(Status) && Policy == TPM_INIT_POLICY_STARTUP) {
      Status = TpmStartupCommand(BootMode);
    }
  }
  if (!EFI_ERROR(Status) && BootMode != BOOT_ON_S3_RESUME) {
    Status = TpmSelfTestCommand();
  }
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  if (!EFI_ERROR(Status)) {
    Status = (*PeiServices)->InstallPpi(PeiServices, &TpmInitializedDescriptor);
  }
  if (EFI_ERROR(Status)) {
    ReportTpmError();
  }
  // Modules that wait for the end of TPM initialization go on either way.
  (*PeiServices)->InstallPpi(PeiServices, &TpmInitializationDoneDescriptor);
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI TcgMeasurePeiEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                const EFI_PEI_SERVICES ** /*PeiServices*/) {
  EFI_STATUS Status = CheckTpmInstance();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (TpmErrorRecorded()) {
    return EFI_DEVICE_ERROR;
  }

  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (*PeiServices)->GetBootMode(PeiServices, &BootMode);
  // Decided afresh on every entry: only the shadowed copy is told that it
  // has been registered already. The flag is written only when it changes:
  // the first invocation runs in place from flash, where the flag reads 0
  // and must not be written (a write into the flash window is at best lost);
  // the copy in memory is the one that sets it.
  UINT8 FromMemory = 0;
  if (BootMode != BOOT_ON_S3_RESUME && (*PeiServices)->RegisterForShadow(FileHandle) == EFI_ALREADY_STARTED) {
    FromMemory = 1;
  }
  if (RunningFromMemory != FromMemory) {
    RunningFromMemory = FromMemory;
  }

  if (RunningFromMemory == 1) {
    Status = TpmRequestLocality0();
    if (EFI_ERROR(Status)) {
      return Status;
    }
    PeiServices = CurrentPeiServices();
    return (*PeiServices)->NotifyPpi(PeiServices, MeasurementNotifyList);
  }
  return StartTpm(BootMode);
}

EFI_STATUS EFIAPI LockPhysicalPresenceNotify(const EFI_PEI_SERVICES ** /*PeiServices*/,
                                             EFI_PEI_NOTIFY_DESCRIPTOR * /*NotifyDescriptor*/, void *Ppi) {
  BOOLEAN LifetimeLock = FALSE;
  BOOLEAN CmdEnable = FALSE;
  EFI_STATUS Status = TpmReadPermanentFlags(NULL, &LifetimeLock, &CmdEnable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A failed configuration step never keeps the lock from being sent:
  // presence left unlocked for the boot is the worse outcome. The first such
  // failure is reported once the lock has been tried.
  EFI_STATUS ConfigurationStatus = EFI_SUCCESS;
  if (LifetimeLock == 0) {
    // Fix the physical-presence configuration for the life of the TPM:
    // software command enable on, hardware pin off.
    ConfigurationStatus = TpmPhysicalPresenceCommand(PHYSICAL_PRESENCE_POLICY);
    if (!EFI_ERROR(ConfigurationStatus)) {
      CmdEnable = 1;
    }
  }

  const LOCK_PHYSICAL_PRESENCE_PPI *Lock = static_cast<const LOCK_PHYSICAL_PRESENCE_PPI *>(Ppi);
  if (Lock == NULL || Lock->LockPhysicalPresence == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!Lock->LockPhysicalPresence(CurrentPeiServices())) {
    return ConfigurationStatus;
  }

  const SKIP_PHYSICAL_PRESENCE_LOCK_PPI *Skip = static_cast<const SKIP_PHYSICAL_PRESENCE_LOCK_PPI *>(
      LocatePpiInterface(&SkipPhysicalPresenceLockPpiGuid, &Status));
  if (Skip != NULL && Skip->SkipLock != NULL && Skip->SkipLock()) {
    return ConfigurationStatus;
  }

  if (CmdEnable == 0) {
    if (LifetimeLock != 0) {
      // Command enable can no longer be changed, so the lock cannot be sent.
      return EFI_ABORTED;
    }
    Status = TpmPhysicalPresenceCommand(TPM_PHYSICAL_PRESENCE_CMD_ENABLE);
    if (EFI_ERROR(Status) && !EFI_ERROR(ConfigurationStatus)) {
      ConfigurationStatus = Status;
    }
  }
  Status = TpmPhysicalPresenceCommand(TPM_PHYSICAL_PRESENCE_LOCK);
  return EFI_ERROR(Status) ? Status : ConfigurationStatus;
}
