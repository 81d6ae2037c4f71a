/*
 * Works with profile folders through open descriptors instead of repeated path lookups.
 * TProfileFolder opens the base and then each piece without following links, and keeps descriptors
 * to the last folder and to its parent. Its file operations and Remove act relative to those
 * descriptors, so a link swapped in along the path later is not followed. A folder's identity is
 * its device and inode pair. FolderIdOf and FolderAndAncestors produce such ids for paths, and
 * Remove uses one to check that a name still names the folder it emptied.
 */
#include "tools/profiles/uProfileFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/win32/Exceptions.h"
#include "platform/win32/FileIo.h"
#include "tools/profiles/uProfiles.h"

namespace {

// Opens read-only, fails unless the target is a directory, and keeps the descriptor from being
// inherited by executed programs.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void RaiseErrno(const std::string& what) {
  throw Exception(what + ": " + std::strerror(errno));
}

TFolderId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

void AddOnce(std::vector<TFolderId>& ids, TFolderId id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The folder open at `folder` and every folder really above it, up to the root.
void AddChain(std::vector<TFolderId>& ids, int folder) {
  // Works on a duplicate, so the caller's descriptor stays open. The walk ends when fstat or the
  // ".." open fails, or when a folder was already seen. At the root, ".." is the root itself, so
  // "/a/b" gives b, a and "/" and then stops.
  for (TFileDescriptor current(dup(folder)); current.Valid();) {
    struct stat info {};
    const bool known = fstat(current.Get(), &info) == 0;
    const bool seen = known && std::find(ids.begin(), ids.end(), IdOf(info)) != ids.end();
    if (known) AddOnce(ids, IdOf(info));
    current = TFileDescriptor(known && !seen ? openat(current.Get(), "..", kFolderFlags) : -1);
  }
}

// Removes everything inside the folder open at `folder`, never following a link.
void RemoveContents(int folder) {
  // Names are collected and the listing closed before anything is removed, so no entry is removed
  // while the stream is still being read.
  std::vector<std::string> names;
  {
    // A duplicate is used because closedir closes the descriptor fdopendir took, and `folder`
    // stays the caller's.
    TFileDescriptor listing(dup(folder));
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(
        listing.Valid() ? fdopendir(listing.Get()) : nullptr, closedir);
    if (!dir) RaiseErrno("Cannot list a folder");
    listing.Release();  // the listing closes it
    while (const dirent* entry = readdir(dir.get()))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    struct stat info {};
    // Examines the entry itself, so a link is removed as a link and its target is left alone.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      RaiseErrno("Cannot examine \"" + name + "\"");
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was replaced by a link after fstatat, and the
      // removal then stops with an error.
      const TFileDescriptor sub(openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW));
      if (!sub.Valid()) RaiseErrno("Cannot open \"" + name + "\"");
      RemoveContents(sub.Get());
    }
    // The first failure raises; entries already removed stay removed.
    if (unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
      RaiseErrno("Cannot remove \"" + name + "\"");
  }
}

}  // namespace

std::optional<TFolderId> FolderIdOf(const std::string& path) {
  struct stat info {};
  // A missing path or one that is not a folder gives no id. stat follows links, so a link to a
  // folder gives the target's id.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return IdOf(info);
}

std::vector<TFolderId> FolderAndAncestors(const std::string& path) {
  std::vector<TFolderId> ids;
  // Search starts at 1, so "/a/b" yields the prefixes "/a" and then "/a/b", and "a/b" yields "a"
  // and then "a/b". Prefixes that cannot be opened are skipped, and an empty path gives an empty
  // list.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    const TFileDescriptor folder(prefix.empty() ? -1 : open(prefix.c_str(), kFolderFlags));
    if (folder.Valid()) AddChain(ids, folder.Get());
    if (end == std::string::npos) break;
  }
  return ids;
}

TProfileFolder::TProfileFolder(const std::string& base, const std::vector<std::string>& pieces) {
  TFileDescriptor current(open(base.c_str(), kFolderFlags));
  // A missing base or a missing piece leaves the object without a folder and raises nothing; other
  // failures raise.
  if (!current.Valid()) {
    if (errno == ENOENT) return;
    RaiseErrno("Cannot open \"" + base + "\"");
  }
  for (const std::string& piece : pieces) {
    if (!IsPlainFolderName(piece)) throw Exception("\"" + piece + "\" is no folder name");
    // With O_NOFOLLOW and O_DIRECTORY, a link or a file on the path fails with ELOOP or ENOTDIR
    // instead of being entered.
    TFileDescriptor next(openat(current.Get(), piece.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!next.Valid()) {
      // errno is saved before the checks and restored so that RaiseErrno reports the open's own
      // error.
      const int error = errno;
      if (error == ENOENT) return;
      if (error == ELOOP || error == ENOTDIR)
        throw Exception("\"" + piece + "\" on its path is a link or no folder");
      errno = error;
      RaiseErrno("Cannot open \"" + piece + "\"");
    }
    // Only the last piece keeps its parent and name. Reaching the throw below therefore means
    // `pieces` was empty.
    if (&piece == &pieces.back()) {
      FParent = std::move(current);
      FFolder = std::move(next);
      FName = piece;
      return;
    }
    current = std::move(next);
  }
  throw Exception("The folder has no name of its own");
}

TFolderId TProfileFolder::Id() const {
  struct stat info {};
  if (fstat(FFolder.Get(), &info) != 0) RaiseErrno("Cannot examine the folder");
  return IdOf(info);
}

bool TProfileFolder::HoldsFile(const std::string& name) const {
  struct stat info {};
  return fstatat(FFolder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

void TProfileFolder::Remove() {
  RemoveContents(FFolder.Get());
  // Only when its name still names the folder that was emptied.
  struct stat info {};
  // The parent's entry is compared with the emptied folder's identity, so a folder renamed or
  // swapped in meanwhile is not removed.
  if (fstatat(FParent.Get(), FName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !(IdOf(info) == Id()))
    throw Exception("The folder \"" + FName + "\" was replaced");
  if (unlinkat(FParent.Get(), FName.c_str(), AT_REMOVEDIR) != 0)
    RaiseErrno("Cannot remove \"" + FName + "\"");
}

bool TProfileFolder::RenameFile(const std::string& from, const std::string& to) const noexcept {
  // Renames within the folder and reports failure as false instead of raising.
  return renameat(FFolder.Get(), from.c_str(), FFolder.Get(), to.c_str()) == 0;
}

void TProfileFolder::DeleteFile(const std::string& name) const noexcept {
  unlinkat(FFolder.Get(), name.c_str(), 0);
}

bool TProfileFolder::CreateEmptyFile(const std::string& name) const noexcept {
  // O_EXCL makes this fail when the name already exists, even as a link. The descriptor is closed
  // at once, and only success is reported.
  return TFileDescriptor(openat(FFolder.Get(), name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644))
      .Valid();
}
