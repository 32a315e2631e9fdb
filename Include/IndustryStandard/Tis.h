// TPM interface (TIS) registers of a PC client TPM: the memory-mapped register
// block of each locality and the bits of its access and status registers.
#pragma once

#include "../Base.h"

// Locality 0 starts at the base; each further locality is 4 KiB above it.
constexpr UINTN TIS_LOCALITY0_BASE = 0xFED40000;
constexpr UINTN TIS_LOCALITY_STRIDE = 0x1000;

// Register offsets inside a locality's block.
constexpr UINTN TIS_ACCESS_OFFSET = 0x00;
constexpr UINTN TIS_INT_ENABLE_OFFSET = 0x08;
constexpr UINTN TIS_STS_OFFSET = 0x18;
constexpr UINTN TIS_BURST_COUNT_OFFSET = 0x19;  // 16 bits, low byte first
constexpr UINTN TIS_DATA_FIFO_OFFSET = 0x24;
constexpr UINTN TIS_DID_VID_OFFSET = 0xF00;
constexpr UINTN TIS_RID_OFFSET = 0xF04;

// TPM_ACCESS bits.
constexpr UINT8 TIS_ACCESS_ESTABLISHMENT = 0x01;
constexpr UINT8 TIS_ACCESS_REQUEST_USE = 0x02;
constexpr UINT8 TIS_ACCESS_PENDING_REQUEST = 0x04;
constexpr UINT8 TIS_ACCESS_SEIZE = 0x08;
constexpr UINT8 TIS_ACCESS_BEEN_SEIZED = 0x10;
constexpr UINT8 TIS_ACCESS_ACTIVE_LOCALITY = 0x20;
constexpr UINT8 TIS_ACCESS_VALID = 0x80;
// What a read of an unpopulated TPM address gives.
constexpr UINT8 TIS_ACCESS_NO_TPM = 0xFF;

// TPM_STS bits.
constexpr UINT8 TIS_STS_RESPONSE_RETRY = 0x02;
constexpr UINT8 TIS_STS_EXPECT = 0x08;
constexpr UINT8 TIS_STS_DATA_AVAIL = 0x10;
constexpr UINT8 TIS_STS_GO = 0x20;
constexpr UINT8 TIS_STS_COMMAND_READY = 0x40;
constexpr UINT8 TIS_STS_VALID = 0x80;
