// Usage texts and entry points of every fwemu command. Both binaries include
// this, so `fwemu --help` can describe a command that fwemu-pei runs.
#pragma once

#include <string>
#include <vector>

namespace fwemu {

inline constexpr const char *ImageUsage =
    "usage: fwemu image FILE...\n"
    "  For each PE/COFF image prints one line:\n"
    "  image <file> machine 0x<hex> format pe32|pe32+ subsystem <n> size <bytes> sections <n>\n"
    "        relocations <fixups> imports <descriptors>\n";
int RunImage(const std::vector<std::string> &Args);

}  // namespace fwemu
