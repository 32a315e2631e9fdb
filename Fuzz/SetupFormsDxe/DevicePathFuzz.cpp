// libFuzzer target: arbitrary bytes as device paths into the setup driver's
// device-path routines, each part copied to a buffer of exactly its size (a
// read past it is a sanitizer report). IsValidDevicePathWithin and
// DevicePathSizeWithin on each part: a valid path's size lies within the
// part and ends in an end-entire node of length 4; an invalid one has size
// 0. Parts that are valid paths (or, for AppendPathNode, a node that fits
// its part) are then joined: the result is a valid path whose bytes are the
// first path without its end node followed by the second, and the routines
// free what they allocate.
//
// Input: byte 0 the call (0 the checks only, 1 AppendPath of the two
// parts, 2 AppendPathNode of the first part and the node at the start of
// the second, 3 AppendPath of the first part and no path), byte 1 the length
// of the first part; the rest is the two parts.
#include <Platform/Dxe/DxeBoot.h>
#include <SetupFormsDxe/QuestionHandlers.h>
#include <SetupFormsDxe/SetupFormsDxe.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

platform::DxeBoot *Boot = nullptr;

[[noreturn]] void Fault(const char *Why) {
  std::fprintf(stderr, "DevicePathFuzz: %s\n", Why);
  std::abort();
}

const EFI_DEVICE_PATH_PROTOCOL *AsPath(const std::unique_ptr<uint8_t[]> &Buffer) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Buffer.get());
}

std::unique_ptr<uint8_t[]> CopyOf(const uint8_t *Data, size_t Size) {
  auto Copy = std::make_unique<uint8_t[]>(Size == 0 ? 1 : Size);
  std::memcpy(Copy.get(), Data, Size);
  return Copy;
}

// The checks on one part; its path size (0: not a valid path).
size_t CheckedSize(const std::unique_ptr<uint8_t[]> &Part, size_t Size) {
  BOOLEAN Valid = IsValidDevicePathWithin(AsPath(Part), Size);
  UINTN PathSize = DevicePathSizeWithin(AsPath(Part), Size);
  if (Valid != (PathSize != 0 ? TRUE : FALSE) || PathSize > Size) {
    std::fprintf(stderr, "DevicePathFuzz: validity %d disagrees with size %zu of %zu bytes\n", Valid,
                 static_cast<size_t>(PathSize), Size);
    std::abort();
  }
  if (PathSize != 0) {
    const uint8_t *End = Part.get() + PathSize - 4;
    if (End[0] != 0x7F || End[1] != 0xFF || End[2] != 4 || End[3] != 0) {
      Fault("a valid path does not end in an end-entire node");
    }
  }
  return PathSize;
}

// A joined path must be valid and hold exactly Expected.
void ExpectJoined(EFI_DEVICE_PATH_PROTOCOL *Joined, const Bytes &Expected) {
  if (Joined == nullptr) {
    Fault("two valid paths were not joined");
  }
  if (DevicePathSizeWithin(Joined, Expected.size()) != Expected.size() ||
      std::memcmp(Joined, Expected.data(), Expected.size()) != 0) {
    Fault("the joined path is not the first path followed by the second");
  }
  Boot->Core.FreePool(Joined);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Boot = new platform::DxeBoot;
  Boot->Start();
  InitializeDriverServices(Boot->Core.SystemTable());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  const uint8_t Call = Data[0] & 3;
  const size_t FirstSize = Data[1] < Size - 2 ? Data[1] : Size - 2;
  const size_t SecondSize = Size - 2 - FirstSize;
  auto First = CopyOf(Data + 2, FirstSize);
  auto Second = CopyOf(Data + 2 + FirstSize, SecondSize);
  const size_t FirstPath = CheckedSize(First, FirstSize);
  const size_t SecondPath = CheckedSize(Second, SecondSize);
  // The whole input as one path, as the target always checked it.
  auto Whole = CopyOf(Data + 2, Size - 2);
  (void)CheckedSize(Whole, Size - 2);

  UINT64 Mark = Boot->Core.AllocationCount();
  if (Call == 1 && FirstPath != 0 && SecondPath != 0) {
    Bytes Expected(First.get(), First.get() + FirstPath - 4);
    Expected.insert(Expected.end(), Second.get(), Second.get() + SecondPath);
    ExpectJoined(AppendPath(AsPath(First), AsPath(Second)), Expected);
  } else if (Call == 2 && FirstPath != 0 && SecondSize >= 4) {
    const size_t NodeLength = Second[2] | Second[3] << 8;
    EFI_DEVICE_PATH_PROTOCOL *Joined = nullptr;
    if (NodeLength <= SecondSize) {
      Joined = AppendPathNode(AsPath(First), AsPath(Second));
    }
    // The node with an end node after it, as far as that is a path (a node
    // that is an end node ends it), after the first path.
    size_t SinglePath = 0;
    Bytes Single;
    if (NodeLength >= 4 && NodeLength <= SecondSize) {
      Single.assign(Second.get(), Second.get() + NodeLength);
      Single.insert(Single.end(), {0x7F, 0xFF, 0x04, 0x00});
      SinglePath = DevicePathSizeWithin(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Single.data()), Single.size());
    }
    if (SinglePath != 0) {
      Bytes Expected(First.get(), First.get() + FirstPath - 4);
      Expected.insert(Expected.end(), Single.begin(), Single.begin() + SinglePath);
      ExpectJoined(Joined, Expected);
    } else if (Joined != nullptr) {
      Fault("a node that makes no path was joined");
    }
  } else if (Call == 3 && FirstPath != 0) {
    ExpectJoined(AppendPath(AsPath(First), nullptr), Bytes(First.get(), First.get() + FirstPath));
  }
  if (!Boot->Core.LeaksSince(Mark).empty()) {
    Fault("pool memory leaked");
  }
  return 0;
}
