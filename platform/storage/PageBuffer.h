// Memory for sector data and requests: page-aligned, which the kernel copies to and from
// fastest, and not filled on allocation, so that a megabyte held for a large transfer costs
// nothing until a transfer touches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace storage {

class PageBuffer {
 public:
  static constexpr std::size_t kPageSize = 4096;

  PageBuffer() = default;
  explicit PageBuffer(std::size_t size) { resize(size); }

  std::uint8_t* data() const noexcept { return FData.get(); }
  std::size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }

  // `size` bytes whose contents are undefined: what the buffer held is not kept. The memory only
  // grows.
  void resize(std::size_t size) {
    if (size > FCapacity) {
      const std::size_t capacity = (size + kPageSize - 1) / kPageSize * kPageSize;
      FData.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kPageSize, capacity)));
      if (!FData) {
        FCapacity = FSize = 0;
        throw std::bad_alloc();
      }
      FCapacity = capacity;
    }
    FSize = size;
  }

 private:
  struct Free {
    void operator()(std::uint8_t* block) const noexcept { std::free(block); }
  };
  std::unique_ptr<std::uint8_t, Free> FData;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
};

}  // namespace storage
