// Bit, rotation and rounding routines of the memory unit.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/win32/Types.h"

// The quotient rounded up when there is a remainder.
constexpr std::int64_t DivCeil64(std::int64_t value, std::int64_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}
// Value when it is a multiple of Step, else the next multiple above it.
constexpr std::int64_t RoundUpTo(std::int64_t value, std::int64_t step) {
  return DivCeil64(value, step) * step;
}

// Rotations within the width; N runs from 0 to the width minus one (the 32-bit forms take it
// modulo 32).
constexpr std::int64_t RorInt64(std::int64_t value, int n) {
  return static_cast<std::int64_t>(std::rotr(static_cast<std::uint64_t>(value), n));
}
constexpr std::int64_t RolInt64(std::int64_t value, int n) {
  return static_cast<std::int64_t>(std::rotl(static_cast<std::uint64_t>(value), n));
}
constexpr std::uint32_t Ror32(std::uint32_t value, int n) { return std::rotr(value, n % 32); }
constexpr std::uint32_t Rol32(std::uint32_t value, int n) { return std::rotl(value, n % 32); }
constexpr std::uint16_t Ror16(std::uint16_t value, int n) { return std::rotr(value, n); }
constexpr std::uint16_t Rol16(std::uint16_t value, int n) { return std::rotl(value, n); }
constexpr std::uint8_t Ror8(std::uint8_t value, int n) { return std::rotr(value, n); }
constexpr std::uint8_t Rol8(std::uint8_t value, int n) { return std::rotl(value, n); }

// The four bytes of a 32-bit value, lowest first.
constexpr void SplitDWord(std::uint32_t value, std::uint8_t& b0, std::uint8_t& b1, std::uint8_t& b2,
                          std::uint8_t& b3) {
  b0 = static_cast<std::uint8_t>(value);
  b1 = static_cast<std::uint8_t>(value >> 8);
  b2 = static_cast<std::uint8_t>(value >> 16);
  b3 = static_cast<std::uint8_t>(value >> 24);
}

constexpr std::int64_t WithBitInt64(std::int64_t value, int n) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) | (std::uint64_t{1} << n));
}
constexpr std::uint32_t WithBitDWord(std::uint32_t value, int n) {
  return value | (std::uint32_t{1} << n);
}
constexpr std::uint16_t WithBitWord(std::uint16_t value, int n) {
  return static_cast<std::uint16_t>(value | (1u << n));
}
constexpr std::uint8_t WithBitByte(std::uint8_t value, int n) {
  return static_cast<std::uint8_t>(value | (1u << n));
}
constexpr void SetBitInt64(std::int64_t& value, int n) { value = WithBitInt64(value, n); }
constexpr void SetBitDWord(std::uint32_t& value, int n) { value = WithBitDWord(value, n); }
constexpr std::uint16_t SetBitWord(std::uint16_t& value, int n) {
  return value = WithBitWord(value, n);
}
constexpr std::uint8_t SetBitByte(std::uint8_t& value, int n) {
  return value = WithBitByte(value, n);
}

class TCustomMemory;

// Little-endian reads at a byte offset from the start of a memory block. GetByte leaves the
// offset to the caller; the others refuse an offset whose value would not lie inside.
BYTE GetByte(const TCustomMemory& memory, int offset);
WORD GetWord(const TCustomMemory& memory, int offset);
DWORD GetDWord(const TCustomMemory& memory, int offset);
