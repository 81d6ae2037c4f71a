#include "tools/profiles/ufProfileSearch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "common/ExceptionW.h"
#include "common/NDateEdit.h"
#include "common/ssComExt.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/profiles/uProfileForms.h"
#include "tools/profiles/ufDBSearchInfo.h"

namespace {

template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

void SetActive(QWidget* widget, bool active) {
  widget->setEnabled(active);
  SetFieldColor(widget, active);
}

QSpinBox* UpDown(QWidget* parent, const char* name) {
  auto* edit = Named(new QSpinBox(parent), name);
  edit->setRange(1, 9999);
  edit->setValue(1);
  return edit;
}

}  // namespace

TfrmProfileSearch::TfrmProfileSearch(IKsProfileClient3* client, const TProfileSearchParams& params)
    : TAncCommonWForm(MainForm()), FClient(client) {
  setObjectName(QStringLiteral("frmProfileSearch"));
  setWindowTitle(Q(lngProfileSearch()));
  auto* pages = Named(new QTabWidget(this), "pcSearch");

  auto* tsText = Named(new QWidget, "tsText");
  edText = Named(new QLineEdit(QString::fromStdString(params.Text), tsText), "edText");
  edText->setMaxLength(TProfileSearchParams::kMaxText);
  btInfo = Named(new QPushButton(QStringLiteral("..."), tsText), "btInfo");
  btInfo->setFixedWidth(32);
  btInfo->setEnabled(client != nullptr);
  cbMode = Named(new QComboBox(tsText), "cbMode");
  cbMode->addItems(
      {Q(lngContains_10100()), Q(lngEquals_10101()), Q(lngBegins_10102()), Q(lngEndsWith_10103())});
  cbMode->setCurrentIndex(std::min<int>(params.Mode, 3));
  cbSearchIn = Named(new QComboBox(tsText), "cbSearchIn");
  cbSearchIn->addItems({Q(lngProfileName_10105()), Q(lngNotice_10106())});
  cbSearchIn->setCurrentIndex(params.InDescription ? 1 : 0);
  chCase = Named(new QCheckBox(Q(lngCaseSensitive_10107()), tsText), "chCase");
  chCase->setChecked(params.CaseSensitive);
  auto* textLine = new QHBoxLayout;
  textLine->addWidget(edText);
  textLine->addWidget(btInfo);
  auto* textGrid = new QGridLayout(tsText);
  textGrid->addWidget(Named(new QLabel(Q(lngText()), tsText), "lbText"), 0, 0);
  textGrid->addLayout(textLine, 0, 1);
  textGrid->addWidget(Named(new QLabel(Q(lngEnteredText()), tsText), "lbMode"), 1, 0);
  textGrid->addWidget(cbMode, 1, 1);
  textGrid->addWidget(Named(new QLabel(Q(lngSearchIn()), tsText), "lbSearchIn"), 2, 0);
  textGrid->addWidget(cbSearchIn, 2, 1);
  textGrid->addWidget(chCase, 3, 1);
  textGrid->setColumnStretch(1, 1);
  textGrid->setRowStretch(4, 1);
  pages->addTab(tsText, Q(lngText()));

  auto* tsDates = Named(new QWidget, "tsDates");
  rbAll = Named(new QRadioButton(Q(lngAllProfiles()), tsDates), "rbAll");
  rbFind = Named(new QRadioButton(Q(lngFindProfiles()), tsDates), "rbFind");
  auto* filterGroup = new QButtonGroup(this);
  filterGroup->addButton(rbAll);
  filterGroup->addButton(rbFind);
  (params.DateFilter ? rbFind : rbAll)->setChecked(true);
  cbDateKind = Named(new QComboBox(tsDates), "cbDateKind");
  cbDateKind->addItems({Q(lngCreated_10110()), Q(lngUsed_10111())});
  cbDateKind->setCurrentIndex(params.UseAccessed ? 1 : 0);
  rbBetween = Named(new QRadioButton(Q(lngBetween_10112()), tsDates), "rbBetween");
  edDateBeg = Named(new TNCustomDateEdit(tsDates), "edDateBeg");
  edDateEnd = Named(new TNCustomDateEdit(tsDates), "edDateEnd");
  rbMonths = Named(new QRadioButton(Q(lngInLast_10114()), tsDates), "rbMonths");
  seMonths = UpDown(tsDates, "seMonths");
  rbDays = Named(new QRadioButton(Q(lngInLast_10115()), tsDates), "rbDays");
  seDays = UpDown(tsDates, "seDays");
  auto* kindGroup = new QButtonGroup(this);
  kindGroup->addButton(rbBetween);
  kindGroup->addButton(rbMonths);
  kindGroup->addButton(rbDays);
  const double today = std::floor(ProfileNow());
  edDateBeg->SetDate(today - 30);
  edDateEnd->SetDate(today);
  switch (params.DateKind) {
    case TProfileSearchParams::dkBetween:
      rbBetween->setChecked(true);
      if (params.DateBeg != 0 || params.DateEnd != 0) {
        edDateBeg->SetDate(params.DateBeg);
        edDateEnd->SetDate(params.DateEnd);
      }
      break;
    case TProfileSearchParams::dkMonths:
      rbMonths->setChecked(true);
      seMonths->setValue(params.Months);
      break;
    case TProfileSearchParams::dkDays:
      rbDays->setChecked(true);
      seDays->setValue(params.Days);
      break;
    default: break;
  }
  auto* datesGrid = new QGridLayout(tsDates);
  datesGrid->addWidget(rbAll, 0, 0, 1, 2);
  datesGrid->addWidget(rbFind, 1, 0);
  datesGrid->addWidget(cbDateKind, 1, 1, 1, 2);
  datesGrid->addWidget(rbBetween, 2, 0);
  datesGrid->addWidget(edDateBeg, 2, 1);
  datesGrid->addWidget(edDateEnd, 2, 2);
  datesGrid->addWidget(rbMonths, 3, 0);
  datesGrid->addWidget(seMonths, 3, 1);
  datesGrid->addWidget(Named(new QLabel(Q(lngMonths_10116()), tsDates), "lbMonths"), 3, 2);
  datesGrid->addWidget(rbDays, 4, 0);
  datesGrid->addWidget(seDays, 4, 1);
  datesGrid->addWidget(Named(new QLabel(Q(lngDays_10117()), tsDates), "lbDays"), 4, 2);
  datesGrid->setColumnMinimumWidth(0, 100);
  datesGrid->setRowStretch(5, 1);
  pages->addTab(tsDates, Q(lngDates()));

  connect(btInfo, &QPushButton::clicked, this, [this] { ChooseFromDriveInfo(); });
  for (QRadioButton* button : {rbAll, rbFind, rbBetween, rbMonths, rbDays})
    connect(button, &QRadioButton::toggled, this, [this] { UpdateStates(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel())).Row);
  setFixedSize(400, 260);
  UpdateStates();
}

