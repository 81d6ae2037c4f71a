// TfrmDBInfoView: the package information view: a borderless form with one tree of the folders
// a package carries, under a root captioned with the package's file. Each node holds its
// folder's id (Qt::UserRole) and its image index (kImageRole).
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"

class QTreeWidget;

class TfrmDBInfoView : public TAncCommonWForm {
 public:
  static constexpr int kImageRole = Qt::UserRole + 1;

  // info: a byte-array variant holding a tree-store document with the node "Folders".
  TfrmDBInfoView(const std::u16string& file, const OleVariant& info);

  QTreeWidget* tvInfo;
};
