/*
 * Edits a defect list for a host that is reached through IDefectEditClient, in a Qt window with a
 * toolbar, a table and a status bar. The window keeps the list object in FListObject and the
 * TDefectList behind it in FModel. A table model holds rows that point at that list's items, so
 * every change to the list goes through TakeList, FillTree or ChangeRows, and no row outlives its
 * item. Each command runs inside Guarded, which turns an exception into an error box and then
 * calls UpdateActions; that method sets which commands are enabled and refreshes the status bar.
 * Lock/Unlock and BeginRun/EndRun turn commands off while a test or a host action runs, and a file
 * or list offered during a lock waits in FPendingFile/FPendingList until Unlock. Host-defined
 * actions are read again after each new, opened or shown list, and RunAction gives them the list
 * together with the current record or the checked records.
 */
#include "tools/defects/ufDefectsWizard.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "common/ExceptionW.h"
#include "common/HtmlRepClasses.h"
#include "common/ssActions.h"
#include "common/ssDesktop.h"
#include "common/ssDlgExtW.h"
#include "common/ssFileDialogs.h"
#include "common/ssFileFilters.h"
#include "common/ssFormat.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/ScopeExit.h"
#include "tools/defects/uDefListImplNew.h"
#include "tools/defects/uElidedPanel.h"
#include "tools/defects/uSizeBasedTables.h"
#include "tools/defects/uTextReportLines.h"
#include "tools/defects/ufDefListNew.h"
#include "tools/defects/ufDefSelectHeads.h"
#include "tools/defects/ufDefectInflate.h"
#include "tools/defects/ufDefectsEditCHS.h"
#include "tools/defects/ufDefectsEditKernel.h"
#include "tools/defects/ufSelCyl.h"
#include "tools/defects/ufSelLBA.h"
#include "tools/foundation/uUnkeptText.h"

namespace fs = std::filesystem;

namespace {

// Reads one VARIANT_BOOL property of the client through a member-function pointer. A failing
// HRESULT throws through OleCheck, and any nonzero value counts as true, not just VARIANT_TRUE.
bool ClientFlag(HRESULT (IDefectEditClient::*getter)(VARIANT_BOOL*), IDefectEditClient* client) {
  VARIANT_BOOL value = VARIANT_FALSE;
  OleCheck((client->*getter)(&value));
  return value != VARIANT_FALSE;
}

// The list object gives the address of its TDefectList as a 64-bit integer through get_Internal,
// and the address is cast back to a pointer here. A zero address throws, so callers may
// dereference the result without checking it.
TDefectList* ModelOf(IKsDefectList* list) {
  LONGLONG address = 0;
  OleCheck(list->get_Internal(&address));
  auto* model = reinterpret_cast<TDefectList*>(static_cast<std::intptr_t>(address));
  if (!model) throw Exception("The defect list object gives no list");
  return model;
}

// DLK_CHS maps to the physical CHS view and DLK_BYTE_FROM_INDEX to its own view. Every other kind,
// including DLK_LBA, falls back to the LBA view.
int ModeOfKind(LONG kind) {
  return kind == DLK_CHS ? vmPCHS : kind == DLK_BYTE_FROM_INDEX ? vmByteFromIndex : vmLBA;
}

// Builds the caption of a wait scope: "Loading" becomes "Loading ...".
std::u16string WithEllipsis(const std::u16string& text) { return text + u" ..."; }

// Attributes that make two lists alike: the same count, and position by position the same
// name (letter case counting) and type code.
bool SameAttributes(const TDefectList& a, const TDefectList& b) {
  // The counts are compared first, so GetItem(i) in the loop never reads past the end of b's
  // attributes.
  if (a.Attribs().Count() != b.Attribs().Count()) return false;
  for (int i = 0; i < a.Attribs().Count(); ++i) {
    const TDefectListAttr& left = *a.Attribs().GetItem(i);
    const TDefectListAttr& right = *b.Attribs().GetItem(i);
    if (left.Name != right.Name || left.AttrType != right.AttrType) return false;
  }
  return true;
}

// Gives the host and the kernel edit dialog an IDefectListItem for the item of a row, as Edit, Add
// and RunAction need.
ComPtr<IDefectListItem> ItemObject(TDefectListItem& item) {
  return ComPtr<IDefectListItem>(MakeComObject<TDefectListItemImpl>(item));
}

// Keeps the table busy ("Wait..." in every cell) while a host may change the list.
class TBusyScope {
 public:
  // BeginBusy runs in the constructor and EndBusy in the destructor, so the table leaves its busy
  // state even when a host call throws. Copying is deleted, so each BeginBusy gets exactly one
  // EndBusy.
  explicit TBusyScope(TDefectsTableModel& model) : FModel(model) { FModel.BeginBusy(); }
  ~TBusyScope() { FModel.EndBusy(); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TDefectsTableModel& FModel;
};

// Name of the dynamic property that holds a host action's id on its QAction. ClearHostActionMenus
// and RunAction read the id back from it.
constexpr const char* kTagProperty = "tag";
// Button sets for the confirmation boxes: Yes/No for the delete and open-file questions, and
// Yes/No/Cancel for the save question in CheckSave.
constexpr TMsgDlgButtons kYesNo = MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo);
constexpr TMsgDlgButtons kYesNoCancel = kYesNo | MsgDlgBtn(mbCancel);

}  // namespace

// The client's capability flags are read once here and stay fixed for the life of the window. The
// window starts with no list, showing the empty page.
TfrmDefectsWizardNew::TfrmDefectsWizardNew(IDefectEditClient* client, QWidget* parent)
    : TAncCommonWForm(parent), FClient(client) {
  // Every later call goes through FClient, so a null client is refused before any flag is read.
  if (!client) throw Exception("The defects editor needs a client");
  setObjectName(QStringLiteral("frmDefectsWizardNew"));
  // Closing the window deletes it, which runs the destructor and detaches the table from the list.
  setAttribute(Qt::WA_DeleteOnClose);
  FUtilityDefectEdit = ClientFlag(&IDefectEditClient::get_UtilityDefectEdit, client);
  FTrackDefectsSupport = ClientFlag(&IDefectEditClient::get_TrackDefectsSupport, client);
  FCHSSupported = ClientFlag(&IDefectEditClient::get_CHSSupported, client);
  FByteFromIndexSupported = ClientFlag(&IDefectEditClient::get_ByteFromIndexSupported, client);
  BuildWindow();
  // This flag only decides whether Convert to CHS is visible at all. UpdateActions reads the flag
  // again on each refresh to decide whether the command is enabled.
  const bool toCHS = ClientFlag(&IDefectEditClient::get_LBAToCHSSupport, client);
  actConvertToCHS->setVisible(toCHS);
  SetViewMode(vmNone);
  UpdateActions();
  // This runs after UpdateActions, so with support present the command starts enabled; the next
  // UpdateActions computes its state again.
  actConvertToCHS->setEnabled(toCHS);
}

TfrmDefectsWizardNew::~TfrmDefectsWizardNew() {
  // The table's rows refer to the list's items: the model lets go of them first.
  FTableModel->SetList(nullptr, vmNone);
}

