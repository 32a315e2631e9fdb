// ExtractConfig and RouteConfig of the four formsets. Both are generic: the
// vendor GUID and variable name come from the header of the configuration
// string, the bytes from or into the UEFI variable of that name, converted by
// the config-routing protocol. RouteConfig treats four variables specially:
// FactoryConfigFlags is never written, FactoryConfig and BuildId go to the
// platform's SMM code, and a FactoryConfig write refreshes the browser's copy
// of TpmOptions.
#include "ConfigAccess.h"

#include <Guid/VariableNamespaces.h>
#include <SetupVariables/SetupStores.h>

#include "ConfigStrings.h"
#include "SetupFormsDxe.h"

UINT8 PendingPasswordFlag = 0;

namespace {

// The refresh covers the whole TpmOptions store.
constexpr UINTN TPM_OPTIONS_REFRESH_BYTES = sizeof(TpmOptions);
static_assert(TPM_OPTIONS_REFRESH_BYTES == 4);

// Zero bytes kept behind a store's data, so that the data read as UTF-16 text
// (the SMM requests take FactoryConfig and BuildId that way) always ends
// inside the buffer, whatever the store holds and whether its size is odd.
constexpr UINTN TEXT_GUARD_BYTES = 4;

// Puts the stored TpmOptions into the browser's pending copy, so the page
// shows what the SMM side left there. A store too short to hold the
// refreshed bytes is left out of the refresh.
void RefreshBrowserTpmOptions() {
  UINT8 *Stored = nullptr;
  UINTN Size = 0;
  if (ReadVariableAlloc(u"TpmOptions", &SetupVarGuid, reinterpret_cast<void **>(&Stored), &Size) != EFI_SUCCESS) {
    return;
  }
  if (Size >= TPM_OPTIONS_REFRESH_BYTES) {
    (void)SetBrowserStore(&SetupVarGuid, u"TpmOptions", TPM_OPTIONS_REFRESH_BYTES, Stored);
  }
  FreeAndClear(&Stored);
}

}  // namespace

void ResetConfigAccessState() {
  FormBrowserService = nullptr;
  PendingPasswordFlag = 0;
}

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  (void)This;
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A request for every store of the formset is not served.
  if (Request == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Progress = const_cast<EFI_STRING>(Request);
  if (HiiConfigRoutingService == nullptr) {
    return EFI_NOT_FOUND;
  }

  EFI_GUID Guid;
  ZeroBytes(&Guid, sizeof(Guid));
  CHAR16 *Name = nullptr;
  EFI_STATUS Status = ParseConfigHeader(Request, &Guid, &Name);
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&Name);
    return Status;
  }

  UINT8 *Data = nullptr;
  UINTN Size = 0;
  Status = ReadVariableAlloc(Name, &Guid, reinterpret_cast<void **>(&Data), &Size);
  if (Status == EFI_SUCCESS) {
    Status = HiiConfigRoutingService->BlockToConfig(HiiConfigRoutingService, Request, Data, Size, Results, Progress);
    if (Status == EFI_SUCCESS && FindOffsetElement(Request) == nullptr) {
      *Progress = const_cast<EFI_STRING>(Request) + StrLength(Request);
    }
  }
  FreeAndClear(&Data);
  FreeAndClear(&Name);
  return Status;
}

EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                              EFI_STRING *Progress) {
  (void)This;
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = const_cast<EFI_STRING>(Configuration);
  if (HiiConfigRoutingService == nullptr) {
    return EFI_NOT_FOUND;
  }

  EFI_GUID Guid;
  ZeroBytes(&Guid, sizeof(Guid));
  CHAR16 *Name = nullptr;
  EFI_STATUS Status = ParseConfigHeader(Configuration, &Guid, &Name);
  if (Status != EFI_SUCCESS) {
    FreeAndClear(&Name);
    return Status;
  }
  // Never written from the pages; the call succeeds without touching
  // anything, and like every success it has taken the whole string.
  if (NameIs(Name, u"FactoryConfigFlags")) {
    FreeAndClear(&Name);
    *Progress = const_cast<EFI_STRING>(Configuration) + StrLength(Configuration);
    return EFI_SUCCESS;
  }

  // The current variable, in two calls: its size, then its data and
  // attributes. A variable that does not exist is never created here.
  UINT8 *Data = nullptr;
  UINT8 *Original = nullptr;
  UINT32 Attributes = 0;
  UINTN Size = 0;
  Status = DriverRuntimeServices->GetVariable(Name, &Guid, &Attributes, &Size, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Data = static_cast<UINT8 *>(Size <= ~static_cast<UINTN>(0) - TEXT_GUARD_BYTES ? AllocZeroed(Size + TEXT_GUARD_BYTES)
                                                                                : nullptr);
    if (Data == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Status = DriverRuntimeServices->GetVariable(Name, &Guid, &Attributes, &Size, Data);
    }
  } else if (Status == EFI_SUCCESS) {
    // A variable cannot be empty; a size-0 read that succeeds is a platform
    // fault, reported rather than written over.
    Status = EFI_DEVICE_ERROR;
  }

  if (Status == EFI_SUCCESS) {
    Original = static_cast<UINT8 *>(AllocCopy(Size, Data));
    UINTN BlockSize = Size;
    Status = HiiConfigRoutingService->ConfigToBlock(HiiConfigRoutingService, Configuration, Data, &BlockSize, Progress);
  }

  if (Status == EFI_SUCCESS) {
    // Without a copy to compare with, the data counts as changed.
    bool Changed = Original == nullptr || CompareBytes(Data, Original, Size) != 0;
    if (Changed) {
      if (NameIs(Name, u"FactoryConfig")) {
        Status = SendSetupDataText(SETUP_DATA_FUNCTION_FACTORY_CONFIG, reinterpret_cast<CHAR16 *>(Data));
        RefreshBrowserTpmOptions();
      } else if (NameIs(Name, u"BuildId")) {
        Status = SendSetupDataText(SETUP_DATA_FUNCTION_BUILD_ID, reinterpret_cast<CHAR16 *>(Data));
      } else {
        Status = DriverRuntimeServices->SetVariable(Name, &Guid, Attributes, Size, Data);
      }
    }
  }

  // A password accepted since the last save is applied after any successful
  // save, also one that found nothing changed.
  if (Status == EFI_SUCCESS && PendingPasswordFlag != 0) {
    ApplyPendingPasswords(PendingPasswordFlag);
    PendingPasswordFlag = 0;
  }

  FreeAndClear(&Original);
  FreeAndClear(&Data);
  FreeAndClear(&Name);
  return Status;
}
