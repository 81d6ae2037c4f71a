// The error-handling controls that the tabbed test dialog and the test wizard share, each set
// keeping its own enabled states: the simple set (stop on error, no sector search, saving the
// defects), which edits the test record, and the extended set (also the direction and jumps
// over bad areas), which edits the walk's error handling and the record's defect saving.
#pragma once

#include <QObject>
#include <string>

#include "bench/engine/TestParams.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

class TErrorControls : public QObject {
 public:
  // `defectsFolder`: where the file dialog opens while no file is named.
  TErrorControls(QWidget* owner, const std::string& defectsFolder);

  void AddTo(QBoxLayout* layout) const;
  void Load(const TTestParams& params);
  void Store(TTestParams& params) const;

  QCheckBox* StopOnError;
  QCheckBox* DontSeekErrors;
  QCheckBox* SaveDefects;
  QLineEdit* Defects;

 private:
  // Stop on error disables the others; the file needs Save defects.
  void UpdateStates();
};

class TErrorExtControls : public QObject {
 public:
  TErrorExtControls(QWidget* owner, const std::string& defectsFolder);

  void AddTo(QBoxLayout* layout) const;
  void Load(const TTestParams& params, const TLBAWalkParams& walk);
  void Store(TTestParams& params, TLBAWalkParams& walk) const;

  QComboBox* Direction;
  QCheckBox* StopOnError;
  QCheckBox* ErrJump;
  QSpinBox* ErrJumpSize;
  QLabel* ErrJumpUnit;
  QCheckBox* DontSeek;
  QCheckBox* SaveDefects;
  QLineEdit* Defects;

 private:
  // Stop on error disables the rest; the jump size needs jumps, the file Save defects.
  void UpdateStates();
};
