/*
 * Implements the descriptor loops, the hole-aware copy and the regular-file readers declared with
 * them. ReadFully and WriteFully retry interrupted calls and short transfers, using read/write
 * when the offset is negative and pread/pwrite otherwise. CopyFileData walks the source's data
 * segments with SEEK_DATA and SEEK_HOLE, reserves each segment in the target, and moves it block
 * by block through CopyBlock. CopyBlock tries copy_file_range first and, once the kernel refuses,
 * uses the memory loops for the rest of that copy. OpenRegularFile opens through the gate and
 * turns blocking reads back on only after fstat shows a regular file; the whole-file readers build
 * on it.
 */
#include "platform/win32/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"

// A read of 0 bytes is the end of the file and stops the loop with error 0, so done below size
// with no error means a short file. For example, size 100 on a 60-byte file gives 60, then 0, and
// the result is {60, 0}. On a failure, done keeps the bytes read before it.
FdTransfer ReadFully(int fd, void* buffer, std::size_t size, off_t offset) {
  FdTransfer result;
  auto* bytes = static_cast<char*>(buffer);
  while (result.done < size) {
    const std::size_t left = size - result.done;
    // Used only by pread: each pass resumes at the first offset plus the bytes already in, so
    // offset 4096 after 1000 bytes reads at 5096.
    const off_t at = offset + static_cast<off_t>(result.done);
    const ssize_t n = offset < 0 ? ::read(fd, bytes + result.done, left)
                                 : ::pread(fd, bytes + result.done, left, at);
    // An interrupted call moved nothing and is simply made again.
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

// Mirrors ReadFully, except that a write returning 0 is an error and not an end, so error is 0
// exactly when done equals size; size 0 moves nothing and succeeds.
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

namespace {

// One block at the same offset of both files; returns the bytes moved or -1 with errno set.
ssize_t CopyBlock(int from, int to, off_t offset, std::size_t length, bool& inKernel,
                  std::vector<char>& buffer) {
  // The kernel copy is given its own copies of the offset, so the descriptors' positions stay as
  // they are and a retry after EINTR starts again at offset.
  while (inKernel) {
    off_t in = offset, out = offset;
    const ssize_t n = ::copy_file_range(from, &in, to, &out, length, 0);
    if (n > 0) return n;
    // Nothing copied: the end of the source, which a read confirms, as some files (of /proc and
    // /sys) give the kernel's copy nothing while they have data.
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Only these errors mean the kernel cannot copy between these two files; any other one is
    // returned as a failure with errno left as the call set it.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    inKernel = false;  // another filesystem or kind of file: through memory
  }
  // The buffer grows to the largest block asked for and is kept across calls in the caller's
  // vector. A short read near the source's end writes only what it got, and a read of 0 returns 0,
  // which the caller takes as the end.
  if (buffer.size() < length) buffer.resize(length);
  const FdTransfer read = ReadFully(from, buffer.data(), length, offset);
  if (read.error != 0) {
    errno = read.error;
    return -1;
  }
  const FdTransfer written = WriteFully(to, buffer.data(), read.done, offset);
  if (written.error != 0) {
    errno = written.error;
    return -1;
  }
  return static_cast<ssize_t>(read.done);
}

}  // namespace

// Failures other than a full disk or quota give 0, so the copy goes on without the reservation
// where the filesystem cannot make one.
int ReserveBlocks(int fd, off_t offset, off_t length) {
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length) == 0) return 0;
  return errno == ENOSPC || errno == EDQUOT ? errno : 0;
}

