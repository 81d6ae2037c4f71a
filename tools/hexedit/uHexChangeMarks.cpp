#include "tools/hexedit/uHexChangeMarks.h"

#include <algorithm>
#include <bit>

bool TChangeMarks::Get(std::int64_t offset) const {
  if (offset < 0 || offset >= FSize) return false;
  const auto page = FPages.find(offset / kPageBits);
  if (page == FPages.end()) return false;
  const int bit = static_cast<int>(offset % kPageBits);
  return (page->second[bit / kWordBits] >> (bit % kWordBits)) & 1u;
}

void TChangeMarks::Set(std::int64_t offset, bool value) {
  if (offset < 0) return;
  if (!value) {
    if (offset >= FSize) return;
    const auto page = FPages.find(offset / kPageBits);
    if (page == FPages.end()) return;
    const int bit = static_cast<int>(offset % kPageBits);
    page->second[bit / kWordBits] &= ~(std::uint64_t{1} << (bit % kWordBits));
    if (std::all_of(page->second.begin(), page->second.end(),
                    [](std::uint64_t w) { return w == 0; }))
      FPages.erase(page);
    return;
  }
  TPage& page = FPages.try_emplace(offset / kPageBits).first->second;
  const int bit = static_cast<int>(offset % kPageBits);
  page[bit / kWordBits] |= std::uint64_t{1} << (bit % kWordBits);
  FSize = std::max(FSize, offset + 1);
}

void TChangeMarks::SetRange(std::int64_t from, std::int64_t count) {
  if (from < 0 || count <= 0) return;
  const std::int64_t end = from + count;
  std::int64_t offset = from;
  while (offset < end) {
    const std::int64_t base = offset / kPageBits * kPageBits;
    const std::int64_t pageEnd = std::min(end, base + kPageBits);
    TPage& page = FPages.try_emplace(offset / kPageBits).first->second;
    while (offset < pageEnd) {
      const int bit = static_cast<int>(offset - base);
      const int shift = bit % kWordBits;
      const int bits =
          static_cast<int>(std::min<std::int64_t>(kWordBits - shift, pageEnd - offset));
      const std::uint64_t mask =
          bits == kWordBits ? ~std::uint64_t{0} : ((std::uint64_t{1} << bits) - 1) << shift;
      page[bit / kWordBits] |= mask;
      offset += bits;
    }
  }
  FSize = std::max(FSize, end);
}

void TChangeMarks::Clear() {
  FPages.clear();
  FSize = 0;
}

void TChangeMarks::Truncate(std::int64_t offset) {
  offset = std::max<std::int64_t>(offset, 0);
  if (offset >= FSize) return;
  FSize = offset;
  const std::int64_t firstPage = offset / kPageBits;
  FPages.erase(FPages.upper_bound(firstPage), FPages.end());
  const auto page = FPages.find(firstPage);
  if (page == FPages.end()) return;
  const int bit = static_cast<int>(offset % kPageBits);
  TPage& words = page->second;
  const int word = bit / kWordBits;
  words[word] &= (std::uint64_t{1} << (bit % kWordBits)) - 1;
  std::fill(words.begin() + word + 1, words.end(), 0);
  if (std::all_of(words.begin(), words.end(), [](std::uint64_t w) { return w == 0; }))
    FPages.erase(page);
}

std::int64_t TChangeMarks::FindNext(std::int64_t from) const {
  from = std::max<std::int64_t>(from, 0);
  for (auto page = FPages.lower_bound(from / kPageBits); page != FPages.end(); ++page) {
    const std::int64_t base = page->first * kPageBits;
    int bit = from > base ? static_cast<int>(from - base) : 0;
    for (int word = bit / kWordBits; word < static_cast<int>(page->second.size()); ++word) {
      std::uint64_t bits = page->second[word];
      if (word == bit / kWordBits) bits &= ~std::uint64_t{0} << (bit % kWordBits);
      if (bits != 0) {
        const std::int64_t found = base + word * kWordBits + std::countr_zero(bits);
        return found < FSize ? found : -1;
      }
    }
  }
  return -1;
}

std::int64_t TChangeMarks::FindPrior(std::int64_t from) const {
  if (from >= FSize) from = FSize - 1;
  if (from < 0) return -1;
  auto page = FPages.upper_bound(from / kPageBits);
  while (page != FPages.begin()) {
    --page;
    const std::int64_t base = page->first * kPageBits;
    const int bit = from - base < kPageBits ? static_cast<int>(from - base) : kPageBits - 1;
    for (int word = bit / kWordBits; word >= 0; --word) {
      std::uint64_t bits = page->second[word];
      if (word == bit / kWordBits && bit % kWordBits != kWordBits - 1)
        bits &= (std::uint64_t{1} << (bit % kWordBits + 1)) - 1;
      if (bits != 0) return base + word * kWordBits + (kWordBits - 1 - std::countl_zero(bits));
    }
  }
  return -1;
}
