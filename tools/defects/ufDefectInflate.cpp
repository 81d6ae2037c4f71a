/*
 * Edits a working copy of a size rule table inside a dialog that also lists the tables saved in a
 * set. The combo's index is used as the set's index throughout: choosing a table while nothing is
 * changed copies it into FTable, and SetChanged disables the combo while edits are pending.
 * Toolbar, context menu and double-click commands all run through Guarded, so a thrown error shows
 * a message and the dialog stays open. SaveAs writes the copy into the set and saves the file,
 * restoring the set if the save throws. Execute first reports tables the set renamed, then copies
 * the working table back to the caller on OK.
 */
#include "tools/defects/ufDefectInflate.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/ExceptionW.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "tools/defects/ufDefectInflateItem.h"
#include "tools/defects/ufDefectInflateSave.h"

namespace {

QString CommonText(int id) { return QString::fromStdU16String(LoadCommonLangString(id)); }
// Captions arrive either as a common-string number, as in TDefectInflateCaptions, or as an
// accessor function such as lngAdd.
QString CommonText(std::u16string (*accessor)()) { return QString::fromStdU16String(accessor()); }

QString GroupedUnsigned(std::uint32_t value) {
  return QString::fromStdString(IntToGroupedStr(value));
}

constexpr char kNewTableName[] = "New inflate list";

// Tables of one name that Load kept apart: the user meets them under their new names.
void TellRenamedTables(TSizeBasedTableSet& set) {
  const std::vector<TRenamedTable> renamed = set.TakeRenamed();
  if (renamed.empty()) return;
  // Only the file's own name is shown, not its directory.
  const std::string file = std::filesystem::path(set.FileName()).filename().string();
  std::string told = "\"" + file +
                     "\" holds tables of the same name with other rows. Each is kept; these now "
                     "have names of their own, which the file keeps from the next Save on:";
  // A file can hold thousands: a few are named, the rest counted.
  constexpr std::size_t kNamed = 10;
  // With 25 renamed tables, 10 are listed and "... and 15 more" follows; with 10 or fewer, all are
  // listed and no tail is added.
  const std::size_t named = std::min(renamed.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i)
    told += "\n\"" + renamed[i].Name + "\" as \"" + renamed[i].NewName + "\"";
  if (renamed.size() > named)
    told += "\n... and " + std::to_string(renamed.size() - named) + " more";
  MessageDlgW(Utf8ToWide(told), mtWarning, MsgDlgBtn(mbOK), 0);
}

}  // namespace

TfrmDefectInflate::TfrmDefectInflate(const TDefectInflateCaptions& captions,
                                     TSizeBasedTableSet& set, const TSizeBasedTable& table)
    : TAncCommonWForm(MainForm()), FCaptions(captions), FSet(set) {
  setObjectName(QStringLiteral("frmDefectInflate"));
  setWindowTitle(CommonText(captions.Caption));

  const auto newAction = [this](const char* name, const QString& caption,
                                void (TfrmDefectInflate::*command)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // Each action goes through Guarded, so an exception from a command is shown rather than
    // leaving the Qt slot.
    connect(action, &QAction::triggered, this, [this, command] { Guarded(command); });
    return action;
  };
  FactAdd = newAction("actAdd", CommonText(lngAdd), &TfrmDefectInflate::Add);
  FactEdit = newAction("actEdit", CommonText(lngEditing_10000), &TfrmDefectInflate::Edit);
  FactDel = newAction("actDel", CommonText(lngDeleting_10001), &TfrmDefectInflate::Del);
  FactSaveAs = newAction("actSaveAs", CommonText(lngSave_10019), &TfrmDefectInflate::SaveAs);
  FactCancelChanges = newAction("actCancelChanges", CommonText(lngCancelTableChanges),
                                &TfrmDefectInflate::CancelChanges);

  FlbLists = new QLabel(CommonText(lngSavedTables), this);
  FlbLists->setObjectName(QStringLiteral("lbLists"));
  FcbLists = new QComboBox(this);
  FcbLists->setObjectName(QStringLiteral("cbLists"));
  FlbLists->setBuddy(FcbLists);
  FlbDesk = new QLabel(CommonText(lngParamsTable), this);
  FlbDesk->setObjectName(QStringLiteral("lbDesk"));
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName(QStringLiteral("tbForm"));
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (QAction* action : {FactAdd, FactEdit, FactDel, FactSaveAs, FactCancelChanges})
    FToolBar->addAction(action);
  FlvForm = new QTreeWidget(this);
  FlvForm->setObjectName(QStringLiteral("lvForm"));
  FlvForm->setRootIsDecorated(false);
  FlvForm->setColumnCount(2);
  FlvForm->setHeaderLabels({CommonText(captions.SizeColumn), CommonText(captions.ValueColumn)});
  FlvForm->header()->setSectionResizeMode(QHeaderView::Stretch);
  // Right-clicking the list shows the same Add, Edit and Delete actions as the toolbar.
  FlvForm->setContextMenuPolicy(Qt::ActionsContextMenu);
  FlvForm->addActions({FactAdd, FactEdit, FactDel});
  connect(FlvForm, &QTreeWidget::itemDoubleClicked, this,
          [this] { Guarded(&TfrmDefectInflate::Edit); });
  // This keeps Edit and Delete enabled only while a row is current.
  connect(FlvForm, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });

  const TDialogButtons dialogButtons = AddOkCancel(*this, CommonText(lngCancel));
  FbtOk = dialogButtons.Ok;
  FbtCancel = dialogButtons.Cancel;

  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FlbLists);
  layout->addWidget(FcbLists);
  layout->addWidget(FlbDesk);
  layout->addWidget(FToolBar);
  layout->addWidget(FlvForm);
  layout->addLayout(buttons);
  resize(420, 360);

  std::vector<TNamedTable> names;
  set.FillNames(names);
  // Names are added in FillNames order, and LoadChosenTable and SaveAs read a combo index as the
  // set index, so that order has to match the set's.
  for (const TNamedTable& entry : names) FcbLists->addItem(QString::fromStdString(entry.Name));
  const TSizeBasedTable* passed = set.ByName(table.Name);
  // The combo starts on the saved table whose name matches the passed table, or on the first one.
  FcbLists->setCurrentIndex(passed ? set.IndexOf(passed) : 0);
  // A passed table with rows becomes the working copy as it is; an empty one takes the rows of the
  // chosen saved table instead, and stays empty when the set has no tables.
  if (table.Count() > 0)
    FTable->Assign(table);
  else
    LoadChosenTable();
  // Connecting only now keeps the setCurrentIndex above from calling ListChosen and overwriting
  // the copy just assigned.
  connect(FcbLists, &QComboBox::currentIndexChanged, this, &TfrmDefectInflate::ListChosen);
  FillLines(0);
  SetChanged(false);
}

