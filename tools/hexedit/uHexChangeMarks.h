// TChangeMarks: the set of changed byte offsets of a hex grid. It is kept in pages of bits that
// exist only where a mark was set, so marks over data of any size cost memory only for the
// regions that were touched.
#pragma once

#include <array>
#include <cstdint>
#include <map>

class TChangeMarks {
 public:
  // The length of the set: one past the highest offset ever set since the last cut.
  std::int64_t Size() const noexcept { return FSize; }
  bool Get(std::int64_t offset) const;
  // Setting a bit past the end lengthens the set; clearing one there does nothing.
  void Set(std::int64_t offset, bool value = true);
  // Sets the marks of [from, from + count), a word at a time.
  void SetRange(std::int64_t from, std::int64_t count);
  void Clear();
  // Drops every mark from offset on; the set is then at most offset long.
  void Truncate(std::int64_t offset);
  // The first set offset in [from, Size()), or -1.
  std::int64_t FindNext(std::int64_t from) const;
  // The last set offset in [0, from], or -1; from past the end starts at the last bit.
  std::int64_t FindPrior(std::int64_t from) const;
  bool Empty() const noexcept { return FPages.empty(); }

  bool operator==(const TChangeMarks&) const = default;

 private:
  static constexpr int kPageBits = 1 << 16;
  static constexpr int kWordBits = 64;
  using TPage = std::array<std::uint64_t, kPageBits / kWordBits>;

  std::map<std::int64_t, TPage> FPages;
  std::int64_t FSize = 0;
};