void TfrmProfileSearch::UpdateStates() {
  const bool filter = rbFind->isChecked();
  SetActive(cbDateKind, filter);
  for (QRadioButton* button : {rbBetween, rbMonths, rbDays}) button->setEnabled(filter);
  SetActive(edDateBeg, filter && rbBetween->isChecked());
  SetActive(edDateEnd, filter && rbBetween->isChecked());
  SetActive(seMonths, filter && rbMonths->isChecked());
  SetActive(seDays, filter && rbDays->isChecked());
}

void TfrmProfileSearch::ChooseFromDriveInfo() {
  if (!FClient) return;
  try {
    ComPtr<IDispatch> info;
    OleCheck(FClient->get_HDDInfo(&info));
    const ComPtr<IVBTable> table = info.As<IVBTable>();
    if (!table) return;
    std::string name;
    OleVariant value;
    if (ExecuteSearchInfo(table.Get(), name, value)) edText->setText(Q(VarToDisplayW(value)));
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

TProfileSearchParams TfrmProfileSearch::Params() const {
  TProfileSearchParams params;
  params.Text = edText->text().left(TProfileSearchParams::kMaxText).toStdString();
  params.Mode = static_cast<BYTE>(cbMode->currentIndex());
  params.InDescription = cbSearchIn->currentIndex() == 1;
  params.CaseSensitive = chCase->isChecked();
  params.DateFilter = rbFind->isChecked();
  params.UseAccessed = cbDateKind->currentIndex() == 1;
  params.DateKind = 0;
  if (rbBetween->isChecked()) {
    params.DateKind = TProfileSearchParams::dkBetween;
    params.DateBeg = edDateBeg->Date();
    params.DateEnd = edDateEnd->Date();
  } else if (rbMonths->isChecked()) {
    params.DateKind = TProfileSearchParams::dkMonths;
    params.Months = seMonths->value();
  } else if (rbDays->isChecked()) {
    params.DateKind = TProfileSearchParams::dkDays;
    params.Days = seDays->value();
  }
  return params;
}

bool ExecuteProfileSearch(IKsProfileClient3* client, TProfileSearchParams& params) {
  TfrmProfileSearch form(client, params);
  if (form.exec() != QDialog::Accepted) return false;
  params = form.Params();
  return true;
}
