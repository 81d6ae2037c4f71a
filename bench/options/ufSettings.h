// TfrmSettings: the "Options" dialog over a working copy of the test bench's options, with
// the pages "Log", "Timing map", "Additional" and "Access to ATA".
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "bench/options/uHelpAdapter.h"
#include "bench/options/uMainSettings.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolBox;
class TColorBox;

class TfrmSettings : public QDialog {
 public:
  TfrmSettings(int pageIndex, THelpAdapter help);

  // Copies the record into the working copy and fills the controls.
  void SetSettings(const TMainSettings& settings);
  // The working copy with the controls written back.
  TMainSettings Settings() const;

 private:
  struct TAccessBand {
    BYTE TMainSettings::*field;
    QCheckBox* smart;
    QCheckBox* passThrough;
    QCheckBox* translation;
  };

  QWidget* CreateLogPage();
  QWidget* CreateTimingMapPage();
  QWidget* CreateAdditionalPage();
  QWidget* CreateAccessPage();
  void EditHexSettings();
  void ShowHelp();

  THelpAdapter FHelp;
  TMainSettings FWork;
  QTabWidget* FPages;
  QSpinBox* FLogSize;
  TColorBox* FWndColor;
  TColorBox* FMsgColor;
  TColorBox* FErrColor;
  QComboBox* FFont;
  QSpinBox* FFontSize;
  TColorBox* FBrdColor;
  QSpinBox* FBrdWidth;
  TColorBox* FClGood;
  TColorBox* FClSlow;
  TColorBox* FClDown;
  TColorBox* FClErr;
  QCheckBox* FUseWizard;
  QCheckBox* FExtScan;
  QToolBox* FBands;
  std::vector<TAccessBand> FAccess;
};

// Runs the dialog modally on a page; true on "Ok", and only then is the record changed.
bool ShowSettingsDialog(int pageIndex, const THelpAdapter& help, TMainSettings& settings);
