#include "platform/win32/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace {
constexpr std::size_t kFlushSize = 1 << 20;
}  // namespace

TAtomicFileWriter::TAtomicFileWriter(std::string fileName)
    : FFileName(std::move(fileName)), FTempName(FFileName + ".XXXXXX") {
  FHandle = TFileDescriptor(::mkstemp(FTempName.data()));
  if (!FHandle.Valid()) {
    FTempName.clear();
    Fail(errno);
  }
}

TAtomicFileWriter::~TAtomicFileWriter() {
  FHandle.Close();
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

void TAtomicFileWriter::Fail(int errnoValue) {
  const DWORD code = Win32ErrorFromErrno(errnoValue);
  throw EOSError(code, "Cannot write file \"" + FFileName + "\": " + SysErrorMessage(code));
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (FBuffer.size() + bytes.size() > kFlushSize) Flush();
  if (bytes.size() >= kFlushSize) {
    if (const int failure = WriteFully(FHandle.Get(), bytes.data(), bytes.size()).error)
      Fail(failure);
    return;
  }
  FBuffer.append(bytes);
}

void TAtomicFileWriter::Flush() {
  if (FBuffer.empty()) return;
  if (const int failure = WriteFully(FHandle.Get(), FBuffer.data(), FBuffer.size()).error)
    Fail(failure);
  FBuffer.clear();
}

void TAtomicFileWriter::Commit() {
  Flush();
  struct stat old {};
  const mode_t mode = ::stat(FFileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (::fchmod(FHandle.Get(), mode) != 0 || ::fsync(FHandle.Get()) != 0) Fail(errno);
  if (const int failure = FHandle.Close()) Fail(failure);
  if (::rename(FTempName.c_str(), FFileName.c_str()) != 0) Fail(errno);
  FTempName.clear();
}

void WriteFileAtomically(const std::string& fileName, std::string_view bytes) {
  TAtomicFileWriter file(fileName);
  file.Write(bytes);
  file.Commit();
}
