/*
 * Runs the database window: a folder tree loaded one level at a time, the module list of the
 * current folder, optional search-result and export-list panels beneath them, and the commands
 * over all of these. Commands run through Guarded, which hides the wait form and shows a failure
 * instead of letting it leave the slot. FSuppress, raised by TFlagScope, keeps the tree's expand
 * and selection handlers quiet while the code rebuilds or reselects nodes itself. TBusy turns
 * commands and views off during long server calls and keeps the window open. A TDBClientImpl sink
 * on the open database shows status texts and gathers error texts for WriteErrorFile.
 */
#include "tools/database1/ufDBWizard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "common/ExceptionW.h"
#include "common/ssActions.h"
#include "common/ssComExt.h"
#include "common/ssCrcProcs.h"
#include "common/ssDlgExtW.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/ssStreams.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "tools/database/uDBConnect.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBRestore.h"
#include "tools/database/uDBStreamCopy.h"
#include "tools/database/uDBSwitch.h"
#include "tools/database/uSearchControls.h"
#include "tools/database/ufDBConfig.h"
#include "tools/database/ufDBDirEdit.h"
#include "tools/database1/uDBModuleKinds.h"
#include "tools/database1/ufDBModuleEdit.h"
#include "tools/database1/ufDBSearch.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsScriptEngineIntf.h"

using KsDataServerLib::IDatabase;
using KsDataServerLib::IDatabaseSettings;
using KsDataServerLib::IDataFolder;
using KsDataServerLib::IDataModule;
using KsDataServerLib::IDataResult;
using KsDataServerLib::IDataResultFile;

