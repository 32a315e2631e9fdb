// A buffer of up to gigabytes for the bytes a command loads or maps (a
// recovery capsule, a measured region), taken straight from the kernel:
// never cleared by the program (the kernel hands out zeroed pages, and the
// users fill every byte they use), aligned to 2 MiB and, as far as it fills
// whole 2 MiB pages, backed by huge pages where the kernel has them, so
// filling it costs a few page faults instead of one per 4 KiB, and giving it
// back costs as few; a small buffer takes only the small pages it needs.
//
//   platform::LargeBuffer Buffer;
//   if (!Buffer.Allocate(Size)) { ... no memory ... }
//   Read(..., Buffer.Data());
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer &) = delete;
  LargeBuffer &operator=(const LargeBuffer &) = delete;

  // Replaces the buffer with one of Size bytes (Size 0 gives a valid,
  // empty buffer); false when the memory cannot be had.
  bool Allocate(std::size_t Size);
  std::uint8_t *Data() const { return Start; }
  std::size_t Size() const { return Bytes; }

 private:
  void Release();
  void *Mapping = nullptr;
  std::size_t MappingBytes = 0;
  std::uint8_t *Start = nullptr;
  std::size_t Bytes = 0;
};

}  // namespace platform
