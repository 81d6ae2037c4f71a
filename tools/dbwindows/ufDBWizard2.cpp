/*
 * Implements the database browser: a folder tree whose children are read from the database when a
 * node opens, the module list of the selected folder, three bottom panels (found modules, found
 * drive folders, export list), and a second page holding the list viewer or the comparison window.
 * Database work goes through FCommands, and each action runs its command inside RunCommand, which
 * shows a thrown failure. FUpdating is raised around programmatic tree changes so the selection
 * and expansion handlers stay quiet. After each change UpdateActions recomputes every command's
 * enabled state. TfrmDBMenuWizard2 reuses the window as a modal module picker.
 */
#include "tools/dbwindows/ufDBWizard2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "common/ssAppWindow.h"
#include "common/ssDesktop.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBIncrement.h"
#include "tools/database/uDBPackageNames.h"
#include "tools/database/uDBReplaceQuestion.h"
#include "tools/database/uDBRestore.h"
#include "tools/database/uDBVariants.h"
#include "tools/database/uTreeDataRoot.h"
#include "tools/database/ufDBBach.h"
#include "tools/database/ufDBConfig2.h"
#include "tools/database/ufDBDirEdit.h"
#include "tools/database/ufDBExport.h"
#include "tools/database/ufDBReport.h"
#include "tools/database/ufDBResCmpExt.h"
#include "tools/database/ufDBResCmpSelect.h"
#include "tools/database/ufDBResSelect.h"
#include "tools/dbsearch/ufDBSearch2.h"
#include "tools/dbwindows/ufDBModuleEdit2.h"
#include "tools/dbwindows/ufDBResCmp.h"
#include "tools/dbwindows/ufDBResView.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/TallyLib.h"

namespace {

constexpr int kIdRole = Qt::UserRole;         // folder or module id (TreeNodeData reads it)
constexpr int kImageRole = Qt::UserRole + 1;  // the item's image index
// Smallest height of each bottom panel; ShowPanel also never shrinks the top part below it.
constexpr int kMinPanelHeight = 65;
// A tree selection change restarts this single-shot delay, so stepping quickly through folders
// fills the module list once, 100 ms after the selection rests.
constexpr int kSelectDelayMs = 100;
// The tree width is stored one second after the last splitter move, and once one second after
// construction.
constexpr int kTreeWidthDelayMs = 1000;

std::u16string Lng(int id) { return LoadCommonLangString(id); }
QString QLng(int id) { return Q(Lng(id)); }

// The image index is stored in kImageRole as well as drawn, because the icon cannot be read back;
// ChooseCompareFolder uses ImageOf to redraw a node with or without a compare mark. A state of -1
// is what NewFolderNode passes for folders not chosen for comparison.
void SetImage(QTreeWidgetItem* item, int index, int state = -1) {
  item->setData(0, kImageRole, index);
  item->setIcon(0, WizardImage(index, state));
}
int ImageOf(const QTreeWidgetItem* item) { return item ? item->data(0, kImageRole).toInt() : -1; }
qint32 IdOf(const QTreeWidgetItem* item) { return TreeNodeData(item); }
// Ids of the top-level rows in display order; indexes that FCommands returns for such a vector are
// therefore row positions and are used with takeTopLevelItem.
std::vector<qint32> ItemIds(const QTreeWidget* list) {
  std::vector<qint32> ids;
  for (int i = 0; i < list->topLevelItemCount(); ++i) ids.push_back(IdOf(list->topLevelItem(i)));
  return ids;
}

// Depth below the top: 0 for the root, 1 for its children; the drag rules compare it with
// FDragLevel.
int NodeLevel(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* above = node->parent(); above; above = above->parent()) ++level;
  return level;
}

constexpr char kFolderDragFormat[] = "application/x-kestrel-db-folder";
// The mouse must move at least 3 pixels (Manhattan length) from the press before a drag starts.
constexpr int kDragDistance = 3;

// The folder tree: a selected folder at the level below the drag level is dragged by the mouse
// onto another folder of the drag level; the window decides what may be dropped and moves it.
class TDBFolderTree : public QTreeWidget {
 public:
  // DropOnly turns off Qt's own drag start; mouseMoveEvent starts drags itself, so only folders
  // one level below DragLevel can be dragged.
  explicit TDBFolderTree(QWidget* parent) : QTreeWidget(parent) {
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
  }

  std::function<int()> DragLevel;
  std::function<bool(QTreeWidgetItem* source, QTreeWidgetItem* target)> CanDrop;
  std::function<void(QTreeWidgetItem* source, QTreeWidgetItem* target)> Drop;

 protected:
  // Only a left press arms a drag; (-1, -1) marks "not armed", so moves after a right press pass
  // to the base class.
  void mousePressEvent(QMouseEvent* event) override {
    FPressedAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
    QTreeWidget::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    QTreeWidgetItem* node = currentItem();
    // The dragged folder is the current item, not the item under the cursor. With DragLevel 2, a
    // selected level-3 folder moved 3 or more pixels with the left button starts a drag; any other
    // case gets normal mouse handling.
    if (!(event->buttons() & Qt::LeftButton) || FPressedAt.x() < 0 || !node ||
        (event->position().toPoint() - FPressedAt).manhattanLength() < kDragDistance ||
        NodeLevel(node) != DragLevel() + 1)
      return QTreeWidget::mouseMoveEvent(event);
    // Disarmed before exec, so the moves that follow a finished or cancelled drag do not start
    // another one.
    FPressedAt = QPoint(-1, -1);
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The payload is only the folder id as decimal text; Dragged compares it with the current item
    // at drop time.
    data->setData(QString::fromLatin1(kFolderDragFormat), QByteArray::number(TreeNodeData(node)));
    drag->setMimeData(data);
    // exec runs its own event loop until the drop or cancel; the folder is moved by the window's
    // Drop callback, not by Qt.
    drag->exec(Qt::MoveAction);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kFolderDragFormat)))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  // Hovering a closed folder at or above the drag level opens it, which reads its children through
  // the window's expansion handler, so a deeper target can be reached during the same drag.
  void dragMoveEvent(QDragMoveEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    if (target && !target->isExpanded() && NodeLevel(target) <= DragLevel())
      target->setExpanded(true);
    if (Dragged(event) && CanDrop(currentItem(), target))
      event->acceptProposedAction();
    else
      event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    // The same checks as in dragMoveEvent; a refused drop is ignored and nothing in the tree or
    // database changes.
    if (!Dragged(event) || !CanDrop(currentItem(), target)) return event->ignore();
    event->acceptProposedAction();
    Drop(currentItem(), target);
  }

 private:
  // The dragged folder is the selected one.
  bool Dragged(const QDropEvent* event) const {
    // A payload from another drag, or a selection that changed during the drag, gives a different
    // id and the drop is refused.
    const QByteArray id = event->mimeData()->data(QString::fromLatin1(kFolderDragFormat));
    return currentItem() && !id.isEmpty() && id.toInt() == TreeNodeData(currentItem());
  }

  QPoint FPressedAt{-1, -1};
};

// Flat, non-editable lists selecting whole rows; their headers ignore clicks.
QTreeWidget* NewList(QWidget* parent, const char* name) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsClickable(false);
  return list;
}

// A question before something is deleted; Enter alone deletes nothing.
bool ConfirmDeletion(const std::u16string& question) {
  return MessageDlgW(question, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) == mrYes;
}

