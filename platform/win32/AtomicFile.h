// Writing a whole file so that a failure leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/FileIo.h"

// Writes a file through a new temporary file beside it (mode 0600 until complete), renamed
// over the target by Commit with the old file's mode or 0644. A writer that goes without
// Commit removes the temporary file, leaving the target as it was. Failures raise EOSError
// naming the file.
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(std::string fileName);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Gathered in a buffer and written in large pieces.
  void Write(std::string_view bytes);
  // The whole content from a descriptor, as CopyFileData copies it (holes stay holes), for a
  // writer that was given nothing to Write. How the copy went is the caller's to judge: it
  // raises nothing.
  FdCopy CopyFrom(int from, std::int64_t size, std::size_t block,
                  const std::function<bool(std::int64_t done)>& step);
  // Flushes the data to the disk and closes the file, so that what can fail for want of room
  // fails here, before anything is put in place.
  void Finish();
  // Finishes the file (when not yet done) and renames it into place.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(int errnoValue);

  std::string FFileName;
  std::string FTempName;
  TFileDescriptor FHandle;
  std::string FBuffer;
  bool FFinished = false;
};

// Files that belong together, such as a page and its images: each is written whole beside its
// target as it is added, and all are put in place only by Commit, in the order added. A set
// that goes without Commit leaves every target as it was.
class TAtomicFileSet {
 public:
  void Add(const std::string& fileName, std::string_view bytes);
  void Commit();

 private:
  std::vector<std::unique_ptr<TAtomicFileWriter>> FFiles;
};

// Writes the bytes to a new temporary file beside `fileName` (mode 0600 until complete, then
// the old file's mode or 0644), flushes it and renames it over `fileName`. Raises EOSError
// naming the file on failure, after removing the temporary file.
void WriteFileAtomically(const std::string& fileName, std::string_view bytes);
