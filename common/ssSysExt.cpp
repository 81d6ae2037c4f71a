/*
 * Provides file-system utilities: matching names against semicolon-separated wildcard masks,
 * walking folder trees with TFileFinder and subclasses that collect, delete or copy the entries
 * found, copying a file with progress callbacks, creating or locating folders, and reading a
 * module's version resource. TFileFinder::Find compiles the mask, then ScanDir recurses and calls
 * the virtual FoundItem for each accepted entry; a false return from FoundItem stops the whole
 * walk. TCopyFinder first gathers every entry into FList and copies only after the walk has ended,
 * so it never walks a tree while changing it. The version helpers read the resource block once and
 * then query it through its first translation entry.
 */
#include "common/ssSysExt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/ssDesktop.h"
#include "common/ssStrProcs.h"
#include "common/ssStrProcsExt.h"
#include "common/ssStream64.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Errors.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Shell.h"

namespace {

// Block size passed to CopyFrom by CopyFileProgress.
constexpr std::size_t CopyBlockSize = 0xC000;

// A path whose attributes cannot be queried counts as no folder.
bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Errors go into `error` instead of being thrown, so a path that cannot be queried is treated as
// no link.
bool IsSymbolicLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error));
}

// "<system message> <path>" for a failed call on path.
std::string FailureText(DWORD code, const std::string& path) {
  return SysErrorMessage(code) + " " + path;
}

