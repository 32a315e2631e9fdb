// The end-of-PEI PPI: installed by the PEI foundation just before it hands over
// to the DXE phase; it carries no interface.
#pragma once

#include "../Uefi/UefiBaseType.h"

constexpr EFI_GUID EfiEndOfPeiPhasePpiGuid = {
    0x605EA650, 0xC65C, 0x42E1, {0xBA, 0x80, 0x91, 0xA5, 0x2A, 0xB6, 0x18, 0xC6}};
