#include "RegionBytes.h"

#include <Platform/Common/Files.h>
#include <Platform/Common/LargeBuffer.h>

#include <future>

namespace platform {

namespace {
// A file region at least this large is hashed on a thread of its own, while
// the module reads and hashes the same bytes; a smaller one costs less to
// hash than a thread costs to start.
constexpr size_t BackgroundHashBytes = size_t{1} << 20;
}  // namespace

// A vector holds the bytes, or the mapped file (a large buffer when the file
// could not be mapped). The digest is taken
// when it is first asked for, unless a file's read started it on its own
// thread. The pending digest is declared last, so that it is waited for
// before the bytes it reads are let go.
struct RegionBytes::Storage {
  Bytes Vector;
  std::optional<MappedFile> Mapped;
  LargeBuffer Large;
  const UINT8 *Data = nullptr;
  size_t Size = 0;
  mutable std::optional<Sha1Digest> Digest;
  mutable std::future<Sha1Digest> PendingDigest;
};

RegionBytes::RegionBytes(Bytes Content) {
  auto Made = std::make_shared<Storage>();
  Made->Vector = std::move(Content);
  Made->Data = Made->Vector.data();
  Made->Size = Made->Vector.size();
  Held = std::move(Made);
}

std::optional<RegionBytes> RegionBytes::ReadFile(const std::string &Path, size_t MaxSize, const std::string &What,
                                                 std::string &Error) {
  auto Made = std::make_shared<Storage>();
  Made->Mapped = MappedFile::Map(Path, MaxSize, Error, What);
  if (Made->Mapped) {
    Made->Data = Made->Mapped->Data();
    Made->Size = Made->Mapped->Size();
  } else {
    // The same checks again: a file refused by them is refused with the
    // same reason, one that only cannot be mapped is read.
    if (!ReadWholeFile(Path, MaxSize, Made->Large, Error, What)) {
      return std::nullopt;
    }
    Error.clear();
    Made->Data = Made->Large.Data();
    Made->Size = Made->Large.Size();
  }
  if (Made->Size >= BackgroundHashBytes) {
    const UINT8 *Data = Made->Data;
    size_t Size = Made->Size;
    Made->PendingDigest = std::async(std::launch::async, [Data, Size] { return Sha1(Data, Size); });
  }
  RegionBytes Region;
  Region.Held = std::move(Made);
  return Region;
}

const UINT8 *RegionBytes::data() const {
  static const UINT8 Nothing = 0;
  return Held != nullptr && Held->Data != nullptr ? Held->Data : &Nothing;
}

size_t RegionBytes::size() const { return Held != nullptr ? Held->Size : 0; }

std::shared_ptr<const UINT8> RegionBytes::Share() const {
  if (Held == nullptr) {
    return nullptr;
  }
  return std::shared_ptr<const UINT8>(Held, data());
}

const Sha1Digest &RegionBytes::Digest() const {
  if (Held == nullptr) {
    static const Sha1Digest OfNothing = Sha1(nullptr, 0);
    return OfNothing;
  }
  if (!Held->Digest && Held->PendingDigest.valid()) {
    Held->Digest = Held->PendingDigest.get();
  }
  if (!Held->Digest) {
    Held->Digest = Sha1(Held->Data, Held->Size);
  }
  return *Held->Digest;
}

}  // namespace platform