FdCopy CopyFileData(int from, int to, std::int64_t size, std::size_t block,
                    const std::function<bool(std::int64_t done)>& step) {
  FdCopy result;
  std::vector<char> buffer;
  // Records the progress before asking step, so done is already current when step returns false
  // and stopped is set.
  const auto report = [&](std::int64_t done) {
    result.done = done;
    if (step && !step(done)) result.stopped = true;
    return !result.stopped;
  };
  // Sequential mode uses and moves the descriptors' positions. Because ReadFully comes back short
  // only at the end or on a failure, a block shorter than block ends the copy.
  if (size < 0) {
    buffer.resize(block);
    for (;;) {
      const FdTransfer read = ReadFully(from, buffer.data(), block);
      // What was read before a failure is kept: a file read without waiting gives what it has,
      // then EAGAIN.
      if (read.done > 0) {
        const FdTransfer written = WriteFully(to, buffer.data(), read.done);
        if (written.error != 0) {
          result.error = written.error;
          return result;
        }
        result.lastBlock = read.done;
        if (!report(result.done + static_cast<std::int64_t>(read.done))) return result;
      }
      result.error = read.error;
      if (read.error != 0 || read.done < block) return result;
    }
  }
  // Shared by every block of this copy, so after one refusal the kernel copy is not tried again.
  bool inKernel = true;
  std::int64_t offset = 0, end = size;
  while (offset < end) {
    // SEEK_DATA finds the first byte of data at or after offset; ENXIO means only a hole is left.
    off_t data = ::lseek(from, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) {
        // A hole up to where the source ends, which is before its size when it has shrunk.
        struct stat info {};
        if (::fstat(from, &info) != 0) {
          result.error = errno;
          return result;
        }
        // For example, size 10000, offset 8192 and a source now 9000 bytes long give end 9000; a
        // source that grew past size still ends at 10000.
        end = std::clamp<std::int64_t>(info.st_size, offset, size);
        break;
      }
      data = static_cast<off_t>(offset);  // holes unknown here: everything is data
    }
    // A failing SEEK_HOLE, or a hole beyond size (the source grew), limits the segment to size.
    off_t hole = ::lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = static_cast<off_t>(size);
    // Reserved first, a full disk is found before the segment is copied, and the filesystem
    // writes into blocks it need not allocate on the way (a tenth quicker on ext4).
    if (hole > data) {
      if (const int full = ReserveBlocks(to, data, hole - data)) {
        result.error = full;
        return result;
      }
    }
    for (offset = data; offset < hole;) {
      // Blocks are cut at the hole: data 0, hole 150000 and block 65536 give blocks of 65536,
      // 65536 and 18928.
      const auto length = static_cast<std::size_t>(std::min<std::int64_t>(hole - offset, block));
      const ssize_t moved =
          CopyBlock(from, to, static_cast<off_t>(offset), length, inKernel, buffer);
      if (moved < 0) {
        result.error = errno;
        return result;
      }
      if (moved == 0) {
        end = offset;  // the source ended before its size
        break;
      }
      offset += moved;
      result.lastBlock = static_cast<std::size_t>(moved);
      if (!report(offset)) return result;
    }
    // After an early end, offset moves to hole, which lies beyond the new end, so the outer loop
    // stops.
    offset = hole;
  }
  // Setting the size last keeps trailing holes as holes and also cuts away whatever the target
  // held beyond end.
  if (::ftruncate(to, static_cast<off_t>(end)) != 0) {
    result.error = errno;
    return result;
  }
  // A trailing hole moves no block, so its bytes are reported here. A 1 MiB file with data only in
  // its first 4096 bytes reports 4096 in the loop and 1048576 here.
  if (result.done < end) report(end);
  return result;
}

TFileDescriptor::~TFileDescriptor() {
  if (FFd >= 0) ::close(FFd);
}

// Closes the descriptor held before taking over the other's, and leaves the other at -1; assigning
// an object to itself changes nothing.
TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    if (FFd >= 0) ::close(FFd);
    FFd = other.Release();
  }
  return *this;
}

int TFileDescriptor::Release() noexcept { return std::exchange(FFd, -1); }

int TFileDescriptor::Close() noexcept {
  // Released first, so the object is at -1 whatever close returns.
  const int fd = Release();
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

namespace {

const char* KindOfSpecialFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// The errno value is mapped once, so the exception's code and its message text describe the same
// failure.
[[noreturn]] void RaiseFileError(const std::string& fileName, int error) {
  const DWORD code = Win32ErrorFromErrno(error);
  throw EOSError(code, "Cannot open file \"" + fileName + "\". " + SysErrorMessage(code));
}

}  // namespace

TGateFile OpenRegularFile(const std::string& fileName) {
  TGateFile file = GateOpen(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!file.Valid()) RaiseFileError(fileName, file.Error());
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) RaiseFileError(fileName, errno);
  // Checked on the open descriptor rather than the path, so the check and the later reads concern
  // the same file.
  if (!S_ISREG(info.st_mode))
    throw EOSError(ERROR_ACCESS_DENIED, "Cannot read file \"" + fileName + "\". It is " +
                                            KindOfSpecialFile(info.st_mode) +
                                            ", not a regular file");
  // Reads of a regular file wait for the disk as usual.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  // Cleared only after the file is known to be regular, so an open of a FIFO or device never
  // waits.
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    RaiseFileError(fileName, errno);
  return file;
}

// The size comes from fstat on the open file and is checked against maxSize before room is called,
// so no buffer is asked for a refused file. The read uses pread at offset 0 and leaves the
// descriptor's position alone.
std::size_t ReadRegularFileInto(const std::string& fileName, std::uint64_t maxSize,
                                const std::function<char*(std::size_t size)>& room) {
  const TGateFile file = OpenRegularFile(fileName);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) RaiseFileError(fileName, errno);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > maxSize)
    throw EOSError(ERROR_INVALID_DATA, "Cannot read file \"" + fileName + "\". It holds " +
                                           std::to_string(size) + " bytes, more than the " +
                                           std::to_string(maxSize) + " a reader takes");
  const FdTransfer got = ReadFully(file.Get(), room(static_cast<std::size_t>(size)),
                                   static_cast<std::size_t>(size), 0);
  if (got.error) {
    const DWORD code = Win32ErrorFromErrno(got.error);
    throw EOSError(code, "Cannot read file \"" + fileName + "\". " + SysErrorMessage(code));
  }
  // A result below size means the file shrank after fstat; bytes added after fstat are not read.
  return got.done;
}

std::string ReadRegularFile(const std::string& fileName, std::uint64_t maxSize) {
  std::string bytes;
  // room resizes bytes to the stated size, and the outer resize trims it to what was read: 4096
  // stated and 3000 read leaves 3000 bytes.
  bytes.resize(ReadRegularFileInto(fileName, maxSize, [&](std::size_t size) {
    bytes.resize(size);
    return bytes.data();
  }));
  return bytes;
}
