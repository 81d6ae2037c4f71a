// TfrmProfDirInUse: settles a new profile whose folder another profile already uses: take that
// profile, or take it and give it the new profile's name.
#pragma once

#include <string>

#include "common/AncCommon.h"
#include "tools/profiles/uProfiles.h"

class QRadioButton;

class TfrmProfDirInUse : public TAncCommonForm {
 public:
  enum TChoice { dcUseExisting = 0, dcRenameExisting = 1 };

  TfrmProfDirInUse(const std::u16string& newName, const THDDProfile& existing, int choice);

  int Choice() const;

 private:
  QRadioButton* rbSelExists;
  QRadioButton* rbRenameExists;
};

// Runs the window; true on OK, and then choice holds the user's choice (the caller's value is
// the one offered first).
bool ExecuteProfDirInUse(const std::u16string& newName, const THDDProfile& existing, int& choice);
