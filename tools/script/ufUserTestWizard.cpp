/*
 * Two modal dialogs work over a TUserTests list. The list window fills a tree widget with one row
 * per test and keeps each test's Id in the row's user data, so later commands find the test by id
 * rather than by row position. Add, Edit and Delete pass a TUserTestTransfer copy to the edit
 * window. They write it back to the TUserTest and its node (StoreValues) only when that window
 * returns true. The edit window holds the chosen script in FScriptId, shows its project name
 * through the context's storage, and reads the name field only in Result after OK.
 */
#include "tools/script/ufUserTestWizard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ExceptionW.h"
#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptTypes.h"
#include "tools/script/ScriptWizardModal.h"

// ---- edit window ----

TfrmUserTestEdit::TfrmUserTestEdit(const std::string& caption, const TUserTestTransfer& transfer,
                                   TUserTestContext context, QWidget* owner)
    : TAncCommonForm(owner), FContext(std::move(context)), FScriptId(transfer.ScriptId) {
  setObjectName(QStringLiteral("frmUserTestEdit"));
  setWindowTitle(QString::fromStdString(caption));
  edName = new QLineEdit(QString::fromStdString(transfer.Name), this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMinimumWidth(280);
  edScript = new QLineEdit(this);
  edScript->setObjectName(QStringLiteral("edScript"));
  edScript->setReadOnly(true);
  auto* choose = new QPushButton(Q(lngScript()) + QStringLiteral(" ..."), this);
  choose->setObjectName(QStringLiteral("btScript"));
  // ChooseScript runs inside RunCommand, as the list window's actions do through their Runner.
  connect(choose, &QPushButton::clicked, this, [this] { RunCommand([this] { ChooseScript(); }); });
  QHBoxLayout* buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok")).Row;
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(Q(lngName_10368()), this), 0, 0);
  grid->addWidget(edName, 0, 1, 1, 2);
  grid->addWidget(new QLabel(Q(lngActivationScript()), this), 1, 0);
  grid->addWidget(edScript, 1, 1);
  grid->addWidget(choose, 1, 2);
  grid->addLayout(buttons, 2, 0, 1, 3);
  // ProjectName may raise here. The exception then leaves the constructor, and Execute catches it
  // and shows it instead of opening the window.
  ShowScript();
}

void TfrmUserTestEdit::ShowScript() {
  // A ScriptId of 0 or less shows the "none" text without asking storage. Unlike ShowRow, a failed
  // name lookup is not caught here.
  edScript->setText(FScriptId > 0
                        ? QString::fromStdString(FContext.Storage().ProjectName(FScriptId))
                        : Q(lngNone()));
}

void TfrmUserTestEdit::ChooseScript() {
  // The copy keeps a cancelled choice from touching FScriptId, which changes only when
  // SelectProject returns true.
  std::int32_t id = FScriptId;
  if (!SelectProject(Utf16ToUtf8(lngTestsSelectScript()), FContext.Client, TSelectMode::Choose, id,
                     FContext.Storage()))
    return;
  FScriptId = id;
  ShowScript();
}

TUserTestTransfer TfrmUserTestEdit::Result() const {
  // The text is passed on as typed, so an empty name reaches the caller unchanged.
  return {edName->text().toStdString(), FScriptId};
}

bool TfrmUserTestEdit::Execute(const std::string& caption, TUserTestTransfer& transfer,
                               const TUserTestContext& context) {
  std::unique_ptr<TfrmUserTestEdit> form;
  try {
    form = std::make_unique<TfrmUserTestEdit>(caption, transfer, context, MainForm());
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
    return false;
  }
  // Anything but OK leaves the caller's transfer untouched.
  if (form->exec() != QDialog::Accepted) return false;
  transfer = form->Result();
  return true;
}

// ---- list window ----

TfrmUserTestWizard::TfrmUserTestWizard(TUserTests& tests, TUserTestContext context, QWidget* owner)
    : TAncCommonForm(owner), FTests(tests), FContext(std::move(context)) {
  setObjectName(QStringLiteral("frmUserTestWizard"));
  setWindowTitle(Q(lngTests()));
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("lvTests"));
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({Q(lngName_10368()), Q(lngActivationScript())});
  FList->header()->resizeSection(0, 220);
  // The actions that AddActions attaches to FList become its right-click menu.
  FList->setContextMenuPolicy(Qt::ActionsContextMenu);
  AddActions(
      *this,
      {.AddTo = {FList}, .Runner = [](const std::function<void()>& run) { RunCommand(run); }},
      {
          {"actAdd", Q(lngAdd()), QKeySequence(), kNoActionIcon, [this] { AddCmd(); }},
          {"actEdit", Q(lngEdit_10015()), QKeySequence(), kNoActionIcon, [this] { EditCmd(); }},
          {"actDel", Q(lngDel()), QKeySequence(), kNoActionIcon, [this] { DelCmd(); }},
      });
  auto* close = new QPushButton(Q(lngClose_10003()), this);
  close->setObjectName(QStringLiteral("btClose"));
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  connect(FList, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  // Double-click edits only when actEdit is enabled, that is, when a row is current.
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (Action("actEdit")->isEnabled()) Action("actEdit")->trigger();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FList);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(520, 340);
  Fill();
}

