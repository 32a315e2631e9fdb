// End-of-PEI measurement of the firmware into PCR 0: the version record and
// the two platform regions, each hashed with SHA-1, extended into the TPM and
// logged as a TCG event HOB.
#include <Guid/TcgMeasure.h>
#include <Hw/HwAccess.h>

#include "Sha1Library.h"
#include "TcgMeasurePei.h"

namespace {

constexpr UINT32 MEASURED_PCR = 0;
// The version event is three firmware ID fields packed back to back, so the size is their sum. The
// assertion pins it to 280 bytes, because a changed field size would change both the hashed bytes
// and the logged event.
constexpr UINT32 VERSION_EVENT_SIZE = FirmwareIdFamilySize + FirmwareIdVersionSize + FirmwareIdVersionTextSize;
static_assert(VERSION_EVENT_SIZE == 280);

// Copies the value out byte by byte, so Offset need not be aligned for a UINT32.
UINT32 RecordField(const UINT8 *Record, UINTN Offset) {
  UINT32 Value;
  CopyBytes(&Value, Record + Offset, sizeof(Value));
  return Value;
}

// Returns a view into Record, not a copy, so it is valid only while the caller's record buffer
// lives.
const MEASUREMENT_REGION *RecordRegion(const UINT8 *Record, UINTN Offset) {
  return reinterpret_cast<const MEASUREMENT_REGION *>(Record + Offset);
}

}  // namespace

