#include "tools/hexedit/uHexWorkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "common/ssStrProcs.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Files.h"

namespace {

// Moves of an insert or removal and the copies of a load go through blocks of this size, so
// the memory an edit takes does not grow with the data.
constexpr std::size_t kChunkSize = 1 << 20;
// A regular file is read for what it gives; beyond the size it states (none, as most of the
// kernel's files state), up to this many bytes: some of them never end.
constexpr std::int64_t kUnsizedFileLimit = std::int64_t{64} << 20;
constexpr int kNameAttempts = 100;

[[noreturn]] void RaiseErrno(int error, const std::string& what) {
  const DWORD code = Win32ErrorFromErrno(error);
  throw EOSError(code, SysErrorMessage(code) + " " + what);
}

std::string TemporaryFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof buffer, buffer);
  std::string folder(buffer, length > 0 && length < sizeof buffer ? length : 0);
  while (!folder.empty() && static_cast<unsigned char>(folder.back()) <= ' ') folder.pop_back();
  while (!folder.empty() && static_cast<unsigned char>(folder.front()) <= ' ') folder.erase(0, 1);
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void ReadExactly(int fd, void* buffer, std::size_t count, std::int64_t offset,
                 const std::string& name) {
  const FdTransfer transfer = ReadFully(fd, buffer, count, static_cast<off_t>(offset));
  if (transfer.error != 0) RaiseErrno(transfer.error, name);
  if (transfer.done != count) RaiseErrno(EIO, name);
}

void WriteExactly(int fd, const void* data, std::size_t count, std::int64_t offset,
                  const std::string& name) {
  const FdTransfer transfer = WriteFully(fd, data, count, static_cast<off_t>(offset));
  if (transfer.error != 0) RaiseErrno(transfer.error, name);
}

// Closes a descriptor unless released, and removes its file when it has a name.
class TPendingFile {
 public:
  TPendingFile(int fd, std::string name) : FFd(fd), FName(std::move(name)) {}
  ~TPendingFile() {
    if (FFd.Valid() && !FName.empty()) ::unlink(FName.c_str());
  }
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  int Fd() const { return FFd.Get(); }
  const std::string& Name() const { return FName; }
  int Release() { return FFd.Release(); }

 private:
  TFileDescriptor FFd;
  std::string FName;
};

}  // namespace

THexWorkFile::THexWorkFile() : FWindow(kWindowSize) {}

THexWorkFile::~THexWorkFile() { Close(); }

int THexWorkFile::CreateUnique(std::string& fileName) {
  const std::string folder = TemporaryFolder();
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[16];
    std::snprintf(name, sizeof name, "%.8X", static_cast<unsigned>(random()));
    const std::string path = folder + name + ".MPHT";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fileName = path;
      return fd;
    }
    if (errno != EEXIST) RaiseErrno(errno, path);
  }
  RaiseErrno(EEXIST, folder);
}

void THexWorkFile::Adopt(int fd, std::string fileName) {
  Close();
  FFd = TFileDescriptor(fd);
  FFileName = std::move(fileName);
  struct stat info {};
  FSize = ::fstat(FFd.Get(), &info) == 0 ? info.st_size : 0;
}

void THexWorkFile::Open() {
  if (IsOpen()) return;
  std::string name;
  const int fd = CreateUnique(name);
  Adopt(fd, std::move(name));
}

void THexWorkFile::Close() {
  if (FFd.Valid()) ::unlink(FFileName.c_str());
  FFd.Close();
  FFileName.clear();
  FSize = 0;
  InvalidateWindow();
}

void THexWorkFile::CheckOpen() const {
  if (!IsOpen()) throw Exception("The work file is not open");
}

std::size_t THexWorkFile::Read(std::int64_t offset, void* buffer, std::size_t count) {
  if (!IsOpen() || offset < 0 || offset >= FSize || count == 0) return 0;
  count = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(count), FSize - offset));
  const FdTransfer transfer = ReadFully(FFd.Get(), buffer, count, static_cast<off_t>(offset));
  if (transfer.error != 0) RaiseErrno(transfer.error, FFileName);
  return transfer.done;
}

void THexWorkFile::Write(std::int64_t offset, const void* data, std::size_t count) {
  if (count == 0) return;
  Open();
  InvalidateWindow();
  WriteExactly(FFd.Get(), data, count, offset, FFileName);
  FSize = std::max(FSize, offset + static_cast<std::int64_t>(count));
}

