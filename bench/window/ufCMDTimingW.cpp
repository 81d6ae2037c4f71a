#include "bench/window/ufCMDTimingW.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

#include "bench/window/ufCMDTimingAll.h"

namespace {

const TTimingOperation& OperationOf(const TTestParams& params) {
  return TimingOperations()[std::min<std::size_t>(params.Operation, TimingOperations().size() - 1)];
}

}  // namespace

TfrmCMDTiming::TfrmCMDTiming(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDTiming");
  FRow = new TTimingEditRow(this, "");
  const TExpressSettings look = host.Options ? host.Options->TimingMap : TExpressSettings{};
  auto* grid = new QGridLayout;
  const char* const labels[] = {"Good (up to)", "With delay (up to)", "With slowing down (over)"};
  QSpinBox* const edits[] = {FRow->Good, FRow->Slow, FRow->Down};
  QLabel* const panels[] = {NewColorPanel(this, "pnGood", look.ClGood),
                            NewColorPanel(this, "pnSlow", look.ClSlow),
                            NewColorPanel(this, "pnDown", look.ClDown)};
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(new QLabel(labels[row], this), row, 0);
    grid->addWidget(edits[row], row, 1);
    grid->addWidget(panels[row], row, 2);
  }
  grid->setColumnMinimumWidth(2, 60);
  chbSaveAsDefault = Named(new QCheckBox("Save as default", this), "chbSaveAsDefault");
  Body()->addLayout(grid);
  Body()->addWidget(chbSaveAsDefault);
  Body()->addStretch();
}

void TfrmCMDTiming::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Timing diagram");
  lbDesk->setText(
      "Different in type drives (HDD, CD / DVD, Flash, etc.) Have different access times to the "
      "sector. Here you can "
      "set the threshold timing diagram values to better suit the physical characteristics of your "
      "disk");
}

void TfrmCMDTiming::Load(const TTestParams& params, const TLBAWalkParams&) {
  FRow->Show(params.*OperationOf(params).pair);
}

void TfrmCMDTiming::Store(TTestParams& params, TLBAWalkParams&) const {
  const TTimingOperation& operation = OperationOf(params);
  params.*operation.pair = FRow->Pair();
  if (chbSaveAsDefault->isChecked() && FHost.Settings)
    SaveTiming(FHost.Settings, operation.section, FRow->Pair());
}
