#include "bench/window/ufCMDWrite.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>

#include "common/NIntEdit.h"

TfrmCMDWrite::TfrmCMDWrite(const TTestDialogHost& host, QWidget* owner) : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDWrite");
  rbPattern = Named(new QRadioButton("Pattern", this), "rbPattern");
  rbLBA = Named(new QRadioButton("Data combination with LBA value", this), "rbLBA");
  edPattern = Named(new TNIntEdit(this), "edPattern");
  edPattern->SetDataSize(iesWORD);
  edPattern->SetEditMode(iemHex);
  connect(rbPattern, &QRadioButton::toggled, edPattern, &QWidget::setEnabled);
  auto* grid = new QGridLayout;
  grid->addWidget(rbPattern, 0, 0);
  grid->addWidget(edPattern, 0, 1, Qt::AlignLeft);
  grid->addWidget(rbLBA, 1, 0, 1, 2);
  Body()->addLayout(grid);
  Body()->addStretch();
}

void TfrmCMDWrite::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("HDD Testing (Writing)");
  lbDesk->setText(
      "You have chosen a read operation for the test drive.\nYou can specify additional parameters "
      "of the write "
      "operation.");
}

void TfrmCMDWrite::Load(const TTestParams& params, const TLBAWalkParams&) {
  (params.WriteDataMode == 1 ? rbLBA : rbPattern)->setChecked(true);
  edPattern->SetValue(params.WritePattern);
  edPattern->setEnabled(rbPattern->isChecked());
}

void TfrmCMDWrite::Store(TTestParams& params, TLBAWalkParams&) const {
  if (rbPattern->isChecked()) {
    params.WriteDataMode = 0;
    params.WritePattern = static_cast<WORD>(edPattern->Value() & 0xFFFF);
  } else {
    params.WriteDataMode = 1;
  }
}
