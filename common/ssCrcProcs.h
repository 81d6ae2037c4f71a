// The standard reflected CRC-32 (polynomial EDB88320h), as zlib and PNG compute it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Continues a CRC-32 over `len` bytes; from 0 it gives the checksum of the buffer, and feeding
// a buffer in pieces, each call starting from the previous result, gives the same value.
std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::size_t len);
// The same over the bytes of a byte array.
std::uint32_t CrcBytes(std::uint32_t crc, const std::vector<std::uint8_t>& bytes);
