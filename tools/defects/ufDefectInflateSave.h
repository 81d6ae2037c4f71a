// TfrmDefectInflateSave: asks the name under which a size rule table is saved, offering the
// saved names, and whether it becomes the current table.
#pragma once

#include <string>

#include "common/AncCommonW.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TSizeBasedTableSet;

class TfrmDefectInflateSave : public TAncCommonWForm {
 public:
  explicit TfrmDefectInflateSave(const TSizeBasedTableSet& set);

  // `name` comes in as the proposal; on OK the entered name and the default box come back.
  static bool Execute(const TSizeBasedTableSet& set, std::string& name, bool& useAsDefault);

  std::string EnteredName() const;
  bool UseAsDefault() const;

 protected:
  // A name that is taken asks whether to rewrite that table; No returns to the name.
  void accept() override;

 private:
  const TSizeBasedTableSet& FSet;
  QLabel* FlbName;
  QComboBox* FcbLists;
  QCheckBox* FchbDefault;
  QPushButton* FbtOk;
  QPushButton* FbtCancel;
};