void THexWorkFile::WriteByte(std::int64_t offset, BYTE value) {
  CheckOpen();
  WriteExactly(FFd.Get(), &value, 1, offset, FFileName);
  FSize = std::max(FSize, offset + 1);
  if (FWindowStart >= 0 && offset >= FWindowStart && offset < FWindowStart + FWindowLength)
    FWindow[static_cast<std::size_t>(offset - FWindowStart)] = value;
}

void THexWorkFile::Insert(std::int64_t offset, const void* data, std::size_t count) {
  Replace(offset, 0, data, count);
}

void THexWorkFile::Remove(std::int64_t from, std::int64_t to) {
  from = std::clamp<std::int64_t>(from, 0, FSize);
  to = std::clamp<std::int64_t>(to, from, FSize);
  if (from < to) Replace(from, to - from, nullptr, 0);
}

void THexWorkFile::Replace(std::int64_t offset, std::int64_t length, const void* data,
                           std::size_t count) {
  Open();
  if (offset < 0 || length < 0 || offset + length > FSize) throw Exception("Invalid replace range");
  InvalidateWindow();
  const std::int64_t oldSize = FSize;
  const std::int64_t delta = static_cast<std::int64_t>(count) - length;
  if (delta > 0) {
    // Reserving the new end first finds a full disk before any byte has moved.
    const int reserved =
        ::posix_fallocate(FFd.Get(), static_cast<off_t>(oldSize), static_cast<off_t>(delta));
    if (reserved != 0) {
      if (reserved != EOPNOTSUPP && reserved != EINVAL) {
        ::ftruncate(FFd.Get(), static_cast<off_t>(oldSize));
        RaiseErrno(reserved, FFileName);
      }
      if (::ftruncate(FFd.Get(), static_cast<off_t>(oldSize + delta)) != 0)
        RaiseErrno(errno, FFileName);
    }
    FSize = oldSize + delta;
  }
  if (delta != 0) {
    // The tail [offset + length, oldSize) moves by delta, block by block, starting at the end
    // that is not overwritten by the move.
    const std::int64_t tail = offset + length;
    std::vector<BYTE> buffer(
        static_cast<std::size_t>(std::min<std::int64_t>(oldSize - tail, kChunkSize)));
    std::int64_t done = 0;
    while (done < oldSize - tail) {
      const auto block =
          static_cast<std::size_t>(std::min<std::int64_t>(oldSize - tail - done, kChunkSize));
      const std::int64_t from =
          delta > 0 ? oldSize - done - static_cast<std::int64_t>(block) : tail + done;
      ReadExactly(FFd.Get(), buffer.data(), block, from, FFileName);
      WriteExactly(FFd.Get(), buffer.data(), block, from + delta, FFileName);
      done += static_cast<std::int64_t>(block);
    }
    if (delta < 0) {
      if (::ftruncate(FFd.Get(), static_cast<off_t>(oldSize + delta)) != 0)
        RaiseErrno(errno, FFileName);
      FSize = oldSize + delta;
    }
  }
  if (count > 0) WriteExactly(FFd.Get(), data, count, offset, FFileName);
}

const BYTE* THexWorkFile::Window(std::int64_t start, int count, int& available) {
  available = 0;
  if (!IsOpen() || start < 0 || start >= FSize) return nullptr;
  const bool covered =
      FWindowStart >= 0 && FWindowStart <= start && FWindowStart + kWindowSize >= start + count;
  if (!covered) {
    FWindowStart = std::max<std::int64_t>(0, start - kWindowSize / 2);
    FWindowLength = 0;
    const std::size_t read = Read(FWindowStart, FWindow.data(), FWindow.size());
    FWindowLength = static_cast<int>(read);
    FWindowBytesRead += static_cast<std::int64_t>(read);
  }
  const auto at = static_cast<int>(start - FWindowStart);
  available = std::clamp(FWindowLength - at, 0, count);
  return FWindow.data() + at;
}

