// fwemu image: what a firmware image's headers say, and whether it can be
// loaded with page-granular memory protection.
#include <Platform/Common/PeImage.h>
#include <Platform/Common/Text.h>

#include <cstdio>
#include <iostream>

#include "Cli.h"
#include "Commands.h"

namespace fwemu {
namespace {

// Digits is a minimum width filled with zeros: Hex(0x14C, 4) gives 0x014C, a wider value is
// printed in full, and a width of 0 adds no padding.
std::string Hex(uint64_t Value, int Digits) {
  char Text[32];
  snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// The indented lines belong to the image line above them. The path and the section names come from
// outside, so they are printed through the Printable helpers.
void PrintImage(const std::string &Path, std::size_t FileSize, const platform::PeImage &Image) {
  bool Pe32Plus = Image.Magic == platform::PeImage::MagicPe32Plus;
  std::cout << "image " << platform::PrintableText(Path) << " machine " << Hex(Image.Machine, 4) << " format " << (Pe32Plus ? "pe32+" : "pe32")
            << " subsystem " << Image.Subsystem << " size " << FileSize << " sections " << Image.Sections.size()
            << " relocations " << Image.RelocationCount << " imports " << Image.ImportCount << "\n";
  // The base is a 64-bit field in PE32+ and a 32-bit one in PE32, hence 16 or 8 digits.
  std::cout << "  header entry " << Hex(Image.EntryPoint, 8) << " base " << Hex(Image.ImageBase, Pe32Plus ? 16 : 8)
            << " alignment " << Hex(Image.SectionAlignment, 0) << " dllcharacteristics "
            << Hex(Image.DllCharacteristics, 4) << " " << platform::DllCharacteristicsText(Image.DllCharacteristics)
            << "\n";
  for (const platform::PeSection &Section : Image.Sections) {
    std::cout << "  section " << platform::PrintableSectionName(Section.Name) << " va "
              << Hex(Section.VirtualAddress, 8) << " size " << Hex(Section.VirtualSize, 8) << " flags "
              << Hex(Section.Characteristics, 8) << " " << platform::SectionFlagsText(Section.Characteristics)
              << "\n";
  }
  // The verdict is output only: an image with faults still lets RunImage return 0. Two faults
  // print on one line as "nx not-compatible: first; second".
  std::vector<std::string> Faults = Image.MemoryProtectionFaults();
  if (Faults.empty()) {
    std::cout << "  nx compatible\n";
    return;
  }
  std::cout << "  nx not-compatible:";
  for (std::size_t Index = 0; Index < Faults.size(); Index++) {
    std::cout << (Index == 0 ? " " : "; ") << Faults[Index];
  }
  std::cout << "\n";
}

}  // namespace

int RunImage(const std::vector<std::string> &Args) {
  if (Args.empty()) {
    return Fail("image: no image file given (see fwemu image --help)");
  }
  // Every argument is checked before a file is opened, so a mistyped option prints no image lines
  // at all. A file whose name begins with '-' has to be given as ./-name.
  for (const std::string &Path : Args) {
    if (!Path.empty() && Path[0] == '-') {
      return Fail("image: unknown option " + Path);
    }
  }
  // A file that cannot be read is reported and the next one still shown;
  // the exit status tells that one failed.
  int Status = 0;
  for (const std::string &Path : Args) {
    std::string Error;
    auto Bytes = platform::ReadWholeFile(Path, platform::MaxPeImageFileBytes, Error, "image");
    if (!Bytes) {
      // A later good file does not reset Status, so good, bad, good prints two images and returns
      // ExitFailure.
      Status = Fail("image: " + Error);
      continue;
    }
    auto Image = platform::PeImage::Parse(*Bytes, Error);
    if (!Image) {
      Status = Fail("image: " + Path + ": " + Error);
      continue;
    }
    PrintImage(Path, Bytes->size(), *Image);
    // Flushed for each image, so its lines are out before a later file's error goes to stderr.
    std::cout.flush();
  }
  return Status;
}

}  // namespace fwemu
