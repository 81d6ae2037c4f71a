// TfrmDefListNew: asks the kind of a new defect list among the kinds the host supports.
#pragma once

#include "common/AncCommonW.h"
#include "typelibs/DefListIntf.h"

class QButtonGroup;
class QGroupBox;

class TfrmDefListNew : public TAncCommonWForm {
 public:
  TfrmDefListNew(bool pchsAllowed, bool byteFromIndexAllowed);
  // With LBA the only choice nothing is shown and the answer is LBA.
  static bool Execute(bool pchsAllowed, bool byteFromIndexAllowed, TDefectListKind& kind);

  TDefectListKind ChosenKind() const;

 private:
  QGroupBox* FrbKind;
  QButtonGroup* FKinds;
};
