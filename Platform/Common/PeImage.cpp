/*
 * Checks and decodes the headers of a PE image held in memory, and turns some of the results into
 * text. Parse tests each range with Reader before it reads from it. It stores the data directories
 * and sections before it counts imports and relocations, because RvaToOffset needs the section
 * list to turn their addresses into file offsets. MemoryProtectionFaults works on the parsed
 * fields alone. The two flag texts share BitNames.
 */
#include "PeImage.h"

#include "Text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Little-endian reads at file offsets. The U functions check no bounds, so Has must have confirmed
// the range first. Only a reference is held, so the vector must outlive the reader.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t> &Bytes) : Bytes(Bytes) {}

  bool Has(uint64_t Offset, uint64_t Length) const {
    // Subtracting instead of adding keeps a huge Offset and Length from wrapping around. With 100
    // bytes, offset 96 passes with length 4 and fails with 5.
    return Offset <= Bytes.size() && Length <= Bytes.size() - Offset;
  }
  uint16_t U16(uint64_t Offset) const { return static_cast<uint16_t>(Bytes[Offset] | (Bytes[Offset + 1] << 8)); }
  uint32_t U32(uint64_t Offset) const { return U16(Offset) | (static_cast<uint32_t>(U16(Offset + 2)) << 16); }
  uint64_t U64(uint64_t Offset) const { return U32(Offset) | (static_cast<uint64_t>(U32(Offset + 4)) << 32); }

 private:
  const std::vector<uint8_t> &Bytes;
};

