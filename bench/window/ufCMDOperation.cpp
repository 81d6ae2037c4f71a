#include "bench/window/ufCMDOperation.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <algorithm>

#include "bench/engine/TestWalkers.h"
#include "bench/window/ufConfirm.h"
#include "common/ssDlgExt.h"

namespace {

constexpr const char* kBoxNames[] = {"chbVerify", "chbRead", "chbWrite", "chbCacheTest"};

}  // namespace

TfrmCMDOperation::TfrmCMDOperation(const TTestDialogHost& host, QWidget* owner)
    : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDOperation");
  auto* grid = new QGridLayout;
  for (BYTE kind = 0; kind < 4; ++kind) {
    FBoxes[kind] =
        Named(new QCheckBox(QString::fromStdString(WalkerKindName(kind)), this), kBoxNames[kind]);
    connect(FBoxes[kind], &QCheckBox::clicked, this,
            [this, kind](bool checked) { BoxClicked(kind, checked); });
    grid->addWidget(FBoxes[kind], kind, 0);
  }
  lbOrder = Named(new QListWidget(this), "lbOrder");
  lbOrder->setMaximumHeight(90);
  connect(lbOrder, &QListWidget::currentRowChanged, this, &TfrmCMDOperation::UpdateArrows);
  sbUp = Named(new QToolButton(this), "sbUp");
  sbUp->setArrowType(Qt::UpArrow);
  sbDown = Named(new QToolButton(this), "sbDown");
  sbDown->setArrowType(Qt::DownArrow);
  connect(sbUp, &QToolButton::clicked, this, [this] { Move(-1); });
  connect(sbDown, &QToolButton::clicked, this, [this] { Move(1); });
  grid->addWidget(lbOrder, 0, 1, 4, 1);
  grid->addWidget(sbUp, 0, 2);
  grid->addWidget(sbDown, 1, 2);
  Body()->addLayout(grid);
  Body()->addStretch();
  UpdateArrows();
}

void TfrmCMDOperation::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("HDD Testing");
  lbDesk->setText(
      "Specify test method\nRemember, \"Verification\" and \"Reading\" are Safe, \"Write\" and "
      "\"Test the HDD cache "
      "memory\" will lead to the loss of data on the test disc.");
}

void TfrmCMDOperation::BoxClicked(BYTE kind, bool checked) {
  const QString name = QString::fromStdString(WalkerKindName(kind));
  if (checked) {
    auto* item = new QListWidgetItem(name, lbOrder);
    item->setData(Qt::UserRole, kind);
    lbOrder->setCurrentItem(item);
  } else {
    for (int row = 0; row < lbOrder->count(); ++row)
      if (lbOrder->item(row)->data(Qt::UserRole).toInt() == kind) delete lbOrder->takeItem(row);
  }
  UpdateArrows();
}

void TfrmCMDOperation::Move(int by) {
  const int row = lbOrder->currentRow();
  const int target = row + by;
  if (row < 0 || target < 0 || target >= lbOrder->count()) return;
  QListWidgetItem* item = lbOrder->takeItem(row);
  lbOrder->insertItem(target, item);
  lbOrder->setCurrentRow(target);
}

void TfrmCMDOperation::UpdateArrows() {
  const int row = lbOrder->currentRow();
  sbUp->setEnabled(row > 0);
  sbDown->setEnabled(row >= 0 && row < lbOrder->count() - 1);
}

std::vector<BYTE> TfrmCMDOperation::Order() const {
  std::vector<BYTE> order;
  for (int row = 0; row < lbOrder->count(); ++row)
    order.push_back(static_cast<BYTE>(lbOrder->item(row)->data(Qt::UserRole).toInt()));
  return order;
}

void TfrmCMDOperation::Load(const TTestParams& params, const TLBAWalkParams&) {
  for (int i = 0; i < std::clamp(params.KindCount, 0, 4); ++i) {
    const BYTE kind = std::min<BYTE>(params.Kinds[i], wkCacheTest);
    if (FBoxes[kind]->isChecked()) continue;
    FBoxes[kind]->setChecked(true);
    BoxClicked(kind, true);
  }
}

bool TfrmCMDOperation::CheckNext() {
  const std::vector<BYTE> order = Order();
  if (order.empty()) {
    MessageDlgEx("Choose at least one test to run.", mtWarning, MsgDlgBtn(mbOK), mbOK);
    FBoxes[wkVerify]->setFocus();
    return false;
  }
  const bool writes = std::any_of(order.begin(), order.end(),
                                  [](BYTE k) { return k == wkWrite || k == wkCacheTest; });
  return !writes || ConfirmWrite(this, *FHost.Drive);
}

void TfrmCMDOperation::Store(TTestParams& params, TLBAWalkParams&) const {
  const std::vector<BYTE> order = Order();
  params.Kinds = {};
  std::copy(order.begin(), order.end(), params.Kinds.begin());
  params.KindCount = static_cast<std::int32_t>(order.size());
}
