#include "tools/profiles/uProfileFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win32/Exceptions.h"
#include "tools/profiles/uProfiles.h"

namespace {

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
  int current = dup(folder);
  while (current >= 0) {
    struct stat info {};
    const bool known = fstat(current, &info) == 0;
    const bool seen = known && std::find(ids.begin(), ids.end(), IdOf(info)) != ids.end();
    if (known) AddOnce(ids, IdOf(info));
    const int parent = known && !seen ? openat(current, "..", kFolderFlags) : -1;
    close(current);
    current = parent;
  }
}

// Removes everything inside the folder open at `folder`, never following a link.
void RemoveContents(int folder) {
  std::vector<std::string> names;
  {
    const int listing = dup(folder);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
      if (listing >= 0) close(listing);
      RaiseErrno("Cannot list a folder");
    }
    while (const dirent* entry = readdir(dir))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    closedir(dir);
  }
  for (const std::string& name : names) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
      RaiseErrno("Cannot examine \"" + name + "\"");
    if (S_ISDIR(info.st_mode)) {
      const int sub = openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW);
      if (sub < 0) RaiseErrno("Cannot open \"" + name + "\"");
      try {
        RemoveContents(sub);
      } catch (...) {
        close(sub);
        throw;
      }
      close(sub);
    }
    if (unlinkat(folder, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
      RaiseErrno("Cannot remove \"" + name + "\"");
  }
}

}  // namespace

std::optional<TFolderId> FolderIdOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return IdOf(info);
}

std::vector<TFolderId> FolderAndAncestors(const std::string& path) {
  std::vector<TFolderId> ids;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    const int folder = prefix.empty() ? -1 : open(prefix.c_str(), kFolderFlags);
    if (folder >= 0) {
      AddChain(ids, folder);
      close(folder);
    }
    if (end == std::string::npos) break;
  }
  return ids;
}

TProfileFolder::TProfileFolder(const std::string& base, const std::vector<std::string>& pieces) {
  int current = open(base.c_str(), kFolderFlags);
  if (current < 0) {
    if (errno == ENOENT) return;
    RaiseErrno("Cannot open \"" + base + "\"");
  }
  for (const std::string& piece : pieces) {
    if (!IsPlainFolderName(piece)) {
      close(current);
      throw Exception("\"" + piece + "\" is no folder name");
    }
    const int next = openat(current, piece.c_str(), kFolderFlags | O_NOFOLLOW);
    if (next < 0) {
      const int error = errno;
      close(current);
      if (error == ENOENT) return;
      if (error == ELOOP || error == ENOTDIR)
        throw Exception("\"" + piece + "\" on its path is a link or no folder");
      errno = error;
      RaiseErrno("Cannot open \"" + piece + "\"");
    }
    if (&piece == &pieces.back()) {
      FParent = current;
      FFolder = next;
      FName = piece;
      return;
    }
    close(current);
    current = next;
  }
  close(current);
  throw Exception("The folder has no name of its own");
}

TProfileFolder::~TProfileFolder() {
  if (FFolder >= 0) close(FFolder);
  if (FParent >= 0) close(FParent);
}

TFolderId TProfileFolder::Id() const {
  struct stat info {};
  if (fstat(FFolder, &info) != 0) RaiseErrno("Cannot examine the folder");
  return IdOf(info);
}

bool TProfileFolder::HoldsFile(const std::string& name) const {
  struct stat info {};
  return fstatat(FFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

void TProfileFolder::Remove() {
  RemoveContents(FFolder);
  // Only when its name still names the folder that was emptied.
  struct stat info {};
  if (fstatat(FParent, FName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !(IdOf(info) == Id()))
    throw Exception("The folder \"" + FName + "\" was replaced");
  if (unlinkat(FParent, FName.c_str(), AT_REMOVEDIR) != 0)
    RaiseErrno("Cannot remove \"" + FName + "\"");
}

bool TProfileFolder::RenameFile(const std::string& from, const std::string& to) const noexcept {
  return renameat(FFolder, from.c_str(), FFolder, to.c_str()) == 0;
}

void TProfileFolder::DeleteFile(const std::string& name) const noexcept {
  unlinkat(FFolder, name.c_str(), 0);
}

bool TProfileFolder::CreateEmptyFile(const std::string& name) const noexcept {
  const int file =
      openat(FFolder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (file < 0) return false;
  close(file);
  return true;
}