// A file dialog of the toolkit's own kind, so that it looks the same everywhere.
QString AskFile(QWidget* owner, bool save, const QString& title, const QString& filter,
                const QString& folder, const QString& proposed, const QString& defaultSuffix) {
  // Cancel, or accepting with nothing chosen, returns an empty string; every caller tests isEmpty
  // and stops there.
  QFileDialog dialog(owner, title, folder, filter);
  dialog.setObjectName(QStringLiteral("FileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

// A progress window of the progress server with lines whose message counts "%d/%d"; it stops
// its lines and hides when it goes, also after a failure.
class TTallyLines : public TDBLoadProgress {
 public:
  // Centred on the screen, or as the export windows place theirs: 250 wide, at the middle of the
  // screen's width and a quarter of its height.
  enum TPlace { plCentre, plExport };
  TTallyLines(const std::u16string& caption, std::initializer_list<const char16_t*> messages,
              TPlace place = plCentre)
      : FWindow(CoMultiProgress::Create()) {
    OleCheck(FWindow->Init(reinterpret_cast<LONG_PTR>(ServerAppWindow())));
    for (const char16_t* message : messages) {
      ComPtr<IProgressItem> line;
      OleCheck(FWindow->AddSub(&line));
      OleCheck(line->put_AutoMessage(VARIANT_TRUE));
      OleCheck(line->put_AutoMessageMode(MPC_AMM_STEP_LEFT));
      OleCheck(line->put_MessageToAuto(BStr(message)));
      FLines.push_back(std::move(line));
    }
    OleCheck(FWindow->put_Caption(BStr(caption)));
    // A centred window returns here, so the width, bar height, spacing and button settings apply
    // only to plExport.
    if (place == plCentre) {
      OleCheck(FWindow->ShowCenter());
      return;
    }
    constexpr int kWidth = 250;
    OleCheck(FWindow->put_Width(kWidth));
    OleCheck(FWindow->put_PBHeight(15));
    OleCheck(FWindow->put_VSpace(5));
    OleCheck(FWindow->put_ButtonAlign(MPC_AL_NONE));
    const QRect screen = QApplication::primaryScreen()->geometry();
    // On a 1920 by 1080 screen the window goes to x = (1920 - 250) / 2 = 835 and y = 1080 / 4 =
    // 270.
    OleCheck(FWindow->ShowForm((screen.width() - kWidth) / 2, screen.height() / 4));
  }
  // The HRESULTs are not checked here, so stopping and hiding cannot throw while another exception
  // unwinds the scope.
  ~TTallyLines() override {
    for (const ComPtr<IProgressItem>& line : FLines) line->Stop();
    FWindow->Hide();
  }
  TTallyLines(const TTallyLines&) = delete;
  TTallyLines& operator=(const TTallyLines&) = delete;

  // line is the position of its message in the constructor's list and must be below their count;
  // range is the total the line counts to.
  void Start(int line, int range) override {
    OleCheck(FLines[static_cast<std::size_t>(line)]->put_Range(range));
    OleCheck(FLines[static_cast<std::size_t>(line)]->Start());
  }
  void Step(int line) override {
    OleCheck(FLines[static_cast<std::size_t>(line)]->IncProgress());
    // Processing events after each step keeps the progress window painted and lets its break
    // button be pressed, which Broken then reads.
    QApplication::processEvents();
  }
  // A failed query counts as "not broken", so the loop goes on.
  bool Broken() const {
    VARIANT_BOOL broken = VARIANT_FALSE;
    return SUCCEEDED(FWindow->get_Break(&broken)) && broken != VARIANT_FALSE;
  }

 private:
  ComPtr<IMultiProgress> FWindow;
  std::vector<ComPtr<IProgressItem>> FLines;
};

}  // namespace

// Raises FBusy for its lifetime and refreshes the actions at both ends, so commands and views are
// off while a long operation runs and come back even when it throws.
class TfrmDBWizard2::TBusyScope {
 public:
  explicit TBusyScope(TfrmDBWizard2& window) : FWindow(window) {
    FWindow.FBusy = true;
    FWindow.UpdateActions();
  }
  ~TBusyScope() {
    FWindow.FBusy = false;
    FWindow.UpdateActions();
  }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TfrmDBWizard2& FWindow;
};

// ---------------------------------------------------------------------------------------------
// Construction

TfrmDBWizard2::TfrmDBWizard2(TKsDBClient2* client, QWidget* owner, IDatabase* database,
                             IDBClientClient3* client3, IDBClientClient2* client2)
    : TAncCommonWForm(owner), FClient(client), FCommands(database, client3, client2) {
  setObjectName(QStringLiteral("frmDBWizard2"));
  // The drive-folder search starts with the date range that mode 0 gives for today.
  TfrmFolderSearch::DatesOfMode(0, DateOfToday(), FFolderSearch.DateFrom, FFolderSearch.DateTo);
  FFindData.ModuleKind = -100;  // any kind
  // The tree model reads children through LoadChildren, the same path a user expansion takes.
  FTreeModel = std::make_unique<TDataRoot>([this](QTreeWidgetItem* node) { LoadChildren(node); });
  // Order matters: BuildLayout makes the menus and lists that BuildActions fills, and SetTexts
  // sets the captions of the actions BuildActions made.
  BuildLayout();
  BuildActions();
  SetTexts();
  FPages->setCurrentIndex(0);

  FSelectTimer.setSingleShot(true);
  FSelectTimer.setInterval(kSelectDelayMs);
  // Fills the list of the folder selected when the delay ends; while FUpdating is raised, the code
  // that changed the tree fills the list itself.
  connect(&FSelectTimer, &QTimer::timeout, this, [this] {
    if (FUpdating) return;
    RunCommand([this] { FillModuleList(); });
    UpdateActions();
  });
  FTreeWidthTimer.setSingleShot(true);
  FTreeWidthTimer.setInterval(kTreeWidthDelayMs);
  connect(&FTreeWidthTimer, &QTimer::timeout, this, [this] { StoreTreeWidth(); });
  // Started once here so the starting width is stored even if the splitter is never moved.
  FTreeWidthTimer.start();
  resize(900, 600);
}

TfrmDBWizard2* TfrmDBWizard2::CreateMDI(TKsDBClient2* client, IDatabase* database,
                                        IDBClientClient3* client3, IDBClientClient2* client2) {
  // Without a main form or an MDI area in it, the window is returned with no parent and is not
  // added anywhere.
  QMdiArea* area = MainForm() ? MainForm()->findChild<QMdiArea*>() : nullptr;
  auto* window = new TfrmDBWizard2(client, nullptr, database, client3, client2);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Both the window and its MDI frame delete themselves on close.
  if (area) area->addSubWindow(window)->setAttribute(Qt::WA_DeleteOnClose);
  window->FToolBar->setStyleSheet(
      QStringLiteral("QToolBar { border: none; border-bottom: 1px solid palette(mid); }"));
  // In the MDI form Close is hidden and the drag level is 2: level-3 folders can then be moved
  // between level-2 folders.
  window->Action("actClose")->setVisible(false);
  window->FDragLevel = 2;
  return window;
}

TfrmDBWizard2::~TfrmDBWizard2() {
  FSelectTimer.stop();
  FTreeWidthTimer.stop();
}

// Menus get empty titles here; SetTexts gives them their language texts.
void TfrmDBWizard2::BuildLayout() {
  auto* menus = new QMenuBar(this);
  FFolderMenu = menus->addMenu(QString());
  FToolsMenu = menus->addMenu(QString());
  FSearchMenu = menus->addMenu(QString());
  FViewMenu = menus->addMenu(QString());
  FTreeMenu = new QMenu(this);
  FListMenu = new QMenu(this);
  FUserMenu = new QMenu(this);

  // Page 0 is the browser; page 1 is the results page whose layout later receives the list viewer
  // or the comparison window.
  FPages = new QStackedWidget(this);
  auto* browse = new QWidget(FPages);
  browse->setObjectName(QStringLiteral("tsBrowse"));
  auto* result = new QWidget(FPages);
  result->setObjectName(QStringLiteral("tsResult"));
  new QVBoxLayout(result);
  result->layout()->setContentsMargins(0, 0, 0, 0);
  FPages->addWidget(browse);
  FPages->addWidget(result);

  FToolBar = new QToolBar(browse);
  FToolBar->setObjectName(QStringLiteral("tbMain"));
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);

  // The tree asks the window through callbacks: DragLevel reads FDragLevel at call time,
  // CanDropFolder holds the drop rules, and the move runs through RunCommand so a failure is
  // shown.
  auto* tree = new TDBFolderTree(browse);
  tree->DragLevel = [this] { return FDragLevel; };
  tree->CanDrop = [this](QTreeWidgetItem* source, QTreeWidgetItem* target) {
    return CanDropFolder(source, target);
  };
  tree->Drop = [this](QTreeWidgetItem* source, QTreeWidgetItem* target) {
    RunCommand([&] { MoveFolderNode(source, target); });
  };
  FTree = tree;
  FTree->setObjectName(QStringLiteral("tvFolders"));
  FTree->setHeaderHidden(true);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FList = NewList(browse, "lvModules");
  FFindList = NewList(browse, "lvFind");
  FExportList = NewList(browse, "lvExport");
  FHDDList = NewList(browse, "lvHDDSearch");
  FHDDList->setColumnCount(2);
  FList->setColumnCount(4);
  FFindList->setColumnCount(4);
  // Columns follow ShowModuleItem: name 200 pixels, size 60, created 140, modified taking the
  // rest.
  for (QTreeWidget* list : {FList, FFindList}) {
    list->header()->resizeSection(0, 200);
    list->header()->resizeSection(1, 60);
    list->header()->resizeSection(2, 140);
  }
  FHDDList->header()->resizeSection(0, 300);

  FTreeSplitter = new QSplitter(Qt::Horizontal, browse);
  FTreeSplitter->setObjectName(QStringLiteral("splTree"));
  FTreeSplitter->addWidget(FTree);
  FTreeSplitter->addWidget(FList);
  // The module list takes any extra width; the tree starts at 260 of the 900 pixels.
  FTreeSplitter->setStretchFactor(1, 1);
  FTreeSplitter->setSizes({260, 640});
  // Every move restarts the one-second timer, so only the width after the last move is stored.
  connect(FTreeSplitter, &QSplitter::splitterMoved, this, [this] { FTreeWidthTimer.start(); });

  FPanelSplitter = new QSplitter(Qt::Vertical, browse);
  FPanelSplitter->setObjectName(QStringLiteral("splPanels"));
  // Panels cannot be collapsed to zero, so a shown panel keeps at least kMinPanelHeight.
  FPanelSplitter->setChildrenCollapsible(false);
  FPanelSplitter->addWidget(FTreeSplitter);
  // The order of these arrays must match the TPanel values that index FPanels and ShowPanel's
  // action names.
  const char* panelNames[kPanelCount] = {"pnFind", "pnExport", "pnHDDSearch"};
  QTreeWidget* panelLists[kPanelCount] = {FFindList, FExportList, FHDDList};
  for (int i = 0; i < kPanelCount; ++i) {
    auto* panel = new QWidget(FPanelSplitter);
    panel->setObjectName(QString::fromLatin1(panelNames[i]));
    panel->setMinimumHeight(kMinPanelHeight);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelLists[i]);
    FPanelSplitter->addWidget(panel);
    panel->hide();
    FPanels[i] = panel;
  }
  FPanelSplitter->setStretchFactor(0, 1);

  FStatusBar = new QStatusBar(browse);
  FStatusBar->setSizeGripEnabled(false);
  // Two status labels, 100 and 50 pixels wide; CmdBackup clears the second when a backup ends.
  for (int i = 0; i < 2; ++i) {
    FStatusPanels[i] = new QLabel(FStatusBar);
    FStatusPanels[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
    FStatusPanels[i]->setFixedWidth(i == 0 ? 100 : 50);
    FStatusBar->addWidget(FStatusPanels[i]);
  }

  auto* browseLayout = new QVBoxLayout(browse);
  browseLayout->setContentsMargins(0, 0, 0, 0);
  browseLayout->setSpacing(0);
  browseLayout->addWidget(FToolBar);
  browseLayout->addWidget(FPanelSplitter, 1);
  browseLayout->addWidget(FStatusBar);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menus);
  layout->addWidget(FPages, 1);

  // The event filter records which of these views has focus (FFocused), and each selection change
  // refreshes the commands unless the code itself is changing the tree.
  for (QTreeWidget* view : {FTree, FList, FFindList, FExportList, FHDDList}) {
    view->installEventFilter(this);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QTreeWidget::currentItemChanged, this, [this] {
      if (!FUpdating) UpdateActions();
    });
  }
  // Tree selection starts the delay timer instead of filling the list at once.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FUpdating) FSelectTimer.start();
  });
  // Each expansion reads the node's children again. FUpdating is raised so deleting and recreating
  // them does not start the select timer, and TScopeExit lowers it even when reading throws.
  connect(FTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    if (FUpdating) return;
    RunCommand([&] {
      const TScopeExit done([this] { FUpdating = false; });
      FUpdating = true;
      LoadChildren(node);
    });
  });
  connect(FTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FTreeMenu->popup(FTree->viewport()->mapToGlobal(at)); });
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FListMenu->popup(FList->viewport()->mapToGlobal(at)); });
}

