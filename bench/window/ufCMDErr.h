// TfrmCMDErr: the wizard's error page without the extended scan options: stop on error, no
// search for the failing sector, and saving the defect list.
#pragma once

#include "bench/window/ufCMDBase.h"

class TErrorControls;

// The description of both error pages.
extern const char kErrorPageDescription[];

class TfrmCMDErr : public TfrmCMDBase {
 public:
  explicit TfrmCMDErr(const TTestDialogHost& host, QWidget* owner = nullptr);

  void Load(const TTestParams& params, const TLBAWalkParams& walk) override;
  void Store(TTestParams& params, TLBAWalkParams& walk) const override;

 protected:
  void SetTexts() override;

 private:
  TErrorControls* FErrors;
};
