// Loads an x86-64 PE32+ firmware image (an EFI boot-service driver without
// imports) into this process: sections placed at their addresses, base
// relocations applied for where the image landed, the entry point ready to be
// called with a system table. The image runs natively; the hardware
// instructions of its facade backend (port I/O, MSRs, CPUID) are served by
// the emulated platform through an ImageInstructionTrap that covers the image
// for as long as it is loaded.
#pragma once

#include <Uefi/UefiSpec.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageInstructionTrap.h"

namespace platform {

class LoadedImage {
 public:
  // Nothing and a reason when the bytes are not a loadable x86-64 driver.
  static std::unique_ptr<LoadedImage> Load(const std::vector<UINT8> &File, std::string &Error);
  ~LoadedImage();
  LoadedImage(const LoadedImage &) = delete;
  LoadedImage &operator=(const LoadedImage &) = delete;

  EFI_IMAGE_ENTRY_POINT Entry() const { return EntryPoint; }
  const void *Base() const { return Memory; }
  UINTN Size() const { return Length; }
  const ImageInstructionTrap &Trap() const { return *InstructionTrap; }

 private:
  LoadedImage() = default;
  void *Memory = nullptr;
  UINTN Length = 0;
  EFI_IMAGE_ENTRY_POINT EntryPoint = nullptr;
  std::unique_ptr<ImageInstructionTrap> InstructionTrap;
};

}  // namespace platform
