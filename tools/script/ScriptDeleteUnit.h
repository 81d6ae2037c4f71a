// TScriptDeleteUnitForm: "Delete unit method": exclude the unit from the project or delete it.
#pragma once

#include "tools/script/ScriptNewUnit.h"

class TScriptDeleteUnitForm : public TScriptChoiceForm {
 public:
  explicit TScriptDeleteUnitForm(QWidget* owner = nullptr);
  // 0 "Exclude from project", 1 "Delete", -1 Cancel.
  static int Execute();
};
