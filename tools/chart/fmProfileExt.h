// TframeProfileExt: a two-column tree of a profile's categories and their named values, with
// copying of one value or the whole profile as text. Owns the profile's plain copy it shows.
#pragma once

#include <QFrame>

#include "tools/chart/uProfileData.h"

class QAction;
class QMenu;
class QTreeWidget;

// The kind byte of a tree node.
enum : BYTE { kProfileNodeCategory = 0, kProfileNodeElem = 1 };

class TframeProfileExt : public QFrame {
 public:
  explicit TframeProfileExt(QWidget* parent = nullptr);

  // Rebuilds the tree from the profile; a profile that cannot be read raises and leaves the
  // tree as it was.
  void LoadProfile(IVBProfile* profile);

  const TProfileData& Data() const { return FData; }

 private:
  void CopyValue();
  void CopyAll();

  TProfileData FData;
  QTreeWidget* vtvForm = nullptr;
  QMenu* pmTree = nullptr;
  QAction* actCopyValue = nullptr;
  QAction* actCopyAll = nullptr;
};
