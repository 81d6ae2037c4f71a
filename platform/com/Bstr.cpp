#include "platform/com/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Layout of one allocation: a 32-bit byte length, the characters, two zero bytes.
constexpr std::size_t kHeader = sizeof(std::uint32_t);

BSTR AllocBytes(const void* data, std::size_t byteLength) {
  if (byteLength > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + byteLength + 2));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(byteLength);
  std::memcpy(block, &length, kHeader);
  if (data)
    std::memcpy(block + kHeader, data, byteLength);
  else
    std::memset(block + kHeader, 0, byteLength);
  block[kHeader + byteLength] = 0;
  block[kHeader + byteLength + 1] = 0;
  return reinterpret_cast<BSTR>(block + kHeader);
}

unsigned char* BlockOf(BSTR text) { return reinterpret_cast<unsigned char*>(text) - kHeader; }

std::size_t WideLength(LPCOLESTR text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  return text ? SysAllocStringLen(text, static_cast<UINT>(WideLength(text))) : nullptr;
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  return AllocBytes(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT byteLength) { return AllocBytes(bytes, byteLength); }

BOOL SysReAllocString(BSTR* target, LPCOLESTR text) {
  return SysReAllocStringLen(target, text, text ? static_cast<UINT>(WideLength(text)) : 0);
}

BOOL SysReAllocStringLen(BSTR* target, LPCOLESTR text, UINT length) {
  if (!target) return FALSE;
  // The new text may be part of the old string: copy before freeing.
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return FALSE;
  SysFreeString(*target);
  *target = fresh;
  return TRUE;
}

void SysFreeString(BSTR text) {
  if (text) std::free(BlockOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t length;
  std::memcpy(&length, BlockOf(text), kHeader);
  return length;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR AllocBstr(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

BSTR AllocBstrUtf8(std::string_view utf8) { return AllocBstr(Utf8ToUtf16(utf8)); }
