// The PE/COFF header reader: well-formed images are described correctly and
// every malformed one is refused with a reason, never read out of bounds.
#include <Platform/Common/PeImage.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using platform::PeImage;

// Stores the low byte first, as PE fields are laid out. Nothing checks the range, so At + 1 must
// lie inside B.
void Put16(std::vector<uint8_t> &B, size_t At, uint16_t V) {
  B[At] = V & 0xFF;
  B[At + 1] = V >> 8;
}
// The low half goes first: 0x00004550 becomes the bytes 50 45 00 00, which is "PE" and two zeros.
void Put32(std::vector<uint8_t> &B, size_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}

// A PE32+ image with one section ".reloc" at RVA 0x1000 (file offset 0x200)
// holding one relocation block of two fixups and a padding entry.
constexpr size_t PeOffset = 0x40;
// The signature takes 4 bytes and the COFF header 20, so the optional header starts at 0x40 + 24 =
// 0x58.
constexpr size_t Optional = PeOffset + 24;
// 112 bytes of fixed PE32+ fields and 16 data directories of 8 bytes each: 112 + 128 = 240. The
// section table follows at 0x148, and its single 40-byte entry ends at 0x170, before the raw data
// at 0x200.
constexpr size_t OptionalSize = 240;
constexpr size_t SectionTable = Optional + OptionalSize;

// Builds the image that the other tests damage one field at a time, so it has to be accepted as it
// stands. Every field not set here is zero, among them the section alignment and the import
// directory.
std::vector<uint8_t> MinimalImage() {
  std::vector<uint8_t> B(0x400, 0);
  Put16(B, 0, 0x5A4D);
  Put32(B, 0x3C, PeOffset);
  Put32(B, PeOffset, 0x00004550);
  Put16(B, PeOffset + 4, PeImage::MachineX64);
  Put16(B, PeOffset + 6, 1);
  Put16(B, PeOffset + 20, OptionalSize);
  Put16(B, Optional, PeImage::MagicPe32Plus);
  Put32(B, Optional + 16, 0x1000);
  Put32(B, Optional + 56, 0x2000);
  Put16(B, Optional + 68, PeImage::SubsystemEfiBootServiceDriver);
  Put32(B, Optional + 108, 16);
  Put32(B, Optional + 112 + 5 * 8, 0x1000);  // base relocation directory
  // An 8-byte block header and two 2-byte entries make 12. The directory size, the section's
  // virtual size and the block's own size must all agree on it.
  Put32(B, Optional + 112 + 5 * 8 + 4, 12);
  std::memcpy(&B[SectionTable], ".reloc", 6);
  Put32(B, SectionTable + 8, 12);
  Put32(B, SectionTable + 12, 0x1000);
  // 0x200 bytes of raw data at offset 0x200 end exactly at the image's 0x400 bytes, and put RVA
  // 0x1000 at file offset 0x200, where the relocation block is written.
  Put32(B, SectionTable + 16, 0x200);
  Put32(B, SectionTable + 20, 0x200);
  Put32(B, 0x200, 0x1000);   // page
  Put32(B, 0x204, 12);       // block size
  // The top four bits are the type, 10 for DIR64, and the low twelve the offset in the page, so
  // this one fixes up RVA 0x1010.
  Put16(B, 0x208, 0xA010);   // DIR64 fixup
  Put16(B, 0x20A, 0xA018);   // DIR64 fixup
  return B;
}

TEST(PeImageTest, DescribesAWellFormedImage) {
  std::string Error;
  auto Image = PeImage::Parse(MinimalImage(), Error);
  ASSERT_TRUE(Image) << Error;
  EXPECT_EQ(Image->Machine, PeImage::MachineX64);
  EXPECT_EQ(Image->Magic, PeImage::MagicPe32Plus);
  EXPECT_EQ(Image->Subsystem, 11);
  EXPECT_EQ(Image->RelocationCount, 2u);
  EXPECT_EQ(Image->ImportCount, 0u);
  ASSERT_EQ(Image->Sections.size(), 1u);
  EXPECT_EQ(Image->Sections[0].Name, ".reloc");
}

