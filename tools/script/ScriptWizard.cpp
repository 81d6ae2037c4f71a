/*
 * Script Manager window: a folder tree on the left and, on the right, the projects of the selected
 * folder, with commands shown in the menu, the toolbar and both context menus. FFolders maps each
 * tree item to a TFolder owned by FRoot, so each rebuild of FRoot must clear and refill it.
 * FFocus, set by focus and selection changes, decides whether a shared command such as New, Edit
 * or Delete works on folders or projects. FBusy is raised while the code itself rebuilds or
 * reselects items, so the selection and focus handlers ignore those intermediate changes.
 */
#include "tools/script/ScriptWizard.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include "common/ssDlgExt.h"
#include "common/ssFileDialogs.h"
#include "platform/win32/CodePage.h"
#include "tools/script/ScriptCommand.h"
#include "tools/script/ScriptDebug.h"
#include "tools/script/ScriptDirEdit.h"
#include "tools/script/ScriptTLWizard.h"
#include "tools/script/ScriptUnitWizard.h"

namespace {

// Pairs of description and pattern separated by '|'.
constexpr char kProjectFilter[] = "Script projects file (*.spf)|*.spf|Any file (*.*)|*.*";

// The export and import dialogs of project files.
TFileDialogRequest ProjectFileRequest() {
  TFileDialogRequest request;
  request.Filter = QString::fromLatin1(kProjectFilter);
  request.DefaultExt = QStringLiteral("spf");
  return request;
}

constexpr int kIdRole = Qt::UserRole;

// Index 0 draws the root folder, 1 a folder and 2 a project page.
QPixmap Image(int index) {
  QPixmap image(16, 16);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(90, 90, 90));
  if (index == 2) {  // a project
    painter.setBrush(QColor(200, 225, 255));
    painter.drawRect(2, 1, 11, 13);
    painter.drawLine(4, 5, 11, 5);
    painter.drawLine(4, 8, 11, 8);
  } else {  // the root (0) or a folder (1)
    painter.setBrush(index == 0 ? QColor(255, 200, 80) : QColor(250, 225, 130));
    painter.drawRect(1, 4, 14, 10);
    painter.drawRect(1, 2, 6, 2);
  }
  return image;
}

// Forwards drops on the folder tree to the window.
class TFolderTree : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Returns true when it handled the drop.
  std::function<bool(QDropEvent*)> OnDrop;

 protected:
  // The base dropEvent is never called, so Qt moves no items itself; a handled drop changes the
  // folders and the handler's commands refresh the views.
  void dropEvent(QDropEvent* event) override {
    if (OnDrop && OnDrop(event))
      event->acceptProposedAction();
    else
      event->ignore();
  }
};

}  // namespace

