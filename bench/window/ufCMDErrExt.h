// TfrmCMDErrExt: the wizard's error page with the extended scan options: the direction, stop
// on error, jumps over bad areas, the search for the failing sector, and saving the defects.
#pragma once

#include "bench/window/ufCMDBase.h"

class TErrorExtControls;

class TfrmCMDErrExt : public TfrmCMDBase {
 public:
  explicit TfrmCMDErrExt(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  TErrorExtControls* FErrors;
};
