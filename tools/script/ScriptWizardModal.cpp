/*
 * Builds the modal forms of the script manager and the window that picks a project. The modal base
 * adds a status bar with two panels and an Exit action that rejects the dialog; its UpdateActions
 * runs the base's work first, then writes the current folder path and the current project row into
 * the panels. The selection window adds a Select action, a name edit shown only in
 * choose-or-create mode, and OK and Cancel buttons, which are enabled by mode. It locates the
 * initial project on its first show. SelectProject runs it modally and then asks Chosen for the
 * identifier, which can create and store a project.
 */
#include "tools/script/ScriptWizardModal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "common/ssDialogButtons.h"
#include "tools/script/ScriptCommand.h"

TScriptWizardModalForm::TScriptWizardModalForm(TStorageScriptEngine& engine, QWidget* owner)
    : TScriptWizardForm(engine, owner) {
  FStatus = new QStatusBar(this);
  FStatus->setSizeGripEnabled(false);
  // Two panels, named Panel0 and Panel1, which StatusText and UpdateActions look up by name; a
  // stretch of 1 each splits the bar's width evenly.
  for (int i = 0; i < 2; ++i) {
    auto* panel = new QLabel(FStatus);
    panel->setObjectName(QStringLiteral("Panel%1").arg(i));
    FStatus->addWidget(panel, 1);
  }
  layout()->addWidget(FStatus);
  // No command is bound, so the triggered connection below is Exit's only effect: the dialog
  // closes as Rejected.
  QAction* exitAct = AddAction("ExitAct", "Exit", nullptr, nullptr);
  connect(exitAct, &QAction::triggered, this, &QDialog::reject);
  UpdateActions();
}

QString TScriptWizardModalForm::StatusText(int panel) const {
  // The panel is found by object name, so only 0 and 1 name a panel.
  return findChild<QLabel*>(QStringLiteral("Panel%1").arg(panel))->text();
}

void TScriptWizardModalForm::UpdateActions() {
  TScriptWizardForm::UpdateActions();
  // Guards calls that arrive before the constructor has made the status bar.
  if (!FStatus) return;
  QStringList path;
  // Walks from the current tree node up to the root, prepending each caption, so a root "Scripts"
  // with a child "Reports" shows as "Scripts/Reports".
  for (const QTreeWidgetItem* node = FTree->currentItem(); node; node = node->parent())
    path.prepend(node->text(0));
  findChild<QLabel*>(QStringLiteral("Panel0"))->setText(path.join('/'));
  findChild<QLabel*>(QStringLiteral("Panel1"))
      ->setText(FList->currentItem() ? FList->currentItem()->text(0) : QString());
}

TfrmScriptWizardModal::TfrmScriptWizardModal(TStorageScriptEngine& engine,
                                             ComPtr<IScriptEngineClient> client, QWidget* owner)
    : TScriptWizardModalForm(engine, owner), FClient(std::move(client)) {}

TfrmScriptWizardSelect::TfrmScriptWizardSelect(TStorageScriptEngine& engine,
                                               ComPtr<IScriptEngineClient> client,
                                               const std::string& caption, TSelectMode mode,
                                               std::int32_t initialId, QWidget* owner)
    : TfrmScriptWizardModal(engine, std::move(client), owner), FMode(mode), FInitialId(initialId) {
  // The window title falls back to "Script selection" when the caption is empty.
  setObjectName(QStringLiteral("frmScriptWizardSelect"));
  setWindowTitle(caption.empty() ? QStringLiteral("Script selection")
                                 : QString::fromStdString(caption));
  QAction* select = AddAction("SelectAct", "Select", nullptr, nullptr);
  connect(select, &QAction::triggered, this, &QDialog::accept);
  auto* bottom = new QWidget(this);
  auto* row = new QHBoxLayout(bottom);
  edName = new QLineEdit(bottom);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setVisible(mode == TSelectMode::ChooseOrCreate);
  // The edit and the buttons share one bottom row, and the edit takes all spare width.
  QHBoxLayout* buttons = AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row;
  row->addWidget(edName, 1);
  row->addLayout(buttons);
  // Inserting before the last layout item puts the row above the status bar, which the modal base
  // added last.
  static_cast<QBoxLayout*>(layout())->insertWidget(layout()->count() - 1, bottom);
  // Repeated here because the override below returns early until the edit, the Select action and
  // the OK button all exist.
  UpdateActions();
}

void TfrmScriptWizardSelect::showEvent(QShowEvent* event) {
  TfrmScriptWizardModal::showEvent(event);
  // std::exchange sets FLocated and returns its old value, so only the first show moves to the
  // initial project; later shows keep the user's selection.
  if (std::exchange(FLocated, true)) return;
  LocateProject(FInitialId);
}

void TfrmScriptWizardSelect::accept() {
  // In Choose mode OK always closes. Otherwise it closes only when NameGiven accepts the edit,
  // called with that prompt.
  if (FMode == TSelectMode::Choose || NameGiven(*edName, "Enter a name for the project."))
    TfrmScriptWizardModal::accept();
}

void TfrmScriptWizardSelect::UpdateActions() {
  TfrmScriptWizardModal::UpdateActions();
  QAction* select = Action("SelectAct");
  auto* ok = findChild<QPushButton*>(QStringLiteral("btOk"));
  if (!select || !ok || !edName) return;
  // Selecting a row copies its caption into the edit, so Chosen finds that project by name unless
  // the user types another. Each call with a current row overwrites the edit.
  if (FMode == TSelectMode::ChooseOrCreate && FList->currentItem())
    edName->setText(FList->currentItem()->text(0));
  // Choose-or-create needs only a folder, where a new project can go; Choose needs a selected
  // project.
  const bool enabled =
      FMode == TSelectMode::ChooseOrCreate ? SelectedFolder() != nullptr : SelectedProject() != 0;
  select->setEnabled(enabled);
  ok->setEnabled(enabled);
}

std::int32_t TfrmScriptWizardSelect::Chosen() {
  if (FMode == TSelectMode::Choose) return SelectedProject();
  const std::string name = edName->text().toStdString();
  // Only the rows of the list, the selected folder's projects, are searched, and the first row
  // whose stored name matches exactly wins.
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    const std::int32_t id = FList->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    try {
      if (FEngine.ProjectName(id) == name) return id;
    } catch (const std::exception&) {
      // A row whose project cannot be read names nothing.
    }
  }
  // With no match a new project is made under the typed name, saved, and added to the selected
  // folder. OK is enabled in this mode only when a folder is selected.
  TMyProject project(FEngine);
  project.MarkNew();
  project.Name = name;
  project.SaveProject();
  SelectedFolder()->AddProject(project.Id);
  return project.Id;
}

bool SelectProject(const std::string& caption, ComPtr<IScriptEngineClient> client, TSelectMode mode,
                   std::int32_t& id, TStorageScriptEngine& engine) {
  // The id passed in is the project the window locates on its first show.
  TfrmScriptWizardSelect form(engine, std::move(client), caption, mode, id, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  // Chosen runs after exec while the form still exists; in choose-or-create mode it may save a new
  // project.
  id = form.Chosen();
  return true;
}
