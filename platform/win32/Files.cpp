/*
 * Emulates the Win32 file calls over POSIX ones. CreateFileA wraps a descriptor got through the
 * gate in a FileObject, and FindFirstFileA wraps a sorted, pre-filtered listing in a FileSearch.
 * Both are registered with InsertHandle, and ReadFile, WriteFile and the rest find them again
 * through ReferenceHandle and call their methods. errno values are turned into Win32 codes through
 * PathError, which tells a missing file from a missing folder by looking at the parent. Copies and
 * moves across devices write a temporary file in the target's folder, sync it, then rename it, so
 * the target name never shows a partly written file.
 */
#include "platform/win32/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileGate.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Timing.h"

namespace {

// Set by SetDeviceNamespaceOpener and read once per device-path open; atomic, so setting and
// reading may happen on different threads.
std::atomic<DeviceNamespaceOpener> deviceOpener{nullptr};

// For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives "."; a trailing slash is cut off,
// as "a/b/" gives "a/b".
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Windows tells a missing file in an existing folder from a missing folder.
DWORD MissingPathError(const std::string& path) {
  return IsFolder(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The Win32 code for errno after a call on path.
DWORD PathError(const std::string& path, int error) {
  // ENOENT is split by whether the parent exists: a missing "/tmp/x" with /tmp present gives
  // ERROR_FILE_NOT_FOUND, while "/nope/x" gives ERROR_PATH_NOT_FOUND.
  switch (error) {
    case ENOENT: return MissingPathError(path);
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EISDIR: return ERROR_ACCESS_DENIED;
    default: return Win32ErrorFromErrno(error);
  }
}

// Reads errno when it runs, so it has to come straight after the failing call.
BOOL FailPath(const std::string& path) { return FailWith(PathError(path, errno)); }

// What the find and attribute calls report of one file.
struct FileInfo {
  DWORD attributes = 0;
  FILETIME creation{}, lastAccess{}, lastWrite{};
  ULONGLONG size = 0;
};

FILETIME FromStatx(const struct statx_timestamp& time) {
  return FileTimeFromUnix(time.tv_sec, static_cast<long>(time.tv_nsec));
}

// flags: AT_EMPTY_PATH to ask about fd itself. A dangling symbolic link is described as itself.
bool QueryFileInfo(int fd, const char* path, int flags, const char* name, FileInfo* info) {
  // The second statx, which does not follow links, runs only after ENOENT. A link whose target is
  // missing is therefore described as the link itself, and any other error fails the query with
  // errno set.
  struct statx x {};
  unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(fd, path, flags, mask, &x) != 0 &&
      (errno != ENOENT || statx(fd, path, flags | AT_SYMLINK_NOFOLLOW, mask, &x) != 0)) {
    return false;
  }
  bool folder = S_ISDIR(x.stx_mode);
  // Every file that is not a folder gets ARCHIVE, and READONLY depends only on the owner's write
  // bit.
  info->attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!folder && (x.stx_mode & S_IWUSR) == 0) info->attributes |= FILE_ATTRIBUTE_READONLY;
  // Names starting with a dot are hidden, except "." and "..".
  if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
    info->attributes |= FILE_ATTRIBUTE_HIDDEN;
  }
  info->lastWrite = FromStatx(x.stx_mtime);
  info->lastAccess = FromStatx(x.stx_atime);
  // Where the filesystem gives no birth time, creation reports the last write time.
  info->creation = (x.stx_mask & STATX_BTIME) ? FromStatx(x.stx_btime) : info->lastWrite;
  // Folders report size 0 whatever statx gives.
  info->size = folder ? 0 : x.stx_size;
  return true;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Only ASCII letters are folded; the bytes of multibyte UTF-8 names are compared unchanged.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' and '?' matching with ASCII letters compared without case, as file names are on Windows.
bool MatchesMask(std::string_view mask, std::string_view name) {
  // Makes "*.*" match names without a dot as well.
  if (mask == "*.*") mask = "*";
  std::size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == '?' || FoldCase(mask[m]) == FoldCase(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Orders by the case-folded name and falls back to plain comparison for names that differ only in
// case, giving a total order: "a" comes before "B", and "A" before "a".
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  auto folded = [](const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), FoldCase);
    return out;
  };
  auto fa = folded(a), fb = folded(b);
  return fa != fb ? fa < fb : a < b;
}

