// TfrmCMDWrite: the wizard page of what a write test writes: a 16-bit pattern or each
// sector's own LBA.
#pragma once

#include "bench/window/ufCMDBase.h"

class QRadioButton;
class TNIntEdit;

class TfrmCMDWrite : public TfrmCMDBase {
 public:
  explicit TfrmCMDWrite(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  QRadioButton* rbPattern;
  QRadioButton* rbLBA;
  TNIntEdit* edPattern;
};
