// TfrmDBResCmpSelect: picks one pair of modules of two folders to compare; rows whose two sizes
// differ carry a mark.
#pragma once

#include <string>
#include <vector>

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"
#include "tools/database/uDBWizardTypes.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TfrmDBResCmpSelect : public TAncCommonWForm {
 public:
  TfrmDBResCmpSelect();

  // The folders' path texts head the list of pairs; the pair of the given ids starts selected.
  // True on OK with the ids of the selected pair.
  static bool Execute(const std::u16string& firstPath, const std::u16string& secondPath,
                      const std::vector<TModulePair>& pairs, LONG& firstId, LONG& secondId);

  QLabel* lbFirst;
  QLabel* lbSecond;
  QTreeWidget* lvPairs;
  QPushButton* btOk;
  QPushButton* btCancel;
};
