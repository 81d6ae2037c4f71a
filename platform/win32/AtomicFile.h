// The one way to write a user's whole file, so that a failure leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/FileIo.h"

// Writes a file through a new temporary file (mode 0600 until complete, never inherited by a
// child program), put in place by Commit with the old file's mode or 0644. A writer that goes
// without Commit removes the temporary file, leaving the file as it was. Failures raise EOSError
// naming the file.
//
// The file written is the one the name reaches: a symbolic link (or a chain of them, relative
// ones read from the link's folder) stays a link, and the file at its end gets the bytes; a
// dangling link gets its file made. The temporary file lies beside that file and is renamed
// over it. A file with other hard links cannot be replaced whole without splitting it from
// them: once the new content is whole and flushed beside it, and the room for it reserved, its
// bytes are replaced where it stands, under an exclusive lock against other writers of this
// kind. Should that be cut off, the failure names the temporary file, which keeps the whole
// new content.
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
  // Finishes the file (when not yet done) and puts it in place.
  void Commit();

 private:
  void Flush();
  void ReplaceInPlace();
  [[noreturn]] void Fail(int errnoValue, const std::string& more = {});

  std::string FFileName;  // as the caller named it, for messages
  std::string FTarget;    // the file that name reaches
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

// Writes the bytes as a TAtomicFileWriter does. Raises EOSError naming the file on failure,
// after removing the temporary file.
void WriteFileAtomically(const std::string& fileName, std::string_view bytes);
