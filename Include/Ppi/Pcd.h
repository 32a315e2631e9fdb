// The two PCD PPIs through which PEI modules read platform configuration:
// the PI one (token space GUID and token number) and the platform's own,
// which takes local token numbers only.
#pragma once

#include "../Pi/PiPeiCis.h"

constexpr EFI_GUID EfiPeiPcdPpiGuid = {0x01F34D25, 0x4DE2, 0x23AD, {0x3F, 0xF3, 0x36, 0x35, 0x3F, 0xF3, 0x23, 0xF1}};

struct EFI_PEI_PCD_PPI {
  void(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(const EFI_GUID *Guid, UINTN TokenNumber);
  void *(EFIAPI *GetPtr)(const EFI_GUID *Guid, UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(const EFI_GUID *Guid, UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(const EFI_GUID *Guid, UINTN TokenNumber);
  EFI_STATUS(EFIAPI *Set8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
  EFI_STATUS(EFIAPI *Set16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
  EFI_STATUS(EFIAPI *Set32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
  EFI_STATUS(EFIAPI *Set64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
  EFI_STATUS(EFIAPI *SetPtr)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfValue, void *Buffer);
  EFI_STATUS(EFIAPI *SetBool)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
  void *CallbackOnSet;
  void *CancelCallback;
  EFI_STATUS(EFIAPI *GetNextToken)(const EFI_GUID *Guid, UINTN *TokenNumber);
  EFI_STATUS(EFIAPI *GetNextTokenSpace)(const EFI_GUID **Guid);
};
static_assert(sizeof(EFI_PEI_PCD_PPI) == 18 * sizeof(void *));
static_assert(OFFSET_OF(EFI_PEI_PCD_PPI, GetPtr) == 5 * sizeof(void *));

// The platform's PCD PPI: the same getters, addressed by local token number.
constexpr EFI_GUID PlatformPcdPpiGuid = {
    0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};

struct PLATFORM_PCD_PPI {
  void(EFIAPI *SetSku)(UINTN SkuId);
  UINT8(EFIAPI *Get8)(UINTN TokenNumber);
  UINT16(EFIAPI *Get16)(UINTN TokenNumber);
  UINT32(EFIAPI *Get32)(UINTN TokenNumber);
  UINT64(EFIAPI *Get64)(UINTN TokenNumber);
  void *(EFIAPI *GetPtr)(UINTN TokenNumber);
  BOOLEAN(EFIAPI *GetBool)(UINTN TokenNumber);
  UINTN(EFIAPI *GetSize)(UINTN TokenNumber);
  // further members (setters, callbacks) are not used by the modules here
};
static_assert(OFFSET_OF(PLATFORM_PCD_PPI, Get8) == sizeof(void *));

// The TPM configuration of this platform.
constexpr EFI_GUID TpmPcdTokenSpaceGuid = {
    0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};
constexpr UINTN PCD_TOKEN_TPM_INSTANCE_GUID = 0x0001000F;  // EFI_GUID, via EFI_PEI_PCD_PPI
constexpr UINTN PCD_TOKEN_TPM_INIT_POLICY = 0x119;         // UINT8, via PLATFORM_PCD_PPI
constexpr UINT8 TPM_INIT_POLICY_STARTUP = 1;

constexpr EFI_GUID Tpm12InstanceGuid = {0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};
