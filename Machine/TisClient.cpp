// The ROM's own TPM 1.2 command path through the TIS registers of locality
// 0, independent of the module under test: it reads PCR 0 back after the
// module's measurement.
#include "MachineRom.h"

namespace machine {
namespace {

constexpr UINTN TisBase = 0xFED40000;
constexpr UINTN TisAccess = TisBase + 0x00;
constexpr UINTN TisStatus = TisBase + 0x18;
constexpr UINTN TisBurstCount = TisBase + 0x19;
constexpr UINTN TisDataFifo = TisBase + 0x24;
constexpr UINT8 AccessRequestUse = 0x02;
constexpr UINT8 AccessActiveLocality = 0x20;
constexpr UINT8 AccessValid = 0x80;
constexpr UINT8 StatusValid = 0x80;
constexpr UINT8 StatusCommandReady = 0x40;
constexpr UINT8 StatusGo = 0x20;
constexpr UINT8 StatusDataAvailable = 0x10;
constexpr UINT8 StatusExpect = 0x08;

// The ACPI power-management timer: 3.579545 MHz, 24 bits.
constexpr UINT16 PmTimerPort = 0x1808;
constexpr UINT32 PmTicksPerSecond = 3579545;
constexpr UINT32 TimeoutSeconds = 5;

// Waits until (register & Set) == Set and (register & Clear) == 0.
EFI_STATUS WaitRegister(UINTN Register, UINT8 Set, UINT8 Clear) {
  // The timer wraps about every 4.7 seconds, sooner than the 5-second limit, so elapsed ticks are
  // summed from short steps instead of measured from a start value.
  UINT32 Last = IoRead32(PmTimerPort) & 0xFFFFFF;
  UINT32 Elapsed = 0;
  while (Elapsed < TimeoutSeconds * PmTicksPerSecond) {
    UINT8 Value = MmioRead8(Register);
    if ((Value & Set) == Set && (Value & Clear) == 0) {
      return EFI_SUCCESS;
    }
    UINT32 Now = IoRead32(PmTimerPort) & 0xFFFFFF;
    // The mask keeps a step right across a wrap: from 0xFFFFF0 to 0x000010 is 0x20 ticks.
    Elapsed += (Now - Last) & 0xFFFFFF;
    Last = Now;
  }
  return EFI_TIMEOUT;
}

UINT16 BurstCount() {
  return static_cast<UINT16>(MmioRead8(TisBurstCount) | (static_cast<UINT16>(MmioRead8(TisBurstCount + 1)) << 8));
}

// Runs one command. ResponseLength holds the buffer size on entry and the number of bytes received
// on return; the early returns leave it unchanged.
EFI_STATUS Submit(const UINT8 *Command, UINT32 CommandLength, UINT8 *Response, UINT32 *ResponseLength) {
  // All ones is what an address with no device returns, and it would satisfy the wait for the
  // locality below.
  if (MmioRead8(TisAccess) == 0xFF) {
    return EFI_NOT_FOUND;
  }
  MmioWrite8(TisAccess, AccessRequestUse);
  EFI_STATUS Status = WaitRegister(TisAccess, AccessActiveLocality | AccessValid, 0);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  MmioWrite8(TisStatus, StatusCommandReady);
  Status = WaitRegister(TisStatus, StatusCommandReady, 0);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  for (UINT32 Sent = 0; Sent < CommandLength;) {
    UINT16 Burst = BurstCount();
    for (; Burst > 0 && Sent < CommandLength; Burst--) {
      MmioWrite8(TisDataFifo, Command[Sent++]);
    }
    if (Sent < CommandLength && WaitRegister(TisStatus, StatusValid | StatusExpect, 0) != EFI_SUCCESS) {
      Status = EFI_TIMEOUT;
      break;
    }
  }
  if (Status == EFI_SUCCESS) {
    // Expect stays set while bytes are due and clears once the TPM has the size given in the
    // command header, so the command is started only when it is complete.
    Status = WaitRegister(TisStatus, StatusValid, StatusExpect);
  }
  if (Status == EFI_SUCCESS) {
    MmioWrite8(TisStatus, StatusGo);
    Status = WaitRegister(TisStatus, StatusValid | StatusDataAvailable, 0);
  }
  UINT32 Received = 0;
  // Stops when the TPM has no more data or the buffer is full, whichever comes first.
  while (Status == EFI_SUCCESS && Received < *ResponseLength &&
         (MmioRead8(TisStatus) & (StatusValid | StatusDataAvailable)) == (StatusValid | StatusDataAvailable)) {
    Response[Received++] = MmioRead8(TisDataFifo);
  }
  // Also reached after a timeout in sending or waiting, so that the TPM drops the unfinished
  // exchange and becomes ready again.
  MmioWrite8(TisStatus, StatusCommandReady);
  *ResponseLength = Received;
  return Status;
}

UINT32 Big32(const UINT8 *Bytes) {
  return (static_cast<UINT32>(Bytes[0]) << 24) | (static_cast<UINT32>(Bytes[1]) << 16) |
         (static_cast<UINT32>(Bytes[2]) << 8) | Bytes[3];
}

}  // namespace

EFI_STATUS ReadPcrThroughTis(UINT32 Index, UINT8 Value[20], UINT32 *ReturnCode) {
  *ReturnCode = 0;
  // TPM_PCRRead: tag 0x00C1, size 14, ordinal 0x15, pcrIndex.
  UINT8 Command[14] = {0x00, 0xC1, 0, 0, 0, 14, 0, 0, 0, 0x15};
  // TPM integers are big-endian: index 17 is sent as 00 00 00 11 in hexadecimal.
  Command[10] = static_cast<UINT8>(Index >> 24);
  Command[11] = static_cast<UINT8>(Index >> 16);
  Command[12] = static_cast<UINT8>(Index >> 8);
  Command[13] = static_cast<UINT8>(Index);
  UINT8 Response[30];
  UINT32 Length = sizeof(Response);
  EFI_STATUS Status = Submit(Command, sizeof(Command), Response, &Length);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  // A response starts with a 2-byte tag, a 4-byte size and a 4-byte return code, hence the minimum
  // of 10. The stated size has to equal the bytes received, which rejects a truncated answer.
  if (Length < 10 || Response[0] != 0x00 || Response[1] != 0xC4 || Big32(Response + 2) != Length) {
    return EFI_DEVICE_ERROR;
  }
  *ReturnCode = Big32(Response + 6);
  // A TPM error gives EFI_DEVICE_ERROR with a nonzero ReturnCode. Success has to carry 10 header
  // bytes plus the 20-byte PCR value, and Value is written only after that.
  if (*ReturnCode != 0 || Length != sizeof(Response)) {
    return EFI_DEVICE_ERROR;
  }
  CopyBytes(Value, Response + 10, 20);
  return EFI_SUCCESS;
}

}  // namespace machine
