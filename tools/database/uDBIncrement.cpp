/*
 * Holds the increment tree at three levels: utility folders, their families, and each family's
 * drives. Each level owns the next through vectors of unique_ptr, so a node never moves and the
 * references that the Add methods return stay valid as more are added. Counts are summed upward
 * from the drives, and Prune removes the branches left without drives.
 */
#include "tools/database/uDBIncrement.h"

#include <algorithm>
#include <numeric>

THDDNode& TFamilyNode::AddDrive(int id, std::u16string name) {
  return *Drives.emplace_back(std::make_unique<THDDNode>(THDDNode{id, std::move(name), false}));
}

int TFamilyNode::SelectedCount() const noexcept {
  return static_cast<int>(std::count_if(Drives.begin(), Drives.end(),
                                        [](const auto& drive) { return drive->Selected; }));
}

TFamilyNode& TUtlNode::AddFamily(int id, std::u16string name) {
  return *Families.emplace_back(std::make_unique<TFamilyNode>(id, std::move(name)));
}

int TUtlNode::DriveCount() const noexcept {
  return std::accumulate(Families.begin(), Families.end(), 0,
                         [](int sum, const auto& family) { return sum + family->DriveCount(); });
}

int TUtlNode::SelectedCount() const noexcept {
  return std::accumulate(Families.begin(), Families.end(), 0,
                         [](int sum, const auto& family) { return sum + family->SelectedCount(); });
}

void TUtlNode::DropEmptyFamilies() {
  // A family with no drives is dropped, even when it sits in a utility folder that keeps others.
  std::erase_if(Families, [](const auto& family) { return family->DriveCount() == 0; });
}

TUtlNode& TRootNode::AddUtility(std::u16string name) {
  return *Utilities.emplace_back(std::make_unique<TUtlNode>(std::move(name)));
}

void TRootNode::Prune() {
  for (const auto& utility : Utilities) utility->DropEmptyFamilies();
  // Example: a utility with families of 0 and 2 drives keeps the family of 2, while one whose
  // families all had 0 drives is removed.
  std::erase_if(Utilities, [](const auto& utility) { return utility->DriveCount() == 0; });
}
