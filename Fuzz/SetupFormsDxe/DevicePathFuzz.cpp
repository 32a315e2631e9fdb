// libFuzzer target: arbitrary bytes as a device path into the setup
// driver's IsValidDevicePathWithin and DevicePathSizeWithin, bounded by the
// input's size (the input is copied to a buffer of exactly that size, so a
// read past it is a sanitizer report). A valid path's size must lie within
// the input and end in an end-entire node of length 4; an invalid one has
// size 0.
#include <SetupFormsDxe/QuestionHandlers.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  auto Copy = std::make_unique<uint8_t[]>(Size == 0 ? 1 : Size);
  std::memcpy(Copy.get(), Data, Size);
  const auto *Path = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Copy.get());
  BOOLEAN Valid = IsValidDevicePathWithin(Path, Size);
  UINTN PathSize = DevicePathSizeWithin(Path, Size);
  if (Valid != (PathSize != 0 ? TRUE : FALSE) || PathSize > Size) {
    std::fprintf(stderr, "DevicePathFuzz: validity %d disagrees with size %zu of %zu bytes\n", Valid,
                 static_cast<size_t>(PathSize), Size);
    std::abort();
  }
  if (PathSize != 0) {
    const uint8_t *End = Copy.get() + PathSize - 4;
    if (End[0] != 0x7F || End[1] != 0xFF || End[2] != 4 || End[3] != 0) {
      std::fprintf(stderr, "DevicePathFuzz: a valid path does not end in an end-entire node\n");
      std::abort();
    }
  }
  return 0;
}
