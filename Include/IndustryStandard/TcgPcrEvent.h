// TCG event records of the firmware measurement log: the event header that
// precedes each event's data, the event types used before the OS, and the
// platform-firmware-blob event data.
#pragma once

#include "Tpm12.h"

constexpr UINT32 EV_S_CRTM_VERSION = 0x00000008;
constexpr UINT32 EV_EFI_PLATFORM_FIRMWARE_BLOB = 0x80000008;

// TCG_PCR_EVENT without its trailing event data; little-endian.
struct TCG_PCR_EVENT_HDR {
  UINT32 PCRIndex;
  UINT32 EventType;
  UINT8 Digest[TPM_SHA1_DIGEST_SIZE];
  UINT32 EventSize;
  // EventSize bytes of event data follow
};
static_assert(sizeof(TCG_PCR_EVENT_HDR) == 32);
static_assert(OFFSET_OF(TCG_PCR_EVENT_HDR, EventType) == 4);
static_assert(OFFSET_OF(TCG_PCR_EVENT_HDR, Digest) == 8);
static_assert(OFFSET_OF(TCG_PCR_EVENT_HDR, EventSize) == 28);

// Event data of EV_EFI_PLATFORM_FIRMWARE_BLOB: where the measured firmware lies.
struct EFI_PLATFORM_FIRMWARE_BLOB {
  UINT64 BlobBase;
  UINT64 BlobLength;
};
static_assert(sizeof(EFI_PLATFORM_FIRMWARE_BLOB) == 16);
static_assert(OFFSET_OF(EFI_PLATFORM_FIRMWARE_BLOB, BlobLength) == 8);
