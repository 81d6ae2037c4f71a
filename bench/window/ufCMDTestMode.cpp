#include "bench/window/ufCMDTestMode.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmCMDTestMode::TfrmCMDTestMode(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDTestMode");
  rbRange = Named(new QRadioButton("1 - LBA range test", this), "rbRange");
  rbPercent = Named(new QRadioButton("2 - Partial test", this), "rbPercent");
  Body()->addWidget(rbRange);
  Body()->addWidget(rbPercent);
  Body()->addStretch();
}

void TfrmCMDTestMode::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Test area");
  lbDesk->setText(
      "In (1), you can manually specify the range of addresses. In (2), the program will choose "
      "the test area, "
      "depending on the specified volume");
}

void TfrmCMDTestMode::Load(const TTestParams& params, const TLBAWalkParams&) {
  (params.AreaMode == 1 ? rbPercent : rbRange)->setChecked(true);
}

void TfrmCMDTestMode::Store(TTestParams& params, TLBAWalkParams&) const {
  params.AreaMode = rbPercent->isChecked() ? 1 : 0;
}
