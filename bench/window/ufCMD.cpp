#include "bench/window/ufCMD.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "bench/window/uCMDControls.h"
#include "bench/window/uErrorControls.h"
#include "bench/window/ufCMDTimingAll.h"
#include "bench/window/ufConfirm.h"
#include "common/NIntEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExt.h"
#include "common/ssStrProcs.h"
#include "platform/win32/Exceptions.h"

TfrmCMD::TfrmCMD(const TTestDialogHost& host, QWidget* owner)
    : TAncCommonForm(owner), FHost(host), FExtScan(host.Options && host.Options->ExtScan) {
  setObjectName("frmCMD");
  setWindowTitle("Test parameters");

  FPages = Named(new QTabWidget(this), "pcCMD");
  FGeneral = CreateGeneralPage();
  FPages->addTab(FGeneral, "General");
  FPages->addTab(CreateErrorsPage(), "Errors");
  FPages->addTab(CreateErrorsExtPage(), "Errors Ext");
  FPages->setTabVisible(1, !FExtScan);
  FPages->setTabVisible(2, FExtScan);
  FPages->setCurrentIndex(0);

  const TDialogButtons okCancel = MakeOkCancel(*this, "Cancel", "Ok");
  auto* timing = Named(new QPushButton("Timing map parameters ...", this), "btTiming");
  auto* help = Named(new QPushButton("Help", this), "btHelp");
  auto* helpAction = Named(new QAction("Help", this), "actHelp");
  helpAction->setShortcut(Qt::Key_F1);
  addAction(helpAction);
  connect(timing, &QPushButton::clicked, this, &TfrmCMD::TimingClick);
  connect(help, &QPushButton::clicked, helpAction, &QAction::trigger);
  connect(helpAction, &QAction::triggered, this, &TfrmCMD::HelpClick);
  // Help opens the dialog's page; without one the command is not offered.
  help->setVisible(FHost.Help.Has(kTestingTopic));
  helpAction->setEnabled(FHost.Help.Has(kTestingTopic));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(timing);
  buttons->addStretch();
  buttons->addWidget(okCancel.Ok);
  buttons->addWidget(okCancel.Cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FPages);
  layout->addLayout(buttons);
}

QWidget* TfrmCMD::CreateGeneralPage() {
  auto* page = Named(new QWidget(this), "tsGeneral");

  auto* area = Named(new QGroupBox("Test area", page), "gbArea");
  FStart = NewLBAEdit(area, "edStart");
  FStop = NewLBAEdit(area, "edStop");
  auto* max = Named(new QPushButton("Max", area), "sbMax");
  connect(max, &QPushButton::clicked, this,
          [this] { ShowLBA(FStop, static_cast<std::int64_t>(FHost.Drive->LastLBA())); });
  auto* areaGrid = new QGridLayout(area);
  areaGrid->addWidget(Named(new QLabel("Initial LBA", area), "lbStart"), 0, 0);
  areaGrid->addWidget(FStart, 0, 1);
  areaGrid->addWidget(Named(new QLabel("Final LBA", area), "lbStop"), 1, 0);
  areaGrid->addWidget(FStop, 1, 1);
  areaGrid->addWidget(max, 1, 2);

  auto* method = Named(new QGroupBox("Test method", page), "gbMethod");
  FVerify = Named(new QRadioButton("Verifying", method), "rbVerify");
  FRead = Named(new QRadioButton("Reading", method), "rbRead");
  FWrite = Named(new QRadioButton("Writing", method), "rbWrite");
  FData = Named(new QComboBox(method), "cbData");
  FData->addItems({"Pattern", "Data combination with LBA value"});
  FPattern = Named(new TNIntEdit(method), "edPattern");
  FPattern->SetDataSize(iesWORD);
  FPattern->SetEditMode(iemHex);
  FCopy = Named(new QCheckBox("Copy data to the othed disk", method), "chbCopy");
  FSelect = Named(new QPushButton("Select...", method), "btSelect");
  for (QRadioButton* button : {FVerify, FRead, FWrite})
    connect(button, &QRadioButton::clicked, this, &TfrmCMD::UpdateStates);
  connect(FData, &QComboBox::activated, this, &TfrmCMD::UpdateStates);
  connect(FCopy, &QCheckBox::clicked, this, &TfrmCMD::CopyClick);
  connect(FSelect, &QPushButton::clicked, this, [this] {
    SelectCopyTarget();
    UpdateStates();
  });
  auto* methodGrid = new QGridLayout(method);
  methodGrid->addWidget(FVerify, 0, 0);
  methodGrid->addWidget(FRead, 1, 0);
  methodGrid->addWidget(FCopy, 1, 1);
  methodGrid->addWidget(FSelect, 1, 2);
  methodGrid->addWidget(FWrite, 2, 0);
  methodGrid->addWidget(FData, 2, 1);
  methodGrid->addWidget(FPattern, 2, 2);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(area);
  layout->addWidget(method);
  layout->addStretch();
  return page;
}

QWidget* TfrmCMD::CreateErrorsPage() {
  auto* page = Named(new QWidget(this), "tsErrors");
  auto* group = Named(new QGroupBox("Errors handling", page), "gbErrors");
  FErrors = new TErrorControls(group, FHost.DefectsFolder);
  FErrors->AddTo(new QVBoxLayout(group));
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  return page;
}

