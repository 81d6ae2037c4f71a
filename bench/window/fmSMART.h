// TframeSMART: the "S.M.A.R.T." tab. Shows the attributes against their thresholds and a
// stored reference copy, the off-line and self-test state, the self-test and summary error
// logs; starts off-line routines and self-tests, edits the selective self-test log and saves
// each page as text. It reaches the drive only through the device, which it does not own.
#pragma once

#include <QWidget>
#include <functional>

#include "bench/window/SMARTClasses.h"
#include "bench/window/ViewSupport.h"
#include "common/AncCommon.h"
#include "platform/win32/Exceptions.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;

// The drive's S.M.A.R.T. data was read and shown, but its reference file could not be kept.
class ESMARTDataFileError : public Exception {
 public:
  using Exception::Exception;
};

class TframeSMART : public QWidget {
 public:
  explicit TframeSMART(QWidget* parent = nullptr);
  ~TframeSMART() override;

  void AttachDevice(TSMARTAccDevice* device, BYTE options);
  // Reads the data and thresholds and shows them; reset makes this reading the reference.
  // A failed reading is raised and changes neither the view nor the reference.
  void ReadAndShow(bool reset);
  void ShowData(const TATABlock& data, const TATABlock& thresholds, bool reset);

  // The page actions as their commands run them.
  void RefreshActivePage();
  bool SaveActivePage();
  // Starts the test kind chosen and logs it. A self-test that runs on in the drive is followed
  // (PollSelfTest) until its status tells its end, which is logged; the self-test log is then
  // read again.
  void StartTest();
  // What the self-test timer ("tmSelfTest") runs while a self-test is followed: reads the data and
  // ends the following once the status no longer says it is in progress. Tests call it in the
  // timer's place.
  void PollSelfTest();
  bool FollowsSelfTest() const { return !FSelfTest.empty(); }
  void LoadSelectiveLog();
  void WriteSelectiveLog();

  // While a test runs nothing of the view talks to the drive: the automatic refresh waits and
  // the commands that read or write it are off. A log page shown meanwhile is read on unlock.
  void SetLocked(bool locked);
  bool Locked() const { return FLocked; }

  std::function<void()> OnClose;
  // A line for the host's log: a self-test's start and end.
  std::function<void(const std::string& line)> OnLog;

  const TSMARTList& Attributes() const { return FList; }
  const TViewImageList& Images() const { return FImages; }

 private:
  void BuildAttributesPage();
  void BuildAdvancedPage();
  void BuildSelfTestLogPage();
  void BuildErrorLogPage();
  void BuildSelfTestPage();
  void FillAttributes();
  void FillAdvanced();
  void ReadSelfTestLog();
  void ReadErrorLog();
  void FillTestKinds();
  void ShowSelective();
  void PageShown();
  void TestKindChanged();
  void RefreshData();
  void RestartTimer();
  // Ends the following of a self-test whose status, as last read, tells its end.
  void CheckSelfTestEnd();
  void Log(const std::string& line);
  void UpdateCommandsAction();
  QWidget* ActivePage() const;

  TSMARTList FList;
  TATABlock FReference{};
  TATABlock FSelectiveBlock{};
  TSelectiveLog FSelective;
  std::vector<TSMARTLogRow> FSelfTestRows;
  std::vector<TSMARTLogRow> FErrorRows;
  TSMARTAccDevice* FDevice = nullptr;
  BYTE FOptions = 0;
  bool FReferenceLoaded = false;
  bool FSelfTestLogRead = false;
  bool FErrorLogRead = false;
  bool FSelectiveRead = false;
  bool FSelectiveAvailable = false;
  bool FLocked = false;
  TViewImageList FImages;

  QTabWidget* FPages;
  QWidget* FAttributesPage;
  QWidget* FAdvancedPage;
  QWidget* FSelfTestLogPage;
  QWidget* FErrorLogPage;
  QWidget* FSelfTestPage;
  QWidget* FAutosavePanel;
  QTreeWidget* FAttributeView;
  QTreeWidget* FAdvancedView;
  QTreeWidget* FSelfTestLogView;
  QTreeWidget* FErrorLogView;
  QTreeWidget* FSpanView;
  QComboBox* FTestKind;
  QCheckBox* FWait;
  QGroupBox* FSelectiveGroup;
  QLabel* FPercentRemaining;
  QLabel* FExecutionStatus;
  QLabel* FCurrentLBA;
  QLabel* FCurrentSpan;
  QSpinBox* FPendingTime;
  QCheckBox* FScanAfter;
  QCheckBox* FScanPending;
  QCheckBox* FScanActive;
  QCheckBox* FAutoRefresh;
  QSpinBox* FRefreshSeconds;
  QTimer* FTimer;
  QTimer* FSelfTestTimer;
  std::string FSelfTest;  // the kind of the self-test followed, as listed; empty: none
  QAction* FRefresh;
  QAction* FReset;
  QAction* FCopyCommands;
  QPushButton* FStart;
};

// The modal "Edit Selective Self-Test Span" dialog.
class TfrmSMARTEdit : public TAncCommonForm {
 public:
  TfrmSMARTEdit(TSMARTAccDevice* device, const TSelectiveSpan& span, QWidget* owner = nullptr);
  // The span as edited, the values truncated to whole numbers.
  TSelectiveSpan Span() const;

 private:
  QLineEdit* FStart;
  QLineEdit* FEnd;
};

bool ShowSpanDialog(TSMARTAccDevice* device, TSelectiveSpan& span);
