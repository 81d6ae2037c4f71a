#include "bench/window/ufCMDRange.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmCMDRange::TfrmCMDRange(const TTestDialogHost& host, QWidget* owner) : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDRange");
  edStart = NewLBAEdit(this, "edStart");
  edStop = NewLBAEdit(this, "edStop");
  auto* max = Named(new QPushButton("Max", this), "sbMax");
  connect(max, &QPushButton::clicked, this,
          [this] { ShowLBA(edStop, static_cast<std::int64_t>(FHost.Drive->LastLBA())); });
  auto* grid = new QGridLayout;
  grid->addWidget(Named(new QLabel("Initial LBA", this), "lbStart"), 0, 0);
  grid->addWidget(edStart, 0, 1);
  grid->addWidget(Named(new QLabel("Final LBA", this), "lbStop"), 1, 0);
  grid->addWidget(edStop, 1, 1);
  grid->addWidget(max, 1, 2);
  Body()->addLayout(grid);
  Body()->addStretch();
}

void TfrmCMDRange::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("LBA range test");
  lbDesk->setText(
      "Specify a range of logical addresses (LBA) test area.\nUse the \"Max\" button to enter the "
      "maximum LBA");
}

void TfrmCMDRange::Load(const TTestParams& params, const TLBAWalkParams&) {
  ShowLBA(edStart, params.StartLBA);
  ShowLBA(edStop, params.EndLBA);
}

bool TfrmCMDRange::CheckNext() {
  const auto start = LBAOf(edStart);
  const auto stop = LBAOf(edStop);
  const auto last = static_cast<std::int64_t>(FHost.Drive->LastLBA());
  if (!start || *start > last) {
    edStart->setFocus();
    return false;
  }
  if (!stop || *stop < *start || *stop > last) {
    edStop->setFocus();
    return false;
  }
  return true;
}

void TfrmCMDRange::Store(TTestParams& params, TLBAWalkParams&) const {
  params.StartLBA = LBAOf(edStart).value_or(params.StartLBA);
  params.EndLBA = LBAOf(edStop).value_or(params.EndLBA);
}
