// TfrmProfileSearch: edits the criteria of a profile search: a text in the profile's name or
// notice, and a date range of its creation or last use.
#pragma once

#include "common/AncCommonW.h"
#include "platform/com/Unknown.h"
#include "tools/profiles/uProfiles.h"
#include "typelibs/KsProfileIntf.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TNCustomDateEdit;

class TfrmProfileSearch : public TAncCommonWForm {
 public:
  // client: asked for the drive's information by "..."; may be null.
  TfrmProfileSearch(IKsProfileClient3* client, const TProfileSearchParams& params);

  // The criteria as the window shows them.
  TProfileSearchParams Params() const;
  // Enables each row by the radio buttons that lead to it.
  void UpdateStates();
  // Offers the drive's information and takes the chosen value as the search text.
  void ChooseFromDriveInfo();

 private:
  ComPtr<IKsProfileClient3> FClient;
  QLineEdit* edText;
  QComboBox* cbMode;
  QComboBox* cbSearchIn;
  QCheckBox* chCase;
  QPushButton* btInfo;
  QRadioButton* rbAll;
  QRadioButton* rbFind;
  QComboBox* cbDateKind;
  QRadioButton* rbBetween;
  TNCustomDateEdit* edDateBeg;
  TNCustomDateEdit* edDateEnd;
  QRadioButton* rbMonths;
  QSpinBox* seMonths;
  QRadioButton* rbDays;
  QSpinBox* seDays;
};

// Runs the window on the criteria; true on OK, and then the criteria are the new ones.
bool ExecuteProfileSearch(IKsProfileClient3* client, TProfileSearchParams& params);
