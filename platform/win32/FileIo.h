// Whole transfers on a file descriptor: the loops that retry interrupted calls and carry on
// after short reads and writes, for the file, stream and whole-file writers of this layer.
#pragma once

#include <sys/types.h>

#include <cstddef>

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
