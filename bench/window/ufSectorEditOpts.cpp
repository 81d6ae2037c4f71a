#include "bench/window/ufSectorEditOpts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"

TfrmSectorEditOpts::TfrmSectorEditOpts() : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmSectorEditOpts"));
  setWindowTitle(QStringLiteral("Sector editor parameters"));
  udCount = new QSpinBox(this);
  udCount->setObjectName(QStringLiteral("udCount"));
  lbSectors = new QLabel(this);
  lbSectors->setObjectName(QStringLiteral("lbSectors"));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Load to edit"), this));
  row->addWidget(udCount);
  row->addWidget(lbSectors);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(AddOkCancel(*this, QStringLiteral("Cancel")).Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TfrmSectorEditOpts::Execute(WORD& count, int maximum, int sectorSize) {
  TfrmSectorEditOpts form;
  form.udCount->setRange(1, std::clamp(maximum, 1, 0xFFFF));
  form.udCount->setValue(count);
  form.lbSectors->setText(QStringLiteral("sectors of %1 byte").arg(sectorSize));
  if (form.exec() != QDialog::Accepted) return false;
  count = static_cast<WORD>(form.udCount->value());
  return true;
}
