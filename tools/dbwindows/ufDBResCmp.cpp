/*
 * Shows two module resources side by side in two hex editor frames that share one plug-in manager.
 * Setup binds both frames to the host client and view settings, loads the plug-ins and their saved
 * selection, and records the two module ids. ShowPair reads both modules and fills the views, with
 * the first view compared against the second's bytes. While both modules have the same size, a
 * state change in the focused view is mirrored into the other through SyncViews, and FSameSize
 * doubles as a guard against the echo. The Select and plug-in commands run through Guarded, which
 * shows failures instead of letting them leave the action.
 */
#include "tools/dbwindows/ufDBResCmp.h"

#include <QAction>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDlgExtW.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBFailures.h"
#include "tools/dbwindows/uDBHexHost.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHEPlugins.h"
#include "tools/hexedit/ufHEPluginCategoriesExt.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/Prefstore.h"

namespace {

// The section under which this window's plug-in selection is stored in the view settings.
constexpr char16_t kComparePluginSection[] = u"Plugins";

QToolBar* NewToolBar(QWidget& parent, const char* name) {
  auto* toolBar = new QToolBar(&parent);
  toolBar->setObjectName(QString::fromLatin1(name));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return toolBar;
}

// A frame's own commands on its tool bar.
void AddFrameBar(QToolBar& toolBar, TframeHexEditor& frame, QToolButton* plugins) {
  AddFrameCommands(toolBar, frame,
                   {"actCopy", nullptr, "actIntBits", nullptr, "actGotoOffset", nullptr,
                    "actCHPrior", "actCHNext", nullptr, "actFind", "actFindAgain", nullptr});
  // The plug-in button follows the frame's commands, and the template command comes after a
  // separator.
  toolBar.addWidget(plugins);
  toolBar.addSeparator();
  AddFrameCommands(toolBar, frame, {"actTemplate"});
}

QWidget* FramePane(QWidget& parent, QToolBar* toolBar, TframeHexEditor* frame) {
  auto* pane = new QWidget(&parent);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar);
  layout->addWidget(frame, 1);
  return pane;
}

}  // namespace

TfrmDBResCmp::TfrmDBResCmp()
    : TAncCommonWForm(nullptr), FPlugins(std::make_unique<THEPluginManager>()) {
  setObjectName(QStringLiteral("frmDBResCmp"));
  setWindowTitle(QStringLiteral("View resource"));
  // Qt::Window with a null parent makes this a top-level window without an owner.
  setWindowFlags(Qt::Window);
  fmHexEditor1 = new TframeHexEditor(this);
  fmHexEditor1->setObjectName(QStringLiteral("fmHexEditor1"));
  fmHexEditor2 = new TframeHexEditor(this);
  fmHexEditor2->setObjectName(QStringLiteral("fmHexEditor2"));
  for (TframeHexEditor* frame : {fmHexEditor1, fmHexEditor2}) {
    frame->Platform = GetPlatformName();
    // Chained after the frame's own handler: the status first, then the other view.
    THexEditor& grid = *frame->heMain();
    // The frame's previous handler is captured by value so that both run. It may be empty, hence
    // the check.
    grid.OnStateChanged = [this, own = grid.OnStateChanged] {
      if (own) own();
      SyncViews();
    };
  }

  actExit = new QAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Exit"),
                        this);
  actExit->setObjectName(QStringLiteral("actExit"));
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  actSelect = new QAction(QString::fromStdU16String(lngSelect()), this);
  actSelect->setObjectName(QStringLiteral("actSelect"));
  actSelect->setToolTip(QString::fromStdU16String(lngSelectDataToCompare_10415()));
  connect(actSelect, &QAction::triggered, this, [this] { Guarded([this] { SelectPair(); }); });
  // The caption is borrowed from the first frame's command, but this action opens the dialog of
  // the shared manager.
  actSelectPlugins = new QAction(fmHexEditor1->Action("actSelectPlugins")->text(), this);
  actSelectPlugins->setObjectName(QStringLiteral("actSelectPlugins"));
  actSelectPlugins->setIconText(QStringLiteral("Plug-ins..."));
  connect(actSelectPlugins, &QAction::triggered, this,
          [this] { Guarded([this] { SelectPlugins(); }); });

  tbPlugins1 = NewPluginsButton(*this, *fmHexEditor1, "tbPlugins1");
  tbPlugins2 = NewPluginsButton(*this, *fmHexEditor2, "tbPlugins2");
  tbFirst = NewToolBar(*this, "tbFirst");
  tbFirst->addAction(actExit);
  tbFirst->addAction(actSelect);
  tbFirst->addSeparator();
  AddFrameBar(*tbFirst, *fmHexEditor1, tbPlugins1);
  tbFirst->addAction(actSelectPlugins);
  tbSecond = NewToolBar(*this, "tbSecond");
  AddFrameBar(*tbSecond, *fmHexEditor2, tbPlugins2);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("spFrames"));
  split->addWidget(FramePane(*split, tbFirst, fmHexEditor1));
  split->addWidget(FramePane(*split, tbSecond, fmHexEditor2));
  // Two halves of one width, whatever their tool bars ask, so both dumps show whole lines.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  split->setSizes({1, 1});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);
  resize(1480, 520);
}