QWidget* TfrmCMD::CreateErrorsExtPage() {
  auto* page = Named(new QWidget(this), "tsErrorsExt");
  FErrorsExt = new TErrorExtControls(page, FHost.DefectsFolder);
  auto* layout = new QVBoxLayout(page);
  FErrorsExt->AddTo(layout);
  layout->addStretch();
  return page;
}

bool TfrmCMD::ExecuteTestDialog(const TTestDialogHost& host, TTestParams& params,
                                TLBAWalkParams& walk, QWidget* owner) {
  TfrmCMD form(host, owner);
  form.SetParams(params, walk);
  if (form.exec() != QDialog::Accepted) return false;
  form.GetParams(params, walk);
  return true;
}

void TfrmCMD::SetParams(const TTestParams& params, const TLBAWalkParams& walk) {
  FWork = params;
  ShowLBA(FStart, params.StartLBA);
  ShowLBA(FStop, params.EndLBA);
  (params.Operation == 2 ? FWrite : params.Operation == 1 ? FRead : FVerify)->setChecked(true);
  FCopy->setChecked(params.CopyToDisk);
  FData->setCurrentIndex(params.WriteDataMode == 1 ? 1 : 0);
  FPattern->SetValue(params.WritePattern);
  if (FExtScan)
    FErrorsExt->Load(params, walk);
  else
    FErrors->Load(params);
  UpdateStates();
}

void TfrmCMD::GetParams(TTestParams& params, TLBAWalkParams& walk) const {
  params = FWork;
  params.StartLBA = LBAOf(FStart).value_or(params.StartLBA);
  params.EndLBA = LBAOf(FStop).value_or(params.EndLBA);
  params.Operation = FWrite->isChecked() ? 2 : FRead->isChecked() ? 1 : 0;
  // The run is the one operation chosen here; a list left from the wizard could hold a write
  // this dialog never confirmed.
  params.Kinds = {params.Operation};
  params.KindCount = 1;
  if (FRead->isChecked()) params.CopyToDisk = FCopy->isChecked();
  if (FWrite->isChecked()) {
    params.WriteDataMode = static_cast<BYTE>(FData->currentIndex());
    params.WritePattern = static_cast<WORD>(FPattern->Value() & 0xFFFF);
  }
  if (FExtScan)
    FErrorsExt->Store(params, walk);
  else
    FErrors->Store(params);
}

void TfrmCMD::UpdateStates() {
  const bool writing = FWrite->isChecked();
  const bool reading = FRead->isChecked();
  FData->setEnabled(writing);
  FPattern->setEnabled(writing && FData->currentIndex() == 0);
  FCopy->setEnabled(reading);
  FSelect->setEnabled(reading && FCopy->isChecked());
}

void TfrmCMD::CopyClick() {
  if (FCopy->isChecked() && !SelectCopyTarget()) FCopy->setChecked(false);
  UpdateStates();
}

bool TfrmCMD::SelectCopyTarget() {
  return ::SelectCopyTarget(
      FHost, "Размер сектора для выбранного устройства не совпадает с текущим!", FWork.CopyTarget);
}

bool TfrmCMD::CheckRange() {
  const auto start = LBAOf(FStart);
  const auto stop = LBAOf(FStop);
  const auto last = static_cast<std::int64_t>(FHost.Drive->LastLBA());
  if (start && stop && *start <= *stop && *stop <= last) return true;
  FPages->setCurrentWidget(FGeneral);
  MessageDlgEx("The test range must lie between 0 and " + IntToGroupedStr(last) +
                   ", the initial LBA not above the final LBA",
               mtError, MsgDlgBtn(mbOK), 0);
  FStart->setFocus();
  return false;
}

bool TfrmCMD::CheckCopyRange() {
  if (!FWork.CopyTarget && !SelectCopyTarget()) return false;
  const TDriveDescription& target = *FWork.CopyTarget;
  if (!ConfirmWrite(this, target)) return false;
  const auto targetLast = static_cast<std::int64_t>(target.LastLBA());
  if (*LBAOf(FStop) <= targetLast) return true;
  if (MessageDlgEx("! " + IntToGroupedStr(targetLast) + " ?", mtWarning,
                   MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0) == mrYes) {
    ShowLBA(FStop, targetLast);
    // A start beyond the target's end would leave the range reversed.
    return CheckRange();
  }
  FPages->setCurrentWidget(FGeneral);
  FSelect->setFocus();
  return false;
}

void TfrmCMD::accept() {
  if (!CheckRange()) return;
  if (FRead->isChecked() && FCopy->isChecked() && !CheckCopyRange()) return;
  if (FWrite->isChecked() && !ConfirmWrite(this, *FHost.Drive)) return;
  TAncCommonForm::accept();
}

void TfrmCMD::TimingClick() {
  try {
    TfrmCMDTimingAll::ExecuteTimingDialog(
        FHost.Options ? FHost.Options->TimingMap : TExpressSettings{}, FHost.Settings, FWork, this);
  } catch (const Exception& error) {
    // The settings could not be written; the thresholds have already reached the copy.
    MessageDlgEx(error.Message(), mtError, MsgDlgBtn(mbOK), 0);
  }
}

void TfrmCMD::HelpClick() {
  if (FHost.Help.Has(kTestingTopic)) FHost.Help(kTestingTopic);
}
