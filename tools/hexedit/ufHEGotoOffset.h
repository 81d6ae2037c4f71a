// TfrmHEGotoOffset: asks for an offset counted in a unit from the head or the tail of the data or
// from the selection, and shows the largest value allowed.
#pragma once

#include <cstdint>

#include "common/AncCommonW.h"
#include "tools/hexedit/uHexDataOps.h"

class QLineEdit;
class QRadioButton;
class TNIntEdit;

class TfrmHEGotoOffset : public TAncCommonWForm {
 public:
  TfrmHEGotoOffset(std::int64_t dataSize, std::int64_t selStart);

  // True on OK, and only then is the record changed.
  static bool Execute(THEGotoData& go, std::int64_t dataSize, std::int64_t selStart);

 protected:
  // Keeps the dialog open, with the focus on the value, while the value is out of range.
  void accept() override;

 private:
  THEGotoData Entered() const;
  void ShowLimit();
  void UnitChanged();

  std::int64_t FDataSize, FSelStart;
  BYTE FUnit = 0;
  TNIntEdit* edValue;
  QLineEdit* edSize;
  QRadioButton* rbUnits[4];
  QRadioButton* rbMethods[4];
};
