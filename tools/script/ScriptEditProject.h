// TScriptEditProjectForm: "Script project options": the project's name, description and ProgId.
#pragma once

#include <QLineEdit>
#include <string>

#include "common/AncCommon.h"

class TScriptEditProjectForm : public TAncCommonForm {
 public:
  TScriptEditProjectForm(const std::string& name, const std::string& desk,
                         const std::string& progId, QWidget* owner = nullptr);
  // Modal; the texts change only on OK.
  static bool Execute(std::string& name, std::string& desk, std::string& progId);

  QLineEdit *edName, *edDesk, *edProgId;

 protected:
  // A project without a name is refused; the dialog stays open.
  void accept() override;
};
