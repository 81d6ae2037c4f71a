// Hashes for indexes of keys that come from outside (documents, libraries, request files,
// scripts): SipHash-1-3 under a key drawn once per process. A fixed hash would let a file's
// author choose keys that all fall into one bucket, so that every lookup walks them all; without
// the key its collisions cannot be found. In the lowest layer, so that every layer (the script
// engine among them) hashes with it, and the one shared library keeps one key per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

std::uint64_t KeyedHash(std::string_view text) noexcept;
// Equal for texts that differ only in the case of ASCII letters.
std::uint64_t FoldedKeyedHash(std::string_view text) noexcept;

// KeyedHash as the hash of a standard unordered container of strings or string views.
struct TKeyedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(KeyedHash(text));
  }
};
