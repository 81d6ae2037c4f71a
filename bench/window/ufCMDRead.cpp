#include "bench/window/ufCMDRead.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "bench/engine/DiskAccess.h"
#include "bench/engine/TestWalkers.h"
#include "bench/window/ufConfirm.h"
#include "common/ssDlgExt.h"
#include "common/ssStrProcs.h"

TfrmCMDRead::TfrmCMDRead(const TTestDialogHost& host, QWidget* owner) : TfrmCMDBase(host, owner) {
  setObjectName("frmCMDRead");
  chbCopy = Named(new QCheckBox("Copy data to the othed disk", this), "chbCopy");
  btSelect = Named(new QPushButton("Select...", this), "btSelect");
  lbDest = Named(new QLabel(this), "lbDest");
  lbDest->setWordWrap(true);
  chbIntegrityTest = Named(new QCheckBox("Data integrity test", this), "chbIntegrityTest");
  lbIntegrityDesk = Named(
      new QLabel("To make this test avalable you should select reading test after the writing!",
                 this),
      "lbIntegrityDesk");
  lbIntegrityDesk->setWordWrap(true);
  connect(chbCopy, &QCheckBox::clicked, this, &TfrmCMDRead::CopyClicked);
  connect(btSelect, &QPushButton::clicked, this, &TfrmCMDRead::Select);

  auto* grid = new QGridLayout;
  grid->addWidget(chbCopy, 0, 0);
  grid->addWidget(btSelect, 0, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  grid->addWidget(lbDest, 1, 0, 1, 2);
  grid->addWidget(chbIntegrityTest, 2, 0, 1, 2);
  grid->addWidget(lbIntegrityDesk, 3, 0, 1, 2);
  Body()->addLayout(grid);
  Body()->addStretch();
}

void TfrmCMDRead::SetTexts() {
  TfrmCMDBase::SetTexts();
  lbCaption->setText("HDD Testing (Reading)");
  lbDesk->setText(
      "You have chosen a read operation for the test drive.\nYou can read copy data to another "
      "drive (receiver). "
      "Copying is carried out in the sector of the sector, so pay attention to the size and sector "
      "of the receiver "
      "sufficient disk capacity.");
}

bool TfrmCMDRead::WriteBeforeRead(const TTestParams& params) {
  for (int i = 0; i < params.KindCount && i < 4; ++i) {
    if (params.Kinds[i] == wkRead) return false;
    if (params.Kinds[i] == wkWrite) return true;
  }
  return false;
}

std::string TfrmCMDRead::DriveText(const TDriveDescription& drive) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    const std::string trimmed = Trim(part);
    if (!trimmed.empty()) text += (text.empty() ? "" : " ") + trimmed;
  };
  const auto* identified = dynamic_cast<const TCustomDriveDescription*>(&drive);
  if (identified && identified->IdentifyMatched()) {
    add(identified->Model());
    add(identified->FirmwareRevision());
    add(drive.SerialNumber());
  } else {
    add(drive.Vendor());
    add(drive.Product());
    add(drive.Revision());
  }
  add(CapacityText(drive.SectorSize(), drive.LastLBA()));
  return text;
}

void TfrmCMDRead::Load(const TTestParams& params, const TLBAWalkParams&) {
  FWork = params;
  chbCopy->setChecked(params.CopyToDisk && params.CopyTarget);
  chbIntegrityTest->setChecked(params.IntegrityTest);
  UpdateStates();
}

void TfrmCMDRead::CopyClicked() {
  if (chbCopy->isChecked() &&
      !SelectCopyTarget(FHost, "Selectded device has the different sector size!", FWork.CopyTarget))
    chbCopy->setChecked(false);
  UpdateStates();
}

void TfrmCMDRead::Select() {
  SelectCopyTarget(FHost, "Selectded device has the different sector size!", FWork.CopyTarget);
  UpdateStates();
}

void TfrmCMDRead::UpdateStates() {
  const bool copying = chbCopy->isChecked() && FWork.CopyTarget;
  lbDest->setText(copying ? QString::fromStdString(DriveText(*FWork.CopyTarget)) : QString());
  const bool integrity = WriteBeforeRead(FWork);
  chbIntegrityTest->setEnabled(integrity);
  lbIntegrityDesk->setEnabled(!integrity);
}

bool TfrmCMDRead::CheckNext() {
  if (!chbCopy->isChecked()) return true;
  if (!FWork.CopyTarget &&
      !SelectCopyTarget(FHost, "Selectded device has the different sector size!", FWork.CopyTarget))
    return false;
  const TDriveDescription& target = *FWork.CopyTarget;
  if (!ConfirmWrite(this, target)) return false;
  const auto targetLast = static_cast<std::int64_t>(target.LastLBA());
  if (FWork.EndLBA <= targetLast) return true;
  if (MessageDlgEx("! " + IntToGroupedStr(targetLast) + " ?", mtWarning,
                   MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0) == mrYes) {
    FWork.EndLBA = targetLast;
    // A range that began past the target's end would be left reversed.
    FWork.StartLBA = std::min(FWork.StartLBA, targetLast);
    return true;
  }
  btSelect->setFocus();
  return false;
}

void TfrmCMDRead::Store(TTestParams& params, TLBAWalkParams&) const {
  params = FWork;
  params.CopyToDisk = chbCopy->isChecked() && FWork.CopyTarget;
  if (chbIntegrityTest->isEnabled()) params.IntegrityTest = chbIntegrityTest->isChecked();
}
