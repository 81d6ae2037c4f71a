// TfrmHECompare: asks by which unit the data is compared and whether differences or matches are
// highlighted.
#pragma once

#include "common/AncCommonW.h"
#include "tools/hexedit/uHexDataOps.h"

class QRadioButton;

class TfrmHECompare : public TAncCommonWForm {
 public:
  TfrmHECompare();

  // True on OK, and only then is the record changed.
  static bool Execute(THECompareData& compare);

 private:
  QRadioButton* rbUnits[3];
  QRadioButton* rbHighlights[2];
};