// Runs init, update and final over a context taken from PEI pool. Length 0 skips the update and
// gives the digest of an empty message. Digest needs room for the 20 bytes of a SHA-1 result; when
// it is NULL, the final step is skipped.
EFI_STATUS Sha1Digest(const void *Data, UINTN Length, UINT8 *Digest) {
  // Bytes that cannot be read have no digest; an empty one would be wrong.
  if (Data == NULL && Length != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Sha1LibraryContext *Context = static_cast<Sha1LibraryContext *>(AllocatePeiPool(sizeof(Sha1LibraryContext)));
  if (Context == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroBytes(Context, sizeof(*Context));
  // The library returns 1 for success, unlike EFI_STATUS, where 0 is success. The entries in
  // Sha1Unavailable.cpp return 0, so with them linked the function ends here.
  if (SHA1_Init(Context) != 1) {
    return EFI_UNSUPPORTED;
  }
  if (Length != 0 && SHA1_Update(Context, Data, Length) != 1) {
    return EFI_UNSUPPORTED;
  }
  if (Digest != NULL && SHA1_Final(Digest, Context) != 1) {
    return EFI_UNSUPPORTED;
  }
  // PEI pool is never freed; the context stays with the rest of the pool.
  return EFI_SUCCESS;
}

EFI_STATUS HashExtendLogEvent(const void *HashData, UINTN HashDataLength, TCG_PCR_EVENT_HDR *EventHeader,
                              const UINT8 *EventData) {
  // The error HOB acts as a latch: after one recorded TPM failure, later measurements stop here
  // without sending a command.
  if (TpmErrorRecorded()) {
    return EFI_DEVICE_ERROR;
  }
  if (EventHeader == NULL || (EventData == NULL && EventHeader->EventSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // With no data to hash, the digest already in the caller's header is extended as it stands.
  if (HashDataLength != 0) {
    // The digest is written into the caller's header, so the extend command and the logged event
    // use the same value.
    Status = Sha1Digest(HashData, HashDataLength, EventHeader->Digest);
    if (EFI_ERROR(Status)) {
      // No digest, so nothing is extended or logged.
      return Status;
    }
  }
  Status = TpmExtendCommand(EventHeader->Digest, EventHeader->PCRIndex);
  if (!EFI_ERROR(Status)) {
    // The event is the header followed directly by EventSize bytes of data, logged only after the
    // extend succeeded.
    UINT8 *Event = static_cast<UINT8 *>(AddGuidHob(&TcgEventHobGuid, sizeof(*EventHeader) + EventHeader->EventSize));
    if (Event == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    CopyBytes(Event, EventHeader, sizeof(*EventHeader));
    CopyBytes(Event + sizeof(*EventHeader), EventData, EventHeader->EventSize);
  }
  // Both statuses set the error HOB and come back as EFI_DEVICE_ERROR. Other errors, such as a
  // failed digest, do not mark the TPM as failed.
  if (Status == EFI_DEVICE_ERROR || Status == EFI_TIMEOUT) {
    ReportTpmError();
    return EFI_DEVICE_ERROR;
  }
  return Status;
}

EFI_STATUS MeasureVersionRecord(const UINT8 *Record) {
  if (Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 *EventData = static_cast<UINT8 *>(AllocatePeiPool(VERSION_EVENT_SIZE));
  if (EventData == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroBytes(EventData, VERSION_EVENT_SIZE);
  const UINT8 *FirmwareId = static_cast<const UINT8 *>(
      MapPhysicalRange(RecordField(Record, MEASUREMENT_FIRMWARE_ID_ADDRESS), FirmwareIdRecordReadSize));
  if (FirmwareId == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The fields sit at their own offsets in the firmware ID record; the copies close the gaps in
  // the order family, version, version text.
  CopyBytes(EventData, FirmwareId + FirmwareIdFamilyOffset, FirmwareIdFamilySize);
  CopyBytes(EventData + FirmwareIdFamilySize, FirmwareId + FirmwareIdVersionOffset, FirmwareIdVersionSize);
  CopyBytes(EventData + FirmwareIdFamilySize + FirmwareIdVersionSize, FirmwareId + FirmwareIdVersionTextOffset,
            FirmwareIdVersionTextSize);

  TCG_PCR_EVENT_HDR Header;
  ZeroBytes(&Header, sizeof(Header));
  Header.PCRIndex = MEASURED_PCR;
  Header.EventType = EV_S_CRTM_VERSION;
  Header.EventSize = VERSION_EVENT_SIZE;
  // The same buffer is hashed and logged, so the digest can be recomputed from the event data
  // alone.
  return HashExtendLogEvent(EventData, VERSION_EVENT_SIZE, &Header, EventData);
}

EFI_STATUS MeasureRegionBlob(const MEASUREMENT_REGION *Region, const EFI_GUID *HobGuid, const UINT8 *Record) {
  // Tested before the other arguments, so an empty region succeeds even without its HOB, and
  // nothing is extended or logged for it.
  if (Region != NULL && Region->Length == 0) {
    return EFI_SUCCESS;
  }
  if (Region == NULL || HobGuid == NULL || Record == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HOB_GUID_TYPE *Hob = FindGuidHob(HobGuid);
  // The size check keeps the copy below from reading past the end of a short HOB.
  if (Hob == NULL || GuidHobDataSize(Hob) < sizeof(MEASURED_REGION_HOB_DATA)) {
    return EFI_INVALID_PARAMETER;
  }
  MEASURED_REGION_HOB_DATA Described;
  CopyBytes(&Described, GuidHobData(Hob), sizeof(Described));

  EFI_PLATFORM_FIRMWARE_BLOB Blob;
  // Kind selects only the base and length that are logged; the bytes to hash come from the HOB's
  // HashAddress and HashLength.
  if (Described.Kind == MEASURED_REGION_KIND_OWN) {
    Blob.BlobBase = Region->Base;
    Blob.BlobLength = Region->Length;
  } else if (Described.Kind == MEASURED_REGION_KIND_ALTERNATIVE) {
    const MEASUREMENT_REGION *Alternative = RecordRegion(Record, MEASUREMENT_ALTERNATIVE);
    Blob.BlobBase = Alternative->Base;
    Blob.BlobLength = Alternative->Length;
  } else {
    return EFI_INVALID_PARAMETER;
  }

  const void *Bytes = NULL;
  // A zero HashLength leaves Bytes NULL, and HashExtendLogEvent then extends the all-zero digest
  // of the cleared header.
  if (Described.HashLength != 0) {
    Bytes = MapPhysicalRange(Described.HashAddress, Described.HashLength);
    if (Bytes == NULL) {
      return EFI_INVALID_PARAMETER;
    }
  }
  TCG_PCR_EVENT_HDR Header;
  ZeroBytes(&Header, sizeof(Header));
  Header.PCRIndex = MEASURED_PCR;
  Header.EventType = EV_EFI_PLATFORM_FIRMWARE_BLOB;
  Header.EventSize = sizeof(Blob);
  return HashExtendLogEvent(Bytes, Described.HashLength, &Header, reinterpret_cast<const UINT8 *>(&Blob));
}

// Measures the version record, then region A, then region B, stopping at the first failure. The
// order matters: each extend hashes the old PCR value together with the new digest, so swapping
// two steps gives a different PCR 0.
EFI_STATUS EFIAPI EndOfPeiMeasureNotify(const EFI_PEI_SERVICES ** /*PeiServices*/,
                                        EFI_PEI_NOTIFY_DESCRIPTOR * /*NotifyDescriptor*/, void * /*Ppi*/) {
  EFI_STATUS Status = TpmRequestLocality0();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  BOOLEAN Deactivated = FALSE;
  if (EFI_ERROR(TpmReadPermanentFlags(&Deactivated, NULL, NULL)) || Deactivated != 0) {
    // A TPM that cannot say it is active, or says it is not, takes no
    // measurements; that is not a failure of the boot.
    return EFI_SUCCESS;
  }

  const EFI_PEI_SERVICES **PeiServices = CurrentPeiServices();
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = NULL;
  void *Interface = NULL;
  Status = (*PeiServices)->LocatePpi(PeiServices, &FirmwareMeasureInfoPpiGuid, 0, &Descriptor, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const FIRMWARE_MEASURE_INFO_PPI *MeasureInfo = static_cast<const FIRMWARE_MEASURE_INFO_PPI *>(Interface);
  if (MeasureInfo == NULL || MeasureInfo->GetMeasurementRecord == NULL) {
    return EFI_NOT_FOUND;
  }

  // Cleared first, so a field the platform leaves alone reads as 0 rather
  // than as whatever the stack held.
  alignas(8) UINT8 Record[MEASUREMENT_RECORD_SIZE];
  ZeroBytes(Record, sizeof(Record));
  Status = MeasureInfo->GetMeasurementRecord(Record);
  // Compared with EFI_SUCCESS rather than tested with EFI_ERROR, so a warning status also ends the
  // measurement before the record is used.
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = MeasureVersionRecord(Record);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  Status = MeasureRegionBlob(RecordRegion(Record, MEASUREMENT_REGION_A), &MeasuredRegionAHobGuid, Record);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  return MeasureRegionBlob(RecordRegion(Record, MEASUREMENT_REGION_B), &MeasuredRegionBHobGuid, Record);
}