// Fill runs last because it needs the tree, the list and every action already made; AddAction
// likewise needs FScriptsMenu and FToolBar before the first call.
TScriptWizardForm::TScriptWizardForm(TStorageScriptEngine& engine, QWidget* owner)
    : TAncCommonForm(owner), FEngine(engine) {
  setObjectName(QStringLiteral("ScriptWizardForm"));
  auto* menus = new QMenuBar(this);
  FScriptsMenu = menus->addMenu(QStringLiteral("Scripts"));
  FHelpMenu = menus->addMenu(QStringLiteral("Help"));
  QAction* context = FHelpMenu->addAction(QStringLiteral("Context"));
  connect(context, &QAction::triggered, this,
          [this] { RunCommand([this] { FEngine.ShowHelpContents(); }); });
  // The Help menu is shown only when the engine reports help.
  FHelpMenu->menuAction()->setVisible(FEngine.HasHelp());
  FToolBar = new QToolBar(this);
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);

  auto* tree = new TFolderTree(this);
  FTree = tree;
  FTree->setObjectName(QStringLiteral("FolderTree"));
  FTree->setHeaderHidden(true);
  FTree->setDragDropMode(QAbstractItemView::DragDrop);
  FTree->setContextMenuPolicy(Qt::ActionsContextMenu);
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("ProjectList"));
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
  FList->header()->resizeSection(0, 220);
  FList->setDragEnabled(true);
  FList->setContextMenuPolicy(Qt::ActionsContextMenu);

  // A null hint leaves no tooltip; the two file actions get no command here and are connected by
  // hand below.
  AddAction("NewAct", "New", "New Project", &TScriptWizardForm::NewCmd);
  AddAction("EditAct", "Edit", nullptr, &TScriptWizardForm::EditCmd);
  AddAction("DelAct", "Delete Project", nullptr, &TScriptWizardForm::DeleteCmd);
  AddAction("NewSubFolder", "New sub folder", nullptr, &TScriptWizardForm::NewSubFolderCmd);
  AddAction("TypeLibAct", "Type library", nullptr, &TScriptWizardForm::TypeLibCmd);
  AddAction("UnitsAct", "Units", nullptr, &TScriptWizardForm::UnitsCmd);
  AddAction("RunAct", "Run", nullptr, &TScriptWizardForm::RunCmd);
  AddAction("CopyAct", "Copy", nullptr, &TScriptWizardForm::CopyCmd);
  QAction* exportAct = AddAction("actExportToFile", "Export to file", nullptr, nullptr);
  QAction* importAct = AddAction("actImportFromFile", "Import from file", nullptr, nullptr);
  connect(exportAct, &QAction::triggered, this, [this] {
    // Export needs a selected project and opens the dialog in save mode.
    if (!SelectedProject()) return;
    TFileDialogRequest request = ProjectFileRequest();
    request.Save = true;
    if (ExecuteFileDialog(request, this))
      RunCommand([&] { ExportToFile(request.FileName.toStdString()); });
  });
  connect(importAct, &QAction::triggered, this, [this] {
    TFileDialogRequest request = ProjectFileRequest();
    if (ExecuteFileDialog(request, this))
      RunCommand([&] { ImportFromFile(request.FileName.toStdString()); });
  });

  auto* splitter = new QSplitter(this);
  splitter->addWidget(FTree);
  splitter->addWidget(FList);
  splitter->setSizes({220, 480});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menus);
  layout->addWidget(FToolBar);
  layout->addWidget(splitter, 1);

  // Focus-in on either view sets FFocus through eventFilter.
  FTree->installEventFilter(this);
  FList->installEventFilter(this);
  // Choosing another folder refills the list and makes the commands act on folders.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    if (FBusy) return;
    FFocus = fcTree;
    FillList();
    UpdateActions();
  });
  connect(FList, &QTreeWidget::currentItemChanged, this, [this] {
    if (FBusy) return;
    FFocus = fcList;
    UpdateActions();
  });
  // Double-click runs the Edit command, with focus already moved to the list by the selection.
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { Action("EditAct")->trigger(); });
  // Only drops on an item mapped to a folder count. A project dragged from the list moves unless
  // dropped on the folder it is already in; a folder drag takes the tree's current item as the
  // dragged folder and is accepted only if MoveFolder reports a move.
  tree->OnDrop = [this](QDropEvent* event) {
    QTreeWidgetItem* target = FTree->itemAt(event->position().toPoint());
    const auto found = FFolders.find(target);
    if (found == FFolders.end()) return false;
    if (event->source() == FList) {
      if (target == FTree->currentItem() || !SelectedProject()) return false;
      RunCommand([&] { MoveProject(SelectedProject(), *found->second); });
      return true;
    }
    const auto dragged = FFolders.find(FTree->currentItem());
    bool moved = false;
    if (event->source() == FTree && dragged != FFolders.end())
      RunCommand([&] { moved = MoveFolder(*dragged->second, *found->second); });
    return moved;
  };
  resize(880, 480);
  Fill();
}

