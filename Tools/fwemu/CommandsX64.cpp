// The commands of the 64-bit fwemu binary. Commands with a null entry run in
// the 32-bit companion fwemu-pei.
#include "Cli.h"
#include "Commands.h"

namespace fwemu {

const std::vector<Subcommand> &Subcommands() {
  static const std::vector<Subcommand> Table = {
      {"image", "print the machine, subsystem, size, relocations and imports of firmware images", ImageUsage,
       RunImage},
  };
  return Table;
}

}  // namespace fwemu
