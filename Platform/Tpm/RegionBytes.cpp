#include "RegionBytes.h"

#include <Platform/Common/Files.h>
#include <Platform/Common/LargeBuffer.h>

namespace platform {

// Either a vector or a large buffer holds the bytes; the digest is taken
// when it is first asked for, unless the read already took it.
struct RegionBytes::Storage {
  Bytes Vector;
  LargeBuffer Large;
  const UINT8 *Data = nullptr;
  size_t Size = 0;
  mutable std::optional<Sha1Digest> Digest;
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
  Sha1Stream Hash;
  if (!ReadWholeFile(Path, MaxSize, Made->Large, Error, What,
                     [&Hash](const UINT8 *Piece, size_t Length) { Hash.Update(Piece, Length); })) {
    return std::nullopt;
  }
  Made->Data = Made->Large.Data();
  Made->Size = Made->Large.Size();
  Made->Digest = Hash.Final();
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
  if (!Held->Digest) {
    Held->Digest = Sha1(Held->Data, Held->Size);
  }
  return *Held->Digest;
}

}  // namespace platform