QAction* TfrmUserTestWizard::Action(const char* name) const {
  // The lookup is by object name, so name must be one of "actAdd", "actEdit" or "actDel" given to
  // AddActions. Callers use the result without a null check.
  return findChild<QAction*>(QString::fromLatin1(name));
}

void TfrmUserTestWizard::ShowRow(QTreeWidgetItem* row, const TUserTest& test) {
  row->setText(0, QString::fromStdString(test.Name));
  QString script;
  if (test.ScriptId > 0) {
    // A project name that cannot be read marks just this row rather than failing the whole list. A
    // ScriptId of 0 or less leaves the column empty.
    try {
      script = QString::fromStdString(FContext.Storage().ProjectName(test.ScriptId));
    } catch (const std::exception&) {
      script = QStringLiteral("[Script not found!]");
    }
  }
  row->setText(1, script);
}

void TfrmUserTestWizard::Fill() {
  FList->clear();
  for (int i = 0; i < FTests.Count(); ++i) {
    auto* row = new QTreeWidgetItem(FList);
    // The id, not the row index, ties a row to its test, so the link holds after other rows are
    // deleted.
    row->setData(0, Qt::UserRole, FTests.Items(i).Id);
    ShowRow(row, FTests.Items(i));
  }
  // Making the first row current enables Edit and Delete. The explicit UpdateActions below also
  // covers an empty list, where no current-item change fires.
  if (FList->topLevelItemCount() > 0) FList->setCurrentItem(FList->topLevelItem(0));
  UpdateActions();
}

void TfrmUserTestWizard::UpdateActions() {
  Action("actAdd")->setEnabled(true);
  // The pointer converts to bool: enabled only while a row is current.
  Action("actEdit")->setEnabled(FList->currentItem());
  Action("actDel")->setEnabled(FList->currentItem());
}

void TfrmUserTestWizard::AddCmd() {
  TUserTestTransfer transfer;
  if (!TfrmUserTestEdit::Execute(Utf16ToUtf8(lngAddition()), transfer, FContext)) return;
  // The entry is created only after OK, and its values are stored before the row is shown. The row
  // takes the Id the entry carries after AddTest.
  TUserTest& test = FTests.AddTest();
  test.Name = transfer.Name;
  test.ScriptId = transfer.ScriptId;
  test.StoreValues();
  auto* row = new QTreeWidgetItem(FList);
  row->setData(0, Qt::UserRole, test.Id);
  ShowRow(row, test);
  FList->setCurrentItem(row);
}

void TfrmUserTestWizard::EditCmd() {
  QTreeWidgetItem* row = FList->currentItem();
  // A row whose id no test carries yields null, and the command does nothing.
  TUserTest* test = row ? FTests.FindById(row->data(0, Qt::UserRole).toInt()) : nullptr;
  if (!test) return;
  // The dialog works on this copy, so a cancel leaves the test as it was.
  TUserTestTransfer transfer{test->Name, test->ScriptId};
  if (!TfrmUserTestEdit::Execute(Utf16ToUtf8(lngEdit_10015()), transfer, FContext)) return;
  test->Name = transfer.Name;
  test->ScriptId = transfer.ScriptId;
  test->StoreValues();
  ShowRow(row, *test);
}

void TfrmUserTestWizard::DelCmd() {
  QTreeWidgetItem* row = FList->currentItem();
  TUserTest* test = row ? FTests.FindById(row->data(0, Qt::UserRole).toInt()) : nullptr;
  if (!test) return;
  QString question = Q(lngDoYouReallyWantToDeleteTheTest());
  // Every "%s" in the translated question becomes the test's name.
  question.replace(QStringLiteral("%s"), QString::fromStdString(test->Name));
  // No is the default button, so Enter does not delete.
  if (MessageDlgW(question.toStdU16String(), mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                  mbNo) != mrYes)
    return;
  // The test goes first, then its row. The test pointer is not used after DeleteTest.
  FTests.DeleteTest(*test);
  delete row;
  UpdateActions();
}

void TfrmUserTestWizard::Execute(TUserTests& tests, const TUserTestContext& context) {
  // Closing only accepts the dialog: each command has already stored its changes.
  TfrmUserTestWizard form(tests, context, MainForm());
  form.exec();
}