// text is a language string number kept in the action's data; SetTexts turns it into the caption,
// and -1 leaves the caption to the caller. Shortcuts work only while focus is inside this window,
// and the member command runs through RunCommand.
QAction* TfrmDBWizard2::AddAction(const char* name, int text, const QKeySequence& shortcut,
                                  void (TfrmDBWizard2::*command)()) {
  auto* action = new QAction(this);
  action->setObjectName(QString::fromLatin1(name));
  action->setData(text);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(action);
  if (command)
    connect(action, &QAction::triggered, this,
            [this, command] { RunCommand([&] { (this->*command)(); }); });
  return action;
}

void TfrmDBWizard2::BuildActions() {
  QAction* close = AddAction("actClose", 10003, {}, &TfrmDBWizard2::CmdClose);
  QAction* add = AddAction("actEditAdd", 10305, Qt::Key_Insert, &TfrmDBWizard2::CmdAdd);
  QAction* child =
      AddAction("actEditAddChild", 10306, Qt::CTRL | Qt::Key_N, &TfrmDBWizard2::CmdAddChild);
  QAction* edit = AddAction("actEditEdit", 10015, Qt::Key_F2, &TfrmDBWizard2::CmdEdit);
  QAction* del = AddAction("actEditDelete", 10017, Qt::Key_Delete, &TfrmDBWizard2::CmdDelete);
  QAction* delTree = AddAction("actDeleteRecursive", 10330, {}, &TfrmDBWizard2::CmdDeleteRecursive);
  QAction* importFiles =
      AddAction("actEditImportFiles", 10307, Qt::CTRL | Qt::Key_I, &TfrmDBWizard2::CmdImport);
  // actEditViewAsList and actFindViewAs share caption 10331, and actCMPCompareFld and actCompMdls
  // share 10332.
  QAction* viewAsList = AddAction("actEditViewAsList", 10331, {}, &TfrmDBWizard2::CmdViewAsList);
  QAction* cmp1 =
      AddAction("actCMPSelect1", 10313, Qt::CTRL | Qt::Key_1, &TfrmDBWizard2::CmdCompareSelect1);
  QAction* cmp2 =
      AddAction("actCMPSelect2", 10314, Qt::CTRL | Qt::Key_2, &TfrmDBWizard2::CmdCompareSelect2);
  QAction* cmp = AddAction("actCMPCompareFld", 10332, {}, &TfrmDBWizard2::CmdCompareFolders);
  QAction* cmpExt =
      AddAction("actCMPCompareFldExt", 10333, {}, &TfrmDBWizard2::CmdCompareFoldersExt);
  QAction* refresh = AddAction("actRefresh", 10329, Qt::Key_F5, &TfrmDBWizard2::CmdRefresh);
  QAction* find = AddAction("actFind", 10310, Qt::CTRL | Qt::Key_F, &TfrmDBWizard2::CmdFind);
  QAction* gotoFound =
      AddAction("actFindGotoModule", 10326, Qt::CTRL | Qt::Key_Return, &TfrmDBWizard2::CmdFindGoto);
  QAction* findPanel = AddAction("actFindPanel", 10319, {}, &TfrmDBWizard2::CmdFindPanel);
  QAction* findViewAs = AddAction("actFindViewAs", 10331, {}, &TfrmDBWizard2::CmdFindViewAs);
  QAction* compMdls = AddAction("actCompMdls", 10332, {}, &TfrmDBWizard2::CmdCompareFound);
  QAction* hddSearch = AddAction("actHDDSearchFolders", 10311, {}, &TfrmDBWizard2::CmdHDDSearch);
  QAction* hddToExport =
      AddAction("actHDDSearchToExport", 10352, {}, &TfrmDBWizard2::CmdHDDToExport);
  QAction* hddAll = AddAction("actHDDSearchAddAll", 10353, {}, &TfrmDBWizard2::CmdHDDAddAll);
  QAction* hddGoto = AddAction("actHDDSearchGoto", 10354, {}, &TfrmDBWizard2::CmdHDDGoto);
  QAction* hddPanel = AddAction("actHDDSearchViewPanel", 10355, {}, &TfrmDBWizard2::CmdHDDPanel);
  QAction* exportAdd = AddAction("actExportAddFolder", 10320, Qt::CTRL | Qt::Key_E,
                                 &TfrmDBWizard2::CmdExportAddFolder);
  QAction* exportDel = AddAction("actExportDelFolder", 10321, Qt::CTRL | Qt::Key_D,
                                 &TfrmDBWizard2::CmdExportDelFolder);
  QAction* exportPanel = AddAction("actExportPanel", 10325, {}, &TfrmDBWizard2::CmdExportPanel);
  QAction* exportPerform =
      AddAction("actExportPerform", 10322, {}, &TfrmDBWizard2::CmdExportPerform);
  QAction* exportFolder = AddAction("actExportFolder", 10323, {}, &TfrmDBWizard2::CmdExportFolder);
  // Both import actions, this one and actEditImportFiles, run CmdImport.
  QAction* importPackage = AddAction("actImportPackage", 10324, {}, &TfrmDBWizard2::CmdImport);
  QAction* dbCfg = AddAction("actDBCfg", 10328, {}, &TfrmDBWizard2::CmdDBConfig);
  QAction* backup = AddAction("actDBBackup", 10308, {}, &TfrmDBWizard2::CmdBackup);
  QAction* restore = AddAction("actDBRestore", 10309, {}, &TfrmDBWizard2::CmdRestore);
  QAction* updates = AddAction("actCheckUpdates", 10312, {}, &TfrmDBWizard2::CmdCheckUpdates);
  QAction* report = AddAction("actReport", 10317, {}, &TfrmDBWizard2::CmdReport);
  QAction* userActions = AddAction("actUserActions", -1, {}, &TfrmDBWizard2::CmdUserActions);
  // Two captions keep the text they were designed with.
  userActions->setText(QString::fromUtf8("Действия пользователя"));
  FUserMenu->setTitle(QString::fromUtf8("Выполнить"));
  FUserMenu->setObjectName(QStringLiteral("miUserActions"));
  // Their check marks follow the panels' visibility in ShowPanel and showEvent.
  for (QAction* checkable : {findPanel, hddPanel, exportPanel}) checkable->setCheckable(true);

  for (QAction* action :
       {close, add, child, edit, del, viewAsList, cmp, refresh, find, gotoFound, hddSearch,
        exportAdd, exportDel, exportPerform, importPackage, dbCfg, backup, restore, updates})
    FToolBar->addAction(action);
  // The toolbar's compare button also opens a menu with the two choose commands and the extended
  // compare.
  auto* compareMenu = new QMenu(this);
  compareMenu->addActions({cmp1, cmp2, cmpExt});
  cmp->setMenu(compareMenu);

  FFolderMenu->addActions({add, child, edit, del, delTree});
  FFolderMenu->addSeparator();
  FFolderMenu->addActions({cmp1, cmp2, cmp, cmpExt});
  FFolderMenu->addSeparator();
  FFolderMenu->addActions({report, refresh, close});
  FFolderMenu->addSeparator();
  QMenu* exportMenu = FToolsMenu->addMenu(QString());
  exportMenu->setObjectName(QStringLiteral("miExport"));
  exportMenu->addActions({exportAdd, exportDel, exportPerform, exportFolder});
  FToolsMenu->addActions({importPackage, dbCfg, backup, restore, updates});
  FSearchMenu->addActions({find, gotoFound, findViewAs, compMdls, hddSearch});
  FViewMenu->addActions({findPanel, exportPanel, hddPanel});

  FTreeMenu->addActions({add, child, edit, del, delTree});
  FTreeMenu->addSeparator();
  FTreeMenu->addActions({cmp1, cmp2, exportAdd, exportFolder, report, refresh});
  FTreeMenu->addSeparator();
  FListMenu->addActions({add, edit, del, importFiles, viewAsList});
  FListMenu->addMenu(FUserMenu);
  FListMenu->addAction(userActions);

  auto* foundMenu = new QMenu(this);
  foundMenu->addActions({gotoFound, findViewAs, compMdls, findPanel});
  auto* exportListMenu = new QMenu(this);
  exportListMenu->addActions({exportDel, exportPerform, exportPanel});
  auto* hddMenu = new QMenu(this);
  hddMenu->addActions({hddToExport, hddAll, hddGoto, hddPanel});
  const std::pair<QTreeWidget*, QMenu*> panelMenus[] = {
      {FFindList, foundMenu}, {FExportList, exportListMenu}, {FHDDList, hddMenu}};
  for (const auto& [list, menu] : panelMenus)
    connect(list, &QWidget::customContextMenuRequested, this,
            [list, menu](const QPoint& at) { menu->popup(list->viewport()->mapToGlobal(at)); });

  // A double-click triggers only an enabled action, so UpdateActions' rules also govern
  // double-clicks.
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [edit] {
    if (edit->isEnabled()) edit->trigger();
  });
  connect(FFindList, &QTreeWidget::itemDoubleClicked, this, [gotoFound] {
    if (gotoFound->isEnabled()) gotoFound->trigger();
  });
  connect(FHDDList, &QTreeWidget::itemDoubleClicked, this, [hddGoto] {
    if (hddGoto->isEnabled()) hddGoto->trigger();
  });
}

