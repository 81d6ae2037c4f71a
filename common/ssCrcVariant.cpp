#include "common/ssCrcVariant.h"

#include "common/ssCrcProcs.h"
#include "common/ssStreams.h"

std::uint32_t CrcVariant(std::uint32_t crc, const VARIANT& bytes) {
  // The element count, not the high bound: an array that starts above 0 holds fewer bytes.
  const auto span = VarByteSpan(bytes);
  if (!span) throw EVariantError(DISP_E_TYPEMISMATCH, "The value is not a byte array");
  return UpdateCrc32(crc, span->data(), span->size());
}
