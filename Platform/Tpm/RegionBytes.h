// The bytes of a measured firmware region as the platform holds them: given
// as a vector, or a file's pages mapped from the system's cache (neither
// cleared nor copied), and shared by every copy of the settings and by the
// emulated physical mapping through which the module reads them. fwemu
// never changes them; a file rewritten by someone else during a run shows
// up as a region event that differs from what was expected. Their SHA-1
// digest is kept beside them for the platform's own check of the log: a
// large file's is taken on a thread of its own as soon as the file is
// mapped, while the module hashes the same bytes, so that the second pass
// over them adds little time to a run.
//
//   std::optional<platform::RegionBytes> Region =
//       platform::RegionBytes::ReadFile(Path, platform::MaxRegionBytes, "region A", Error);
//   Core.MapPhysical(Address, Region->Share(), Region->size());
//   platform::Sha1(*Region);   // the kept digest
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TpmWire.h"

namespace platform {

class RegionBytes {
 public:
  RegionBytes() = default;
  // Region contents are written as byte vectors in tests and defaults.
  RegionBytes(Bytes Content);  // NOLINT(google-explicit-constructor)

  // A regular file of at most MaxSize bytes (checked before it is read),
  // mapped (or, where it cannot be, read into memory that is not cleared
  // first); nothing, and why in Error, when it cannot be read. What names
  // it in the reason.
  static std::optional<RegionBytes> ReadFile(const std::string &Path, size_t MaxSize, const std::string &What,
                                             std::string &Error);

  const UINT8 *data() const;
  size_t size() const;
  bool empty() const { return size() == 0; }
  const UINT8 *begin() const { return data(); }
  const UINT8 *end() const { return data() + size(); }
  // Lets go of the bytes (others that share them keep them).
  void clear() { Held.reset(); }
  // A copy of the bytes, for a consumer that needs its own.
  Bytes Copy() const { return Bytes(begin(), end()); }
  // The bytes for a holder that must keep them alive (a physical mapping).
  std::shared_ptr<const UINT8> Share() const;
  // SHA-1 of the bytes, computed once.
  const Sha1Digest &Digest() const;

 private:
  struct Storage;
  std::shared_ptr<const Storage> Held;
};

inline Sha1Digest Sha1(const RegionBytes &Region) { return Region.Digest(); }

}  // namespace platform
