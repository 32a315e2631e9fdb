// A record the emulated platform keeps of what it was called with or showed
// (status codes, SMM messages, dialogs, block reads, TPM commands, ...).
// A platform instance may live for millions of calls (a fuzz target keeps
// one for its whole run), so a record keeps the most recent Limit entries,
// oldest first, and counts every entry it was ever given. Tests read it like
// the list it was before: the few entries they cause are all there. A reader
// that follows the record as it grows keeps a mark (a value of Recorded())
// rather than an index, which stops meaning anything once entries drop out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace platform {

inline constexpr size_t DefaultLogLimit = 4096;

template <typename T, size_t Limit = DefaultLogLimit>
class BoundedLog {
  static_assert(Limit > 0);

 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = typename std::deque<T>::iterator;
  using const_iterator = typename std::deque<T>::const_iterator;
  static constexpr size_t Capacity = Limit;

  void push_back(T Entry) { emplace_back(std::move(Entry)); }
  template <typename... Args>
  T &emplace_back(Args &&...Arguments) {
    Entries.emplace_back(std::forward<Args>(Arguments)...);
    Total++;
    if (Entries.size() > Limit) {
      Entries.pop_front();
    }
    return Entries.back();
  }
  // Forgets the kept entries; the count goes on.
  void clear() { Entries.clear(); }

  // Every entry ever given, kept or not.
  uint64_t Recorded() const { return Total; }
  // The entries given after the first Mark ones, as far as they are kept.
  std::vector<T> Since(uint64_t Mark) const {
    uint64_t FirstKept = Total - Entries.size();
    size_t Skip = Mark > FirstKept ? static_cast<size_t>(std::min<uint64_t>(Mark - FirstKept, Entries.size())) : 0;
    return {Entries.begin() + static_cast<std::ptrdiff_t>(Skip), Entries.end()};
  }

  size_t size() const { return Entries.size(); }
  bool empty() const { return Entries.empty(); }
  T &operator[](size_t Index) { return Entries[Index]; }
  const T &operator[](size_t Index) const { return Entries[Index]; }
  T &front() { return Entries.front(); }
  const T &front() const { return Entries.front(); }
  T &back() { return Entries.back(); }
  const T &back() const { return Entries.back(); }
  iterator begin() { return Entries.begin(); }
  iterator end() { return Entries.end(); }
  const_iterator begin() const { return Entries.begin(); }
  const_iterator end() const { return Entries.end(); }
  auto rbegin() const { return Entries.rbegin(); }
  auto rend() const { return Entries.rend(); }

  std::vector<T> ToVector() const { return {Entries.begin(), Entries.end()}; }
  friend bool operator==(const BoundedLog &Log, const std::vector<T> &List) {
    return Log.Entries.size() == List.size() && std::equal(List.begin(), List.end(), Log.Entries.begin());
  }
  friend bool operator==(const std::vector<T> &List, const BoundedLog &Log) { return Log == List; }

 private:
  std::deque<T> Entries;
  uint64_t Total = 0;
};

}  // namespace platform