TEST(PeImageTest, EveryTruncationIsRefusedWithAReason) {
  std::vector<uint8_t> Whole = MinimalImage();
  // The relocation block ends at 0x200 + 12 = 0x20C, so every length tried here cuts off at least
  // one byte that the headers describe.
  for (size_t Length = 0; Length < 0x20C; Length++) {
    std::vector<uint8_t> Cut(Whole.begin(), Whole.begin() + Length);
    std::string Error;
    EXPECT_FALSE(PeImage::Parse(Cut, Error)) << "length " << Length;
    EXPECT_FALSE(Error.empty()) << "length " << Length;
  }
}

// One field to overwrite in a fresh minimal image. Width is 2 or 4 bytes; with 2, only the low
// half of Value is written.
struct Damage {
  const char *Name;
  size_t Offset;
  uint32_t Value;
  int Width;
};

TEST(PeImageTest, DamagedHeadersAreRefused) {
  // Some values are picked for the arithmetic they upset. Raw data at 0xFFFFFF00 with 0x200 bytes
  // would end at 0x100 if the sum wrapped in 32 bits, and so seem to fit the file. A relocation
  // block of size 0 would never move a walk over the blocks forward.
  const Damage Cases[] = {
      {"no MZ", 0, 0x0000, 2},
      {"PE offset past the end", 0x3C, 0x7FFFFFF0, 4},
      {"no PE signature", PeOffset, 0x00004551, 4},
      {"unknown optional magic", Optional, 0x0107, 2},
      {"optional header larger than the file", PeOffset + 20, 0xFFFF, 2},
      {"too many data directories", Optional + 108, 0x1000, 4},
      {"section raw data past the end", SectionTable + 20, 0xFFFFFF00, 4},
      {"relocation block of size 0", 0x204, 0, 4},
      {"relocation block longer than its directory", 0x204, 0x100, 4},
      {"import directory outside every section", Optional + 112 + 8, 0x9000, 4},
  };
  for (const Damage &Case : Cases) {
    std::vector<uint8_t> Bytes = MinimalImage();
    // The minimal image has no imports, so the directory also needs a size, or it could pass for
    // an absent one. 20 bytes is one import descriptor.
    if (Case.Offset == Optional + 112 + 8) {
      Put32(Bytes, Case.Offset + 4, 20);
    }
    if (Case.Width == 2) {
      Put16(Bytes, Case.Offset, static_cast<uint16_t>(Case.Value));
    } else {
      Put32(Bytes, Case.Offset, Case.Value);
    }
    std::string Error;
    EXPECT_FALSE(PeImage::Parse(Bytes, Error)) << Case.Name;
  }
}

struct ProtectionCase {
  const char *Name;
  uint32_t SectionAlignment;
  uint16_t DllCharacteristics;
  uint32_t SectionFlags;
  uint32_t SectionVa;
  const char *Faults;  // joined by "; ", empty when the image can be protected
};

