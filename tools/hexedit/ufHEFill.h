// TfrmHEFill: asks for the value, its size and the operator with which Fill combines the
// selected bytes.
#pragma once

#include "common/AncCommonW.h"
#include "tools/hexedit/uHexDataOps.h"

class QComboBox;
class TNIntEdit;

class TfrmHEFill : public TAncCommonWForm {
 public:
  TfrmHEFill();

  // True on OK, and only then is the record changed.
  static bool Execute(THEFillData& fill);

 private:
  TNIntEdit* edValue;
  QComboBox* cbSize;
  QComboBox* cbOperator;
};
