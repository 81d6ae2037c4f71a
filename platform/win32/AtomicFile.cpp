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

[[noreturn]] void Fail(const std::string& fileName, int errnoValue) {
  DWORD code = Win32ErrorFromErrno(errnoValue);
  throw EOSError(code, "Cannot write file \"" + fileName + "\": " + SysErrorMessage(code));
}

}  // namespace

void WriteFileAtomically(const std::string& fileName, std::string_view bytes) {
  std::string temp = fileName + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail(fileName, errno);

  struct stat old {};
  mode_t mode = ::stat(fileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  int failure = WriteFully(fd, bytes.data(), bytes.size()).error;
  if (!failure && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure && ::rename(temp.c_str(), fileName.c_str()) != 0) failure = errno;
  if (failure) {
    ::unlink(temp.c_str());
    Fail(fileName, failure);
  }
}
