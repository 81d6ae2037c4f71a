#include "platform/win32/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

TAtomicFileWriter::TAtomicFileWriter(std::string fileName)
    : FFileName(std::move(fileName)), FTemp(FFileName + ".XXXXXX") {
  FFd = ::mkstemp(FTemp.data());
  if (FFd < 0) Fail(errno);
}

TAtomicFileWriter::~TAtomicFileWriter() {
  if (FFd < 0) return;
  ::close(FFd);
  ::unlink(FTemp.c_str());
}

void TAtomicFileWriter::Fail(int errnoValue) {
  if (FFd >= 0) {
    ::close(FFd);
    ::unlink(FTemp.c_str());
    FFd = -1;
  }
  const DWORD code = Win32ErrorFromErrno(errnoValue);
  throw EOSError(code, "Cannot write file \"" + FFileName + "\": " + SysErrorMessage(code));
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (const int failure = WriteFully(FFd, bytes.data(), bytes.size()).error) Fail(failure);
}

void TAtomicFileWriter::Commit() {
  struct stat old {};
  const mode_t mode = ::stat(FFileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (::fchmod(FFd, mode) != 0 || ::fsync(FFd) != 0) Fail(errno);
  const int fd = FFd;
  FFd = -1;
  if (::close(fd) != 0 || ::rename(FTemp.c_str(), FFileName.c_str()) != 0) {
    const int failure = errno;
    ::unlink(FTemp.c_str());
    Fail(failure);
  }
}

void WriteFileAtomically(const std::string& fileName, std::string_view bytes) {
  TAtomicFileWriter writer(fileName);
  writer.Write(bytes);
  writer.Commit();
}
