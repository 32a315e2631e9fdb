// Reading a whole UEFI variable into new pool memory.
#include <BaseLib/BaseLib.h>

EFI_STATUS ReadVariableAlloc(const CHAR16 *Name, const EFI_GUID *Guid, void **Data, UINTN *Size) {
  *Data = NULL;
  if (Size != NULL) {
    *Size = 0;
  }

  // Ask for the size first; only "buffer too small" means the variable is
  // there. Every other status (EFI_NOT_FOUND above all) goes back as it is.
  UINTN DataSize = 0;
  EFI_STATUS Status = DriverRuntimeServices->GetVariable(Name, Guid, NULL, &DataSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }

  *Data = AllocPool(DataSize);
  if (*Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = DriverRuntimeServices->GetVariable(Name, Guid, NULL, &DataSize, *Data);
  if (EFI_ERROR(Status)) {
    FreeAndClear(Data);  // never hand out a buffer with an error
  }
  if (Size != NULL) {
    *Size = DataSize;
  }
  return Status;
}
