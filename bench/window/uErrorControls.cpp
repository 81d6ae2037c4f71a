#include "bench/window/uErrorControls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <initializer_list>

#include "bench/window/uCMDControls.h"

TErrorControls::TErrorControls(QWidget* owner, const std::string& defectsFolder)
    : QObject(owner),
      StopOnError(Named(new QCheckBox("Stop on error", owner), "chbStopOnError")),
      DontSeekErrors(Named(new QCheckBox(kDontSeekText, owner), "chbDontSeekErrors")),
      SaveDefects(Named(new QCheckBox("Save defects", owner), "chbSaveDefects")),
      Defects(NewDefectFileEdit(owner, "edDefects", defectsFolder)) {
  for (QCheckBox* box : {StopOnError, DontSeekErrors, SaveDefects})
    connect(box, &QCheckBox::toggled, this, &TErrorControls::UpdateStates);
  UpdateStates();
}

void TErrorControls::AddTo(QBoxLayout* layout) const {
  for (QWidget* control :
       std::initializer_list<QWidget*>{StopOnError, DontSeekErrors, SaveDefects, Defects})
    layout->addWidget(control);
}

void TErrorControls::UpdateStates() {
  const bool stops = StopOnError->isChecked();
  DontSeekErrors->setEnabled(!stops);
  SaveDefects->setEnabled(!stops);
  Defects->setEnabled(!stops && SaveDefects->isChecked());
}

void TErrorControls::Load(const TTestParams& params) {
  StopOnError->setChecked(params.StopOnError);
  DontSeekErrors->setChecked(params.DontSeekErrors);
  SaveDefects->setChecked(params.SaveDefects);
  Defects->setText(QString::fromStdString(params.DefectFileName));
}

void TErrorControls::Store(TTestParams& params) const {
  params.StopOnError = StopOnError->isChecked();
  params.DontSeekErrors = DontSeekErrors->isChecked();
  params.SaveDefects = SaveDefects->isChecked();
  params.DefectFileName = DefectFileOf(Defects);
}

TErrorExtControls::TErrorExtControls(QWidget* owner, const std::string& defectsFolder)
    : QObject(owner),
      Direction(Named(new QComboBox(owner), "cbDirectionExt")),
      StopOnError(Named(new QCheckBox("Stop on error", owner), "chbStopOnErrorExt")),
      ErrJump(Named(new QCheckBox("Skip if an error occured", owner), "chbErrJumpExt")),
      ErrJumpSize(Named(new QSpinBox(owner), "edErrJumpExt")),
      ErrJumpUnit(Named(new QLabel("sectors", owner), "lbErrJumpExt")),
      DontSeek(Named(new QCheckBox(kDontSeekText, owner), "chbDontSeekExt")),
      SaveDefects(Named(new QCheckBox("Save defects", owner), "chbSaveDefectsExt")),
      Defects(NewDefectFileEdit(owner, "edDefectsExt", defectsFolder)) {
  Direction->addItems({"Direct", "Reverse"});
  ErrJumpSize->setRange(0, kMaxJumpSize);
  ErrJumpSize->setGroupSeparatorShown(true);
  for (QCheckBox* box : {StopOnError, ErrJump, DontSeek, SaveDefects})
    connect(box, &QCheckBox::toggled, this, &TErrorExtControls::UpdateStates);
  UpdateStates();
}

void TErrorExtControls::AddTo(QBoxLayout* layout) const {
  auto* direction = new QHBoxLayout;
  direction->addWidget(
      Named(new QLabel("Scan direction", Direction->parentWidget()), "lbDirectionExt"));
  direction->addWidget(Direction);
  direction->addStretch();
  auto* jump = new QHBoxLayout;
  jump->addWidget(ErrJump);
  jump->addWidget(ErrJumpSize);
  jump->addWidget(ErrJumpUnit);
  jump->addStretch();
  layout->addLayout(direction);
  layout->addWidget(StopOnError);
  layout->addLayout(jump);
  layout->addWidget(DontSeek);
  layout->addWidget(SaveDefects);
  layout->addWidget(Defects);
}

void TErrorExtControls::UpdateStates() {
  const bool stops = StopOnError->isChecked();
  for (QWidget* control : std::initializer_list<QWidget*>{ErrJump, DontSeek, SaveDefects})
    control->setEnabled(!stops);
  const bool jumps = !stops && ErrJump->isChecked();
  ErrJumpSize->setEnabled(jumps);
  ErrJumpUnit->setEnabled(jumps);
  Defects->setEnabled(!stops && SaveDefects->isChecked());
}

void TErrorExtControls::Load(const TTestParams& params, const TLBAWalkParams& walk) {
  Direction->setCurrentIndex(walk.Direction == WalkReverse ? 1 : 0);
  StopOnError->setChecked(walk.StopOnError);
  ErrJump->setChecked(walk.JumpOnErrors);
  ErrJumpSize->setValue(walk.JumpSize);
  DontSeek->setChecked(walk.DontSeekErrors);
  SaveDefects->setChecked(params.SaveDefects);
  Defects->setText(QString::fromStdString(params.DefectFileName));
}

void TErrorExtControls::Store(TTestParams& params, TLBAWalkParams& walk) const {
  walk.Direction = Direction->currentIndex() == 1 ? WalkReverse : WalkForward;
  walk.StopOnError = StopOnError->isChecked();
  walk.JumpOnErrors = ErrJump->isChecked();
  walk.JumpSize = ErrJumpSize->value();
  walk.DontSeekErrors = DontSeek->isChecked();
  params.SaveDefects = SaveDefects->isChecked();
  params.DefectFileName = DefectFileOf(Defects);
}
