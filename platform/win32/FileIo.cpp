#include "platform/win32/FileIo.h"

#include <unistd.h>

#include <cerrno>

FdTransfer ReadFully(int fd, void* buffer, std::size_t size, off_t offset) {
  FdTransfer result;
  auto* bytes = static_cast<char*>(buffer);
  while (result.done < size) {
    const std::size_t left = size - result.done;
    const off_t at = offset + static_cast<off_t>(result.done);
    const ssize_t n = offset < 0 ? ::read(fd, bytes + result.done, left)
                                 : ::pread(fd, bytes + result.done, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.done += static_cast<std::size_t>(n);
  }
  return result;
}

FdTransfer WriteFully(int fd, const void* buffer, std::size_t size, off_t offset) {
  FdTransfer result;
  const auto* bytes = static_cast<const char*>(buffer);
  while (result.done < size) {
    const std::size_t left = size - result.done;
    const off_t at = offset + static_cast<off_t>(result.done);
    const ssize_t n = offset < 0 ? ::write(fd, bytes + result.done, left)
                                 : ::pwrite(fd, bytes + result.done, left, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would never finish.
      result.error = n < 0 ? errno : EIO;
      break;
    }
    result.done += static_cast<std::size_t>(n);
  }
  return result;
}