TfrmDefectInflate::~TfrmDefectInflate() = default;

bool TfrmDefectInflate::Execute(const TDefectInflateCaptions& captions, TSizeBasedTableSet& set,
                                TSizeBasedTable& table) {
  // The renamed-table notice comes before the dialog opens, once per call.
  TellRenamedTables(set);
  TfrmDefectInflate form(captions, set, table);
  if (form.exec() != QDialog::Accepted) return false;
  table.Assign(*form.FTable);
  return true;
}

QString TfrmDefectInflate::ColumnCaption(int column) const {
  return CommonText(column == 0 ? FCaptions.SizeColumn : FCaptions.ValueColumn);
}

void TfrmDefectInflate::Add() {
  // A new row starts at zero; Min is carried through unchanged by the item dialog, and the bound
  // may be edited.
  TSizeBasedRow row{0, 0, 0};
  if (!TfrmDefectInflateItem::Execute(CommonText(lngAddition), ColumnCaption(0), ColumnCaption(1),
                                      true, row))
    return;
  // A bound at the open end finds no place: the insertion fails and the copy stays as it was.
  const int index = FTable->InsertRow(FTable->IndexOfSize(row.Max), row);
  // FillLines selects the inserted line only if index names a line, so an out-of-range index
  // leaves no line selected.
  FillLines(index);
  SetChanged(true);
}

void TfrmDefectInflate::Edit() {
  const int index = SelectedRow();
  if (index < 0) return;
  TSizeBasedRow row = FTable->Items(index);
  // The last row keeps its open bound, so the item dialog disables its bound field for that row.
  const bool last = index == FTable->Count() - 1;
  if (!TfrmDefectInflateItem::Execute(CommonText(lngEditing_10000), ColumnCaption(0),
                                      ColumnCaption(1), !last, row))
    return;
  // Removing the row before looking up its place lets a changed bound move it to where IndexOfSize
  // puts it; when that gives -1, the row is appended at the end.
  FTable->Delete(index);
  const int place = FTable->IndexOfSize(row.Max);
  const int newIndex = place < 0 ? FTable->AddRow(row) : FTable->InsertRow(place, row);
  FillLines(newIndex);
  SetChanged(true);
}

void TfrmDefectInflate::Del() {
  const int index = SelectedRow();
  // The last row is never deleted, which matches the disabled Delete action in UpdateActions.
  if (index < 0 || index == FTable->Count() - 1) return;
  if (MessageDlgW(lngRemoveDefectsTable(), mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0) !=
      mrYes)
    return;
  FTable->Delete(index);
  // Because the last row stays, index is still within the shorter table, and the line that
  // followed the deleted one becomes current.
  FillLines(std::min(index, FTable->Count() - 1));
  SetChanged(true);
}

