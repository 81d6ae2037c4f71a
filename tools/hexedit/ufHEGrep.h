// TfrmHEGrep: edits one stored grep expression: its name, the expression and its category.
#pragma once

#include <QString>

#include "common/AncCommonW.h"
#include "tools/hexedit/uHESearch.h"

class QComboBox;
class QLineEdit;

class TfrmHEGrep : public TAncCommonWForm {
 public:
  TfrmHEGrep();

  // The categories offered are those of the whole list. True on OK, and only then is the item
  // changed.
  static bool Execute(const QString& caption, TGrepRefItem& item, const TGrepRef& list);

 private:
  QLineEdit* edName;
  QLineEdit* edExpression;
  QComboBox* cbCategory;
};