// Creates every widget and action once, and the order matters because later steps use earlier
// objects. The actions must exist before the toolbar and the menus, the table model before the
// view, and FpmForm before the hex/decimal entries. FalForm and FalUtility are plain QObjects that
// parent actions: FalUtility collects the host actions, so they can be found and deleted as its
// direct children.
void TfrmDefectsWizardNew::BuildWindow() {
  FalForm = new QObject(this);
  FalForm->setObjectName(QStringLiteral("alForm"));
  FalUtility = new QObject(this);
  FalUtility->setObjectName(QStringLiteral("alUtility"));

  // Each command action runs through Guarded, so an exception from any of them ends in an error
  // box and a refresh of the command states instead of reaching Qt's event loop.
  AddActions(
      *FalForm,
      {.Tips = TActionTips::ToolAndStatus,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actNew", Q(lngCreateANewDefectList()), QKeySequence(), QStyle::SP_FileIcon,
           [this] { New(); }, &actNew},
          {"actOpen", Q(lngOpenDefectList()), QKeySequence(), QStyle::SP_DialogOpenButton,
           [this] { Open(); }, &actOpen},
          {"actSave", Q(lngSaveDefectList()), QKeySequence(), QStyle::SP_DialogSaveButton,
           [this] { Save(); }, &actSave},
          {"actSaveAs", Q(lngSaveDefectListAs()), QKeySequence(), QStyle::SP_DriveFDIcon,
           [this] { SaveAs(); }, &actSaveAs},
          {"actExport", Q(lngSaveDefectListAsText()), QKeySequence(),
           QStyle::SP_FileDialogDetailedView, [this] { Export(); }, &actExport},
          {"actPrint", Q(lngPreviewReport()), QKeySequence(), QStyle::SP_FileDialogContentsView,
           [this] { Print(); }, &actPrint},
          {"actAddList", Q(lngAddADefectList()), QKeySequence(), QStyle::SP_FileDialogNewFolder,
           [this] { AddList(); }, &actAddList},
          {"actConvertToCHS", Q(lngConvertToCHS()), QKeySequence(), QStyle::SP_BrowserReload,
           [this] { ConvertToCHS(); }, &actConvertToCHS},
          {"actAdd", Q(lngAdd()), QKeySequence(), kNoActionIcon, [this] { Add(); }, &actAdd},
          {"actEdit", Q(lngEdit_10015()), QKeySequence(), kNoActionIcon, [this] { Edit(); },
           &actEdit},
          {"actDel", Q(lngDel()), QKeySequence(), QStyle::SP_TrashIcon, [this] { Del(); }, &actDel},
          {"actClose", Q(lngClose_10003()), QKeySequence(), QStyle::SP_DialogCloseButton,
           [this] { CloseEditor(); }, &actClose},
          {"actStop", Q(lngBreak()), QKeySequence(), QStyle::SP_BrowserStop, [this] { Break(); },
           &actStop},
          {"actSelUnsel", Q(lngToggleSelection()), QKeySequence(), kNoActionIcon,
           [this] { ToggleSelection(); }, &actSelUnsel},
          {"actSelAll", Q(lngSelectAll()), QKeySequence(), kNoActionIcon, [this] { SelectAll(); },
           &actSelAll},
          {"actUnselAll", Q(lngDeselectAll()), QKeySequence(), kNoActionIcon,
           [this] { DeselectAll(); }, &actUnselAll},
          {"actSelInvert", Q(lngInvertSelection()), QKeySequence(), kNoActionIcon,
           [this] { InvertSelection(); }, &actSelInvert},
          {"actSelHeads", Q(lngSelectSpecifiedHeads()), QKeySequence(), kNoActionIcon,
           [this] { SelectHeads(); }, &actSelHeads},
          {"actSelect", Q(lngSelect() + u" ..."), QKeySequence(), kNoActionIcon,
           [this] { Select(); }, &actSelect},
          {"actLBAPack", Q(lngRemoveIterationsAndIntersections()), QKeySequence(), kNoActionIcon,
           [this] { PackList(); }, &actLBAPack},
          {"actJoinSelected", Q(lngJoinSelected()), QKeySequence(), kNoActionIcon,
           [this] { JoinSelected(); }, &actJoinSelected},
          {"actInflateDefects", Q(lngInflateDefects()), QKeySequence(), kNoActionIcon,
           [this] { Inflate(); }, &actInflateDefects},
          {"actSelectClose", Q(lngSelectCloseDefects()), QKeySequence(), kNoActionIcon,
           [this] { SelectClose(); }, &actSelectClose},
      });

  FtbForm = new QToolBar(this);
  FtbForm->setObjectName(QStringLiteral("tbForm"));
  FtbForm->setIconSize(QSize(20, 20));
  FtbForm->addActions({actNew, actOpen, actSave, actSaveAs, actAddList});
  FtbForm->addSeparator();
  FtbForm->addActions({actExport, actPrint, actConvertToCHS});
  FtbForm->addSeparator();
  FtbForm->addActions({actAdd, actEdit, actDel});
  FtbForm->addSeparator();
  // Holds the host actions. Each time it opens, its default entry is set to the last host action
  // run, which is null until one has run.
  FpmActMenu = new QMenu(this);
  FpmActMenu->setObjectName(QStringLiteral("pmActMenu"));
  connect(FpmActMenu, &QMenu::aboutToShow, this,
          [this] { FpmActMenu->setDefaultAction(FLastAction); });
  FbtAction = new QToolButton(this);
  FbtAction->setObjectName(QStringLiteral("btAction"));
  FbtAction->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  FbtAction->setMenu(FpmActMenu);
  FbtAction->setPopupMode(QToolButton::MenuButtonPopup);
  // The main part of the split button repeats the last host action; until one has run, it opens
  // the menu instead.
  connect(FbtAction, &QToolButton::clicked, this, [this] {
    if (FLastAction)
      FLastAction->trigger();
    else
      FbtAction->showMenu();
  });
  FtbForm->addWidget(FbtAction);
  FtbForm->addAction(actStop);
  FtbForm->addSeparator();
  FtbForm->addAction(actClose);
  // The record commands have short captions: they show them instead of a picture.
  for (QAction* action : {actAdd, actEdit, actDel, actClose})
    if (auto* button = qobject_cast<QToolButton*>(FtbForm->widgetForAction(action)))
      button->setToolButtonStyle(action == actDel || action == actClose
                                     ? Qt::ToolButtonTextBesideIcon
                                     : Qt::ToolButtonTextOnly);

  // The stack has two pages: tsNone, which is empty while no list is shown, and tsList, which
  // holds the note and the table. SetViewMode switches between them.
  FpcForm = new QStackedWidget(this);
  FpcForm->setObjectName(QStringLiteral("pcForm"));
  FtsNone = new QWidget(FpcForm);
  FtsNone->setObjectName(QStringLiteral("tsNone"));
  FtsList = new QWidget(FpcForm);
  FtsList->setObjectName(QStringLiteral("tsList"));
  FpcForm->addWidget(FtsNone);
  FpcForm->addWidget(FtsList);

  FTableModel = new TDefectsTableModel(this);
  // When the user ticks a row's check box and that row is selected, ApplyCheckToSelection gives
  // the same mark to every selected row.
  FTableModel->OnUserCheck = [this](int row, bool checked) { ApplyCheckToSelection(row, checked); };
  FvtvForm = new QTreeView(FtsList);
  FvtvForm->setObjectName(QStringLiteral("vtvForm"));
  FvtvForm->setModel(FTableModel);
  FvtvForm->setRootIsDecorated(false);
  FvtvForm->setUniformRowHeights(true);
  FvtvForm->setAllColumnsShowFocus(true);
  FvtvForm->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FvtvForm->setSelectionBehavior(QAbstractItemView::SelectRows);
  FvtvForm->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = FvtvForm->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setSortIndicatorShown(true);
  // Column -1 shows no sort indicator. SetViewMode clears it the same way for each list it shows.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setStretchLastSection(false);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    // The sort column's header turns the order round; another header sorts ascending by it.
    const bool ascending = FvtvForm->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    // For example, a click on column 2 while it is sorted ascending sorts it descending. A later
    // click on column 3 sorts ascending by column 3.
    const Qt::SortOrder order =
        FTableModel->SortColumn() == column && ascending ? Qt::DescendingOrder : Qt::AscendingOrder;
    FvtvForm->header()->setSortIndicator(column, order);
    FTableModel->sort(column, order);
  });
  // Edit and Delete need a selected row, so every change of the selection refreshes the command
  // states.
  connect(FvtvForm->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateActions(); });
  // The note reads as the test bench's above its Defects tab: the text the test wrote.
  FlbUnsearched = new QLabel(FtsList);
  FlbUnsearched->setObjectName(QStringLiteral("lbUnsearchedNote"));
  // Plain text format shows any angle brackets in the note literally instead of reading them as
  // markup.
  FlbUnsearched->setTextFormat(Qt::PlainText);
  FlbUnsearched->setWordWrap(true);
  FlbUnsearched->setMargin(4);
  // Stays hidden until ShowUnsearchedNote finds a note to show.
  FlbUnsearched->hide();
  auto* listLayout = new QVBoxLayout(FtsList);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listLayout->addWidget(FlbUnsearched);
  // With stretch 1, the table takes all the height the note leaves.
  listLayout->addWidget(FvtvForm, 1);

  // Context menu for the table and the window. DefineActions later appends the host actions below
  // its last separator.
  FpmForm = new QMenu(this);
  FpmForm->setObjectName(QStringLiteral("pmForm"));
  FpmForm->addActions({actAdd, actEdit, actDel});
  FpmForm->addSeparator();
  FpmForm->addActions({actSelUnsel, actSelAll, actUnselAll, actSelInvert, actSelHeads, actSelect});
  FpmForm->addSeparator();
  FpmForm->addActions({actLBAPack, actJoinSelected, actInflateDefects, actSelectClose});
  FpmForm->addSeparator();
  QMenu* view = FpmForm->addMenu(Q(lngView()));
  view->setObjectName(QStringLiteral("miView"));
  FmiViewDecimal = view->addAction(Q(lngIntegerFieldsInDec()));
  FmiViewDecimal->setObjectName(QStringLiteral("miViewDecimal"));
  FmiViewHex = view->addAction(Q(lngIntegerFieldsInHex()));
  FmiViewHex->setObjectName(QStringLiteral("miViewHex"));
  // The two view entries act as a pair of radio choices. Either one sets FHexView, checks itself,
  // unchecks the other, and tells the model to show the integer fields in that base.
  for (QAction* choice : {FmiViewDecimal, FmiViewHex}) {
    choice->setCheckable(true);
    connect(choice, &QAction::triggered, this, [this, choice] {
      FHexView = choice == FmiViewHex;
      FmiViewDecimal->setChecked(!FHexView);
      FmiViewHex->setChecked(FHexView);
      FTableModel->SetHexView(FHexView);
    });
  }
  FmiViewDecimal->setChecked(true);
  FpmForm->addSeparator();
  // The view's custom menu request gives a position in the viewport, so it is mapped to the screen
  // before the menu pops up.
  connect(FvtvForm, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
    FpmForm->popup(FvtvForm->viewport()->mapToGlobal(position));
  });

  FsbForm = new QStatusBar(this);
  FsbForm->setObjectName(QStringLiteral("sbForm"));
  FsbForm->setSizeGripEnabled(false);
  // Panels 0 to 3 show, in order, the modified mark, the view-mode name, the counts and the loaded
  // file version, as UpdateStatus fills them. The widths are minimums in pixels.
  const int widths[] = {40, 50, 200, 40};
  for (int i = 0; i < 4; ++i) {
    FPanels[i] = new QLabel(FsbForm);
    FPanels[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
    FPanels[i]->setMinimumWidth(widths[i]);
    FsbForm->addWidget(FPanels[i]);
  }
  // Panel 4 takes the remaining width and shows the list's path or "<unnamed>". DeleteRows also
  // shows its progress there for a while.
  FFilePanel = new TElidedPanel(FsbForm);
  FFilePanel->setObjectName(QStringLiteral("sbPanel4"));
  FsbForm->addWidget(FFilePanel, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FtbForm);
  layout->addWidget(FpcForm, 1);
  layout->addWidget(FsbForm);
  resize(640, 420);
}

