// TfrmDBDataInfo: the database's statistics (folders, documents, data size, file size) from its
// information tree.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "typelibs/ArborLib.h"

class QTreeWidget;
class QPushButton;

class TfrmDBDataInfo : public TAncCommonWForm {
 public:
  explicit TfrmDBDataInfo(IArborData& info);

  static void Execute(IArborData& info);

  // Groups of three digits separated by spaces: "-1 234 567".
  static std::u16string GroupDigits(long long value);

  QTreeWidget* lvInfo;
  QPushButton* btClose;
};
