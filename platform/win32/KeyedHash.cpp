#include "platform/win32/KeyedHash.h"

#include <endian.h>
#include <sys/random.h>
#include <sys/types.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

struct TSipKey {
  std::uint64_t K0;
  std::uint64_t K1;
};

TSipKey DrawSipKey() noexcept {
  TSipKey key{};
  std::byte* out = reinterpret_cast<std::byte*>(&key);
  std::size_t got = 0;
  while (got < sizeof key) {
    const ssize_t read = getrandom(out + got, sizeof key - got, 0);
    if (read > 0)
      got += static_cast<std::size_t>(read);
    else if (errno != EINTR)
      break;
  }
  if (got < sizeof key) {
    // No kernel entropy: a key from the clock and the address space still differs per run.
    key.K0 ^=
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.K1 ^= reinterpret_cast<std::uintptr_t>(&key) * 0x9E3779B97F4A7C15ull;
  }
  return key;
}

const TSipKey& ProcessSipKey() noexcept {
  static const TSipKey key = DrawSipKey();
  return key;
}

class TSipHash13 {
 public:
  explicit TSipHash13(const TSipKey& key) noexcept
      : V0(key.K0 ^ 0x736f6d6570736575ull),
        V1(key.K1 ^ 0x646f72616e646f6dull),
        V2(key.K0 ^ 0x6c7967656e657261ull),
        V3(key.K1 ^ 0x7465646279746573ull) {}

  void Word(std::uint64_t word) noexcept {
    V3 ^= word;
    Round();
    V0 ^= word;
  }
  std::uint64_t Finish(std::uint64_t lastWord) noexcept {
    Word(lastWord);
    V2 ^= 0xff;
    Round();
    Round();
    Round();
    return V0 ^ V1 ^ V2 ^ V3;
  }

 private:
  void Round() noexcept {
    V0 += V1;
    V1 = std::rotl(V1, 13);
    V1 ^= V0;
    V0 = std::rotl(V0, 32);
    V2 += V3;
    V3 = std::rotl(V3, 16);
    V3 ^= V2;
    V0 += V3;
    V3 = std::rotl(V3, 21);
    V3 ^= V0;
    V2 += V1;
    V1 = std::rotl(V1, 17);
    V1 ^= V2;
    V2 = std::rotl(V2, 32);
  }

  std::uint64_t V0, V1, V2, V3;
};

// Eight name bytes (little-endian) with the ASCII letters a-z made upper case, all at once.
std::uint64_t FoldedWord(std::uint64_t bytes) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t low7 = bytes & ~kHigh;
  const std::uint64_t fromA = low7 + kOnes * (0x80 - 'a');      // high bit: at least 'a'
  const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);  // high bit: beyond 'z'
  const std::uint64_t lower = fromA & ~pastZ & ~bytes & kHigh;  // and not a byte above 0x7f
  return bytes - (lower >> 2);                                  // 0x80 >> 2 is 'a' - 'A'
}

// `size` bytes at `data` (the ASCII letters among them made upper case when `Fold`).
template <bool Fold>
std::uint64_t SipHash13(const char* data, std::size_t size) noexcept {
  const auto word = [](std::uint64_t bytes) { return Fold ? FoldedWord(bytes) : bytes; };
  TSipHash13 hash(ProcessSipKey());
  const char* next = data;
  std::size_t left = size;
  for (; left >= 8; left -= 8, next += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, next, 8);
    hash.Word(word(le64toh(bytes)));
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < left; ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(next[i])) << (8 * i);
  return hash.Finish(word(last) | static_cast<std::uint64_t>(size) << 56);
}

}  // namespace

std::uint64_t KeyedHash(std::string_view text) noexcept {
  return SipHash13<false>(text.data(), text.size());
}

std::uint64_t KeyedHash(std::u16string_view text) noexcept {
  return SipHash13<false>(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::uint64_t FoldedKeyedHash(std::string_view text) noexcept {
  return SipHash13<true>(text.data(), text.size());
}

// As KeyedHash of the value's eight bytes, lowest first.
std::uint64_t KeyedIntegerHash(std::uint64_t value) noexcept {
  TSipHash13 hash(ProcessSipKey());
  hash.Word(value);
  return hash.Finish(std::uint64_t{8} << 56);
}