// Closes a folder listing when it goes out of scope.
class TFindHandle {
 public:
  explicit TFindHandle(HANDLE handle) : FHandle(handle) {}
  ~TFindHandle() {
    // The INVALID_HANDLE_VALUE left by a failed FindFirstFileA is never passed to FindClose.
    if (Valid()) FindClose(FHandle);
  }
  // Copying is deleted so that each handle is closed exactly once.
  TFindHandle(const TFindHandle&) = delete;
  TFindHandle& operator=(const TFindHandle&) = delete;
  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

// The root's own relative path is empty, so its children are just their names; e.g. "a/b" and
// "c.txt" give "a/b/c.txt".
std::string ChildRelative(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

// --- File masks ------------------------------------------------------------------------------

std::string FileMaskToGrep(const std::string& mask) {
  // '?' becomes '.', each '.' is written as a quoted ".", and a run of '*' collapses to one that
  // also swallows a single following '?'; e.g. "**?.txt" becomes *"."txt.
  std::string pattern;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '*') {
      while (i + 1 < mask.size() && mask[i + 1] == '*') ++i;
      if (i + 1 < mask.size() && mask[i + 1] == '?') ++i;
      pattern += '*';
    } else if (c == '?') {
      pattern += '.';
    } else if (c == '.') {
      pattern += "\".\"";
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Splits on ';', trims each piece and keeps only patterns that compile; empty pieces and invalid
// patterns are dropped silently.
void MakeMaskList(const std::string& masks, TMaskList& list) {
  list.clear();
  std::size_t begin = 0;
  // Looping while begin is at most the size handles the piece after the last ';'; e.g. "*.c; *.h;"
  // yields two masks and skips the trailing empty piece.
  while (begin <= masks.size()) {
    const std::size_t end = std::min(masks.find(';', begin), masks.size());
    const std::string pattern = FileMaskToGrep(Trim(masks.substr(begin, end - begin)));
    if (!pattern.empty()) {
      TSGrep grep = TSGrep::CreatePattern(pattern);
      if (grep.Valid()) list.push_back(std::move(grep));
    }
    begin = end + 1;
  }
}

namespace {

bool AnyMaskFits(TMaskList& masks, const std::string& name) {
  for (TSGrep& mask : masks)
    if (mask.Search(name.data(), static_cast<std::int64_t>(name.size())) == 0) return true;
  return false;
}

// An empty include or "*.*" takes every name without compiling any mask.
bool TakesEveryName(const std::string& include) { return include.empty() || include == "*.*"; }

}  // namespace

// Include masks apply only when they restrict something; exclude masks always apply, and an empty
// exclude builds no mask, so it excludes nothing. MakeMaskList clears the list, so one vector
// serves both passes. Names are matched as given, without FoldText.
bool MatchFileMasks(const std::string& name, const std::string& include,
                    const std::string& exclude) {
  TMaskList masks;
  if (!TakesEveryName(include)) {
    MakeMaskList(include, masks);
    if (!AnyMaskFits(masks, name)) return false;
  }
  MakeMaskList(exclude, masks);
  return !AnyMaskFits(masks, name);
}

// --- Folder walker ---------------------------------------------------------------------------

bool TFileFinder::Find(const std::string& root, const std::string& mask) {
  Mask = mask;
  FTakeAll = TakesEveryName(mask);
  // Masks and, in FitsMasks, names both pass through FoldText, so they are compared in the same
  // folded form. Find returns false only when some FoundItem stopped the walk.
  if (!FTakeAll) MakeMaskList(FoldText(mask), FMasks);
  bool found = false;
  return ScanDir(IncludeBackslash(root), "", true, found);
}

// The base accepts every item and records nothing; subclasses override it to act, returning false
// to stop the walk.
bool TFileFinder::FoundItem(const std::string&, const std::string&, const TSearchRec&) {
  return true;
}

bool TFileFinder::FitsMasks(const std::string& name) {
  return FTakeAll || AnyMaskFits(FMasks, FoldText(name));
}

// `found` reports whether any file below this folder passed the masks, which lets a folder be
// reported only when something inside it matched, unless DirsToo is set.
bool TFileFinder::ScanDir(const std::string& folder, const std::string& relative, bool report,
                          bool& found) {
  found = false;
  WIN32_FIND_DATAA data{};
  // A missing or unreadable folder gives no listing and counts as empty, not as a failure.
  TFindHandle listing(FindFirstFileA((folder + "*.*").c_str(), &data));
  if (!listing.Valid()) return true;
  do {
    TSearchRec item;
    item.Name = data.cFileName;
    // Skips "." and ".." and also every other name starting with a dot; continue goes on to
    // FindNextFileA.
    if (item.Name.empty() || item.Name.front() == '.') continue;
    item.Attr = data.dwFileAttributes;
    // The size arrives as two 32-bit halves; e.g. high 1 and low 16 give 4294967312.
    item.Size = (std::int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    item.Time = data.ftLastWriteTime;
    // A link is an entry of this folder, not a way out of it.
    if (item.IsDir() && IsSymbolicLink(folder + item.Name)) item.Attr &= ~FILE_ATTRIBUTE_DIRECTORY;

    if (!item.IsDir()) {
      // Masks apply only to files; folders are never filtered by name.
      if (!FitsMasks(item.Name)) continue;
      if (report && !FoundItem(folder, relative, item)) return false;
      found = true;
      continue;
    }
    const std::string subFolder = folder + item.Name + "/";
    const std::string subRelative = ChildRelative(relative, item.Name);
    bool subFound = false;
    // fmNoDescend never enters a subfolder and treats it as found. fmDescendThenReport walks it
    // first, so its contents are reported before the folder itself. Any other mode without DirsToo
    // does a silent pre-scan, with report false, only to learn whether a matching file lies below.
    if (Mode == fmNoDescend) {
      subFound = true;
    } else if (Mode == fmDescendThenReport) {
      if (!ScanDir(subFolder, subRelative, report, subFound)) return false;
    } else if (!DirsToo) {
      if (!ScanDir(subFolder, subRelative, false, subFound)) return false;
    }
    // A folder is reported when something below it matched or DirsToo is set; in fmNoDescend
    // subFound is true, so every folder is reported.
    if ((subFound || DirsToo) && report && !FoundItem(folder, relative, item)) return false;
    // In fmNoDescend the folder's contents are not known, so it does not mark its parent as found.
    if (Mode == fmNoDescend) continue;
    found = found || subFound;
    if (Mode == fmReportThenDescend) {
      bool reported = false;
      // This walk does the reporting after the folder itself, so a copier meets each folder before
      // its files; its found result is discarded.
      if (!ScanDir(subFolder, subRelative, report, reported)) return false;
    }
  } while (FindNextFileA(listing.Get(), &data));
  return true;
}

// --- Collectors and deleting -----------------------------------------------------------------

TStringsFinder::TStringsFinder(TStringLines& lines, bool noDirs, bool relativeNames,
                               DWORD attributes)
    : Lines(lines),
      Attributes(attributes == 0 ? 0xFFFFFFFFu : attributes),
      RelativeNames(relativeNames),
      NoDirs(noDirs) {}

// Clears the caller's list before walking, so it holds only this search's entries; the walk's
// result is ignored.
void TStringsFinder::FindToList(TStringLines& lines, const TStringsFinderData& data) {
  TStringsFinder finder(lines, data.NoDirs, data.RelativeNames,
                        static_cast<DWORD>(data.Attributes));
  finder.Mode = data.Mode;
  finder.DirsToo = data.DirsToo;
  lines.clear();
  finder.Find(data.Root, data.Mask);
}

bool TStringsFinder::FoundItem(const std::string& folder, const std::string& relative,
                               const TSearchRec& item) {
  // Filtered entries still return true so the walk goes on. The attribute test keeps an entry
  // sharing any bit with Attributes, and the constructor turns an Attributes of 0 into all bits
  // set.
  if (NoDirs && item.IsDir()) return true;
  if ((item.Attr & Attributes) == 0) return true;
  // Object holds the entry's attributes; the text is the path relative to the root or the folder
  // as scanned plus the name.
  Lines.push_back({RelativeNames ? ChildRelative(relative, item.Name) : folder + item.Name,
                   static_cast<std::int32_t>(item.Attr)});
  return true;
}

// Children are reported before their folder, so each folder is already empty when RemoveDirectoryA
// reaches it; DirsToo reports every folder, empty or not.
TDelFinder::TDelFinder() {
  Mode = fmDescendThenReport;
  DirsToo = true;
}

bool TDelFinder::FoundItem(const std::string& folder, const std::string&, const TSearchRec& item) {
  const std::string path = folder + item.Name;
  // The first failure raises and ends the walk; whatever was already removed stays removed.
  if (item.IsDir()) {
    if (!RemoveDirectoryA(path.c_str())) {
      const DWORD code = GetLastError();
      throw EOSError(code, FailureText(code, path));
    }
  } else if (!DeleteFileA(path.c_str())) {
    throw EOSError(GetLastError(), "Error delete file - " + path);
  }
  return true;
}

void ClearDir(const std::string& folder) {
  TDelFinder finder;
  finder.Find(folder, "*.*");
}

// The contents go first because RemoveDirectoryA removes only empty folders.
void DeleteDir(const std::string& folder) {
  ClearDir(folder);
  if (!RemoveDirectoryA(folder.c_str())) {
    const DWORD code = GetLastError();
    throw EInOutError(code, FailureText(code, folder));
  }
}

// --- Copy runs -------------------------------------------------------------------------------

TCopyFinder::TCopyFinder(std::string srcRoot, std::string dstRoot)
    : SrcRoot(std::move(srcRoot)), DstRoot(std::move(dstRoot)) {}

bool TCopyFinder::FoundItem(const std::string&, const std::string& relative,
                            const TSearchRec& item) {
  // Only records the entry, with its path relative to the source root so it can be rebuilt under
  // DstRoot later.
  FList.push_back({relative, item.Name, item.IsDir(), item.Size});
  return true;
}

bool TCopyFinder::CopyOne(const std::string& src, const std::string& dst) {
  if (!Move) {
    // A plain copy has no progress callback, and its result is not consulted.
    CopyFileProgress(src, dst, nullptr, nullptr);
    return true;
  }
  // Only reached once replacing an existing file was decided.
  if (!MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    const DWORD code = GetLastError();
    throw EOSError(code, FailureText(code, src));
  }
  return true;
}

// CopyFile treats every answer other than ceRetry and ceAbort as giving up this one file.
int TCopyFinder::OnError(const std::string&, const std::string&, const std::exception&) {
  return ceGoOn;
}

// By default every existing file is overwritten.
int TCopyFinder::AskOverwrite(const std::string&, const std::string&) { return owCopy; }

// Resets the counters, lets Prepare see param, collects the entries, and copies only when Find
// completes. BeginCopy and EndCopy bracket the copy whether it ends normally, by TAbortCopy or by
// another exception. Returns false only when aborted; skipped files show in LeftBehind instead.
bool TCopyFinder::Run(const TCopySettings& settings, std::intptr_t param) {
  DirsToo = settings.DirsToo;
  // Recursing uses fmReportThenDescend so each folder is listed before its contents and
  // EnsureFolder runs before files go into it.
  Mode = settings.Recurse ? fmReportThenDescend : fmNoDescend;
  Move = settings.Move;
  Aborted = false;
  LeftBehind = 0;
  Prepare(param);
  FList.clear();
  if (Find(SrcRoot, settings.Mask)) {
    BeginCopy();
    try {
      CopyEntries();
    } catch (const TAbortCopy&) {
      Aborted = true;
    } catch (...) {
      // The list is dropped before EndCopy, and the exception passes on unchanged.
      FList.clear();
      EndCopy();
      throw;
    }
    EndCopy();
  }
  FList.clear();
  return !Aborted;
}

void TCopyFinder::CopyEntries() {
  // An "all" answer holds for the rest of this run only.
  bool overwriteAll = false;
  bool skipAll = false;
  for (const TCopyEntry& entry : FList) {
    // e.g. root "/s", path "a", name "f" give "/s/a/f"; for entries directly under the root Path
    // is empty and IncludeBackslash keeps the single slash.
    const std::string src = IncludeBackslash(IncludeBackslash(SrcRoot) + entry.Path) + entry.Name;
    const std::string dst = IncludeBackslash(IncludeBackslash(DstRoot) + entry.Path) + entry.Name;
    if (entry.IsDir) {
      EnsureFolder(src, dst);
      continue;
    }
    // A file is copied without asking when its destination is absent or an overwrite-all was
    // given; after a skip-all, existing files are left without asking.
    bool copy = overwriteAll || !Exists(dst);
    if (!copy && !skipAll) {
      // Only the low seven bits of the answer are compared; owCopyAll falls through so it also
      // copies this file.
      switch (AskOverwrite(src, dst) & 0x7F) {
        case owCopyAll: overwriteAll = true; [[fallthrough]];
        case owCopy: copy = true; break;
        case owSkipAll: skipAll = true; break;
        case owCancel: throw TAbortCopy();
        default:  // owSkip, and answers without a meaning keep the existing file
          break;
      }
    }
    if (copy) {
      CopyFile(src, dst);
    } else {
      // LeftBehind counts every file not copied, whether skipped here or given up in CopyFile;
      // CopyDir and MoveDir succeed only when it is zero.
      ++LeftBehind;
      OnSkip(src, dst);
    }
  }
}

// The destination folder must exist or be creatable in an existing parent.
void TCopyFinder::EnsureFolder(const std::string& src, const std::string& dst) {
  const DWORD attributes = GetFileAttributesA(dst.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // A destination that exists as a file gives ERROR_DIRECTORY and raises, as does any query
    // failure other than a missing path; CreateDirectoryA then makes a single level.
    const DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
    if (code != ERROR_FILE_NOT_FOUND) throw EInOutError(code, FailureText(code, dst));
    if (!CreateDirectoryA(dst.c_str(), nullptr)) {
      const DWORD failure = GetLastError();
      throw EOSError(failure, FailureText(failure, dst));
    }
  }
  OnDirCreated(src, dst);
}

// Loops only on ceRetry. TAbortCopy, thrown by CopyOne or caused by ceAbort, passes straight out
// to Run, and only errors derived from std::exception reach OnError.
void TCopyFinder::CopyFile(const std::string& src, const std::string& dst) {
  for (;;) {
    try {
      if (!CopyOne(src, dst)) throw TAbortCopy();
      return;
    } catch (const TAbortCopy&) {
      throw;
    } catch (const std::exception& error) {
      switch (OnError(src, dst, error)) {
        case ceRetry: continue;
        case ceAbort: throw TAbortCopy();
        default: ++LeftBehind; return;
      }
    }
  }
}

namespace {

// A run over everything below src.
TCopySettings TreeSettings(const std::string& src, const std::string& dst, bool move) {
  // Everything below src, empty folders included, with each folder before its contents.
  return {.SrcRoot = src,
          .DstRoot = dst,
          .Mask = "*.*",
          .DirsToo = true,
          .Recurse = true,
          .Move = move};
}

}  // namespace

// True only when the run was not aborted and no file was skipped or given up.
bool CopyDir(const std::string& src, const std::string& dst) {
  TCopyFinder finder(src, dst);
  return finder.Run(TreeSettings(src, dst, false), 0) && finder.LeftBehind == 0;
}

bool MoveDir(const std::string& src, const std::string& dst) {
  TCopyFinder finder(src, dst);
  // The source tree is deleted only after every file moved; DeleteDir then removes the remaining
  // folders and raises if one cannot be removed.
  if (!finder.Run(TreeSettings(src, dst, true), 0) || finder.LeftBehind != 0) return false;
  DeleteDir(src);
  return true;
}

// The callback is called with stage 0 once with dest and the expected size, where false cancels
// before any byte moves; with stage 1 and the bytes done through CopyFrom, where false stops the
// copy; and with stage 2 at the end. Returns false when cancelled or stopped, and raises on open,
// stat or copy errors.
bool CopyFileProgress(const std::string& source, const std::string& dest,
                      const TCopyProgressProc& callback, void* userData) {
  // Opened close-on-exec; errno is mapped to a Win32 code for the message.
  const TFileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.Valid()) {
    throw EFOpenError("Cannot open file \"" + source + "\". " +
                      SysErrorMessage(Win32ErrorFromErrno(errno)));
  }
  struct stat info {};
  if (::fstat(input.Get(), &info) != 0) {
    const DWORD code = Win32ErrorFromErrno(errno);
    throw EInOutError(code, FailureText(code, source));
  }
  // Written beside dest, and in its place only once whole.
  TAtomicFileWriter output(dest);
  // Sizes of regular files are known; anything else is copied until it ends.
  const std::int64_t size = S_ISREG(info.st_mode) ? info.st_size : -1;
  // With no callback the copy always starts; a source of unknown size is announced as size 0.
  const bool started = !callback || callback(dest, 0, userData, std::max<std::int64_t>(size, 0));
  FdCopy copy;
  if (started) {
    copy = output.CopyFrom(input.Get(), size, CopyBlockSize, [&](std::int64_t done) {
      return !callback || callback("", 1, userData, done);
    });
  }
  // The end is reported whatever became of the copy, so that its window goes.
  if (callback) callback("", 2, userData, static_cast<std::int64_t>(copy.lastBlock));
  // A copy error raises after the final report, even when the callback had asked to stop.
  if (copy.error != 0) {
    const DWORD code = Win32ErrorFromErrno(copy.error);
    throw EInOutError(code, FailureText(code, dest));
  }
  // Commit runs only for a copy that started and ran to its end; otherwise the writer is left
  // uncommitted.
  if (!started || copy.stopped) return false;
  output.Commit();
  return true;
}

// --- Folders and the shell -------------------------------------------------------------------

std::string IncludeBackslash(const std::string& path) {
  // Paths here use '/' as separator; e.g. "a" gives "a/", while "a/" and an empty path stay as
  // they are.
  return path.empty() || path.back() == '/' ? path : path + '/';
}

std::u16string IncludeBackslashW(const std::u16string& path) {
  return path.empty() || path.back() == u'/' ? path : path + u'/';
}

// With force, every missing level is created and path is returned; without it, the nearest
// existing folder upward is returned, e.g. "/x" for "/x/y/z" when only "/x" exists. An empty
// result means nothing was found.
std::string FindExistingDir(bool force, const std::string& path) {
  if (path.empty()) return {};
  if (force) {
    // Each missing piece from the top down.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      const std::string piece = path.substr(0, slash);
      if (!piece.empty() && !IsFolder(piece) && !CreateDirectoryA(piece.c_str(), nullptr)) {
        const DWORD code = GetLastError();
        throw EOSError(code, FailureText(code, piece));
      }
      if (slash == std::string::npos) break;
    }
    return path;
  }
  std::string candidate = path;
  while (!candidate.empty()) {
    if (IsFolder(candidate)) return candidate;
    const auto slash = candidate.find_last_of('/');
    if (slash == std::string::npos) break;
    // The parent of "/x" is "/"; if even that is not a folder the search ends.
    candidate = slash == 0 ? std::string("/") : candidate.substr(0, slash);
    if (candidate == "/" && !IsFolder(candidate)) break;
  }
  return {};
}

INT_PTR ShellExec(const std::string& fileName, const std::string&, const std::string& folder, int,
                  const std::string&) {
  // Only fileName and folder are used: 33 when OpenWithDesktop succeeds, SE_ERR_NOASSOC otherwise.
  return OpenWithDesktop(fileName, {}, folder) ? 33 : SE_ERR_NOASSOC;
}

// --- Version resource ------------------------------------------------------------------------

namespace {

// The first translation entry; false when there is none. A block may list several.
bool FirstTranslation(const std::vector<BYTE>& block, WORD& language, WORD& codePage) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return false;
  const auto* words = static_cast<const BYTE*>(value);
  // Each entry is two little-endian words, language then code page, built byte by byte; e.g. bytes
  // 09 04 E4 04 give 0x0409 and 0x04E4.
  language = static_cast<WORD>(words[0] | words[1] << 8);
  codePage = static_cast<WORD>(words[2] | words[3] << 8);
  return true;
}

}  // namespace

// Always yields one line per key in the fixed order; a key that cannot be read gets the system
// message for the last error as its value, so every file gives the same number of lines.
void GetVersionStrings(const std::string& fileName, TStringLines& lines) {
  lines.clear();
  const std::vector<BYTE> block = ReadVersionInfo(fileName);
  std::string folder = VersionStringFolder(block);
  // Without a translation entry a fixed folder path is used, so the lookups still run.
  if (folder.empty()) folder = "\\StringFileInfo\\\\";
  static const char* const keys[] = {
      "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
      "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};
  for (const char* key : keys) {
    std::string text;
    if (!QueryVersionString(block, folder + key, text)) text = SysErrorMessage(GetLastError());
    lines.push_back({std::string(key) + "=" + text, 0});
  }
}

void GetVersionTranslation(const std::string& fileName, WORD& language, WORD& codePage) {
  // ReadVersionInfo raises first when the version size query returns 0.
  if (!FirstTranslation(ReadVersionInfo(fileName), language, codePage))
    throw Exception("Wrong resource version");
}

// Asks for the size first, then fills a buffer of exactly that size; either call failing raises
// with the last OS error.
std::vector<BYTE> ReadVersionInfo(const std::string& fileName) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
  if (size == 0) RaiseLastOSError();
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoA(fileName.c_str(), handle, size, block.data())) RaiseLastOSError();
  return block;
}

std::string VersionStringFolder(const std::vector<BYTE>& block) {
  WORD language = 0;
  WORD codePage = 0;
  if (!FirstTranslation(block, language, codePage)) return {};
  // Nine bytes hold eight hex digits and the terminating zero; e.g. 0x0409 and 0x04E4 give
  // "040904E4".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%04X%04X", language, codePage);
  return std::string("\\StringFileInfo\\") + digits + "\\";
}

bool QueryVersionString(const std::vector<BYTE>& block, const std::string& path,
                        std::string& text) {
  void* value = nullptr;
  UINT length = 0;
  // A failed query or a null value yields false and leaves text untouched.
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || !value) return false;
  // strnlen stops at the first zero within length, so a terminator counted in length is not
  // copied.
  text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
  return true;
}
