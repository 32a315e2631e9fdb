// Announcements of the TPM start-up module (both PPIs carry no interface):
// the TPM is initialized, and TPM initialization is over (successful or not).
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID TpmInitializedPpiGuid = {
    0xE9DB0D58, 0xD48D, 0x47F6, {0x9C, 0x6E, 0x6F, 0x40, 0xE8, 0x6C, 0x7B, 0x41}};
constexpr EFI_GUID TpmInitializationDonePpiGuid = {
    0xA030D115, 0x54DD, 0x447B, {0x90, 0x64, 0xF2, 0x06, 0x88, 0x3D, 0x7C, 0xCC}};
