// Shared pieces of the fwemu front end: the subcommand record, errors and
// status texts.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <string>
#include <vector>

namespace fwemu {

struct Subcommand {
  const char *Name;
  const char *Summary;
  const char *Usage;  // the full --help text
  // The command itself; nullptr for a command that the companion 32-bit
  // binary (fwemu-pei) carries, to which this one hands it on.
  int (*Run)(const std::vector<std::string> &Args);
};

// Every subcommand this binary knows, in the order --help lists them.
const std::vector<Subcommand> &Subcommands();

// Prints "fwemu: <Message>" on stderr and returns the exit status for bad
// input or a failed run.
int Fail(const std::string &Message);
constexpr int ExitFailure = 2;

// The text the firmware formatter's %r gives for Status ("Success",
// "Not Found", ...), so the front end names statuses as the firmware does.
std::string StatusText(EFI_STATUS Status);

// True when Args holds --help or -h.
bool WantsHelp(const std::vector<std::string> &Args);

// Runs the command Name with Args in the companion binary beside this one;
// returns only when that fails to start.
int RunInCompanion(const std::string &Name, const std::vector<std::string> &Args);

}  // namespace fwemu
