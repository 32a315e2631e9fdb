// The board module that creates the setup variables with their standard
// defaults before the setup driver starts.
#pragma once

#include <Uefi/UefiBaseType.h>

#include <string>
#include <vector>

namespace platform {

class VariableStore;

// The platform module that, on a real board, creates the setup variables
// with their standard defaults before the setup driver starts: every store
// of the catalogue that does not exist yet, with the catalogue's size, the
// standard default bytes (zero elsewhere) and the attributes
// EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
// EFI_VARIABLE_RUNTIME_ACCESS. A variable that exists is never touched, and
// the volatile flag variables that the driver writes itself at its entry
// are left to it.
class SetupVariableSeeder {
 public:
  // The names of the variables it created, in catalogue order.
  std::vector<std::u16string> Seed(VariableStore &Variables) const;
  // True for the variables the driver writes itself (never created here).
  static bool IsDriverFlagVariable(const char *Name);
};

}  // namespace platform
