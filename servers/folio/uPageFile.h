// TPageFile: the temporary file that holds a report's finished pages as page records (a
// little-endian int32 byte length, then the page's text), one after the other. It is created
// exclusively (mode 0600), so two reports never share one, and deleted when the object goes.
// Records are gathered in a write buffer and read back by position through a read-ahead block,
// so that reading the pages in order (an export) takes a few large reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32/FileIo.h"

class TPageFile {
 public:
  // Creates `name`, or, when a file of that name exists already, a new name made from it.
  explicit TPageFile(const std::string& name);
  ~TPageFile();
  TPageFile(const TPageFile&) = delete;
  TPageFile& operator=(const TPageFile&) = delete;

  // The name asked for at creation, and the one the file really has.
  const std::string& RequestedName() const noexcept { return FRequestedName; }
  const std::string& Name() const noexcept { return FName; }

  // Drops every record.
  void Clear();
  // Appends one page record and returns its position.
  std::int64_t Append(std::string_view text);
  // The text of the record at `position`, which Append returned.
  std::string Read(std::int64_t position);

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what) const;
  // The `count` bytes of the file at `position`, from the read-ahead block, which is read anew
  // from there when it does not hold them all.
  const char* Fetch(std::int64_t position, std::size_t count);

  std::string FRequestedName;
  std::string FName;
  TFileDescriptor FHandle;
  std::int64_t FWritten = 0;  // bytes in the file
  std::string FBuffer;        // bytes after them, not written yet
  std::string FReadAhead;     // bytes of the file from FReadStart
  std::int64_t FReadStart = 0;
};
