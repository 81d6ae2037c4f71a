#include "common/ssCrcProcs.h"

#include <array>

#include "platform/com/SafeArray.h"

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* buffer, std::size_t len) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  // The register is kept complemented between calls, so results chain.
  std::uint32_t c = ~crc;
  for (std::size_t i = 0; i < len; ++i) c = kTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t CrcBytes(std::uint32_t crc, const std::vector<std::uint8_t>& bytes) {
  return UpdateCrc32(crc, bytes.data(), bytes.size());
}

std::uint32_t CrcVariant(std::uint32_t crc, const VARIANT& bytes) {
  if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray)
    throw EVariantError(DISP_E_TYPEMISMATCH, "The value is not a byte array");
  // The element count, not the high bound: an array that starts above 0 holds fewer bytes.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(bytes.parray, 1, &low);
  SafeArrayGetUBound(bytes.parray, 1, &high);
  const std::int64_t count = std::int64_t{high} - low + 1;
  return UpdateCrc32(crc, bytes.parray->pvData, count > 0 ? static_cast<std::size_t>(count) : 0);
}
