// Reading the headers of a PE/COFF image: what the loader and the image
// checks need to know about a firmware image.
#pragma once

#include <Platform/Common/Files.h>
#include <Platform/Common/HostTools.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The largest image file read: a firmware image never exceeds the flash part
// that holds it (64 MiB is the largest SPI flash).
inline constexpr std::uint64_t MaxPeImageFileBytes = 64ull << 20;

struct PeDataDirectory {
  uint32_t VirtualAddress = 0;
  uint32_t Size = 0;
};

struct PeSection {
  std::string Name;
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t RawOffset = 0;
  uint32_t RawSize = 0;
  uint32_t Characteristics = 0;
};

struct PeImage {
  static constexpr uint16_t MachineIa32 = 0x014C;
  static constexpr uint16_t MachineX64 = 0x8664;
  static constexpr uint16_t MagicPe32 = 0x10B;
  static constexpr uint16_t MagicPe32Plus = 0x20B;
  static constexpr uint16_t SubsystemEfiBootServiceDriver = 11;
  static constexpr size_t ImportDirectory = 1;
  static constexpr size_t BaseRelocationDirectory = 5;

  uint16_t Machine = 0;
  uint16_t Magic = 0;
  uint16_t Subsystem = 0;
  uint16_t Characteristics = 0;
  uint64_t ImageBase = 0;
  uint32_t EntryPoint = 0;
  uint32_t SizeOfImage = 0;
  std::vector<PeDataDirectory> Directories;
  std::vector<PeSection> Sections;
  // Number of entries of the import directory (0 when there is none).
  uint32_t ImportCount = 0;
  // Number of base relocation fixups.
  uint32_t RelocationCount = 0;

  PeDataDirectory Directory(size_t Index) const {
    return Index < Directories.size() ? Directories[Index] : PeDataDirectory{};
  }

  // Parses Bytes; on a malformed image returns nothing and says why in Error.
  static std::optional<PeImage> Parse(const std::vector<uint8_t> &Bytes, std::string &Error);
};


}  // namespace platform
