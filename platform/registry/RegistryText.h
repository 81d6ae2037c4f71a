// Text helpers of the registry: string data as stored, and the case folding of key and value
// names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Types.h"

namespace registry {

// UTF-16 as the hive stores string data: little-endian code units. An odd trailing byte is dropped.
std::vector<BYTE> Utf16ToBytes(std::u16string_view text);
std::u16string BytesToUtf16(const BYTE* data, std::size_t size);

// The form under which names compare: each character upper-cased (ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic), so "Ключ" and "КЛЮЧ" are one name.
std::string FoldName(std::string_view utf8Name);

}  // namespace registry