// Each action appears in the Scripts menu, the toolbar and both views' context menus; its command,
// when given, runs inside RunCommand.
QAction* TScriptWizardForm::AddAction(const char* name, const char* caption, const char* hint,
                                      void (TScriptWizardForm::*command)()) {
  auto* action = new QAction(QString::fromLatin1(caption), this);
  action->setObjectName(QString::fromLatin1(name));
  if (hint) action->setToolTip(QString::fromLatin1(hint));
  FScriptsMenu->addAction(action);
  FToolBar->addAction(action);
  FTree->addAction(action);
  FList->addAction(action);
  if (command)
    connect(action, &QAction::triggered, this,
            [this, command] { RunCommand([&] { (this->*command)(); }); });
  return action;
}

QAction* TScriptWizardForm::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

// Never consumes the event; it only records which view got focus and refreshes the commands.
bool TScriptWizardForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && !FBusy) {
    FFocus = watched == FList ? fcList : fcTree;
    UpdateActions();
  }
  return TAncCommonForm::eventFilter(watched, event);
}

void TScriptWizardForm::SetFocusOn(TFocus focus) {
  FFocus = focus;
  UpdateActions();
}

// Recursively adds the folder and all its subfolders, registering each item in FFolders.
void TScriptWizardForm::AddFolderNode(QTreeWidgetItem* parent, TFolder& folder) {
  auto* node = new QTreeWidgetItem(parent, {QString::fromStdString(folder.Name)});
  node->setIcon(0, Image(1));
  FFolders[node] = &folder;
  for (int i = 0; i < folder.Count(); ++i) AddFolderNode(node, folder.Items(i));
}

// A new root TFolder is loaded from the engine's folders path, replacing every TFolder the old map
// pointed to, so FFolders is cleared and rebuilt together with the tree.
void TScriptWizardForm::Fill() {
  FBusy = true;
  FRoot = std::make_unique<TFolder>(FEngine, NodeBy(FEngine.Document(), FEngine.FoldersPath()),
                                    nullptr);
  FRoot->Load();
  FTree->clear();
  FFolders.clear();
  auto* root = new QTreeWidgetItem(FTree, {QStringLiteral("All scripts")});
  root->setIcon(0, Image(0));
  FFolders[root] = FRoot.get();
  for (int i = 0; i < FRoot->Count(); ++i) AddFolderNode(root, FRoot->Items(i));
  root->setExpanded(true);
  FTree->setCurrentItem(root);
  FBusy = false;
  // Called by hand because the handler skipped the selection made while busy.
  FillList();
  // The commands follow the root shown selected, as after a click on it.
  FTree->setFocus();
  SetFocusOn(fcTree);
}

TFolder* TScriptWizardForm::SelectedFolder() const {
  const auto found = FFolders.find(FTree->currentItem());
  return found == FFolders.end() ? nullptr : found->second;
}

// 0 means no row is current; each project command tests for it.
std::int32_t TScriptWizardForm::SelectedProject() const {
  const QTreeWidgetItem* row = FList->currentItem();
  return row ? row->data(0, kIdRole).toInt() : 0;
}

// Name and Desk are read from the project's storage node; a missing node gives a row with empty
// texts that still carries the identifier.
QTreeWidgetItem* TScriptWizardForm::AddRow(std::int32_t id) {
  ComPtr<IStorageNode> node = FindNode(FEngine.Document(), FEngine.ProjectPath(id));
  const std::string name =
      node ? ReadNodeValueDef(*node, "Name", OleVariant("")).ToString() : std::string();
  const std::string desk =
      node ? ReadNodeValueDef(*node, "Desk", OleVariant("")).ToString() : std::string();
  auto* row =
      new QTreeWidgetItem(FList, {QString::fromStdString(name), QString::fromStdString(desk)});
  row->setIcon(0, Image(2));
  row->setData(0, kIdRole, id);
  return row;
}

void TScriptWizardForm::FillList() {
  // The previous FBusy value is restored rather than cleared, so a call from a busy section leaves
  // it busy; without the flag, clearing the list would run the list's selection handler.
  const bool busy = std::exchange(FBusy, true);
  FList->clear();
  if (TFolder* folder = SelectedFolder())
    for (std::int32_t id : folder->Projects()) AddRow(id);
  FBusy = busy;
}