// A regular file (or, with FILE_FLAG_BACKUP_SEMANTICS, a folder) opened through CreateFile.
class FileObject : public KernelObject {
 public:
  explicit FileObject(TGateFile fd) : FFd(std::move(fd)) {}
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int Descriptor() const { return FFd.Get(); }

  // ReadFully fills the buffer unless the end comes first, so success with a count below size
  // means the end of the file was reached.
  bool Read(void* buffer, DWORD size, DWORD* transferred) override {
    return Finished(ReadFully(FFd.Get(), buffer, size), transferred);
  }

  bool Write(const void* buffer, DWORD size, DWORD* transferred) override {
    return Finished(WriteFully(FFd.Get(), buffer, size), transferred);
  }

  bool Seek(LONGLONG distance, DWORD method, LONGLONG* newPosition) override {
    // Indexed by FILE_BEGIN, FILE_CURRENT and FILE_END, which the check below bounds.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (method > FILE_END) return FailWith(ERROR_INVALID_PARAMETER);
    off_t position = lseek(FFd.Get(), distance, kWhence[method]);
    if (position < 0)
      return FailWith(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    if (newPosition) *newPosition = position;
    return true;
  }

  bool Size(LONGLONG* size) override {
    struct stat info {};
    if (fstat(FFd.Get(), &info) != 0) return FailFromErrno();
    *size = info.st_size;
    return true;
  }

  bool Flush() override { return fsync(FFd.Get()) == 0 || FailFromErrno(); }

  bool SetEnd() override {
    // Cuts or extends the file to the current position, and leaves the position where it is.
    off_t position = lseek(FFd.Get(), 0, SEEK_CUR);
    return (position >= 0 && ftruncate(FFd.Get(), position) == 0) || FailFromErrno();
  }

 private:
  // transferred is written even when the transfer fails, so the caller sees what moved before the
  // error.
  static bool Finished(FdTransfer transfer, DWORD* transferred) {
    *transferred = static_cast<DWORD>(transfer.done);
    if (transfer.error == 0) return true;
    // A read through a handle opened only for writing, or the reverse.
    return FailWith(transfer.error == EBADF ? ERROR_ACCESS_DENIED
                                            : Win32ErrorFromErrno(transfer.error));
  }

  TGateFile FFd;
};

// A FindFirstFile search: the fitting names of one folder, handed out one by one.
class FileSearch : public KernelObject {
 public:
  FileSearch(std::string folder, std::vector<std::string> names)
      : FFolder(std::move(folder)), FNames(std::move(names)) {}

  // Attributes are read when each entry is handed out, not when the folder is listed, so they are
  // current. FNext moves past an entry before the query, so an entry that has vanished is not
  // tried again.
  bool Next(WIN32_FIND_DATAA* data) {
    while (FNext < FNames.size()) {
      const std::string& name = FNames[FNext++];
      FileInfo info;
      // An entry removed since the listing is passed over.
      if (!QueryFileInfo(AT_FDCWD, (FFolder + "/" + name).c_str(), 0, name.c_str(), &info))
        continue;
      *data = WIN32_FIND_DATAA{};
      data->dwFileAttributes = info.attributes;
      data->ftCreationTime = info.creation;
      data->ftLastAccessTime = info.lastAccess;
      data->ftLastWriteTime = info.lastWrite;
      data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(info.size);
      std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
      return true;
    }
    // Also how FindFirstFileA learns that nothing matched.
    return FailWith(ERROR_NO_MORE_FILES);
  }

