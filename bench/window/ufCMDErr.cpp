#include "bench/window/ufCMDErr.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

const char kErrorPageDescription[] =
    "Here you can configure the program`s behavior when a disk error occurs. Defects saved to a list can later be "
    "hidden on the drive with the hardware tools of the same product family.";

TfrmCMDErr::TfrmCMDErr(const TTestDialogHost& host, QWidget* owner) : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDErr");
  chbStopOnError = Named(new QCheckBox("Stop on error", this), "chbStopOnError");
  chbDontSeekErrors = Named(new QCheckBox(kDontSeekText, this), "chbDontSeekErrors");
  chbSaveDefects = Named(new QCheckBox("Save defects", this), "chbSaveDefects");
  edDefects = NewDefectFileEdit(this, "edDefects", host.DefectsFolder);
  for (QCheckBox* box : {chbStopOnError, chbDontSeekErrors, chbSaveDefects}) {
    Body()->addWidget(box);
    connect(box, &QCheckBox::clicked, this, &TfrmCMDErr::UpdateStates);
  }
  Body()->addWidget(edDefects);
  Body()->addStretch();
}

void TfrmCMDErr::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Errors handling");
  lbDesk->setText(kErrorPageDescription);
}

void TfrmCMDErr::UpdateStates() {
  const bool stops = chbStopOnError->isChecked();
  chbDontSeekErrors->setEnabled(!stops);
  chbSaveDefects->setEnabled(!stops);
  edDefects->setEnabled(!stops && chbSaveDefects->isChecked());
}

void TfrmCMDErr::Load(const TTestParams& params, const TLBAWalkParams&) {
  chbStopOnError->setChecked(params.StopOnError);
  chbDontSeekErrors->setChecked(params.DontSeekErrors);
  chbSaveDefects->setChecked(params.SaveDefects);
  edDefects->setText(QString::fromStdString(params.DefectFileName));
  UpdateStates();
}

void TfrmCMDErr::Store(TTestParams& params, TLBAWalkParams&) const {
  params.StopOnError = chbStopOnError->isChecked();
  params.DontSeekErrors = chbDontSeekErrors->isChecked();
  params.SaveDefects = chbSaveDefects->isChecked();
  params.DefectFileName = DefectFileOf(edDefects);
}