// File offset of a relative virtual address, through the section table.
std::optional<uint64_t> RvaToOffset(const PeImage &Image, uint32_t Rva) {
  for (const PeSection &Section : Image.Sections) {
    // RawSize is the bound because an address beyond it has no byte in the file. For a section at
    // 0x1000 with raw data at 0x400, address 0x1010 gives offset 0x410.
    if (Rva >= Section.VirtualAddress && Rva - Section.VirtualAddress < Section.RawSize) {
      return static_cast<uint64_t>(Section.RawOffset) + (Rva - Section.VirtualAddress);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<PeImage> PeImage::Parse(const std::vector<uint8_t> &Bytes, std::string &Error) {
  Reader In(Bytes);
  if (!In.Has(0, 0x40) || In.U16(0) != 0x5A4D) {
    Error = "no MZ header";
    return std::nullopt;
  }
  uint64_t PeOffset = In.U32(0x3C);
  // The 24 bytes are the 4-byte signature and the 20-byte file header, so this one test covers the
  // file header reads below.
  if (!In.Has(PeOffset, 24) || In.U32(PeOffset) != 0x00004550) {
    Error = "no PE signature";
    return std::nullopt;
  }
  PeImage Image;
  uint64_t FileHeader = PeOffset + 4;
  Image.Machine = In.U16(FileHeader);
  uint16_t SectionCount = In.U16(FileHeader + 2);
  uint16_t OptionalSize = In.U16(FileHeader + 16);
  Image.Characteristics = In.U16(FileHeader + 18);
  uint64_t Optional = FileHeader + 20;
  if (!In.Has(Optional, OptionalSize) || OptionalSize < 2) {
    Error = "truncated optional header";
    return std::nullopt;
  }
  Image.Magic = In.U16(Optional);
  uint64_t DirectoryCountOffset;
  if (Image.Magic == MagicPe32) {
    // 96 bytes reach to the end of the directory count at 92, which also covers the fixed fields
    // read after this branch; PE32+ needs 112 for its count at 108.
    if (OptionalSize < 96) {
      Error = "short PE32 optional header";
      return std::nullopt;
    }
    Image.ImageBase = In.U32(Optional + 28);
    DirectoryCountOffset = 92;
  } else if (Image.Magic == MagicPe32Plus) {
    if (OptionalSize < 112) {
      Error = "short PE32+ optional header";
      return std::nullopt;
    }
    // The PE32+ base is 8 bytes wide and starts at 24, where PE32 has another 4-byte field before
    // its own base at 28.
    Image.ImageBase = In.U64(Optional + 24);
    DirectoryCountOffset = 108;
  } else {
    Error = "unknown optional header magic";
    return std::nullopt;
  }
  // From here to DllCharacteristics the offsets are the same in both formats.
  Image.EntryPoint = In.U32(Optional + 16);
  Image.SectionAlignment = In.U32(Optional + 32);
  Image.FileAlignment = In.U32(Optional + 36);
  Image.SizeOfImage = In.U32(Optional + 56);
  Image.Subsystem = In.U16(Optional + 68);
  Image.DllCharacteristics = In.U16(Optional + 70);
  uint32_t DirectoryCount = In.U32(Optional + DirectoryCountOffset);
  uint64_t Directories = Optional + DirectoryCountOffset + 4;
  // Sixteen entries need 92 + 4 + 128 = 224 bytes in PE32 and 240 in PE32+. The limit on the count
  // also bounds the loop below.
  if (DirectoryCount > 16 || DirectoryCountOffset + 4 + uint64_t{DirectoryCount} * 8 > OptionalSize) {
    Error = "bad data directory count";
    return std::nullopt;
  }
  for (uint32_t Index = 0; Index < DirectoryCount; Index++) {
    Image.Directories.push_back({In.U32(Directories + Index * 8), In.U32(Directories + Index * 8 + 4)});
  }
  // The table follows the declared size of the optional header, not the last directory read.
  uint64_t SectionTable = Optional + OptionalSize;
  if (!In.Has(SectionTable, uint64_t{SectionCount} * 40)) {
    Error = "truncated section table";
    return std::nullopt;
  }
  for (uint16_t Index = 0; Index < SectionCount; Index++) {
    uint64_t Entry = SectionTable + uint64_t{Index} * 40;
    PeSection Section;
    const char *Name = reinterpret_cast<const char *>(Bytes.data() + Entry);
    // A name of eight characters fills its field with no terminator, so the length is capped at 8.
    Section.Name.assign(Name, strnlen(Name, 8));
    Section.VirtualSize = In.U32(Entry + 8);
    Section.VirtualAddress = In.U32(Entry + 12);
    Section.RawSize = In.U32(Entry + 16);
    Section.RawOffset = In.U32(Entry + 20);
    Section.Characteristics = In.U32(Entry + 36);
    if (!In.Has(Section.RawOffset, Section.RawSize)) {
      Error = "section " + PrintableText(Section.Name) + " lies outside the file";
      return std::nullopt;
    }
    Image.Sections.push_back(Section);
  }

  // Import descriptors are 20 bytes each, ended by an all-zero one.
  PeDataDirectory Imports = Image.Directory(ImportDirectory);
  if (Imports.Size != 0) {
    auto Offset = RvaToOffset(Image, Imports.VirtualAddress);
    if (!Offset) {
      Error = "import directory outside every section";
      return std::nullopt;
    }
    // The count stops at the directory's size or the end of the file even when no terminator was
    // met; neither is an error.
    for (uint64_t Entry = *Offset; In.Has(Entry, 20) && Entry + 20 <= *Offset + Imports.Size; Entry += 20) {
      // Only the name address (12) and the import address table (16) are tested. A 40-byte
      // directory with one descriptor and a terminator counts 1.
      if (In.U32(Entry + 12) == 0 && In.U32(Entry + 16) == 0) {
        break;
      }
      Image.ImportCount++;
    }
  }

  // Relocation blocks: page RVA, block size, then 16-bit entries; type 0 is padding.
  PeDataDirectory Relocations = Image.Directory(BaseRelocationDirectory);
  if (Relocations.Size != 0) {
    auto Offset = RvaToOffset(Image, Relocations.VirtualAddress);
    if (!Offset) {
      Error = "relocation directory outside every section";
      return std::nullopt;
    }
    uint64_t Block = *Offset;
    uint64_t End = *Offset + Relocations.Size;
    while (Block + 8 <= End && In.Has(Block, 8)) {
      uint32_t BlockSize = In.U32(Block + 4);
      // A size below 8 would not even cover the block's own header, and a size of 0 would keep the
      // loop on the same block forever.
      if (BlockSize < 8 || Block + BlockSize > End || !In.Has(Block, BlockSize)) {
        Error = "malformed relocation block";
        return std::nullopt;
      }
      for (uint64_t Entry = Block + 8; Entry + 2 <= Block + BlockSize; Entry += 2) {
        // The top four bits hold the type. A 12-byte block with entries 0x3010 and 0x0000 adds 1.
        if ((In.U16(Entry) >> 12) != 0) {
          Image.RelocationCount++;
        }
      }
      Block += BlockSize;
    }
  }
  return Image;
}

std::vector<std::string> PeImage::MemoryProtectionFaults() const {
  std::vector<std::string> Faults;
  char Text[64];
  // Zero needs its own test, since 0 % 4096 is 0 and would pass as aligned.
  if (SectionAlignment == 0 || SectionAlignment % ProtectionPageSize != 0) {
    snprintf(Text, sizeof(Text), "section alignment 0x%X is not a multiple of 4 KiB", SectionAlignment);
    Faults.push_back(Text);
  }
  if ((DllCharacteristics & DllNxCompat) == 0) {
    Faults.push_back("NX_COMPAT is not set");
  }
  for (const PeSection &Section : Sections) {
    if ((Section.Characteristics & SectionWrite) != 0 && (Section.Characteristics & SectionExecute) != 0) {
      Faults.push_back("section " + PrintableSectionName(Section.Name) + " is writable and executable");
    }
    if (Section.VirtualAddress % ProtectionPageSize != 0) {
      Faults.push_back("section " + PrintableSectionName(Section.Name) + " does not start on a 4 KiB page");
    }
  }
  return Faults;
}

namespace {

struct NamedBit {
  uint32_t Bit;
  const char *Name;
};

// Lists the set bits in table order, then the set bits that are in Shown but have no name as one
// hex number. A Shown of 0 leaves unnamed bits out.
std::string BitNames(uint32_t Value, const NamedBit *Names, size_t Count, uint32_t Shown) {
  std::string Text;
  auto Add = [&Text](const std::string &Name) { Text += (Text.empty() ? "" : ",") + Name; };
  for (size_t Index = 0; Index < Count; Index++) {
    if ((Value & Names[Index].Bit) != 0) {
      Add(Names[Index].Name);
    }
  }
  uint32_t Unnamed = Value & Shown;
  for (size_t Index = 0; Index < Count; Index++) {
    Unnamed &= ~Names[Index].Bit;
  }
  if (Unnamed != 0) {
    char Hex[16];
    snprintf(Hex, sizeof(Hex), "0x%X", Unnamed);
    Add(Hex);
  }
  return Text.empty() ? "none" : Text;
}

}  // namespace

std::string DllCharacteristicsText(uint16_t Characteristics) {
  static constexpr NamedBit Names[] = {
      {PeImage::DllHighEntropyVa, "high-entropy-va"}, {PeImage::DllDynamicBase, "dynamic-base"},
      {PeImage::DllForceIntegrity, "force-integrity"}, {PeImage::DllNxCompat, "nx-compat"},
      {PeImage::DllNoSeh, "no-seh"}, {PeImage::DllGuardCf, "guard-cf"}};
  // With the full mask no set bit is lost: 0x8040 gives "dynamic-base,0x8000".
  return BitNames(Characteristics, Names, std::size(Names), 0xFFFF);
}

std::string SectionFlagsText(uint32_t Characteristics) {
  static constexpr NamedBit Names[] = {
      {PeImage::SectionCode, "code"}, {PeImage::SectionInitializedData, "initialized-data"},
      {PeImage::SectionUninitializedData, "uninitialized-data"}, {PeImage::SectionDiscardable, "discardable"},
      {PeImage::SectionExecute, "execute"}, {PeImage::SectionRead, "read"}, {PeImage::SectionWrite, "write"}};
  // Alignment and the linker's own bits are left to the hex value.
  return BitNames(Characteristics, Names, std::size(Names), 0);
}

std::string PrintableSectionName(const std::string &Name) {
  // One field of a line: the printable form of outside text, with a space
  // escaped as well so the name stays one field.
  std::string Text;
  // PrintableText has already doubled backslashes, so an added \x20 cannot be confused with those
  // characters in the name itself.
  for (char Character : PrintableText(Name)) {
    Text += Character == ' ' ? std::string("\\x20") : std::string(1, Character);
  }
  return Text.empty() ? "(unnamed)" : Text;
}


}  // namespace platform
