#include "platform/win32/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace {
constexpr std::size_t kFlushSize = 1 << 20;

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
    : FFileName(std::move(fileName)), FTempName(TemporaryNameFor(FFileName)) {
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
  const mode_t mode = ::stat(FFileName.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (::fchmod(FHandle.Get(), mode) != 0 || ::fsync(FHandle.Get()) != 0) Fail(errno);
  if (const int failure = FHandle.Close()) Fail(failure);
  FFinished = true;
}

void TAtomicFileWriter::Commit() {
  Finish();
  if (::rename(FTempName.c_str(), FFileName.c_str()) != 0) Fail(errno);
  FTempName.clear();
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