// A right-click elsewhere in the window opens the same menu as the table.
void TfrmDefectsWizardNew::contextMenuEvent(QContextMenuEvent* event) {
  FpmForm->popup(event->globalPos());
}

// UpdateActions runs after the command whether it threw or not, so states changed partway, such as
// FRunning cleared by EndRun, show at once. Only std::exception is caught; any other exception
// goes on to the caller.
void TfrmDefectsWizardNew::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
  UpdateActions();
}

// --- state --------------------------------------------------------------------------------------

ComPtr<IKsProfileItem> TfrmDefectsWizardNew::Profile() const {
  // Throws instead of returning null, so callers can chain calls on the profile.
  ComPtr<IKsProfileItem> profile;
  OleCheck(FClient->get_Profile(&profile));
  if (!profile) throw Exception("The host gives no drive profile");
  return profile;
}

// Reads the size from the optional extended interface. A missing interface, a failed call or a
// size of 0 or less gives -1, which means the last LBA is unknown. For example, a MaxLBAExt of
// 1000 gives 999.
std::int64_t TfrmDefectsWizardNew::LastLBA() const {
  ComPtr<IDefectEditClientExt> drive;
  LONGLONG size = 0;
  if (SUCCEEDED(FClient->QueryInterface(IidOf<IDefectEditClientExt>(), drive.AsOut())) && drive &&
      SUCCEEDED(drive->get_MaxLBAExt(&size)) && size > 0)
    return size - 1;
  return -1;
}

// Only LBA lists are checked; other kinds drop nothing and return 0. A LastLBA of -1 is passed on
// unchanged.
int TfrmDefectsWizardNew::DropImpossibleRows(TDefectList& list) const {
  return list.Kind == DLK_LBA ? DropImpossibleRanges(list, LastLBA()) : 0;
}

// For example, 3 dropped rows with a last LBA of 999 report "3 defects of "x.lba" left out:", then
// the rule and ", ending by the drive's last LBA, 999". The last-LBA clause is left out when the
// last LBA is unknown.
void TfrmDefectsWizardNew::ReportDroppedRows(int dropped, const std::string& fileName) const {
  if (dropped == 0) return;
  const std::int64_t last = LastLBA();
  std::string rule = "a defect starts at LBA 0 or later and counts 1 sector or more";
  if (last >= 0) rule += ", ending by the drive's last LBA, " + IntToGroupedStr(last);
  MessageDlgW(Utf8ToWide(IntToGroupedStr(dropped) + (dropped == 1 ? " defect" : " defects") +
                         " of \"" + fileName + "\" left out: " + rule + "."),
              mtWarning, MsgDlgBtn(mbOK), mbOK);
}

// create decides whether a missing folder may be made: the save and export dialogs pass true, the
// open dialogs false.
std::string TfrmDefectsWizardNew::DefectsFolder(bool create) const {
  BStr folder;
  OleCheck(Profile()->get_DirDefects(&folder));
  return FindExistingDir(create, folder.Utf8());
}

// vmNone only switches to the empty page and refreshes the status, leaving the table's list as it
// is. Any other mode gives the table FModel in that mode, so FModel must already be set. It then
// clears the sort indicator and sizes the columns from the model's column set for that mode.
void TfrmDefectsWizardNew::SetViewMode(int mode) {
  FViewMode = mode;
  if (mode == vmNone) {
    FpcForm->setCurrentWidget(FtsNone);
    UpdateStatus();
    return;
  }
  FpcForm->setCurrentWidget(FtsList);
  FTableModel->SetList(FModel, mode);
  FvtvForm->header()->setSortIndicator(-1, Qt::AscendingOrder);
  const std::vector<TDefectColumn>& columns = FTableModel->Columns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    FvtvForm->header()->resizeSection(static_cast<int>(i), columns[i].Width);
  UpdateStatus();
}

// ModelOf runs before anything changes, so a list object without a model throws and the shown list
// stays as it was. A null list gives a null FModel and an empty table.
void TfrmDefectsWizardNew::TakeList(ComPtr<IKsDefectList> list, int viewMode) {
  TDefectList* model = list ? ModelOf(list.Get()) : nullptr;
  // The table lets go of the old list's items before that list may go.
  FTableModel->SetList(nullptr, vmNone);
  // The old list object is released only after the table has dropped its rows, so no row points at
  // a freed item.
  FListObject = std::move(list);
  FModel = model;
  SetViewMode(viewMode);
  FillTree(-1);
  UpdateActions();
}

// An empty note hides the label; any other note shows it.
void TfrmDefectsWizardNew::ShowUnsearchedNote() {
  const std::u16string note = UnsearchedNote();
  FlbUnsearched->setText(Q(note));
  FlbUnsearched->setVisible(!note.empty());
}

// Rebuilds every row from FModel inside ChangeRows. Marks are not carried over here, which is why
// RefillKeepingMarks saves and restores them around this call. A focusId of 0 or more selects and
// scrolls to that item's row; -1 selects nothing.
void TfrmDefectsWizardNew::FillTree(std::int64_t focusId) {
  ShowUnsearchedNote();
  if (!FModel) return;
  FTableModel->ChangeRows([this](TDefectRows& rows) { FillRows(*FModel, rows); });
  if (focusId >= 0) SelectRow(FTableModel->RowOfId(static_cast<std::uint32_t>(focusId)));
}

