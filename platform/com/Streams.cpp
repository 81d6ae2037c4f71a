/*
 * Implements the COM IStream objects: one over a byte vector in memory and one over an open file
 * descriptor, each keeping its own position and using SeekPosition for the seek arithmetic. A
 * clone starts at the same position and shares the vector or the FileHandle through a shared_ptr,
 * so writes through one are seen by the other while their positions move apart. TComStreamBase
 * supplies CopyTo, which pumps 64 KiB chunks through the virtual Read and the target's Write, and
 * Stat, which learns the size by seeking to the end and then back. SHCreateMemStream and
 * SHCreateStreamOnFileA/W create the streams and hand out the caller's reference.
 */
#include "platform/com/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"

namespace {

// Moves a stream's position as a seek asks and reports it; a seek to before the start or
// beyond any position leaves it.
HRESULT SeekPosition(ULONGLONG& position, LONGLONG size, LARGE_INTEGER move, DWORD origin,
                     ULARGE_INTEGER* newPosition) {
  if (origin > STREAM_SEEK_END) return STG_E_INVALIDFUNCTION;
  const LONGLONG current = static_cast<LONGLONG>(position);
  // SET, CUR and END pick a base of 0, the current position or the size; any origin above
  // STREAM_SEEK_END was refused before this line.
  const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? current : size;
  LONGLONG target;
  // The checked add refuses a target that would wrap LONGLONG as well as one before 0, and
  // position changes only on success. A target past the end is allowed: size 10, move 5 from
  // STREAM_SEEK_END gives 15.
  if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0)
    return STG_E_INVALIDFUNCTION;
  position = static_cast<ULONGLONG>(target);
  if (newPosition) newPosition->QuadPart = position;
  return S_OK;
}

// A memory stream whose vector is shared with its clones while each object keeps its own position.
class TMemoryIStream : public TComStreamBase {
 public:
  explicit TMemoryIStream(std::shared_ptr<std::vector<BYTE>> data, ULONGLONG position = 0)
      : FData(std::move(data)), FPosition(position) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    const ULONGLONG size = FData->size();
    // Reads at most the bytes between the position and the end, and none when the position is at
    // or past the end. For size 10, position 8 and count 4, n is 2 and the result is S_FALSE.
    const ULONG n =
        FPosition >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(count, size - FPosition));
    if (n) std::memcpy(buffer, FData->data() + FPosition, n);
    FPosition += n;
    if (read) *read = n;
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    try {
      // A write past the end first grows the vector, zero-filling any gap left by an earlier seek
      // beyond the end, so the memcpy always has room.
      if (FPosition + count > FData->size()) FData->resize(FPosition + count);
    } catch (const std::exception&) {  // bad_alloc, or length_error after a far seek
      return STG_E_MEDIUMFULL;
    }
    // The copy is skipped for a count of 0, where buffer may be null.
    if (count) std::memcpy(FData->data() + FPosition, buffer, count);
    FPosition += count;
    if (written) *written = count;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    const auto size = static_cast<LONGLONG>(FData->size());
    return SeekPosition(FPosition, size, move, origin, newPosition);
  }
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    try {
      // resize truncates or zero-extends the shared vector; the position is left as it is, even
      // beyond the new size.
      FData->resize(newSize.QuadPart);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    // The clone shares FData and starts at this stream's position; CopyTo stores a new reference
    // in *clone before the temporary ComPtr releases its own.
    return ComPtr<IStream>(MakeComObject<TMemoryIStream>(FData, FPosition).Get()).CopyTo(clone);
  }

 private:
  std::shared_ptr<std::vector<BYTE>> FData;
  ULONGLONG FPosition;
};

// An open file shared by a stream and its clones.
struct FileHandle {
  FileHandle(TGateFile descriptor, std::string fileName)
      : file(std::move(descriptor)), name(std::move(fileName)) {}

  const TGateFile file;
  const std::string name;
};

// Maps errno values for missing paths, refused access and lack of space to their STG_E codes; any
// other errno goes through Win32ErrorFromErrno.
HRESULT ErrnoResult(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EFBIG: return STG_E_MEDIUMFULL;
    default: return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error));
  }
}

class TFileIStream : public TComStreamBase {
 public:
  TFileIStream(std::shared_ptr<FileHandle> file, ULONGLONG position)
      : FFile(std::move(file)), FPosition(position) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    const FdTransfer transfer =
        ReadFully(FFile->file.Get(), buffer, count, static_cast<off_t>(FPosition));
    // On an error the whole read fails and the position does not move, even past bytes that were
    // transferred.
    if (transfer.error) return STG_E_READFAULT;
    FPosition += transfer.done;
    if (read) *read = static_cast<ULONG>(transfer.done);
    return transfer.done < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    const FdTransfer transfer =
        WriteFully(FFile->file.Get(), buffer, count, static_cast<off_t>(FPosition));
    // Unlike Read, a failing write still advances past and reports the bytes written before the
    // error; ENOSPC becomes STG_E_MEDIUMFULL and any other error STG_E_WRITEFAULT.
    FPosition += transfer.done;
    if (written) *written = static_cast<ULONG>(transfer.done);
    if (transfer.error == 0) return S_OK;
    return transfer.error == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    struct stat info {};
    // The size is taken from fstat on every seek, so growth through clones or through Write is
    // always counted for STREAM_SEEK_END.
    if (::fstat(FFile->file.Get(), &info) != 0) return STG_E_SEEKERROR;
    return SeekPosition(FPosition, info.st_size, move, origin, newPosition);
  }
  HRESULT SetSize(ULARGE_INTEGER newSize) override {
    // ftruncate shrinks or extends the file; the position is left as it is.
    return ::ftruncate(FFile->file.Get(), static_cast<off_t>(newSize.QuadPart)) == 0
               ? S_OK
               : ErrnoResult(errno);
  }
  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    return ComPtr<IStream>(MakeComObject<TFileIStream>(FFile, FPosition).Get()).CopyTo(clone);
  }

 protected:
  // Stat reports the name as given when the file was opened, converted to UTF-16.
  std::u16string StatName() const override { return Utf8ToUtf16(FFile->name); }

 private:
  std::shared_ptr<FileHandle> FFile;
  ULONGLONG FPosition;
};

}  // namespace

