#include "bench/window/ufCMDErrExt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <initializer_list>

#include "bench/window/ufCMDErr.h"

TfrmCMDErrExt::TfrmCMDErrExt(const TTestDialogHost& host, QWidget* owner) : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDErrExt");
  cbDirection = Named(new QComboBox(this), "cbDirection");
  cbDirection->addItems({"Direct", "Reverse"});
  chbStopOnError = Named(new QCheckBox("Stop on error", this), "chbStopOnError");
  chbErrJump = Named(new QCheckBox("Skip if an error occured", this), "chbErrJump");
  edErrJump = Named(new QSpinBox(this), "edErrJump");
  edErrJump->setRange(0, kMaxJumpSize);
  edErrJump->setGroupSeparatorShown(true);
  lbErrJump = Named(new QLabel("sectors", this), "lbErrJump");
  chbDontSeek = Named(new QCheckBox(kDontSeekText, this), "chbDontSeek");
  chbSaveDefects = Named(new QCheckBox("Save defects", this), "chbSaveDefects");
  edDefects = NewDefectFileEdit(this, "edDefects", host.DefectsFolder);
  for (QCheckBox* box : {chbStopOnError, chbErrJump, chbDontSeek, chbSaveDefects})
    connect(box, &QCheckBox::clicked, this, &TfrmCMDErrExt::UpdateStates);

  auto* direction = new QHBoxLayout;
  direction->addWidget(Named(new QLabel("Scan direction", this), "lbDirection"));
  direction->addWidget(cbDirection);
  direction->addStretch();
  auto* jump = new QHBoxLayout;
  jump->addWidget(chbErrJump);
  jump->addWidget(edErrJump);
  jump->addWidget(lbErrJump);
  jump->addStretch();
  Body()->addLayout(direction);
  Body()->addWidget(chbStopOnError);
  Body()->addLayout(jump);
  Body()->addWidget(chbDontSeek);
  Body()->addWidget(chbSaveDefects);
  Body()->addWidget(edDefects);
  Body()->addStretch();
}

void TfrmCMDErrExt::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Errors handling");
  lbDesk->setText(kErrorPageDescription);
}

void TfrmCMDErrExt::UpdateStates() {
  const bool stops = chbStopOnError->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{chbErrJump, chbDontSeek, chbSaveDefects})
    control->setEnabled(!stops);
  const bool jumps = !stops && chbErrJump->isChecked();
  edErrJump->setEnabled(jumps);
  lbErrJump->setEnabled(jumps);
  edDefects->setEnabled(!stops && chbSaveDefects->isChecked());
}

void TfrmCMDErrExt::Load(const TTestParams& params, const TLBAWalkParams& walk) {
  cbDirection->setCurrentIndex(walk.Direction == WalkReverse ? 1 : 0);
  chbStopOnError->setChecked(walk.StopOnError);
  chbErrJump->setChecked(walk.JumpOnErrors);
  edErrJump->setValue(walk.JumpSize);
  chbDontSeek->setChecked(walk.DontSeekErrors);
  chbSaveDefects->setChecked(params.SaveDefects);
  edDefects->setText(QString::fromStdString(params.DefectFileName));
  UpdateStates();
}

void TfrmCMDErrExt::Store(TTestParams& params, TLBAWalkParams& walk) const {
  walk.Direction = cbDirection->currentIndex() == 1 ? WalkReverse : WalkForward;
  walk.StopOnError = chbStopOnError->isChecked();
  walk.JumpOnErrors = chbErrJump->isChecked();
  walk.JumpSize = edErrJump->value();
  walk.DontSeekErrors = chbDontSeek->isChecked();
  params.SaveDefects = chbSaveDefects->isChecked();
  params.DefectFileName = DefectFileOf(edDefects);
}
