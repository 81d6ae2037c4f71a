// TfrmCMDRange: the wizard page of the test's LBA range.
#pragma once

#include "bench/window/ufCMDBase.h"

class QLineEdit;

class TfrmCMDRange : public TfrmCMDBase {
 public:
  explicit TfrmCMDRange(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;
  // The range lies on the drive, the initial LBA not above the final one.
  bool CheckNext() override;

 private:
  QLineEdit* edStart;
  QLineEdit* edStop;
};
