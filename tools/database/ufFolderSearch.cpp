/*
 * Builds and runs the folder search dialog: a read-only line naming the searched place, a date
 * group with a mode box and two date edits, and a name group with a mode box, a text edit and a
 * button that asks the host client for a folder name. Execute copies a TFolderSearchData into the
 * controls, runs the dialog modally and writes the modes, dates and text back only on OK. A change
 * of date mode recomputes both dates through DatesOfMode, and UpdateControls then enables the
 * interval edits and the name controls to match the modes. accept refuses an interval whose ends
 * are not both valid dates.
 */
#include "tools/database/ufFolderSearch.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "common/NDateEdit.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBVariants.h"
#include "typelibs/KsDBClientIntf.h"

namespace {

// The box is owned by the parent and gets the items in the order given, so an item's index is the
// mode number that UpdateControls, Execute and DatesOfMode read.
QComboBox* NewModeBox(QWidget& parent, const char* name,
                      std::initializer_list<std::u16string> items) {
  auto* box = new QComboBox(&parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const std::u16string& item : items) box->addItem(Q(item));
  return box;
}

}  // namespace

// The client may be nil; the name button only calls it when enabled, and UpdateControls enables it
// only while FClient is set.
TfrmFolderSearch::TfrmFolderSearch(IDBClientClient3* client)
    : TAncCommonWForm(MainForm()), FClient(client) {
  setObjectName(QStringLiteral("frmFolderSearch"));
  setWindowTitle(Q(lngFindHDD()));

  auto* gbFolder = new QGroupBox(Q(lngSearchFolder_10248()), this);
  edParent = new QLineEdit(gbFolder);
  edParent->setObjectName(QStringLiteral("edParent"));
  edParent->setReadOnly(true);
  (new QVBoxLayout(gbFolder))->addWidget(edParent);

  auto* gbDate = new QGroupBox(Q(lngSelectByDate()), this);
  cbDateMode = NewModeBox(*gbDate, "cbDateMode",
                          {lngAny_10452(), lngTodayModified_10453(), lngLastWeekModified_10454(),
                           lngLastMonthModified_10455(), lngModifiedInsideDateInterval()});
  lbFrom = new QLabel(Q(lngFrom()), gbDate);
  edFrom = new TNDateEdit(gbDate);
  edFrom->setObjectName(QStringLiteral("edFrom"));
  lbFrom->setBuddy(edFrom);
  lbTo = new QLabel(Q(lngTo()), gbDate);
  edTo = new TNDateEdit(gbDate);
  edTo->setObjectName(QStringLiteral("edTo"));
  lbTo->setBuddy(edTo);
  auto* dateGrid = new QGridLayout(gbDate);
  dateGrid->addWidget(new QLabel(Q(lngSelectHDD()), gbDate), 0, 0);
  dateGrid->addWidget(cbDateMode, 0, 1, 1, 3);
  dateGrid->addWidget(lbFrom, 1, 0);
  dateGrid->addWidget(edFrom, 1, 1);
  dateGrid->addWidget(lbTo, 1, 2);
  dateGrid->addWidget(edTo, 1, 3);

  auto* gbName = new QGroupBox(Q(lngSelectByName()), this);
  cbTextMode =
      NewModeBox(*gbName, "cbTextMode",
                 {lngAnyName(), lngNameBeginsWith(), lngNameEndsWith(), lngNameContains()});
  lbText = new QLabel(Q(lngTextToSearch_10398()), gbName);
  edText = new QLineEdit(gbName);
  edText->setObjectName(QStringLiteral("edText"));
  edText->setMaxLength(TFolderSearchData::kMaxText);
  lbText->setBuddy(edText);
  btHDDName = new QToolButton(gbName);
  btHDDName->setObjectName(QStringLiteral("btHDDName"));
  btHDDName->setText(QStringLiteral("..."));
  auto* nameGrid = new QGridLayout(gbName);
  nameGrid->addWidget(new QLabel(Q(lngSelectHDD()), gbName), 0, 0);
  nameGrid->addWidget(cbTextMode, 0, 1, 1, 2);
  nameGrid->addWidget(lbText, 1, 0);
  nameGrid->addWidget(edText, 1, 1);
  nameGrid->addWidget(btHDDName, 1, 2);

  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbFolder);
  layout->addWidget(gbDate);
  layout->addWidget(gbName);
  layout->addLayout(buttons.Row);
  setMinimumWidth(420);

  // A date mode change recomputes the dates before updating the controls; a name mode change only
  // updates which controls are enabled.
  connect(cbDateMode, &QComboBox::currentIndexChanged, this, [this] { DateModeChanged(); });
  connect(cbTextMode, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
  // A failing get_HDDFolderName raises through OleCheck and is shown as an error; the text edit
  // then keeps its old text.
  connect(btHDDName, &QToolButton::clicked, this, [this] {
    try {
      BStr name;
      OleCheck(FClient->get_HDDFolderName(&name));
      edText->setText(Q(std::u16string(name.View())));
    } catch (const std::exception& failure) {
      MessageDlgW(Utf8ToWide(failure.what()), mtError, MsgDlgBtn(mbOK), mbOK);
    }
  });
}