 private:
  std::string FFolder;
  std::vector<std::string> FNames;
  std::size_t FNext = 0;
};

// Win32 buffer convention: the length copied, or the size needed including the zero.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  // For example, "abc" with size 3 returns 4 and copies nothing; with size 4 it copies and returns
  // 3.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Opens with O_CREAT, telling whether the file was there already.
TGateFile OpenOrCreate(const char* path, int flags, mode_t mode, bool* existed) {
  // The exclusive create decides existed: EEXIST leads to a plain open, and ENOENT from that means
  // the file vanished in between, so the loop starts over. Any other outcome is returned with
  // existed set by the step that gave it.
  for (;;) {
    TGateFile fd = GateOpen(path, flags | O_CREAT | O_EXCL, mode);
    if (fd.Valid() || fd.Error() != EEXIST) {
      *existed = false;
      return fd;
    }
    fd = GateOpen(path, flags);
    if (fd.Valid() || fd.Error() != ENOENT) {
      *existed = true;
      return fd;
    }
    // Removed between the two calls: try again.
  }
}

// Flushes a folder's entries to the disk, so that a name made in it lasts.
BOOL SyncFolder(const std::string& folder) {
  // The folder is opened only to fsync its entries; the descriptor is closed when entries goes.
  const TFileDescriptor entries(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return (entries.Valid() && fsync(entries.Get()) == 0) || FailPath(folder);
}

// Renames without replacing an existing target (EEXIST when there is one).
int RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the filesystem or kernel lacks RENAME_NOREPLACE; any other error is a
  // real failure.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // The file system cannot do it in one step; link() refuses an existing target as well.
  if (link(from, to) == 0) {
    // Removing the old name completes the move; the link left both names on the same file for a
    // moment.
    unlink(from);
    return 0;
  }
  // link gives EPERM for folders.
  if (errno != EPERM) return -1;
  // Folders cannot be linked: look, then rename.
  struct stat present {};
  if (lstat(to, &present) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

// Returns 0 or the errno value of the failing call.
int CopyContents(int from, int to) {
  // Reads in 64 KiB blocks. A block shorter than the buffer is written and then ends the copy,
  // since ReadFully comes back short only at the end; an empty source writes nothing and returns
  // 0.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const FdTransfer got = ReadFully(from, buffer.data(), buffer.size());
    if (got.error) return got.error;
    if (int error = WriteFully(to, buffer.data(), got.done).error) return error;
    if (got.done < buffer.size()) return 0;  // the end of the source
  }
}

}  // namespace

void SetDeviceNamespaceOpener(DeviceNamespaceOpener opener) { deviceOpener = opener; }

// Matches only the "\\.\" prefix, since rfind from position 0 can find it only at the start.
bool IsDeviceNamespacePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode, void*, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE) {
  if (!fileName || !*fileName) return FailWithInvalidHandle(ERROR_PATH_NOT_FOUND);
  const std::string path = fileName;
  if (IsDeviceNamespacePath(path)) {
    DeviceNamespaceOpener opener = deviceOpener;
    // With no opener registered, device paths fail as if not found.
    if (!opener) return FailWithInvalidHandle(ERROR_FILE_NOT_FOUND);
    return opener(path, access, shareMode, flagsAndAttributes);
  }

  const bool write = (access & GENERIC_WRITE) != 0;
  // GENERIC_WRITE gives O_WRONLY, or O_RDWR when GENERIC_READ is asked too; any other access opens
  // read-only.
  int flags = O_CLOEXEC | (write ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // Truncation waits for the sharing check, so a refused open changes nothing; without write
  // access it has to happen in open() itself.
  const int truncateOnOpen = write ? 0 : O_TRUNC;
  bool existed = false;
  bool truncate = false;
  // Through the gate: a database that a session of this process holds is read through the
  // gate's descriptor of it, and never opened for writing.
  TGateFile opened;
  switch (creation) {
    case CREATE_NEW:
      opened = GateOpen(fileName, flags | O_CREAT | O_EXCL, mode);
      if (opened.Error() == EEXIST) return FailWithInvalidHandle(ERROR_FILE_EXISTS);
      break;
    case CREATE_ALWAYS:
      // O_TRUNC is passed only for read-only opens; a write open of an existing file is truncated
      // below, after the flock check.
      opened = OpenOrCreate(fileName, flags | truncateOnOpen, mode, &existed);
      truncate = existed;
      break;
    // No truncation; an existing file only sets ERROR_ALREADY_EXISTS at the end.
    case OPEN_ALWAYS: opened = OpenOrCreate(fileName, flags, mode, &existed); break;
    case OPEN_EXISTING: opened = GateOpen(fileName, flags); break;
    case TRUNCATE_EXISTING:
      // Truncation needs write access.
      if (!write) return FailWithInvalidHandle(ERROR_INVALID_PARAMETER);
      opened = GateOpen(fileName, flags);
      truncate = true;
      break;
    default: return FailWithInvalidHandle(ERROR_INVALID_PARAMETER);
  }
  // The gate refuses a write open of a held file with EBUSY, reported here as a sharing violation
  // before the general mapping.
  if (opened.Held() && !opened.Valid()) return FailWithInvalidHandle(ERROR_SHARING_VIOLATION);
  if (!opened.Valid()) return FailWithInvalidHandle(PathError(path, opened.Error()));
  const int fd = opened.Get();
  // Read before opened is moved into the FileObject, which owns the descriptor from here on, so
  // each early return below drops it with the object.
  const bool held = opened.Held();
  auto file = std::make_shared<FileObject>(std::move(opened));

  struct stat info {};
  if (fstat(fd, &info) != 0) return FailWithInvalidHandle(Win32ErrorFromErrno(errno));
  // Folders open only with FILE_FLAG_BACKUP_SEMANTICS.
  if (S_ISDIR(info.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    return FailWithInvalidHandle(ERROR_ACCESS_DENIED);
  }
  // Sharing as far as advisory locks carry it: an open that shares nothing excludes every
  // other open through this call, and is refused while another exists.
  if (S_ISREG(info.st_mode) && !held &&
      flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    // A held file is the gate's own descriptor and is never flocked here. EWOULDBLOCK means
    // another open holds a conflicting flock.
    return FailWithInvalidHandle(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION
                                                      : Win32ErrorFromErrno(errno));
  }
  // For a read-only CREATE_ALWAYS open, O_TRUNC has already cut the file, so only write opens are
  // truncated here.
  if (truncate && write && ftruncate(fd, 0) != 0) {
    return FailWithInvalidHandle(Win32ErrorFromErrno(errno));
  }
  // An existing file opened by CREATE_ALWAYS or OPEN_ALWAYS succeeds with ERROR_ALREADY_EXISTS as
  // the last error.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return InsertHandle(std::move(file));
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, void* security, DWORD creation,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) return FailWithInvalidHandle(ERROR_PATH_NOT_FOUND);
  // The wide name is converted to UTF-8 and handed to the narrow call with everything else
  // unchanged.
  std::string path = WideToUtf8(fileName);
  return CreateFileA(path.c_str(), access, shareMode, security, creation, flagsAndAttributes,
                     templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped) {
  // Overlapped I/O is refused; every transfer is synchronous.
  if (overlapped) return FailWith(ERROR_INVALID_PARAMETER);
  if (!buffer && toRead) return FailWith(ERROR_NOACCESS);
  auto object = ReferenceHandle(file);
  if (!object) return FALSE;
  DWORD done = 0;
  bool ok = object->Read(buffer, toRead, &done);
  // The count is reported even on failure, so a partial read is visible.
  if (read) *read = done;
  return ok ? TRUE : FALSE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped) {
  if (overlapped) return FailWith(ERROR_INVALID_PARAMETER);
  if (!buffer && toWrite) return FailWith(ERROR_NOACCESS);
  auto object = ReferenceHandle(file);
  if (!object) return FALSE;
  DWORD done = 0;
  bool ok = object->Write(buffer, toWrite, &done);
  if (written) *written = done;
  return ok ? TRUE : FALSE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod) {
  auto object = ReferenceHandle(file);
  if (!object) return FALSE;
  LONGLONG position = 0;
  if (!object->Seek(distance.QuadPart, moveMethod, &position)) return FALSE;
  if (newPosition) newPosition->QuadPart = position;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod) {
  LARGE_INTEGER move{};
  // A given high word joins the low word into one 64-bit distance, so high 1 and low 0 moves by
  // 4294967296; without it the LONG is sign-extended.
  move.QuadPart =
      distanceHigh
          ? static_cast<LONGLONG>((ULONGLONG(DWORD(*distanceHigh)) << 32) | DWORD(distance))
          : distance;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(file, move, &position, moveMethod)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = position.u.HighPart;
  } else if (position.u.HighPart != 0) {
    // The position does not fit the one value the caller can read.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Success is set as the last error, so a caller can tell a real position of 0xFFFFFFFF from
  // INVALID_SET_FILE_POINTER.
  SetLastError(ERROR_SUCCESS);
  return position.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  if (!size) return FailWith(ERROR_NOACCESS);
  auto object = ReferenceHandle(file);
  if (!object) return FALSE;
  LONGLONG value = 0;
  if (!object->Size(&value)) return FALSE;
  size->QuadPart = value;
  return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  LARGE_INTEGER size{};
  // 0xFFFFFFFF marks failure; the success set below lets a caller tell it from a real low word of
  // that value.
  if (!GetFileSizeEx(file, &size)) return 0xFFFFFFFFu;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = ReferenceHandle(file);
  return object && object->Flush() ? TRUE : FALSE;
}

BOOL SetEndOfFile(HANDLE file) {
  auto object = ReferenceHandle(file);
  return object && object->SetEnd() ? TRUE : FALSE;
}

// Every sector read comes this way: hot, so that its code lies with the handle look-up's.
[[gnu::hot]] BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize,
                                  LPVOID outBuffer, DWORD outSize, LPDWORD bytesReturned,
                                  void* overlapped) {
  // Overlapped requests are refused; the handle's object carries out the control code.
  if (overlapped) return FailWith(ERROR_INVALID_PARAMETER);
  auto object = ReferenceHandle(device);
  if (!object) return FALSE;
  DWORD returned = 0;
  bool ok = object->IoControl(ioControlCode, inBuffer, inSize, outBuffer, outSize, &returned);
  if (bytesReturned) *bytesReturned = returned;
  return ok ? TRUE : FALSE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  auto object = ReferenceHandleAs<FileObject>(file);
  if (!object) return FALSE;
  FileInfo info;
  // AT_EMPTY_PATH with an empty path describes the descriptor itself, and the empty name never
  // gets the hidden attribute.
  if (!QueryFileInfo(object->Descriptor(), "", AT_EMPTY_PATH, "", &info)) return FailFromErrno();
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.lastAccess;
  if (lastWrite) *lastWrite = info.lastWrite;
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess,
                 const FILETIME* lastWrite) {
  auto object = ReferenceHandleAs<FileObject>(file);
  if (!object) return FALSE;
  // Linux keeps no settable creation time; a missing or zero time is left as it is.
  auto toTimespec = [](const FILETIME* time) {
    // UTIME_OMIT leaves that time unchanged.
    timespec result{0, UTIME_OMIT};
    if (time && (time->dwLowDateTime || time->dwHighDateTime)) {
      LONGLONG seconds = 0;
      long nanoseconds = 0;
      FileTimeToUnix(*time, &seconds, &nanoseconds);
      result = timespec{static_cast<time_t>(seconds), nanoseconds};
    }
    return result;
  };
  // futimens takes the access time first, then the modification time.
  const timespec times[2] = {toTimespec(lastAccess), toTimespec(lastWrite)};
  return futimens(object->Descriptor(), times) == 0 || FailFromErrno();
}

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !data) return FailWithInvalidHandle(ERROR_INVALID_PARAMETER);
  std::string text = pattern;
  auto slash = text.find_last_of('/');
  // The pattern is split at its last slash into the folder and the mask.
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : text.substr(0, slash);
  std::string mask = slash == std::string::npos ? text : text.substr(slash + 1);

  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
  if (!listing) {
    return FailWithInvalidHandle(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                     : Win32ErrorFromErrno(errno));
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing.get())) {
    // "." and ".." are listed like any other name when the mask matches them.
    if (MatchesMask(mask, entry->d_name)) names.emplace_back(entry->d_name);
  }
  // readdir gives no fixed order; sorting gives a repeatable order that ignores case.
  std::sort(names.begin(), names.end(), LessIgnoringCase);
  auto search = std::make_shared<FileSearch>(folder, std::move(names));
  // The first entry is handed out before the handle is registered, so a search that matches
  // nothing returns no handle.
  if (!search->Next(data)) return FailWithInvalidHandle(ERROR_FILE_NOT_FOUND);
  return InsertHandle(std::move(search));
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (!data) return FailWith(ERROR_INVALID_PARAMETER);
  auto search = ReferenceHandleAs<FileSearch>(find);
  return search && search->Next(data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
  // Only a search handle is closed this way; any other handle fails.
  if (!ReferenceHandleAs<FileSearch>(find)) return FALSE;
  return CloseHandle(find);
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
  if (!path) return FailWith(ERROR_PATH_NOT_FOUND);
  if (mkdir(path, 0777) == 0) return TRUE;
  // ENOENT here means a missing parent folder, never a missing new name.
  return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : PathError(path, errno));
}

