// A profile's folder on disk, opened for removal. Every piece below the folder the profile lives
// in is opened without following links, and the folder is checked and removed through the
// descriptors so opened: what was checked is what goes, even when names change meanwhile.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/FileIo.h"

// A folder's identity on disk.
struct TFolderId {
  dev_t Device = 0;
  ino_t Inode = 0;
  friend bool operator==(const TFolderId&, const TFolderId&) = default;
};

// The id of the folder at `path` (links followed); none when there is no folder.
std::optional<TFolderId> FolderIdOf(const std::string& path);
// The ids of the folder at `path` and of every folder above it that exists: those its pieces
// name and those really above it when a link on the path leads elsewhere.
std::vector<TFolderId> FolderAndAncestors(const std::string& path);

class TProfileFolder {
 public:
  // The folder `base`/`pieces`...: `base` is opened as it is named (it may hold links), each
  // piece is one plain folder name opened below it without following links. Raises when a piece
  // is not a plain name, or what stands on the path is a link or no folder; a missing piece
  // leaves the folder missing (Exists() false).
  TProfileFolder(const std::string& base, const std::vector<std::string>& pieces);
  TProfileFolder(const TProfileFolder&) = delete;
  TProfileFolder& operator=(const TProfileFolder&) = delete;

  bool Exists() const noexcept { return FFolder.Valid(); }
  TFolderId Id() const;
  // Whether the folder holds a regular file (not a link) of that name.
  bool HoldsFile(const std::string& name) const;

  // Removes the folder with everything in it; a link inside is removed, never followed. Raises
  // at the first entry that cannot be removed.
  void Remove();
  // Renames a file inside the folder, replacing one of the new name; false when it fails.
  bool RenameFile(const std::string& from, const std::string& to) const noexcept;
  // Deletes a file inside the folder when it is there.
  void DeleteFile(const std::string& name) const noexcept;
  // Creates an empty file inside the folder; false when it exists or cannot be made.
  bool CreateEmptyFile(const std::string& name) const noexcept;

 private:
  TFileDescriptor FParent;  // the folder that holds it
  TFileDescriptor FFolder;
  std::string FName;  // its name in FParent
};
