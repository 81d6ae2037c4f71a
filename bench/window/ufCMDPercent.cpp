#include "bench/window/ufCMDPercent.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include "common/ssStrProcs.h"

TfrmCMDPercent::TfrmCMDPercent(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDPercent");
  tbPercent = Named(new QSlider(Qt::Horizontal, this), "tbPercent");
  tbPercent->setRange(1, 100);
  tbPercent->setTickInterval(5);
  tbPercent->setTickPosition(QSlider::TicksBelow);
  udAreas = Named(new QSpinBox(this), "udAreas");
  udAreas->setRange(3, 50);
  lbPercent = Named(new QLabel(this), "lbPercent");
  lbSectors = Named(new QLabel(this), "lbSectors");
  lbVolume = Named(new QLabel(this), "lbVolume");
  connect(tbPercent, &QSlider::valueChanged, this, &TfrmCMDPercent::ShowAmount);

  auto* grid = new QGridLayout;
  grid->addWidget(tbPercent, 0, 0, 1, 2);
  grid->addWidget(new QLabel("Test", this), 1, 0);
  grid->addWidget(lbPercent, 1, 1);
  grid->addWidget(new QLabel("Sectors", this), 2, 0);
  grid->addWidget(lbSectors, 2, 1);
  grid->addWidget(new QLabel("Volume", this), 3, 0);
  grid->addWidget(lbVolume, 3, 1);
  grid->addWidget(new QLabel("Test areas number", this), 4, 0);
  grid->addWidget(udAreas, 4, 1, Qt::AlignLeft);
  Body()->addLayout(grid);
  Body()->addStretch();
}

void TfrmCMDPercent::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("Partial test");
  lbDesk->setText("Select the test volume.\nVolume is a percent of whole disk capacity.");
}

std::int64_t TfrmCMDPercent::SectorsOf(std::uint64_t lastLBA, int percent) {
  const auto sectors = static_cast<std::int64_t>(lastLBA) + 1;
  return percent >= 100 ? sectors : sectors / 100 * percent;
}

void TfrmCMDPercent::ShowAmount(int percent) {
  const std::int64_t sectors = SectorsOf(FHost.Drive->LastLBA(), percent);
  lbPercent->setText(QString("%1 %").arg(percent));
  lbSectors->setText(QString::fromStdString(IntToGroupedStr(sectors)));
  lbVolume->setText(QString::fromStdString(
      CapacityText(FHost.Drive->SectorSize(), static_cast<std::uint64_t>(sectors))));
}

void TfrmCMDPercent::Load(const TTestParams& params, const TLBAWalkParams&) {
  tbPercent->setValue(params.ScanPercent);
  udAreas->setValue(params.AreaCount);
  ShowAmount(tbPercent->value());
}

void TfrmCMDPercent::Store(TTestParams& params, TLBAWalkParams&) const {
  params.ScanPercent = tbPercent->value();
  params.AreaCount = udAreas->value();
}