BOOL RemoveDirectoryA(LPCSTR path) {
  if (!path) return FailWith(ERROR_PATH_NOT_FOUND);
  if (rmdir(path) == 0) return TRUE;
  switch (errno) {
    // The path names something other than a folder.
    case ENOTDIR: return FailWith(ERROR_DIRECTORY);
    case EEXIST:
    case ENOTEMPTY: return FailWith(ERROR_DIR_NOT_EMPTY);
    default: return FailPath(path);
  }
}

BOOL DeleteFileA(LPCSTR path) {
  if (!path) return FailWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (lstat(path, &info) != 0) return FailPath(path);
  // Folders, and regular files without the owner's write bit (read-only as GetFileAttributes shows
  // it), are refused before unlink is tried.
  if (S_ISDIR(info.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
  if (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) return FailWith(ERROR_ACCESS_DENIED);
  return unlink(path) == 0 || FailPath(path);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags) {
  if (!existing || !target) return FailWith(ERROR_INVALID_PARAMETER);
  struct stat source {};
  if (lstat(existing, &source) != 0) return FailPath(existing);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // Replacing a folder is refused.
  if (replace && IsFolder(target)) return FailWith(ERROR_ACCESS_DENIED);
  // With replace, rename swaps the target in one step; otherwise an existing target fails with
  // EEXIST.
  int result = replace ? rename(existing, target) : RenameNoReplace(existing, target);
  if (result == 0) return TRUE;
  if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
  if (errno == EXDEV) {
    // Only regular files are copied across devices.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode)) {
      return FailWith(ERROR_NOT_SAME_DEVICE);
    }
    // The copy and its name are on the disk before the source goes: a crash between the two
    // leaves both, never neither.
    return CopyFileA(existing, target, !replace) && SyncFolder(ParentOf(target)) &&
           DeleteFileA(existing);
  }
  return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
}

BOOL MoveFileA(LPCSTR existing, LPCSTR target) {
  return MoveFileExA(existing, target, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (!existing || !target) return FailWith(ERROR_INVALID_PARAMETER);
  // Through the gate, so a database that a session holds is read through the gate's descriptor of
  // it.
  const TGateFile from = GateOpen(existing, O_RDONLY | O_CLOEXEC);
  if (!from.Valid()) {
    errno = from.Error();
    return FailPath(existing);
  }
  struct stat source {};
  if (fstat(from.Get(), &source) != 0) return FailFromErrno();
  if (S_ISDIR(source.st_mode)) return FailWith(ERROR_ACCESS_DENIED);

  struct stat present {};
  // stat follows links, so a link to a folder or a read-only file is refused like the file itself.
  if (stat(target, &present) == 0) {
    if (failIfExists) return FailWith(ERROR_FILE_EXISTS);
    if (S_ISDIR(present.st_mode) || (present.st_mode & S_IWUSR) == 0) {
      return FailWith(ERROR_ACCESS_DENIED);
    }
  }

  // The temporary file lies in the target's folder, so the final rename stays on one filesystem
  // and never crosses devices.
  std::string temporary = ParentOf(target) + "/.~copy-XXXXXX";
  TFileDescriptor to(mkostemp(temporary.data(), O_CLOEXEC));
  if (!to.Valid())
    return FailWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
  // Times and mode come from the source's fstat taken before the copy.
  const timespec times[2] = {source.st_atim, source.st_mtim};
  int error = CopyContents(from.Get(), to.Get());
  // All permission bits, setuid, setgid and sticky included, are copied.
  if (!error && fchmod(to.Get(), source.st_mode & 07777) != 0) error = errno;
  if (!error && futimens(to.Get(), times) != 0) error = errno;
  if (!error && fsync(to.Get()) != 0) error = errno;
  // A failing close counts as a failed copy, since data may be lost there.
  if (const int closing = to.Close(); closing != 0 && !error) error = closing;
  if (!error) {
    // Without replacing, a target made since the stat check still fails with EEXIST.
    int renamed = failIfExists ? RenameNoReplace(temporary.c_str(), target)
                               : rename(temporary.c_str(), target);
    if (renamed == 0) return TRUE;
    error = errno;
  }
  // The temporary file is removed after any failure, so only a complete copy ever takes the target
  // name.
  unlink(temporary.c_str());
  return FailWith(error == EEXIST ? ERROR_FILE_EXISTS : Win32ErrorFromErrno(error));
}

DWORD GetFileAttributesA(LPCSTR path) {
  FileInfo info;
  if (!path || !QueryFileInfo(AT_FDCWD, path, 0, BaseName(path), &info)) {
    // errno is consulted only when QueryFileInfo was called and failed.
    SetLastError(path ? PathError(path, errno) : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

BOOL GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (!path || !information || level != GetFileExInfoStandard) {
    return FailWith(ERROR_INVALID_PARAMETER);
  }
  FileInfo info;
  if (!QueryFileInfo(AT_FDCWD, path, 0, BaseName(path), &info)) return FailPath(path);
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.lastAccess;
  data->ftLastWriteTime = info.lastWrite;
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size);
  return TRUE;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  if (!path) return FailWith(ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (stat(path, &info) != 0) return FailPath(path);
  // Read-only on a folder would stop files being made in it, which Windows does not do.
  if (!S_ISREG(info.st_mode)) return TRUE;
  // Setting read-only clears every write bit, and clearing it adds only the owner's: 0644 becomes
  // 0444, and 0444 becomes 0644.
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (info.st_mode & ~mode_t{0222})
                                                       : (info.st_mode | S_IWUSR);
  // Nothing is changed when the mode is already right.
  if (mode == info.st_mode) return TRUE;
  return chmod(path, mode & 07777) == 0 || FailPath(path);
}

DWORD GetTempPathA(DWORD bufferSize, LPSTR buffer) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder && *folder ? folder : "/tmp";
  // Always ends with a slash, as Windows callers expect from this call.
  if (path.back() != '/') path += '/';
  return CopyOut(path, buffer, bufferSize);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut("/usr/lib", buffer, size); }

DWORD GetCurrentDirectoryA(DWORD bufferSize, LPSTR buffer) {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) {
    SetLastError(Win32ErrorFromErrno(error.value()));
    return 0;
  }
  return CopyOut(path.string(), buffer, bufferSize);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path) return FailWith(ERROR_PATH_NOT_FOUND);
  if (chdir(path) == 0) return TRUE;
  return FailWith(errno == ENOTDIR && IsFolder(ParentOf(path)) ? ERROR_DIRECTORY
                                                               : PathError(path, errno));
}

// The name is the folder, at most three characters of the prefix, four hex digits and ".TMP".
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR target) {
  auto fail = [](DWORD code) -> UINT {
    SetLastError(code);
    return 0;
  };
  if (!folder || !target) return fail(ERROR_INVALID_PARAMETER);
  std::string base = *folder ? folder : ".";
  if (base.back() != '/') base += '/';
  base.append(prefix ? prefix : "", 0, prefix ? std::min<std::size_t>(std::strlen(prefix), 3) : 0);
  auto nameFor = [&](UINT number) {
    char digits[8];
    // Only the low 16 bits are used: 0x1234A gives "234A".
    std::snprintf(digits, sizeof digits, "%.4X", number & 0xFFFF);
    return base + digits + ".TMP";
  };
  auto deliver = [&](const std::string& name, UINT number) -> UINT {
    if (name.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(target, name.c_str(), name.size() + 1);
    return number;
  };
  // A unique number that is not 0 only builds the name; no file is made.
  if (unique != 0) return deliver(nameFor(unique), unique & 0xFFFF);

  std::random_device random;
  // A random start spreads callers over the 65535 usable numbers.
  const UINT start = random() & 0xFFFF;
  for (UINT step = 0; step < 0x10000; ++step) {
    UINT number = (start + step) & 0xFFFF;
    // 0 is skipped, since a return of 0 means failure.
    if (number == 0) continue;
    std::string name = nameFor(number);
    const TFileDescriptor created(
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (created.Valid()) {
      UINT delivered = deliver(name, number);
      // A name too long to return is removed again, so no file is left behind.
      if (!delivered) unlink(name.c_str());
      return delivered;
    }
    if (errno != EEXIST) {
      // ENOENT or ENOTDIR means the folder itself is missing.
      return fail(errno == ENOENT || errno == ENOTDIR ? ERROR_DIRECTORY
                                                      : Win32ErrorFromErrno(errno));
    }
  }
  // Every number from 1 to 0xFFFF is already taken in this folder.
  return fail(ERROR_FILE_EXISTS);
}
