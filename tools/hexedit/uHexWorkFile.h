// THexWorkFile: the data of one hex grid. The bytes never live in memory as a whole: they are
// the content of a private file in the temporary folder (created exclusively under a random
// name, mode 0600, deleted with the object), read for drawing through one 64 KiB window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/FileIo.h"
#include "platform/win32/Types.h"

// Progress of a file copy: phase 0 once with the target's name and the source's size, phase 1
// after each block with the bytes copied so far, phase 2 at the end with the last block's
// length. A false answer to phase 0 or 1 stops the copy.
using THexCopyProgress =
    std::function<bool(const std::string& name, int phase, std::int64_t value)>;

class THexWorkFile {
 public:
  static constexpr int kWindowSize = 65536;

  THexWorkFile();
  ~THexWorkFile();
  THexWorkFile(const THexWorkFile&) = delete;
  THexWorkFile& operator=(const THexWorkFile&) = delete;

  bool IsOpen() const noexcept { return FFd.Valid(); }
  // The file's path; empty while no file is open.
  const std::string& FileName() const noexcept { return FFileName; }
  // The data size; 0 without a file.
  std::int64_t Size() const noexcept { return FSize; }

  // Creates a new empty file unless one is open. Raises EOSError when the temporary folder
  // refuses it.
  void Open();
  // Closes and deletes the file: the data becomes empty.
  void Close();

  // Reads up to count bytes at offset; returns the count read (less at the end of the data).
  // The window is not used. Failures raise EOSError.
  std::size_t Read(std::int64_t offset, void* buffer, std::size_t count);
  // Writes count bytes at offset (the file grows when they reach past its end) and empties the
  // window. Opens a file when none is open.
  void Write(std::int64_t offset, const void* data, std::size_t count);
  // Writes one byte at an offset inside the data, and into the window when it covers it.
  void WriteByte(std::int64_t offset, BYTE value);
  // Replaces the length bytes at offset by count bytes of data: the tail behind them moves in
  // bounded blocks, never as one block of its whole length. Growing space is reserved before
  // anything moves, so a full disk is reported with the data unchanged. Opens a file when
  // none is open; a range outside the data raises.
  void Replace(std::int64_t offset, std::int64_t length, const void* data, std::size_t count);
  void Insert(std::int64_t offset, const void* data, std::size_t count);
  // Removes [from, to) as far as it lies in the data.
  void Remove(std::int64_t from, std::int64_t to);

  // The window made to cover [start, start + count) when count fits it; returns the address of
  // the byte at start and the count of bytes there (fewer at the end of the data).
  const BYTE* Window(std::int64_t start, int count, int& available);
  void InvalidateWindow() noexcept { FWindowStart = -1; }
  // Bytes read into the window so far (the benchmark counts window loads with it).
  std::int64_t WindowBytesRead() const noexcept { return FWindowBytesRead; }

  // Replaces the data by a copy of the file's content. The copy goes to a new work file that
  // takes the old one's place only when complete: a stopped or failed copy leaves the data as
  // it was. Holes of a sparse source stay holes; a file gives what it has whatever size it
  // states (the kernel's state none or a page), within a bound beyond that size. False when
  // progress stopped it; a source that cannot be read raises EOSError. With a required size
  // (0 or more) a file of another size raises, before anything is copied when it states it.
  bool LoadFromFile(const std::string& source, const THexCopyProgress& progress,
                    std::int64_t requiredSize = -1);
  // Replaces the data by what the source gives until it gives 0 bytes, through a new work
  // file as above.
  void LoadFrom(const std::function<std::size_t(BYTE* buffer, std::size_t count)>& source);
  // Reads the whole data in bounded blocks, handing each to the sink in order.
  void ReadAll(const std::function<void(const BYTE* data, std::size_t count)>& sink);

 private:
  // A new empty file of our own, opened read-write; raises EOSError.
  static int CreateUnique(std::string& fileName);
  void Adopt(int fd, std::string fileName);
  void CheckOpen() const;

  std::string FFileName;
  TFileDescriptor FFd;
  std::int64_t FSize = 0;
  std::vector<BYTE> FWindow;
  std::int64_t FWindowStart = -1;
  int FWindowLength = 0;
  std::int64_t FWindowBytesRead = 0;
};
