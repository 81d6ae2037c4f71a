/*
 * Builds and runs the backup question: four exclusive choices, a delay combo that is enabled only
 * while "later" is checked, and an OK button. Execute creates the dialog on the stack, runs it
 * modally and turns the checked choice into a TBackupAnswer. Any ending other than Accepted gives
 * "not this session". accept checks the delay before closing, and Answer relies on that check when
 * it reads the parsed delay.
 */
#include "tools/database/ufBackupConfirm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"

namespace {

// Whole minutes from 1 on; nothing for any other text.
std::optional<LONG> DelayOf(const QString& text) {
  // Surrounding spaces are ignored: " 15 " gives 15, while "0", "-5", "2.5" and "ten" give
  // nothing.
  bool ok = false;
  const int minutes = text.trimmed().toInt(&ok);
  if (!ok || minutes < 1) return std::nullopt;
  return minutes;
}

}  // namespace

TfrmBackupConfirm::TfrmBackupConfirm() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmBackupConfirm"));
  setWindowTitle(Q(lngConfirmOperation()));
  auto* group = new QGroupBox(Q(lngAutomaticDatabaseBackupCreation()), this);
  rbNow = new QRadioButton(Q(lngDoItNow()), group);
  rbLater = new QRadioButton(Q(lngDoItLaterIn()), group);
  rbNotThisSession = new QRadioButton(Q(lngDoNotBackupDatabaseInTheCurrentSession()), group);
  rbStop = new QRadioButton(Q(lngStopAutomaticDatabaseBackup()), group);
  cbDelay = new QComboBox(group);
  cbDelay->setEditable(true);
  // The preset delays; because the combo is editable, any other whole number may be typed, and 10
  // is the starting value.
  cbDelay->addItems({"1", "5", "10", "15", "20", "30", "60"});
  cbDelay->setCurrentText(QStringLiteral("10"));
  lbMin = new QLabel(Q(lngMin()), group);
  rbNow->setObjectName(QStringLiteral("rbNow"));
  rbLater->setObjectName(QStringLiteral("rbLater"));
  rbNotThisSession->setObjectName(QStringLiteral("rbNotThisSession"));
  rbStop->setObjectName(QStringLiteral("rbStop"));
  cbDelay->setObjectName(QStringLiteral("cbDelay"));
  lbMin->setObjectName(QStringLiteral("lbMin"));
  // "Now" is preselected, so pressing Enter at once answers baNow.
  rbNow->setChecked(true);

  auto* later = new QHBoxLayout;
  later->addWidget(rbLater);
  later->addWidget(cbDelay);
  later->addWidget(lbMin);
  later->addStretch();
  auto* choices = new QVBoxLayout(group);
  choices->addWidget(rbNow);
  choices->addLayout(later);
  choices->addWidget(rbNotThisSession);
  choices->addWidget(rbStop);

  btOk = new QPushButton(QStringLiteral("OK"), this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btOk->setDefault(true);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btOk);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Each toggle re-runs UpdateDelay, including the toggle of the button being unchecked. The call
  // after the loop sets the starting state, because rbNow was checked before these connections
  // existed.
  for (QRadioButton* choice : {rbNow, rbLater, rbNotThisSession, rbStop})
    connect(choice, &QRadioButton::toggled, this, [this] { UpdateDelay(); });
  UpdateDelay();
}

void TfrmBackupConfirm::UpdateDelay() {
  cbDelay->setEnabled(rbLater->isChecked());
  lbMin->setEnabled(rbLater->isChecked());
}

void TfrmBackupConfirm::accept() {
  // Only the "later" choice needs a delay. Text such as "abc" or "0" keeps the dialog open, with
  // the text selected for retyping.
  if (rbLater->isChecked() && !DelayOf(cbDelay->currentText())) {
    MessageDlgW(u"\"" + cbDelay->currentText().toStdU16String() + u"\" is not a number of minutes.",
                mtError, MsgDlgBtn(mbOK), mbOK);
    cbDelay->setFocus();
    cbDelay->lineEdit()->selectAll();
    return;
  }
  TAncCommonWForm::accept();
}

TBackupAnswer TfrmBackupConfirm::Answer() const {
  if (rbNow->isChecked()) return {TBackupAnswer::baNow, 0};
  // The delay is read without a check, because accept kept the dialog open while the text did not
  // parse.
  if (rbLater->isChecked()) return {TBackupAnswer::baLater, *DelayOf(cbDelay->currentText())};
  if (rbStop->isChecked()) return {TBackupAnswer::baStop, 0};
  // "Not this session" is the fallthrough, and it is also the answer when no button is checked.
  return {TBackupAnswer::baNotThisSession, 0};
}

void TfrmBackupConfirm::Execute(TBackupAnswer& answer) {
  TfrmBackupConfirm form;
  // Escape, the close box or any other reject gives "not this session" with delay 0.
  answer = form.exec() == QDialog::Accepted ? form.Answer()
                                            : TBackupAnswer{TBackupAnswer::baNotThisSession, 0};
}