// Linear search over the map; nullptr when the folder has no tree item.
QTreeWidgetItem* TScriptWizardForm::NodeOf(const TFolder* folder) const {
  for (const auto& [node, owner] : FFolders)
    if (owner == folder) return const_cast<QTreeWidgetItem*>(node);
  return nullptr;
}

// Jumps to a project's folder and row, as after picking a project in the units browser; a project
// found in no folder is ignored.
void TScriptWizardForm::LocateProject(std::int32_t id) {
  TFolder* folder = FRoot->FolderOf(id);
  if (!folder) return;
  // Selected while busy so the handler does not refill the list; FillList follows explicitly.
  FBusy = true;
  FTree->setCurrentItem(NodeOf(folder));
  FBusy = false;
  FillList();
  for (int i = 0; i < FList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = FList->topLevelItem(i);
    if (row->data(0, kIdRole).toInt() != id) continue;
    FList->setCurrentItem(row);
    FList->scrollToItem(row);
    FList->setFocus();
  }
  // Leaves the commands in list mode, as a click on the row would.
  SetFocusOn(fcList);
}

// Each command owns one bit, and the focused view and selection pick the set. List focus with a
// project gives 127 (all but SubFolder), with none 17 (New, Units); tree focus without an item
// gives 16, on the root 144 (Units, SubFolder), so the root cannot be renamed or deleted, and on
// another folder 151. Any other FFocus enables nothing.
void TScriptWizardForm::UpdateActions() {
  enum : int {
    New = 1,
    Edit = 2,
    Delete = 4,
    TypeLib = 8,
    Units = 16,
    Run = 32,
    Copy = 64,
    SubFolder = 128
  };
  int bits = 0;
  const QTreeWidgetItem* folder = FTree->currentItem();
  if (FFocus == fcList)
    bits = SelectedProject() ? New | Edit | Delete | TypeLib | Units | Run | Copy : New | Units;
  else if (FFocus == fcTree && !folder)
    bits = Units;
  else if (FFocus == fcTree && folder == FTree->topLevelItem(0))
    bits = Units | SubFolder;
  else if (FFocus == fcTree)
    bits = New | Edit | Delete | Units | SubFolder;
  const std::pair<const char*, int> actions[] = {
      {"NewAct", New},     {"EditAct", Edit}, {"DelAct", Delete}, {"TypeLibAct", TypeLib},
      {"UnitsAct", Units}, {"RunAct", Run},   {"CopyAct", Copy},  {"NewSubFolder", SubFolder}};
  for (const auto& [name, bit] : actions) Action(name)->setEnabled(bits & bit);
}

// In the tree, New makes a sibling of the selected folder, or a child when the folder has no
// parent. In the list, a new project is edited in the debug form; an Id still 0 afterwards means
// it was not stored, and nothing is added.
void TScriptWizardForm::NewCmd() {
  TFolder* folder = SelectedFolder();
  if (!folder) return;
  if (FFocus == fcTree) {
    TFolder* parent = folder->Parent() ? folder->Parent() : folder;
    std::string name;
    if (!EditFolderName("New folder", name)) return;
    TFolder& made = parent->NewSubFolder(name);
    AddFolderNode(NodeOf(parent), made);
    return;
  }
  TMyProject project(FEngine);
  project.MarkNew();
  TScriptDebugForm::Execute(project);
  if (project.Id == 0) return;
  FList->setCurrentItem(AddRow(project.Id));
  folder->AddProject(project.Id);
}

