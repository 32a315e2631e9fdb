// The commands of the 32-bit companion binary fwemu-pei: those that run the
// IA-32 modules.
#include "Cli.h"
#include "Commands.h"

namespace fwemu {

const std::vector<Subcommand> &Subcommands() {
  static const std::vector<Subcommand> Table = {
      {"measure", "run the TPM measurement module through a PEI phase and check PCR 0", MeasureUsage,
       RunMeasure},
      {"recovery", "find and load recovery capsules on disk images with the recovery image locator",
       RecoveryUsage, RunRecovery},
  };
  return Table;
}

}  // namespace fwemu