bool THexWorkFile::LoadFromFile(const std::string& source, const THexCopyProgress& progress,
                                std::int64_t requiredSize) {
  // A FIFO would block, a device could fill the disk with an endless copy.
  const TGateFile from = OpenRegularFile(source);
  const int input = from.Get();
  struct stat info {};
  if (::fstat(input, &info) != 0) RaiseErrno(errno, source);
  const auto refuseSize = [&](const std::string& holds) {
    return Exception("The file \"" + source + "\" holds " + holds + " bytes, the data " +
                     IntToGroupedStr(requiredSize) +
                     " bytes, and its size cannot change: nothing was loaded");
  };
  // Checked on the descriptor that is copied, so the file cannot change size in between.
  if (requiredSize >= 0 && info.st_size != requiredSize)
    throw refuseSize(IntToGroupedStr(info.st_size));
  // What a file states it holds need not be what it gives: the kernel's files state no size
  // (/proc) or a page (/sys), and a file may shrink or grow while it is copied.
  const std::int64_t stated = info.st_size;

  std::string name;
  const int output = CreateUnique(name);
  TPendingFile to(output, name);
  const bool started = !progress || progress(name, 0, stated);
  const auto step = [&](std::int64_t done) { return !progress || progress({}, 1, done); };
  FdCopy copy;
  if (started && stated > 0) {
    // Holes of a sparse source stay holes in the work file.
    copy = CopyFileData(input, output, stated, kChunkSize, step);
  }
  // Then the file is read on from where its bytes ended for what more it gives without waiting,
  // within a bound: a file that has nothing more to give until the kernel has more to say ends
  // there, and one that states no size and has nothing at all is refused rather than holding
  // the editor.
  const std::int64_t bound = requiredSize >= 0 ? requiredSize : stated + kUnsizedFileLimit;
  bool beyondBound = false;
  std::int64_t given = 0;
  if (started && !copy.stopped && copy.error == 0) {
    const std::int64_t at = copy.done;  // short of the stated size when the file has shrunk
    const int flags = ::fcntl(input, F_GETFL);
    if (flags < 0 || ::fcntl(input, F_SETFL, flags | O_NONBLOCK) != 0) RaiseErrno(errno, source);
    if (::lseek(input, static_cast<off_t>(at), SEEK_SET) < 0 ||
        ::lseek(output, static_cast<off_t>(at), SEEK_SET) < 0)
      RaiseErrno(errno, source);
    const FdCopy more = CopyFileData(input, output, -1, kChunkSize, [&](std::int64_t done) {
      beyondBound = at + done > bound;
      return !beyondBound && step(at + done);
    });
    given = at + more.done;
    copy.error = more.error == EAGAIN && (stated > 0 || given > 0) ? 0 : more.error;
    copy.stopped = more.stopped;
    if (more.lastBlock > 0) copy.lastBlock = more.lastBlock;
  }
  // The end is reported whatever became of the copy, so that its window goes.
  if (progress) progress({}, 2, static_cast<std::int64_t>(copy.lastBlock));
  const std::string refused = "Cannot read file \"" + source + "\". It states " +
                              (stated > 0 ? IntToGroupedStr(stated) + " bytes" : "no size") +
                              " and ";
  if (copy.error == EAGAIN)
    throw EOSError(ERROR_BUSY, refused + "has nothing to give without waiting");
  if (copy.error != 0) RaiseErrno(copy.error, source);
  if (beyondBound && requiredSize >= 0) throw refuseSize("more than " + IntToGroupedStr(bound));
  if (beyondBound)
    throw EOSError(ERROR_INVALID_DATA, refused + "gives more than the " + std::to_string(bound) +
                                           " bytes the editor takes");
  if (!started || copy.stopped) return false;
  if (requiredSize >= 0 && given != requiredSize) throw refuseSize(IntToGroupedStr(given));
  Adopt(to.Release(), name);
  return true;
}

void THexWorkFile::LoadFrom(
    const std::function<std::size_t(BYTE* buffer, std::size_t count)>& source) {
  std::string name;
  TPendingFile to(CreateUnique(name), name);
  std::vector<BYTE> buffer(kChunkSize);
  std::int64_t total = 0;
  for (std::size_t read; (read = source(buffer.data(), buffer.size())) > 0;) {
    WriteExactly(to.Fd(), buffer.data(), read, total, name);
    total += static_cast<std::int64_t>(read);
  }
  Adopt(to.Release(), name);
}

void THexWorkFile::ReadAll(const std::function<void(const BYTE* data, std::size_t count)>& sink) {
  std::vector<BYTE> buffer(static_cast<std::size_t>(std::min<std::int64_t>(FSize, kChunkSize)));
  for (std::int64_t offset = 0; offset < FSize;) {
    const std::size_t read = Read(offset, buffer.data(), buffer.size());
    if (read == 0) RaiseErrno(EIO, FFileName);
    sink(buffer.data(), read);
    offset += static_cast<std::int64_t>(read);
  }
}
