// The TIS transport to the TPM: locality 0 request, status polling and the
// FIFO exchange of one command and its response, one byte per access.
#include <Hw/HwAccess.h>

#include "TcgMeasurePei.h"

namespace {

constexpr UINT32 TPM_RESPONSE_HEADER_SIZE = sizeof(TPM_RSP_COMMAND_HDR);

UINT16 BigEndian16(const UINT8 *Bytes) { return static_cast<UINT16>((Bytes[0] << 8) | Bytes[1]); }

UINT32 BigEndian32(const UINT8 *Bytes) {
  UINT32 Value;
  CopyBytes(&Value, Bytes, sizeof(Value));
  return ByteSwap32(Value);
}

// Moves bytes out of the FIFO into Buffer until Wanted bytes are in, using
// what is left of *Burst first and fresh burst counts after it. Every byte
// read uses up one unit of the burst count.
EFI_STATUS ReceiveBytes(UINT8 *Buffer, UINT32 *Received, UINT32 Wanted, UINT16 *Burst) {
  while (*Received < Wanted) {
    if (*Burst == 0 && EFI_ERROR(ReadTisBurstCount(Burst))) {
      return EFI_TIMEOUT;
    }
    while (*Burst > 0 && *Received < Wanted) {
      Buffer[*Received] = MmioRead8(TIS_DATA_FIFO);
      (*Received)++;
      (*Burst)--;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExchangeCommand(const UINT8 *Command, UINT32 CommandLength, UINT8 *Response, UINT32 *ResponseLength) {
  UINT32 Sent = 0;
  while (Sent < CommandLength) {
    UINT16 Burst = 0;
    if (EFI_ERROR(ReadTisBurstCount(&Burst))) {
      return EFI_TIMEOUT;
    }
    for (; Burst > 0 && Sent < CommandLength; Burst--) {
      MmioWrite8(TIS_DATA_FIFO, Command[Sent]);
      Sent++;
    }
  }
  // The TPM must have taken the whole command: Expect clear.
  if (EFI_ERROR(WaitTisBits(TIS_STS, TIS_STS_VALID, TIS_STS_EXPECT, TIS_TIMEOUT_C_US))) {
    return EFI_BUFFER_TOO_SMALL;
  }

  MmioWrite8(TIS_STS, TIS_STS_GO);
  if (EFI_ERROR(WaitTisBits(TIS_STS, TIS_STS_VALID | TIS_STS_DATA_AVAIL, 0, TIS_TIMEOUT_B_US))) {
    return EFI_TIMEOUT;
  }

  UINT8 Header[TPM_RESPONSE_HEADER_SIZE];
  UINT32 Received = 0;
  UINT16 Burst = 0;
  if (EFI_ERROR(ReceiveBytes(Header, &Received, TPM_RESPONSE_HEADER_SIZE, &Burst))) {
    return EFI_TIMEOUT;
  }
  if (BigEndian16(Header) != TPM_TAG_RSP_COMMAND) {
    return EFI_DEVICE_ERROR;
  }
  UINT32 ParamSize = BigEndian32(Header + OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize));
  // A response shorter than its own header is malformed.
  if (ParamSize < TPM_RESPONSE_HEADER_SIZE) {
    return EFI_DEVICE_ERROR;
  }
  if (*ResponseLength < ParamSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  *ResponseLength = ParamSize;
  CopyBytes(Response, Header, TPM_RESPONSE_HEADER_SIZE);
  return ReceiveBytes(Response, &Received, ParamSize, &Burst);
}

}  // namespace

EFI_STATUS WaitTisBits(UINTN Register, UINT8 BitsSet, UINT8 BitsClear, UINT32 TimeoutMicroseconds) {
  for (UINT32 Elapsed = 0; Elapsed < TimeoutMicroseconds; Elapsed += TIS_POLL_INTERVAL_US) {
    UINT8 Value = MmioRead8(Register);
    if ((Value & BitsSet) == BitsSet && (Value & BitsClear) == 0) {
      return EFI_SUCCESS;
    }
    DelayMicroseconds(TIS_POLL_INTERVAL_US);
  }
  return EFI_TIMEOUT;
}

EFI_STATUS ReadTisBurstCount(UINT16 *Count) {
  if (Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINT32 Elapsed = 0; Elapsed < TIS_TIMEOUT_D_US; Elapsed += TIS_POLL_INTERVAL_US) {
    UINT8 Low = MmioRead8(TIS_BURST_COUNT);
    UINT8 High = MmioRead8(TIS_BURST_COUNT + 1);
    *Count = static_cast<UINT16>(High * 256 + Low);
    if (*Count != 0) {
      return EFI_SUCCESS;
    }
    DelayMicroseconds(TIS_POLL_INTERVAL_US);
  }
  return EFI_TIMEOUT;
}

EFI_STATUS TpmRequestLocality0() {
  if (MmioRead8(TIS_ACCESS) == TIS_ACCESS_NO_TPM) {
    return EFI_NOT_FOUND;
  }
  MmioWrite8(TIS_ACCESS, TIS_ACCESS_REQUEST_USE);
  return WaitTisBits(TIS_ACCESS, TIS_ACCESS_VALID | TIS_ACCESS_ACTIVE_LOCALITY, 0, TIS_TIMEOUT_A_US);
}

EFI_STATUS TisSubmitCommand(const UINT8 *Command, UINT32 CommandLength, UINT8 *Response, UINT32 *ResponseLength) {
  if (Command == NULL || Response == NULL || ResponseLength == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MmioWrite8(TIS_STS, TIS_STS_COMMAND_READY);
  EFI_STATUS Status = WaitTisBits(TIS_STS, TIS_STS_COMMAND_READY, 0, TIS_TIMEOUT_B_US);
  if (EFI_ERROR(Status)) {
    // A TPM that never got ready has nothing in progress to abort.
    return Status;
  }
  Status = ExchangeCommand(Command, CommandLength, Response, ResponseLength);
  // commandReady ends the exchange and aborts whatever is still in progress.
  MmioWrite8(TIS_STS, TIS_STS_COMMAND_READY);
  return Status;
}
