// Writing a whole file so that a failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

// Writes the bytes to a new temporary file beside `fileName` (mode 0600 until complete, then
// the old file's mode or 0644), flushes it and renames it over `fileName`. Raises EOSError
// naming the file on failure, after removing the temporary file.
void WriteFileAtomically(const std::string& fileName, std::string_view bytes);
