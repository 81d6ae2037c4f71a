// TfrmDBProfileEdit: adds or edits one parameter of a first-generation module's profile: its
// name, its type and its value, an integer optionally in hexadecimal digits.
#pragma once

#include <string>

#include "common/AncCommon.h"
#include "platform/com/Variant.h"
#include "tools/database1/uDBGridListA.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfrmDBProfileEdit : public TAncCommonForm {
 public:
  // editedIndex: the row's index in the grid, -1 for a new row.
  TfrmDBProfileEdit(const std::u16string& caption, const uDBGridListA::TDBProfileGrid& grid,
                    const uDBGridListA::TDBProfileRecord& row, int editedIndex);

  // True on OK; the row then has the new name and its value object the new value.
  static bool Execute(const std::u16string& caption, const uDBGridListA::TDBProfileGrid& grid,
                      uDBGridListA::TDBProfileRecord& row, int editedIndex);

  QLineEdit* edName;
  QComboBox* cbType;
  QLineEdit* edValue;
  QCheckBox* cbHex;

 protected:
  void accept() override;

 private:
  void TypeChanged();
  void HexToggled(bool hex);
  // The value edit's text as a value of the chosen type; raises the conversion's message.
  OleVariant ValueFromEdit() const;

  const uDBGridListA::TDBProfileGrid& FGrid;
  int FEditedIndex;
  std::u16string FNewName;
  OleVariant FNewValue;
};
