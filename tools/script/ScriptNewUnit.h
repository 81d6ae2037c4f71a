// TScriptNewUnitForm: "Add unit into project" (a new unit or an existing global one), and the
// radio-group dialog it is made of.
#pragma once

#include <QButtonGroup>
#include <string>
#include <vector>

#include "common/AncCommon.h"

// A caption, a group of choices with the first preselected, Ok and Cancel.
class TScriptChoiceForm : public TAncCommonForm {
 public:
  TScriptChoiceForm(const std::string& caption, const std::string& group,
                    const std::vector<std::string>& items, QWidget* owner = nullptr);
  // The chosen index on OK, -1 on Cancel.
  int Run();
  QButtonGroup* Choices;
};

class TScriptNewUnitForm : public TScriptChoiceForm {
 public:
  explicit TScriptNewUnitForm(QWidget* owner = nullptr);
  // 0 "New unit", 1 "Existing unit", -1 Cancel.
  static int Execute();
};
