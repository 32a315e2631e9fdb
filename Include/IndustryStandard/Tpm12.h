// TPM 1.2 wire records and constants: command and response headers, the
// ordinals, tags, start-up types, capability areas, physical-presence bits,
// return codes and the permanent and volatile flag records.
//
// Every multi-byte field on the wire is big-endian; the records below are the
// byte layouts as they travel, so their fields hold big-endian values.
#pragma once

#include "../Base.h"

constexpr UINTN TPM_SHA1_DIGEST_SIZE = 20;
// Valid PCR indices run from 0 to 23.
constexpr UINTN TPM_NUM_PCR = 24;

// ---- tags ------------------------------------------------------------------
constexpr UINT16 TPM_TAG_RQU_COMMAND = 0x00C1;
// The request tag tells the TPM how many authorisation sessions follow the parameters: none, one
// or two. Each response tag is its request tag plus 3, so a 0x00C1 command is answered with
// 0x00C4.
constexpr UINT16 TPM_TAG_RQU_AUTH1_COMMAND = 0x00C2;
constexpr UINT16 TPM_TAG_RQU_AUTH2_COMMAND = 0x00C3;
constexpr UINT16 TPM_TAG_RSP_COMMAND = 0x00C4;
constexpr UINT16 TPM_TAG_RSP_AUTH1_COMMAND = 0x00C5;
constexpr UINT16 TPM_TAG_RSP_AUTH2_COMMAND = 0x00C6;

// ---- ordinals --------------------------------------------------------------
constexpr UINT32 TPM_ORD_Extend = 0x00000014;
// Ordinals, like the other constants here, are plain host-order numbers. On these little-endian
// targets they must be byte-swapped before being stored in a wire record: 0x00000015 travels as 00
// 00 00 15.
constexpr UINT32 TPM_ORD_PcrRead = 0x00000015;
constexpr UINT32 TPM_ORD_SelfTestFull = 0x00000050;
constexpr UINT32 TPM_ORD_ContinueSelfTest = 0x00000053;
constexpr UINT32 TPM_ORD_GetCapability = 0x00000065;
constexpr UINT32 TPM_ORD_PhysicalEnable = 0x0000006F;
constexpr UINT32 TPM_ORD_PhysicalSetDeactivated = 0x00000072;
constexpr UINT32 TPM_ORD_SaveState = 0x00000098;
constexpr UINT32 TPM_ORD_Startup = 0x00000099;
constexpr UINT32 TSC_ORD_PhysicalPresence = 0x4000000A;

// ---- TPM_Startup types -----------------------------------------------------
constexpr UINT16 TPM_ST_CLEAR = 0x0001;
// Resumes from the state that TPM_SaveState stored before sleep, keeping saved PCR values, whereas
// TPM_ST_CLEAR starts afresh.
constexpr UINT16 TPM_ST_STATE = 0x0002;
constexpr UINT16 TPM_ST_DEACTIVATED = 0x0003;

// ---- TPM_GetCapability -----------------------------------------------------
constexpr UINT32 TPM_CAP_FLAG = 0x00000004;
// This and the next value are sub-capabilities: they go in subCap, with TPM_CAP_FLAG in capArea.
constexpr UINT32 TPM_CAP_FLAG_PERMANENT = 0x00000108;
constexpr UINT32 TPM_CAP_FLAG_VOLATILE = 0x00000109;

// ---- TSC_PhysicalPresence bits ---------------------------------------------
constexpr UINT16 TPM_PHYSICAL_PRESENCE_LOCK = 0x0004;
// The TPM accepts PRESENT only while command-based presence is enabled, and does not take enable
// bits and presence bits in one request. CMD_ENABLE therefore has to be sent in an earlier command
// of its own.
constexpr UINT16 TPM_PHYSICAL_PRESENCE_PRESENT = 0x0008;
constexpr UINT16 TPM_PHYSICAL_PRESENCE_NOTPRESENT = 0x0010;
constexpr UINT16 TPM_PHYSICAL_PRESENCE_CMD_ENABLE = 0x0020;
constexpr UINT16 TPM_PHYSICAL_PRESENCE_HW_ENABLE = 0x0040;
// Irreversible: it freezes the hardware and command enable settings for the life of the TPM,
// unlike TPM_PHYSICAL_PRESENCE_LOCK, which lasts until the next TPM_Startup(ST_CLEAR).
constexpr UINT16 TPM_PHYSICAL_PRESENCE_LIFETIME_LOCK = 0x0080;
constexpr UINT16 TPM_PHYSICAL_PRESENCE_CMD_DISABLE = 0x0100;
constexpr UINT16 TPM_PHYSICAL_PRESENCE_HW_DISABLE = 0x0200;

