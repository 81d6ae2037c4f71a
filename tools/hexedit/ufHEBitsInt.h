// TfrmHEBitsInt: shows and edits the selected 1, 2, 4 or 8 bytes as one integer, in decimal, in
// hexadecimal and bit by bit, with shifts and rotations.
#pragma once

#include <QCheckBox>
#include <cstdint>
#include <vector>

#include "common/AncCommonW.h"

class QGroupBox;
class QLineEdit;
class QToolButton;

class TfrmHEBitsInt : public TAncCommonWForm {
 public:
  // bytes: 1, 2, 4 or 8.
  explicit TfrmHEBitsInt(int bytes);

  // The value in memory order (little-endian bytes); with bigEndian it is shown byte-swapped.
  // Read-only shows it without a way to change it. True on OK, and only then is value changed.
  static bool Execute(std::uint64_t& value, int bytes, bool bigEndian, bool readOnly);

  std::uint64_t Value() const noexcept { return FValue; }
  // Shows the value (in display order) in the edits and the boxes.
  void SetValue(std::uint64_t value);

 private:
  void DecimalEdited();
  void HexEdited();
  void BitClicked();
  void Shift(bool left, bool rotate);
  void SetReadOnly(bool readOnly);

  int FBytes;
  std::uint64_t FValue = 0;
  bool FUpdating = false;
  QLineEdit* edDec;
  QLineEdit* edHex;
  QGroupBox* gbBits;
  std::vector<QCheckBox*> FBits;  // bit i at index i
  QToolButton* sbButtons[4];
  QWidget* FOk;
};
