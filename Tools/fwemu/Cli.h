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

// The exit statuses every command gives: the run did what was asked; the
// module reported an error, found nothing, or an expected event is missing;
// bad use, unreadable input or an unreachable peer; a firmware image crashed
// (the status the image trap ends the process with).
constexpr int ExitSuccess = 0;
constexpr int ExitModuleFailure = 1;
constexpr int ExitFailure = 2;
constexpr int ExitImageCrash = 70;

// Prints "fwemu: <Message>" on stderr and returns ExitFailure. The message
// names files and echoes arguments, so its control characters and invalid
// UTF-8 are printed escaped, as outside text is everywhere.
int Fail(const std::string &Message);

// "1 capsule", "2 capsules": Count and the noun, plural unless Count is 1.
std::string CountOf(unsigned long long Count, const std::string &Singular, const std::string &Plural);

// Writes the platform's records to stderr as they happen, one line each
// ("trace <record>"), for the rest of the process.
void StartTrace();
// While a full-screen session draws on the terminal stderr goes to, trace
// lines wait, and ReleaseTrace writes them after it, in order.
void HoldTrace();
void ReleaseTrace();

// The text the firmware formatter's %r gives for Status ("Success",
// "Not Found", ...), so the front end names statuses as the firmware does.
std::string StatusText(EFI_STATUS Status);

// True when Args holds --help or -h.
bool WantsHelp(const std::vector<std::string> &Args);

// Runs the command Name with Args in the companion binary beside this one;
// returns only when that fails to start.
int RunInCompanion(const std::string &Name, const std::vector<std::string> &Args);

}  // namespace fwemu
