#include "servers/folio/uPageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/win32/Errors.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"

namespace {

constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::size_t kReadAheadSize = 1 << 20;

[[noreturn]] void RaiseFileError(const std::string& what, const std::string& name) {
  const DWORD code = Win32ErrorFromErrno(errno);
  throw EOSError(code, what + " \"" + name + "\": " + SysErrorMessage(code));
}

// Opens a new file of that exact name; none, with errno EEXIST, when one is there.
TFileDescriptor CreateExclusive(const std::string& name) {
  return TFileDescriptor(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

void PutInt32(char* at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(bits >> (8 * i));
}

std::int32_t GetInt32(const unsigned char* at) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

TPageFile::TPageFile(const std::string& name) : FRequestedName(name), FName(name) {
  FHandle = CreateExclusive(FName);
  if (!FHandle.Valid() && errno == EEXIST) {
    // Another report (or a file left behind) has the name: take a fresh one beside it.
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    std::string pattern = stem + "_XXXXXX" + extension;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    FHandle =
        TFileDescriptor(::mkostemps(buffer.data(), static_cast<int>(extension.size()), O_CLOEXEC));
    if (FHandle.Valid()) FName = buffer.data();
  }
  if (!FHandle.Valid()) RaiseFileError("Cannot create the page file", name);
}

TPageFile::~TPageFile() {
  ::unlink(FName.c_str());  // a failure leaves only a temporary file behind
}

void TPageFile::Fail(const char* what) const { RaiseFileError(what, FName); }

void TPageFile::Clear() {
  FBuffer.clear();
  FReadAhead.clear();
  if (::ftruncate(FHandle.Get(), 0) != 0) Fail("Cannot empty the page file");
  FWritten = 0;
}

void TPageFile::Flush() {
  std::size_t done = 0;
  while (done < FBuffer.size()) {
    const ssize_t n =
        ::pwrite(FHandle.Get(), FBuffer.data() + done, FBuffer.size() - done, FWritten);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What was written stays; the rest goes, so a later record cannot land on a hole.
      FBuffer.erase(0, done);
      Fail("Cannot write the page file");
    }
    done += static_cast<std::size_t>(n);
    FWritten += n;
  }
  FBuffer.clear();
}

std::int64_t TPageFile::Append(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw Exception("A report page is larger than 2 GB");
  const std::int64_t position = FWritten + static_cast<std::int64_t>(FBuffer.size());
  char header[4];
  PutInt32(header, static_cast<std::int32_t>(text.size()));
  FBuffer.append(header, 4);
  FBuffer.append(text);
  if (FBuffer.size() >= kFlushSize) Flush();
  return position;
}

const char* TPageFile::Fetch(std::int64_t position, std::size_t count) {
  const bool held =
      position >= FReadStart && position + static_cast<std::int64_t>(count) <=
                                    FReadStart + static_cast<std::int64_t>(FReadAhead.size());
  if (!held) {
    // Never past the end: what lies there is not written yet.
    const auto size = static_cast<std::size_t>(
        std::min<std::int64_t>(std::max(count, kReadAheadSize), FWritten - position));
    FReadAhead.resize(size);
    FReadStart = position;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(FHandle.Get(), FReadAhead.data() + done, size - done,
                                position + static_cast<std::int64_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        FReadAhead.clear();
        if (n == 0) errno = EIO;
        Fail("Cannot read the page file");
      }
      done += static_cast<std::size_t>(n);
    }
  }
  return FReadAhead.data() + (position - FReadStart);
}

std::string TPageFile::Read(std::int64_t position) {
  if (!FBuffer.empty()) Flush();
  if (position < 0 || position + 4 > FWritten) {
    errno = EIO;
    Fail("Damaged page record in the page file");
  }
  const std::int32_t length = GetInt32(reinterpret_cast<const unsigned char*>(Fetch(position, 4)));
  if (length < 0 || position + 4 + length > FWritten) {
    errno = EIO;
    Fail("Damaged page record in the page file");
  }
  return std::string(Fetch(position + 4, static_cast<std::size_t>(length)),
                     static_cast<std::size_t>(length));
}
