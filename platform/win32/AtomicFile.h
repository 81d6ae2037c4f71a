// Writing a whole file so that a failure leaves the old file as it was.
#pragma once

#include <string>
#include <string_view>

// A file written in pieces to a new temporary file beside it (mode 0600 until complete, then
// the old file's mode or 0644), flushed and renamed over it by Commit. Without a Commit the
// temporary file is removed and the old file stays. Failures raise EOSError naming the file.
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(std::string fileName);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  void Write(std::string_view bytes);
  void Commit();

 private:
  [[noreturn]] void Fail(int errnoValue);

  std::string FFileName;
  std::string FTemp;
  int FFd = -1;
};

// The whole file in one piece through a TAtomicFileWriter.
void WriteFileAtomically(const std::string& fileName, std::string_view bytes);