// Renames a non-root folder and stores it, or edits the selected project in the debug form and
// copies its name and description back into the row.
void TScriptWizardForm::EditCmd() {
  if (FFocus == fcTree) {
    TFolder* folder = SelectedFolder();
    if (!folder || !folder->Parent()) return;
    std::string name = folder->Name;
    if (!EditFolderName("Edit folder", name)) return;
    folder->Name = name;
    folder->Store(false);
    FTree->currentItem()->setText(0, QString::fromStdString(name));
    return;
  }
  const std::int32_t id = SelectedProject();
  if (!id) return;
  TMyProject project(FEngine);
  project.LoadById(id);
  TScriptDebugForm::Execute(project);
  FList->currentItem()->setText(0, QString::fromStdString(project.Name));
  FList->currentItem()->setText(1, QString::fromStdString(project.Desk));
}

// A project is deleted from storage and from its folder after a confirmation that defaults to No.
// A folder is deleted only when it is not the root and has no projects and no subfolders.
void TScriptWizardForm::DeleteCmd() {
  TFolder* folder = SelectedFolder();
  if (!folder) return;
  if (FFocus == fcList) {
    QTreeWidgetItem* row = FList->currentItem();
    if (!row) return;
    if (MessageDlgEx(
            "Do you realy want to delete the project \"" + row->text(0).toStdString() + "\"?",
            mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
      return;
    const std::int32_t id = row->data(0, kIdRole).toInt();
    FEngine.DeleteProject(id);
    folder->RemoveProject(id);
    delete row;
    return;
  }
  if (!folder->Parent()) return;
  if (!folder->Projects().empty()) {
    MessageDlgEx("The folder wich you want to delete has projects!", mtWarning, MsgDlgBtn(mbOK),
                 mbOK);
    return;
  }
  if (folder->Count() > 0) {
    MessageDlgEx("The folder wich you want to delete has subfolders!", mtWarning, MsgDlgBtn(mbOK),
                 mbOK);
    return;
  }
  if (MessageDlgEx("Do you realy want to delete the folder \"" + folder->Name + "\"?",
                   mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  QTreeWidgetItem* node = FTree->currentItem();
  // The map entry goes before the item so FFolders keeps no key for a freed item, and FBusy stops
  // the current-item change caused by the deletion from refilling the list.
  FBusy = true;
  FFolders.erase(node);
  delete node;
  folder->Delete();
  FBusy = false;
  // Refills the list from whichever folder is now current.
  FillList();
  UpdateActions();
}

// The new folder goes under the selected one, root included, and the item is expanded to show it.
void TScriptWizardForm::NewSubFolderCmd() {
  TFolder* folder = SelectedFolder();
  std::string name;
  if (!folder || !EditFolderName("New sub folder", name)) return;
  TFolder& made = folder->NewSubFolder(name);
  AddFolderNode(FTree->currentItem(), made);
  FTree->currentItem()->setExpanded(true);
}

void TScriptWizardForm::TypeLibCmd() {
  const std::int32_t id = SelectedProject();
  if (!id) return;
  TMyProject project(FEngine);
  project.LoadById(id);
  TScriptTLWizardForm::EditTypeLibraries(FEngine, "Type library of : \"" + project.Name + "\"",
                                         project);
}

void TScriptWizardForm::UnitsCmd() {
  std::int32_t id = 0;
  if (TScriptUnitWizardForm::BrowseUnits(FEngine, id)) LocateProject(id);
}

// The project's own error, when set, takes precedence over the text returned by the background
// run.
std::string TScriptWizardForm::RunProject(std::int32_t id) {
  TMyProject project(FEngine);
  project.LoadById(id);
  const std::string failure = RunMainInBackground(project, OleVariant(0));
  return project.HasError() ? RunErrorText(project.Error()) : failure;
}

void TScriptWizardForm::RunCmd() {
  const std::int32_t id = SelectedProject();
  if (!id) return;
  // The window is disabled and FBusy raised for the run; both are restored on the throwing path
  // before rethrowing, and a non-empty failure text is raised as an Exception only after that.
  FBusy = true;
  setEnabled(false);
  std::string failure;
  try {
    failure = RunProject(id);
  } catch (...) {
    setEnabled(true);
    FBusy = false;
    throw;
  }
  setEnabled(true);
  FBusy = false;
  if (!failure.empty()) throw Exception(failure);
}

// The copy goes into the same folder and gets a row, but the selection stays on the original.
void TScriptWizardForm::CopyCmd() {
  const std::int32_t id = SelectedProject();
  TFolder* folder = SelectedFolder();
  if (!id || !folder) return;
  TMyProject project(FEngine);
  project.LoadById(id);
  const std::int32_t copy = project.CopyProject();
  AddRow(copy);
  folder->AddProject(copy);
}

void TScriptWizardForm::ExportToFile(const std::string& fileName) {
  const std::int32_t id = SelectedProject();
  if (!id) return;
  TMyProject project(FEngine);
  project.LoadById(id);
  // Nothing is written unless AgreeToWriteUnkept approves the project's UnkeptInFile list for this
  // file.
  if (!AgreeToWriteUnkept(project.UnkeptInFile(), Utf8ToWide(fileName))) return;
  project.ExportToFile(fileName);
}

void TScriptWizardForm::ImportFromFile(const std::string& fileName) {
  TFolder* folder = SelectedFolder();
  if (!folder) return;
  TMyProject project(FEngine);
  // Each unit kept apart during import becomes one line of the warning, the lines joined by
  // newlines.
  const std::vector<TKeptApartUnit> keptApart = project.ImportFromFile(fileName);
  if (project.IsNew) return;  // its naming was cancelled: nothing was stored
  // The imported project goes into the selected folder and is made current and focused.
  QTreeWidgetItem* row = AddRow(project.Id);
  folder->AddProject(project.Id);
  FList->setCurrentItem(row);
  FList->scrollToItem(row);
  FList->setFocus();
  std::string told;
  for (const TKeptApartUnit& unit : keptApart)
    told += (told.empty() ? "" : "\n") + ("The stored unit \"" + unit.StoredName) +
            "\" and the imported project's unit of the same internal name \"" + unit.InternalName +
            "\" have other code: both are kept, the imported one as \"" + unit.Name + "\".";
  // The message dialog fits any number of them to the screen.
  if (!told.empty()) MessageDlgEx(told, mtWarning, MsgDlgBtn(mbOK), mbOK);
}

// Moves a project from the selected folder into target; the same folder is a no-op, and the list
// is refilled so the row disappears.
void TScriptWizardForm::MoveProject(std::int32_t id, TFolder& target) {
  TFolder* folder = SelectedFolder();
  if (!folder || folder == &target) return;
  folder->RemoveProject(id);
  target.AddProject(id);
  FillList();
}

// Refuses the root, the folder itself, its current parent and any target below the folder, which
// would make a cycle. Example: dragging A onto A/B finds A among B's parents and returns false. On
// success Fill reloads the whole tree from storage.
bool TScriptWizardForm::MoveFolder(TFolder& folder, TFolder& target) {
  if (!folder.Parent() || &folder == &target || folder.Parent() == &target) return false;
  for (const TFolder* above = target.Parent(); above; above = above->Parent())
    if (above == &folder) return false;
  TFolder::AttachTo(folder.Detach(), target);
  Fill();
  return true;
}

// Non-modal top-level variant that is deleted when closed.
TfrmScriptWizard::TfrmScriptWizard(TStorageScriptEngine& engine, QWidget* owner)
    : TScriptWizardForm(engine, owner) {
  setObjectName(QStringLiteral("frmScriptWizard"));
  setWindowTitle(QStringLiteral("Script Manager"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  setModal(false);
}

// Brings the first visible manager to the front and returns it; otherwise creates one owned by the
// main form. A hidden instance is not reused.
TfrmScriptWizard* ShowManager(TStorageScriptEngine& engine) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* manager = dynamic_cast<TfrmScriptWizard*>(widget); manager && manager->isVisible()) {
      manager->raise();
      manager->activateWindow();
      return manager;
    }
  }
  auto* manager = new TfrmScriptWizard(engine, MainForm());
  manager->show();
  return manager;
}
