// fwemu image: what a firmware image's headers say.
#include <Platform/Common/PeImage.h>

#include <cstdio>
#include <iostream>

#include "Cli.h"
#include "Commands.h"

namespace fwemu {

// Checks every argument for an option before it opens a file, so an unknown option anywhere in the
// list prints no image lines at all. The files are then handled in the order given, and the first
// one that cannot be read or parsed ends the run; the lines of the files before it are already
// out.
int RunImage(const std::vector<std::string> &Args) {
  if (Args.empty()) {
    return Fail("image: no image file given (see fwemu image --help)");
  }
  for (const std::string &Path : Args) {
    if (!Path.empty() && Path[0] == '-') {
      return Fail("image: unknown option " + Path);
    }
  }
  for (const std::string &Path : Args) {
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error, "image");
    if (!Bytes) {
      return Fail("image: " + Error);
    }
    auto Image = platform::PeImage::Parse(*Bytes, Error);
    if (!Image) {
      return Fail("image: " + Path + ": " + Error);
    }
    char Machine[16];
    // At least four digits, so 0x14C prints as 0x014C.
    snprintf(Machine, sizeof(Machine), "0x%04X", Image->Machine);
    std::cout << "image " << Path << " machine " << Machine << " format "
              << (Image->Magic == platform::PeImage::MagicPe32Plus ? "pe32+" : "pe32") << " subsystem "
              << Image->Subsystem << " size " << Bytes->size() << " sections " << Image->Sections.size()
              << " relocations " << Image->RelocationCount << " imports " << Image->ImportCount << "\n";
  }
  return 0;
}

}  // namespace fwemu
