// The five TPM 1.2 commands of the module, built in their wire layout
// (big-endian fields) and sent through the TIS transport.
#include "TcgMeasurePei.h"

namespace {

// Response buffer limits: the longest answer each command may give.
constexpr UINT32 STARTUP_RESPONSE_LIMIT = 20;
constexpr UINT32 SELF_TEST_RESPONSE_LIMIT = 20;
constexpr UINT32 GET_CAPABILITY_RESPONSE_LIMIT = 40;
constexpr UINT32 EXTEND_RESPONSE_LIMIT = 30;
constexpr UINT32 PHYSICAL_PRESENCE_RESPONSE_LIMIT = 10;

// Positions of the flags used here in the permanent-flags answer.
constexpr UINTN FLAGS_AT = OFFSET_OF(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS, Flags);
constexpr UINTN DEACTIVATED_AT = FLAGS_AT + OFFSET_OF(TPM_PERMANENT_FLAGS, deactivated);
constexpr UINTN LIFETIME_LOCK_AT = FLAGS_AT + OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceLifetimeLock);
constexpr UINTN CMD_ENABLE_AT = FLAGS_AT + OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceCMDEnable);
static_assert(DEACTIVATED_AT == 18 && LIFETIME_LOCK_AT == 22 && CMD_ENABLE_AT == 24);

UINT16 ByteSwap16(UINT16 Value) { return static_cast<UINT16>((Value << 8) | (Value >> 8)); }

TPM_RQU_COMMAND_HDR CommandHeader(UINT32 Length, UINT32 Ordinal) {
  TPM_RQU_COMMAND_HDR Header;
  Header.tag = ByteSwap16(TPM_TAG_RQU_COMMAND);
  Header.paramSize = ByteSwap32(Length);
  Header.ordinal = ByteSwap32(Ordinal);
  return Header;
}

UINT32 ResponseReturnCode(const UINT8 *Response) {
  TPM_RSP_COMMAND_HDR Header;
  CopyBytes(&Header, Response, sizeof(Header));
  return ByteSwap32(Header.returnCode);
}

template <typename CommandRecord>
EFI_STATUS Submit(const CommandRecord &Command, UINT8 *Response, UINT32 *ResponseLength) {
  return TisSubmitCommand(reinterpret_cast<const UINT8 *>(&Command), sizeof(Command), Response, ResponseLength);
}

// Sends a command of which only the answer's return code matters: a
// transport failure is passed on, a refusal by the TPM is a device error.
template <UINT32 ResponseLimit, typename CommandRecord>
EFI_STATUS SubmitExpectingSuccess(const CommandRecord &Command, UINT32 *ReturnCode) {
  UINT8 Response[ResponseLimit];
  UINT32 ResponseLength = sizeof(Response);
  EFI_STATUS Status = Submit(Command, Response, &ResponseLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *ReturnCode = ResponseReturnCode(Response);
  return *ReturnCode == TPM_SUCCESS ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace

EFI_STATUS TpmReadPermanentFlags(BOOLEAN *Deactivated, BOOLEAN *LifetimeLock, BOOLEAN *CmdEnable) {
  TPM_CMD_GET_CAPABILITY Command;
  Command.Header = CommandHeader(sizeof(Command), TPM_ORD_GetCapability);
  Command.capArea = ByteSwap32(TPM_CAP_FLAG);
  Command.subCapSize = ByteSwap32(sizeof(UINT32));
  Command.subCap = ByteSwap32(TPM_CAP_FLAG_PERMANENT);
  UINT8 Response[GET_CAPABILITY_RESPONSE_LIMIT];
  UINT32 ResponseLength = sizeof(Response);
  EFI_STATUS Status = Submit(Command, Response, &ResponseLength);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // An error answer (or one too short to hold the flags) reports no flags:
  // the read has failed, and nothing is taken from bytes that never came.
  if (ResponseReturnCode(Response) != TPM_SUCCESS || ResponseLength <= CMD_ENABLE_AT) {
    return EFI_DEVICE_ERROR;
  }
  if (Deactivated != NULL) {
    *Deactivated = Response[DEACTIVATED_AT];
  }
  if (LifetimeLock != NULL) {
    *LifetimeLock = Response[LIFETIME_LOCK_AT];
  }
  if (CmdEnable != NULL) {
    *CmdEnable = Response[CMD_ENABLE_AT];
  }
  return EFI_SUCCESS;
}

EFI_STATUS TpmStartupCommand(EFI_BOOT_MODE BootMode) {
  UINT16 StartupType = TPM_ST_STATE;
  if (BootMode != BOOT_ON_S3_RESUME) {
    // A TPM that reports its flags is running already.
    if (TpmReadPermanentFlags(NULL, NULL, NULL) == EFI_SUCCESS) {
      return EFI_SUCCESS;
    }
    StartupType = TPM_ST_CLEAR;
  }
  TPM_CMD_STARTUP Command;
  Command.Header = CommandHeader(sizeof(Command), TPM_ORD_Startup);
  Command.startupType = ByteSwap16(StartupType);
  UINT32 ReturnCode = TPM_SUCCESS;
  EFI_STATUS Status = SubmitExpectingSuccess<STARTUP_RESPONSE_LIMIT>(Command, &ReturnCode);
  // TPM_INVALID_POSTINIT: the TPM has been started already (by an earlier
  // module or a platform that did not reset it), so it is ready for use. Any
  // other refusal (failure mode, no saved state to resume) leaves it unusable.
  if (Status == EFI_DEVICE_ERROR && ReturnCode == TPM_INVALID_POSTINIT) {
    return EFI_SUCCESS;
  }
  return Status;
}

EFI_STATUS TpmSelfTestCommand() {
  TPM_RQU_COMMAND_HDR Command = CommandHeader(sizeof(Command), TPM_ORD_ContinueSelfTest);
  UINT32 ReturnCode = TPM_SUCCESS;
  return SubmitExpectingSuccess<SELF_TEST_RESPONSE_LIMIT>(Command, &ReturnCode);
}

EFI_STATUS TpmExtendCommand(const UINT8 *Digest, UINT32 PcrIndex) {
  if (Digest == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  TPM_CMD_EXTEND Command;
  Command.Header = CommandHeader(sizeof(Command), TPM_ORD_Extend);
  Command.pcrNum = ByteSwap32(PcrIndex);
  CopyBytes(Command.inDigest, Digest, sizeof(Command.inDigest));
  // A refused extend left the PCR as it was; it must not be logged. The new
  // PCR value in the answer is not used.
  UINT32 ReturnCode = TPM_SUCCESS;
  return SubmitExpectingSuccess<EXTEND_RESPONSE_LIMIT>(Command, &ReturnCode);
}

EFI_STATUS TpmPhysicalPresenceCommand(UINT16 Value) {
  TPM_CMD_PHYSICAL_PRESENCE Command;
  Command.Header = CommandHeader(sizeof(Command), TSC_ORD_PhysicalPresence);
  Command.physicalPresence = ByteSwap16(Value);
  // A refused setting (for example a lock the TPM did not take) is a failure.
  UINT32 ReturnCode = TPM_SUCCESS;
  return SubmitExpectingSuccess<PHYSICAL_PRESENCE_RESPONSE_LIMIT>(Command, &ReturnCode);
}