TfrmFolderSearch::~TfrmFolderSearch() = default;

// kBack gives the days back for each mode; with today 45000, mode 2 yields from 44993 and to
// 45001, mode 3 from 44970, and mode 0 from 0 with the same to.
void TfrmFolderSearch::DatesOfMode(BYTE mode, DATE today, DATE& from, DATE& to) {
  static constexpr DATE kBack[] = {0, 0, 7, 30};
  // Guards the index into kBack: the interval mode 4, or any larger number, returns with from and
  // to untouched.
  if (mode > 3) return;
  from = mode == 0 ? 0 : today - kBack[mode];
  to = today + 1;
}

void TfrmFolderSearch::DateModeChanged() {
  // Starting from the edits' own dates means the interval mode, which DatesOfMode leaves alone,
  // writes back exactly what was shown.
  DATE from = edFrom->Date(), to = edTo->Date();
  DatesOfMode(static_cast<BYTE>(cbDateMode->currentIndex()), DateOfToday(), from, to);
  edFrom->SetDate(from);
  edTo->SetDate(to);
  UpdateControls();
}

void TfrmFolderSearch::UpdateControls() {
  // Index 4 is the interval; only then can the dates be typed.
  const bool interval = cbDateMode->currentIndex() == 4;
  for (QWidget* control : {static_cast<QWidget*>(lbFrom), static_cast<QWidget*>(edFrom),
                           static_cast<QWidget*>(lbTo), static_cast<QWidget*>(edTo)})
    control->setEnabled(interval);
  // Index 0 means no name condition, so the text and its button are idle.
  const bool byName = cbTextMode->currentIndex() > 0;
  lbText->setEnabled(byName);
  edText->setEnabled(byName);
  // The button also needs a client to ask.
  btHDDName->setEnabled(byName && FClient);
}

void TfrmFolderSearch::accept() {
  // The interval's ends must be dates: a blank or broken one would search from or up to 1899.
  if (cbDateMode->currentIndex() == 4)
    for (TNDateEdit* edit : {edFrom, edTo})
      if (edit->IsEmpty() || !edit->IsValid()) {
        MessageDlgW(u"\"" + edit->text().toStdU16String() + u"\" is not a valid date", mtError,
                    MsgDlgBtn(mbOK), mbOK);
        edit->setFocus();
        return;
      }
  TAncCommonWForm::accept();
}

// The dialog lives on the stack for the call; data is changed only when the dialog ends with OK.
bool TfrmFolderSearch::Execute(TFolderSearchData& data, IDBClientClient3* client) {
  TfrmFolderSearch form(client);
  form.edParent->setText(Q(data.ParentText));
  form.edFrom->SetDate(data.DateFrom);
  form.edTo->SetDate(data.DateTo);
  {
    // The blocker keeps the signal from running DateModeChanged here; a stored mode above 4 shows
    // as the interval.
    const QSignalBlocker quiet(form.cbDateMode);
    form.cbDateMode->setCurrentIndex(std::min<int>(data.DateMode, 4));
  }
  // Called directly so the dates are computed even when the index did not change, e.g. a stored
  // mode 0 on a box already at 0 emits no signal.
  form.DateModeChanged();
  // A stored text mode above 3 shows as "contains".
  form.cbTextMode->setCurrentIndex(std::min<int>(data.TextMode, 3));
  form.edText->setText(Q(data.Text));
  form.UpdateControls();
  if (form.exec() != QDialog::Accepted) return false;
  data.DateMode = static_cast<BYTE>(form.cbDateMode->currentIndex());
  // The edits show days: a day left as it was keeps its stored time of day.
  const auto kept = [](const TNDateEdit& edit, DATE stored) {
    const DATE shown = edit.Date();
    return shown == std::floor(stored) ? stored : shown;
  };
  data.DateFrom = kept(*form.edFrom, data.DateFrom);
  data.DateTo = kept(*form.edTo, data.DateTo);
  data.TextMode = static_cast<BYTE>(form.cbTextMode->currentIndex());
  data.Text = form.edText->text().toStdU16String();
  return true;
}
