// Copying a stream that a database server hands out (a backup, an export package) into a file
// of this computer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/com/Streams.h"

inline constexpr ULONG kDBCopyChunk = 10240;

// Reads `source` to its end in pieces of kDBCopyChunk bytes, calling `step` after each piece,
// into a temporary file beside `fileName` that replaces it only once everything was written:
// a failed copy leaves no truncated file, and an older file of that name as it was. Failures
// raise. Returns the count of bytes copied.
std::int64_t CopyStreamToFile(IStream& source, const std::string& fileName,
                              const std::function<void()>& step = {});
