// fwemu: runs the firmware modules on the emulated platform.
#include <FwemuVersion.h>
#include <Platform/Common/Files.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "Cli.h"

namespace {

void PrintHelp() {
  std::cout << "usage: fwemu <command> [options]\n"
               "Runs the firmware modules on an emulated UEFI/PI platform.\n\n"
               "options before a command:\n"
               "  --version  the project version and the commit fwemu was built from\n\n"
               "commands:\n";
  for (const fwemu::Subcommand &Command : fwemu::Subcommands()) {
    std::string Name = Command.Name;
    // Pads the name to ten columns so that the summaries line up: "measure" gets three spaces. The
    // max keeps resize from cutting a name longer than ten.
    Name.resize(std::max<size_t>(Name.size(), 10), ' ');
    std::cout << "  " << Name << Command.Summary << "\n";
  }
  std::cout << "\nEvery command takes --trace: the platform's records (block reads, TPM commands, status\n"
               "codes, PPI installs and notifications, variable accesses, dialogs, callbacks) on stderr\n"
               "as they happen, one line each.\n"
               "Exit status: 0 the run did what was asked; 1 the module reported an error, found nothing\n"
               "or an expected event is missing; 2 bad use, unreadable input or an unreachable peer;\n"
               "70 a firmware image crashed.\n"
               "\n'fwemu <command> --help' describes a command.\n";
}

}  // namespace

int main(int Argc, char **Argv) {
  // An input file that is mapped and then shortened under fwemu ends the
  // command as a failed read does.
  platform::SetMappedFileFaultAnswer("fwemu: ", fwemu::ExitFailure);
  std::vector<std::string> Args(Argv + 1, Argv + Argc);
  if (Args.empty()) {
    // The help goes to stdout and the complaint to stderr; the exit status is ExitFailure, unlike
    // the 0 of an explicit --help.
    PrintHelp();
    return fwemu::Fail("no command given");
  }
  if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    PrintHelp();
    return 0;
  }
  if (Args[0] == "--version") {
    std::cout << "fwemu " << FWEMU_PROJECT_VERSION << " commit " << FWEMU_COMMIT << "\n";
    return 0;
  }
  for (const fwemu::Subcommand &Command : fwemu::Subcommands()) {
    if (Args[0] != Command.Name) {
      continue;
    }
    std::vector<std::string> Rest(Args.begin() + 1, Args.end());
    // Tested before Run is looked at, so help for a companion command is answered here without
    // starting the companion. It wins wherever it stands among the arguments.
    if (fwemu::WantsHelp(Rest)) {
      std::cout << Command.Usage;
      return 0;
    }
    // A null entry must be caught before the call at the end of the loop. RunInCompanion comes
    // back only when the start failed, and its result is then the exit status.
    if (Command.Run == nullptr) {
      // The companion takes --trace from the same arguments.
      return fwemu::RunInCompanion(Command.Name, Rest);
    }
    auto Trace = std::find(Rest.begin(), Rest.end(), "--trace");
    if (Trace != Rest.end()) {
      // Every occurrence is removed, because commands such as measure refuse options they do not
      // know: "--trace --stats --trace" reaches RunMeasure as just "--stats". Tracing starts
      // before the command, so its first records are shown too.
      Rest.erase(std::remove(Rest.begin(), Rest.end(), "--trace"), Rest.end());
      fwemu::StartTrace();
    }
    return Command.Run(Rest);
  }
  return fwemu::Fail("unknown command '" + Args[0] + "' (see fwemu --help)");
}