void TfrmDefectsWizardNew::RefillKeepingMarks(std::int64_t focusId) {
  // Whatever a host did to the list, the table shows it as it now is; the marks of the items
  // still there stay.
  std::unordered_set<std::uint32_t> checked;
  // Marks are kept by item id, not row index, because the rebuild may move or drop rows. For
  // example, if ids 4 and 9 were checked and the host deleted item 4, only item 9 comes back
  // checked.
  for (const TDefectRow& shown : FTableModel->Rows())
    if (shown.Checked) checked.insert(shown.Id);
  FillTree(focusId);
  for (TDefectRow& shown : FTableModel->Rows()) shown.Checked = checked.contains(shown.Id);
  FTableModel->ChecksChanged();
}

// A row outside the table, such as a negative one, is ignored, and the selection stays as it was.
void TfrmDefectsWizardNew::SelectRow(int row) {
  if (row < 0 || row >= FTableModel->rowCount()) return;
  const QModelIndex index = FTableModel->index(row, 0);
  FvtvForm->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  FvtvForm->scrollTo(index);
}

// Returns one index per selected row, sorted ascending. The order of selectedRows follows the
// clicks, so callers would otherwise get an unordered list.
std::vector<int> TfrmDefectsWizardNew::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : FvtvForm->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Returns the lowest selected row, or -1 when nothing is selected.
int TfrmDefectsWizardNew::FirstSelectedRow() const {
  const std::vector<int> rows = SelectedRows();
  return rows.empty() ? -1 : rows.front();
}

void TfrmDefectsWizardNew::Recount() {
  // A note of unsearched sectors goes with the last row that holds any of them.
  ShowUnsearchedNote();
  // With no list, the counts go back to zero.
  FCount = FModel ? CountDefects(*FModel, FTableModel->Rows()) : TDefectCount{};
  UpdateStatus();
}

void TfrmDefectsWizardNew::SetModified(bool modified) {
  FModified = modified;
  // Another list, or a change of this one: its question is still to come.
  FSaveDeclined = false;
  UpdateActions();
}

void TfrmDefectsWizardNew::UpdateStatus() {
  FPanels[0]->setText(FModified ? Q(lngMod()) : QString());
  const bool shown = RowsShown();
  // Indexed by FViewMode, so the names follow the order of the view-mode values, with an empty
  // name first for vmNone.
  static const char* const kModeNames[] = {"", "LBA", "PCHS", "BFI"};
  FPanels[1]->setText(shown ? QString::fromLatin1(kModeNames[FViewMode]) : QString());
  QString counts;
  if (shown) {
    // The defects: rows of sectors a test never searched count apart, as the note says.
    counts = QString::number(FCount.Rows);
    // For example, 5 rows covering 12 sectors show "5 / 12" in the LBA view; the CHS views show
    // only the row count.
    if (FViewMode == vmLBA) counts += QStringLiteral(" / ") + QString::number(FCount.Sectors);
  }
  FPanels[2]->setText(counts);
  FPanels[3]->setText(FLoadedVersion);
  // The real path, as the close question names it: the profile's short form of a name in its
  // Defects folder reads as a path that does not exist.
  FFilePanel->SetWholeText(ListName().empty() ? Q(u"<" + lngUnnamed() + u">") : Q(ListName()));
}

// free means no host action is running and no lock is held, and editable also needs the list not
// to be read-only. The marking commands only need no running action, so they still work during a
// lock. Host actions are enabled when a list object exists and the window is free. The method ends
// by refreshing the status bar.
void TfrmDefectsWizardNew::UpdateActions() {
  const bool free = !FRunning && !FLocked;
  const bool shown = RowsShown();
  const bool rowSelected = shown && FvtvForm->selectionModel()->hasSelection();
  const bool editable = free && !FReadOnly;
  actNew->setEnabled(free);
  actOpen->setEnabled(free);
  for (QAction* action : {actSaveAs, actExport, actPrint}) action->setEnabled(free && shown);
  actSave->setEnabled(free && shown && FModified);
  actAdd->setEnabled(editable && shown);
  actAddList->setEnabled(editable && shown);
  actEdit->setEnabled(editable && rowSelected);
  actDel->setEnabled(editable && rowSelected);
  // Packing, inflating and selecting close defects appear only for LBA lists and are hidden for
  // every other kind.
  const bool lbaList = FModel && FModel->Kind == DLK_LBA;
  for (QAction* action : {actLBAPack, actInflateDefects, actSelectClose}) {
    action->setVisible(lbaList);
    action->setEnabled(free && shown);
  }
  actStop->setEnabled(FRunning && FActionThread);
  bool toCHS = false;
  // The flag is read again on each refresh; a failed read leaves conversion disabled.
  try {
    toCHS = ClientFlag(&IDefectEditClient::get_LBAToCHSSupport, FClient.Get());
  } catch (const std::exception&) {
  }
  actConvertToCHS->setEnabled(FViewMode == vmLBA && shown && toCHS && free);
  actJoinSelected->setEnabled(FViewMode == vmLBA && shown && free);
  for (QAction* action : {actSelUnsel, actSelAll, actUnselAll, actSelInvert, actSelect})
    action->setEnabled(shown && !FRunning);
  actSelHeads->setEnabled(shown && FViewMode != vmLBA && !FRunning);
  actClose->setEnabled(!FRunning);
  // Enabled only when the window is free and the menu holds at least one host action.
  FbtAction->setEnabled(free && !FpmActMenu->isEmpty());
  for (QAction* action : FalUtility->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
    action->setEnabled(FListObject && free);
  UpdateStatus();
}

// While locked, the commands that edit, save or open are off, and OpenFile/OpenList keep their
// request for Unlock.
void TfrmDefectsWizardNew::Lock() {
  FLocked = true;
  UpdateActions();
}

// Runs the one pending request, the last one offered during the lock. std::exchange clears both
// fields before opening, so an offer made while this one opens is not wiped out afterwards.
// Guarded shows the errors, since Unlock is called outside any command.
void TfrmDefectsWizardNew::Unlock() {
  FLocked = false;
  UpdateActions();
  if (FPendingFile.empty() && !FPendingList) return;
  const std::string pending = std::exchange(FPendingFile, {});
  const ComPtr<IKsDefectList> list = std::exchange(FPendingList, nullptr);
  // A pending list carries its proposed name in FPendingFile; without a list, FPendingFile is the
  // path of a file to load.
  Guarded([&] { list ? OpenList(list.Get(), pending) : OpenFile(pending); });
}

// FRunning turns off almost every command, the marking commands included, while a host action
// runs.
void TfrmDefectsWizardNew::BeginRun() {
  FRunning = true;
  UpdateActions();
}

void TfrmDefectsWizardNew::EndRun() {
  FRunning = false;
  UpdateActions();
}

void TfrmDefectsWizardNew::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  UpdateActions();
}

// --- files --------------------------------------------------------------------------------------

bool TfrmDefectsWizardNew::CheckSave() {
  // Asked once: a list the user chose not to save goes unasked until it changes again.
  if (!FModified || FSaveDeclined) return true;
  // Names the list by its path, or by the word for unnamed when it has none.
  const std::u16string question =
      FormatW(lngTheDefectListBeingEditedHasBeenChangedDo(),
              {ListName().empty() ? lngUnnamed() : Utf8ToWide(ListName())});
  // Yes saves and goes on only if saving succeeded; a cancelled name dialog or a refused warning
  // gives false. No records the refusal and goes on. Cancel, or closing the box, stops the caller.
  switch (MessageDlgW(question, mtConfirmation, kYesNoCancel, mbYes)) {
    case mrYes:
      if (FLocked) {
        // A test may be writing this very file: the list is kept, unsaved, until it ends.
        MessageDlgW(u"The defect list cannot be saved while a test is running.", mtWarning,
                    MsgDlgBtn(mbOK), mbOK);
        return false;
      }
      return Save();
    case mrNo: FSaveDeclined = true; return true;
    default: return false;
  }
}