TfrmDBResCmp::~TfrmDBResCmp() {
  for (TframeHexEditor* frame : {fmHexEditor1, fmHexEditor2}) {
    // The handlers capture this, so they are cleared before the window's members are destroyed.
    frame->heMain()->OnStateChanged = nullptr;
    // The frames, children of the window, outlive the shared manager: their menus go first.
    frame->ClearPluginMenus();
  }
  Release();
}

void TfrmDBResCmp::Release() {
  // Release also runs at the start of Setup, so a window can be set up again. The frames are
  // unbound from the host before the references are dropped.
  for (TframeHexEditor* frame : {fmHexEditor1, fmHexEditor2}) UnbindFrameFromHost(*frame);
  FSettings = nullptr;
  FDatabase = nullptr;
  FClient = nullptr;
}

void TfrmDBResCmp::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    ShowDBFailure(failure);
  }
}

void TfrmDBResCmp::Setup(IDBClientClient* client, IDatabase* database, LONG secondId, LONG firstId,
                         std::unique_ptr<TResCmpDataSource> source) {
  // The parameter order puts the second id before the first.
  if (!client || !database)
    throw Exception("The compare window needs the host's client and a database");
  setWindowTitle(QString::fromStdU16String(lngViewWithCompare_10414()));
  Release();
  FClient = ComPtr<IDBClientClient>(client);
  FDatabase = ComPtr<IDatabase>(database);
  FSettings = NewViewSettings();
  FPlugins->LoadPlugins(fmHexEditor1->Platform);
  // The selection saved under the compare section is applied to the shared manager before both
  // frames rebuild their menus.
  FPlugins->LoadSelection(kComparePluginSection, *FSettings);
  FSource = std::move(source);
  // Without a source the window shows one fixed pair, and Select stays disabled.
  actSelect->setEnabled(FSource != nullptr);
  for (TframeHexEditor* frame : {fmHexEditor1, fmHexEditor2}) {
    BindFrameToHost(*frame, *FClient, *FSettings);
    frame->SetPluginManager(FPlugins.get());
    frame->RebuildPluginMenu();
  }
  // The ids are only stored here; nothing is read until ShowPair runs.
  FFirstId = firstId;
  FSecondId = secondId;
}

void TfrmDBResCmp::ShowPair() {
  if (!FDatabase) return;
  const TModuleContent first = ReadModule(*FDatabase, FFirstId, false);
  const TModuleContent second = ReadModule(*FDatabase, FSecondId, false);
  FSameSize = false;  // no echo while the views are refilled
  // The first view leaves compare mode before it takes new data. It is then compared against the
  // second block, which the second view receives as a plain buffer.
  fmHexEditor1->CancelCompareMode();
  fmHexEditor1->SetDataVariant(first.Data);
  fmHexEditor1->UpdateStatus();
  RefreshFrameTemplate(*fmHexEditor1);
  const std::vector<BYTE> block = second.Data.ToBytes();
  fmHexEditor2->SetDataBuffer(block.data(), static_cast<std::int64_t>(block.size()));
  fmHexEditor1->CompareWithBuffer(fmHexEditor1->CompareData(), block.data(),
                                  static_cast<std::int64_t>(block.size()));
  RefreshFrameTemplate(*fmHexEditor2);
  // Views sync only when the sizes match: 4096 and 4096 bytes sync, while 4096 and 4100 do not.
  FSameSize = first.Size == second.Size;
}

void TfrmDBResCmp::SelectPair() {
  if (!FSource) return;
  // The source starts from the current pair and may change both ids. A false result leaves
  // everything as it was.
  LONG first = FFirstId, second = FSecondId;
  if (!FSource->SelectPair(first, second)) return;
  const LONG oldFirst = FFirstId, oldSecond = FSecondId;
  FFirstId = first;
  FSecondId = second;
  try {
    ShowPair();
  } catch (...) {
    FFirstId = oldFirst;  // the views still show the old pair
    FSecondId = oldSecond;
    throw;
  }
}

void TfrmDBResCmp::SelectPlugins() {
  // The menu mode is edited on a copy and written back only on OK. The selection is then saved,
  // and both frames rebuild their menus because they share the manager.
  BYTE mode = FPlugins->MenuMode;
  if (!TfrmHEPluginCategoriesExt::Execute(*FPlugins, mode)) return;
  FPlugins->MenuMode = mode;
  FPlugins->SaveSelection(kComparePluginSection, *FSettings);
  for (TframeHexEditor* frame : {fmHexEditor1, fmHexEditor2}) frame->RebuildPluginMenu();
}

void TfrmDBResCmp::SyncViews() {
  if (!FSameSize) return;
  THexEditor& grid1 = *fmHexEditor1->heMain();
  THexEditor& grid2 = *fmHexEditor2->heMain();
  // Only the view that has keyboard focus drives the other. With neither view focused, nothing
  // moves.
  THexEditor* from = grid1.hasFocus() ? &grid1 : grid2.hasFocus() ? &grid2 : nullptr;
  if (!from) return;
  THexEditor& to = from == &grid1 ? grid2 : grid1;
  // FSameSize is cleared during the copy, so the state change the target raises does not sync
  // back. It is restored even when SyncView throws.
  FSameSize = false;
  try {
    to.SyncView(*from);
  } catch (...) {
    FSameSize = true;
    throw;
  }
  FSameSize = true;
}
