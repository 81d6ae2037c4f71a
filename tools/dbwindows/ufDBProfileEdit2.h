// TfrmDBProfileEdit2: adds or edits one parameter of a module's profile: its name, its type
// (string, integer, floating point, boolean, date) and its value as text, integers optionally
// in hexadecimal.
#pragma once

#include <string>

#include "common/AncCommonW.h"
#include "platform/com/Variant.h"
#include "tools/database/uDBGridListW.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmDBProfileEdit2 : public TAncCommonWForm {
 public:
  // index: the row edited, -1 for a new one.
  TfrmDBProfileEdit2(const QString& caption, const TDBProfileGrid& grid,
                     const TDBProfileRecord& row, int index);

  // True when the user confirmed; then the row has the new name (cut to 64 characters) and its
  // value object the new value.
  static bool Execute(const QString& caption, const TDBProfileGrid& grid, TDBProfileRecord& row,
                      int index);

  QLineEdit* edName;
  QComboBox* cbType;
  QLineEdit* edValue;
  QCheckBox* cbHex;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void accept() override;

 private:
  void TypeChanged();
  void HexToggled(bool hex);

  const TDBProfileGrid& FGrid;
  int FIndex;
  std::u16string FNewName;
  OleVariant FNewValue;
};
