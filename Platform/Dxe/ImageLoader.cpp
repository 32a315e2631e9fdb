#include "ImageLoader.h"

#include <Platform/Common/PeImage.h>
#include <Platform/Common/Text.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr UINT16 RelocationAbsolute = 0;  // padding entry
constexpr UINT16 RelocationDir64 = 10;
constexpr UINTN MaxImageSize = 64u << 20;
constexpr UINT32 SectionHoldsCode = 0x00000020;
constexpr UINT32 SectionExecutable = 0x20000000;
}  // namespace

std::unique_ptr<LoadedImage> LoadedImage::Load(const std::vector<UINT8> &File, std::string &Error) {
  auto Image = PeImage::Parse(File, Error);
  if (!Image) {
    return nullptr;
  }
  if (Image->Machine != PeImage::MachineX64 || Image->Magic != PeImage::MagicPe32Plus) {
    Error = "not an x86-64 PE32+ image";
    return nullptr;
  }
  if (Image->ImportCount != 0) {
    Error = "the image imports from other images; a driver must take everything from its tables";
    return nullptr;
  }
  if (Image->SizeOfImage == 0 || Image->SizeOfImage > MaxImageSize || Image->EntryPoint >= Image->SizeOfImage) {
    Error = "image size or entry point is out of range";
    return nullptr;
  }
  std::unique_ptr<LoadedImage> Loaded(new LoadedImage());
  Loaded->Length = (Image->SizeOfImage + EFI_PAGE_SIZE - 1) & ~(EFI_PAGE_SIZE - 1);
  void *Memory = mmap(nullptr, Loaded->Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    Error = "cannot map memory for the image";
    return nullptr;
  }
  Loaded->Memory = Memory;
  auto *Base = static_cast<UINT8 *>(Memory);

  // Headers up to the first section, then each section's raw data.
  UINTN Headers = File.size();
  for (const PeSection &Section : Image->Sections) {
    if (Section.RawSize != 0) {
      Headers = std::min<UINTN>(Headers, Section.RawOffset);
    }
  }
  std::memcpy(Base, File.data(), std::min<UINTN>(Headers, Loaded->Length));
  for (const PeSection &Section : Image->Sections) {
    UINTN Copy = std::min<UINTN>(Section.RawSize, Section.VirtualSize != 0 ? Section.VirtualSize : Section.RawSize);
    UINTN Span = std::max<UINTN>(Copy, Section.VirtualSize);
    if (Section.VirtualAddress > Loaded->Length || Span > Loaded->Length - Section.VirtualAddress ||
        Section.RawOffset > File.size() || Copy > File.size() - Section.RawOffset) {
      Error = "section " + PrintableText(Section.Name) + " lies outside the image";
      return nullptr;
    }
    std::memcpy(Base + Section.VirtualAddress, File.data() + Section.RawOffset, Copy);
  }

  // Base relocations: blocks of (page RVA, block size, 16-bit entries).
  const UINT64 Delta = reinterpret_cast<UINTN>(Base) - Image->ImageBase;
  PeDataDirectory Relocations = Image->Directory(PeImage::BaseRelocationDirectory);
  if (Relocations.Size != 0) {
    if (Relocations.VirtualAddress > Loaded->Length || Relocations.Size > Loaded->Length - Relocations.VirtualAddress) {
      Error = "relocation directory lies outside the image";
      return nullptr;
    }
    UINTN Offset = Relocations.VirtualAddress;
    const UINTN End = Offset + Relocations.Size;
    while (End - Offset >= 8) {
      UINT32 Page, BlockSize;
      std::memcpy(&Page, Base + Offset, 4);
      std::memcpy(&BlockSize, Base + Offset + 4, 4);
      if (BlockSize < 8 || BlockSize > End - Offset || BlockSize % 2 != 0) {
        Error = "relocation block with a bad size";
        return nullptr;
      }
      for (UINTN Entry = Offset + 8; Entry + 2 <= Offset + BlockSize; Entry += 2) {
        UINT16 Value;
        std::memcpy(&Value, Base + Entry, 2);
        UINT16 Type = Value >> 12;
        UINTN Target = static_cast<UINTN>(Page) + (Value & 0xFFF);
        if (Type == RelocationAbsolute) {
          continue;
        }
        if (Type != RelocationDir64 || Target > Loaded->Length - 8) {
          Error = "unsupported or out-of-range relocation";
          return nullptr;
        }
        UINT64 Address;
        std::memcpy(&Address, Base + Target, 8);
        Address += Delta;
        std::memcpy(Base + Target, &Address, 8);
      }
      Offset += BlockSize;
    }
  }
  if (mprotect(Memory, Loaded->Length, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    Error = "cannot make the image executable";
    return nullptr;
  }
  std::vector<ImageInstructionTrap::CodeRange> Code;
  for (const PeSection &Section : Image->Sections) {
    if ((Section.Characteristics & (SectionHoldsCode | SectionExecutable)) != 0) {
      Code.push_back({Base + Section.VirtualAddress, Section.VirtualSize != 0 ? Section.VirtualSize : Section.RawSize});
    }
  }
  Loaded->InstructionTrap = ImageInstructionTrap::Cover(Base, Loaded->Length, Code, Error);
  if (!Loaded->InstructionTrap) {
    return nullptr;
  }
  Loaded->EntryPoint = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Base + Image->EntryPoint);
  return Loaded;
}

LoadedImage::~LoadedImage() {
  InstructionTrap.reset();  // before the code it covers goes away
  // Null when Load gave up before the mapping existed.
  if (Memory != nullptr) {
    munmap(Memory, Length);
  }
}

}  // namespace platform
