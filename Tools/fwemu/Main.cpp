// fwemu: runs the firmware modules on the emulated platform.
#include <iostream>

#include "Cli.h"

namespace fwemu {

int RunImage(const std::vector<std::string> &Args);

const std::vector<Subcommand> &Subcommands() {
  static const std::vector<Subcommand> Table = {
      {"image", "print the machine, subsystem, size, relocations and imports of firmware images",
       "usage: fwemu image FILE...\n"
       "  For each PE/COFF image prints one line:\n"
       "  image <file> machine 0x<hex> format pe32|pe32+ subsystem <n> size <bytes> sections <n>\n"
       "        relocations <fixups> imports <descriptors>\n",
       RunImage},
  };
  return Table;
}

namespace {

void PrintHelp() {
  std::cout << "usage: fwemu <command> [options]\n"
               "Runs the firmware modules on an emulated UEFI/PI platform.\n\n"
               "commands:\n";
  for (const Subcommand &Command : Subcommands()) {
    std::cout << "  " << Command.Name << "  " << Command.Summary << "\n";
  }
  std::cout << "\n'fwemu <command> --help' describes a command.\n";
}

}  // namespace
}  // namespace fwemu

int main(int Argc, char **Argv) {
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  if (Args.empty()) {
    fwemu::PrintHelp();
    return fwemu::Fail("no command given");
  }
  if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    fwemu::PrintHelp();
    return 0;
  }
  for (const fwemu::Subcommand &Command : fwemu::Subcommands()) {
    if (Args[0] == Command.Name) {
      std::vector<std::string> Rest(Args.begin() + 1, Args.end());
      if (fwemu::WantsHelp(Rest)) {
        std::cout << Command.Usage;
        return 0;
      }
      return Command.Run(Rest);
    }
  }
  return fwemu::Fail("unknown command '" + Args[0] + "' (see fwemu --help)");
}
