// TfrmCMDErrExt: the wizard's error page with the extended scan options: the direction, stop
// on error, jumps over bad areas, the search for the failing sector, and saving the defects.
#pragma once

#include "bench/window/ufCMDBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class TfrmCMDErrExt : public TfrmCMDBase {
 public:
  explicit TfrmCMDErrExt(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  void UpdateStates();

  QComboBox* cbDirection;
  QCheckBox* chbStopOnError;
  QCheckBox* chbErrJump;
  QSpinBox* edErrJump;
  QLabel* lbErrJump;
  QCheckBox* chbDontSeek;
  QCheckBox* chbSaveDefects;
  QLineEdit* edDefects;
};
