#include "bench/window/ufCMDErrExt.h"

#include <QLabel>
#include <QVBoxLayout>

#include "bench/window/uErrorControls.h"
#include "bench/window/ufCMDErr.h"

TfrmCMDErrExt::TfrmCMDErrExt(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner), FErrors(new TErrorExtControls(this, host.DefectsFolder)) {
  setObjectName("frmCMDErrExt");
  FErrors->AddTo(Body());
  Body()->addStretch();
}

void TfrmCMDErrExt::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Errors handling");
  lbDesk->setText(kErrorPageDescription);
}

void TfrmCMDErrExt::Load(const TTestParams& params, const TLBAWalkParams& walk) {
  FErrors->Load(params, walk);
}

void TfrmCMDErrExt::Store(TTestParams& params, TLBAWalkParams& walk) const {
  FErrors->Store(params, walk);
}
