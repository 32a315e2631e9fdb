#include "LargeBuffer.h"

#include <sys/mman.h>

namespace platform {
namespace {
constexpr std::size_t HugePageBytes = std::size_t{2} << 20;
}

LargeBuffer::~LargeBuffer() { Release(); }

void LargeBuffer::Release() {
  if (Mapping != nullptr) {
    ::munmap(Mapping, MappingBytes);
  }
  Mapping = nullptr;
  MappingBytes = 0;
  Start = nullptr;
  Bytes = 0;
}

bool LargeBuffer::Allocate(std::size_t Size) {
  Release();
  // One huge page more than needed, so that the buffer can start on a
  // huge-page boundary.
  std::size_t Rounded = (Size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  if (Rounded < Size || Rounded > SIZE_MAX - HugePageBytes) {
    return false;
  }
  std::size_t Length = Rounded + HugePageBytes;
  void *Address = ::mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Address == MAP_FAILED) {
    return false;
  }
  Mapping = Address;
  MappingBytes = Length;
  auto Base = reinterpret_cast<std::uintptr_t>(Address);
  auto Aligned = (Base + HugePageBytes - 1) & ~(static_cast<std::uintptr_t>(HugePageBytes) - 1);
  Start = reinterpret_cast<std::uint8_t *>(Aligned);
  Bytes = Size;
  // Advice only: a kernel without huge pages serves the buffer with small
  // ones. The part after the last whole huge page keeps small pages, so a
  // buffer far smaller than a huge page does not take (and clear) a whole
  // one.
  std::size_t WholePages = Size / HugePageBytes * HugePageBytes;
  if (WholePages != 0) {
    ::madvise(Start, WholePages, MADV_HUGEPAGE);
  }
  return true;
}

}  // namespace platform
