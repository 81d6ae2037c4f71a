#include "bench/window/ufCMDErr.h"

#include <QLabel>
#include <QVBoxLayout>

#include "bench/window/uErrorControls.h"

const char kErrorPageDescription[] =
    "Here you can configure the program`s behavior when a disk error occurs. Defects saved to a "
    "list can later be "
    "hidden on the drive with the hardware tools of the same product family.";

TfrmCMDErr::TfrmCMDErr(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner), FErrors(new TErrorControls(this, host.DefectsFolder)) {
  setObjectName("frmCMDErr");
  FErrors->AddTo(Body());
  Body()->addStretch();
}

void TfrmCMDErr::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Errors handling");
  lbDesk->setText(kErrorPageDescription);
}

void TfrmCMDErr::Load(const TTestParams& params, const TLBAWalkParams&) { FErrors->Load(params); }

void TfrmCMDErr::Store(TTestParams& params, TLBAWalkParams&) const { FErrors->Store(params); }
