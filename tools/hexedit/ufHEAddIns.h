// TfrmHEAddIns: asks how many bytes of which value to add at the end or insert at the selection.
#pragma once

#include "common/AncCommonW.h"
#include "tools/hexedit/uHexDataOps.h"

class QLineEdit;
class QRadioButton;
class TNIntEdit;

class TfrmHEAddIns : public TAncCommonWForm {
 public:
  TfrmHEAddIns();

  // True on OK, and only then is the record changed.
  static bool Execute(THEAddInsData& data);

 protected:
  // Keeps the dialog open, with the focus on the field, while a count of 0 or a byte value that
  // is no hexadecimal number is entered.
  void accept() override;

 private:
  TNIntEdit* edCount;
  QLineEdit* edValue;
  QRadioButton* rbAdd;
  QRadioButton* rbInsert;
};
