// TScriptDirEditForm: the folder-name dialog of the script manager.
#pragma once

#include <QLineEdit>
#include <string>

#include "common/AncCommon.h"

class TScriptDirEditForm : public TAncCommonForm {
 public:
  TScriptDirEditForm(const std::string& caption, const std::string& name, QWidget* owner = nullptr);
  QLineEdit* edName;

 protected:
  // A folder without a name is refused; the dialog stays open.
  void accept() override;
};

// Modal; the name changes only on OK.
bool EditFolderName(const std::string& caption, std::string& name);
