// TfrmCMD: the tabbed test-parameter dialog. Owns a working copy of the test parameters and
// edits the range, the one operation with its options, and the error handling.
#pragma once

#include <functional>
#include <string>

#include "bench/engine/HDAPI.h"
#include "bench/engine/TestParams.h"
#include "bench/options/uMainSettings.h"
#include "bench/window/uCMDControls.h"
#include "common/AncCommon.h"
#include "typelibs/Prefstore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TErrorControls;
class TErrorExtControls;
class TNIntEdit;

// The help topic of the test dialog.
inline constexpr char kTestingTopic[] = "Testing.htm";

class TfrmCMD : public TAncCommonForm {
 public:
  explicit TfrmCMD(const TTestDialogHost& host, QWidget* owner = nullptr);

  // Shows the dialog on the record (and, with ExtScan, on the walk's error handling). On OK
  // the record is replaced by the dialog's copy with the edits, and with ExtScan the walk's
  // error fields take the "Errors Ext" controls; the run's operation list becomes the one
  // checked operation. On cancel nothing changes.
  static bool ExecuteTestDialog(const TTestDialogHost& host, TTestParams& params,
                                TLBAWalkParams& walk, QWidget* owner = nullptr);

  void SetParams(const TTestParams& params, const TLBAWalkParams& walk);
  void GetParams(TTestParams& params, TLBAWalkParams& walk) const;
  // OK closes the dialog only on a usable range and, for a write, a confirmed drive.
  void accept() override;

 private:
  QWidget* CreateGeneralPage();
  QWidget* CreateErrorsPage();
  QWidget* CreateErrorsExtPage();
  void UpdateStates();
  void CopyClick();
  // Asks for the copy's target until a usable drive is chosen; false when cancelled.
  bool SelectCopyTarget();
  // The range lies on the drive under test, the initial LBA not above the final one.
  bool CheckRange();
  bool CheckCopyRange();
  void TimingClick();
  void HelpClick();

  TTestDialogHost FHost;
  bool FExtScan;
  TTestParams FWork;
  QTabWidget* FPages;
  QWidget* FGeneral;
  QLineEdit* FStart;
  QLineEdit* FStop;
  QRadioButton* FVerify;
  QRadioButton* FRead;
  QRadioButton* FWrite;
  QComboBox* FData;
  TNIntEdit* FPattern;
  QCheckBox* FCopy;
  QPushButton* FSelect;
  TErrorControls* FErrors;
  TErrorExtControls* FErrorsExt;
};
