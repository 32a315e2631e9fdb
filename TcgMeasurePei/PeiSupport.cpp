// PEI services access, GUID HOBs, pool and the TPM error state.
#include <Guid/TcgMeasure.h>
#include <Hw/HwAccess.h>

#include "TcgMeasurePei.h"

namespace {

// The HOB list is platform data: its walk stops at the end marker, at a HOB
// too short to step over, and after this many HOBs at the latest.
constexpr UINTN MAX_HOBS_WALKED = 65536;

constexpr EFI_STATUS_CODE_TYPE TPM_ERROR_CODE_TYPE = EFI_ERROR_CODE | EFI_ERROR_MINOR;
constexpr EFI_STATUS_CODE_VALUE EFI_PERIPHERAL_TPM = 0x010D0000;
constexpr EFI_STATUS_CODE_VALUE EFI_P_EC_INTERFACE_ERROR = 0x00000005;
static_assert(TPM_ERROR_CODE_TYPE == 0x40000002);

}  // namespace

const EFI_PEI_SERVICES **CurrentPeiServices() { return PeiServicesFromIdt(); }

EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID *Guid) {
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  void *HobList = NULL;
  if (EFI_ERROR((*PeiServices)->GetHobList(PeiServices, &HobList)) || HobList == NULL) {
    return NULL;
  }
  UINT8 *Position = static_cast<UINT8 *>(HobList);
  for (UINTN Walked = 0; Walked < MAX_HOBS_WALKED; Walked++) {
    EFI_HOB_GENERIC_HEADER *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Position);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      EFI_HOB_GUID_TYPE *GuidHob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Position);
      if (GuidEqual(&GuidHob->Name, Guid)) {
        return GuidHob;
      }
    }
    Position += Header->HobLength;
  }
  return NULL;
}

void *AddGuidHob(const EFI_GUID *Guid, UINTN DataLength) {
  if (DataLength > 0xFFFF - sizeof(EFI_HOB_GUID_TYPE)) {
    return NULL;
  }
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  void *Hob = NULL;
  EFI_STATUS Status = (*PeiServices)->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                                                static_cast<UINT16>(DataLength + sizeof(EFI_HOB_GUID_TYPE)), &Hob);
  if (EFI_ERROR(Status) || Hob == NULL) {
    return NULL;
  }
  EFI_HOB_GUID_TYPE *GuidHob = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  CopyGuidValue(&GuidHob->Name, Guid);
  return GuidHobData(GuidHob);
}

void *AllocatePeiPool(UINTN Size) {
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  void *Buffer = NULL;
  if (EFI_ERROR((*PeiServices)->AllocatePool(PeiServices, Size, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

void ReportTpmError() {
  AddGuidHob(&TpmErrorHobGuid, 0);
  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  // The status-code service may not be up yet (EFI_NOT_AVAILABLE_YET); the
  // error HOB above is the record that counts, so the result is not used.
  (*PeiServices)->ReportStatusCode(PeiServices, TPM_ERROR_CODE_TYPE, EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR,
                                   0, &TcgMeasurePeiCallerId, NULL);
}

BOOLEAN TpmErrorRecorded() { return FindGuidHob(&TpmErrorHobGuid) != NULL ? TRUE : FALSE; }
