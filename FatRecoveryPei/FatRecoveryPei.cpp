// Entry point of the recovery image locator.
#include <BaseLib/BaseLib.h>
#include <Pi/PiPeiCis.h>

extern "C" EFI_STATUS EFIAPI FatRecoveryPeiEntry(EFI_PEI_FILE_HANDLE FileHandle,
                                                 const EFI_PEI_SERVICES **PeiServices) {
  // The work is done from the copy in permanent memory: the first call only
  // asks to be shadowed; the core then calls again, and RegisterForShadow
  // answers with an error (EFI_ALREADY_STARTED) from that copy.
  EFI_STATUS Status = (*PeiServices)->RegisterForShadow(FileHandle);
  if (!EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_SUCCESS;
}
