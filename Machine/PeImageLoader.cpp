// Loads the PE32 images the ROM carries: headers and sections into pages of
// their own, then the base relocations for the address they landed at. The
// image bytes come from outside the ROM's code (fwemu places them), so
// every offset and size is checked against the image before use.
#include "MachineRom.h"

namespace machine {
namespace {

constexpr UINT16 DosSignature = 0x5A4D;       // "MZ"
constexpr UINT32 PeSignature = 0x00004550;    // "PE\0\0"
constexpr UINT16 MachineI386 = 0x014C;
constexpr UINT16 Pe32Magic = 0x010B;
constexpr UINT32 BaseRelocationDirectory = 5;
constexpr UINT16 RelocationAbsolute = 0;
constexpr UINT16 RelocationHighLow = 3;
// Besides limiting memory use, this 4 MiB ceiling keeps the page rounding and the offsets inside
// the image far from 32-bit overflow.
constexpr UINT32 MaxImageSize = 0x00400000;

#pragma pack(push, 1)
// These structures mirror the file byte for byte, so they are packed and their sizes and key
// offsets are asserted below.
struct CoffFileHeader {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
};
struct DataDirectory {
  UINT32 VirtualAddress;
  UINT32 Size;
};
struct OptionalHeader32 {
  UINT16 Magic;
  UINT8 LinkerVersion[2];
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT32 BaseOfData;
  UINT32 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 Versions[6];
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT32 StackAndHeap[4];
  UINT32 LoaderFlags;
  UINT32 NumberOfRvaAndSizes;
  DataDirectory Directories[16];
};
struct SectionHeader {
  UINT8 Name[8];
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 Other[3];
  UINT32 Characteristics;
};
#pragma pack(pop)
static_assert(sizeof(CoffFileHeader) == 20);
static_assert(OFFSET_OF(OptionalHeader32, SizeOfImage) == 56);
static_assert(OFFSET_OF(OptionalHeader32, Directories) == 96);
static_assert(sizeof(SectionHeader) == 40);

// Offset..Offset+Length lies inside a buffer of Size bytes.
bool Within(UINT32 Offset, UINT32 Length, UINT32 Size) { return Offset <= Size && Length <= Size - Offset; }

// Copies the value out because file offsets need not be aligned for T. It checks no bounds itself;
// callers establish the range first.
template <typename T>
T ReadAt(const UINT8 *Base, UINT32 Offset) {
  T Value;
  CopyBytes(&Value, Base + Offset, sizeof(T));
  return Value;
}

}  // namespace

// Entry and LoadedBase are written only on success, after all relocations are applied; on an error
// the caller's values stay as they were.
EFI_STATUS LoadPeImage(const RomRange &Image, EFI_MEMORY_TYPE Type, PeimEntryPoint *Entry, UINT32 *LoadedBase) {
  const UINT8 *File = reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Image.Address));
  UINT32 FileSize = Image.Length;
  // 0x40 bytes is the whole DOS header, so the PE offset at 0x3C can be read once this test
  // passes.
  if (Image.Address == 0 || FileSize < 0x40 || ReadAt<UINT16>(File, 0) != DosSignature) {
    return EFI_LOAD_ERROR;
  }
  UINT32 PeOffset = ReadAt<UINT32>(File, 0x3C);
  // Covers signature, file header and optional header together: 4 + 20 + 224 = 248 bytes. Within
  // subtracts instead of adding, so a PeOffset such as 0xFFFFFFF0 is rejected, not wrapped around.
  if (!Within(PeOffset, 4 + sizeof(CoffFileHeader) + sizeof(OptionalHeader32), FileSize) ||
      ReadAt<UINT32>(File, PeOffset) != PeSignature) {
    return EFI_LOAD_ERROR;
  }
  CoffFileHeader Coff = ReadAt<CoffFileHeader>(File, PeOffset + 4);
  UINT32 OptionalOffset = PeOffset + 4 + sizeof(CoffFileHeader);
  OptionalHeader32 Optional = ReadAt<OptionalHeader32>(File, OptionalOffset);
  // The optional header may be larger than the structure but not smaller, and it must declare more
  // than 5 directories so that the relocation entry exists.
  if (Coff.Machine != MachineI386 || Optional.Magic != Pe32Magic || Coff.SizeOfOptionalHeader < sizeof(Optional) ||
      Optional.NumberOfRvaAndSizes <= BaseRelocationDirectory) {
    return EFI_UNSUPPORTED;
  }
  // The section table starts after the declared header size, which can exceed
  // sizeof(OptionalHeader32).
  UINT32 SectionsOffset = OptionalOffset + Coff.SizeOfOptionalHeader;
  if (!Within(SectionsOffset, static_cast<UINT32>(Coff.NumberOfSections) * sizeof(SectionHeader), FileSize) ||
      Optional.SizeOfImage == 0 || Optional.SizeOfImage > MaxImageSize ||
      Optional.SizeOfHeaders > Optional.SizeOfImage || Optional.SizeOfHeaders > FileSize ||
      Optional.AddressOfEntryPoint >= Optional.SizeOfImage) {
    return EFI_LOAD_ERROR;
  }

  EFI_PHYSICAL_ADDRESS Memory = 0;
  UINTN Pages = (Optional.SizeOfImage + EFI_PAGE_SIZE - 1) / EFI_PAGE_SIZE;
  EFI_STATUS Status = AllocatePages(Type, Pages, &Memory);
  if (Status != EFI_SUCCESS) {
    return Status;
  }
  UINT8 *Loaded = reinterpret_cast<UINT8 *>(static_cast<UINTN>(Memory));
  // Clearing all pages first provides the zero-filled tails of sections and the gaps between them,
  // so the loop below copies file bytes only.
  ZeroBytes(Loaded, Pages * EFI_PAGE_SIZE);
  CopyBytes(Loaded, File, Optional.SizeOfHeaders);
  for (UINT32 Index = 0; Index < Coff.NumberOfSections; Index++) {
    SectionHeader Section = ReadAt<SectionHeader>(File, SectionsOffset + Index * sizeof(SectionHeader));
    // Takes the smaller of raw and virtual size, or the raw size when the virtual size is 0. Raw
    // 0x200 with virtual 0x1A0 copies 0x1A0 bytes; raw 0x200 with virtual 0x900 copies 0x200 and
    // leaves 0x700 zero.
    UINT32 Copy = Section.SizeOfRawData < Section.VirtualSize || Section.VirtualSize == 0 ? Section.SizeOfRawData
                                                                                           : Section.VirtualSize;
    UINT32 Span = Section.VirtualSize > Copy ? Section.VirtualSize : Copy;
    if (!Within(Section.PointerToRawData, Copy, FileSize) || !Within(Section.VirtualAddress, Span, Optional.SizeOfImage)) {
      return EFI_LOAD_ERROR;
    }
    CopyBytes(Loaded + Section.VirtualAddress, File + Section.PointerToRawData, Copy);
  }

  // Base relocations: blocks of 16-bit entries, each a type and a page offset.
  DataDirectory Relocations = Optional.Directories[BaseRelocationDirectory];
  // The difference is taken modulo 2^32, so loading below ImageBase works too: base 0x10000000
  // loaded at 0x07F00000 gives 0xF7F00000, and 0x10001234 plus that wraps to 0x07F01234.
  UINT32 Delta = static_cast<UINT32>(Memory) - Optional.ImageBase;
  if (!Within(Relocations.VirtualAddress, Relocations.Size, Optional.SizeOfImage)) {
    return EFI_LOAD_ERROR;
  }
  UINT32 Position = Relocations.VirtualAddress;
  UINT32 End = Relocations.VirtualAddress + Relocations.Size;
  while (End - Position >= 8) {
    UINT32 PageRva = ReadAt<UINT32>(Loaded, Position);
    UINT32 BlockSize = ReadAt<UINT32>(Loaded, Position + 4);
    // A block below 8 bytes would not cover its own header, and size 0 would never advance. An odd
    // size would split the last entry, and the upper bound keeps End - Position from going
    // negative.
    if (BlockSize < 8 || BlockSize > End - Position || (BlockSize & 1) != 0) {
      return EFI_LOAD_ERROR;
    }
    for (UINT32 Entry = 8; Entry < BlockSize; Entry += 2) {
      UINT16 Fixup = ReadAt<UINT16>(Loaded, Position + Entry);
      UINT16 FixupType = static_cast<UINT16>(Fixup >> 12);
      // Fixup 0x3A10 in the block for page 0x2000 has type 3 and offset 0xA10, so the 32-bit value
      // at 0x2A10 is adjusted.
      UINT32 Target = PageRva + (Fixup & 0x0FFFu);
      // Absolute entries are padding that fills out a block and change nothing.
      if (FixupType == RelocationAbsolute) {
        continue;
      }
      // Target is checked after the sum, with all 4 bytes, so a bad PageRva cannot lead to a write
      // outside the image.
      if (FixupType != RelocationHighLow || !Within(Target, 4, Optional.SizeOfImage)) {
        return EFI_UNSUPPORTED;
      }
      UINT32 Value = ReadAt<UINT32>(Loaded, Target) + Delta;
      CopyBytes(Loaded + Target, &Value, sizeof(Value));
    }
    Position += BlockSize;
  }
  *Entry = reinterpret_cast<PeimEntryPoint>(Loaded + Optional.AddressOfEntryPoint);
  *LoadedBase = static_cast<UINT32>(Memory);
  return EFI_SUCCESS;
}

}  // namespace machine