// An empty result means the user cancelled, and every caller stops on it. chs chooses the CHS
// filter and the .chs default extension; otherwise the LBA filter and .lba apply.
std::string TfrmDefectsWizardNew::AskSaveName(const std::u16string& title, bool chs,
                                              const std::string& proposed) {
  TFileDialogRequest request;
  request.Name = QStringLiteral("SD");
  request.Title = Q(title);
  request.Filter = Q(chs ? lngCHSFileAnyFile() : lngLBAFileAnyFile());
  request.DefaultExt = chs ? QStringLiteral("chs") : QStringLiteral("lba");
  request.InitialDir = Q(DefectsFolder(true));
  request.FileName = Q(proposed);
  request.Save = true;
  return ExecuteFileDialog(request, this) ? request.FileName.toStdString() : std::string();
}

// Creates an empty list object of the chosen kind; a utility host first gets to define it through
// DefineDefectList. The file name, proposed name and version are cleared, so the first Save asks
// for a name.
void TfrmDefectsWizardNew::New() {
  if (!CheckSave()) return;
  TDefectListKind kind = DLK_LBA;
  if (!TfrmDefListNew::Execute(FCHSSupported, FByteFromIndexSupported, kind)) return;
  ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
  OleCheck(list->put_Kind(kind));
  if (FUtilityDefectEdit) OleCheck(FClient->DefineDefectList(list.Get()));
  TakeList(std::move(list), ModeOfKind(kind));
  FFileName.clear();
  FProposedName.clear();
  FLoadedVersion.clear();
  SetModified(false);
  // A host that fails to give actions leaves the editor usable without any host actions.
  try {
    DefineActions();
  } catch (const std::exception&) {
  }
  Recount();
}

void TfrmDefectsWizardNew::Open() {
  if (!CheckSave()) return;
  TFileDialogRequest request;
  request.Name = QStringLiteral("OD");
  request.Title = Q(lngDefectListOpening());
  request.Filter = Q(lngLBADefectListsCHSDefectListsAnyFile());
  // The filter at index 2 is chosen when the shown list is not LBA, or, with no list shown, when
  // the client supports CHS; otherwise the filter at index 1.
  request.FilterIndex = (FModel ? FModel->Kind != DLK_LBA : FCHSSupported) ? 2 : 1;
  request.InitialDir = Q(DefectsFolder(false));
  if (!ExecuteFileDialog(request, this)) return;
  LoadFile(request.FileName.toStdString());
  // Only a load that returned clears read-only; if LoadFile throws, the flag stays as it was.
  FReadOnly = false;
}

// Called by the host. During a lock, the request replaces any earlier pending one and waits for
// Unlock; otherwise the usual save question comes first.
void TfrmDefectsWizardNew::OpenFile(const std::string& fileName) {
  if (FLocked) {
    FPendingFile = fileName;
    FPendingList = nullptr;
    return;
  }
  if (CheckSave()) LoadFile(fileName);
}

void TfrmDefectsWizardNew::OpenList(IKsDefectList* list, const std::string& proposedName) {
  if (!list) throw Exception("No defect list to show");
  // A copy: the host's list may change or go meanwhile.
  ComPtr<IKsDefectList> copy(MakeComObject<TDefectListImpl>());
  // The copy is made through the list's byte form: the host list's SaveToBytes output is loaded
  // into a new list object.
  ModelOf(copy.Get())->LoadFromBytes(ModelOf(list)->SaveToBytes());
  if (FLocked) {
    FPendingFile = proposedName;
    FPendingList = std::move(copy);
    return;
  }
  if (!CheckSave()) return;
  // The copy has no file behind it, so it is shown as modified, and the proposed name is offered
  // at the first save.
  ShowListObject(std::move(copy), true);
  FProposedName = proposedName;
  FLoadedVersion.clear();
  UpdateStatus();
}

// Only the extensions .lba and .chs are accepted, compared in lower case. The extension decides
// the LBA view: .lba is always shown as LBA, while .chs gives the byte-from-index view when the
// stored kind says so and PCHS otherwise.
void TfrmDefectsWizardNew::LoadFile(const std::string& fileName) {
  const std::string extension = LowerExtension(fileName);
  if (extension != ".lba" && extension != ".chs") {
    throw ExceptionW(FormatW(lngUnknownFileType(), {Utf8ToWide(fileName)}));
  }
  int dropped = 0;
  {
    // The wait scope closes before the dropped-rows warning opens, so the busy state ends first.
    TWaitScopeW wait(WithEllipsis(lngLoading()));
    // The shown list is replaced only once the new one is read whole.
    ComPtr<IKsDefectList> list(MakeComObject<TDefectListImpl>());
    OleCheck(list->LoadFromFile(BStr(Utf8ToWide(fileName)).Get()));
    LONG version = 0, kind = DLK_LBA;
    OleCheck(list->get_Version(&version));
    OleCheck(list->get_Kind(&kind));
    const int mode = extension == ".lba"           ? vmLBA
                     : kind == DLK_BYTE_FROM_INDEX ? vmByteFromIndex
                                                   : vmPCHS;
    // Impossible rows are dropped before TakeList, so the table never shows them.
    dropped = DropImpossibleRows(*ModelOf(list.Get()));
    FFileName = fileName;
    FProposedName.clear();
    FLoadedVersion = QString::number(version);
    TakeList(std::move(list), mode);
    // Rows were dropped: the list shown is no longer what the file holds.
    SetModified(dropped > 0);
    FvtvForm->setFocus();
    Recount();
  }
  ReportDroppedRows(dropped, fileName);
  try {
    DefineActions();
  } catch (const std::exception&) {
  }
}

// Returns false when there is no list, when the user cancels the name dialog, or when the warning
// about data the file cannot keep is refused. CheckSave relies on this result.
bool TfrmDefectsWizardNew::Save() {
  if (!FListObject) return false;
  std::string name = FFileName;
  if (name.empty()) {
    name = AskSaveName(lngDefectListSaving(), FViewMode != vmLBA, FProposedName);
    if (name.empty()) return false;
  }
  return SaveTo(name);
}

void TfrmDefectsWizardNew::SaveAs() {
  // Always asks for a name, proposing the current one.
  const std::string name = AskSaveName(lngDefectListSaving(), FViewMode != vmLBA, ListName());
  if (!name.empty()) SaveTo(name);
}

// Before writing, asks about whatever FModel->UnkeptInFile reports for this file; a refusal writes
// nothing. After success the list counts as saved under the new name.
bool TfrmDefectsWizardNew::SaveTo(const std::string& fileName) {
  if (FModel && !AgreeToWriteUnkept(FModel->UnkeptInFile(), Utf8ToWide(fileName))) return false;
  TWaitScopeW wait(WithEllipsis(lngSaving()));
  OleCheck(FListObject->SaveToFile(BStr(Utf8ToWide(fileName)).Get()));
  FFileName = fileName;
  FProposedName.clear();
  SetModified(false);
  TellSaved(fileName, dffList);
  return true;
}

std::u16string TfrmDefectsWizardNew::UnsearchedNote() const {
  return FModel ? FModel->UnsearchedNote() : std::u16string();
}

// Takes the columns in on-screen order and at their on-screen widths, and leaves hidden ones out.
// The cell text is the model's display text, so the hex/decimal choice carries over. order maps
// each output column to a model column: if the user dragged column 2 to the front, order starts
// with 2. The unsearched note, when there is one, is added as the last line.
std::vector<std::u16string> TfrmDefectsWizardNew::TextLines() const {
  const QHeaderView& header = *FvtvForm->header();
  const std::vector<TDefectColumn>& modelColumns = FTableModel->Columns();
  std::vector<int> order;
  std::vector<TDefectColumn> columns;
  for (int visual = 0; visual < header.count(); ++visual) {
    const int column = header.logicalIndex(visual);
    if (header.isSectionHidden(column)) continue;
    order.push_back(column);
    TDefectColumn shown = modelColumns[static_cast<std::size_t>(column)];
    shown.Width = header.sectionSize(column);
    columns.push_back(shown);
  }
  std::vector<std::u16string> lines =
      DefectTextLines(columns, FTableModel->rowCount(), [&](int row, int column) {
        return FTableModel->index(row, order[static_cast<std::size_t>(column)])
            .data()
            .toString()
            .toStdU16String();
      });
  if (const std::u16string note = UnsearchedNote(); !note.empty()) lines.push_back(note);
  return lines;
}

