// The two SMM messages of the setup forms driver: setup-data requests and
// platform queries, each sent behind an EFI_SMM_COMMUNICATE_HEADER with its
// header GUID.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID SetupDataSmmGuid = {0x3B46CDA7, 0x0BD6, 0x4323, {0xA0, 0x3B, 0xBD, 0xF9, 0x4A, 0x02, 0x3F, 0x0A}};
constexpr EFI_GUID PlatformQuerySmmGuid = {0xFEFB7305, 0x20A7, 0x4780, {0x88, 0x48, 0xF8, 0xAC, 0xFE, 0xAE, 0xB7, 0x2E}};

// Function codes of the setup-data request.
constexpr UINT8 SETUP_DATA_FUNCTION_CHECK = 0;         // check a feature-byte text
constexpr UINT8 SETUP_DATA_FUNCTION_FACTORY_CONFIG = 1;  // the FactoryConfig store was written
constexpr UINT8 SETUP_DATA_FUNCTION_BUILD_ID = 2;      // the BuildId store was written

struct SetupDataSmmRequest {
  UINT8 Function;
  UINT8 Padding[7];
  CHAR16 *Data;       // NUL-terminated text in a communication region, or NULL
  EFI_STATUS Status;  // preset by the caller, written by the SMM handler
};
#if defined(__x86_64__)
static_assert(sizeof(SetupDataSmmRequest) == 24);
static_assert(OFFSET_OF(SetupDataSmmRequest, Data) == 8);
static_assert(OFFSET_OF(SetupDataSmmRequest, Status) == 16);
#endif

// Platform query functions.
constexpr UINT8 PLATFORM_QUERY_CLEAR_PASSWORD_JUMPER = 0;  // Result non-zero: the board has the jumper
constexpr UINT8 PLATFORM_QUERY_JUMPER_REMOVED = 1;        // Result non-zero: the jumper is removed

struct PlatformQueryMessage {
  UINT8 Function;
  UINT8 Result;
};
static_assert(sizeof(PlatformQueryMessage) == 2);