void TfrmDBWizard2::SetTexts() {
  setWindowTitle(QLng(10269));
  // The commands carry the number of their text; the host's actions keep their own names.
  for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    const int text = action->data().toInt();
    // userActions, made with -1, keeps the caption BuildActions gave it.
    if (text > 0) action->setText(QLng(text));
  }
  FFolderMenu->setTitle(QLng(10335));
  FToolsMenu->setTitle(QLng(10336));
  // The export submenu has no member pointer, so it is found by the object name given in
  // BuildActions.
  if (auto* exportMenu = findChild<QMenu*>(QStringLiteral("miExport")))
    exportMenu->setTitle(QLng(10337));
  FSearchMenu->setTitle(QLng(10315));
  FViewMenu->setTitle(QLng(10316));
  FList->setHeaderLabels({QLng(10340), QLng(10341), QLng(10342), QLng(10343)});
  FFindList->setHeaderLabels({QLng(10344), QLng(10345), QLng(10346), QLng(10347)});
  FExportList->setHeaderLabels({QLng(10348)});
  FHDDList->setHeaderLabels({QLng(10356), QLng(10357)});
}

QAction* TfrmDBWizard2::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

// Only std::exception is caught: the failure is shown and the command stops where it threw, so
// changes made before the throw stay.
void TfrmDBWizard2::RunCommand(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ShowDBFailure(e);
  }
}

// ---------------------------------------------------------------------------------------------
// The tree and the module list

void TfrmDBWizard2::SetRootFolder(const std::u16string& key) {
  // FUpdating stays raised for the whole rebuild, so clearing the tree and selecting the new root
  // neither starts the select timer nor loads through the expansion handler; TScopeExit lowers it
  // also on a throw.
  const TScopeExit done([this] { FUpdating = false; });
  FUpdating = true;
  // The compare node pointers go before their items are deleted; the ids stay, so NewFolderNode
  // marks those folders again when they load.
  for (TCmpFolder& chosen : FCmpFolders) chosen.Node = nullptr;
  FTree->clear();
  FList->clear();
  // step holds the language number of the stage in progress; a failure is rethrown as message
  // 10276 with that stage and the failure text, so a failure while reading the root's children
  // reports stage 10273.
  int step = 10270;
  try {
    const TDBFolderRow top = FCommands.OpenRoot(key, step);
    auto* root = new QTreeWidgetItem(FTree, {Q(top.Name)});
    root->setData(0, kIdRole, top.Id);
    SetImage(root, top.Image);
    step = 10273;
    LoadChildren(root);
    root->setExpanded(true);
    FTree->setCurrentItem(root);
    step = 10275;
    FillModuleList();
    // The commands follow the root shown selected, as after a click on it.
    FocusOn(FTree);
    BuildUserActions();
    RestoreTreeWidth();
  } catch (const std::exception& e) {
    throw Exception(Utf16ToUtf8(FormatW(Lng(10276), {Lng(step), DBFailureText(e)})));
  }
}

QTreeWidgetItem* TfrmDBWizard2::NewFolderNode(QTreeWidgetItem* parent, const TDBFolderRow& row) {
  auto* node = new QTreeWidgetItem(parent, {Q(row.Name)});
  node->setData(0, kIdRole, row.Id);
  int state = -1;
  // A folder chosen for comparison gets its mark again and its node pointer is refreshed to the
  // new item.
  for (int role = 0; role < 2; ++role)
    if (FCmpFolders[role].Id == row.Id) {
      state = role == 0 ? imgCompareFirst : imgCompareSecond;
      FCmpFolders[role].Node = node;
    }
  SetImage(node, row.Image, state);
  // An expander is always shown because the children are unknown until LoadChildren runs;
  // LoadChildren hides it when there are none.
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return node;
}

// Walks up from each chosen node; when the item going is that node or one of its ancestors, the
// pointer is cleared and the id kept, so no pointer into a deleted subtree remains.
void TfrmDBWizard2::DetachCompareNodes(const QTreeWidgetItem* going) {
  for (TCmpFolder& chosen : FCmpFolders)
    for (const QTreeWidgetItem* above = chosen.Node; above; above = above->parent())
      if (above == going) {
        chosen.Node = nullptr;
        break;
      }
}

void TfrmDBWizard2::DeleteNode(QTreeWidgetItem* node) {
  DetachCompareNodes(node);
  delete node;
}