void TfrmDefectsWizardNew::Export() {
  TFileDialogRequest request;
  request.Name = QStringLiteral("ODTxt");
  request.Title = Q(lngSaveDefectListAsText());
  request.Filter = Q(lngTextFileHTMLFileAnyFile());
  request.DefaultExt = QStringLiteral("txt");
  request.InitialDir = Q(DefectsFolder(true));
  request.Save = true;
  if (!ExecuteFileDialog(request, this)) return;
  const std::string fileName = request.FileName.toStdString();
  // SavedFormat picks the format from the chosen filter and the name. Text is written as CRLF
  // lines in the ANSI code page, replacing the file atomically, and is opened only if the user
  // agrees.
  if (SavedFormat(request.Filter.toStdString(), request.FilterIndex, fileName) == ".txt") {
    std::u16string text;
    for (const std::u16string& line : TextLines()) text += line + u"\r\n";
    WriteFileAtomically(fileName, WideToAnsi(text));
    TellSaved(fileName, dffText);
    if (MessageDlgW(lngDoYouReallyWantToOpenTheSavedFileFor(), mtConfirmation, kYesNo, mbYes) ==
        mrYes)
      OpenWithDesktop(fileName);
    return;
  }
  // Any other format is written as UTF-16 HTML, styled from the module's resources, with the name,
  // the table as shown and the note. It is opened without asking.
  THtmlDocument page;
  page.Encoding = THtmlDocument::TEncoding::Utf16;
  page.LoadStyle(OwnResourceModule());
  page.Title = "Defects";
  page.Add<THtmlHeader>(ListName());
  page.AddTree(page.Add<THtmlTable>(), *FvtvForm, "Table-Text", "Table-Heading");
  if (const std::u16string note = UnsearchedNote(); !note.empty())
    page.Add<THtmlParagraph>(WideToUtf8(note));
  page.SaveToFile(fileName);
  TellSaved(fileName, dffHtml);
  OpenWithDesktop(fileName);
}

// The host creates a report folio, the table's text lines go into it, and the host shows it.
void TfrmDefectsWizardNew::Print() {
  ComPtr<IDispatch> folio;
  OleCheck(FClient->CreateFolio(&folio));
  const ComPtr<ITextReport> report = AsTextReport(folio.Get());
  AddTextReportLines(*report, TextLines(), 3);
  LONG shown = 0;
  OleCheck(report->Show(&shown));
}

