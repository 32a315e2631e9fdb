// Entry point of the TPM start-up and measurement module.
//
// So far only the invocation bookkeeping exists: which copy runs, and the
// announcement that TPM initialization is over. The TPM work itself comes
// with the TPM transport.
#include <BaseLib/BaseLib.h>
#include <Pi/PiPeiCis.h>

namespace {

EFI_GUID TpmInitializationDonePpiGuid = {0xA030D115, 0x54DD, 0x447B, {0x90, 0x64, 0xF2, 0x06, 0x88, 0x3D, 0x7C, 0xCC}};

EFI_PEI_PPI_DESCRIPTOR TpmInitializationDoneDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &TpmInitializationDonePpiGuid, nullptr};

// Set on the second invocation of a normal boot, when the module runs from
// its copy in permanent memory.
UINT8 RunningFromMemory = 0;

}  // namespace

extern "C" EFI_STATUS EFIAPI TcgMeasurePeiEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                const EFI_PEI_SERVICES **PeiServices) {
  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (*PeiServices)->GetBootMode(PeiServices, &BootMode);
  if (BootMode != BOOT_ON_S3_RESUME && (*PeiServices)->RegisterForShadow(FileHandle) == EFI_ALREADY_STARTED) {
    RunningFromMemory = 1;
  }
  if (RunningFromMemory == 1) {
    return EFI_SUCCESS;
  }
  return (*PeiServices)->InstallPpi(PeiServices, &TpmInitializationDoneDescriptor);
}
