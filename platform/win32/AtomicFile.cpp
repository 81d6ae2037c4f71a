#include "platform/win32/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileGate.h"
#include "platform/win32/FileIo.h"

namespace {
constexpr std::size_t kFlushSize = 1 << 20;
// As many links as the kernel follows in one name before it gives up with ELOOP.
constexpr int kMaxLinks = 40;
constexpr char kHeldDatabase[] = " It is a database that this program has open.";

// Follows the symbolic links at the end of `path`, as an open of it would, to the file they
// reach, which need not be there yet. A relative link is read from the link's folder. Gives 0,
// or the errno value that stopped it.
int FollowLinks(std::string& path) {
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
    if (followed == kMaxLinks) return ELOOP;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<std::size_t>(length));
    if (target.empty()) return ENOENT;
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    }
    path = std::move(target);
  }
}

// The target's name with a random ending, its own name shortened where the ending would make
// it longer than a folder entry may be.
std::string TemporaryNameFor(const std::string& fileName) {
  constexpr std::string_view kEnding = ".XXXXXX";
  const std::size_t slash = fileName.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - kEnding.size();
  return fileName.substr(0, nameStart + std::min(fileName.size() - nameStart, room)) +
         std::string(kEnding);
}
}  // namespace

TAtomicFileWriter::TAtomicFileWriter(std::string fileName)
    : FFileName(std::move(fileName)), FTarget(FFileName) {
  if (const int failure = FollowLinks(FTarget)) Fail(failure);
  FTempName = TemporaryNameFor(FTarget);
  FHandle = TFileDescriptor(::mkostemp(FTempName.data(), O_CLOEXEC));
  if (!FHandle.Valid()) {
    FTempName.clear();
    // Nothing can be made in a folder that is not there: the path is what is missing.
    Fail(errno == ENOENT ? ENOTDIR : errno);
  }
}

TAtomicFileWriter::~TAtomicFileWriter() {
  FHandle.Close();
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
}

void TAtomicFileWriter::Fail(int errnoValue, const std::string& more) {
  const DWORD code = Win32ErrorFromErrno(errnoValue);
  throw EOSError(code, "Cannot write file \"" + FFileName + "\": " + SysErrorMessage(code) + more);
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

FdCopy TAtomicFileWriter::CopyFrom(int from, std::int64_t size, std::size_t block,
                                   const std::function<bool(std::int64_t done)>& step) {
  return CopyFileData(from, FHandle.Get(), size, block, step);
}

void TAtomicFileWriter::Flush() {
  if (FBuffer.empty()) return;
  if (const int failure = WriteFully(FHandle.Get(), FBuffer.data(), FBuffer.size()).error)
    Fail(failure);
  FBuffer.clear();
}

void TAtomicFileWriter::Finish() {
  if (FFinished) return;
  Flush();
  struct stat old {};
  const mode_t mode = ::stat(FTarget.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (::fchmod(FHandle.Get(), mode) != 0 || ::fsync(FHandle.Get()) != 0) Fail(errno);
  if (const int failure = FHandle.Close()) Fail(failure);
  FFinished = true;
}

void TAtomicFileWriter::Commit() {
  Finish();
  // A database that a session of this process holds is neither renamed over (the session would
  // go on writing a file no name reaches) nor written in place.
  if (HeldBySession(FTarget)) Fail(EBUSY, kHeldDatabase);
  struct stat present {};
  if (::lstat(FTarget.c_str(), &present) == 0 && S_ISREG(present.st_mode) && present.st_nlink > 1) {
    ReplaceInPlace();
  } else if (::rename(FTempName.c_str(), FTarget.c_str()) != 0) {
    Fail(errno);
  }
  FTempName.clear();
}

void TAtomicFileWriter::ReplaceInPlace() {
  const TFileDescriptor from(::open(FTempName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.Valid()) Fail(errno);
  const TGateFile to = GateOpen(FTarget, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (!to.Valid()) Fail(to.Error(), to.Held() ? kHeldDatabase : "");
  while (::flock(to.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) Fail(errno);
  }
  struct stat content {};
  if (::fstat(from.Get(), &content) != 0) Fail(errno);
  if (const int full = ReserveBlocks(to.Get(), 0, content.st_size)) Fail(full);
  // From here on the file holds some of each content until the end; a failure leaves the whole
  // new one beside it and says where.
  int failure = CopyFileData(from.Get(), to.Get(), -1, kFlushSize, {}).error;
  if (failure == 0 && ::ftruncate(to.Get(), content.st_size) != 0) failure = errno;
  if (failure == 0 && ::fsync(to.Get()) != 0) failure = errno;
  if (failure != 0) {
    const std::string kept = std::exchange(FTempName, {});
    Fail(failure, " The new content is kept whole in \"" + kept + "\".");
  }
  ::unlink(FTempName.c_str());
}

void TAtomicFileSet::Add(const std::string& fileName, std::string_view bytes) {
  auto file = std::make_unique<TAtomicFileWriter>(fileName);
  file->Write(bytes);
  file->Finish();
  FFiles.push_back(std::move(file));
}

void TAtomicFileSet::Commit() {
  for (const auto& file : FFiles) file->Commit();
}

void WriteFileAtomically(const std::string& fileName, std::string_view bytes) {
  TAtomicFileWriter file(fileName);
  file.Write(bytes);
  file.Commit();
}
