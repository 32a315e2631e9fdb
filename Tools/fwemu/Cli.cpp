#include "Cli.h"

#include <BaseLib/BaseLib.h>

#include <iostream>

namespace fwemu {

int Fail(const std::string &Message) {
  std::cerr << "fwemu: " << Message << "\n";
  return ExitFailure;
}

std::string StatusText(EFI_STATUS Status) {
  CHAR16 Wide[64];
  UINTN Length = FormatUnicode(Wide, sizeof(Wide), u"%r", Status);
  std::string Text;
  for (UINTN Index = 0; Index < Length; Index++) {
    Text.push_back(static_cast<char>(Wide[Index]));
  }
  return Text;
}

bool WantsHelp(const std::vector<std::string> &Args) {
  for (const std::string &Arg : Args) {
    if (Arg == "--help" || Arg == "-h") {
      return true;
    }
  }
  return false;
}

}  // namespace fwemu
