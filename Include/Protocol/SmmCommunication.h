// The SMM communication protocol: hands a message buffer to the SMM handler
// registered for the message's header GUID.
#pragma once

#include "../Uefi/UefiSpec.h"

constexpr EFI_GUID SmmCommunicationProtocolGuid = {
    0xC68ED8E2, 0x9DC6, 0x4CBD, {0x9D, 0x94, 0xDB, 0x65, 0xAC, 0xC5, 0xC3, 0x32}};

// Every message starts with this header; MessageLength counts the bytes of
// Data only.
struct EFI_SMM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  UINT64 MessageLength;
  UINT8 Data[1];
};
constexpr UINTN SMM_COMMUNICATE_HEADER_SIZE = 24;
static_assert(OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, MessageLength) == 16);
static_assert(OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) == SMM_COMMUNICATE_HEADER_SIZE);

struct EFI_SMM_COMMUNICATION_PROTOCOL {
  EFI_STATUS(EFIAPI *Communicate)(const EFI_SMM_COMMUNICATION_PROTOCOL *This, void *CommBuffer, UINTN *CommSize);
};
static_assert(sizeof(EFI_SMM_COMMUNICATION_PROTOCOL) == sizeof(void *));