void TfrmDBWizard2::LoadChildren(QTreeWidgetItem* node) {
  // Rows are read before anything is removed, so a read failure leaves the old children as they
  // were.
  const std::vector<TDBFolderRow> children = FCommands.ChildFolderRows(IdOf(node));
  // Compare pointers inside the old children are cleared before qDeleteAll frees them.
  for (int i = 0; i < node->childCount(); ++i) DetachCompareNodes(node->child(i));
  qDeleteAll(node->takeChildren());
  for (const TDBFolderRow& child : children) NewFolderNode(node, child);
  if (children.empty())
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TfrmDBWizard2::ShowModuleItem(QTreeWidgetItem* item, const TDBModuleRow& row) {
  item->setData(0, kIdRole, row.Id);
  SetImage(item, row.Image);
  item->setText(0, Q(row.Name));
  item->setText(1, QString::number(row.Size));
  item->setText(2, Q(row.Created));
  item->setText(3, Q(row.Modified));
}

QTreeWidgetItem* TfrmDBWizard2::AddModuleItem(const TDBModuleRow& row) {
  auto* item = new QTreeWidgetItem(FList);
  ShowModuleItem(item, row);
  return item;
}

// A selectId above 0 selects and scrolls to that module when the folder lists it; 0 or less leaves
// nothing selected.
void TfrmDBWizard2::FillModuleList(qint32 selectId) {
  FList->clear();
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  for (const TDBModuleRow& row : FCommands.ModuleRows(IdOf(node))) {
    QTreeWidgetItem* item = AddModuleItem(row);
    if (selectId > 0 && row.Id == selectId) {
      FList->setCurrentItem(item);
      FList->scrollToItem(item);
    }
  }
}

qint32 TfrmDBWizard2::SelectedFolderId() const {
  const QTreeWidgetItem* node = SelectedNode();
  return node ? IdOf(node) : -1;
}

qint32 TfrmDBWizard2::SelectedModuleId() const {
  // 0 when no module is selected, whereas SelectedFolderId gives -1 for no folder; callers test
  // for values above 0.
  return FList->currentItem() ? IdOf(FList->currentItem()) : 0;
}

qint32 TfrmDBWizard2::RequiredFolderId() const {
  // The exception ends the command inside RunCommand, which shows this text.
  if (!SelectedNode()) throw Exception("No folder is selected");
  return SelectedFolderId();
}

// The selection is set with FUpdating raised, so the select timer does not start; the list is then
// filled at once, without the 100 ms delay.
void TfrmDBWizard2::SelectNode(QTreeWidgetItem* node) {
  {
    const TScopeExit done([this] { FUpdating = false; });
    FUpdating = true;
    FTree->setCurrentItem(node);
    FTree->scrollToItem(node);
  }
  FillModuleList();
  UpdateActions();
}

// FFocused is set here as well as by the event filter, so the commands follow this view even if no
// focus event arrives.
void TfrmDBWizard2::FocusOn(QWidget* view) {
  FFocused = view;
  view->setFocus();
  UpdateActions();
}

void TfrmDBWizard2::OpenFolder(qint32 folderId) {
  // The path is read before FUpdating is raised, so a failure leaves the tree and flag untouched.
  // An empty path selects the root and reads its children again.
  const std::vector<qint32> ids = FCommands.TreePath(folderId);
  const TScopeExit done([this] { FUpdating = false; });
  FUpdating = true;
  QTreeWidgetItem* root = FTree->topLevelItem(0);
  if (ids.empty()) {
    FTree->setCurrentItem(root);
    LoadChildren(root);
    root->setExpanded(true);
  } else {
    // The tree model saves the tree's state, then selects along the path, reading children through
    // LoadChildren.
    FTreeModel->SaveState(FTree);
    FTreeModel->SelectPath(ids);
  }
}

void TfrmDBWizard2::GotoFolder(qint32 id) {
  OpenFolder(id);
  // OpenFolder kept the select timer quiet, so the list is filled here.
  FillModuleList();
  UpdateActions();
}

void TfrmDBWizard2::GotoModule(qint32 id) {
  // For an id that is not a module this throws; SelectModule treats that exception as "not a
  // module" and tries the id as a folder.
  OpenFolder(FCommands.FolderOfModule(id));
  FillModuleList(id);
  UpdateActions();
}

// The ids are taken before the tree is rebuilt, since the items go away. A selected module is
// found again with its folder; otherwise the folder is reopened, and with neither the list of
// whatever is selected is refilled.
void TfrmDBWizard2::Refresh() {
  const qint32 folderId = SelectedFolderId();
  const qint32 moduleId = SelectedModuleId();
  {
    const TScopeExit done([this] { FUpdating = false; });
    FUpdating = true;
    FTreeModel->SaveState(FTree);
    FTreeModel->RestoreState();
  }
  if (moduleId > 0) return GotoModule(moduleId);
  if (folderId > 0) return GotoFolder(folderId);
  FillModuleList();
  UpdateActions();
}

// With FDragLevel 2 the source must be at level 3 and the target at level 2, and TTreeDataRoot's
// own rule must also allow the drop.
bool TfrmDBWizard2::CanDropFolder(QTreeWidgetItem* source, QTreeWidgetItem* target) const {
  return source && target && NodeLevel(source) == FDragLevel + 1 &&
         NodeLevel(target) == FDragLevel && TTreeDataRoot::CanDropNode(source, target);
}

void TfrmDBWizard2::MoveFolderNode(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  // Checked again because this runs later, through RunCommand, with the items the tree handed
  // over.
  if (!CanDropFolder(source, target)) return;
  // The database is changed first; if that throws, the tree stays as it was.
  FCommands.MoveFolder(IdOf(source), IdOf(target));
  QTreeWidgetItem* moved = source;
  {
    const TScopeExit done([this] { FUpdating = false; });
    FUpdating = true;
    // An open target takes the item itself, with its loaded subtree.
    if (target->isExpanded()) {
      source->parent()->removeChild(source);
      target->addChild(source);
    } else {
      // A target never opened gets all its children from the database, the moved one among them.
      const qint32 id = IdOf(source);
      DeleteNode(source);
      LoadChildren(target);
      target->setExpanded(true);
      moved = TTreeDataRoot::FindChildByData(target, id);
    }
  }
  // moved is null when the reloaded target does not list the folder; nothing is selected then.
  if (moved) SelectNode(moved);
}

// ---------------------------------------------------------------------------------------------
// Enabling the commands

void TfrmDBWizard2::UpdateActions() {
  const auto enable = [this](const char* name, bool on) {
    if (QAction* action = Action(name)) action->setEnabled(on);
  };
  // These are never disabled here: they are on whenever the build has them.
  for (const char* name :
       {"actClose", "actUserActions", "actCheckUpdates", "actFindViewAs", "actCompMdls"})
    enable(name, true);
  // The compare commands need both chosen folders present as nodes; a folder whose node was
  // deleted keeps its id but disables them until its node is loaded again.
  const bool bothCompared = FCmpFolders[0].Node && FCmpFolders[1].Node;
  for (const char* name : {"actCMPCompareFld", "actCMPCompareFldExt"}) enable(name, bothCompared);
  // While busy the views are disabled too, so no selection can change under a running operation.
  for (QTreeWidget* view : {FTree, FList, FFindList, FExportList, FHDDList})
    view->setEnabled(!FBusy);
  static const char* const kCommands[] = {"actEditAdd",
                                          "actEditAddChild",
                                          "actEditEdit",
                                          "actEditDelete",
                                          "actDeleteRecursive",
                                          "actEditImportFiles",
                                          "actEditViewAsList",
                                          "actCMPSelect1",
                                          "actCMPSelect2",
                                          "actRefresh",
                                          "actFind",
                                          "actFindGotoModule",
                                          "actFindPanel",
                                          "actHDDSearchFolders",
                                          "actHDDSearchToExport",
                                          "actHDDSearchAddAll",
                                          "actHDDSearchGoto",
                                          "actHDDSearchViewPanel",
                                          "actExportAddFolder",
                                          "actExportDelFolder",
                                          "actExportPanel",
                                          "actExportPerform",
                                          "actExportFolder",
                                          "actImportPackage",
                                          "actDBCfg",
                                          "actDBBackup",
                                          "actDBRestore",
                                          "actReport"};
  // Busy disables every listed command and returns; the five always-on commands above stay
  // enabled.
  if (FBusy) {
    for (const char* name : kCommands) enable(name, false);
    return;
  }
  // Names not set below read as false from the map, so every listed command not switched on here
  // is disabled.
  std::map<std::string, bool> on;
  const QTreeWidgetItem* node = SelectedNode();
  const bool rootSelected = node && !node->parent();
  const bool moduleSelected = FList->currentItem() != nullptr;
  // With the tree focused and a folder below the root selected, the folder commands are on.
  if (TreeFocused() && node && !rootSelected)
    for (const char* name : {"actEditAdd", "actEditAddChild", "actEditEdit", "actEditDelete",
                             "actExportFolder", "actDeleteRecursive", "actExportAddFolder",
                             "actReport", "actCMPSelect1", "actCMPSelect2"})
      on[name] = true;
  // The root only takes a new child folder and a report.
  if (TreeFocused() && rootSelected) on["actEditAddChild"] = on["actReport"] = true;
  // With the module list focused, adding and importing are on; editing, deleting and exporting
  // also need a selected module.
  if (FFocused == FList) {
    on["actEditAdd"] = on["actEditImportFiles"] = true;
    if (moduleSelected) on["actEditEdit"] = on["actEditDelete"] = on["actExportFolder"] = true;
  }
  if (FList->topLevelItemCount() > 0) on["actEditViewAsList"] = true;
  // ImageOf gives -1 for no node, so with no folder these stay off; a folder drawn with image 0
  // can neither be exported nor searched on the drive.
  if (ImageOf(node) > 0) on["actExportAddFolder"] = on["actHDDSearchFolders"] = true;
  const bool exportShown = PanelShown(pnExport);
  const bool exportFilled = FExportList->topLevelItemCount() > 0;
  // A panel command is on when the panel is shown (to hide it) or has rows (to show them);
  // performing the export needs both.
  on["actExportPanel"] = exportShown || exportFilled;
  on["actExportPerform"] = exportShown && exportFilled;
  on["actExportDelFolder"] = exportShown && FExportList->currentItem();
  on["actFindPanel"] = PanelShown(pnFind) || FFindList->topLevelItemCount() > 0;
  on["actFindGotoModule"] = PanelShown(pnFind) && FFindList->currentItem();
  on["actHDDSearchViewPanel"] = PanelShown(pnHDD) || FHDDList->topLevelItemCount() > 0;
  on["actHDDSearchToExport"] = on["actHDDSearchGoto"] =
      PanelShown(pnHDD) && FHDDList->currentItem();
  on["actHDDSearchAddAll"] = FHDDList->topLevelItemCount() > 0;
  for (const char* name :
       {"actFind", "actDBBackup", "actDBRestore", "actDBCfg", "actImportPackage", "actRefresh"})
    on[name] = true;
  for (const char* name : kCommands) {
    QAction* action = Action(name);
    // Actions this build does not have are skipped.
    if (!action) continue;
    action->setEnabled(on[name]);
  }
}

bool TfrmDBWizard2::eventFilter(QObject* watched, QEvent* event) {
  // Focus changes are ignored while busy, so FFocused keeps the view that started the operation.
  if (event->type() == QEvent::FocusIn && !FBusy) {
    if (watched == FTree || watched == FList || watched == FFindList || watched == FExportList ||
        watched == FHDDList) {
      FFocused = static_cast<QWidget*>(watched);
      UpdateActions();
    }
  }
  return TAncCommonWForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Panels, texts, tree width, closing

bool TfrmDBWizard2::PanelShown(TPanel panel) const { return !FPanels[panel]->isHidden(); }

void TfrmDBWizard2::ShowPanel(TPanel panel, bool shown) {
  static const char* const kPanelActions[kPanelCount] = {"actFindPanel", "actExportPanel",
                                                         "actHDDSearchViewPanel"};
  // Showing a panel takes a third of the top part, at least 125 pixels: with the top 600 high the
  // panel gets 200 and the top 400; with the top 300 the panel gets 125 and the top 175. The top
  // never drops below kMinPanelHeight.
  FPanels[panel]->setVisible(shown);
  Action(kPanelActions[panel])->setChecked(shown);
  if (shown) {
    QList<int> sizes = FPanelSplitter->sizes();
    const int index = FPanelSplitter->indexOf(FPanels[panel]);
    const int height = std::max(kMinPanelHeight + 60, sizes[0] / 3);
    sizes[0] = std::max(sizes[0] - height, kMinPanelHeight);
    sizes[index] = height;
    FPanelSplitter->setSizes(sizes);
    SetTexts();
  }
  UpdateActions();
}

void TfrmDBWizard2::showEvent(QShowEvent* event) {
  // Each show starts with all panels hidden and unchecked, and the host's folder actions are read
  // again.
  for (int i = 0; i < kPanelCount; ++i) {
    FPanels[i]->hide();
  }
  for (const char* name : {"actFindPanel", "actExportPanel", "actHDDSearchViewPanel"})
    Action(name)->setChecked(false);
  BuildFolderActions();
  TAncCommonWForm::showEvent(event);
  UpdateActions();
}

void TfrmDBWizard2::closeEvent(QCloseEvent* event) {
  // While a busy operation runs the window refuses to close.
  if (FBusy) return event->ignore();
  TAncCommonWForm::closeEvent(event);
}

void TfrmDBWizard2::RestoreTreeWidth() {
  const std::optional<int> width = FCommands.StoredTreeWidth();
  if (!width) return;
  QList<int> sizes = FTreeSplitter->sizes();
  // The list gets what the stored width leaves: with 900 pixels in all and 300 stored, the sizes
  // become 300 and 600; a stored 1000 gives 1000 and 0.
  const int total = sizes[0] + sizes[1];
  sizes[0] = *width;
  sizes[1] = std::max(total - sizes[0], 0);
  FTreeSplitter->setSizes(sizes);
}

void TfrmDBWizard2::StoreTreeWidth() {
  // Skipped while the tree is hidden, since its width then is not the one the user set.
  if (!FTree->isVisible()) return;  // a hidden tree has no width of the user's
  FCommands.StoreTreeWidth(FTree->width());
}

// ---------------------------------------------------------------------------------------------
// Folder and module commands

bool TfrmDBWizard2::AskFolderName(const TDBFolderCard& shown, int caption, std::u16string& name,
                                  const std::function<void(const std::u16string&)>& store) {
  // The dialog is given store to write the chosen name; the callers' stores create or rename the
  // folder and, when creating, capture the new id.
  return TfrmDBDirEdit::Execute(Lng(caption), shown.Key, name, shown.Modified, store);
}

// The host decides whether and how to close the window.
void TfrmDBWizard2::CmdClose() { FCommands.AskHostToClose(); }

void TfrmDBWizard2::CmdAdd() {
  // With the tree focused, the new folder is a sibling of the selected one in its parent; the root
  // has no parent, so selecting it throws.
  if (TreeFocused()) {
    const qint32 selected = RequiredFolderId();
    QTreeWidgetItem* node = SelectedNode();
    const std::optional<qint32> parent = FCommands.ParentFolderId(selected);
    if (!parent || !node->parent())
      throw Exception("The folder has no parent to create a folder in");
    std::u16string name;
    qint32 id = 0;
    if (!AskFolderName(
            FCommands.FolderCard(selected), 10278, name,
            [&](const std::u16string& chosen) { id = FCommands.NewFolder(*parent, chosen); }))
      return;
    // The new node is appended under the same parent item without reading the parent again.
    auto* added = new QTreeWidgetItem(node->parent(), {Q(name)});
    added->setData(0, kIdRole, id);
    SetImage(added, imgNewFolder);
    SelectNode(added);
    return;
  }
  // The editor saves only through its callback; when it is cancelled, nothing is added to the
  // list.
  ComPtr<IDataModule> module = FCommands.NewModule(RequiredFolderId());
  if (!TfrmDBModuleEdit2::EditModule(Lng(10279), FCommands.Client2(), OleVariant::Null(), false,
                                     module.Get(), [&] { OleCheck(module->Save()); }))
    return;
  QTreeWidgetItem* item = AddModuleItem(TDBWizardCommands2::ModuleRow(*module));
  FList->setCurrentItem(item);
  FList->scrollToItem(item);
  UpdateActions();
}

void TfrmDBWizard2::CmdAddChild() {
  const qint32 selected = RequiredFolderId();
  QTreeWidgetItem* node = SelectedNode();
  std::u16string name;
  qint32 id = 0;
  if (!AskFolderName(
          FCommands.FolderCard(selected), 10277, name,
          [&](const std::u16string& chosen) { id = FCommands.NewFolder(selected, chosen); }))
    return;
  QTreeWidgetItem* added = nullptr;
  {
    const TScopeExit done([this] { FUpdating = false; });
    FUpdating = true;
    // A node never opened gets all its children from the database, the new one among them.
    if (!node->isExpanded()) LoadChildren(node);
    // Whether found after loading or created, the node gets the new id and the new-folder image.
    added = TTreeDataRoot::FindChildByData(node, id);
    if (!added) added = new QTreeWidgetItem(node, {Q(name)});
    added->setData(0, kIdRole, id);
    SetImage(added, imgNewFolder);
    node->setExpanded(true);
  }
  SelectNode(added);
}

void TfrmDBWizard2::CmdEdit() {
  if (TreeFocused()) {
    const qint32 id = RequiredFolderId();
    const TDBFolderCard folder = FCommands.FolderCard(id);
    std::u16string name = folder.Name;
    if (!AskFolderName(folder, 10278, name,
                       [&](const std::u16string& chosen) { FCommands.RenameFolder(id, chosen); }))
      return;
    // Only the node's text changes; its children and image stay.
    SelectedNode()->setText(0, Q(name));
    return;
  }
  QTreeWidgetItem* item = FList->currentItem();
  if (!item) return;
  ComPtr<IDataModule> module = FCommands.ModuleToEdit(IdOf(item));
  if (!TfrmDBModuleEdit2::EditModule(Lng(10280), FCommands.Client2(), OleVariant::Null(), false,
                                     module.Get(), [&] { OleCheck(module->Save()); }))
    return;
  ShowModuleItem(item, TDBWizardCommands2::ModuleRow(*module));
}

void TfrmDBWizard2::DeleteSelectedFolder(const std::function<void(qint32 id)>& remove) {
  const qint32 id = RequiredFolderId();
  // Read before they go: the listed and found folders below it leave the database with it.
  const std::vector<int> listed = FCommands.ExportEntriesWithin(ItemIds(FExportList), id);
  const std::vector<int> found = FCommands.ExportEntriesWithin(ItemIds(FHDDList), id);
  remove(id);
  // Rows are removed from the last index back, so each earlier index still names the same row:
  // removing 2 and then 0 deletes the intended rows.
  for (const auto& [list, within] : {std::pair{FExportList, &listed}, {FHDDList, &found}})
    for (auto index = within->rbegin(); index != within->rend(); ++index)
      delete list->takeTopLevelItem(*index);
  // The node still selected is the one just deleted from the database; its compare pointers are
  // cleared first.
  DeleteNode(SelectedNode());
  FillModuleList();
  UpdateActions();
}

void TfrmDBWizard2::CmdDelete() {
  if (TreeFocused()) {
    if (!ConfirmDeletion(FormatW(Lng(10281), {FCommands.FolderCard(RequiredFolderId()).Name})))
      return;
    DeleteSelectedFolder([this](qint32 id) { FCommands.DeleteFolder(id); });
    return;
  }
  QTreeWidgetItem* item = FList->currentItem();
  if (!item) return;
  const qint32 id = IdOf(item);
  const TDBModuleCard module = FCommands.ModuleCard(id);
  bool all = false;
  // The checkbox widens the deletion to all modules of the module's folder, which needs a second
  // Yes.
  const int answer =
      MessageDlgCheckW(FormatW(Lng(10282), {module.Name}), Lng(10283), mtConfirmation,
                       MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), all, mbNo);
  if (answer != mrYes) return UpdateActions();
  if (!all) {
    FCommands.DeleteModule(id);
    delete item;
    return UpdateActions();
  }
  if (!ConfirmDeletion(FormatW(Lng(10284), {FCommands.FolderCard(module.FolderId).Name})))
    return UpdateActions();
  {
    const TWaitScopeW wait(Lng(10009) + u" ...");
    FCommands.DeleteFolderModules(module.FolderId);
  }
  // Every module of that folder is gone from the database, so the list is cleared without reading
  // it again.
  FList->clear();
  UpdateActions();
}

void TfrmDBWizard2::CmdDeleteRecursive() {
  const qint32 id = RequiredFolderId();
  const std::u16string name = FCommands.FolderCard(id).Name;
  // Both questions must be answered Yes before the folder tree goes.
  if (!ConfirmDeletion(FormatW(Lng(10349), {name})) ||
      !ConfirmDeletion(FormatW(Lng(10350), {name})))
    return;
  DeleteSelectedFolder([this](qint32 folderId) {
    const TWaitScopeW wait(Lng(10009) + u"...");
    FCommands.DeleteFolderTree(folderId);
  });
}

void TfrmDBWizard2::CmdRefresh() { Refresh(); }

void TfrmDBWizard2::CmdReport() {
  // The report dialog edits FReportDepth, which is kept for the next report.
  if (!SelectedNode() || !TfrmDBReport::Execute(FReportDepth)) return;
  const QString file = AskFile(this, true, QStringLiteral("Report"),
                               QStringLiteral("Text file (*.txt);;Log file (*.log);;Any file (*)"),
                               QString(), QString(), QStringLiteral("txt"));
  if (file.isEmpty()) return;
  {
    const TWaitScopeW wait(Lng(10318));
    FCommands.SaveFolderReport(SelectedFolderId(), FReportDepth, file);
  }
  // encodeName gives the file name in the local 8-bit encoding that the desktop call takes.
  OpenWithDesktop(QFile::encodeName(file).toStdString());
}

// ---------------------------------------------------------------------------------------------
// The host's user actions and folder actions

void TfrmDBWizard2::BuildUserActions() {
  // Rebuilt from the host each time; each menu item keeps its action's id by value.
  FUserMenu->clear();
  for (const TDBHostCommand& action : FCommands.UserActions()) {
    QAction* item = FUserMenu->addAction(Q(action.Name));
    connect(item, &QAction::triggered, this,
            [this, id = action.Id] { RunCommand([&] { CmdRunUserAction(id); }); });
  }
}

void TfrmDBWizard2::CmdRunUserAction(qint32 id) {
  const qint32 moduleId = SelectedModuleId();
  // A user action needs a selected module; an action with no script does nothing.
  if (moduleId <= 0) return;
  const std::optional<TDBUserScript> script = FCommands.UserActionScript(id);
  if (!script) return;
  const TBusyScope busy(*this);
  script->Run(moduleId);
}

void TfrmDBWizard2::CmdUserActions() {
  FCommands.EditUserActions();
  BuildUserActions();
}

void TfrmDBWizard2::BuildFolderActions() {
  // When the host offers no folder actions, menus built before stay as they are.
  if (!FCommands.OffersFolderActions()) return;
  for (QMenu* menu : {FTreeMenu, FFolderMenu})
    for (QAction* item : menu->actions())
      if (item->property("folderAction").toInt() != 0) {
        // Items marked with a nonzero folderAction property are removed and deleted later, once
        // menu processing is over.
        menu->removeAction(item);
        item->deleteLater();
      }
  // A failure to read the host's list is shown and leaves the menus without folder actions.
  RunCommand([&] {
    for (const TDBHostCommand& action : FCommands.FolderActions())
      for (QMenu* menu : {FTreeMenu, FFolderMenu}) {
        QAction* item = menu->addAction(Q(action.Name));
        item->setProperty("folderAction", static_cast<int>(action.Id));
        connect(item, &QAction::triggered, this,
                [this, id = action.Id] { RunCommand([&] { CmdFolderAction(id); }); });
      }
  });
}

void TfrmDBWizard2::CmdFolderAction(qint32 id) {
  if (SelectedNode()) FCommands.PerformFolderAction(id, SelectedFolderId());
}

// ---------------------------------------------------------------------------------------------
// Found modules, drive folders and the export list

void TfrmDBWizard2::ShowFound(IDispatch* results, bool grouped) {
  // Grouped results are folders and go to the drive-folder panel instead of the found-module list.
  if (grouped) return ShowFoundFolders(DriveFolderRows(CollectionItems(results)));
  FFindList->clear();
  for (const TDBModuleRow& row : FoundModuleRows(results)) {
    auto* item = new QTreeWidgetItem(FFindList);
    if (row.Image < 0) {  // a row that could not be read names its fault
      item->setData(0, kIdRole, row.Id);
      item->setText(0, Q(row.Name));
    } else {
      ShowModuleItem(item, row);
    }
  }
  ShowPanel(pnFind, true);
}

void TfrmDBWizard2::ShowFoundFolders(const std::vector<TDBFolderRow>& folders) {
  FHDDList->clear();
  for (const TDBFolderRow& row : folders) {
    auto* item = new QTreeWidgetItem(FHDDList, {Q(row.Name), Q(row.Modified)});
    item->setData(0, kIdRole, row.Id);
    SetImage(item, row.Image);
  }
  ShowPanel(pnHDD, true);
}

void TfrmDBWizard2::CmdFindGoto() {
  if (QTreeWidgetItem* item = FFindList->currentItem()) GotoModule(IdOf(item));
}

void TfrmDBWizard2::CmdFindPanel() { ShowPanel(pnFind, !PanelShown(pnFind)); }
void TfrmDBWizard2::CmdExportPanel() { ShowPanel(pnExport, !PanelShown(pnExport)); }
void TfrmDBWizard2::CmdHDDPanel() { ShowPanel(pnHDD, !PanelShown(pnHDD)); }

void TfrmDBWizard2::AddFolderToExportList(qint32 id, int image) {
  const TDBExportAdding adding = FCommands.AddingToExportList(ItemIds(FExportList), id);
  const TExportChange& change = adding.Change;
  ShowPanel(pnExport, true);
  // Existing at 0 or above is the row of an entry already listed; that row is selected and nothing
  // is added.
  if (change.Existing >= 0) {
    FExportList->setCurrentItem(FExportList->topLevelItem(change.Existing));
    return UpdateActions();
  }
  // Rows listed in Removed are deleted last index first, so the earlier indexes stay valid, before
  // the new entry is appended.
  for (auto index = change.Removed.rbegin(); index != change.Removed.rend(); ++index)
    delete FExportList->takeTopLevelItem(*index);
  auto* item = new QTreeWidgetItem(FExportList, {Q(adding.FullName)});
  item->setData(0, kIdRole, adding.Id);
  SetImage(item, image);
  FExportList->setCurrentItem(item);
  UpdateActions();
}

void TfrmDBWizard2::CmdExportAddFolder() {
  if (QTreeWidgetItem* node = SelectedNode()) AddFolderToExportList(IdOf(node), ImageOf(node));
}

void TfrmDBWizard2::CmdExportDelFolder() {
  delete FExportList->currentItem();
  UpdateActions();
}

void TfrmDBWizard2::CmdHDDToExport() {
  if (QTreeWidgetItem* item = FHDDList->currentItem()) AddFolderToExportList(IdOf(item), 11);
}

void TfrmDBWizard2::CmdHDDAddAll() {
  const int count = FHDDList->topLevelItemCount();
  TTallyLines progress(u"Add to export list", {u"Add %d/%d"});
  progress.Start(0, count);
  // The break button is read before each folder; Step processes events, so a press is seen at the
  // next test.
  for (int i = 0; i < count && !progress.Broken(); ++i) {
    AddFolderToExportList(IdOf(FHDDList->topLevelItem(i)), 11);
    progress.Step(0);
  }
}

void TfrmDBWizard2::CmdHDDGoto() {
  if (QTreeWidgetItem* item = FHDDList->currentItem()) GotoFolder(IdOf(item));
}

// ---------------------------------------------------------------------------------------------
// Comparisons and result lists

void TfrmDBWizard2::ChooseCompareFolder(int role) {
  QTreeWidgetItem* node = SelectedNode();
  if (!node) return;
  TCmpFolder& chosen = FCmpFolders[role];
  TCmpFolder& other = FCmpFolders[1 - role];
  // The previous choice for this role is redrawn with no state, which removes its mark.
  if (chosen.Node) SetImage(chosen.Node, ImageOf(chosen.Node));
  chosen.Node = node;
  chosen.Id = IdOf(node);
  SetImage(node, ImageOf(node), role == 0 ? imgCompareFirst : imgCompareSecond);
  // A folder chosen for both roles keeps only the new one: choosing the second folder as first
  // clears the second choice.
  if (other.Node == node) other = TCmpFolder();
  UpdateActions();
}

void TfrmDBWizard2::CmdCompareSelect1() { ChooseCompareFolder(0); }
void TfrmDBWizard2::CmdCompareSelect2() { ChooseCompareFolder(1); }

std::vector<TModulePair> TfrmDBWizard2::FolderPairsByName() {
  return FCommands.FolderPairsByName(FCmpFolders[0].Id, FCmpFolders[1].Id);
}

std::vector<std::u16string> TfrmDBWizard2::SharedProfileNames() {
  return FCommands.SharedProfileNames(FCmpFolders[0].Id, FCmpFolders[1].Id);
}

std::vector<TModulePair> TfrmDBWizard2::FolderPairsByProfile(
    const std::vector<std::u16string>& names) {
  // Two lines, one per folder, both counting loaded modules.
  TTallyLines progress(u"Loading data", {u"Loaded %d/%d", u"Loaded %d/%d"});
  return FCommands.FolderPairsByProfile(FCmpFolders[0].Id, FCmpFolders[1].Id, names, &progress);
}

std::vector<OleVariant> TfrmDBWizard2::FolderListEntries() {
  return FCommands.FolderListEntries(RequiredFolderId());
}

std::vector<OleVariant> TfrmDBWizard2::FoundListEntries(bool withSize) {
  return FCommands.FoundListEntries(ItemIds(FFindList), withSize);
}

namespace {

ComPtr<IVBCollection> CollectionOf(const std::vector<OleVariant>& entries) {
  ComPtr<IVBCollection> collection = CoVBCollection::Create();
  for (const OleVariant& entry : entries) OleCheck(collection->Add(entry));
  return collection;
}

}  // namespace

// The pairs of modules of two folders; the user picks one in TfrmDBResCmpSelect.
class TFolderCmpDataSource : public TResCmpDataSource {
 public:
  TFolderCmpDataSource(std::vector<TModulePair> pairs, std::u16string firstPath,
                       std::u16string secondPath)
      : FPairs(std::move(pairs)),
        FFirstPath(std::move(firstPath)),
        FSecondPath(std::move(secondPath)) {}
  bool SelectPair(LONG& firstId, LONG& secondId) override {
    return TfrmDBResCmpSelect::Execute(FFirstPath, FSecondPath, FPairs, firstId, secondId);
  }

 private:
  std::vector<TModulePair> FPairs;
  std::u16string FFirstPath;
  std::u16string FSecondPath;
};

// Two lists of found modules; the user picks one module of each in TfrmDBResSelect.
class TSearchCmpDataSource : public TResCmpDataSource {
 public:
  // Each side gets its own collection built from the same entries.
  explicit TSearchCmpDataSource(const std::vector<OleVariant>& entries)
      : FFirst(CollectionOf(entries)), FSecond(CollectionOf(entries)) {}
  bool SelectPair(LONG& firstId, LONG& secondId) override {
    // The dialog takes the second id before the first.
    return TfrmDBResSelect::Execute(FFirst.Get(), FSecond.Get(), secondId, firstId);
  }

 private:
  ComPtr<IVBCollection> FFirst;
  ComPtr<IVBCollection> FSecond;
};

TfrmDBResView* TfrmDBWizard2::ResultList() const { return FResView; }
TfrmDBResCmp* TfrmDBWizard2::Comparison() const { return FResCmp; }

void TfrmDBWizard2::ShowResultList(const std::vector<OleVariant>& entries) {
  // Made once and placed in the results page's layout; Exit returns to the browser through
  // ExitResults instead of closing.
  if (!FResView) {
    FResView = new TfrmDBResView();
    FResView->setParent(FPages->widget(1), Qt::Widget);
    FPages->widget(1)->layout()->addWidget(FResView);
    FResView->OnExit = [this] { ExitResults(); };
  }
  // Setup runs on every call with a new collection, so the viewer shows the latest entries.
  FResView->Setup(FCommands.Client2(), &Database(), CollectionOf(entries).Get());
  FResView->ShowCurrent();
  FResView->show();
  if (FResCmp) FResCmp->hide();
  FPages->setCurrentIndex(1);
}

void TfrmDBWizard2::ShowComparison(LONG firstId, LONG secondId,
                                   std::unique_ptr<TResCmpDataSource> source) {
  if (!FResCmp) {
    FResCmp = new TfrmDBResCmp();
    FResCmp->setParent(FPages->widget(1), Qt::Widget);
    FPages->widget(1)->layout()->addWidget(FResCmp);
    // The comparison window's own exit handler is disconnected, so only ExitResults runs.
    disconnect(FResCmp->actExit, &QAction::triggered, FResCmp, nullptr);
    connect(FResCmp->actExit, &QAction::triggered, this, [this] { ExitResults(); });
  }
  // Setup takes the second id before the first.
  FResCmp->Setup(FCommands.Client2(), &Database(), secondId, firstId, std::move(source));
  FResCmp->ShowPair();
  FResCmp->show();
  if (FResView) FResView->hide();
  FPages->setCurrentIndex(1);
}

void TfrmDBWizard2::ExitResults() {
  // Deletes the list viewer when there is one, otherwise the comparison window; the next Show call
  // creates it again.
  if (FResView)
    delete FResView.data();
  else if (FResCmp)
    delete FResCmp.data();
  FPages->setCurrentIndex(0);
}

void TfrmDBWizard2::CmdViewAsList() { ShowResultList(FolderListEntries()); }
void TfrmDBWizard2::CmdFindViewAs() { ShowResultList(FoundListEntries(false)); }

void TfrmDBWizard2::ComparePairs(const std::vector<TModulePair>& pairs) {
  auto source = std::make_unique<TFolderCmpDataSource>(
      pairs, FolderPathText(FCommands.FolderCard(FCmpFolders[0].Id).FullName),
      FolderPathText(FCommands.FolderCard(FCmpFolders[1].Id).FullName));
  LONG firstId = 0, secondId = 0;
  // When the user picks no pair nothing is shown; otherwise the source goes to the comparison
  // window, which asks it for later pairs.
  if (!source->SelectPair(firstId, secondId)) return;
  ShowComparison(firstId, secondId, std::move(source));
}

void TfrmDBWizard2::CmdCompareFolders() { ComparePairs(FolderPairsByName()); }

void TfrmDBWizard2::CmdCompareFoldersExt() {
  std::vector<std::u16string> chosen;
  // The user picks among the profile names both folders share; the pairs then follow those
  // profiles.
  if (!TfrmDBResCmpExt::Execute(SharedProfileNames(), chosen)) return;
  ComparePairs(FolderPairsByProfile(chosen));
}

void TfrmDBWizard2::CmdCompareFound() {
  auto source = std::make_unique<TSearchCmpDataSource>(FoundListEntries(true));
  LONG firstId = 0, secondId = 0;
  if (!source->SelectPair(firstId, secondId)) return;
  ShowComparison(firstId, secondId, std::move(source));
}

// ---------------------------------------------------------------------------------------------
// Search, packages, backup and restore

void TfrmDBWizard2::CmdFind() {
  // With no folder selected the search starts from 0 instead of -1.
  FFindData.Folder = std::max(SelectedFolderId(), 0);
  if (!TfrmDBSearch2::Execute(&Database(), FCommands.Client3(), FSearchText, FFindData)) return;
  // The panel command is checked before the search runs.
  Action("actFindPanel")->setChecked(true);
  ComPtr<IVBCollection> results;
  try {
    TfrmDBBach::SearchDatabase(&Database(), FFindData, results, FSearchText);
  } catch (const std::exception& e) {
    // The search failure is rethrown with a prefix and shown by RunCommand.
    throw Exception(Utf16ToUtf8(FormatW(u"Search error: %s", {DBFailureText(e)})));
  }
  // No result collection means nothing to show.
  if (!results) return;
  ShowFound(results.Get(), FFindData.GroupResults);
  UpdateActions();
}

void TfrmDBWizard2::CmdHDDSearch() {
  const qint32 folderId = RequiredFolderId();
  FFolderSearch.ParentText = FCommands.FolderCard(folderId).FullName;
  if (!TfrmFolderSearch::Execute(FFolderSearch, FCommands.Client3())) return;
  std::vector<TDBFolderRow> found;
  {
    const TWaitScopeW wait(Lng(10436));
    found = FCommands.SearchDriveFolders(
        folderId, FFolderSearch.DateFrom, FFolderSearch.DateTo,
        DriveFolderPattern(FFolderSearch.TextMode, FFolderSearch.Text));
  }
  ShowFoundFolders(found);
}

void TfrmDBWizard2::CmdExportPerform() {
  const TDBPackage package = FCommands.ExportListPackage(ItemIds(FExportList));
  // An empty file name means there is nothing to export.
  if (package.File.empty()) return;
  const QString file = AskFile(this, true, QStringLiteral("Perform export"),
                               QStringLiteral("Kestrel Resource export file (*.ksr)"), QString(),
                               Q(package.File), QStringLiteral("ksr"));
  if (file.isEmpty()) return;
  bool exported = false;
  {
    const TBusyScope busy(*this);
    exported =
        TfrmDBBach::ExportPackage(&Database(), package.FolderIds.Get(), file.toStdU16String());
  }
  if (exported)
    MessageDlgW(FormatW(Lng(10293), {file.toStdU16String()}), mtInformation, MsgDlgBtn(mbOK), mbOK);
}

void TfrmDBWizard2::CmdExportFolder() {
  const qint32 folderId = RequiredFolderId();
  QFileDialog chooser(this, QStringLiteral("Folder export"));
  chooser.setObjectName(QStringLiteral("FileDialog"));
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  chooser.setLabelText(QFileDialog::LookIn, QStringLiteral("Select folder to save exported files"));
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
  const std::vector<TDBPackage> packages =
      FCommands.ChildPackages(folderId, chooser.selectedFiles().front());
  // The progress window is made before the busy scope, so the scope ends first and the window
  // hides last.
  TTallyLines progress(u"Exporting", {u"Export %d/%d"}, TTallyLines::plExport);
  progress.Start(0, static_cast<int>(packages.size()));
  const TBusyScope busy(*this);
  TPackageNames names;
  for (const TDBPackage& package : packages) {
    // A package the user keeps is skipped; the others are still written.
    const QString file = names.Take(Q(package.File));
    // A failed export stops the loop; later packages are not written.
    if (MayReplacePackage(file) &&
        !TfrmDBBach::ExportPackage(&Database(), package.FolderIds.Get(), file.toStdU16String()))
      break;
    progress.Step(0);
  }
}

void TfrmDBWizard2::CmdImport() {
  const QString file =
      AskFile(this, false, QLng(10296), QStringLiteral("Kestrel resource file (*.ksr)"), QString(),
              QString(), QString());
  if (file.isEmpty()) return;
  OleVariant statistics;
  bool imported = false;
  {
    const TBusyScope busy(*this);
    imported = TfrmDBBach::ImportPackage(&Database(), file.toStdU16String(), statistics);
  }
  if (imported) TfrmDBBach::ShowImportResult(statistics);
  // The tree is reloaded even when the import failed, since part of it may have been written.
  SetRootFolder(FCommands.RootKey());
}

void TfrmDBWizard2::CmdDBConfig() {
  // The file is read before the dialog, so ReopenDatabase can tell whether another database was
  // chosen.
  const std::u16string shown = FCommands.DatabaseFile();
  bool restored = false;
  const bool accepted = TfrmDBConfig2::Execute(FCommands.Client2(), &Database(), &restored);
  // A restore or a different database makes the kept ids meaningless, and both cases reload the
  // root.
  if (restored) ForgetTheFormerDatabase();
  if (accepted && FCommands.ReopenDatabase(shown)) ForgetTheFormerDatabase();
  if (accepted || restored) SetRootFolder(FCommands.RootKey());
}

void TfrmDBWizard2::ForgetTheFormerDatabase() {
  // Their ids name folders and modules of the database that was open, or of what it held before
  // a restore: in this one the same ids are other folders, or none.
  for (QTreeWidget* list : {FExportList, FFindList, FHDDList}) list->clear();
  for (TCmpFolder& chosen : FCmpFolders) chosen = {};
  delete FResView.data();
  delete FResCmp.data();
  FPages->setCurrentIndex(0);
  UpdateActions();
}

void TfrmDBWizard2::CmdBackup() {
  const std::u16string alias = FCommands.HostAlias();
  const QString folder = FCommands.BackupStartFolder();
  const QString file =
      AskFile(this, true, QLng(10288), QStringLiteral("Database backup file (*.gbk)"), folder,
              Q(BackupFileName(alias, QDate::currentDate())), QStringLiteral("gbk"));
  if (file.isEmpty()) return;
  bool done = false;
  {
    // Declared before the busy scope, so the second status label is cleared after the busy state
    // ends, also on a throw.
    const TScopeExit clear([this] { FStatusPanels[1]->clear(); });
    const TBusyScope busy(*this);
    done = TfrmDBBach::BackupDatabase(&Database(), file.toStdU16String());
  }
  if (done)
    MessageDlgW(FormatW(Lng(10290), {file.toStdU16String()}), mtInformation, MsgDlgBtn(mbOK), mbOK);
}

void TfrmDBWizard2::CmdRestore() {
  const QString file =
      AskFile(this, false, QLng(10291), QStringLiteral("Database backup file (*.gbk)"),
              FCommands.RestoreStartFolder(), QString(), QString());
  if (file.isEmpty()) return;
  // Read before the restore so both the question and the report name the same database.
  const std::u16string database = FCommands.DatabaseFile();
  if (!ConfirmRestore(database, file)) return;
  {
    const TBusyScope busy(*this);
    TfrmDBBach::RestoreDatabase(&Database(), file.toStdU16String());
  }
  ForgetTheFormerDatabase();
  SetRootFolder(FCommands.RootKey());
  ReportRestored(database, file);
}

void TfrmDBWizard2::CmdCheckUpdates() {
  TRootNode tree;
  // The export window opens only when the search for changes succeeds.
  if (TfrmDBBach::SeekIncrement(&Database(), tree))
    TfrmDBExport::Execute(FCommands.Client2(), &Database(), tree);
}

// ---------------------------------------------------------------------------------------------
// The module picker

TfrmDBMenuWizard2::TfrmDBMenuWizard2(IDatabase* database, IDBClientClient3* client3,
                                     IDBClientClient2* client2)
    : TfrmDBWizard2(nullptr, nullptr, database, client3, client2) {
  setObjectName(QStringLiteral("frmDBMenuWizard2"));
  // OK and Cancel go below the pages of the base layout.
  const TDialogButtons buttons = AddOkCancel(*this, QString(), QStringLiteral("Ok"));
  FOk = buttons.Ok;
  FCancel = buttons.Cancel;
  buttons.Row->setContentsMargins(8, 6, 8, 6);
  static_cast<QVBoxLayout*>(layout())->addLayout(buttons.Row);
  // OK follows the module list's selection.
  connect(List(), &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  // OK and Cancel end the picker; the host is not asked to close it.
  Action("actClose")->setVisible(false);
  FitToWorkArea();
}

void TfrmDBMenuWizard2::UpdateActions() {
  TfrmDBWizard2::UpdateActions();
  // FOk is null until the constructor has added the buttons; until then only the base rules apply.
  if (FOk) FOk->setEnabled(SelectedModuleId() > 0);
}

bool TfrmDBMenuWizard2::SelectModule(qint32& id) {
  FCancel->setText(QLng(10002));
  Refresh();
  // The id is tried as a module first; any exception makes it a folder id.
  if (id > 0) {
    bool isModule = true;
    try {
      GotoModule(id);
    } catch (const std::exception&) {
      isModule = false;
    }
    if (!isModule) GotoFolder(id);
  }
  UpdateActions();
  // Accepting with no module selected counts as cancelled and leaves id unchanged.
  if (exec() != QDialog::Accepted || SelectedModuleId() <= 0) return false;
  id = SelectedModuleId();
  return true;
}

void TfrmDBMenuWizard2::closeEvent(QCloseEvent* event) {
  // Closing the picker is a cancel: reject ends exec with Rejected.
  event->ignore();
  reject();
}
