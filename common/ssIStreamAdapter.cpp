#include "common/ssIStreamAdapter.h"

#include <algorithm>
#include <limits>

#include "platform/com/ErrorInfo.h"

namespace {
constexpr std::size_t kMaxChunk = std::numeric_limits<ULONG>::max();
}

std::size_t TIStreamAdapter::Read(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const auto chunk = static_cast<ULONG>(std::min(count - total, kMaxChunk));
    ULONG read = 0;
    OleCheck(FStream->Read(bytes + total, chunk, &read));
    total += read;
    if (read < chunk) break;
  }
  return total;
}

std::size_t TIStreamAdapter::Write(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t total = 0;
  while (total < count) {
    const auto chunk = static_cast<ULONG>(std::min(count - total, kMaxChunk));
    ULONG written = 0;
    OleCheck(FStream->Write(bytes + total, chunk, &written));
    total += written;
    if (written < chunk) break;
  }
  return total;
}

std::int64_t TIStreamAdapter::Seek(std::int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER move;
  move.QuadPart = offset;
  ULARGE_INTEGER position{};
  OleCheck(FStream->Seek(move, static_cast<DWORD>(origin), &position));
  return static_cast<std::int64_t>(position.QuadPart);
}

void TIStreamAdapter::SetSize(std::int64_t newSize) {
  ULARGE_INTEGER size;
  size.QuadPart = static_cast<ULONGLONG>(newSize);
  FStream->SetSize(size);
}
