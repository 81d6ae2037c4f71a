// TfrmCMDTestMode: the wizard page that chooses between an LBA range and a part of the disk
// spread over several areas.
#pragma once

#include "bench/window/ufCMDBase.h"

class QRadioButton;

class TfrmCMDTestMode : public TfrmCMDBase {
 public:
  explicit TfrmCMDTestMode(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  QRadioButton* rbRange;
  QRadioButton* rbPercent;
};
