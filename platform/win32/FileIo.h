// Whole transfers on a file descriptor: the loops that retry interrupted calls and carry on
// after short reads and writes, for the file, stream and whole-file writers of this layer.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/FileGate.h"

// What a transfer moved, and the errno value that stopped it: 0 when everything moved, or when
// a read met the end of the file first.
struct FdTransfer {
  std::size_t done = 0;
  int error = 0;
};

// With offset -1 the transfer starts at the descriptor's position and moves it; otherwise it
// starts at the offset and leaves the position alone.
FdTransfer ReadFully(int fd, void* buffer, std::size_t size, off_t offset = -1);
FdTransfer WriteFully(int fd, const void* buffer, std::size_t size, off_t offset = -1);

// How a copy between descriptors ended.
struct FdCopy {
  int error = 0;              // the errno value that stopped it; 0 when it ran to its end
  bool stopped = false;       // the step callback asked it to stop
  std::int64_t done = 0;      // the bytes copied, holes included
  std::size_t lastBlock = 0;  // the length of the last block copied
};

// Copies `size` bytes from the start of `from` to `to` at the same offsets, in blocks of at
// most `block` bytes, in the kernel where both files allow it. Only the data of the source is
// copied: its holes are passed over and `to` is set to the copy's size at the end, so that they
// stay holes; the blocks of each piece of data are reserved in `to` before it is copied, so that
// a disk that cannot hold them fails the copy at once. A source that ends before `size` (it
// shrank meanwhile, or states more than it gives) ends the copy where it ends: `to` holds what
// the source held, and `done` tells its size. A negative size copies sequentially until the
// source ends (pipes, devices); what a read got before it failed (EAGAIN of a source read without
// waiting) is copied before the copy ends with the failure. After each block `step` (when given)
// receives the bytes done so far, holes included; false stops.
FdCopy CopyFileData(int from, int to, std::int64_t size, std::size_t block,
                    const std::function<bool(std::int64_t done)>& step);

// Reserves the blocks of [offset, offset + length) of `fd` without changing its size. Gives the
// errno value that says the disk cannot hold them, else 0 (also where the filesystem does not
// reserve).
int ReserveBlocks(int fd, off_t offset, off_t length);

// A descriptor that is closed when it goes.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd = -1) noexcept : FFd(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(other.Release()) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const noexcept { return FFd; }
  bool Valid() const noexcept { return FFd >= 0; }
  int Release() noexcept;
  // Closes it now, for a writer whose data the close may still fail to keep: the errno value
  // of a failing close, else 0.
  int Close() noexcept;

 private:
  int FFd;
};

// Opens a named file for reading, for every reader of a file the user or another program
// names, through the gate (a database that a session of this process holds is read through the
// gate's descriptor of it). The open never waits (a FIFO without a writer would block it for
// ever), and what is not a regular file is refused: a FIFO, a device or a socket can block a read
// or never end. Raises EOSError whose message names the file and the reason.
TGateFile OpenRegularFile(const std::string& fileName);

// The whole of a regular file opened as above; a file larger than `maxSize` bytes is refused
// before anything is read.
std::string ReadRegularFile(const std::string& fileName,
                            std::uint64_t maxSize = std::uint64_t{1} << 31);
// The same into a buffer of the caller's, which `room(size)` gives for the file's size: the
// bytes read, fewer where the file shrank meanwhile.
std::size_t ReadRegularFileInto(const std::string& fileName, std::uint64_t maxSize,
                                const std::function<char*(std::size_t size)>& room);