TEST(PeImageTest, MemoryProtectionVerdict) {
  constexpr uint32_t ReadOnlyData = PeImage::SectionInitializedData | PeImage::SectionRead;
  constexpr uint32_t Code = PeImage::SectionCode | PeImage::SectionExecute | PeImage::SectionRead;
  constexpr uint32_t Data = ReadOnlyData | PeImage::SectionWrite;
  // The verdict depends on the fields together. An alignment of 0x1800 is half a page off, and a
  // section placed at 0x1800 is too, so that case expects two faults in this order.
  const ProtectionCase Cases[] = {
      {"4 KiB pages, NX_COMPAT, read-only data", 0x1000, PeImage::DllNxCompat, ReadOnlyData, 0x1000, ""},
      {"8 KiB alignment is whole pages", 0x2000, PeImage::DllNxCompat | PeImage::DllDynamicBase, Data, 0x2000, ""},
      {"code that is not writable", 0x1000, PeImage::DllNxCompat, Code, 0x1000, ""},
      {"file-sized alignment", 0x200, PeImage::DllNxCompat, Data, 0x1000,
       "section alignment 0x200 is not a multiple of 4 KiB"},
      {"alignment of one and a half pages", 0x1800, PeImage::DllNxCompat, Data, 0x1800,
       "section alignment 0x1800 is not a multiple of 4 KiB; section .reloc does not start on a 4 KiB page"},
      {"no alignment", 0, PeImage::DllNxCompat, Data, 0x1000, "section alignment 0x0 is not a multiple of 4 KiB"},
      {"NX_COMPAT clear", 0x1000, PeImage::DllDynamicBase, Data, 0x1000, "NX_COMPAT is not set"},
      {"writable code", 0x1000, PeImage::DllNxCompat, Code | PeImage::SectionWrite, 0x1000,
       "section .reloc is writable and executable"},
  };
  for (const ProtectionCase &Case : Cases) {
    std::vector<uint8_t> Bytes = MinimalImage();
    Put32(Bytes, Optional + 32, Case.SectionAlignment);
    Put16(Bytes, Optional + 70, Case.DllCharacteristics);
    Put32(Bytes, SectionTable + 36, Case.SectionFlags);
    Put32(Bytes, SectionTable + 12, Case.SectionVa);
    Put32(Bytes, Optional + 112 + 5 * 8, Case.SectionVa);  // the relocations stay inside the section
    std::string Error;
    auto Image = PeImage::Parse(Bytes, Error);
    // Parsing must succeed even for images that cannot be protected: the faults are a separate
    // verdict and no reason to refuse the file.
    ASSERT_TRUE(Image) << Case.Name << ": " << Error;
    EXPECT_EQ(Image->SectionAlignment, Case.SectionAlignment) << Case.Name;
    EXPECT_EQ(Image->DllCharacteristics, Case.DllCharacteristics) << Case.Name;
    std::string Faults;
    for (const std::string &Fault : Image->MemoryProtectionFaults()) {
      Faults += (Faults.empty() ? "" : "; ") + Fault;
    }
    EXPECT_EQ(Faults, Case.Faults) << Case.Name;
  }
}

TEST(PeImageTest, FlagNamesAndPrintableSectionNames) {
  EXPECT_EQ(platform::DllCharacteristicsText(0), "none");
  EXPECT_EQ(platform::DllCharacteristicsText(0x0160), "high-entropy-va,dynamic-base,nx-compat");
  EXPECT_EQ(platform::DllCharacteristicsText(0x8100), "nx-compat,0x8000");
  EXPECT_EQ(platform::SectionFlagsText(0x60000020), "code,execute,read");
  EXPECT_EQ(platform::SectionFlagsText(0x00300000), "none");  // an alignment field only
  EXPECT_EQ(platform::PrintableSectionName(".text"), ".text");
  // The length of 5 counts a, space, b, backslash and escape. Unlike ordinary printable text, a
  // section name has its spaces escaped as well.
  EXPECT_EQ(platform::PrintableSectionName(std::string("a b\\\x1b", 5)), "a\\x20b\\\\\\x1B");
  EXPECT_EQ(platform::PrintableSectionName(""), "(unnamed)");
}

TEST(PeImageTest, ASectionNameInAReasonIsPrintable) {
  std::vector<uint8_t> Bytes = MinimalImage();
  // Six characters and the literal's terminating zero cover all of ".reloc", so nothing of the old
  // name is left in the reason.
  std::memcpy(&Bytes[SectionTable], "\n\x1b[2J\x7f", 7);
  Put32(Bytes, SectionTable + 20, 0xFFFFFF00);
  std::string Error;
  EXPECT_FALSE(PeImage::Parse(Bytes, Error));
  EXPECT_EQ(Error, "section \\x0A\\x1B[2J\\x7F lies outside the file");
}

}  // namespace
