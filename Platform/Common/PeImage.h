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
  // DllCharacteristics bits.
  static constexpr uint16_t DllHighEntropyVa = 0x0020;
  static constexpr uint16_t DllDynamicBase = 0x0040;
  static constexpr uint16_t DllForceIntegrity = 0x0080;
  static constexpr uint16_t DllNxCompat = 0x0100;
  static constexpr uint16_t DllNoSeh = 0x0400;
  static constexpr uint16_t DllGuardCf = 0x4000;
  // Section characteristics bits.
  static constexpr uint32_t SectionCode = 0x00000020;
  static constexpr uint32_t SectionInitializedData = 0x00000040;
  static constexpr uint32_t SectionUninitializedData = 0x00000080;
  static constexpr uint32_t SectionDiscardable = 0x02000000;
  static constexpr uint32_t SectionExecute = 0x20000000;
  static constexpr uint32_t SectionRead = 0x40000000;
  static constexpr uint32_t SectionWrite = 0x80000000;
  // The page size that memory protection works in.
  static constexpr uint32_t ProtectionPageSize = 0x1000;

  uint16_t Machine = 0;
  uint16_t Magic = 0;
  uint16_t Subsystem = 0;
  uint16_t Characteristics = 0;
  uint64_t ImageBase = 0;
  uint32_t EntryPoint = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint16_t DllCharacteristics = 0;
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

  // Why the image cannot be loaded with page-granular memory protection
  // (code read-only, data not executable), one reason each; empty when it
  // can: sections aligned to 4 KiB pages, NX_COMPAT set, no section both
  // writable and executable.
  std::vector<std::string> MemoryProtectionFaults() const;
};

// "dynamic-base,nx-compat": the names of the DllCharacteristics bits set
// ("none" for none; unnamed bits as 0x<hex>).
std::string DllCharacteristicsText(uint16_t Characteristics);
// "code,execute,read": the names of a section's characteristics bits that
// matter for loading and protection.
std::string SectionFlagsText(uint32_t Characteristics);
// A section name as it can be printed: bytes outside printable ASCII (and
// the backslash) as \xNN, "(unnamed)" for an empty name.
std::string PrintableSectionName(const std::string &Name);


}  // namespace platform
