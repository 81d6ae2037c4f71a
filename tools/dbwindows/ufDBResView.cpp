/*
 * Builds the module viewer: a hex editor frame and a read-only profile frame side by side in a
 * splitter, under a toolbar and a combo box of modules. Setup turns a collection of [name, id]
 * arrays into combo entries that carry the module id as item data. It then binds the hex frame to
 * fresh view settings and loads the plug-in selection from the host's storage when the host has
 * one. A change of the combo calls ShowCurrent, which reads the module by id and fills both
 * frames. The combo and plug-in commands run through Guarded, so a thrown failure is shown instead
 * of leaving the Qt handler.
 */
#include "tools/dbwindows/ufDBResView.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ssDlgExtW.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBVariants.h"
#include "tools/dbwindows/uDBHexHost.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/uHEPlugins.h"
#include "tools/profiles/fmProfile.h"
#include "typelibs/KsDBClientIntf.h"
#include "typelibs/KsDataStorageLib.h"
#include "typelibs/Prefstore.h"

namespace {

// Section used both to load and to save the plug-in choice, so a selection saved by SelectPlugins
// is the one Setup loads next time.
constexpr char16_t kViewerPluginSection[] = u"Viewer";

}  // namespace

TfrmDBResView::TfrmDBResView() : TAncCommonWForm(nullptr) {
  setObjectName(QStringLiteral("frmDBResView"));
  setWindowTitle(QStringLiteral("View resource"));
  setWindowFlags(Qt::Window);
  fmHexEditor = new TframeHexEditor(this);
  fmHexEditor->setObjectName(QStringLiteral("fmHexEditor"));
  fmHexEditor->Platform = GetPlatformName();
  fmProfile = new TframeProfile(this);
  fmProfile->setObjectName(QStringLiteral("fmProfile"));
  fmProfile->SetReadOnly(true);

  cbDocs = new QComboBox(this);
  cbDocs->setObjectName(QStringLiteral("cbDocs"));
  cbDocs->setMaxVisibleItems(20);
  // While Setup refills the combo, FFilling suppresses this handler, so clearing and adding items
  // reads no module; the module shown after Setup comes from an explicit ShowCurrent call.
  connect(cbDocs, &QComboBox::currentIndexChanged, this, [this] {
    if (!FFilling) Guarded([this] { ShowCurrent(); });
  });

  actExit = new QAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Exit"),
                        this);
  actExit->setObjectName(QStringLiteral("actExit"));
  connect(actExit, &QAction::triggered, this, [this] {
    if (OnExit)
      OnExit();
    else
      close();
  });
  // The caption is copied from the frame's own plug-in action, so both read the same; this action
  // also saves the choice after the frame's dialog closes.
  actSelectPlugins = new QAction(fmHexEditor->Action("actSelectPlugins")->text(), this);
  actSelectPlugins->setObjectName(QStringLiteral("actSelectPlugins"));
  actSelectPlugins->setIconText(QStringLiteral("Plug-ins..."));
  connect(actSelectPlugins, &QAction::triggered, this,
          [this] { Guarded([this] { SelectPlugins(); }); });
  tbPlugins = NewPluginsButton(*this, *fmHexEditor, "tbPlugins");

  tbForm = new QToolBar(this);
  tbForm->setObjectName(QStringLiteral("tbForm"));
  tbForm->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbForm->addAction(actExit);
  tbForm->addSeparator();
  AddFrameCommands(*tbForm, *fmHexEditor,
                   {"actCopy", "actPaste", nullptr, "actCompareWithClpbrd", "actIntBits", nullptr,
                    "actGotoOffset", nullptr, "actCHPrior", "actCHNext", nullptr, "actFind",
                    "actFindAgain", nullptr});
  tbForm->addAction(actSelectPlugins);
  tbForm->addWidget(tbPlugins);
  tbForm->addSeparator();
  AddFrameCommands(*tbForm, *fmHexEditor, {"actTemplate"});

  // The hex view takes all extra width on resize (stretch factor 1); 680 and 340 split the
  // starting 1020-pixel width between the two frames.
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(fmHexEditor);
  split->addWidget(fmProfile);
  split->setStretchFactor(0, 1);
  split->setSizes({680, 340});
  auto* documents = new QHBoxLayout;
  documents->setContentsMargins(4, 2, 4, 4);
  documents->addWidget(cbDocs, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbForm);
  layout->addLayout(documents);
  layout->addWidget(split, 1);
  resize(1020, 480);
}

TfrmDBResView::~TfrmDBResView() { Release(); }

// The frame is unbound while FSettings, the object it was bound with, is still held; the COM
// references are dropped only after that.
void TfrmDBResView::Release() {
  UnbindFrameFromHost(*fmHexEditor);
  FPluginSettings = nullptr;
  FSettings = nullptr;
  FDatabase = nullptr;
  FClient = nullptr;
}

void TfrmDBResView::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    ShowDBFailure(failure);
  }
}

// The collection is read before Release, so a missing client or database, or an unreadable
// collection, throws with the previous bindings and contents still in place.
void TfrmDBResView::Setup(IDBClientClient* client, IDatabase* database, IDispatch* modules) {
  if (!client || !database)
    throw Exception("The module viewer needs the host's client and a database");
  const std::vector<OleVariant> items = CollectionItems(modules);
  Release();
  FClient = ComPtr<IDBClientClient>(client);
  FDatabase = ComPtr<IDatabase>(database);
  FSettings = NewViewSettings();
  BindFrameToHost(*fmHexEditor, *FClient, *FSettings);

  THEPluginManager& plugins = fmHexEditor->PluginManager();
  plugins.LoadPlugins(fmHexEditor->Platform);
  ComPtr<IDispatch> storage;
  // With no storage, FPluginSettings stays null (Release cleared it), no selection is loaded and
  // SelectPlugins skips saving; the menu is rebuilt either way.
  OleCheck(FClient->get_Storage(&storage));
  if (storage) {
    FPluginSettings = CoPrefstoreObject::Create();
    OleCheck(FPluginSettings->SetStorage(storage.Get(), 0, BStr(u"Database\\Plugins")));
    fmHexEditor->LoadPluginSelection(kViewerPluginSection, *FPluginSettings);
  }
  fmHexEditor->RebuildPluginMenu();

  FFilling = true;
  cbDocs->clear();
  for (const OleVariant& item : items)
    cbDocs->addItem(QString::fromStdU16String(item.ArrayGet(0).ToWide()), item.ArrayGet(1).ToInt());
  // Index -1 for an empty list makes ShowCurrent return at once; with items the first one, index
  // 0, is selected.
  cbDocs->setCurrentIndex(items.empty() ? -1 : 0);
  FFilling = false;
}

void TfrmDBResView::ShowCurrent() {
  // Nothing happens before Setup (no database) or while the combo is empty.
  if (!FDatabase || cbDocs->currentIndex() < 0) return;
  // A read failure throws here, before either frame is touched; that is how a module that cannot
  // be read leaves the view as it was.
  const TModuleContent module = ReadModule(*FDatabase, cbDocs->currentData().toInt(), true);
  fmHexEditor->SetDataVariant(module.Data);
  fmHexEditor->UpdateStatus();
  fmProfile->LoadProfile(module.Profile.Get());
  RefreshFrameTemplate(*fmHexEditor);
}

// The frame's dialog changes its selection in memory; it is written back only when the host gave
// storage.
void TfrmDBResView::SelectPlugins() {
  fmHexEditor->actSelectPluginsExecute();
  if (FPluginSettings) fmHexEditor->SavePluginSelection(kViewerPluginSection, *FPluginSettings);
}
