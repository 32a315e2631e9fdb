// The HII configuration-routing protocol: conversions between configuration
// strings and store bytes, and routing to the drivers that own the stores.
#pragma once

#include "HiiDatabase.h"

// Converts between a store's bytes and configuration text, and passes such text to the driver that
// owns the store. BlockToConfig and ConfigToBlock work on a buffer the caller supplies, while
// ExtractConfig, ExportConfig and RouteConfig go through the drivers' own configuration-access
// protocols.
constexpr EFI_GUID HiiConfigRoutingProtocolGuid = {
    0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}};

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  EFI_STATUS(EFIAPI *ExtractConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Request,
                                    EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *ExportConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, EFI_STRING *Results);
  EFI_STATUS(EFIAPI *RouteConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *Configuration,
                                  EFI_STRING *Progress);
  // Block is only read; the text returned in Config is pool memory that the caller frees.
  EFI_STATUS(EFIAPI *BlockToConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigRequest,
                                    const UINT8 *Block, UINTN BlockSize, EFI_STRING *Config,
                                    EFI_STRING *Progress);
  // On success BlockSize changes from the buffer's size to the index of the last byte written:
  // OFFSET=8&WIDTH=2 touches bytes 8 and 9 and gives 9.
  EFI_STATUS(EFIAPI *ConfigToBlock)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                    UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
  EFI_STATUS(EFIAPI *GetAltConfig)(const EFI_HII_CONFIG_ROUTING_PROTOCOL *This, const CHAR16 *ConfigResp,
                                   const EFI_GUID *Guid, const CHAR16 *Name,
                                   const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId,
                                   EFI_STRING *AltCfgResp);
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 6 * sizeof(void *));
