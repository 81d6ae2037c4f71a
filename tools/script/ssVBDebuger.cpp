/*
 * Builds the script window: a tree of the program's units beside a panel holding the selected
 * unit's editor, with menus and two tool bars whose actions AddAction wires through RunCommand.
 * FNodes maps each tree item to its unit, and FBusy mutes the tree's selection signal while items
 * are rebuilt or a run is going on. UpdateCommands derives most actions' enabled state from FBusy
 * and the selected unit. The units own their editors: HookEditor puts each one into the panel,
 * RefreshView shows only the selected one, and the destructor takes them back out. Run starts the
 * program in the background, records how it ended, then shows the recorded error at its place or
 * the failure text.
 */
#include "tools/script/ssVBDebuger.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QPainter>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "common/ssFileDialogs.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/FileIo.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ssHEditParamsForm.h"

namespace {

// Pairs of description and pattern, each separated by '|', used by both the open and the save
// dialog.
constexpr char kUnitFilter[] = "Visual Basic text files (*.vba)|*.vba|All files (*.*)|*.*";

// The open and save dialogs of unit text files.
TFileDialogRequest UnitFileRequest() {
  TFileDialogRequest request;
  request.Filter = QString::fromLatin1(kUnitFilter);
  request.DefaultExt = QStringLiteral("VBA");
  return request;
}

// A 16×16 icon on a transparent ground: a framed box with two text-like lines, yellow for the root
// unit and light blue for the others.
QPixmap NodeImage(bool root) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(60, 60, 60));
  painter.setBrush(root ? QColor(255, 210, 90) : QColor(200, 225, 255));
  painter.drawRect(1, 2, 13, 11);
  painter.drawLine(4, 6, 11, 6);
  painter.drawLine(4, 9, 9, 9);
  return image;
}

}  // namespace

