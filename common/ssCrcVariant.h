// The CRC-32 of a Variant byte array: apart from ssCrcProcs, so that code which knows no COM
// reaches the checksum without the Variant's headers.
#pragma once

#include <cstdint>

#include "platform/com/Variant.h"

// Continues a CRC-32 over the elements of a Variant byte array, whatever its low bound.
std::uint32_t CrcVariant(std::uint32_t crc, const VARIANT& bytes);