void TfrmDefectInflate::SaveAs() {
  std::string name = kNewTableName;
  bool useAsDefault = false;
  // The save dialog may change the proposed name and set whether the table becomes the set's
  // default.
  if (!TfrmDefectInflateSave::Execute(FSet, name, useAsDefault)) return;

  // What the set held before, so that a failed save leaves it as the file has it.
  TSizeBasedTable* table = FSet.ByName(name);
  std::unique_ptr<TSizeBasedTable> previous;
  if (table) {
    previous = std::make_unique<TSizeBasedTable>();
    // The backup and the restore below both use the base-class Assign, so a failed save puts back
    // the rows exactly as they were copied here.
    previous->TRecordList::Assign(*table);
    previous->Name = table->Name;
  } else {
    FSet.Add(std::make_unique<TSizeBasedTable>());
    // An unknown name adds an empty table at the end of the set, which then receives the copy.
    table = FSet.GetItem(FSet.Count() - 1);
  }
  const std::string previousCurrent = FSet.Current;
  table->Assign(*FTable);
  table->Name = name;
  if (useAsDefault) FSet.Current = name;
  try {
    FSet.Save();
  } catch (...) {
    // On failure, Current goes back, an existing table regains its old rows and name, and an added
    // table is removed again; the rethrow reaches Guarded, which shows the error.
    FSet.Current = previousCurrent;
    if (previous) {
      table->TRecordList::Assign(*previous);
      table->Name = previous->Name;
    } else {
      FSet.Delete(FSet.IndexOf(table));
    }
    throw;
  }

  const int index = FSet.IndexOf(table);
  {
    // Blocking signals keeps the index change from calling ListChosen, which would reload the copy
    // and reset the selection to the first line.
    const QSignalBlocker quiet(FcbLists);
    // A newly added table sits at the end of the set, one past the combo's last entry, so it is
    // appended; an existing one only gets its text refreshed.
    if (index >= FcbLists->count()) FcbLists->addItem(QString::fromStdString(name));
    FcbLists->setItemText(index, QString::fromStdString(name));
    FcbLists->setCurrentIndex(index);
  }
  FTable->Name = name;
  SetChanged(false);
}

void TfrmDefectInflate::CancelChanges() {
  // Edits are dropped by reloading the saved table chosen in the combo.
  LoadChosenTable();
  FillLines(0);
  SetChanged(false);
}

void TfrmDefectInflate::ListChosen(int) {
  // While there are pending edits, choosing another table does not replace the working copy.
  if (FChanged) return;
  LoadChosenTable();
  FillLines(0);
}

void TfrmDefectInflate::LoadChosenTable() {
  const int index = FcbLists->currentIndex();
  // An index outside the set, such as -1 for an empty combo, leaves the copy as it is.
  if (index >= 0 && index < FSet.Count()) FTable->Assign(*FSet.GetItem(index));
}

void TfrmDefectInflate::FillLines(int selected) {
  FlvForm->clear();
  for (int i = 0; i < FTable->Count(); ++i) {
    const TSizeBasedRow& row = FTable->Items(i);
    auto* line = new QTreeWidgetItem(FlvForm);
    line->setText(0, GroupedUnsigned(row.Max));
    // Size is signed but shown as unsigned, so -1 appears as 4294967295.
    line->setText(1, GroupedUnsigned(static_cast<std::uint32_t>(row.Size)));
  }
  // A selected value of -1 or past the last line leaves no line current.
  if (selected >= 0 && selected < FlvForm->topLevelItemCount())
    FlvForm->setCurrentItem(FlvForm->topLevelItem(selected));
  UpdateActions();
}

int TfrmDefectInflate::SelectedRow() const {
  QTreeWidgetItem* current = FlvForm->currentItem();
  return current ? FlvForm->indexOfTopLevelItem(current) : -1;
}

void TfrmDefectInflate::SetChanged(bool changed) {
  FChanged = changed;
  // Disabling the table choice while changed means the user has to Save As or Cancel Changes
  // before switching tables.
  FcbLists->setEnabled(!changed);
  FlbLists->setEnabled(!changed);
  UpdateActions();
}

void TfrmDefectInflate::UpdateActions() {
  const int index = SelectedRow();
  FactEdit->setEnabled(index >= 0);
  // Delete needs a current row that is not the last one.
  FactDel->setEnabled(index >= 0 && index < FTable->Count() - 1);
  FactCancelChanges->setEnabled(FChanged);
}

void TfrmDefectInflate::Guarded(void (TfrmDefectInflate::*command)()) {
  try {
    (this->*command)();
  } catch (const std::exception& e) {
    // Errors derived from std::exception are shown and the dialog stays open.
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), 0);
  }
}