// Appends a list from a file only if it has the same kind and the same attributes as the shown
// one; otherwise a warning explains the refusal and nothing changes. The table is rebuilt
// afterwards, so existing marks are not kept.
void TfrmDefectsWizardNew::AddList() {
  TFileDialogRequest request;
  request.Name = QStringLiteral("OD");
  request.Title = Q(lngDefectListOpening());
  request.Filter = Q(lngLBADefectListsCHSDefectListsAnyFile());
  request.FilterIndex = FModel->Kind != DLK_LBA ? 2 : 1;
  request.InitialDir = Q(DefectsFolder(false));
  if (!ExecuteFileDialog(request, this)) return;
  ComPtr<IKsDefectList> added(MakeComObject<TDefectListImpl>());
  OleCheck(added->LoadFromFile(BStr(request.FileName.toStdU16String()).Get()));
  TDefectList& source = *ModelOf(added.Get());
  if (source.Kind != FModel->Kind) {
    MessageDlgW(lngTheSelectedDefectListCannotBeAdded_10169(), mtWarning, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  if (!SameAttributes(source, *FModel)) {
    MessageDlgW(lngTheSelectedDefectListCannotBeAdded_10170(), mtWarning, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  // Impossible rows are dropped from the added list and reported before it is appended.
  ReportDroppedRows(DropImpossibleRows(source), request.FileName.toStdString());
  FModel->AppendList(source);
  FillTree(-1);
  SetModified(true);
  Recount();
}

void TfrmDefectsWizardNew::ConvertToCHS() {
  std::string proposed;
  // The proposed name is the current path with a .chs extension, or Defects.chs in the defects
  // folder when the list has no name.
  if (!ListName().empty())
    proposed = fs::path(ListName()).replace_extension(".chs").string();
  else
    proposed = IncludeBackslash(DefectsFolder(false)) + "Defects.chs";
  const std::string fileName = AskSaveName(lngExportToCHS(), true, proposed);
  if (fileName.empty()) return;
  TWaitScopeW wait(WithEllipsis(lngExport_10010()));
  ComPtr<IKsDefectList> chs(MakeComObject<TDefectListImpl>());
  OleCheck(chs->put_Kind(DLK_CHS));
  TDefectList& target = *ModelOf(chs.Get());
  for (const auto& item : *FModel) {
    // Each sector from LBA through EndLBA becomes its own PCHS entry converted by the host: an
    // item covering 100 to 102 gives three entries. The shown list is not changed; the result goes
    // only to the new file.
    for (std::int64_t lba = item->LBA; lba <= item->EndLBA; ++lba) {
      LONG cylinder = 0, head = 0, sector = 0;
      OleCheck(FClient->LBAToCHS(lba, &cylinder, &head, &sector));
      TDefectListItem& position = *target.AddNew(DIK_PCHS);
      position.Cylinder = cylinder;
      position.Head = static_cast<std::uint16_t>(head);
      position.Sector = sector;
      // Events are processed after each sector, so the window keeps repainting during a long
      // conversion.
      QApplication::processEvents();
    }
  }
  OleCheck(chs->SaveToFile(BStr(Utf8ToWide(fileName)).Get()));
  TellSaved(fileName, dffCHSList);
}

// Tells the host's log, when the host has one, which file was written and in what form.
void TfrmDefectsWizardNew::TellSaved(const std::string& fileName, TDefectFileForm form) const {
  ComPtr<IDefectEditClientLog> log;
  // The file is written whatever the host's log makes of it.
  if (SUCCEEDED(FClient->QueryInterface(IidOf<IDefectEditClientLog>(), log.AsOut())) && log)
    log->ListSaved(BStr(Utf8ToWide(fileName)).Get(), form);
}

// --- records ------------------------------------------------------------------------------------

void TfrmDefectsWizardNew::Add() {
  // There is nothing to add to without a list. CHS-type views without a utility host go to AddCHS.
  if (!FModel) return;
  if (FViewMode != vmLBA && !FUtilityDefectEdit) return AddCHS();
  const TDefectItemKind kind = FViewMode == vmLBA    ? DIK_LBA
                               : FViewMode == vmPCHS ? DIK_PCHS
                                                     : DIK_BYTE_FROM_INDEX;
  ComPtr<IDefectListItem> item;
  OleCheck(FListObject->Add(kind, &item));
  // A blank item is appended through the list object first and then edited. Its id is taken from
  // the last item, so the row can be found again after the host rebuilds the list.
  const std::uint32_t id = FModel->Items(FModel->Count() - 1)->Id;
  const BStr caption(lngDefectAddition());
  bool accepted = false;
  if (FUtilityDefectEdit) {
    // The host may change the list freely: the table touches no item until it is rebuilt.
    TBusyScope busy(*FTableModel);
    VARIANT_BOOL answer = VARIANT_FALSE;
    const HRESULT hr =
        FClient->EditDefect(caption.Get(), FListObject.Get(), item.Get(), VARIANT_TRUE, &answer);
    accepted = SUCCEEDED(hr) && answer != VARIANT_FALSE;
    // A refused or failed edit removes the appended item before the refill, so it never shows.
    // OleCheck comes only after the refill, so an error still leaves the table matching the list.
    if (!accepted) OleCheck(FListObject->Delete(FModel->Count() - 1));
    RefillKeepingMarks(id);
    OleCheck(hr);
  } else {
    accepted = TfrmDefectsEditKernel::Execute(Q(caption.Wide()), FListObject.Get(),
                                              FTrackDefectsSupport, item.Get(), LastLBA());
    if (!accepted) {
      OleCheck(FListObject->Delete(FModel->Count() - 1));
      return;
    }
    TDefectListItem* added = FModel->Items(FModel->Count() - 1);
    // The list is renumbered after the dialog, and one unchecked row is appended instead of
    // rebuilding the whole table.
    FModel->Renumber();
    FTableModel->ChangeRows([&](TDefectRows& rows) { rows.push_back({added, added->Id, false}); });
    SelectRow(FTableModel->rowCount() - 1);
  }
  if (!accepted) return;
  SetModified(true);
  Recount();
}

// Cylinder is always set, head for every kind except whole-cylinder entries, and sector only for
// PCHS entries. The track and cylinder choices are offered only when the client supports track
// defects.
void TfrmDefectsWizardNew::AddCHS() {
  TDefectCHSRecord record;
  const int offers = FTrackDefectsSupport ? kOfferTrack | kOfferCylinder : 0;
  if (!TfrmDefectsEditCHS::Execute(Q(lngDefectAddition()), record, offers)) return;
  TDefectListItem& item = *FModel->AddNew(record.Kind);
  item.Cylinder = record.Cylinder;
  if (record.Kind != DIK_CYL) item.Head = static_cast<std::uint16_t>(record.Head);
  if (record.Kind == DIK_PCHS) item.Sector = record.Sector;
  FModel->Renumber();
  FTableModel->ChangeRows([&](TDefectRows& rows) { rows.push_back({&item, item.Id, false}); });
  SelectRow(FTableModel->rowCount() - 1);
  SetModified(true);
  Recount();
}

// Edits the first selected row only. With a utility host, the busy scope closes before the refill,
// and the refill and re-sort happen even when the host fails, before the error is thrown.
// Otherwise the kernel dialog edits the item in place, and a repaint of the view is enough.
void TfrmDefectsWizardNew::Edit() {
  const int row = FirstSelectedRow();
  if (row < 0) return;
  TDefectListItem& target = *FTableModel->Rows()[static_cast<std::size_t>(row)].Item;
  const std::uint32_t id = target.Id;
  const ComPtr<IDefectListItem> item = ItemObject(target);
  const BStr caption(lngDefectEditing());
  if (FUtilityDefectEdit) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    HRESULT hr = S_OK;
    {
      TBusyScope busy(*FTableModel);
      hr =
          FClient->EditDefect(caption.Get(), FListObject.Get(), item.Get(), VARIANT_FALSE, &answer);
    }
    RefillKeepingMarks(id);
    FTableModel->Resort();
    OleCheck(hr);
    if (answer == VARIANT_FALSE) return;
  } else {
    if (!TfrmDefectsEditKernel::Execute(Q(caption.Wide()), FListObject.Get(), FTrackDefectsSupport,
                                        item.Get(), LastLBA()))
      return;
    FvtvForm->viewport()->update();
  }
  SetModified(true);
  Recount();
}

// Checked rows take precedence: when any row is checked, all checked rows go and the selection is
// ignored. Both questions default to No.
void TfrmDefectsWizardNew::Del() {
  std::vector<int> rows;
  for (std::size_t i = 0; i < FTableModel->Rows().size(); ++i)
    if (FTableModel->Rows()[i].Checked) rows.push_back(static_cast<int>(i));
  if (!rows.empty()) {
    const std::u16string question =
        FormatW(lngDoYouReallyWantToDeleteDefects(), {std::int64_t(rows.size())});
    if (MessageDlgW(question, mtConfirmation, kYesNo, mbNo) != mrYes) return;
  } else {
    const int row = FirstSelectedRow();
    if (row < 0) return;
    if (MessageDlgW(lngDoYouReallyWantToDeleteCurrentDefect(), mtConfirmation, kYesNo, mbNo) !=
        mrYes)
      return;
    rows.push_back(row);
  }
  DeleteRows(rows);
  SetModified(true);
  Recount();
}

// Rows are turned into item pointers first, because indices shift as rows go. Items go in chunks
// of 1000, each inside one ChangeRows. For 2500 items the chunks are 1000, 1000 and 500, with
// progress shown after 1000 and 2000 but not after the last chunk. UpdateStatus then puts the path
// back in panel 4.
void TfrmDefectsWizardNew::DeleteRows(const std::vector<int>& rows) {
  constexpr std::size_t kStep = 1000;
  std::vector<const TDefectListItem*> items;
  for (int row : rows) items.push_back(FTableModel->Rows()[static_cast<std::size_t>(row)].Item);
  for (std::size_t done = 0; done < items.size();) {
    const std::size_t count = std::min(kStep, items.size() - done);
    const std::span<const TDefectListItem* const> chunk(items.data() + done, count);
    const std::unordered_set<const TDefectListItem*> doomed(chunk.begin(), chunk.end());
    FTableModel->ChangeRows([&](TDefectRows& shown) {
      std::erase_if(shown, [&](const TDefectRow& row) { return doomed.contains(row.Item); });
      // Rows are erased before their items are deleted, in the same ChangeRows, so no row points
      // at a freed item.
      FModel->DeleteItems(chunk);
    });
    done += count;
    if (done % kStep == 0 && done < items.size()) {
      FFilePanel->SetWholeText(QStringLiteral("Deleted ") +
                               Q(IntToGroupedStr(static_cast<std::int64_t>(done))));
      QApplication::processEvents();
    }
  }
  FModel->Renumber();
  UpdateStatus();
}

void TfrmDefectsWizardNew::CloseEditor() { DoClose(); }

// Closing is the host's job; a failing Close throws into Guarded.
void TfrmDefectsWizardNew::DoClose() { OleCheck(FClient->Close()); }

// --- marks --------------------------------------------------------------------------------------

void TfrmDefectsWizardNew::ApplyCheckToSelection(int row, bool checked) {
  const std::vector<int> selected = SelectedRows();
  if (std::find(selected.begin(), selected.end(), row) == selected.end()) return;
  for (int other : selected) FTableModel->Rows()[static_cast<std::size_t>(other)].Checked = checked;
  FTableModel->ChecksChanged();
}

void TfrmDefectsWizardNew::ToggleSelection() {
  const std::vector<int> selected = SelectedRows();
  ToggleChecks(FTableModel->Rows(), selected);
  FTableModel->ChecksChanged();
}

void TfrmDefectsWizardNew::SelectAll() {
  CheckAll(FTableModel->Rows(), true);
  FTableModel->ChecksChanged();
}

void TfrmDefectsWizardNew::DeselectAll() {
  CheckAll(FTableModel->Rows(), false);
  FTableModel->ChecksChanged();
}

void TfrmDefectsWizardNew::InvertSelection() {
  InvertChecks(FTableModel->Rows());
  FTableModel->ChecksChanged();
}

void TfrmDefectsWizardNew::SelectHeads() {
  TIntegerList heads;
  if (!TfrmDefSelectHeads::Execute(FListObject.Get(), heads)) return;
  CheckHeads(FTableModel->Rows(), heads);
  FTableModel->ChecksChanged();
}

// The dialogs fill the remembered range fields, which then decide the marks and keep their values
// for the next call. LBA lists use an LBA range, all other views a cylinder range.
void TfrmDefectsWizardNew::Select() {
  if (FViewMode == vmLBA) {
    if (!TfrmSelLBA::Execute(FSelFromLBA, FSelToLBA)) return;
    CheckLBARange(FTableModel->Rows(), FSelFromLBA, FSelToLBA);
  } else {
    if (!TfrmSelCyl::Execute(FSelFromCyl, FSelToCyl)) return;
    CheckCylinderRange(FTableModel->Rows(), FSelFromCyl, FSelToCyl);
  }
  FTableModel->ChecksChanged();
}

// --- list operations ----------------------------------------------------------------------------

void TfrmDefectsWizardNew::PackList() {
  // The list counts as modified only when PackDefects reports a change; the counts are refreshed
  // either way.
  bool changed = false;
  FTableModel->ChangeRows([&](TDefectRows& rows) { changed = PackDefects(*FModel, rows); });
  if (changed) SetModified(true);
  Recount();
}

void TfrmDefectsWizardNew::JoinSelected() {
  TJoinResult result;
  // Joins the checked rows. The message shows the number joined even when it is zero.
  FTableModel->ChangeRows([&](TDefectRows& rows) { result = JoinCheckedDefects(*FModel, rows); });
  FModel->Renumber();
  if (result.Packed || result.Joined > 0) SetModified(true);
  Recount();
  MessageDlgW(FormatW(lngItemsJoined(), {std::int64_t{result.Joined}}), mtInformation,
              MsgDlgBtn(mbOK), mbOK);
}

// Loaded from the profile on first use and kept for the life of the window; JoinRules works the
// same way.
TDefInflateData& TfrmDefectsWizardNew::InflateRules() {
  if (!FInflateRules) {
    auto rules = std::make_unique<TDefInflateData>(Profile().Get());
    rules->Load();
    FInflateRules = std::move(rules);
  }
  return *FInflateRules;
}

TDefJoinData& TfrmDefectsWizardNew::JoinRules() {
  if (!FJoinRules) {
    auto rules = std::make_unique<TDefJoinData>(Profile().Get());
    rules->Load();
    FJoinRules = std::move(rules);
  }
  return *FJoinRules;
}

void TfrmDefectsWizardNew::Inflate() {
  // The dialog edits this table, which is owned here. Cancelling leaves the list untouched.
  const std::unique_ptr<TSizeBasedTable> rules = InflateRules().CurrentTable();
  if (!TfrmDefectInflate::Execute(kInflateCaptions, InflateRules(), *rules)) return;
  FTableModel->ChangeRows([&](TDefectRows& rows) { InflateDefects(*FModel, rows, *rules); });
  SetModified(true);
  Recount();
}

void TfrmDefectsWizardNew::SelectClose() {
  const std::unique_ptr<TSizeBasedTable> rules = JoinRules().CurrentTable();
  if (!TfrmDefectInflate::Execute(kJoinCaptions, JoinRules(), *rules)) return;
  // The focused row is remembered by item id, so it is found again after the rows change.
  const int focus = FirstSelectedRow();
  const std::int64_t focusId =
      focus < 0 ? -1 : FTableModel->Rows()[static_cast<std::size_t>(focus)].Id;
  bool changed = false;
  FTableModel->ChangeRows(
      [&](TDefectRows& rows) { changed = SelectCloseDefects(*FModel, rows, *rules); });
  if (focusId >= 0) SelectRow(FTableModel->RowOfId(static_cast<std::uint32_t>(focusId)));
  if (changed) SetModified(true);
  Recount();
}

void TfrmDefectsWizardNew::Break() {
  // Has an effect only while RunAction has stored a running thread.
  if (FActionThread) FActionThread->Terminate();
}

// --- host actions -------------------------------------------------------------------------------

void TfrmDefectsWizardNew::ClearHostActionMenus() {
  // Deleting an action also removes it from every menu holding it, FpmForm included, so only
  // FpmActMenu needs clearing.
  FpmActMenu->clear();
  for (QAction* action : FalUtility->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
    // An entry of tag 0 is no host entry to the context menu: it stays there.
    if (action->property(kTagProperty).toInt() != 0) delete action;
  }
}

void TfrmDefectsWizardNew::DefineActions() {
  // The last action is forgotten first, because the menus it came from may be rebuilt. An empty
  // answer, or one that is not a collection, leaves the old host actions in place.
  FLastAction = nullptr;
  FbtAction->setToolTip(QString());
  ComPtr<IDispatch> answer;
  OleCheck(FClient->DefineEditorActions(FListObject.Get(), &answer));
  ComPtr<IVBCollection> collection;
  if (!answer || FAILED(answer->QueryInterface(IidOf<IVBCollection>(), collection.AsOut())) ||
      !collection)
    return;
  const std::vector<THostAction> actions = ReadHostActions(collection.Get());
  // Kept so that RunAction can look up an action's definition by the id stored on its QAction.
  FHostActions = collection;
  ClearHostActionMenus();
  for (const THostAction& definition : actions) {
    auto* action = new QAction(Q(definition.Caption), FalUtility);
    action->setToolTip(Q(definition.Hint));
    action->setStatusTip(Q(definition.Hint));
    action->setShortcut(QKeySequence(Q(definition.ShortCut)));
    // The host's id goes into the tag property; ClearHostActionMenus deletes only actions whose
    // tag is not 0.
    action->setProperty(kTagProperty, static_cast<int>(definition.Id));
    // Each host action runs through Guarded, so a host failure ends in an error box.
    connect(action, &QAction::triggered, this,
            [this, action] { Guarded([this, action] { RunAction(action); }); });
    FpmForm->addAction(action);
    FpmActMenu->addAction(action);
  }
  UpdateActions();
}

void TfrmDefectsWizardNew::RunAction(QAction* command) {
  FLastAction = command;
  FpmActMenu->setDefaultAction(command);
  FpmForm->setDefaultAction(command);
  FbtAction->setToolTip(command->text());
  const THostAction action =
      FindHostAction(FHostActions.Get(), command->property(kTagProperty).toInt());

  TDefectRows& rows = FTableModel->Rows();
  // Copies the marks into the items' Selected flags, so the host sees them on the list itself.
  for (const TDefectRow& row : rows) row.Item->Selected = row.Checked;
  ComPtr<IDispatch> data;
  // A single-record action gets the first selected row's item, or null when nothing is selected. A
  // selection-only action gets a collection of the checked items. Any other kind gets null data.
  if (action.Kind == DEAK_SINGLE_RECORD) {
    const int row = FirstSelectedRow();
    if (row >= 0) data = ComPtr<IDispatch>(ItemObject(*rows[static_cast<std::size_t>(row)].Item));
  } else if (action.Kind == DEAK_SELECTION_ONLY) {
    const ComPtr<IVBCollection> checked = CoVBCollection::Create();
    for (const TDefectRow& row : rows)
      if (row.Checked)
        OleCheck(checked->Add(OleVariant(static_cast<IDispatch*>(ItemObject(*row.Item).Get()))));
    data = ComPtr<IDispatch>(checked);
  }

  bool changed = true;  // a failing host may have changed the list on its way
  // The rows are rebuilt and the list marked modified only when the host reports a change;
  // re-sorting and recounting happen always.
  const auto finish = [&] {
    if (changed) SetModified(true);
    if (changed) FillTree(-1);
    FTableModel->Resort();
    Recount();
  };
  // The busy scope spans the whole host call. An asynchronous action runs on TActionThread while
  // FActionThread points at this stack object; the scope exit clears the pointer before the thread
  // object is destroyed.
  try {
    TBusyScope busy(*FTableModel);
    if (action.Asinc) {
      TActionThread thread(FClient.Get(), action.Id, FListObject.Get(), data.Get());
      FActionThread = &thread;
      BeginRun();
      const TScopeExit runEnd([this] {
        FActionThread = nullptr;
        EndRun();
      });
      thread.Run();
      changed = thread.Result();
    } else {
      VARIANT_BOOL answer = VARIANT_FALSE;
      OleCheck(
          FClient->PerformEditorAction(action.Id, FListObject.Get(), data.Get(), nullptr, &answer));
      changed = answer != VARIANT_FALSE;
    }
  } catch (...) {
    // Refreshes the table even on failure, then passes the error on to Guarded.
    finish();
    throw;
  }
  finish();
}

// --- shown lists --------------------------------------------------------------------------------

void TfrmDefectsWizardNew::ShowList(IKsDefectList* list) {
  // Shows the host's own list object, not a copy as OpenList makes, and counts it as unmodified.
  if (!list) throw Exception("No defect list to show");
  ShowListObject(ComPtr<IKsDefectList>(list), false);
}

// Clears the file and proposed names, so the first Save asks for one. As after New and LoadFile, a
// failure to read host actions is ignored.
void TfrmDefectsWizardNew::ShowListObject(ComPtr<IKsDefectList> list, bool modified) {
  {
    TWaitScopeW wait(WithEllipsis(lngLoading()));
    LONG kind = DLK_LBA;
    OleCheck(list->get_Kind(&kind));
    FFileName.clear();
    FProposedName.clear();
    TakeList(std::move(list), ModeOfKind(kind));
    SetModified(modified);
    FvtvForm->setFocus();
    Recount();
  }
  try {
    DefineActions();
  } catch (const std::exception&) {
  }
}
