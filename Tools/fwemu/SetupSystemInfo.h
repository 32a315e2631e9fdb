// fwemu setup, the system information part: --smbios, --microcode,
// --system-info-ready and --dump-items.
#pragma once

#include <Platform/Dxe/DxeBoot.h>

#include <optional>
#include <string>
#include <vector>

namespace fwemu {

struct SystemInfoOptions {
  std::string SmbiosFile;
  std::optional<UINT32> Microcode;
  bool SystemInfoReady = false;
  bool DumpItems = false;
};

// Takes Args[I] (and its value, advancing I) when it is one of the options
// above. Returns false when the argument is not one of them; Error is set
// when it is one but its value is bad.
bool ParseSystemInfoOption(const std::vector<std::string> &Args, size_t &I, SystemInfoOptions &Options,
                           std::string &Error);
// Before the entry: the table dump and the microcode revision. Returns the
// error line for a file that is not a table dump.
std::optional<std::string> PrepareSystemInfo(platform::DxeBoot &Boot, const SystemInfoOptions &Options);
// After the entry: installs SystemInfoReadyProtocol when asked. False when a
// notification asked for a reset.
bool SignalSystemInfoReady(platform::DxeBoot &Boot, const SystemInfoOptions &Options);
// At the end: item <n> <text> for every item with a text in en-US.
void DumpItems(platform::DxeBoot &Boot, const SystemInfoOptions &Options);

}  // namespace fwemu
