// The commands of the 64-bit fwemu binary. Commands with a null entry run in
// the 32-bit companion fwemu-pei.
#include "Cli.h"
#include "Commands.h"

namespace fwemu {

const std::vector<Subcommand> &Subcommands() {
  static const std::vector<Subcommand> Table = {
      {"measure", "run the TPM measurement module through a PEI phase and check PCR 0", MeasureUsage, nullptr},
      {"recovery", "find and load recovery capsules on disk images with the recovery image locator",
       RecoveryUsage, nullptr},
      {"setup", "run the setup forms driver's entry, then its browser steps or the forms browser", SetupUsage,
       RunSetup},
      {"image", "describe firmware images: headers, sections, relocations, imports, NX verdict", ImageUsage,
       RunImage},
  };
  return Table;
}

}  // namespace fwemu
