// TfrmHEPasteMode: asks whether pasted data replaces, goes into or follows the existing data.
#pragma once

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"

class QRadioButton;

class TfrmHEPasteMode : public TAncCommonWForm {
 public:
  TfrmHEPasteMode();

  // mode: 0 replace, 1 insert, 2 append; true on OK, and only then is mode changed.
  static bool Execute(BYTE& mode);

 private:
  QRadioButton* rbModes[3];
};
