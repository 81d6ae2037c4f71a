// TfrmDBReport: the report options dialog: how many levels of subfolders a report covers.
#pragma once

#include "common/AncCommonW.h"

class QSpinBox;
class QPushButton;

class TfrmDBReport : public TAncCommonWForm {
 public:
  TfrmDBReport();

  // True on OK, with the chosen level (0 to 10).
  static bool Execute(int& level);

  QSpinBox* udLevel;
  QPushButton* btOk;
  QPushButton* btCancel;
};