// ---- return codes ------------------------------------------------------------
constexpr UINT32 TPM_SUCCESS = 0;
constexpr UINT32 TPM_BADINDEX = 2;
constexpr UINT32 TPM_BAD_PARAMETER = 3;
constexpr UINT32 TPM_DEACTIVATED = 6;
constexpr UINT32 TPM_DISABLED = 7;
constexpr UINT32 TPM_FAIL = 9;
constexpr UINT32 TPM_BAD_ORDINAL = 10;
constexpr UINT32 TPM_BAD_PARAM_SIZE = 25;
constexpr UINT32 TPM_FAILEDSELFTEST = 28;
constexpr UINT32 TPM_BADTAG = 30;
// Returned when a command arrives before TPM_Startup, or when TPM_Startup is sent again after it
// has already succeeded.
constexpr UINT32 TPM_INVALID_POSTINIT = 38;
constexpr UINT32 TPM_BAD_MODE = 44;
constexpr UINT32 TPM_BAD_PRESENCE = 45;

#pragma pack(push, 1)

// Packing puts paramSize at offset 2, directly after the tag. Natural alignment would move it to 4
// and grow the header to 12 bytes, which the TPM would misread.
struct TPM_RQU_COMMAND_HDR {
  UINT16 tag;
  UINT32 paramSize;  // whole command, header included
  UINT32 ordinal;
};
static_assert(sizeof(TPM_RQU_COMMAND_HDR) == 10);
static_assert(OFFSET_OF(TPM_RQU_COMMAND_HDR, paramSize) == 2);
static_assert(OFFSET_OF(TPM_RQU_COMMAND_HDR, ordinal) == 6);

// A failed command is answered with this header alone, so returnCode has to be checked before any
// field behind the header is read.
struct TPM_RSP_COMMAND_HDR {
  UINT16 tag;
  UINT32 paramSize;  // whole response, header included
  UINT32 returnCode;
};
static_assert(sizeof(TPM_RSP_COMMAND_HDR) == 10);
static_assert(OFFSET_OF(TPM_RSP_COMMAND_HDR, paramSize) == 2);
static_assert(OFFSET_OF(TPM_RSP_COMMAND_HDR, returnCode) == 6);

constexpr UINT16 TPM_TAG_PERMANENT_FLAGS = 0x001F;
constexpr UINT16 TPM_TAG_STCLEAR_FLAGS = 0x0020;

// TPM_PERMANENT_FLAGS: a structure tag and twenty one-byte booleans.
struct TPM_PERMANENT_FLAGS {
  UINT16 tag;
  // Separate from deactivated: TPM_PhysicalEnable changes this flag and TPM_PhysicalSetDeactivated
  // the other, so making a TPM fully operational can take both commands.
  UINT8 disable;
  UINT8 ownership;
  UINT8 deactivated;
  UINT8 readPubek;
  UINT8 disableOwnerClear;
  UINT8 allowMaintenance;
  UINT8 physicalPresenceLifetimeLock;
  UINT8 physicalPresenceHWEnable;
  UINT8 physicalPresenceCMDEnable;
  UINT8 CEKPUsed;
  UINT8 TPMpost;
  UINT8 TPMpostLock;
  UINT8 FIPS;
  UINT8 tpmOperator;
  UINT8 enableRevokeEK;
  UINT8 nvLocked;
  UINT8 readSRKPub;
  UINT8 tpmEstablished;
  UINT8 maintenanceDone;
  UINT8 disableFullDALogicInfo;
};
static_assert(sizeof(TPM_PERMANENT_FLAGS) == 22);
// These asserts pin the flags by position. The booleans are single bytes and need no swapping, but
// inserting or reordering a field would silently shift every later one.
static_assert(OFFSET_OF(TPM_PERMANENT_FLAGS, deactivated) == 4);
static_assert(OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceLifetimeLock) == 8);
static_assert(OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceCMDEnable) == 10);

