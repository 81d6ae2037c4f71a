// TfrmCMDTiming: the wizard page of the block-time thresholds of the operation that the test
// record names, beside the timing map's colours; they may be kept as the defaults.
#pragma once

#include "bench/window/ufCMDBase.h"

class QCheckBox;
class TTimingEditRow;

class TfrmCMDTiming : public TfrmCMDBase {
 public:
  explicit TfrmCMDTiming(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  // Stores the pair and, with "Save as default", writes it to the settings; a settings store
  // that fails raises.
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  TTimingEditRow* FRow;
  QCheckBox* chbSaveAsDefault;
};
