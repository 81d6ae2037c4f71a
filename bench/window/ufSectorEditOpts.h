// TfrmSectorEditOpts: how many sectors one read of the sector view loads.
#pragma once

#include "common/AncCommon.h"
#include "platform/win32/Types.h"

class QLabel;
class QSpinBox;

class TfrmSectorEditOpts : public TAncCommonForm {
 public:
  TfrmSectorEditOpts();

  // count: 1 to maximum sectors of sectorSize bytes. True on OK, and only then is count changed.
  static bool Execute(WORD& count, int maximum, int sectorSize);

 private:
  QSpinBox* udCount;
  QLabel* lbSectors;
};
