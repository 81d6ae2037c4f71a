// TScriptEditUnitForm: the unit options ("Unit options" or "New Unit"): name, description,
// internal name and whether other projects may use the unit. In root mode the internal name
// is fixed at "[Root]".
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "common/AncCommon.h"

class TMyUnit;

class TScriptEditUnitForm : public TAncCommonForm {
 public:
  TScriptEditUnitForm(const std::string& caption, bool rootMode, const TMyUnit& unit,
                      QWidget* owner = nullptr);
  // Modal; the unit changes only on OK.
  static bool Execute(const std::string& caption, bool rootMode, TMyUnit& unit);
  void ApplyTo(TMyUnit& unit) const;

  QLineEdit *edName, *edDesk, *edInternalName;
  QLabel* lbInternalName;
  QCheckBox* cbGlobal;

 protected:
  // A unit without a name, or without an internal name (other units reach it by that name),
  // is refused; the dialog stays open.
  void accept() override;
};
