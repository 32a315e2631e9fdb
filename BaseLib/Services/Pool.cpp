// Boot-services pool wrappers. Failure is reported only by NULL (or by the
// status of AllocZeroedInto); nothing is stored through a NULL pointer.
#include <BaseLib/BaseLib.h>

void *AllocPool(UINTN Size) {
  void *Buffer = NULL;
  EFI_STATUS Status = DriverBootServices->AllocatePool(EfiBootServicesData, Size, &Buffer);
  return EFI_ERROR(Status) ? NULL : Buffer;
}

void *AllocZeroed(UINTN Size) {
  void *Buffer = AllocPool(Size);
  if (Buffer != NULL) {
    ZeroBytes(Buffer, Size);
  }
  return Buffer;
}

void *AllocCopy(UINTN Size, const void *Src) {
  void *Buffer = AllocPool(Size);
  if (Buffer != NULL && Size != 0) {
    CopyBytes(Buffer, Src, Size);
  }
  return Buffer;
}

void FreeAndClear(void **Slot) {
  if (Slot == NULL || *Slot == NULL) {
    return;
  }
  DriverBootServices->FreePool(*Slot);
  *Slot = NULL;
}

EFI_STATUS AllocZeroedInto(void **Slot, UINTN Size) {
  // An occupied slot is refused rather than overwritten, which would lose
  // the memory it holds.
  if (Slot == NULL || *Slot != NULL || Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Slot = AllocZeroed(Size);
  return *Slot == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}
