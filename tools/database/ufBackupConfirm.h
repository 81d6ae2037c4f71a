// TfrmBackupConfirm: asks whether the server's automatic backup runs now, later, not in this
// session or never again.
#pragma once

#include "common/AncCommonW.h"
#include "platform/win32/Types.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

struct TBackupAnswer {
  enum : LONG { baNow = 0, baLater = 1, baNotThisSession = 2, baStop = 3 };
  LONG Action = baNotThisSession;
  LONG Delay = 0;  // minutes, for baLater only
};

class TfrmBackupConfirm : public TAncCommonWForm {
 public:
  TfrmBackupConfirm();

  // Closing the window without OK answers "not in this session".
  static void Execute(TBackupAnswer& answer);

  QRadioButton* rbNow;
  QRadioButton* rbLater;
  QRadioButton* rbNotThisSession;
  QRadioButton* rbStop;
  QComboBox* cbDelay;
  QLabel* lbMin;
  QPushButton* btOk;

 protected:
  // A delay that is no whole number of minutes keeps the dialog open on the delay.
  void accept() override;

 private:
  void UpdateDelay();
  TBackupAnswer Answer() const;
};
