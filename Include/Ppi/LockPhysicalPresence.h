// The platform's request to lock TPM physical presence, and the PPI through
// which another platform module may ask that it is left unlocked.
#pragma once

#include "../Pi/PiPeiCis.h"

constexpr EFI_GUID LockPhysicalPresencePpiGuid = {
    0xEF9AEFE5, 0x2BD3, 0x4031, {0xAF, 0x7D, 0x5E, 0xFE, 0x5A, 0xBB, 0x9A, 0x0D}};

// TRUE when physical presence is to be locked now.
using LOCK_PHYSICAL_PRESENCE_FUNCTION = BOOLEAN(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices);

struct LOCK_PHYSICAL_PRESENCE_PPI {
  LOCK_PHYSICAL_PRESENCE_FUNCTION LockPhysicalPresence;
};
static_assert(sizeof(LOCK_PHYSICAL_PRESENCE_PPI) == sizeof(void *));

// The platform defines this PPI's GUID; this is the value of this platform.
constexpr EFI_GUID SkipPhysicalPresenceLockPpiGuid = {
    0x802EE4D8, 0xC89E, 0x4353, {0x9E, 0x69, 0x5A, 0xF8, 0xD2, 0xF4, 0x2E, 0x00}};

// TRUE when physical presence must stay unlocked.
using SKIP_PHYSICAL_PRESENCE_LOCK_FUNCTION = BOOLEAN(EFIAPI *)();

struct SKIP_PHYSICAL_PRESENCE_LOCK_PPI {
  SKIP_PHYSICAL_PRESENCE_LOCK_FUNCTION SkipLock;
};
static_assert(sizeof(SKIP_PHYSICAL_PRESENCE_LOCK_PPI) == sizeof(void *));