HRESULT TComStreamBase::CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                               ULARGE_INTEGER* written) {
  if (!target) return STG_E_INVALIDPOINTER;
  std::vector<BYTE> chunk(64 * 1024);
  ULONGLONG totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  while (totalRead < count.QuadPart) {
    const ULONG want =
        static_cast<ULONG>(std::min<ULONGLONG>(chunk.size(), count.QuadPart - totalRead));
    ULONG got = 0;
    hr = Read(chunk.data(), want, &got);
    if (FAILED(hr)) break;
    totalRead += got;
    ULONG put = 0;
    // An empty read writes nothing; totalWritten counts only what the target reported.
    if (got) hr = target->Write(chunk.data(), got, &put);
    totalWritten += put;
    // The loop stops on a failure of either side or on a short read, which means the source
    // reached its end; a short write that succeeds does not stop it.
    if (FAILED(hr) || got < want) break;
  }
  if (read) read->QuadPart = totalRead;
  if (written) written->QuadPart = totalWritten;
  // A short read's S_FALSE ends as S_OK; read and written are filled even when the copy failed.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT TComStreamBase::Stat(STATSTG* stat, DWORD flags) {
  if (!stat) return STG_E_INVALIDPOINTER;
  // Zeroing leaves the fields not set below (times, mode, clsid) at 0 and pwcsName null.
  std::memset(stat, 0, sizeof *stat);
  ULARGE_INTEGER position{}, size{};
  LARGE_INTEGER zero{};
  // Position and size come from the stream's own Seek: the current position is saved, the end is
  // sought for the size, and the saved position is restored so Stat leaves the stream where it
  // was.
  HRESULT hr = Seek(zero, STREAM_SEEK_CUR, &position);
  if (SUCCEEDED(hr)) hr = Seek(zero, STREAM_SEEK_END, &size);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
  Seek(back, STREAM_SEEK_SET, nullptr);
  stat->type = STGTY_STREAM;
  stat->cbSize = size;
  if (!(flags & STATFLAG_NONAME)) {
    const std::u16string name = StatName();
    // A name is allocated only when asked for and not empty; it belongs to the caller, who frees
    // it with CoTaskMemFree.
    if (!name.empty() && !(stat->pwcsName = CoTaskMemAllocString(name))) return E_OUTOFMEMORY;
  }
  return S_OK;
}

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  try {
    auto bytes = std::make_shared<std::vector<BYTE>>();
    // A null pointer or a size of 0 gives an empty stream; otherwise the bytes are copied into a
    // new vector owned by the stream.
    if (data && size) bytes->assign(data, data + size);
    // Detach gives the caller the reference the ComPtr took; out of memory gives null.
    return ComPtr<IStream>(MakeComObject<TMemoryIStream>(std::move(bytes)).Get()).Detach();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HRESULT SHCreateStreamOnFileA(LPCSTR fileName, DWORD mode, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!fileName) return E_INVALIDARG;
  // STGM_READWRITE takes precedence over STGM_WRITE, and without either the file opens read-only.
  int flags = (mode & STGM_READWRITE) ? O_RDWR : (mode & STGM_WRITE) ? O_WRONLY : O_RDONLY;
  if (mode & STGM_CREATE) flags |= O_CREAT | O_TRUNC;
  // Opened without waiting, so that a FIFO cannot block the open, and refused unless it is a
  // regular file: a FIFO or a device has no end to read to. Through the gate: a database that a
  // session of this process holds is read through the gate's descriptor of it, never written.
  TGateFile fd = GateOpen(fileName, flags | O_CLOEXEC | O_NONBLOCK, 0644);
  // A result that the gate holds but that has no valid descriptor is refused with a message in the
  // error info.
  if (fd.Held() && !fd.Valid()) {
    SetErrorInfoText(
        Utf8ToUtf16("\"" + std::string(fileName) + "\" is a database that this program has open"));
    return STG_E_ACCESSDENIED;
  }
  // Other open failures map their errno through ErrnoResult.
  if (!fd.Valid()) return ErrnoResult(fd.Error());
  struct stat status {};
  // A failing fstat is refused the same way as a file that is not regular.
  if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    SetErrorInfoText(Utf8ToUtf16(std::string(fileName) + " is no regular file"));
    return STG_E_ACCESSDENIED;
  }
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  // Once the file is checked and blocking mode is restored, the FileHandle takes the descriptor
  // and the name.
  auto file = std::make_shared<FileHandle>(std::move(fd), fileName);
  // A new file stream always starts at position 0.
  return ComPtr<IStream>(MakeComObject<TFileIStream>(std::move(file), 0).Get()).CopyTo(stream);
}

HRESULT SHCreateStreamOnFileW(LPCWSTR fileName, DWORD mode, IStream** stream) {
  // A null name is refused before conversion; the UTF-8 form goes to the A variant, which does
  // every other check.
  if (!fileName) return E_INVALIDARG;
  return SHCreateStreamOnFileA(Utf16ToUtf8(fileName).c_str(), mode, stream);
}
