// The increment tree: the drive folders changed since their family was last exported, grouped
// by utility folder and family. The seek thread fills it; the export dialog ticks drives in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct THDDNode {
  int Id = 0;
  std::u16string Name;
  bool Selected = false;
};

class TFamilyNode {
 public:
  TFamilyNode(int id, std::u16string name) : Id(id), Name(std::move(name)) {}

  THDDNode& AddDrive(int id, std::u16string name);
  int DriveCount() const noexcept { return static_cast<int>(Drives.size()); }
  int SelectedCount() const noexcept;

  int Id;
  std::u16string Name;
  std::vector<std::unique_ptr<THDDNode>> Drives;
};

class TUtlNode {
 public:
  explicit TUtlNode(std::u16string name) : Name(std::move(name)) {}

  TFamilyNode& AddFamily(int id, std::u16string name);
  int DriveCount() const noexcept;
  int SelectedCount() const noexcept;
  void DropEmptyFamilies();

  std::u16string Name;
  std::vector<std::unique_ptr<TFamilyNode>> Families;
};

class TRootNode {
 public:
  TUtlNode& AddUtility(std::u16string name);
  // Drops the families without drives, then the utility folders left without drives.
  void Prune();

  std::vector<std::unique_ptr<TUtlNode>> Utilities;
};