// Example: 59999 ms gives "60.00 s", because two decimals round it up, while 60000 ms gives
// "0:01:00" and 3725000 ms gives "1:02:05". Hours are not padded; minutes and seconds are padded
// to two digits.
QString RunDurationText(qint64 milliseconds) {
  if (milliseconds < 60000)
    return QString::number(static_cast<double>(milliseconds) / 1000, 'f', 2) + QStringLiteral(" s");
  const qint64 seconds = milliseconds / 1000;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Break takes precedence over failure, so a run that was broken and also failed reads "Run stopped
// by Break".
QString RunOutcomeText(const QTime& ended, qint64 milliseconds, bool stoppedByBreak, bool failed) {
  const QString how = stoppedByBreak ? QStringLiteral("Run stopped by Break")
                      : failed       ? QStringLiteral("Run ended with an error")
                                     : QStringLiteral("Run ended");
  return how + QStringLiteral(" at ") + ended.toString(QStringLiteral("HH:mm:ss")) +
         QStringLiteral(", took ") + RunDurationText(milliseconds);
}

TVBDebugForm::TVBDebugForm(TVBProgram& program, QWidget* owner)
    : TAncCommonForm(owner), FProgram(program) {
  setObjectName(QStringLiteral("VBDebugForm"));
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  FMenuBar = new QMenuBar(this);
  // The unit and edit commands on one tool bar, the project's on a second below it: in one row
  // the last of them would be hidden behind the overflow button on a screen 1024 wide.
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FProjectBar = new QToolBar(this);
  FProjectBar->setObjectName(QStringLiteral("ProjectBar"));
  FProjectBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FUnitMenu = FMenuBar->addMenu(QStringLiteral("Unit"));
  FEditMenu = FMenuBar->addMenu(QStringLiteral("Edit"));
  FProjectMenu = FMenuBar->addMenu(QStringLiteral("Project"));
  FWindowMenu = FMenuBar->addMenu(QStringLiteral("Window"));
  FHelpMenu = FMenuBar->addMenu(QStringLiteral("Help"));
  // The Help menu exists but is hidden.
  FHelpMenu->menuAction()->setVisible(false);

  // Arguments are the object name looked up later by Action, the menu caption, the tool caption
  // (nullptr means no tool button), the tool tip, and the command (nullptr means it is connected
  // separately).
  AddAction(FUnitMenu, "actNewUnit", "&New", "New script", "Новый модуль",
            &TVBDebugForm::NewUnitCmd);
  AddAction(FUnitMenu, "actUnitProperty", "&Property", "Script properties", "Свойства модуля",
            &TVBDebugForm::EditUnitCmd);
  AddAction(FUnitMenu, "actDeleteUnit", "&Delete", "Remove script", "Удалить",
            &TVBDebugForm::DeleteUnitCmd);
  AddAction(FUnitMenu, "actSaveUnit", "Save", "Save", "Сохранить", &TVBDebugForm::SaveUnitCmd);
  // These two have no command here because they need a file dialog first; their handlers are
  // connected just below.
  AddAction(FUnitMenu, "actSaveUnitText", "Save as", "Save to file", "Сохранить в файл", nullptr);
  AddAction(FUnitMenu, "actLoadUnitText", "Open", "Load from file", "Загрузить из файла", nullptr);
  AddAction(FEditMenu, "actCopy", "Copy", nullptr, "Копировать", &TVBDebugForm::CopyCmd);
  AddAction(FEditMenu, "actCut", "Cut", nullptr, "Вырезать", &TVBDebugForm::CutCmd);
  AddAction(FEditMenu, "actPaste", "Paste", nullptr, "Вставить", &TVBDebugForm::PasteCmd);
  AddAction(FEditMenu, "actFind", "Find", "Search", "Найти", &TVBDebugForm::FindCmd);
  AddAction(FEditMenu, "actFindAgain", "Find again", "Search again", nullptr,
            &TVBDebugForm::FindAgainCmd);
  AddAction(FEditMenu, "actSettings", "Settings", "Editor settings", "Установки редактора",
            &TVBDebugForm::SettingsCmd);
  // Checkable and checked at first; RefreshView reads its state to show or hide the tree.
  QAction* showProject = AddAction(FEditMenu, "actShowProject", "Show project", nullptr, nullptr,
                                   &TVBDebugForm::RefreshView);
  showProject->setCheckable(true);
  showProject->setChecked(true);
  AddAction(FProjectMenu, "actRun", "Run", "Run", "Выполнить", &TVBDebugForm::RunCmd);
  AddAction(FProjectMenu, "actBreak", "Break", "Break", "Прервать", &TVBDebugForm::BreakCmd);
  AddAction(FProjectMenu, "actProjectOptions", "Property", "Project properties", "Свойства проекта",
            &TVBDebugForm::ProjectOptionsCmd);
  AddAction(FProjectMenu, "actSaveAll", "Save all", "Save all", "Сохранить проект",
            &TVBDebugForm::SaveAllCmd);
  AddAction(FProjectMenu, "actExit", "Exit", "Exit", "Выход", &TVBDebugForm::ExitCmd);
  AddAction(FWindowMenu, "actNext", "Next", nullptr, nullptr, &TVBDebugForm::NextUnit);
  AddAction(FWindowMenu, "actPrior", "Prior", nullptr, nullptr, &TVBDebugForm::PriorUnit);
  connect(Action("actSaveUnitText"), &QAction::triggered, this, [this] {
    TFileDialogRequest request = UnitFileRequest();
    // The same request type serves both dialogs; only Save marks this one as a save dialog.
    request.Save = true;
    if (ExecuteFileDialog(request, this))
      RunCommand([&] { SaveUnitText(request.FileName.toStdString()); });
  });
  connect(Action("actLoadUnitText"), &QAction::triggered, this, [this] {
    TFileDialogRequest request = UnitFileRequest();
    if (ExecuteFileDialog(request, this))
      RunCommand([&] { LoadUnitText(request.FileName.toStdString()); });
  });

  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("UnitTree"));
  FTree->setHeaderHidden(true);
  FClientPanel = new QWidget(this);
  FClientPanel->setObjectName(QStringLiteral("ClientPanel"));
  // The stretch added first keeps the error label at the bottom; HookEditor inserts the editors at
  // index 0, above the stretch, with a stretch factor of 1.
  auto* client = new QVBoxLayout(FClientPanel);
  client->setContentsMargins(0, 0, 0, 0);
  FErrorLabel = new QLabel(FClientPanel);
  FErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
  FErrorLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold; padding: 3px"));
  FErrorLabel->setWordWrap(true);
  FErrorLabel->hide();
  client->addStretch();
  client->addWidget(FErrorLabel);
  FSplitter = new QSplitter(this);
  FSplitter->addWidget(FTree);
  FSplitter->addWidget(FClientPanel);
  // The client panel takes any extra width; the tree starts 180 wide.
  FSplitter->setStretchFactor(1, 1);
  FSplitter->setSizes({180, 600});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(FMenuBar);
  layout->addWidget(FToolBar);
  layout->addWidget(FProjectBar);
  layout->addWidget(FSplitter, 1);

  // Ignored while FBusy, so rebuilding or removing items does not refresh mid-change; otherwise it
  // switches the shown editor and clears the error marks.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    if (FBusy) return;
    RefreshView();
    HideError();
  });
  resize(900, 600);
}