// TPM_STCLEAR_FLAGS: the volatile flags, reset by TPM_Startup(ST_CLEAR).
struct TPM_STCLEAR_FLAGS {
  UINT16 tag;
  // Loaded from the permanent flag at TPM_Startup(ST_CLEAR), so a change to the permanent flag
  // takes effect only after the next such start.
  UINT8 deactivated;
  UINT8 disableForceClear;
  UINT8 physicalPresence;
  UINT8 physicalPresenceLock;
  UINT8 bGlobalLock;
};
static_assert(sizeof(TPM_STCLEAR_FLAGS) == 7);

// ---- the commands the measurement module sends --------------------------------

struct TPM_CMD_STARTUP {
  // paramSize is 12 here: the 10-byte header plus the 2-byte start-up type.
  TPM_RQU_COMMAND_HDR Header;
  UINT16 startupType;
};
static_assert(sizeof(TPM_CMD_STARTUP) == 12);

struct TPM_CMD_GET_CAPABILITY {
  TPM_RQU_COMMAND_HDR Header;
  UINT32 capArea;
  // Byte length of subCap, which is 4 for the flag queries. The whole command is then 10 + 4 + 4 +
  // 4 = 22 bytes.
  UINT32 subCapSize;
  UINT32 subCap;
};
static_assert(sizeof(TPM_CMD_GET_CAPABILITY) == 22);
static_assert(OFFSET_OF(TPM_CMD_GET_CAPABILITY, subCap) == 18);

// The answer to TPM_GetCapability(TPM_CAP_FLAG, TPM_CAP_FLAG_PERMANENT).
struct TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS {
  TPM_RSP_COMMAND_HDR Header;
  // Counts only the bytes behind it, 22 for the full flag record, while paramSize covers all 36:
  // 10 + 4 + 22.
  UINT32 respSize;
  TPM_PERMANENT_FLAGS Flags;
};
static_assert(sizeof(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS) == 36);
// Flags starts at 14, after the header and respSize, so deactivated lies at 14 + 4 = 18 from the
// start of the response.
static_assert(OFFSET_OF(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS, Flags) + OFFSET_OF(TPM_PERMANENT_FLAGS, deactivated) == 18);
static_assert(OFFSET_OF(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS, Flags) +
                  OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceLifetimeLock) ==
              22);
static_assert(OFFSET_OF(TPM_RSP_GET_CAPABILITY_PERMANENT_FLAGS, Flags) +
                  OFFSET_OF(TPM_PERMANENT_FLAGS, physicalPresenceCMDEnable) ==
              24);

struct TPM_CMD_EXTEND {
  TPM_RQU_COMMAND_HDR Header;
  // The TPM does not store inDigest itself: the new PCR value is the SHA-1 of the old value
  // followed by inDigest. The order of extends therefore matters, and a repeated extend changes
  // the PCR again.
  UINT32 pcrNum;
  UINT8 inDigest[TPM_SHA1_DIGEST_SIZE];
};
static_assert(sizeof(TPM_CMD_EXTEND) == 34);

struct TPM_RSP_EXTEND {
  TPM_RSP_COMMAND_HDR Header;
  // The PCR value after the extend, so it differs from the digest that was sent.
  UINT8 outDigest[TPM_SHA1_DIGEST_SIZE];
};
static_assert(sizeof(TPM_RSP_EXTEND) == 30);

struct TPM_CMD_PCR_READ {
  TPM_RQU_COMMAND_HDR Header;
  // Reading leaves the PCR unchanged; a successful response has the same 30-byte layout as that of
  // an extend.
  UINT32 pcrIndex;
};
static_assert(sizeof(TPM_CMD_PCR_READ) == 14);

struct TPM_RSP_PCR_READ {
  TPM_RSP_COMMAND_HDR Header;
  UINT8 outDigest[TPM_SHA1_DIGEST_SIZE];
};
static_assert(sizeof(TPM_RSP_PCR_READ) == 30);

struct TPM_CMD_PHYSICAL_PRESENCE {
  TPM_RQU_COMMAND_HDR Header;
  // Takes the TPM_PHYSICAL_PRESENCE bits in big-endian order, so CMD_ENABLE (0x0020) travels as 00
  // 20.
  UINT16 physicalPresence;
};
static_assert(sizeof(TPM_CMD_PHYSICAL_PRESENCE) == 12);

#pragma pack(pop)