namespace {

// The folder tree's width until the host's storage holds the user's own.
constexpr int kDefaultTreeWidth = 240;
// Each tree node keeps the index of its image under this role. UpdateActions reads it to keep the
// database's own root node (kDatabaseImage, 0) from being added to the export list, and
// AddToExportList copies it to the new entry.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDatabaseImage = 0;
constexpr int kFolderImage = 1;
// Module kinds take their images from here on: kind k gets image kFirstKindImage + k, so kind 3
// gets image 5.
constexpr int kFirstKindImage = 2;

std::u16string W(const QString& text) { return text.toStdU16String(); }

// A null object gives an empty pointer. An object that lacks the interface raises through OleCheck
// rather than returning an empty pointer.
template <class I>
ComPtr<I> As(IUnknown* object) {
  if (!object) return {};
  ComPtr<I> result;
  OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

// Reads any of a folder's string properties through a member pointer; a failing getter raises.
std::u16string Text(HRESULT (IDataFolder::*get)(BSTR*), IDataFolder& folder) {
  BStr text;
  OleCheck((folder.*get)(&text));
  return text.Wide();
}

qint32 IdOf(IDataFolder& folder) {
  LONG id = 0;
  OleCheck(folder.get_Id(&id));
  return id;
}

// The items of a collection (IVBCollection) or of a variant array.
std::vector<OleVariant> ItemsOf(const OleVariant& list) {
  // A collection is read by index from 0 to its count minus one. A dispatch that is not an
  // IVBCollection raises through As, and a null dispatch gives an empty list. A variant that is
  // neither a dispatch nor an array, such as Null, also gives an empty list.
  std::vector<OleVariant> items;
  if (list.vt == VT_DISPATCH) {
    if (auto collection = As<IVBCollection>(list.Dispatch())) {
      LONG count = 0;
      OleCheck(collection->get_Count(&count));
      for (LONG i = 0; i < count; ++i) {
        OleVariant item;
        OleCheck(collection->get_Items(i, item.Out()));
        items.push_back(std::move(item));
      }
    }
  } else if (list.IsArray()) {
    for (LONG i = list.ArrayLowBound(); i <= list.ArrayHighBound(); ++i)
      items.push_back(list.ArrayGet(i));
  }
  return items;
}

std::vector<OleVariant> ItemsOf(IDispatch* collection) { return ItemsOf(OleVariant(collection)); }

QIcon Image(int index) {
  // The database node, folders, text modules and every other module kind each get a standard style
  // icon. The text kind's index is kFirstKindImage + kTextModuleKind, the same index that
  // KindImage produces.
  const QStyle::StandardPixmap pixmap = index == kDatabaseImage ? QStyle::SP_DriveHDIcon
                                        : index == kFolderImage ? QStyle::SP_DirIcon
                                        : index == kFirstKindImage + kTextModuleKind
                                            ? QStyle::SP_FileDialogContentsView
                                            : QStyle::SP_FileIcon;
  return QApplication::style()->standardIcon(pixmap);
}

// The icon and its index are set together, so the index read back through kImageRole matches the
// icon shown.
void SetImage(QTreeWidgetItem& item, int image) {
  item.setIcon(0, Image(image));
  item.setData(0, kImageRole, image);
}

// Sets a flag for the life of the scope and gives it its former value back.
class TFlagScope {
 public:
  // The former value is restored rather than false, so a scope nested in another leaves the flag
  // set when it ends. For example, a LoadChildren call inside SetRootFolder's scope does not clear
  // FSuppress early.
  explicit TFlagScope(bool& flag) : FFlag(flag), FSaved(flag) { flag = true; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

int KindImage(int kind) {
  ModuleKindText(kind);  // raises for a kind that is none
  return kFirstKindImage + kind;
}

QString DateText(const OleVariant& value) {
  // The cell is converted to VT_DATE first, so a date held in any variant type that converts to a
  // date is shown through DateTimeText.
  return QString::fromStdString(DateTimeText(value.ChangeType(VT_DATE).date));
}

QTreeWidget* NewList(QWidget* parent, const char* name,
                     const std::vector<std::u16string>& columns) {
  // Flat, single-selection lists whose context menu is the list's own actions, with one column per
  // header text.
  auto* list = Named(new QTreeWidget(parent), name);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList header;
  for (const auto& column : columns) header << Q(column);
  list->setHeaderLabels(header);
  list->setContextMenuPolicy(Qt::ActionsContextMenu);
  return list;
}

std::u16string DatabaseFolderOf(IDatabase& database) {
  BStr folder;
  // Reads the folder from the database's settings; a failing read raises.
  OleCheck(DatabaseSettingsOf(database)->get_DatabaseFolder(&folder));
  return folder.Wide();
}

// What names a database in the access settings' messages: its folder on this computer; on
// another computer its server, which keeps it in the folder it chose.
std::u16string DatabaseName(const std::u16string& host, const std::u16string& folder) {
  return host.empty() ? folder : host;
}

// The backup's proposed name: "Kestrel_" and today's date.
QString BackupFileName() {
  return QDate::currentDate().toString(QStringLiteral("'Kestrel_'yyyy-MM-dd'.bkf'"));
}

}  // namespace

// --- TDBClientImpl -------------------------------------------------------------------------

ufDBWizard::TDBClientImpl::~TDBClientImpl() { WriteErrorFile(); }

HRESULT ufDBWizard::TDBClientImpl::Notify(LONG AKind, VARIANT AData) {
  // Kind 0 is a status text for the status bar, shown only while a window is attached. Kind 1 is
  // an error text, kept as UTF-8 for WriteErrorFile. Other kinds are dropped. Events are processed
  // on each call so the window keeps painting during a long server operation.
  return SafeCall([&] {
    const std::u16string text = VarToDisplayW(AData);
    if (AKind == 0) {
      if (FWindow) FWindow->SetStatus(Q(text));
    } else if (AKind == 1) {
      FErrors.push_back(WideToUtf8(text));
    }
    QCoreApplication::processEvents();
  });
}

void ufDBWizard::TDBClientImpl::WriteErrorFile() {
  if (FErrors.empty()) return;
  // The list is emptied before the write, so the texts are written once even if WriteDBErrors
  // raises or the destructor calls this again.
  const std::vector<std::string> errors = std::exchange(FErrors, {});
  WriteDBErrors(errors);
}

// --- TfrmDBWizard --------------------------------------------------------------------------

// Marks the window busy (every command off) for the life of the scope.
class TfrmDBWizard::TBusy {
 public:
  // UpdateActions runs after each change of the flag so the views and commands follow it. The
  // destructor clears the flag also while a raised failure unwinds.
  explicit TBusy(TfrmDBWizard& window) : FWindow(window) {
    FWindow.FBusy = true;
    FWindow.UpdateActions();
  }
  ~TBusy() {
    FWindow.FBusy = false;
    FWindow.UpdateActions();
  }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  TfrmDBWizard& FWindow;
};

// FDataRoot fills a node through LoadChildren whenever it needs that node's children.
TfrmDBWizard::TfrmDBWizard(QWidget* owner, IDBClientClient* client, IDatabase* database)
    : TAncCommonForm(owner),
      FClient(client),
      FDatabase(database),
      FDataRoot([this](QTreeWidgetItem* node) { LoadChildren(node); }) {
  setObjectName(QStringLiteral("frmDBWizard"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(lngKestrelDatabase()).replace(QLatin1String("%s"), QLatin1String("Kestrel")));
  // The first search looks at every module kind.
  FFindData.ModuleKind = kAnyModuleKind;
  // Without a database, the window makes its own server object, uses its database and leaves
  // FServerHost empty. With a database, the host named by the client is kept; a failing read
  // leaves it empty as well.
  if (!FDatabase) {
    FServer = KsDataServerLib::CoKsDataServerObject::Create();
    OleCheck(FServer->get_Database(FDatabase.GetAddressOf()));
  } else if (BStr host; FClient && SUCCEEDED(FClient->get_DBServerHost(&host))) {
    // The host made its server on the computer it names.
    FServerHost = host.Wide();
  }
  CreateCommands();
  CreateLayout();
  // Each splitter move restarts the one-second single-shot timer, so the tree width is saved once,
  // a second after the last move.
  FTreeSizeTimer = new QTimer(this);
  FTreeSizeTimer->setSingleShot(true);
  FTreeSizeTimer->setInterval(1000);
  connect(FTreeSizeTimer, &QTimer::timeout, this, [this] { SaveTreeSize(); });
  connect(FMainSplitter, &QSplitter::splitterMoved, FTreeSizeTimer, qOverload<>(&QTimer::start));
  FTreeSizeTimer->start();
  // No tree exists yet, so the commands that need a node start off.
  UpdateActions();
}

TfrmDBWizard* TfrmDBWizard::CreateMDI(IDBClientClient* client,
                                      KsDataServerLib::IDatabase* database) {
  // The window has no Qt parent at first. With an MDI area in the main form it becomes a
  // sub-window there, and the sub-window is also deleted when closed. Without an area, the caller
  // gets a window not yet shown anywhere.
  QMdiArea* area = MainForm() ? MainForm()->findChild<QMdiArea*>() : nullptr;
  auto window = std::make_unique<TfrmDBWizard>(nullptr, client, database);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->tbMain->setStyleSheet(
      QStringLiteral("QToolBar { border: none; border-top: 1px solid palette(mid);"
                     " border-bottom: 1px solid palette(mid); }"));
  window->actClose->setVisible(false);
  if (area) area->addSubWindow(window.get())->setAttribute(Qt::WA_DeleteOnClose);
  // Ownership passes to Qt: WA_DeleteOnClose deletes the window when it closes.
  return window.release();
}

TfrmDBWizard::~TfrmDBWizard() {
  // The views go after this body; the focus leaving them must not reach the window.
  disconnect(qApp, nullptr, this, nullptr);
  // The sink writes its errors and is detached before the window goes. EndOpen's result is not
  // checked here, unlike in DisconnectSink, so the destructor does not raise on it.
  if (FSink) {
    FSink->WriteErrorFile();
    FSink->Detach();
  }
  if (FDatabase) FDatabase->EndOpen();
}

void TfrmDBWizard::CreateCommands() {
  // The Runner passes every command's handler through Guarded. Each action is kept in its member
  // for UpdateActions and the menus.
  AddActions(
      *this,
      {.AddTo = {this},
       .Tips = TActionTips::Tool,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actCreate", Q(lngCreate_10305()), QKeySequence(Qt::Key_Insert), QStyle::SP_FileIcon,
           [this] { CreateItem(); }, &actCreate},
          {"actChildFolder", Q(lngChildFolder()), QKeySequence(Qt::CTRL | Qt::Key_N),
           QStyle::SP_FileDialogNewFolder, [this] { ChildFolder(); }, &actChildFolder},
          {"actEdit", Q(lngEdit_10015()), QKeySequence(Qt::Key_F2), kNoActionIcon,
           [this] { EditItem(); }, &actEdit},
          {"actDel", Q(lngDel()), QKeySequence(Qt::Key_Delete), QStyle::SP_TrashIcon,
           [this] { DeleteItem(); }, &actDel},
          {"actDeleteRecursive", Q(lngDeleteRecursive()), QKeySequence(), kNoActionIcon,
           [this] { DeleteRecursive(); }, &actDeleteRecursive},
          {"actImport", Q(lngImport_10307()), QKeySequence(Qt::CTRL | Qt::Key_I),
           QStyle::SP_DialogOpenButton, [this] { ImportFiles(); }, &actImport},
          {"actBackup", Q(lngDatabaseBackup_10308()), QKeySequence(), QStyle::SP_DialogSaveButton,
           [this] { BackupDatabase(); }, &actBackup},
          {"actRestore", Q(lngDatabaseRestoration()), QKeySequence(), kNoActionIcon,
           [this] { RestoreDatabase(); }, &actRestore},
          {"actFind", Q(lngFind_10310()), QKeySequence(Qt::CTRL | Qt::Key_F),
           QStyle::SP_FileDialogContentsView, [this] { Find(); }, &actFind},
          {"actGoToFound", Q(lngGoToFound()), QKeySequence(Qt::CTRL | Qt::Key_Return),
           kNoActionIcon, [this] { GoToFound(); }, &actGoToFound},
          {"actSearchPanel", Q(lngSearchPanel()), QKeySequence(), kNoActionIcon,
           [this] { ToggleSearchPanel(); }, &actSearchPanel},
          {"actExportPanel", Q(lngExportPanel()), QKeySequence(), kNoActionIcon,
           [this] { ToggleExportPanel(); }, &actExportPanel},
          {"actAddToExport", Q(lngAddFolderIntoTheExportList()), QKeySequence(Qt::CTRL | Qt::Key_E),
           kNoActionIcon, [this] { AddToExportList(); }, &actAddToExport},
          {"actDeleteFromExport", Q(lngDeleteFolderFromTheExportList()),
           QKeySequence(Qt::CTRL | Qt::Key_D), kNoActionIcon, [this] { DeleteFromExportList(); },
           &actDeleteFromExport},
          {"actPerformExport", Q(lngPerformExport()), QKeySequence(), kNoActionIcon,
           [this] { PerformExport(); }, &actPerformExport},
          {"actPerformImport", Q(lngPerformImport()), QKeySequence(), kNoActionIcon,
           [this] { PerformImport(); }, &actPerformImport},
          {"actDatabaseAccess", Q(lngDatabaseAccess()), QKeySequence(), kNoActionIcon,
           [this] { DatabaseAccess(); }, &actDatabaseAccess},
          {"actRebuildIndexes", Q(lngRebuildIndexes()), QKeySequence(), kNoActionIcon,
           [this] { RebuildIndexes(); }, &actRebuildIndexes},
          {"actRefresh", Q(lngRefresh()), QKeySequence(Qt::Key_F5), QStyle::SP_BrowserReload,
           [this] { Refresh(); }, &actRefresh},
          {"actClose", Q(lngClose_10003()), QKeySequence(), kNoActionIcon,
           [this] { CloseWindow(); }, &actClose},
      });
  // Their checked state follows the panel's visibility through ShowPanel.
  actSearchPanel->setCheckable(true);
  actExportPanel->setCheckable(true);
  actEditUserActions = Named(new QAction(this), "actEditUserActions");
  // Opens the client's user-action editor when the collection offers IUserTests, then rebuilds the
  // menu. This action is reachable only from that menu, which BuildUserActions fills only when
  // there is a client.
  connect(actEditUserActions, &QAction::triggered, this, [this] {
    Guarded([this] {
      ComPtr<IDispatch> actions;
      OleCheck(FClient->get_UserActions(actions.GetAddressOf()));
      if (auto tests = As<IUserTests>(actions.Get())) OleCheck(tests->Edit());
      BuildUserActions();
    });
  });
}

void TfrmDBWizard::CreateLayout() {
  auto* menuBar = Named(new QMenuBar(this), "mmMain");
  QMenu* miFolder = menuBar->addMenu(Q(lngFolder()));
  miFolder->addActions({actCreate, actChildFolder, actEdit, actDel, actDeleteRecursive});
  miFolder->addSeparator();
  miFolder->addActions({actFind, actGoToFound, actRefresh});
  miFolder->addSeparator();
  miFolder->addAction(actClose);
  QMenu* miTools = menuBar->addMenu(Q(lngTools()));
  QMenu* miExport = miTools->addMenu(Q(lngExport_10337()));
  miExport->addActions(
      {actExportPanel, actAddToExport, actDeleteFromExport, actPerformExport, actPerformImport});
  QMenu* miDatabase = miTools->addMenu(Q(lngDatabase()));
  miDatabase->addActions({actBackup, actRestore, actDatabaseAccess, actRebuildIndexes});
  miTools->addAction(actSearchPanel);

  tbMain = Named(new QToolBar(this), "tbMain");
  tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  tbMain->addActions({actCreate, actChildFolder, actDel});
  tbMain->addSeparator();
  tbMain->addActions({actImport, actFind, actRefresh});
  tbMain->addSeparator();
  tbMain->addActions({actBackup, actClose});

  tvFolders = Named(new QTreeWidget(this), "tvFolders");
  tvFolders->setHeaderHidden(true);
  tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFolders->setContextMenuPolicy(Qt::ActionsContextMenu);
  tvFolders->addActions(
      {actChildFolder, actCreate, actEdit, actDel, actDeleteRecursive, actAddToExport, actFind});
  tvFolders->setDragEnabled(true);
  tvFolders->setAcceptDrops(true);
  tvFolders->setDragDropMode(QAbstractItemView::DragDrop);
  // The tree's viewport sends its drag and drop events to eventFilter, which decides what may be
  // dropped and moves the items itself.
  tvFolders->viewport()->installEventFilter(this);

  lvModules = NewList(this, "lvModules",
                      {lngName_10340(), lngSize_10341(), lngCreated_10342(), lngModified_10343()});
  lvModules->setDragEnabled(true);
  lvModules->setDragDropMode(QAbstractItemView::DragOnly);
  lvModules->addActions({actCreate, actEdit, actDel, actImport});
  miUserActions = new QMenu(QStringLiteral("Выполнить"), this);
  miUserActions->setObjectName(QStringLiteral("miUserActions"));
  lvModules->addAction(miUserActions->menuAction());
  lvSearch = NewList(this, "lvSearch",
                     {lngName_10344(), lngSize_10345(), lngCreated_10346(), lngModified_10347()});
  lvSearch->addActions({actGoToFound, actSearchPanel});
  lvExport = NewList(this, "lvExport", {lngListOfExportedFolders()});
  lvExport->addActions({actDeleteFromExport, actPerformExport, actExportPanel});
  for (QTreeWidget* panel : {lvSearch, lvExport}) {
    // A bottom panel keeps more than 64 pixels.
    panel->setMinimumHeight(65);
    panel->hide();
  }

  // The top part holds the folder tree beside the module list, with the list taking the extra
  // width.
  auto* top = Named(new QSplitter(Qt::Horizontal, this), "spTree");
  top->addWidget(tvFolders);
  top->addWidget(lvModules);
  top->setStretchFactor(1, 1);
  top->setSizes({kDefaultTreeWidth, 520});
  FMainSplitter = top;
  // Below the top part sit the search panel, then the export panel. Only the top part stretches
  // when the window grows.
  FBottomSplitter = Named(new QSplitter(Qt::Vertical, this), "spPanels");
  FBottomSplitter->addWidget(top);
  FBottomSplitter->addWidget(lvSearch);
  FBottomSplitter->addWidget(lvExport);
  FBottomSplitter->setStretchFactor(0, 1);

  auto* status = sbMain = Named(new QStatusBar(this), "sbMain");
  // Three status labels; only the third stretches, and SetStatus writes into it.
  for (int i = 0; i < 3; ++i) {
    sbStatus[i] = new QLabel(status);
    sbStatus[i]->setObjectName(QStringLiteral("sbStatus%1").arg(i));
    status->addWidget(sbStatus[i], i == 2 ? 1 : 0);
  }
  status->setSizeGripEnabled(false);

  auto* layout = FLayout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar);
  layout->addWidget(tbMain);
  layout->addWidget(FBottomSplitter, 1);
  layout->addWidget(status);
  resize(820, 560);

  connect(tvFolders, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
    // Children are loaded when a node is expanded. While FSuppress is set, the code loads them
    // itself.
    if (!FSuppress) Guarded([this, node] { LoadChildren(node); });
  });
  connect(tvFolders, &QTreeWidget::currentItemChanged, this, [this] {
    if (FSuppress) return;
    // A newly selected folder refills the module list with no module preselected.
    FillModuleList(-1);
    UpdateActions();
  });
  // UpdateActions depends on which view has the focus, so every focus change in the application
  // reruns it. The destructor cuts this connection.
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
  connect(lvModules, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(lvModules, &QTreeWidget::itemDoubleClicked, this, [this] {
    // A double click edits only while Edit is on, that is, while the list has the focus and a
    // module is selected.
    if (actEdit->isEnabled()) Guarded([this] { EditItem(); });
  });
  for (QTreeWidget* panel : {lvSearch, lvExport}) {
    connect(panel, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
    // A double click in either panel runs GoToFound, which picks its panel by where the focus is.
    connect(panel, &QTreeWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { GoToFound(); }); });
  }
}

void TfrmDBWizard::Guarded(const std::function<void()>& command) {
  try {
    // Only std::exception is caught. The wait form is hidden first so the failure message is not
    // left behind it.
    command();
  } catch (const std::exception& e) {
    TWaitFormW::HideWait();
    ShowDBFailure(e);
  }
}

void TfrmDBWizard::SetStatus(const QString& text) { sbStatus[2]->setText(text); }

void TfrmDBWizard::closeEvent(QCloseEvent* event) {
  // A running command keeps the window.
  if (FBusy) return event->ignore();
  TAncCommonForm::closeEvent(event);
}

void TfrmDBWizard::keyPressEvent(QKeyEvent* event) {
  // Escape does not close an embedded window (its Close command does); a modal one it cancels.
  if (event->key() == Qt::Key_Escape && !isModal()) return event->ignore();
  TAncCommonForm::keyPressEvent(event);
}

// --- the tree and the list -----------------------------------------------------------------

ComPtr<IDataFolder> TfrmDBWizard::FolderOf(qint32 id) const {
  // Id 0 names the database's root folder, which is the id the root node holds when the window
  // shows the whole database. An id the database does not have raises with that id.
  ComPtr<IDispatch> folder;
  if (id == 0)
    OleCheck(FDatabase->get_RootFolder(folder.GetAddressOf()));
  else
    OleCheck(FDatabase->FolderById(id, folder.GetAddressOf()));
  if (!folder) throw Exception("Folder " + std::to_string(id) + " not found");
  return As<IDataFolder>(folder.Get());
}

std::optional<qint32> TfrmDBWizard::SelectedFolder() const {
  const QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return std::nullopt;
  return TreeNodeData(node);
}

ComPtr<IDataFolder> TfrmDBWizard::SelectedFolderObject() const {
  const std::optional<qint32> id = SelectedFolder();
  // With no current node, the commands that need a folder raise.
  if (!id) throw Exception("No folder is selected");
  return FolderOf(*id);
}

qint32 TfrmDBWizard::SelectedModule() const {
  const QTreeWidgetItem* item = lvModules->currentItem();
  // A current item that is not selected counts as no module and gives -1.
  return item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : -1;
}

std::vector<qint32> TfrmDBWizard::FolderPath(IDataFolder& folder) const {
  OleVariant path;
  // Returns the folder's Path as ids. RevealFolder reads it as the folder's ancestors from the top
  // down, without the folder itself, and AddToExportList searches it for listed ancestors.
  OleCheck(folder.get_Path(path.Out()));
  std::vector<qint32> ids;
  for (const OleVariant& id : ItemsOf(path)) ids.push_back(id.ToInt());
  return ids;
}

QTreeWidgetItem* TfrmDBWizard::AddFolderNode(QTreeWidgetItem* parent, qint32 id,
                                             const QString& name) {
  auto* node = new QTreeWidgetItem(parent, {name});
  node->setData(0, Qt::UserRole, id);
  SetImage(*node, kFolderImage);
  // A new node shows an expand mark before its children are known; LoadChildren removes the mark
  // when the folder has none.
  node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return node;
}

void TfrmDBWizard::LoadChildren(QTreeWidgetItem* node) {
  // Each row is an array of id and name. The rows are fetched before the tree is touched, so a
  // failing server call leaves the old children in place. The old children are then dropped under
  // FSuppress, since one of them may be the current item and its removal would otherwise refill
  // the list.
  const ComPtr<IDataFolder> folder = FolderOf(TreeNodeData(node));
  ComPtr<IDispatch> children;
  OleCheck(folder->get_ChildFolders(children.GetAddressOf()));
  const std::vector<OleVariant> rows = ItemsOf(children.Get());
  const TFlagScope quiet(FSuppress);
  qDeleteAll(node->takeChildren());
  for (const OleVariant& row : rows)
    AddFolderNode(node, row.ArrayGet(0).ToInt(), Q(row.ArrayGet(1).ToWide()));
  node->setChildIndicatorPolicy(rows.empty() ? QTreeWidgetItem::DontShowIndicator
                                             : QTreeWidgetItem::ShowIndicator);
}

// Rebuilds the tree from its root. An empty key shows the whole database under a root with id 0. A
// key names a root folder, which is created from the client's utility folder name and key when the
// database has none. Then the children are loaded, the root is selected, a sink is attached, the
// module list and user actions are filled and the stored tree width is applied. context names the
// step under way, and any failure is raised again with that step and the failure's text.
void TfrmDBWizard::SetRootFolder(const std::u16string& folderKey) {
  std::u16string context;
  try {
    const TWaitScopeW wait(lngInitialization() + u" ...");
    FRootKey = folderKey;
    context = lngPrimaryDatabaseConnection();
    // FSuppress stays set to the end of the try block, so clearing, selecting and expanding the
    // root neither refill the list nor reload the children, which are loaded explicitly below.
    const TFlagScope quiet(FSuppress);
    tvFolders->clear();
    context = lngRetrievingRootFolder();
    auto* root = new QTreeWidgetItem(tvFolders);
    if (!folderKey.empty()) {
      ComPtr<IDispatch> found;
      OleCheck(FDatabase->FindFolder(BStr(folderKey).Get(), found.GetAddressOf()));
      context = lngRootFolderCreation_10272();
      if (!found) {
        BStr name, key;
        OleCheck(FClient->get_UtlFolderName(&name));
        OleCheck(FClient->get_UtlFolderId(&key));
        OleCheck(FDatabase->CreateFolder(name.Get(), key.Get(), found.GetAddressOf()));
      }
      const ComPtr<IDataFolder> folder = As<IDataFolder>(found.Get());
      FRootId = IdOf(*folder);
      root->setText(0, Q(Text(&IDataFolder::get_Name, *folder)));
      root->setData(0, Qt::UserRole, FRootId);
      SetImage(*root, kFolderImage);
    } else {
      FRootId = 0;
      root->setText(0, Q(DatabaseFolder()));
      root->setData(0, Qt::UserRole, 0);
      SetImage(*root, kDatabaseImage);
    }
    context = lngRetrievingChildFolders();
    LoadChildren(root);
    root->setExpanded(true);
    tvFolders->setCurrentItem(root);
    context = lngClientInterfaceConnection();
    ConnectSink();
    context = lngRetrievingTheListOfDocuments();
    FillModuleList(-1);
    // The commands follow the root shown selected, as after a click on it.
    tvFolders->setFocus();
    UpdateActions();
    BuildUserActions();
    if (FClient) {
      ComPtr<IDispatch> storage;
      // The width is optional: without client storage the default sizes stay. A stored width is
      // read with kDefaultTreeWidth as its default.
      if (SUCCEEDED(FClient->get_Storage(storage.GetAddressOf())) && storage) {
        OleVariant width;
        OleCheck(As<IArborData>(storage.Get())
                     ->GetValue(BStr(u"root\\ToolsSettings\\DBWiZard").Get(),
                                BStr(u"TreeSize").Get(), OleVariant(kDefaultTreeWidth),
                                width.Out()));
        // Before the first layout the splitter knows no total width: keep the list's share.
        const QList<int> sizes = FMainSplitter->sizes();
        // Before any layout the sizes are 0 and 0, so the total is 760, and a stored width of 300
        // gives sizes of 300 and 460. A stored width of 800 leaves the list 1 pixel.
        const int total = std::max(sizes.value(0) + sizes.value(1), kDefaultTreeWidth + 520);
        FMainSplitter->setSizes({width.ToInt(), std::max(total - width.ToInt(), 1)});
      }
    }
  } catch (const std::exception& e) {
    throw ExceptionW(
        FormatW(lngDatabaseClientInitializationErrorContext(), {context, DBFailureText(e)}));
  }
}

void TfrmDBWizard::ConnectSink() {
  // Any former sink is let go first, so the window has one sink at a time. The new sink gets this
  // window for its status texts.
  DisconnectSink();
  FSink = MakeComObject<ufDBWizard::TDBClientImpl>(this);
  OleCheck(FDatabase->AddClient(FSink.Get()));
}

void TfrmDBWizard::DisconnectSink() {
  // The sink's errors are written, and it is detached and released before EndOpen. A failing
  // EndOpen raises with the sink already gone.
  if (!FSink) return;
  FSink->WriteErrorFile();
  FSink->Detach();
  FSink = nullptr;
  OleCheck(FDatabase->EndOpen());
}

void TfrmDBWizard::WriteErrorFile() {
  if (FSink) FSink->WriteErrorFile();
}

void TfrmDBWizard::SaveTreeSize() {
  // The timer is stopped so a direct call is not followed by another save. Without a client or
  // storage nothing is saved, and SetValue's result is not checked.
  FTreeSizeTimer->stop();
  if (!FClient) return;
  ComPtr<IDispatch> storage;
  if (FAILED(FClient->get_Storage(storage.GetAddressOf())) || !storage) return;
  if (auto tree = As<IArborData>(storage.Get()))
    tree->SetValue(BStr(u"root\\ToolsSettings\\DBWiZard").Get(), BStr(u"TreeSize").Get(),
                   OleVariant(FMainSplitter->sizes().value(0)));
}

void TfrmDBWizard::SetModuleItem(QTreeWidgetItem& item, IDataModule& module) {
  // Reads every shown value from the module itself. An unknown kind raises in KindImage after the
  // texts are set.
  BStr name;
  OleCheck(module.get_Name(&name));
  LONG size = 0, kind = 0;
  OleCheck(module.get_Size(&size));
  OleCheck(module.get_Kind(&kind));
  DATE created = 0, modified = 0;
  OleCheck(module.get_Created(&created));
  OleCheck(module.get_Modified(&modified));
  item.setText(0, Q(name.Wide()));
  item.setText(1, QString::number(size));
  item.setText(2, QString::fromStdString(DateTimeText(created)));
  item.setText(3, QString::fromStdString(DateTimeText(modified)));
  SetImage(item, KindImage(kind));
}

void TfrmDBWizard::AddModuleItem(const OleVariant& row, qint32 selectId) {
  // A row of the module list holds the id at 0, name at 1, size at 3, created at 4, modified at 5
  // and kind at 6; element 2 is not shown.
  auto* item = new QTreeWidgetItem(
      lvModules, {Q(row.ArrayGet(1).ToWide()), QString::number(row.ArrayGet(3).ToInt()),
                  DateText(row.ArrayGet(4)), DateText(row.ArrayGet(5))});
  const qint32 id = row.ArrayGet(0).ToInt();
  item->setData(0, Qt::UserRole, id);
  SetImage(*item, KindImage(row.ArrayGet(6).ToInt()));
  // Only the row whose id equals selectId becomes current and is scrolled to; callers pass -1 when
  // no row is to be chosen.
  if (id == selectId) {
    lvModules->setCurrentItem(item);
    lvModules->scrollToItem(item);
  }
}

void TfrmDBWizard::FillModuleList(qint32 selectId) {
  // Painting is held during the refill, and TScopeExit turns it back on at every exit, the early
  // return and a raise included.
  lvModules->setUpdatesEnabled(false);
  lvModules->clear();
  const TScopeExit resume([list = lvModules] { list->setUpdatesEnabled(true); });
  // With no current folder, the list stays empty.
  if (!tvFolders->currentItem()) return;
  const ComPtr<IDataFolder> folder = SelectedFolderObject();
  ComPtr<IDispatch> modules;
  OleCheck(folder->get_Modules(modules.GetAddressOf()));
  for (const OleVariant& row : ItemsOf(modules.Get())) AddModuleItem(row, selectId);
  for (int column = 0; column < lvModules->columnCount(); ++column)
    lvModules->resizeColumnToContents(column);
}

void TfrmDBWizard::RevealModule(qint32 moduleId) {
  // RevealFolder fills the list with nothing preselected; the list is refilled here so the module
  // becomes current.
  ComPtr<IDispatch> found;
  OleCheck(FDatabase->ModuleById(moduleId, found.GetAddressOf()));
  ComPtr<IDispatch> folder;
  OleCheck(As<IDataModule>(found.Get())->get_Folder(folder.GetAddressOf()));
  RevealFolder(IdOf(*As<IDataFolder>(folder.Get())));
  FillModuleList(moduleId);
  UpdateActions();
}

void TfrmDBWizard::RevealFolder(qint32 folderId) {
  // Suppose folder 12 has the path 1, 5, 9 and the root is 5: the ids become 9 and 12, the nodes
  // below the root. With root 0 the whole path is kept. A folder outside the root raises, and the
  // root itself just becomes current with its children reloaded.
  const ComPtr<IDataFolder> folder = FolderOf(folderId);
  const qint32 id = IdOf(*folder);
  std::vector<qint32> ids;
  if (id != FRootId) {
    ids = FolderPath(*folder);
    if (FRootId != 0) {
      // Only the folders below the window's root folder are in the tree.
      const auto at = std::find(ids.begin(), ids.end(), FRootId);
      if (at == ids.end()) throw Exception("Node not found");
      ids.erase(ids.begin(), at + 1);
    }
    ids.push_back(id);
  }
  {
    // The nodes change along the path under FSuppress, and the list is filled once afterwards.
    const TFlagScope quiet(FSuppress);
    if (ids.empty()) {
      QTreeWidgetItem* root = tvFolders->topLevelItem(0);
      tvFolders->setCurrentItem(root);
      LoadChildren(root);
    } else {
      FDataRoot.SaveState(tvFolders);
      FDataRoot.SelectPath(ids);
    }
  }
  FillModuleList(-1);
  UpdateActions();
}

// --- commands ------------------------------------------------------------------------------

void TfrmDBWizard::UpdateActions() {
  // Turns each command on or off from the busy state, the focused view and the current node or
  // module. Folder commands need the tree focused. Those that change a folder need a node below
  // the root, since the root has no parent to hold a sibling and is not renamed or deleted. Module
  // commands need the list focused, and Create is offered in both places.
  const bool idle = !FBusy;
  for (QWidget* view : {static_cast<QWidget*>(tvFolders), static_cast<QWidget*>(lvModules),
                        static_cast<QWidget*>(lvSearch), static_cast<QWidget*>(lvExport)})
    view->setEnabled(idle);
  const QTreeWidgetItem* node = tvFolders->currentItem();
  // The tree must have the focus, not just a current node, which is why every focus change reruns
  // this.
  const bool treeFocused = idle && focusWidget() == tvFolders && node;
  const bool belowRoot = treeFocused && node->parent();
  const bool listFocused = idle && focusWidget() == lvModules;
  const bool moduleSelected = listFocused && SelectedModule() >= 0;
  actFind->setEnabled(idle);
  actBackup->setEnabled(idle);
  actRestore->setEnabled(idle);
  actPerformImport->setEnabled(idle);
  actRebuildIndexes->setEnabled(idle);
  actDatabaseAccess->setEnabled(idle && FClient);
  actRefresh->setEnabled(idle);
  actClose->setEnabled(idle);
  actChildFolder->setEnabled(treeFocused);
  actCreate->setEnabled(belowRoot || (listFocused && node));
  actEdit->setEnabled(belowRoot || moduleSelected);
  actDel->setEnabled(belowRoot || moduleSelected);
  actDeleteRecursive->setEnabled(belowRoot);
  actImport->setEnabled(listFocused && node);
  // An image index above 0 means any node but the database root node, which has kDatabaseImage.
  actAddToExport->setEnabled(idle && node && node->data(0, kImageRole).toInt() > 0);
  const bool exportShown = lvExport->isVisible();
  // The panel switch is on while the panel shows, so it can be hidden, or while it has entries, so
  // it can be shown again. An empty hidden panel cannot be shown.
  actExportPanel->setEnabled(idle && (exportShown || lvExport->topLevelItemCount() > 0));
  actPerformExport->setEnabled(idle && exportShown && lvExport->topLevelItemCount() > 0);
  actDeleteFromExport->setEnabled(idle && exportShown && lvExport->currentItem());
  const bool searchShown = lvSearch->isVisible();
  actSearchPanel->setEnabled(idle && (searchShown || lvSearch->topLevelItemCount() > 0));
  actGoToFound->setEnabled(idle && searchShown && lvSearch->currentItem());
}

void TfrmDBWizard::ChildFolder() {
  // The new folder goes under the current folder and its node.
  NewFolder(lngChildFolderCreation_10277(), *SelectedFolderObject(), tvFolders->currentItem());
}

void TfrmDBWizard::NewFolder(const std::u16string& caption, IDataFolder& parent,
                             QTreeWidgetItem* parentNode) {
  std::u16string name;
  ComPtr<IDataFolder> folder;
  // The dialog calls the callback with the chosen name, and the callback makes, names and saves
  // the folder. A false result leaves the tree as it was.
  if (!TfrmDBDirEdit::Execute(caption, Text(&IDataFolder::get_FolderKey, parent), name, u"",
                              [&](const std::u16string& chosen) {
                                ComPtr<IDispatch> created;
                                OleCheck(parent.NewFolder(created.GetAddressOf()));
                                folder = As<IDataFolder>(created.Get());
                                OleCheck(folder->put_Name(BStr(chosen).Get()));
                                OleCheck(folder->Save());
                              }))
    return;
  SelectNewChild(parentNode, IdOf(*folder));
}

void TfrmDBWizard::SelectNewChild(QTreeWidgetItem* parent, qint32 id) {
  // The parent's children come afresh, the new one among them.
  LoadChildren(parent);
  {
    // Expanding under FSuppress keeps itemExpanded from loading the children a second time.
    // Selecting the new node afterwards is not suppressed, so the list follows it.
    const TFlagScope quiet(FSuppress);
    parent->setExpanded(true);
  }
  if (QTreeWidgetItem* node = TTreeDataRoot::FindChildByData(parent, id))
    tvFolders->setCurrentItem(node);
}

void TfrmDBWizard::CreateItem() {
  // With the tree focused, Create makes a sibling of the current folder in its parent; the root
  // has no parent, so nothing is made for it.
  if (focusWidget() == tvFolders) {
    QTreeWidgetItem* node = tvFolders->currentItem();
    if (!node || !node->parent()) return;
    ComPtr<IDispatch> parentObject;
    OleCheck(SelectedFolderObject()->get_Parent(parentObject.GetAddressOf()));
    NewFolder(lngFolderCreation(), *As<IDataFolder>(parentObject.Get()), node->parent());
    return;
  }
  ComPtr<IDispatch> created;
  // Otherwise a new module in the current folder goes to the module editor, which stores it
  // through the callback. A cancelled editor leaves the module unsaved. After OK, the list is
  // refilled with the module selected.
  OleCheck(SelectedFolderObject()->NewModule(created.GetAddressOf()));
  const ComPtr<IDataModule> module = As<IDataModule>(created.Get());
  if (!TfrmDBModuleEdit::EditModule(lngModuleCreation(), FClient.Get(), false, module.Get(),
                                    [&] { OleCheck(module->Save()); }))
    return;
  LONG id = 0;
  OleCheck(module->get_Id(&id));
  FillModuleList(id);
  lvModules->setFocus();
}

void TfrmDBWizard::EditItem() {
  // With the tree focused, Edit renames the current folder (never the root), and the node takes
  // the name the dialog left in name.
  if (focusWidget() == tvFolders) {
    QTreeWidgetItem* node = tvFolders->currentItem();
    if (!node || !node->parent()) return;
    const ComPtr<IDataFolder> folder = SelectedFolderObject();
    std::u16string name = Text(&IDataFolder::get_Name, *folder);
    if (!TfrmDBDirEdit::Execute(lngFolderCreation(), Text(&IDataFolder::get_FolderKey, *folder),
                                name, u"", [&](const std::u16string& chosen) {
                                  OleCheck(folder->put_Name(BStr(chosen).Get()));
                                  OleCheck(folder->Save());
                                }))
      return;
    node->setText(0, Q(name));
    return;
  }
  QTreeWidgetItem* item = lvModules->currentItem();
  if (!item) return;
  ComPtr<IDispatch> found;
  OleCheck(FDatabase->ModuleById(item->data(0, Qt::UserRole).toInt(), found.GetAddressOf()));
  const ComPtr<IDataModule> module = As<IDataModule>(found.Get());
  OleVariant data;
  OleCheck(module->get_Data(data.Out()));
  // Array data is checked against the stored CRC-32 before the editor opens, and a mismatch raises
  // with nothing edited. Data that is not an array skips the check.
  if (data.IsArray()) {
    const std::vector<BYTE> bytes = data.ToBytes();
    LONG crc = 0;
    OleCheck(module->get_Crc(&crc));
    if (UpdateCrc32(0, bytes.data(), bytes.size()) != static_cast<std::uint32_t>(crc))
      throw Exception("CRC");
  }
  if (!TfrmDBModuleEdit::EditModule(lngModuleEditing(), FClient.Get(), false, module.Get(),
                                    [&] { OleCheck(module->Save()); }))
    return;
  // After OK, the row is refreshed from the module.
  SetModuleItem(*item, *module);
}

void TfrmDBWizard::DeleteItem() {
  // With the tree focused, Delete removes the current folder (never the root) after a confirmation
  // that defaults to No.
  if (focusWidget() == tvFolders) {
    QTreeWidgetItem* node = tvFolders->currentItem();
    if (!node || !node->parent()) return;
    const ComPtr<IDataFolder> folder = SelectedFolderObject();
    if (MessageDlgW(
            FormatW(lngDoYouReallyWantToDeleteTheFolder(), {Text(&IDataFolder::get_Name, *folder)}),
            mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
      return;
    DeleteSelectedFolder([&] { OleCheck(folder->Delete()); });
    return;
  }
  QTreeWidgetItem* item = lvModules->currentItem();
  if (!item) return;
  OleVariant info;
  // A module row is looked up through ModuleInfoById. The confirmation's check box widens the
  // delete to every module in the module's folder, which asks once more.
  OleCheck(FDatabase->ModuleInfoById(item->data(0, Qt::UserRole).toInt(), info.Out()));
  const ComPtr<IDataModule> module = As<IDataModule>(info.Dispatch());
  BStr name;
  OleCheck(module->get_Name(&name));
  bool wholeFolder = false;
  if (MessageDlgCheckW(FormatW(lngDoYouReallyWantToDeleteTheModule(), {name.Wide()}),
                       lngDeleteAllDataInTheCurrentFolder(), mtConfirmation,
                       MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), wholeFolder, mbNo) != mrYes)
    return;
  if (!wholeFolder) {
    LONG id = 0;
    OleCheck(module->get_Id(&id));
    OleCheck(FDatabase->DeleteModule(id));
    // A single delete removes only its row; the list is not refilled.
    delete item;
    return;
  }
  ComPtr<IDispatch> folderObject;
  OleCheck(module->get_Folder(folderObject.GetAddressOf()));
  const ComPtr<IDataFolder> folder = As<IDataFolder>(folderObject.Get());
  if (MessageDlgW(FormatW(lngAllDataInTheFolderWillBeLostDoYouReally(),
                          {Text(&IDataFolder::get_Name, *folder)}),
                  mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  const TWaitScopeW wait(lngDeleting_10009() + u" ...");
  ComPtr<IDispatch> modules;
  OleCheck(folder->get_Modules(modules.GetAddressOf()));
  // Modules are deleted one by one. A failure raises with the modules before it already deleted
  // and the list not cleared.
  for (const OleVariant& row : ItemsOf(modules.Get()))
    OleCheck(FDatabase->DeleteModule(row.ArrayGet(0).ToInt()));
  lvModules->clear();
}

namespace {

// Deletes depth first: the folder's modules, then each child's tree, then the folder itself, so
// each folder is empty when it is deleted. The child list is read before any child is deleted.
void DeleteFolderTree(IDatabase& database, IDataFolder& folder) {
  ComPtr<IDispatch> modules;
  OleCheck(folder.get_Modules(modules.GetAddressOf()));
  for (const OleVariant& row : ItemsOf(modules.Get()))
    OleCheck(database.DeleteModule(row.ArrayGet(0).ToInt()));
  ComPtr<IDispatch> children;
  OleCheck(folder.get_ChildFolders(children.GetAddressOf()));
  for (const OleVariant& row : ItemsOf(children.Get())) {
    ComPtr<IDispatch> child;
    OleCheck(database.FolderById(row.ArrayGet(0).ToInt(), child.GetAddressOf()));
    DeleteFolderTree(database, *As<IDataFolder>(child.Get()));
  }
  OleCheck(folder.Delete());
}

}  // namespace

void TfrmDBWizard::DeleteRecursive() {
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node || !node->parent()) return;
  const ComPtr<IDataFolder> folder = SelectedFolderObject();
  const std::u16string name = Text(&IDataFolder::get_Name, *folder);
  // Both questions default to No, and No to either one stops the delete.
  for (const std::u16string& question :
       {lngDoYouWantToDeleteFolderWithAllDocuments(), lngDoYouConfirmTheFolderDeletion()})
    if (MessageDlgW(FormatW(question, {name}), mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo),
                    mbNo) != mrYes)
      return;
  DeleteSelectedFolder([&] {
    const TWaitScopeW wait(lngDeleting_10009() + u"...");
    DeleteFolderTree(*FDatabase, *folder);
  });
}

std::vector<TExportEntry> TfrmDBWizard::ExportEntries() const {
  std::vector<TExportEntry> entries;
  for (int i = 0; i < lvExport->topLevelItemCount(); ++i) {
    const qint32 id = lvExport->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    // Pairs each listed folder with its ancestor ids; the whole database (id 0) has none.
    entries.push_back({id, id == 0 ? std::vector<qint32>{} : FolderPath(*FolderOf(id))});
  }
  return entries;
}

void TfrmDBWizard::DeleteSelectedFolder(const std::function<void()>& remove) {
  QTreeWidgetItem* node = tvFolders->currentItem();
  // Read before they go: the listed folders below it leave the database with it.
  const std::vector<int> listed = ExportEntriesWithin(ExportEntries(), TreeNodeData(node));
  // The folder goes first, so a raise leaves the tree and the export list as they were.
  remove();
  // Entries go from the highest index down, so the indices still to remove stay valid: for 1 and
  // 3, entry 3 goes first.
  for (auto index = listed.rbegin(); index != listed.rend(); ++index)
    delete lvExport->takeTopLevelItem(*index);
  delete node;
  FillModuleList(-1);
  UpdateActions();
}

void TfrmDBWizard::ImportFiles() {
  // The current folder is needed before the file dialog opens; without one, the command raises.
  const ComPtr<IDataFolder> folder = SelectedFolderObject();
  const QStringList files = ChooseFiles(lngFileImport(), QString(), true);
  if (files.isEmpty()) return;
  const TWaitScopeW wait(lngImportInProgress());
  // Each file becomes a module named after the file without its directory. It is saved before its
  // row is added and made current, and events are processed between files. A failing file raises
  // and stops the import, and the files before it are kept.
  for (const QString& file : files) {
    // The file is read here and its bytes go to the server, which may be on another computer.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file.toStdString());
    ComPtr<IDispatch> created;
    OleCheck(folder->NewModule(created.GetAddressOf()));
    const ComPtr<IDataModule> module = As<IDataModule>(created.Get());
    OleCheck(module->put_Name(BStr(W(QFileInfo(file).fileName())).Get()));
    OleCheck(module->put_Data(OleVariant::FromBytes(bytes.data(), bytes.size())));
    OleCheck(module->Save());
    LONG id = 0;
    OleCheck(module->get_Id(&id));
    auto* item = new QTreeWidgetItem(lvModules);
    item->setData(0, Qt::UserRole, id);
    SetModuleItem(*item, *module);
    lvModules->setCurrentItem(item);
    QCoreApplication::processEvents();
  }
}

QStringList TfrmDBWizard::ChooseFiles(const std::u16string& title, const QString& filter,
                                      bool several) {
  // Uses Qt's own dialog, not the platform's; cancelling gives an empty list.
  QFileDialog dialog(this, Q(title), QString(), filter);
  dialog.setObjectName(QStringLiteral("OD"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

QString TfrmDBWizard::ChooseSaveFile(const std::u16string& title, const QString& filter,
                                     const QString& suffix, const QString& proposed) {
  QFileDialog dialog(this, Q(title), QString(), filter);
  dialog.setObjectName(QStringLiteral("SD"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Choosing an existing file asks before it is overwritten.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  // The suffix is added when the typed name has none, and the proposed name is preselected.
  // Cancelling gives an empty string.
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

namespace {

// The stream of a server's data result.
ComPtr<IStream> ResultStream(IDispatch* result) {
  ComPtr<IUnknown> unknown;
  OleCheck(As<IDataResult>(result)->get_Stream(unknown.GetAddressOf()));
  // The result's stream comes as IUnknown; a result without a stream raises.
  const ComPtr<IStream> stream = As<IStream>(unknown.Get());
  if (!stream) throw Exception("The server handed out no data");
  return stream;
}

// A server's data result (a backup, a package) written into a file of this computer: by the
// server, which writes it as the storage generation's backups and packages are written (refused
// while a session holds the file or SQLite's files lie beside it, read back before it succeeds),
// or, where the server offers no such writing, copied from the result's stream.
void SaveResult(IDispatch* result, const QString& file) {
  ComPtr<IDataResultFile> byServer;
  if (SUCCEEDED(result->QueryInterface(IidOf<IDataResultFile>(), byServer.AsOut())) && byServer) {
    OleCheck(byServer->SaveToFile(BStr(file.toStdU16String()).Get()));
    return;
  }
  // The copy gets a callback that runs the event loop, so the window keeps painting while the file
  // is written.
  CopyStreamToFile(*ResultStream(result), file.toStdString(),
                   [] { QCoreApplication::processEvents(); });
}

// A file of this computer as a stream for the server.
ComPtr<IStream> FileStream(const QString& file) {
  ComPtr<IStream> stream;
  // Opens the file read-only; a file that cannot be opened raises.
  OleCheck(SHCreateStreamOnFileW(reinterpret_cast<LPCWSTR>(file.utf16()), STGM_READ,
                                 stream.GetAddressOf()));
  return stream;
}

}  // namespace

void TfrmDBWizard::BackupDatabase() {
  // The file is chosen before the server starts. The window is busy only while the backup is made
  // and saved, and the message comes after the commands are back on.
  const QString file =
      ChooseSaveFile(lngDatabaseBackup_10288(), QString(), QStringLiteral("bkf"), BackupFileName());
  if (file.isEmpty()) return;
  {
    const TBusy busy(*this);
    ComPtr<IDispatch> result;
    OleCheck(FDatabase->Backup(result.GetAddressOf()));
    SetStatus(Q(lngFileRetrieval()));
    SaveResult(result.Get(), file);
    SetStatus(QString());
  }
  MessageDlgW(FormatW(lngBackupCompleteBackupFileHasBeenSaved(), {W(file)}), mtInformation,
              MsgDlgBtn(mbOK), mbOK);
  WriteErrorFile();
}

void TfrmDBWizard::RestoreDatabase() {
  const QString file = ChooseFiles(lngRestoreDatabaseFromBackup(), QString(), false).value(0);
  if (file.isEmpty()) return;
  // The folder is read before the restore, for both the confirmation and the report.
  const std::u16string database = DatabaseFolder();
  if (!ConfirmRestore(database, file)) return;
  LoadFile(file, &IDatabase::Restore);
  ReportRestored(database, file);
}

ComPtr<IDatabaseSettings> TfrmDBWizard::Settings() const { return DatabaseSettingsOf(*FDatabase); }

std::u16string TfrmDBWizard::DatabaseFolder() const { return DatabaseFolderOf(*FDatabase); }

void TfrmDBWizard::ForgetTheFormerDatabase() {
  // Their ids name folders and modules of the database that was open, or of what it held before
  // a restore: in this one the same ids are other folders, or none.
  lvExport->clear();
  lvSearch->clear();
  UpdateActions();
}

void TfrmDBWizard::LoadFile(const QString& file, HRESULT (IDatabase::*load)(IUnknown*)) {
  {
    const TBusy busy(*this);
    // load is IDatabase::Restore or IDatabase::ImportFile; either gets the file as a read-only
    // stream while the window is busy.
    OleCheck((FDatabase.Get()->*load)(FileStream(file).Get()));
  }
  // A restore replaces the whole database.
  if (load == &IDatabase::Restore) ForgetTheFormerDatabase();
  // The tree is rebuilt from the same root key, which also attaches a new sink. An import leaves
  // the export and search lists as they were.
  SetRootFolder(FRootKey);
  WriteErrorFile();
}

void TfrmDBWizard::Find() {
  // The search starts from the current folder, or 0 (the whole database) when there is none, and
  // the dialog's Browse stays under the window's root.
  FFindData.Folder = SelectedFolder().value_or(0);
  if (!TfrmDBSearch::Execute(FDatabase.Get(), FFindData, FRootId)) return;
  // The panel is shown before the search so the results appear in it.
  ShowPanel(lvSearch, actSearchPanel, true);
  const TWaitScopeW wait(lngSearchInProgress_10292());
  // TBusy is made after the wait scope and therefore ends before it.
  const TBusy busy(*this);
  const ComPtr<IVBCollection> criteria = FindDataToCollection(FFindData);
  ComPtr<IDispatch> found;
  OleCheck(
      FDatabase->Search(OleVariant(static_cast<IDispatch*>(criteria.Get())), found.GetAddressOf()));
  lvSearch->clear();
  // Result rows have the module list's layout: the id at 0, the name at 1, the size at 3 and the
  // dates at 4 and 5.
  for (const OleVariant& row : ItemsOf(found.Get())) {
    auto* item = new QTreeWidgetItem(
        lvSearch, {Q(row.ArrayGet(1).ToWide()), QString::number(row.ArrayGet(3).ToInt()),
                   DateText(row.ArrayGet(4)), DateText(row.ArrayGet(5))});
    item->setData(0, Qt::UserRole, row.ArrayGet(0).ToInt());
  }
  for (int column = 0; column < lvSearch->columnCount(); ++column)
    lvSearch->resizeColumnToContents(column);
  // The first result becomes current, so Go to found is offered at once.
  if (lvSearch->topLevelItemCount() > 0) lvSearch->setCurrentItem(lvSearch->topLevelItem(0));
}

void TfrmDBWizard::GoToFound() {
  // The export list is used when it has the focus, otherwise the search list. A search row names a
  // module and an export row names a folder.
  QTreeWidget* list = focusWidget() == lvExport ? lvExport : lvSearch;
  const QTreeWidgetItem* item = list->currentItem();
  if (!item) return;
  if (list == lvSearch)
    RevealModule(item->data(0, Qt::UserRole).toInt());
  else
    RevealFolder(item->data(0, Qt::UserRole).toInt());
}

void TfrmDBWizard::ShowPanel(QWidget* panel, QAction* action, bool show) {
  // The action's check mark follows the panel.
  action->setChecked(show);
  if (show) {
    // A panel being shown goes above the other bottom panel.
    FBottomSplitter->insertWidget(1, panel);
  }
  panel->setVisible(show);
  UpdateActions();
}

void TfrmDBWizard::ToggleSearchPanel() {
  ShowPanel(lvSearch, actSearchPanel, !lvSearch->isVisible());
}
void TfrmDBWizard::ToggleExportPanel() {
  ShowPanel(lvExport, actExportPanel, !lvExport->isVisible());
}

void TfrmDBWizard::AddToExportList() {
  // The current folder is read from the server, and its parent there decides which case applies.
  QTreeWidgetItem* node = tvFolders->currentItem();
  if (!node) return;
  const ComPtr<IDataFolder> folder = SelectedFolderObject();
  const qint32 id = IdOf(*folder);
  ComPtr<IDispatch> parent;
  OleCheck(folder->get_Parent(parent.GetAddressOf()));
  const auto add = [&] {
    auto* entry = new QTreeWidgetItem(lvExport, {Q(Text(&IDataFolder::get_FullName, *folder))});
    entry->setData(0, Qt::UserRole, id);
    SetImage(*entry, node->data(0, kImageRole).toInt());
    lvExport->setCurrentItem(entry);
  };
  // A folder with no parent is the top of the database and covers everything, so it replaces every
  // entry.
  if (!parent) {
    lvExport->clear();
    add();
  } else {
    // Otherwise the folder is covered when it, the whole database (0) or one of its ancestors is
    // already listed, and that entry is then shown instead. If it is not covered, entries below
    // the folder are removed before it is added. With 9 and 12 listed and 12 under 5, adding 5
    // removes 12, keeps 9 and adds 5.
    const std::vector<qint32> above = FolderPath(*folder);
    QTreeWidgetItem* covering = nullptr;
    for (int i = 0; i < lvExport->topLevelItemCount() && !covering; ++i) {
      const qint32 listed = lvExport->topLevelItem(i)->data(0, Qt::UserRole).toInt();
      if (listed == id || listed == 0 ||
          std::find(above.begin(), above.end(), listed) != above.end())
        covering = lvExport->topLevelItem(i);
    }
    if (covering) {
      lvExport->setCurrentItem(covering);
      lvExport->setFocus();
    } else {
      // The loop runs from the end down, so removing an entry does not shift the ones still to
      // check.
      for (int i = lvExport->topLevelItemCount() - 1; i >= 0; --i) {
        const std::vector<qint32> path =
            FolderPath(*FolderOf(lvExport->topLevelItem(i)->data(0, Qt::UserRole).toInt()));
        if (std::find(path.begin(), path.end(), id) != path.end())
          delete lvExport->takeTopLevelItem(i);
      }
      add();
      lvExport->setFocus();
    }
  }
  ShowPanel(lvExport, actExportPanel, true);
}

void TfrmDBWizard::DeleteFromExportList() {
  // With no current entry, nothing is deleted.
  delete lvExport->currentItem();
  UpdateActions();
}

void TfrmDBWizard::PerformExport() {
  // The busy state is held in an optional so it can end before the final message; every early
  // return ends it too.
  std::optional<TBusy> busy(std::in_place, *this);
  const ComPtr<IVBCollection> ids = CoVBCollection::Create();
  QStringList names;
  for (int i = 0; i < lvExport->topLevelItemCount(); ++i) {
    const qint32 id = lvExport->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    OleCheck(ids->Add(OleVariant(id)));
    // Every listed folder is looked up here; a folder the database does not have raises before the
    // file dialog opens.
    names << Q(Text(&IDataFolder::get_Name, *FolderOf(id)));
  }
  // With no entries there is nothing to export.
  if (names.isEmpty()) return;
  const QString file = ChooseSaveFile(lngExport_10337(),
                                      QStringLiteral("Resource export file (*.ksr);;Any file (*)"),
                                      QStringLiteral("ksr"), names.join(QLatin1Char('_')) + ".ksr");
  if (file.isEmpty()) return;
  ComPtr<IDispatch> result;
  OleCheck(FDatabase->ExportFolders(OleVariant(static_cast<IDispatch*>(ids.Get())),
                                    result.GetAddressOf()));
  SetStatus(Q(lngFileRetrieval()));
  SaveResult(result.Get(), file);
  SetStatus(QString());
  busy.reset();
  WriteErrorFile();
  MessageDlgW(FormatW(lngExportCompleteExportFileHasBeenSaved(), {W(file)}), mtInformation,
              MsgDlgBtn(mbOK), mbOK);
}

void TfrmDBWizard::PerformImport() {
  const QString file =
      ChooseFiles(lngImport_10296(), QStringLiteral("Kestrel resource file (*.ksr)"), false)
          .value(0);
  if (!file.isEmpty()) LoadFile(file, &IDatabase::ImportFile);
}

void TfrmDBWizard::DatabaseAccess() {
  if (!FClient) return;
  const ComPtr<IDatabaseSettings> settings = Settings();
  // The shown folder is read before the settings dialog can change it, so a switch can be told
  // apart from staying on the same database.
  const std::u16string shownFolder = DatabaseFolder();
  bool restored = false;
  const bool accepted = TfrmDBConfig::Execute(*FClient, FDatabase.Get(), settings.Get(), &restored);
  // A restore made inside the dialog replaces the database's content, and accepting a different
  // database replaces the database. Either clears the lists, and either rebuilds the tree.
  if (restored) ForgetTheFormerDatabase();
  if (accepted && OpenChosenDatabase(*settings, shownFolder)) ForgetTheFormerDatabase();
  if (accepted || restored) SetRootFolder(FRootKey);
}

bool TfrmDBWizard::OpenChosenDatabase(IDatabaseSettings& shownSettings,
                                      const std::u16string& shownFolder) {
  // Compares the host the client now names with the host the window shows. A different host means
  // another server, so its database is fetched through a new server object on that host, whatever
  // the folder.
  const std::u16string shownHost = FServerHost;
  const auto chosenHost = [this] {
    return ClientText(*FClient, &IDBClientClient::get_DBServerHost);
  };
  const std::u16string host = chosenHost();
  // A server on another computer holds another database, whatever the folder.
  ComPtr<KsDataServerLib::IKsDataServerObject> server;
  ComPtr<IDatabase> database = FDatabase;
  if (host != shownHost) {
    server = KsDataServerLib::CoKsDataServerObject::CreateOn(host);
    database = nullptr;
    OleCheck(server->get_Database(database.GetAddressOf()));
  }
  // SwitchDatabase gets both names and three callbacks. Reopen opens the chosen database, PointAt
  // puts the client's host and the settings' folder back to the shown ones, and Keep applies the
  // settings. On a true result, DatabaseAccess clears the export and search lists.
  return SwitchDatabase(DatabaseName(shownHost, shownFolder),
                        DatabaseName(host, DatabaseFolderOf(*database)),
                        {.Reopen =
                             [&] {
                               // The client's host is read again when Reopen runs. If it still
                               // differs from the window's host, the new database is opened and
                               // taken over; otherwise the current database is closed and opened
                               // again.
                               if (chosenHost() != FServerHost) {
                                 OleCheck(database->Open());
                                 UseDatabase(server, database, host);
                                 return;
                               }
                               OleCheck(FDatabase->Close());
                               OleCheck(FDatabase->Open());
                             },
                         .PointAt =
                             [&](const std::u16string&) {
                               OleCheck(FClient->put_DBServerHost(BStr(shownHost).Get()));
                               OleCheck(shownSettings.put_DatabaseFolder(BStr(shownFolder).Get()));
                             },
                         .Keep = [this] { OleCheck(Settings()->Apply()); }});
}

void TfrmDBWizard::UseDatabase(ComPtr<KsDataServerLib::IKsDataServerObject> server,
                               ComPtr<IDatabase> database, const std::u16string& host) {
  // The sink hears the former database; setting the root folder adds one to this. The former
  // database is only let go: the host's client object may still hold it open.
  DisconnectSink();
  FServer = std::move(server);
  FDatabase = std::move(database);
  FServerHost = host;
}

void TfrmDBWizard::RebuildIndexes() {
  // The question defaults to No, and the window stays busy for the whole rebuild.
  if (MessageDlgW(lngDoYouWantToReduildIndexesOfTheDatabase(), mtConfirmation,
                  MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  const TBusy busy(*this);
  OleCheck(FDatabase->Reindex());
}

void TfrmDBWizard::Refresh() {
  // The current folder and module are remembered by id before the tree is emptied; no current
  // folder gives -1.
  const qint32 folderId = SelectedFolder().value_or(-1);
  const qint32 moduleId = SelectedModule();
  {
    const TFlagScope quiet(FSuppress);
    // The expanded state is saved, the root's children are dropped and the state is restored, all
    // under FSuppress.
    FDataRoot.SaveState(tvFolders);
    QTreeWidgetItem* root = tvFolders->topLevelItem(0);
    if (root) {
      qDeleteAll(root->takeChildren());
      FDataRoot.RestoreState();
    }
  }
  // The module is revealed first, then the folder. The database root (id 0) and an empty selection
  // fall through to a plain refill of the list.
  if (moduleId > 0)
    RevealModule(moduleId);
  else if (folderId > 0)
    RevealFolder(folderId);
  else
    FillModuleList(-1);
}

void TfrmDBWizard::CloseWindow() {
  // Asks the client to close the window; without a client the command does nothing.
  if (FClient) OleCheck(FClient->Close());
}

void TfrmDBWizard::BuildUserActions() {
  // The menu is rebuilt from the client's current actions: one entry per action, carrying its id,
  // then a separator and the editor entry. Without a client or actions, the menu stays empty.
  miUserActions->clear();
  if (!FClient) return;
  ComPtr<IDispatch> actions;
  if (FAILED(FClient->get_UserActions(actions.GetAddressOf())) || !actions) return;
  const ComPtr<IUserTests> tests = As<IUserTests>(actions.Get());
  LONG count = 0;
  OleCheck(tests->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUserTest> test;
    OleCheck(tests->get_Items(i, test.GetAddressOf()));
    BStr name;
    OleCheck(test->get_Name(&name));
    LONG id = 0;
    OleCheck(test->get_Id(&id));
    QAction* item = miUserActions->addAction(Q(name.Wide()));
    connect(item, &QAction::triggered, this,
            [this, id] { Guarded([this, id] { RunUserAction(id); }); });
  }
  miUserActions->addSeparator();
  miUserActions->addAction(actEditUserActions);
}

void TfrmDBWizard::RunUserAction(qint32 actionId) {
  // The action is looked up again by id when it runs, so an action removed meanwhile raises.
  // Without a client, actions or a script engine, nothing runs.
  if (!FClient) return;
  ComPtr<IDispatch> actions, engineObject;
  OleCheck(FClient->get_UserActions(actions.GetAddressOf()));
  OleCheck(FClient->get_ScriptEngine(engineObject.GetAddressOf()));
  if (!actions || !engineObject) return;
  ComPtr<IUserTest> action;
  OleCheck(As<IUserTests>(actions.Get())->ById(actionId, action.GetAddressOf()));
  if (!action) throw Exception("User Action " + std::to_string(actionId) + " does not exist");
  LONG scriptId = 0;
  OleCheck(action->get_ScriptId(&scriptId));
  const TBusy busy(*this);
  // Without a selected module the action gets Null.
  const qint32 module = SelectedModule();
  OleVariant result;
  OleCheck(As<IKsScriptEngine>(engineObject.Get())
               ->ExecuteScriptExt(scriptId, module >= 0 ? OleVariant(module) : OleVariant::Null(),
                                  result.Out()));
}

// --- dragging ------------------------------------------------------------------------------

void TfrmDBWizard::DropFolder(QTreeWidgetItem* source, QTreeWidgetItem* target) {
  // The drop is checked again against the same rule the drag used.
  if (!TTreeDataRoot::CanDropNode(source, target)) return;
  const ComPtr<IDataFolder> folder = FolderOf(TreeNodeData(source));
  const ComPtr<IDataFolder> destination = FolderOf(TreeNodeData(target));
  // The folder is moved and saved on the server before the tree changes.
  OleCheck(folder->MoveTo(destination.Get()));
  OleCheck(folder->Save());
  // The id is read before the node is deleted. The node goes under FSuppress since it may be the
  // current item, and the target's children are then reloaded with the moved folder selected.
  const qint32 id = TreeNodeData(source);
  {
    const TFlagScope quiet(FSuppress);
    delete source;
  }
  // The target's children come afresh, the moved folder among them.
  SelectNewChild(target, id);
}

void TfrmDBWizard::DropModule(QTreeWidgetItem* target) {
  QTreeWidgetItem* item = lvModules->currentItem();
  // The dragged module is the list's current row. A drop outside the tree, or onto the current
  // folder that already holds the module, does nothing.
  if (!item || !target || target == tvFolders->currentItem()) return;
  const ComPtr<IDataFolder> destination = FolderOf(TreeNodeData(target));
  ComPtr<IDispatch> found;
  OleCheck(FDatabase->ModuleById(item->data(0, Qt::UserRole).toInt(), found.GetAddressOf()));
  const ComPtr<IDataModule> module = As<IDataModule>(found.Get());
  OleCheck(module->MoveTo(destination.Get()));
  OleCheck(module->Save());
  // The module has left the shown folder, so only its row goes.
  delete item;
}

bool TfrmDBWizard::eventFilter(QObject* watched, QEvent* event) {
  // Only drag moves and drops over the tree's viewport are handled, and not while busy; everything
  // else goes to the base class.
  if (watched != tvFolders->viewport() || FBusy) return TAncCommonForm::eventFilter(watched, event);
  if (event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
    return TAncCommonForm::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);
  QTreeWidgetItem* target = tvFolders->itemAt(drop->position().toPoint());
  const bool fromTree = drop->source() == tvFolders;
  // A tree node may go wherever CanDropNode allows. A module from the list may go to any folder
  // except the current one. Drops from anywhere else are refused.
  const bool allowed =
      target && (fromTree ? TTreeDataRoot::CanDropNode(tvFolders->currentItem(), target)
                          : drop->source() == lvModules && target != tvFolders->currentItem());
  // During the drag, the answer only sets the cursor and whether a drop may follow.
  if (event->type() == QEvent::DragMove) {
    if (allowed)
      drop->acceptProposedAction();
    else
      drop->ignore();
    return true;
  }
  // The window moves the node itself; the view's own move does not run.
  drop->setDropAction(Qt::IgnoreAction);
  drop->accept();
  // An allowed drop runs through Guarded; either way the event is consumed.
  if (allowed)
    Guarded([&] {
      if (fromTree)
        DropFolder(tvFolders->currentItem(), target);
      else
        DropModule(target);
    });
  return true;
}