// disconnect drops the lambdas this form attached, and setParent(nullptr) keeps Qt from deleting
// the editors along with the window, since the units hold them.
TVBDebugForm::~TVBDebugForm() {
  // The units keep their editors; they leave the window with it.
  for (int i = 0; i < FProgram.UnitCount(); ++i) {
    TVBUnit& unit = FProgram.Units(i);
    if (!unit.HasEditor()) continue;
    unit.Editor().disconnect(this);
    unit.Editor().hide();
    unit.Editor().setParent(nullptr);
  }
}

QAction* TVBDebugForm::AddAction(QMenu* menu, const char* name, const char* caption,
                                 const char* toolCaption, const char* hint,
                                 void (TVBDebugForm::*command)()) {
  auto* action = new QAction(QString::fromUtf8(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  menu->addAction(action);
  // A tool button exists only when a tool caption is given; Project menu actions go on the second
  // bar.
  if (toolCaption) {
    QAction* tool =
        (menu == FProjectMenu ? FProjectBar : FToolBar)->addAction(QString::fromUtf8(toolCaption));
    tool->setObjectName(QString::fromLatin1(name) + QStringLiteral("Tool"));
    if (hint) tool->setToolTip(QString::fromUtf8(hint));
    // The tool button mirrors the menu action's enabled state and triggers it, so enabling the
    // action alone is enough.
    connect(action, &QAction::changed, tool,
            [action, tool] { tool->setEnabled(action->isEnabled()); });
    connect(tool, &QAction::triggered, action, &QAction::trigger);
  }
  if (command)
    connect(action, &QAction::triggered, this,
            [this, command] { RunCommand([&] { (this->*command)(); }); });
  return action;
}

// Finds the action by the object name given in AddAction; a name that is not found gives nullptr,
// and UpdateCommands dereferences the result directly.
QAction* TVBDebugForm::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

// nullptr when nothing is current or the current item is not in FNodes.
TVBUnit* TVBDebugForm::SelectedUnit() const {
  const auto found = FNodes.find(FTree->currentItem());
  return found == FNodes.end() ? nullptr : found->second;
}

// A linear search over FNodes; nullptr when the unit has no node. The const_cast is needed because
// the map's keys are const pointers.
QTreeWidgetItem* TVBDebugForm::NodeOf(const TVBUnit* unit) const {
  for (const auto& [node, owner] : FNodes)
    if (owner == unit) return const_cast<QTreeWidgetItem*>(node);
  return nullptr;
}

void TVBDebugForm::SelectUnit(const TVBUnit* unit) {
  if (QTreeWidgetItem* node = NodeOf(unit)) FTree->setCurrentItem(node);
}

// Case-insensitive; the first matching unit wins.
TVBUnit* TVBDebugForm::UnitNamed(const std::string& name) const {
  for (int i = 0; i < FProgram.UnitCount(); ++i)
    if (QString::fromStdString(FProgram.Units(i).UnitName())
            .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
      return &FProgram.Units(i);
  return nullptr;
}

void TVBDebugForm::HookEditor(TVBUnit& unit) {
  unit.ShowOn(FClientPanel);
  static_cast<QVBoxLayout*>(FClientPanel->layout())->insertWidget(0, &unit.Editor(), 1);
  TRAHLEditor* editor = &unit.Editor();
  // Drops this form's earlier connections on the editor, so hooking the same unit again does not
  // double its handlers.
  editor->disconnect(this);
  connect(editor, &QsciScintilla::textChanged, this, [this, editor] {
    HideError();
    FProgram.MarkEditorChanged(editor);
    UpdateCommands();
  });
  connect(editor, &QsciScintilla::selectionChanged, this, [this] { UpdateCommands(); });
  connect(editor, &QsciScintilla::cursorPositionChanged, this, [this] { EditorStatusChanged(); });
}

// Unit 0 is the root and the only top-level item; every other unit becomes its child. With three
// units this gives a root with two children, and the root is selected at the end.
void TVBDebugForm::FillTree() {
  // Mutes currentItemChanged while the items are cleared and rebuilt.
  FBusy = true;
  FTree->clear();
  FNodes.clear();
  QTreeWidgetItem* root = nullptr;
  for (int i = 0; i < FProgram.UnitCount(); ++i) {
    TVBUnit& unit = FProgram.Units(i);
    auto* node = i == 0 ? new QTreeWidgetItem(FTree) : new QTreeWidgetItem(root);
    node->setText(0, QString::fromStdString(i == 0 ? unit.GetRootName() : unit.GetName()));
    node->setIcon(0, NodeImage(i == 0));
    if (i == 0) root = node;
    FNodes[node] = &unit;
    HookEditor(unit);
  }
  if (root) {
    root->setExpanded(true);
    FTree->setCurrentItem(root);
  }
  FBusy = false;
}

int TVBDebugForm::Execute() {
  setWindowTitle(QString::fromStdString(FProgram.Caption()));
  FillTree();
  // FillTree selects the root while busy, so no editor is shown until this call.
  RefreshView();
  return exec();
}

void TVBDebugForm::RefreshView() {
  setWindowTitle(QString::fromStdString(FProgram.Caption()));
  if (!FBusy) {
    TVBUnit* selected = SelectedUnit();
    for (int i = 0; i < FProgram.UnitCount(); ++i) {
      TVBUnit& unit = FProgram.Units(i);
      // Skipped while busy; otherwise every editor except the selected one is hidden.
      if (unit.HasEditor() && &unit != selected) unit.Editor().hide();
    }
    if (selected) {
      selected->Editor().show();
      selected->Editor().update();
    }
  }
  FTree->setVisible(Action("actShowProject")->isChecked());
  UpdateCommands();
}

void TVBDebugForm::UpdateCommands() {
  // While busy no unit counts as selected, so all unit commands are disabled during a run.
  TVBUnit* unit = FBusy ? nullptr : SelectedUnit();
  const bool idle = !FBusy;
  const bool hasSelection = unit && unit->HasEditor() && unit->Editor().hasSelectedText();
  auto enable = [this](const char* name, bool on) { Action(name)->setEnabled(on); };
  enable("actNewUnit", idle);
  enable("actProjectOptions", idle);
  enable("actExit", idle);
  for (const char* name :
       {"actSaveUnitText", "actLoadUnitText", "actRun", "actUnitProperty", "actFind"})
    enable(name, unit);
  // The root cannot be deleted while other units exist; a root that is the only unit can be.
  enable("actDeleteUnit", unit && !(unit == FProgram.RootUnit() && FProgram.UnitCount() > 1));
  enable("actSaveUnit", unit && unit->Modified);
  enable("actPaste", unit);
  // Stepping needs at least two nodes.
  enable("actNext", unit && FNodes.size() >= 2);
  enable("actPrior", unit && FNodes.size() >= 2);
  enable("actCopy", hasSelection);
  enable("actCut", hasSelection);
  enable("actSaveAll", idle && (FProgram.AnyUnitModified() || FProgram.Modified));
  enable("actSettings", idle);
  enable("actFindAgain", idle);
  // Break is the only command enabled solely while busy.
  enable("actBreak", FBusy);
  // The Project menu stays enabled so that Break is reachable during a run.
  for (QMenu* menu : {FUnitMenu, FEditMenu, FWindowMenu}) menu->setEnabled(idle);
  EditorStatusChanged();
}

// Every editor is cleared, because the error may have been marked in a unit that is not selected.
void TVBDebugForm::HideError() {
  FErrorLabel->hide();
  for (int i = 0; i < FProgram.UnitCount(); ++i)
    if (FProgram.Units(i).HasEditor()) FProgram.Units(i).Editor().MarkErrorLine(-1);
}

void TVBDebugForm::ShowFailure(const std::string& message) {
  // The label shows at most 255 characters of the message.
  FErrorLabel->setText(QString::fromStdString(message).left(255));
  FErrorLabel->show();
}

void TVBDebugForm::NewUnitCmd() {
  // The unit is built and edited before it joins the program; if the edit is cancelled, the
  // unique_ptr discards it and nothing changes.
  std::unique_ptr<TVBUnit> unit = FProgram.NewUnit(true);
  unit->Modified = true;
  // The second argument is true when the program has no units yet, so the new unit will be the
  // root.
  if (!FProgram.EditNewUnit(*unit, FProgram.UnitCount() == 0)) return;
  // The reference stays valid after the move, because moving the unique_ptr does not move the unit
  // it points to.
  TVBUnit& added = *unit;
  FProgram.AddUnit(std::move(unit));
  FBusy = true;
  QTreeWidgetItem* node;
  // The first unit becomes the top-level root; later units go under the root's node.
  if (FProgram.UnitCount() == 1) {
    node = new QTreeWidgetItem(FTree, QStringList(QString::fromStdString(added.GetRootName())));
  } else {
    node = new QTreeWidgetItem(NodeOf(FProgram.RootUnit()),
                               QStringList(QString::fromStdString(added.GetName())));
    NodeOf(FProgram.RootUnit())->setExpanded(true);
  }
  node->setIcon(0, NodeImage(FProgram.UnitCount() == 1));
  FNodes[node] = &added;
  HookEditor(added);
  // FBusy is cleared before the selection changes, so the change signal shows the new editor.
  FBusy = false;
  FTree->setCurrentItem(node);
  FProgram.Modified = true;
  RefreshView();
  added.Editor().setFocus();
}

void TVBDebugForm::EditUnitCmd() {
  TVBUnit* unit = SelectedUnit();
  if (!unit || !FProgram.EditUnit(*unit, unit == FProgram.RootUnit())) return;
  // The root's node shows the root name, so only other units are renamed here.
  if (unit != FProgram.RootUnit())
    NodeOf(unit)->setText(0, QString::fromStdString(unit->GetName()));
  unit->Modified = true;
  UpdateCommands();
}

void TVBDebugForm::DeleteUnitCmd() {
  TVBUnit* unit = SelectedUnit();
  if (!unit || !FProgram.ConfirmDeleteUnit(*unit)) return;
  QTreeWidgetItem* node = NodeOf(unit);
  QTreeWidgetItem* parent = node->parent();
  // The node is erased and deleted before the unit is removed, with FBusy muting the selection
  // change that the deletion causes.
  FBusy = true;
  FNodes.erase(node);
  delete node;
  FProgram.RemoveUnit(unit);
  FBusy = false;
  // Selection moves to the parent, the root; deleting the root leaves no parent and nothing is
  // selected.
  if (parent) FTree->setCurrentItem(parent);
  FProgram.Modified = true;
  RefreshView();
}

void TVBDebugForm::SaveUnitCmd() {
  if (TVBUnit* unit = SelectedUnit()) unit->SaveUnit();
  // Refreshes actSaveUnit, which depends on the unit's Modified flag.
  UpdateCommands();
}

void TVBDebugForm::SaveAllCmd() {
  // Editor texts are taken into the program first, so the save holds what is on screen.
  FProgram.TakeEditorTexts();
  FProgram.SaveAll();
  RefreshView();
}

void TVBDebugForm::ProjectOptionsCmd() {
  if (FProgram.EditProject()) FProgram.Modified = true;
  RefreshView();
}

void TVBDebugForm::LoadUnitText(const std::string& fileName) {
  TVBUnit* unit = SelectedUnit();
  if (!unit) return;
  unit->Editor().SetLinesText(ReadRegularFile(fileName));
}

void TVBDebugForm::SaveUnitText(const std::string& fileName) {
  TVBUnit* unit = SelectedUnit();
  if (!unit) return;
  // Written beside the file and put in its place whole: a disk that cannot take the text
  // leaves the file as it was.
  WriteFileAtomically(fileName, unit->Editor().LinesText());
}

void TVBDebugForm::CopyCmd() {
  if (TVBUnit* unit = SelectedUnit()) unit->Editor().copy();
}
void TVBDebugForm::CutCmd() {
  if (TVBUnit* unit = SelectedUnit()) unit->Editor().cut();
}
void TVBDebugForm::PasteCmd() {
  if (TVBUnit* unit = SelectedUnit()) unit->Editor().paste();
}

void TVBDebugForm::CopyError() { QApplication::clipboard()->setText(FErrorLabel->text()); }

void TVBDebugForm::SettingsCmd() {
  // The dialog edits a copy; only on OK are the settings stored and applied to every unit.
  if (!TAdmHEditParamsForm::Execute(FProgram.EditParams())) return;
  StoreSettings();
  for (int i = 0; i < FProgram.UnitCount(); ++i) FProgram.Units(i).ApplySettings();
}

void TVBDebugForm::StepUnit(int step) {
  std::vector<QTreeWidgetItem*> order;
  // Items in tree order, the root first and then its children.
  for (QTreeWidgetItemIterator it(FTree); *it; ++it) order.push_back(*it);
  if (order.size() < 2) return;
  const auto at = std::find(order.begin(), order.end(), FTree->currentItem());
  // Example: with 3 items and the first current, step -1 gives (0 - 1 + 3) % 3 = 2, the last item.
  // When no item is current, the index is treated as 0.
  const int index = at == order.end() ? 0 : static_cast<int>(at - order.begin());
  const int count = static_cast<int>(order.size());
  FTree->setCurrentItem(order[static_cast<size_t>((index + step + count) % count)]);
  if (TVBUnit* unit = SelectedUnit()) unit->Editor().setFocus();
}

void TVBDebugForm::Run() {
  // Set before anything else, so the commands disabled by UpdateCommands stay off for the whole
  // run; FBreak is reset so an earlier Break does not stop this run.
  FBusy = true;
  FBreak = false;
  HideError();
  UpdateCommands();
  // The run uses the editors' current text, saved or not.
  FProgram.TakeEditorTexts();
  // The script runs on a worker thread while this one keeps the window alive; Break
  // interrupts the engines again and again until the run has returned.
  QElapsedTimer clock;
  clock.start();
  const std::string failure =
      RunMainInBackground(FProgram, OleVariant(0), [this] { return FBreak.load(); });
  FLastRun = RunOutcomeText(QTime::currentTime(), clock.elapsed(), FBreak,
                            ErrorRecorded() || !failure.empty());
  FBusy = false;
  RefreshView();
  // A recorded script error takes precedence over the returned failure text.
  if (ErrorRecorded())
    ShowError();
  else if (!failure.empty())
    ShowFailure(failure);
  if (TVBUnit* unit = SelectedUnit()) unit->Editor().setFocus();
}

void TVBDebugForm::ShowError() {
  if (!FProgram.HasError()) return;
  const TProgramError& error = FProgram.Error();
  // If no unit has the error's name, only the message is shown.
  TVBUnit* unit = UnitNamed(error.UnitName);
  if (unit) {
    SelectUnit(unit);
    TRAHLEditor& editor = unit->Editor();
    const int line = static_cast<int>(error.LineNumber);
    // Selects from the error's column to the end of its line and marks that line.
    editor.SelectColumns(line, error.CharPosition, TRAHLEditor::kLineEnd);
    editor.MarkErrorLine(line);
  }
  ShowFailure(error.Source + " " + error.Description);
}

void TVBDebugForm::reject() {
  // Refused while busy, so the window cannot close under a running script.
  if (!FBusy && FProgram.CanClose()) TAncCommonForm::reject();
}
