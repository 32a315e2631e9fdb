#include "SetupSystemInfo.h"

#include <Platform/Common/HostTools.h>
#include <Platform/Common/Text.h>

#include <cctype>
#include <iostream>

namespace fwemu {

bool ParseSystemInfoOption(const std::vector<std::string> &Args, size_t &I, SystemInfoOptions &Options,
                           std::string &Error) {
  const std::string &Arg = Args[I];
  if (Arg == "--system-info-ready") {
    Options.SystemInfoReady = true;
    return true;
  }
  if (Arg == "--dump-items") {
    Options.DumpItems = true;
    return true;
  }
  if (Arg != "--smbios" && Arg != "--microcode") {
    return false;
  }
  if (I + 1 >= Args.size()) {
    Error = Arg + " needs a value";
    return true;
  }
  const std::string &Value = Args[++I];
  if (Arg == "--smbios") {
    // Sets Error but still returns true, because the option was recognised. Callers have to test
    // Error as well as the result.
    if (Value.empty()) {
      Error = "--smbios needs a file name";
    }
    Options.SmbiosFile = Value;
    return true;
  }
  // Eight digits are the most that fit in 32 bits. A "0x" prefix is refused because x is not a hex
  // digit, so "F0" is accepted and "0xF0" is not.
  bool Hex = !Value.empty() && Value.size() <= 8;
  for (char C : Value) {
    Hex = Hex && std::isxdigit(static_cast<unsigned char>(C));
  }
  if (!Hex) {
    Error = "--microcode takes the microcode revision as 1 to 8 hex digits";
    return true;
  }
  Options.Microcode = static_cast<UINT32>(std::stoul(Value, nullptr, 16));
  return true;
}

std::optional<std::string> PrepareSystemInfo(platform::DxeBoot &Boot, const SystemInfoOptions &Options) {
  if (Options.Microcode) {
    Boot.Processor.SetMicrocodeRevision(*Options.Microcode);
  }
  if (Options.SmbiosFile.empty()) {
    return std::nullopt;
  }
  std::string Error;
  auto Bytes = platform::ReadWholeFile(Options.SmbiosFile, platform::MaxSmbiosDumpFileBytes, Error, "SMBIOS dump");
  if (!Bytes) {
    return Options.SmbiosFile + ": " + Error;
  }
  auto Dump = platform::ParseSmbiosDump(*Bytes, Error);
  if (!Dump) {
    return Options.SmbiosFile + ": " + Error;
  }
  // A damaged table is served as far as it goes; what was left out is said.
  for (const std::string &Note : Dump->Notes) {
    std::cout << "smbios note " << Note << "\n";
  }
  Boot.UseSmbiosDump(*Dump);
  return std::nullopt;
}

bool SignalSystemInfoReady(platform::DxeBoot &Boot, const SystemInfoOptions &Options) {
  // When the option was not given, the left side is already true and nothing is installed.
  return !Options.SystemInfoReady || Boot.InstallSystemInfoReady();
}

void DumpItems(platform::DxeBoot &Boot, const SystemInfoOptions &Options) {
  if (!Options.DumpItems) {
    return;
  }
  for (const platform::ItemText &Item : platform::ReadItemTexts(Boot.Core, Boot.Hii)) {
    std::cout << "item " << Item.Item << " " << platform::PrintableText(platform::Utf8FromUtf16(Item.Text)) << "\n";
  }
}

}  // namespace fwemu
