// TfrmHECopyAsText: asks whether the selection is copied as plain text or as a hex dump, and the
// dump's layout.
#pragma once

#include "common/AncCommonW.h"
#include "tools/hexedit/fmHexEditor.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class TfrmHECopyAsText : public TAncCommonWForm {
 public:
  TfrmHECopyAsText();

  // True on OK, and only then is the record changed.
  static bool Execute(THECopyAsTextData& data);

 private:
  void UpdateEnabling();

  QRadioButton* rbAsText;
  QRadioButton* rbAsBinary;
  QSpinBox* sePerRow;
  QSpinBox* sePerColumn;
  QCheckBox* cbDisplayAddress;
  QSpinBox* seAddressWidth;
  QLineEdit* edAddressPrefix;
  QCheckBox* cbDisplayText;
  QSpinBox* seTextMargin;
  QLineEdit* edMarginChar;
  QLineEdit* edReplaceChar;
  QWidget* FAddressFields[2];
  QWidget* FTextFields[3];
};
