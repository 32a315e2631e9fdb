// The emulated HII configuration-routing protocol: conversions between UEFI
// configuration strings and store bytes (BlockToConfig, ConfigToBlock) and the
// routing of requests and configurations to the configuration-access protocol
// on the handle whose device path the PATH element names.
//
// Configuration strings are checked against the UEFI syntax:
//   <ConfigHdr>  GUID=<32 hex digits>&NAME=<4 hex digits per character>&PATH=<hex, 2 per byte>
//   request      <ConfigHdr>{&OFFSET=<hex>&WIDTH=<hex>}
//   response     <ConfigHdr>{&OFFSET=<hex>&WIDTH=<hex>&VALUE=<hex>}
//   multi        one or more of those joined by '&' (routing only)
// VALUE holds the field's bytes as a little-endian number, most significant
// digit first. A string that is not terminated within MaxCharacters is refused.
#pragma once

#include <Protocol/HiiConfigAccess.h>
#include <Protocol/HiiConfigRouting.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DxeCore.h"

namespace platform {

// The header of one configuration string.
struct ConfigHeader {
  EFI_GUID Guid;
  std::u16string Name;
  std::vector<UINT8> Path;  // device path bytes
  size_t End;               // index of the first character after the PATH digits
};

// One OFFSET/WIDTH(/VALUE) element.
struct ConfigElement {
  size_t Start;  // index of the '&' in front of OFFSET
  UINT64 Offset;
  UINT64 Width;
  std::vector<UINT8> Value;  // Width bytes, for responses
};

class HiiConfigRouting {
 public:
  static constexpr size_t MaxCharacters = 1000000;

  explicit HiiConfigRouting(DxeCore &Core);
  ~HiiConfigRouting();
  HiiConfigRouting(const HiiConfigRouting &) = delete;
  HiiConfigRouting &operator=(const HiiConfigRouting &) = delete;

  EFI_HII_CONFIG_ROUTING_PROTOCOL *Protocol() { return &Instance.Interface; }
  // Installs the protocol on a new handle.
  void Install();

  // ---- the protocol members ----------------------------------------------------
  EFI_STATUS ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS ExportConfig(EFI_STRING *Results);
  EFI_STATUS RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress);
  EFI_STATUS BlockToConfig(const CHAR16 *ConfigRequest, const UINT8 *Block, UINTN BlockSize, EFI_STRING *Config,
                           EFI_STRING *Progress);
  EFI_STATUS ConfigToBlock(const CHAR16 *ConfigResp, UINT8 *Block, UINTN *BlockSize, EFI_STRING *Progress);
  EFI_STATUS GetAltConfig(const CHAR16 *ConfigResp, const EFI_GUID *Guid, const CHAR16 *Name,
                          const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const UINT16 *AltCfgId, EFI_STRING *AltCfgResp);

  // ---- text helpers shared with the forms browser and the front end ----------------
  // Characters before the terminator, or nothing beyond MaxCharacters.
  static std::optional<size_t> BoundedLength(const CHAR16 *String);
  // Parses a header at Start; nothing when it breaks the syntax.
  static std::optional<ConfigHeader> ParseHeader(std::u16string_view Text, size_t Start);
  static std::u16string HeaderText(const EFI_GUID &Guid, const std::u16string &Name, const std::vector<UINT8> &Path);
  // "&OFFSET=...&WIDTH=...&VALUE=..." of Size bytes at offset 0.
  static std::u16string WholeBlockText(const UINT8 *Block, size_t Size, bool WithValue);
  // The bytes of a device path with its end node, or nothing when it is malformed.
  static std::optional<std::vector<UINT8>> DevicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path);

  // Calls seen, for tests and benchmarks.
  UINTN ExtractCalls = 0;
  UINTN RouteCalls = 0;

  static HiiConfigRouting &Active();

 private:
  struct Route {
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access;
    EFI_HANDLE Handle;
  };
  std::optional<Route> FindRoute(const std::vector<UINT8> &Path) const;
  EFI_STRING PoolString(const std::u16string &Text);
  struct Wrapper {
    EFI_HII_CONFIG_ROUTING_PROTOCOL Interface;
    HiiConfigRouting *Owner;
  };
  DxeCore &Core;
  Wrapper Instance{};
  HiiConfigRouting *Previous;
};

}  // namespace platform
