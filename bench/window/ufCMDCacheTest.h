// TfrmCMDCacheTest: the wizard page of the cache test: where its data starts and how much of
// it there is.
#pragma once

#include "bench/window/ufCMDBase.h"

class QComboBox;
class QLineEdit;

class TfrmCMDCacheTest : public TfrmCMDBase {
 public:
  explicit TfrmCMDCacheTest(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;
  // The data must end on the drive.
  bool CheckNext() override;

 private:
  QLineEdit* edCacheStart;
  QComboBox* cbCacheSize;
};
