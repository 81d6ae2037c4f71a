// Hashes for indexes of keys that come from outside (documents, libraries, request files,
// scripts, packages): SipHash-1-3 under a key drawn once per process. A fixed hash would let a
// file's author choose keys that all fall into one bucket, so that every lookup walks them all
// (the standard library hashes an integer as itself: ids that are multiples of an index's bucket
// count all share one); without the key its collisions cannot be found. In the lowest layer, so
// that every layer (the script engine among them) hashes with it, and the one shared library
// keeps one key per process.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

std::uint64_t KeyedHash(std::string_view text) noexcept;
// A text of UTF-16 code units, by its units.
std::uint64_t KeyedHash(std::u16string_view text) noexcept;
// Equal for texts that differ only in the case of ASCII letters.
std::uint64_t FoldedKeyedHash(std::string_view text) noexcept;
std::uint64_t KeyedIntegerHash(std::uint64_t value) noexcept;

// The keyed hashes as the hash of a standard unordered container of strings or string views,
// of UTF-16 texts (QString among them), of integers, or of keys of a higher layer that give
// their keyed hash as KeyedHashOf (a GUID).
struct TKeyedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return static_cast<std::size_t>(KeyedHash(text));
  }
  std::size_t operator()(std::u16string_view text) const noexcept {
    return static_cast<std::size_t>(KeyedHash(text));
  }
  template <class Text>
  requires requires(const Text& text) {
    { text.utf16() } -> std::convertible_to<const void*>;
    { text.size() } -> std::convertible_to<std::size_t>;
  }
  std::size_t operator()(const Text& text) const noexcept {
    return (*this)(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size())));
  }
  template <std::integral Integer>
  std::size_t operator()(Integer value) const noexcept {
    return static_cast<std::size_t>(KeyedIntegerHash(static_cast<std::uint64_t>(value)));
  }
  template <class Key>
  requires requires(const Key& key) {
    { KeyedHashOf(key) } -> std::convertible_to<std::uint64_t>;
  }
  std::size_t operator()(const Key& key) const noexcept {
    return static_cast<std::size_t>(KeyedHashOf(key));
  }
};
