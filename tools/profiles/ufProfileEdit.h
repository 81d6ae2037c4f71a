// TfrmProfileEdit: adds or edits one parameter of a profile table: its name, its type (string,
// integer, real, logical, date) and its value as text.
#pragma once

#include <QString>

#include "common/AncCommonW.h"
#include "tools/profiles/fmProfile.h"

class QComboBox;
class QLineEdit;

class TfrmProfileEdit : public TAncCommonWForm {
 public:
  // editedIndex: the parameter's row, -1 for a new one.
  TfrmProfileEdit(const QString& caption, const TProfileParamGrid& grid,
                  const TDBProfileRecord& parameter, int editedIndex);

  const std::u16string& NewName() const { return FNewName; }
  const OleVariant& NewValue() const { return FNewValue; }

 protected:
  void accept() override;

 private:
  const TProfileParamGrid& FGrid;
  int FEditedIndex;
  std::u16string FNewName;
  OleVariant FNewValue;
  QLineEdit* edName;
  QComboBox* cbType;
  QLineEdit* edValue;
};

// Runs the dialog on a parameter; true when the user confirmed, and then the parameter has its
// new name and its value object the new value.
bool ExecuteProfileEdit(const QString& caption, const TProfileParamGrid& grid,
                        TDBProfileRecord& parameter, int editedIndex);
