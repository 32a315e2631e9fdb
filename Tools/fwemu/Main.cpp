// fwemu: runs the firmware modules on the emulated platform.
#include <Platform/Common/Files.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "Cli.h"

namespace {

void PrintHelp() {
  std::cout << "usage: fwemu <command> [options]\n"
               "Runs the firmware modules on an emulated UEFI/PI platform.\n\n"
               "commands:\n";
  for (const fwemu::Subcommand &Command : fwemu::Subcommands()) {
    std::string Name = Command.Name;
    Name.resize(std::max<size_t>(Name.size(), 10), ' ');
    std::cout << "  " << Name << Command.Summary << "\n";
  }
  std::cout << "\n'fwemu <command> --help' describes a command.\n";
}

}  // namespace

int main(int Argc, char **Argv) {
  // An input file that is mapped and then shortened under fwemu ends the
  // command as a failed read does.
  platform::SetMappedFileFaultAnswer("fwemu: ", fwemu::ExitFailure);
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  if (Args.empty()) {
    PrintHelp();
    return fwemu::Fail("no command given");
  }
  if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    PrintHelp();
    return 0;
  }
  for (const fwemu::Subcommand &Command : fwemu::Subcommands()) {
    if (Args[0] != Command.Name) {
      continue;
    }
    std::vector<std::string> Rest(Args.begin() + 1, Args.end());
    if (fwemu::WantsHelp(Rest)) {
      std::cout << Command.Usage;
      return 0;
    }
    if (Command.Run == nullptr) {
      return fwemu::RunInCompanion(Command.Name, Rest);
    }
    return Command.Run(Rest);
  }
  return fwemu::Fail("unknown command '" + Args[0] + "' (see fwemu --help)");
}
