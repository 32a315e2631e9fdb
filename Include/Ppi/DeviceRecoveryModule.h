// The device-recovery PPI through which the platform's recovery loader counts,
// describes and loads the recovery capsules that a recovery module can reach,
// and the extended form of it that the recovery image locator publishes.
#pragma once

#include "../Pi/PiPeiCis.h"

inline constexpr EFI_GUID EfiPeiDeviceRecoveryModulePpiGuid = {
    0x0DE2CE25, 0x446A, 0x45A7, {0xBF, 0xC9, 0x37, 0xDA, 0x26, 0x34, 0x4B, 0x37}};

struct EFI_PEI_DEVICE_RECOVERY_MODULE_PPI;

using EFI_PEI_DEVICE_GET_NUMBER_RECOVERY_CAPSULE = EFI_STATUS(EFIAPI *)(
    const EFI_PEI_SERVICES **PeiServices, EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN *NumberRecoveryCapsules);

using EFI_PEI_DEVICE_GET_RECOVERY_CAPSULE_INFO = EFI_STATUS(EFIAPI *)(
    const EFI_PEI_SERVICES **PeiServices, EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This, UINTN CapsuleInstance,
    UINTN *Size, EFI_GUID *CapsuleType);

using EFI_PEI_DEVICE_LOAD_RECOVERY_CAPSULE = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                                  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                                                  UINTN CapsuleInstance, void *Buffer);

struct EFI_PEI_DEVICE_RECOVERY_MODULE_PPI {
  EFI_PEI_DEVICE_GET_NUMBER_RECOVERY_CAPSULE GetNumberRecoveryCapsules;
  EFI_PEI_DEVICE_GET_RECOVERY_CAPSULE_INFO GetRecoveryCapsuleInfo;
  EFI_PEI_DEVICE_LOAD_RECOVERY_CAPSULE LoadRecoveryCapsule;
};
static_assert(sizeof(EFI_PEI_DEVICE_RECOVERY_MODULE_PPI) == 3 * sizeof(void *));

// The extended interface: the three standard entries, three that take a
// Selector (which kind of recovery file to look for; only 0 is served) and
// three reserved entries that answer EFI_UNSUPPORTED. A loader that knows only
// the standard PPI sees its first three entries.
using DeviceRecoveryGetNumberCapsulesEx = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                               EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                                               UINTN Selector, UINTN *NumberRecoveryCapsules);

using DeviceRecoveryGetCapsuleInfoEx = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                            EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                                            UINTN CapsuleInstance, UINTN Selector, UINTN *Size,
                                                            EFI_GUID *CapsuleType);

using DeviceRecoveryLoadCapsuleEx = EFI_STATUS(EFIAPI *)(const EFI_PEI_SERVICES **PeiServices,
                                                         EFI_PEI_DEVICE_RECOVERY_MODULE_PPI *This,
                                                         UINTN CapsuleInstance, UINTN Selector, void *Buffer);

using DeviceRecoveryReservedEntry = EFI_STATUS(EFIAPI *)();

struct DeviceRecoveryModuleExPpi {
  EFI_PEI_DEVICE_RECOVERY_MODULE_PPI Standard;
  DeviceRecoveryGetNumberCapsulesEx GetNumberRecoveryCapsulesEx;
  DeviceRecoveryGetCapsuleInfoEx GetRecoveryCapsuleInfoEx;
  DeviceRecoveryLoadCapsuleEx LoadRecoveryCapsuleEx;
  DeviceRecoveryReservedEntry Reserved[3];
};
static_assert(sizeof(DeviceRecoveryModuleExPpi) == 9 * sizeof(void *));
static_assert(OFFSET_OF(DeviceRecoveryModuleExPpi, GetNumberRecoveryCapsulesEx) == 3 * sizeof(void *));
static_assert(OFFSET_OF(DeviceRecoveryModuleExPpi, Reserved) == 6 * sizeof(void *));

// Capsule types: the kind of device a recovery capsule was found on.
inline constexpr EFI_GUID CapsuleTypeLegacyFloppy = {
    0x2E3D2E75, 0x9B2E, 0x412D, {0xB4, 0xB1, 0x70, 0x41, 0x6B, 0x87, 0x00, 0xFF}};
inline constexpr EFI_GUID CapsuleTypeIde = {
    0xB38573B6, 0x6200, 0x4AC5, {0xB5, 0x1D, 0x82, 0xE6, 0x59, 0x38, 0xD7, 0x83}};
inline constexpr EFI_GUID CapsuleTypeUsbMassStorage = {
    0x0FFBCE19, 0x324C, 0x4690, {0xA0, 0x09, 0x98, 0xC6, 0xAE, 0x2E, 0xB1, 0x86}};
inline constexpr EFI_GUID CapsuleTypeDevice5 = {
    0x9FAE06F6, 0x24E9, 0x43C5, {0x8F, 0x46, 0xA3, 0x57, 0xF4, 0x60, 0x36, 0x34}};
