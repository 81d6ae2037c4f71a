#include "tools/hexedit/fmHexEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "common/ColorBox.h"
#include "common/ssClipboard.h"
#include "common/ssDlgExtW.h"
#include "common/ssGraphics.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "common/ssSysExt.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Messages.h"
#include "tools/hexedit/frData.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHexEditorTexts.h"
#include "tools/hexedit/uTypeLib.h"
#include "tools/hexedit/ufHEAddIns.h"
#include "tools/hexedit/ufHEBitView.h"
#include "tools/hexedit/ufHEBitsInt.h"
#include "tools/hexedit/ufHECompare.h"
#include "tools/hexedit/ufHECopyAsText.h"
#include "tools/hexedit/ufHEFill.h"
#include "tools/hexedit/ufHEGotoOffset.h"
#include "tools/hexedit/ufHEPasteCustomData.h"
#include "tools/hexedit/ufHEPasteMode.h"
#include "tools/hexedit/ufHEPluginCategoriesExt.h"
#include "tools/hexedit/ufHESearch.h"
#include "typelibs/Prefstore.h"

// --- The status line -------------------------------------------------------------------------

// Owner-drawn panels, four at first; a click on a panel, its hint and the popup over it are the
// frame's.
class THexStatusBar : public QWidget {
 public:
  static constexpr int kPanels = 4;
  static constexpr int kGap = 2;
  static constexpr int kLeastWidest = 120;

  explicit THexStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sbFrame"));
    setMouseTracking(true);
    setFixedHeight(fontMetrics().height() + 8);
  }

  std::vector<int> Widths{80, 50, 320, 200};
  std::vector<QString> Texts = std::vector<QString>(kPanels);
  std::function<void(int panel)> OnClick;
  std::function<QString(int panel)> OnHint;
  std::function<void(int panel, QPoint global)> OnMenu;

  int PanelCount() const { return static_cast<int>(Widths.size()); }
  // The widths are given for a font whose digits are six pixels wide; a wider font widens them
  // alike, so that the longest values text still fits. In a window too narrow for them all, the
  // widest panel (the values) gives up the room, so that the short panels after it stay whole.
  std::vector<int> PanelWidths() const {
    const double scale = std::max(1.0, fontMetrics().horizontalAdvance(QLatin1Char('0')) / 6.0);
    std::vector<int> widths;
    int total = 0;
    for (const int width : Widths) {
      widths.push_back(static_cast<int>(width * scale));
      total += widths.back() + kGap;
    }
    if (const int excess = total - width(); excess > 0 && !widths.empty()) {
      int& widest = *std::max_element(widths.begin(), widths.end());
      widest = std::max(widest - excess, std::min(widest, kLeastWidest));
    }
    return widths;
  }
  QRect PanelRect(int panel) const {
    const std::vector<int> widths = PanelWidths();
    int x = 0;
    for (int i = 0; i < panel; ++i) x += widths[static_cast<std::size_t>(i)] + kGap;
    return {x, 1, widths[static_cast<std::size_t>(panel)], height() - 2};
  }
  int PanelAt(QPoint point) const {
    for (int panel = 0; panel < PanelCount(); ++panel)
      if (PanelRect(panel).contains(point)) return panel;
    return -1;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setBackground(palette().window());
    painter.setBackgroundMode(Qt::OpaqueMode);
    for (int panel = 0; panel < PanelCount(); ++panel) {
      const QRect rect = PanelRect(panel);
      painter.setPen(palette().color(QPalette::Text));
      DrawTextAligned(Texts[static_cast<std::size_t>(panel)].toStdString(), painter,
                      rect.adjusted(1, 1, -1, -1), 1, 1, 2);
      painter.setPen(palette().color(QPalette::Mid));
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
    }
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) FPressed = PanelAt(event->position().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const int panel = PanelAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && panel >= 0 && panel == FPressed && OnClick)
      OnClick(panel);
    FPressed = -1;
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      const int panel = PanelAt(help->pos());
      const QString hint = panel >= 0 && OnHint ? OnHint(panel) : QString();
      if (hint.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help->globalPos(), hint, this);
      return true;
    }
    return QWidget::event(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    const int panel = PanelAt(event->pos());
    if (panel >= 0 && OnMenu) OnMenu(panel, event->globalPos());
  }

 private:
  int FPressed = -1;
};

namespace {

constexpr int kTypeItemHeight = 16;
constexpr int kResizeDelay = 2000;
constexpr int kFolderDelay = 100;
constexpr char16_t kTemplateColumns[] = u"TemplateColumns";
constexpr char16_t kTemplateWidth[] = u"TemplateWidth";

QString DialogFilter(const std::u16string& pairs) { return Q(DialogFilterText(pairs)); }

// Calls the grid back when the shared clipboard changes.
class THEClipboardClient : public TClipboardClient {
 public:
  THEClipboardClient(TClipboardExt& clipboard, std::function<void()> changed)
      : TClipboardClient(clipboard), FChanged(std::move(changed)) {}
  void ClipboardChanged(bool) override { FChanged(); }

 private:
  std::function<void()> FChanged;
};

std::int64_t FileAge(const std::string& fileName) {
  return QFileInfo(QString::fromStdString(fileName)).lastModified().toMSecsSinceEpoch();
}

// The values the grid cannot take are refused before anything is applied.
void CheckSettings(const THexEditSettings& settings) {
  const auto refuse = [](const std::string& what) {
    throw Exception("Invalid hex editor settings: " + what);
  };
  if (settings.BytePerRow < 1 || settings.BytePerRow > THexEditData::kMaxBytesPerLine)
    refuse("bytes per row " + std::to_string(settings.BytePerRow) + " (1 to 256)");
  if (settings.BytePerCol < 1 || settings.BytePerCol > THexEditData::kMaxBytesPerLine)
    refuse("bytes per column " + std::to_string(settings.BytePerCol) + " (1 to 256)");
  if (settings.FontSize < 1 || settings.FontSize > 1000)
    refuse("font size " + std::to_string(settings.FontSize));
  if (settings.RowSpace < -10 || settings.RowSpace > 10)
    refuse("row spacing " + std::to_string(settings.RowSpace) + " (-10 to 10)");
  if (settings.Translation >= kTranslationCount)
    refuse("text translation " + std::to_string(settings.Translation) + " (0 to 4)");
}

}  // namespace

// --- Creation --------------------------------------------------------------------------------

TframeHexEditor::TframeHexEditor(QWidget* parent)
    : QFrame(parent),
      FOwnPlugins(std::make_unique<THEPluginManager>()),
      FPlugins(FOwnPlugins.get()) {
  setObjectName(QStringLiteral("frameHexEditor"));
  FGrid = new THexEditor(this);
  FGrid->setObjectName(QStringLiteral("heMain"));
  FGrid->SetBytesPerLine(16);
  FGrid->SetBytesPerColumn(2);
  FGrid->SetTranslation(ttAnsi);
  FGrid->SetOffsetDisplay(odHex);
  FGrid->SetOffsetSeparator(":");
  FGrid->BackupExtension = ".bak";
  FGrid->FocusFrame = true;
  TColors& colors = FGrid->Colors();
  colors.Set(TColors::Background, TColorFromColor(palette().color(QPalette::Base)));
  colors.Set(TColors::PositionBackground, 0x000080);
  colors.Set(TColors::PositionText, 0xFFFFFF);
  colors.Set(TColors::ChangedBackground, 11075583);
  colors.Set(TColors::ChangedText, 0x000080);
  colors.Set(TColors::CursorFrame, 0x800000);
  colors.Set(TColors::Offset, 0x000000);
  colors.Set(TColors::OddColumn, 0xFF0000);
  colors.Set(TColors::EvenColumn, 0x800000);
  FGrid->OnStateChanged = [this] { heMainStateChanged(); };
  FGrid->OnProgress = [this](const std::string& name, int phase, std::int64_t value) {
    return OnGridProgress(name, phase, value);
  };
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);

  sbFrame = new THexStatusBar(this);
  sbFrame->OnClick = [this](int panel) { StatusPanelClicked(panel); };
  sbFrame->OnHint = [this](int panel) { return StatusPanelHint(panel); };

  CreateTemplatePanel();
  spTemplate = new QSplitter(Qt::Horizontal, this);
  spTemplate->setObjectName(QStringLiteral("spTemplate"));
  spTemplate->setChildrenCollapsible(false);
  spTemplate->addWidget(pnTemplate);
  spTemplate->addWidget(FGrid);
  spTemplate->setStretchFactor(1, 1);
  pnTemplate->hide();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(spTemplate, 1);
  layout->addWidget(sbFrame);

  CreateActions();
  CreateMenus();
  connect(FGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmFrame->popup(FGrid->mapToGlobal(at)); });
  sbFrame->OnMenu = [this](int panel, QPoint global) {
    if (panel != 2) return;
    // The copies offered are those of the sizes that were read.
    Action("actStatCopyQWord")->setVisible(FStatus.ByteCount >= 8);
    Action("actStatCopyDWord")->setVisible(FStatus.ByteCount >= 4);
    Action("actStatCopyWord")->setVisible(FStatus.ByteCount >= 2);
    Action("actStatCopyByte")->setVisible(FStatus.ByteCount >= 1);
    pmStatus->popup(global);
  };

  // The settings copy starts from the grid; copy as text from its own defaults.
  FSettings = THexEditSettings::Defaults();
  FSettings.BytePerRow = FGrid->BytesPerLine();
  FSettings.BytePerCol = FGrid->BytesPerColumn();
  FSettings.FontName.Set(FGrid->font().family().toStdString());
  FSettings.FontSize = FGrid->font().pointSize();
  const TColors::TIndex order[] = {TColors::Background,   TColors::PositionBackground,
                                   TColors::PositionText, TColors::ChangedBackground,
                                   TColors::ChangedText,  TColors::CursorFrame,
                                   TColors::Offset,       TColors::OddColumn,
                                   TColors::EvenColumn};
  TColor* targets[] = {&FSettings.Background,   &FSettings.PositionBackground,
                       &FSettings.PositionText, &FSettings.BackgroundChanged,
                       &FSettings.TextChanged,  &FSettings.Cursor,
                       &FSettings.Offset,       &FSettings.OddColumn,
                       &FSettings.EvenColumn};
  for (int i = 0; i < 9; ++i) *targets[i] = colors.Get(order[i]);
  FCopyAsText.Mode = 1;
  FCopyAsText.Setup.BytesPerRow = 0;
  FCopyAsText.Setup.BytesPerColumn = 0;
  FCopyAsText.Setup.TextMargin = 3;
  FPasteAsText.Separator = u" ";

  tmResize = new QTimer(this);
  tmResize->setObjectName(QStringLiteral("tmResize"));
  tmResize->setSingleShot(true);
  tmResize->setInterval(kResizeDelay);
  connect(tmResize, &QTimer::timeout, this, [this] { SaveTemplateWidth(); });
  connect(spTemplate, &QSplitter::splitterMoved, this, [this] { tmResize->start(); });
  FViewer->OnColumnsResized = [this] { SaveTemplateColumns(); };
  ProgressFactory = MakeTallyProgress;
  OperationFactory = MakeTallyOperation;
  GrepStoreFile = GrepStoreFileName();
  UpdateStatus();
}

TframeHexEditor::~TframeHexEditor() {
  delete FBitView.data();  // it reads through this frame
  ClearPluginMenus();
  FClipboardClient.reset();
  FProgress.reset();
  FViewer->HexEditor = nullptr;
}

void TframeHexEditor::CreateTemplatePanel() {
  pnTemplate = new QWidget(this);
  pnTemplate->setObjectName(QStringLiteral("pnTemplate"));
  cbType = new QComboBox(pnTemplate);
  cbType->setObjectName(QStringLiteral("cbType"));
  cbType->setIconSize(QSize(kTypeItemHeight, kTypeItemHeight));
  const auto button = [&](const char* name, const QString& hint, const QString& text) {
    auto* made = new QToolButton(pnTemplate);
    made->setObjectName(QString::fromLatin1(name));
    made->setAutoRaise(true);
    made->setToolTip(hint);
    made->setText(text);
    return made;
  };
  QToolButton* reload = button("sbTemplReload", QStringLiteral("Reload type defitition library"),
                               QStringLiteral("\u21BB"));
  QToolButton* edit =
      button("sbEditType", QStringLiteral("Edit type defitition"), QStringLiteral("\u270E"));
  QToolButton* hide = button("sbCloseType", QStringLiteral("Hide"), QStringLiteral("\u00D7"));
  FViewer = new TframeData(pnTemplate);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(cbType, 1);
  row->addWidget(reload);
  row->addWidget(edit);
  row->addWidget(hide);
  auto* layout = new QVBoxLayout(pnTemplate);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addLayout(row);
  layout->addWidget(FViewer, 1);

  fmTempl = new QFileSystemWatcher(this);
  fmTempl->setObjectName(QStringLiteral("fmTempl"));
  tmTemplChange = new QTimer(this);
  tmTemplChange->setObjectName(QStringLiteral("tmTemplChange"));
  tmTemplChange->setSingleShot(true);
  tmTemplChange->setInterval(kFolderDelay);
  connect(fmTempl, &QFileSystemWatcher::directoryChanged, tmTemplChange,
          qOverload<>(&QTimer::start));
  connect(fmTempl, &QFileSystemWatcher::fileChanged, tmTemplChange, qOverload<>(&QTimer::start));
  connect(tmTemplChange, &QTimer::timeout, this, [this] { TemplateFolderChanged(); });

  connect(cbType, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { Guarded([&] { SelectType(index); }); });
  connect(reload, &QToolButton::clicked, this, [this] { Guarded([&] { ReloadTemplate(); }); });
  connect(edit, &QToolButton::clicked, this, [this] {
    if (!FLibrary) return;
    const std::string file = FLibrary->FileName();
    ShellExec(file, "", QFileInfo(QString::fromStdString(file)).absolutePath().toStdString(),
              SW_SHOWNORMAL, "");
  });
  connect(hide, &QToolButton::clicked, this, [this] { Action("actTemplate")->trigger(); });
}

void TframeHexEditor::CreateActions() {
  struct TActionDef {
    const char* Name;
    int Caption;  // a text number, or -1 for Fixed
    const char* Fixed;
    QKeySequence Shortcut;
    std::function<void()> Run;  // none: the command is not offered yet
  };
  const auto grid = FGrid;
  const std::vector<TActionDef> definitions = {
      {"actLoad",
       45039,
       nullptr,
       {},
       [this] {
         const std::u16string file = ChooseOpenFile();
         if (!file.empty()) LoadFile(file);
       }},
      {"actSave", 45040, nullptr, {}, [this] { actSaveExecute(); }},
      {"actCopy", 45020, nullptr, QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Copy(); }},
      {"actCut", 45022, nullptr, QKeySequence(Qt::CTRL | Qt::Key_X),
       [this, grid] {
         Copy();
         grid->DeleteSelection();
       }},
      {"actPaste", 45023, nullptr, QKeySequence(Qt::CTRL | Qt::Key_V), [this] { Paste(); }},
      {"actDelete", 45025, nullptr, QKeySequence(Qt::ALT | Qt::Key_Delete),
       [grid] { grid->DeleteSelection(); }},
      {"actPasteAsText", 45024, nullptr, {}, [this] { PasteAsText(); }},
      {"actPasteCustomData", 45036, nullptr, {}, [this] { PasteCustomData(); }},
      {"actCopyAsText", 45034, nullptr, {}, [this] { CopyAsTextCommand(); }},
      {"actCopyAsGreep", 45044, nullptr, {}, [this] { CopyAsGrep(); }},
      {"actCopyAsByteDec", 45047, nullptr, QKeySequence(Qt::ALT | Qt::Key_D),
       [this] { CopyAsNumber(false); }},
      {"actCopyAsByteHex", 45048, nullptr, QKeySequence(Qt::ALT | Qt::Key_H),
       [this] { CopyAsNumber(true); }},
      {"actCopyAsWordDec", 45049, nullptr, QKeySequence(Qt::ALT | Qt::Key_D),
       [this] { CopyAsNumber(false); }},
      {"actCopyAsWordHex", 45050, nullptr, QKeySequence(Qt::ALT | Qt::Key_H),
       [this] { CopyAsNumber(true); }},
      {"actCopyAsDWordDec", 45051, nullptr, QKeySequence(Qt::ALT | Qt::Key_D),
       [this] { CopyAsNumber(false); }},
      {"actCopyAsDWordHex", 45052, nullptr, QKeySequence(Qt::ALT | Qt::Key_H),
       [this] { CopyAsNumber(true); }},
      {"actCopyAsQWordDec", 45053, nullptr, QKeySequence(Qt::ALT | Qt::Key_D),
       [this] { CopyAsNumber(false); }},
      {"actCopyAsQWordHex", 45054, nullptr, QKeySequence(Qt::ALT | Qt::Key_H),
       [this] { CopyAsNumber(true); }},
      {"actCompareWithClpbrd", 45037, nullptr, {}, [this] { CompareWithClipboard(); }},
      {"actCancelCompareMode", 45038, nullptr, {}, [this] { CancelCompareMode(); }},
      {"actCHNext", 45032, nullptr, {}, [this] { NextChanged(true); }},
      {"actCHPrior", 45033, nullptr, {}, [this] { NextChanged(false); }},
      {"actBitView", 45055, nullptr, QKeySequence(Qt::ALT | Qt::Key_B), [this] { ShowBitView(); }},
      {"actAddIns", 45031, nullptr, {}, [this] { AddIns(); }},
      {"actIntBits", 45026, nullptr, {}, [this] { IntBits(); }},
      {"actFill", 45029, nullptr, {}, [this] { Fill(); }},
      {"actSelectAll",
       45030,
       nullptr,
       {},
       [this, grid] {
         if (grid->GetDataSize() > 0) Select(0, grid->GetDataSize() - 1);
       }},
      {"actGotoOffset", 45035, nullptr, {}, [this] { GotoOffset(); }},
      {"actGotoValue", 45027, nullptr, QKeySequence(Qt::CTRL | Qt::Key_Down),
       [this] { GotoValue(); }},
      {"actGotoBack", 45028, nullptr, QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { GotoBack(); }},
      {"actFind", 45041, nullptr, {}, [this] { Find(); }},
      {"actFindAgain",
       45042,
       nullptr,
       {},
       [this] {
         if (!FSearch.Pattern.empty() || (FSearch.Kind == 2 && !FSearch.Grep.empty())) FindNext();
       }},
      {"actSearchAll", -1, "Search all", {}, nullptr},
      {"actSelectPlugins", 45021, nullptr, {}, [this] { actSelectPluginsExecute(); }},
      {"actTemplate",
       45043,
       nullptr,
       {},
       [this] {
         if (FLibrary) {
           CloseTemplate();
           return;
         }
         const std::u16string file = ChooseTemplateFile();
         if (!file.empty()) OpenTemplate(WideToUtf8(file));
       }},
      {"actStatCopyByte", -1, "Copy BYTE", {}, [this] { StatusCopy(1); }},
      {"actStatCopyWord", -1, "Copy WORD", {}, [this] { StatusCopy(2); }},
      {"actStatCopyDWord", -1, "Copy DWORD", {}, [this] { StatusCopy(4); }},
      {"actStatCopyQWord", -1, "Copy QWORD", {}, [this] { StatusCopy(8); }},
  };
  const auto add = [this](const std::string& name, const QString& caption,
                          const QKeySequence& shortcut, std::function<void()> run) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromStdString(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    if (run) {
      connect(action, &QAction::triggered, this, [this, run = std::move(run)] { Guarded(run); });
    } else {
      action->setVisible(false);
      action->setEnabled(false);
      FNotOffered.push_back(action);
    }
    FActions[name] = action;
  };
  for (const TActionDef& definition : definitions)
    add(definition.Name,
        definition.Caption >= 0 ? Q(LoadHexEditorText(definition.Caption))
                                : QString::fromLatin1(definition.Fixed),
        definition.Shortcut, definition.Run);
  Action("actTemplate")->setCheckable(true);
  for (int marker = 0; marker < THexEditData::kMarkerCount; ++marker) {
    const QString caption = Q(hetBookmark()) + QString::number(marker);
    add("actMarkerSet" + std::to_string(marker), caption, {},
        [this, marker] { SetMarker(marker); });
    add("actMarkerGo" + std::to_string(marker), caption, {}, [this, marker] { GoMarker(marker); });
    Action(("actMarkerSet" + std::to_string(marker)).c_str())->setCheckable(true);
    Action(("actMarkerGo" + std::to_string(marker)).c_str())->setCheckable(true);
  }
}

void TframeHexEditor::CreateMenus() {
  pmFrame = new QMenu(this);
  pmFrame->setObjectName(QStringLiteral("pmFrame"));
  const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name)
        menu->addAction(Action(name));
      else
        menu->addSeparator();
    }
  };
  add(pmFrame,
      {"actLoad", "actSave", nullptr, "actCopy", "actCut", "actPaste", "actDelete", nullptr});
  QMenu* copyAs = pmFrame->addMenu(Q(hetCopyAs()));
  copyAs->setObjectName(QStringLiteral("mnCopyAs"));
  add(copyAs, {"actCopyAsText", "actCopyAsGreep", nullptr, "actCopyAsByteDec", "actCopyAsByteHex",
               "actCopyAsWordDec", "actCopyAsWordHex", "actCopyAsDWordDec", "actCopyAsDWordHex",
               "actCopyAsQWordDec", "actCopyAsQWordHex"});
  QMenu* pasteAs = pmFrame->addMenu(Q(hetSpecialPaste()));
  pasteAs->setObjectName(QStringLiteral("mnPasteAs"));
  add(pasteAs, {"actPasteAsText", "actPasteCustomData"});
  add(pmFrame, {nullptr,
                "actCompareWithClpbrd",
                "actCHNext",
                "actCHPrior",
                "actCancelCompareMode",
                nullptr,
                "actBitView",
                nullptr,
                "actAddIns",
                "actIntBits",
                "actFill",
                "actSelectAll",
                "actGotoOffset",
                "actGotoValue",
                "actGotoBack",
                nullptr,
                "actFind",
                "actFindAgain",
                "actSearchAll",
                nullptr});
  QMenu* setMarker = pmFrame->addMenu(Q(hetSetBookmark()));
  setMarker->setObjectName(QStringLiteral("miSetMarker"));
  QMenu* goMarker = pmFrame->addMenu(Q(hetGoToBookmark()));
  goMarker->setObjectName(QStringLiteral("miGoMarker"));
  for (int marker : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}) {
    setMarker->addAction(Action(("actMarkerSet" + std::to_string(marker)).c_str()));
    goMarker->addAction(Action(("actMarkerGo" + std::to_string(marker)).c_str()));
  }
  add(pmFrame, {nullptr, "actSelectPlugins"});
  miPlugins = pmFrame->addMenu(QStringLiteral("Plugins"));
  miPlugins->setObjectName(QStringLiteral("miPlugins"));
  miPlugins->menuAction()->setVisible(false);  // shown once it has plug-ins
  add(pmFrame, {"actTemplate"});

  pmPlugins = new QMenu(this);
  pmPlugins->setObjectName(QStringLiteral("pmPlugins"));
  pmStatus = new QMenu(this);
  pmStatus->setObjectName(QStringLiteral("pmStatus"));
  add(pmStatus, {"actStatCopyByte", "actStatCopyWord", "actStatCopyDWord", "actStatCopyQWord"});
}

QAction* TframeHexEditor::Action(const char* name) const {
  const auto found = FActions.find(name);
  return found == FActions.end() ? nullptr : found->second;
}

void TframeHexEditor::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    MessageDlgW(QString::fromUtf8(failure.what()).toStdU16String(), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}

void TframeHexEditor::Select(std::int64_t from, std::int64_t to) {
  FGrid->SetSelStart(from);
  FGrid->SetSelEnd(to);
}

// --- Data ------------------------------------------------------------------------------------

void TframeHexEditor::SetDataBuffer(const void* data, std::int64_t size) {
  TMemoryStream stream(std::vector<std::uint8_t>(static_cast<const BYTE*>(data),
                                                 static_cast<const BYTE*>(data) + size));
  FGrid->LoadFromStream(stream);
}

void TframeHexEditor::SetDataVariant(const OleVariant& data) {
  const std::vector<BYTE> bytes = data.ToBytes();
  SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

OleVariant TframeHexEditor::GetDataVariant() {
  TMemoryStream stream;
  stream.Reserve(static_cast<std::size_t>(FGrid->GetDataSize()));
  if (!FGrid->SaveToStream(stream)) throw Exception("The data cannot be read");
  return OleVariant::FromBytes(stream.Bytes().data(), stream.Bytes().size());
}

std::int64_t TframeHexEditor::ReadData(void* buffer, std::int64_t count, std::int64_t offset) {
  const std::vector<BYTE> block = FGrid->BufferFromFile(offset, count);
  std::copy(block.begin(), block.end(), static_cast<BYTE*>(buffer));
  return count;
}

// A copy of the document to or from a file: the file names the document (and the progress
// window) while it runs, and stays its name only when the copy went through. The progress view
// ends with the copy in every case.
class TframeHexEditor::TCopyScope {
 public:
  TCopyScope(TframeHexEditor& frame, const std::u16string& fileName)
      : FFrame(frame), FPrevious(std::exchange(frame.FDocumentName, fileName)) {}
  ~TCopyScope() {
    FFrame.FProgress.reset();
    if (!FKept) FFrame.FDocumentName = FPrevious;
    FFrame.UpdateStatus();
  }
  TCopyScope(const TCopyScope&) = delete;
  TCopyScope& operator=(const TCopyScope&) = delete;
  void Keep() { FKept = true; }

 private:
  TframeHexEditor& FFrame;
  std::u16string FPrevious;
  bool FKept = false;
};

void TframeHexEditor::LoadFile(const std::u16string& fileName) {
  if (FReadOnly) return;
  if (FBitView) FBitView->close();
  TCopyScope copy(*this, fileName);
  const std::string name = WideToUtf8(fileName);
  if (!FGrid->LoadFromFile(name)) {
    if (!FGrid->LastLoadError().empty()) throw Exception(FGrid->LastLoadError());
    return;  // stopped
  }
  copy.Keep();
  // The file's bytes replace the host's data: an edit, still to be written back.
  SetModified(true);
}

bool TframeHexEditor::IsModified() const { return FGrid->Modified(); }

void TframeHexEditor::SetModified(bool value) {
  FGrid->SetModified(value);
  UpdateStatus();
}

bool TframeHexEditor::GetNoSizeChange() const { return FGrid->NoSizeChange(); }

void TframeHexEditor::SetNoSizeChange(bool value) {
  FGrid->SetNoSizeChange(value);
  UpdateStatus();
}

void TframeHexEditor::SetReadOnly(bool value) {
  FReadOnly = value;
  FGrid->SetReadOnlyView(value);
  UpdateStatus();
}

std::int64_t TframeHexEditor::GetSelStart() const {
  return std::min(FGrid->SelStart(), FGrid->SelEnd());
}

void TframeHexEditor::SetDocumentName(const std::u16string& name) {
  FDocumentName = name;
  UpdateStatus();
}

bool TframeHexEditor::OnGridProgress(const std::string&, int phase, std::int64_t value) {
  switch (phase) {
    case 0: {
      FProgress.reset();
      if (!ProgressFactory) break;
      const std::u16string& name = FDocumentName;
      const auto slash = name.find_last_of(u"/\\");
      FProgress =
          ProgressFactory(slash == std::u16string::npos ? name : name.substr(slash + 1), value);
      break;
    }
    case 1:
      if (FProgress) FProgress->Step(value);
      break;
    default: FProgress.reset(); break;
  }
  return true;
}

void TframeHexEditor::actSaveExecute() {
  const std::u16string file = ChooseSaveFile();
  if (file.empty()) return;
  TCopyScope copy(*this, file);
  if (FGrid->SaveToFile(WideToUtf8(file))) {
    copy.Keep();
  } else if (!FGrid->LastSaveError().empty()) {
    throw Exception(FGrid->LastSaveError());
  }
}

std::u16string TframeHexEditor::ChooseOpenFile() {
  return QFileDialog::getOpenFileName(this, Q(hetLoadFromFile()), {}, DialogFilter(hetFileFilter()))
      .toStdU16String();
}

std::u16string TframeHexEditor::ChooseSaveFile() {
  return QFileDialog::getSaveFileName(this, Q(hetSaveToFile()), {}, DialogFilter(hetFileFilter()))
      .toStdU16String();
}

std::u16string TframeHexEditor::ChooseTemplateFile() {
  return QFileDialog::getOpenFileName(
             this, Q(hetTypeDefinitionLibraryOpen()), {},
             DialogFilter(u"Type definition library file (*.tdl)|*.tdl|Any file (*.*)|*.*"))
      .toStdU16String();
}

// --- Status ----------------------------------------------------------------------------------

void TframeHexEditor::SetStatusPanels(int panels) {
  FStatusPanels = panels;
  UpdateStatus();
}

void TframeHexEditor::heMainStateChanged() { UpdateStatus(); }

void TframeHexEditor::SetStatusPanelWidths(const std::vector<int>& widths) {
  sbFrame->Widths = widths;
  sbFrame->Texts.resize(widths.size());
  UpdateStatus();
}

void TframeHexEditor::SetPanelText(int panel, const QString& text) {
  if (panel < 0 || panel >= sbFrame->PanelCount()) return;
  if (FHostPanelTexts.size() < static_cast<std::size_t>(sbFrame->PanelCount()))
    FHostPanelTexts.resize(static_cast<std::size_t>(sbFrame->PanelCount()));
  FHostPanelTexts[static_cast<std::size_t>(panel)] = text;
  sbFrame->Texts[static_cast<std::size_t>(panel)] = text;
  sbFrame->update();
}

QString TframeHexEditor::PanelText(int panel) const {
  return panel >= 0 && panel < sbFrame->PanelCount()
             ? sbFrame->Texts[static_cast<std::size_t>(panel)]
             : QString();
}

void TframeHexEditor::UpdateStatus() {
  THexStatusInput input;
  input.HexOffsets = FHexOffsets;
  input.BigEndian = FBigEndian;
  input.CompareMode = FCompareMode;
  input.ReadOnly = FReadOnly;
  input.DocumentName = FDocumentName;
  FStatus = ComposeStatus(*FGrid, input);
  const std::u16string* texts[] = {&FStatus.Offset, &FStatus.Mode, &FStatus.Values, &FStatus.Name};
  const int bits[] = {kPanelOffset, kPanelMode, kPanelValues, kPanelName};
  for (int panel = 0; panel < sbFrame->PanelCount(); ++panel) {
    const auto at = static_cast<std::size_t>(panel);
    const bool framePanel = panel < THexStatusBar::kPanels && (FStatusPanels & bits[panel]);
    sbFrame->Texts[at] = framePanel                    ? Q(*texts[panel])
                         : at < FHostPanelTexts.size() ? FHostPanelTexts[at]
                                                       : QString();
  }
  sbFrame->update();
  ApplyEnabling();
  if (OnStatusText) OnStatusText(FStatus.Offset, FStatus.Mode, FStatus.Name, FStatus.Values);
}

void TframeHexEditor::ApplyEnabling() {
  const std::int64_t sel = FGrid->SelCount();
  const bool clip = FClipboard != nullptr;
  const bool clipData = clip && FClipboard->HasData();
  const bool fixed = FGrid->NoSizeChange();
  const auto set = [this](const char* name, bool enabled) {
    QAction* action = Action(name);
    if (std::find(FNotOffered.begin(), FNotOffered.end(), action) == FNotOffered.end())
      action->setEnabled(enabled);
  };
  const auto show = [this](const char* name, bool visible) {
    QAction* action = Action(name);
    if (std::find(FNotOffered.begin(), FNotOffered.end(), action) == FNotOffered.end())
      action->setVisible(visible);
  };
  set("actLoad", !FReadOnly);
  set("actCopy", sel > 0 && clip);
  set("actCut", sel > 0 && clip && !FReadOnly);
  set("actPaste", clipData && !FReadOnly);
  set("actDelete", !FReadOnly && !fixed);
  set("actPasteAsText", !FReadOnly);
  set("actPasteCustomData", !FReadOnly);
  set("actCopyAsText", sel > 0 && clip);
  set("actCopyAsGreep", sel > 0);
  for (const char* kind : {"Dec", "Hex"}) {
    show((std::string("actCopyAsByte") + kind).c_str(), sel == 1);
    show((std::string("actCopyAsWord") + kind).c_str(), sel == 2);
    show((std::string("actCopyAsDWord") + kind).c_str(), sel == 4);
    show((std::string("actCopyAsQWord") + kind).c_str(), sel == 8);
  }
  set("actCompareWithClpbrd", clipData);
  set("actCancelCompareMode", FCompareMode);
  set("actAddIns", !FReadOnly && !fixed);
  set("actIntBits", sel == 1 || sel == 2 || sel == 4 || sel == 8);
  set("actFill", !FReadOnly);
  set("actGotoValue", sel == 1 || sel == 2 || sel == 4);
  set("actGotoBack", !FGoBack.empty());
  Action("actTemplate")->setChecked(FLibrary != nullptr);
}

void TframeHexEditor::StatusPanelClicked(int panel) {
  if (panel == 0) FHexOffsets = !FHexOffsets;
  if (panel == 2) FBigEndian = !FBigEndian;
  if (panel == 0 || panel == 2) UpdateStatus();
}

QString TframeHexEditor::StatusPanelHint(int panel) const {
  if (panel == 0) return Q(FHexOffsets ? hetClickToSwitchToDec() : hetClickToSwitchToHex());
  if (panel == 2)
    return Q(FBigEndian ? hetClickToSwitchToLittleEndian() : hetClickToSwitchToBigEndian());
  return {};
}

void TframeHexEditor::StatusCopy(int size) {
  if (FStatus.ByteCount < size) return;
  const std::int64_t value = StatusValue(FStatus.Bytes, size, FBigEndian);
  QApplication::clipboard()->setText(QString::number(value));
}

// --- Clipboard -------------------------------------------------------------------------------

void TframeHexEditor::AttachClipboard(TClipboardExt* clipboard) {
  FClipboardClient.reset();
  FClipboard = clipboard;
  if (clipboard)
    FClipboardClient = std::make_unique<THEClipboardClient>(*clipboard, [this] { UpdateStatus(); });
  UpdateStatus();
}

void TframeHexEditor::DetachClipboard() {
  FClipboardClient.reset();
  FClipboard = nullptr;
  UpdateStatus();
}

void TframeHexEditor::Copy() {
  if (!FClipboard || FGrid->SelCount() == 0) return;
  std::int64_t count = FGrid->SelCount();
  if (count > INT32_MAX - 4) throw Exception("The selection is too large for the clipboard");
  const std::vector<BYTE> bytes = FGrid->BufferFromFile(GetSelStart(), count);
  FClipboard->PutData(bytes.data(), static_cast<int>(bytes.size()));
}

bool TframeHexEditor::DecidePasteMode(BYTE& mode) {
  if (FGrid->GetDataSize() == 0) {
    mode = 2;
  } else if (FGrid->NoSizeChange()) {
    mode = 0;
  } else {
    if (!TfrmHEPasteMode::Execute(FPasteMode)) return false;
    mode = FPasteMode;
  }
  return true;
}

void TframeHexEditor::PasteBytes(const std::vector<BYTE>& bytes) {
  BYTE mode = 0;
  if (bytes.empty() || !DecidePasteMode(mode)) return;
  const auto count = static_cast<std::int64_t>(bytes.size());
  std::int64_t start = GetSelStart();
  switch (mode) {
    case 0:
      if (start + count > FGrid->GetDataSize())
        throw Exception(WideToUtf8(hetSizeOfInsertedDataTooBig()));
      FGrid->WriteData(bytes.data(), start, count);
      break;
    case 1: FGrid->InsertBuffer(bytes.data(), count, start); break;
    default:
      start = FGrid->GetDataSize();
      FGrid->AppendBuffer(bytes.data(), count);
      break;
  }
  if (FGrid->GetDataSize() >= start + count) Select(start, start + count - 1);
  FGrid->SetModified(true);
  UpdateStatus();
}

void TframeHexEditor::Paste() {
  if (!FClipboard || FReadOnly || !FClipboard->HasData()) return;
  const std::uint32_t total = THEClipboard::ClipboardDataSize(*FClipboard);
  if (total <= 4) return;
  std::vector<BYTE> block(total);
  if (!FClipboard->GetData(block.data(), static_cast<int>(total))) return;
  PasteBytes(std::vector<BYTE>(block.begin() + 4, block.end()));
}

void TframeHexEditor::PasteAsText() {
  if (FReadOnly) return;
  const QString text = QApplication::clipboard()->text();
  if (text.isEmpty() || !ExecutePasteAsText(FPasteAsText)) return;
  std::vector<BYTE> bytes;
  if (FPasteAsText.Mode == 1) {
    bytes = HexTextToBytes(text.toStdU16String(),
                           FPasteAsText.Separator.empty() ? u'\0' : FPasteAsText.Separator[0]);
  } else {
    const std::string ansi = WideToAnsi(text.toStdU16String());
    bytes.assign(ansi.begin(), ansi.end());
  }
  PasteBytes(bytes);
}

// --- Markers and navigation ------------------------------------------------------------------

void TframeHexEditor::SetMarker(int index) {
  const std::int64_t row = FGrid->Caret().Row;
  FGrid->SetMarker(index, FGrid->GetMarker(index) == row ? -1 : row);
  const bool set = FGrid->GetMarker(index) >= 0;
  Action(("actMarkerSet" + std::to_string(index)).c_str())->setChecked(set);
  Action(("actMarkerGo" + std::to_string(index)).c_str())->setChecked(set);
}

void TframeHexEditor::GoMarker(int index) {
  const std::int64_t row = FGrid->GetMarker(index);
  Action(("actMarkerGo" + std::to_string(index)).c_str())->setChecked(row >= 0);
  if (row >= 0 && row < FGrid->RowCount()) FGrid->MoveCaret({FGrid->Caret().Col, row});
}

void TframeHexEditor::NextChanged(bool forward) {
  const TChangeMarks& marks = FGrid->ChangeMarks();
  const std::int64_t start = GetSelStart();
  const std::int64_t found =
      forward ? marks.FindNext(start + 1) : (start > 0 ? marks.FindPrior(start - 1) : -1);
  if (found >= 0 && found < FGrid->GetDataSize()) Select(found, found);
}

void TframeHexEditor::GotoValue() {
  const std::int64_t length = FGrid->SelCount();
  if (length != 1 && length != 2 && length != 4) return;
  // The value is read from the selection's low end, whichever end the selection was made from.
  const std::int64_t start = GetSelStart();
  std::int64_t count = length;
  const std::vector<BYTE> bytes = FGrid->BufferFromFile(start, count);
  if (count != length) return;
  std::int64_t value = 0;
  for (std::int64_t i = length - 1; i >= 0; --i)
    value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  if (value >= FGrid->GetDataSize()) return;
  FGoBack.push_back({start, length});
  Select(value, value);
  UpdateStatus();
}

void TframeHexEditor::GotoBack() {
  if (FGoBack.empty()) return;
  const TGoItem item = FGoBack.back();
  FGoBack.pop_back();
  const std::int64_t size = FGrid->GetDataSize();
  if (size > 0 && item.Offset < size)
    Select(item.Offset, std::min(item.Offset + item.Length, size) - 1);
  UpdateStatus();
}

// --- Search ----------------------------------------------------------------------------------

void TframeHexEditor::SetSampleMode() {
  sbFrame->hide();
  for (const char* name : {"actFind", "actFindAgain", "actSearchAll", "actSelectPlugins"})
    Action(name)->setVisible(false);
  for (const char* name : {"miSetMarker", "miGoMarker", "miPlugins"})
    if (auto* menu = pmFrame->findChild<QMenu*>(QString::fromLatin1(name)))
      menu->menuAction()->setVisible(false);
  FGrid->SetAllowInsertMode(true);
}

TGrepStore& TframeHexEditor::GrepStore() {
  if (!FGrepStore) FGrepStore = std::make_unique<TGrepStore>(GrepStoreFile);
  return *FGrepStore;
}

void TframeHexEditor::Find() {
  const std::int64_t count = FGrid->SelCount();
  if (count > 0 && count <= kMaxSelectionPattern) {
    std::int64_t read = count;
    std::vector<BYTE> bytes = FGrid->BufferFromFile(GetSelStart(), read);
    if (read == count) FSearch.Pattern = std::move(bytes);
  }
  if (!TfrmHESearch::Execute(*this)) return;
  FGrepChanged = true;
  FindNext();
}

THexMatch TframeHexEditor::FindMatch() {
  const std::int64_t size = FGrid->GetDataSize();
  const std::int64_t start = GetSelStart();
  if (FSearch.Kind == 2 && FGrepChanged) {
    CompileGrep(FGrep, FSearch.Grep);
    FGrepChanged = false;
  }
  THexWorkFile& work = FGrid->WorkFile();
  const THexReader read = [&work](std::int64_t offset, BYTE* buffer, std::int64_t count) {
    return static_cast<std::int64_t>(work.Read(offset, buffer, static_cast<std::size_t>(count)));
  };
  const std::unique_ptr<THexOperationView> progress =
      StartOperation(u"Iterate...", {u"Percent checked %d %%"}, size, true);
  if (progress) progress->Step(0, start);
  const THexScanProgress step = [&](std::int64_t offset) {
    if (progress) progress->Step(0, std::min(offset, size));
    QCoreApplication::processEvents();
    return !(progress && progress->StopRequested());
  };
  if (FSearch.Kind == 2) return FindGrepForward(FGrep, start + FGrid->SelCount(), size, read, step);
  const auto count = static_cast<std::int64_t>(FSearch.Pattern.size());
  if (FSearch.Direction == 1)
    return FindBytesBackward(FSearch.Pattern, FGrid->SelStart() - count, size, read, step);
  return FindBytesForward(FSearch.Pattern, start + 1, size, read, step);
}

void TframeHexEditor::FindNext() {
  const THexMatch match = FindMatch();
  if (match.Stopped) return;
  if (!match.Found()) {
    MessageDlgW(hetDataNotFound(), mtWarning, MsgDlgBtn(mbOK), mbOK);
    return;
  }
  Select(match.Start, match.End);
  UpdateStatus();
}

// --- Plug-ins --------------------------------------------------------------------------------

void TframeHexEditor::SetPluginManager(THEPluginManager* manager) {
  ClearPluginMenus();
  FPlugins = manager ? manager : FOwnPlugins.get();
  if (manager) FOwnPlugins.reset();
}

void TframeHexEditor::ClearPluginMenus() {
  LastPluginAction = nullptr;
  miPlugins->clear();
  pmPlugins->clear();
  for (QAction* action : FPluginActions) delete action;
  FPluginActions.clear();
  miPlugins->menuAction()->setVisible(false);
}

void TframeHexEditor::ShowPluginMenus() {
  miPlugins->menuAction()->setVisible(!miPlugins->isEmpty());
}

QAction* TframeHexEditor::NewPluginAction(THEPluginUnit& unit, const QString& hint) {
  auto* action = new QAction(QString::fromStdU16String(unit.Caption), this);
  action->setIcon(PluginIcon(unit.Options));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  action->setData(QVariant::fromValue(static_cast<void*>(&unit)));
  connect(action, &QAction::triggered, this,
          [this, action] { Guarded([&] { RunPlugin(action); }); });
  FPluginActions.push_back(action);
  return action;
}

void TframeHexEditor::LoadCategoryPlugins(const std::string& category, const OleVariant& context) {
  LastPluginAction = nullptr;
  FPlugins->LoadCategory(category, Platform, context);
  ClearPluginMenus();
  for (const auto& unit : FPlugins->Units()) {
    QAction* action = NewPluginAction(*unit, QString::fromStdU16String(unit->Caption));
    miPlugins->addAction(action);
    pmPlugins->addAction(action);
  }
  ShowPluginMenus();
}

void TframeHexEditor::SetPluginCategories(const std::vector<std::string>& names,
                                          const OleVariant& context) {
  ClearPluginMenus();
  FPlugins->LoadCategories(names, Platform, context);
  const THEPluginUnit* previous = nullptr;
  for (const auto& unit : FPlugins->Units()) {
    if (previous && previous->Category != unit->Category) {
      miPlugins->addSeparator();
      pmPlugins->addSeparator();
    }
    QAction* action =
        NewPluginAction(*unit, QString::fromStdString(unit->Category) + QStringLiteral(" / ") +
                                   QString::fromStdU16String(unit->Caption));
    miPlugins->addAction(action);
    pmPlugins->addAction(action);
    previous = unit.get();
  }
  ShowPluginMenus();
}

void TframeHexEditor::AddPluginItems(QMenu& menu, const THEPluginNode& node) {
  const THEPluginUnit* previous = nullptr;
  for (THEPluginUnit* unit : node.Plugins()) {
    if (previous && previous->Category != unit->Category) menu.addSeparator();
    menu.addAction(NewPluginAction(*unit, QString::fromStdU16String(unit->Caption)));
    previous = unit;
  }
}

void TframeHexEditor::AddHierarchy(QMenu& menu, const THEPluginNode& node) {
  for (const auto& child : node.Children()) {
    if (!child->HasChecked()) continue;
    QMenu* sub = menu.addMenu(PluginCategoryIcon(), QString::fromStdString(child->Name()));
    AddHierarchy(*sub, *child);
  }
  AddPluginItems(menu, node);
}

void TframeHexEditor::AddTwoLevel(QMenu& menu, const THEPluginNode& node) {
  // Children before their parent.
  for (const auto& child : node.Children()) AddTwoLevel(menu, *child);
  if (node.Checked() && !node.Plugins().empty()) {
    QMenu* sub = menu.addMenu(PluginCategoryIcon(), QString::fromStdString(node.GetPath()));
    AddPluginItems(*sub, node);
  }
}

void TframeHexEditor::RebuildPluginMenu() {
  ClearPluginMenus();
  for (QMenu* menu : {pmPlugins, miPlugins}) {
    for (const auto& top : FPlugins->Root().Children()) {
      if (!top->HasChecked()) continue;
      if (FPlugins->MenuMode == 1) {
        AddTwoLevel(*menu, *top);
        menu->addSeparator();
      } else {
        QMenu* sub = menu->addMenu(PluginCategoryIcon(), QString::fromStdString(top->Name()));
        AddHierarchy(*sub, *top);
      }
    }
  }
  ShowPluginMenus();
}

void TframeHexEditor::LoadPluginSelection(const std::u16string& section,
                                          IPrefstoreObject& settings) {
  FPlugins->LoadSelection(section, settings);
}

void TframeHexEditor::SavePluginSelection(const std::u16string& section,
                                          IPrefstoreObject& settings) {
  FPlugins->SaveSelection(section, settings);
}

void TframeHexEditor::actSelectPluginsExecute() {
  BYTE mode = FPlugins->MenuMode;
  if (!TfrmHEPluginCategoriesExt::Execute(*FPlugins, mode)) return;
  FPlugins->MenuMode = mode;
  RebuildPluginMenu();
}

void TframeHexEditor::RunPlugin(QAction* action) {
  auto* unit = static_cast<THEPluginUnit*>(action->data().value<void*>());
  if (!unit) return;
  LastPluginAction = action;
  IHexEditorPlugin* plugin = unit->GetPlugin();
  LONG options = 0;
  OleCheck(plugin->GetOptions(&options));
  const bool selectionOnly = (options & hpoFromSelection) && (options & hpoSelectionOnly);
  const std::int64_t start = GetSelStart();
  const std::int64_t anchor = FGrid->SelStart(), end = FGrid->SelEnd();
  const bool hadSelection = FGrid->HasSelection();
  std::int64_t count = selectionOnly ? FGrid->SelCount() : FGrid->GetDataSize();
  if (count > kMaxPluginData)
    throw Exception("The data is too large for a plug-in (at most 2 GiB)");
  std::vector<BYTE> buffer;
  if (count > 0) buffer = FGrid->BufferFromFile(selectionOnly ? start : 0, count);
  // From the selection on, the plug-in gets the rest of the data after the selection start.
  const std::int64_t skip =
      !selectionOnly && (options & hpoFromSelection) ? std::min(start, count) : 0;
  VARIANT_BOOL changed = VARIANT_FALSE;
  OleCheck(plugin->Process(reinterpret_cast<LONG_PTR>(buffer.data() + skip),
                           static_cast<LONG>(count - skip), &changed));
  if (changed == VARIANT_FALSE) return;
  if (FReadOnly) {
    MessageDlgW(u"The data is read-only: the changes of the plug-in were not applied.", mtWarning,
                MsgDlgBtn(mbOK), mbOK);
    return;
  }
  if (selectionOnly) {
    if (count == 0) return;
    FGrid->WriteData(buffer.data(), start, count);
    FGrid->ChangeMarks().SetRange(start, count);
  } else {
    SetDataBuffer(buffer.data(), count);
    FGrid->ChangeMarks().SetRange(0, count);
  }
  FGrid->SetModified(true);
  const std::int64_t last = FGrid->GetDataSize() - 1;
  if (hadSelection && last >= 0) Select(std::min(anchor, last), std::min(end, last));
  UpdateStatus();
}

// --- Bit view ------------------------------------------------------------------------------

TfrmHEBitView* TframeHexEditor::BitView() const noexcept { return FBitView.data(); }

void TframeHexEditor::ShowBitView() {
  if (!FBitView) FBitView = new TfrmHEBitView(*this);
  FBitView->ShowForSelection();
}

// --- Data operations -------------------------------------------------------------------------

namespace {

// Long operations work through the data in blocks of this size.
constexpr std::int64_t kOperationBlock = 10 << 20;
// Text copies of larger selections would not fit the clipboard sensibly.
constexpr std::int64_t kMaxTextCopy = 64 << 20;

}  // namespace

std::unique_ptr<THexOperationView> TframeHexEditor::StartOperation(
    const std::u16string& caption, const std::vector<std::u16string>& messages, std::int64_t total,
    bool canBreak) {
  return OperationFactory ? OperationFactory(caption, messages, total, canBreak) : nullptr;
}

void TframeHexEditor::Fill() {
  if (FReadOnly || !TfrmHEFill::Execute(FFill) || FGrid->SelCount() == 0) return;
  const std::int64_t start = GetSelStart();
  const std::int64_t count = FGrid->SelCount();
  const std::unique_ptr<THexOperationView> progress =
      StartOperation(hetFillData(), {hetFillDataPercent(), hetLoadingPercent()}, count, false);
  for (std::int64_t done = 0; done < count;) {
    std::int64_t length = std::min(kOperationBlock, count - done);
    std::vector<BYTE> block = FGrid->BufferFromFile(start + done, length);
    if (length == 0) throw Exception("The data cannot be read");
    FillBlock(block.data(), block.size(), FFill);
    FGrid->WriteData(block.data(), start + done, length);
    done += length;
    if (progress) progress->Step(0, done);
    QCoreApplication::processEvents();
  }
  FGrid->ChangeMarks().SetRange(start, count);
  if (progress) progress->Step(1, count);
  Select(start, start + count - 1);
  UpdateStatus();
}

void TframeHexEditor::AddIns() {
  if (FReadOnly || FGrid->NoSizeChange() || !TfrmHEAddIns::Execute(FAddIns)) return;
  // "Add" puts the bytes after the data, "Insert" at the selection start.
  const bool append = FAddIns.Mode == 0;
  const std::int64_t start = append ? FGrid->GetDataSize() : GetSelStart();
  const std::int64_t count = FAddIns.Count;
  const std::vector<BYTE> block(static_cast<std::size_t>(std::min(count, kOperationBlock)),
                                static_cast<BYTE>(FAddIns.Value));
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t length =
        std::min<std::int64_t>(count - done, static_cast<std::int64_t>(block.size()));
    if (append)
      FGrid->AppendBuffer(block.data(), length);
    else
      FGrid->InsertBuffer(block.data(), length, start + done);
    done += length;
  }
  Select(start, start + count - 1);
  FGrid->SetModified(true);
  UpdateStatus();
}

void TframeHexEditor::IntBits() {
  const std::int64_t count = FGrid->SelCount();
  if (count != 1 && count != 2 && count != 4 && count != 8) return;
  const std::int64_t start = GetSelStart();
  std::int64_t read = count;
  std::vector<BYTE> bytes = FGrid->BufferFromFile(start, read);
  if (read != count) return;
  std::uint64_t value = 0;
  for (std::int64_t i = count - 1; i >= 0; --i)
    value = (value << 8) | bytes[static_cast<std::size_t>(i)];
  if (!TfrmHEBitsInt::Execute(value, static_cast<int>(count), FBigEndian, FReadOnly)) return;
  for (std::int64_t i = 0; i < count; ++i, value >>= 8) {
    const auto changed = static_cast<BYTE>(value);
    if (changed != bytes[static_cast<std::size_t>(i)]) FGrid->ChangeMarks().Set(start + i);
    bytes[static_cast<std::size_t>(i)] = changed;
  }
  FGrid->WriteData(bytes.data(), start, count);
  FGrid->SetModified(true);
  UpdateStatus();
}

std::int64_t TframeHexEditor::CompareWithBuffer(const THECompareData& compare, const void* data,
                                                std::int64_t size) {
  const std::int64_t start = GetSelStart();
  const std::int64_t n = std::max<std::int64_t>(0, std::min(size, FGrid->GetDataSize() - start));
  if (!FCompareMode) {
    FSavedMarks = FGrid->ChangeMarks();
    FReadOnlyBeforeCompare = FReadOnly;
  }
  TChangeMarks& marks = FGrid->ChangeMarks();
  marks.Clear();
  const int unit = CompareUnitSize(compare.Unit);
  const std::unique_ptr<THexOperationView> progress =
      StartOperation(hetClipboardDataComparing(), {hetComparingPercent()}, n / unit, false);
  std::int64_t found = 0;
  const auto* other = static_cast<const BYTE*>(data);
  // Whole units per block, so that no unit is split between two.
  const std::int64_t blockSize = kOperationBlock / unit * unit;
  for (std::int64_t done = 0; done < n;) {
    std::int64_t length = std::min(blockSize, n - done);
    const std::vector<BYTE> block = FGrid->BufferFromFile(start + done, length);
    if (length == 0) throw Exception("The data cannot be read");
    found += CompareUnits(block.data(), other + done, length, compare,
                          [&](std::int64_t offset, int unitLength, bool highlighted) {
                            if (highlighted) marks.SetRange(start + done + offset, unitLength);
                          });
    done += length;
    if (progress) progress->Step(0, done / unit);
    QCoreApplication::processEvents();
  }
  FGrid->viewport()->update();
  FCompareMode = true;
  SetReadOnly(true);
  return found;
}

void TframeHexEditor::CompareWithClipboard() {
  if (!FClipboard || !FClipboard->HasData() || !TfrmHECompare::Execute(FCompare)) return;
  const std::uint32_t total = THEClipboard::ClipboardDataSize(*FClipboard);
  if (total < 4) return;
  std::vector<BYTE> block(total);
  if (!FClipboard->GetData(block.data(), static_cast<int>(total))) return;
  const std::int64_t found = CompareWithBuffer(FCompare, block.data() + 4, total - 4);
  MessageDlgW((FCompare.Highlight == 0 ? hetDifferencesFound() : hetEquationsFound()) +
                  Utf8ToWide(std::to_string(found)),
              mtInformation, MsgDlgBtn(mbOK), mbOK);
}

void TframeHexEditor::CancelCompareMode() {
  if (!FCompareMode) return;
  FGrid->ChangeMarks() = FSavedMarks;
  FSavedMarks.Clear();
  FGrid->viewport()->update();
  FCompareMode = false;
  // The frame is writable again only when it was before the comparison.
  SetReadOnly(FReadOnlyBeforeCompare);
}

std::vector<BYTE> TframeHexEditor::SelectedBytesForText() {
  std::int64_t count = FGrid->SelCount();
  if (count > kMaxTextCopy)
    throw Exception("The selection is too large to be copied as text (at most " +
                    IntToGroupedStr(kMaxTextCopy) + " bytes)");
  if (count == 0) return {};
  return FGrid->BufferFromFile(GetSelStart(), count);
}

void TframeHexEditor::CopyAsTextCommand() {
  if (FGrid->SelCount() == 0) return;
  THECopyAsTextData settings = FCopyAsText;
  // The layout follows the grid until the record has one of its own.
  if (settings.Setup.BytesPerRow < 1) settings.Setup.BytesPerRow = FGrid->BytesPerLine();
  if (settings.Setup.BytesPerColumn < 1) settings.Setup.BytesPerColumn = FGrid->BytesPerColumn();
  if (!TfrmHECopyAsText::Execute(settings)) return;
  FCopyAsText = settings;
  const std::vector<BYTE> bytes = SelectedBytesForText();
  const std::string text = FCopyAsText.Mode == 0
                               ? BytesAsText(bytes.data(), bytes.size())
                               : BytesAsDump(bytes.data(), bytes.size(), GetSelStart(),
                                             FCopyAsText.Setup, FGrid->Translation());
  QApplication::clipboard()->setText(Q(AnsiToWide(text)));
}

void TframeHexEditor::CopyAsGrep() {
  const std::vector<BYTE> bytes = SelectedBytesForText();
  QApplication::clipboard()->setText(
      QString::fromStdString(BytesAsGrep(bytes.data(), bytes.size())));
}

void TframeHexEditor::CopyAsNumber(bool hex) {
  std::int64_t count = FGrid->SelCount();
  std::vector<BYTE> bytes;
  if (count == 1 || count == 2 || count == 4 || count == 8)
    bytes = FGrid->BufferFromFile(GetSelStart(), count);
  QApplication::clipboard()->setText(
      QString::fromStdString(BytesAsNumber(bytes.data(), bytes.size(), hex)));
}

void TframeHexEditor::PasteCustomData() {
  if (FReadOnly) return;
  QString format;
  if (!TfrmHEPasteCustomData::Execute(format)) return;
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return;
  const QByteArray bytes = data->data(format);
  PasteBytes(std::vector<BYTE>(bytes.begin(), bytes.end()));
}

void TframeHexEditor::GotoOffset() {
  const std::int64_t size = FGrid->GetDataSize();
  const std::int64_t start = GetSelStart();
  if (!TfrmHEGotoOffset::Execute(FGoto, size, start) || size == 0) return;
  const std::int64_t target = GotoTarget(FGoto, size, start);
  if (target < 0 || target >= size) return;
  Select(target, target);
  UpdateStatus();
}

// --- Settings --------------------------------------------------------------------------------

void TframeHexEditor::ApplySettings(const THexEditSettings& settings) {
  CheckSettings(settings);
  FSettings = settings;
  FGrid->SetBytesPerLine(settings.BytePerRow);
  FGrid->SetBytesPerColumn(settings.BytePerCol);
  QFont font(QString::fromStdString(settings.FontName.Get()), settings.FontSize);
  font.setStyleHint(QFont::TypeWriter);
  FGrid->setFont(font);
  TColors& colors = FGrid->Colors();
  colors.Set(TColors::Background, settings.Background);
  colors.Set(TColors::PositionBackground, settings.PositionBackground);
  colors.Set(TColors::PositionText, settings.PositionText);
  colors.Set(TColors::ChangedBackground, settings.BackgroundChanged);
  colors.Set(TColors::ChangedText, settings.TextChanged);
  colors.Set(TColors::CursorFrame, settings.Cursor);
  colors.Set(TColors::Offset, settings.Offset);
  colors.Set(TColors::OddColumn, settings.OddColumn);
  colors.Set(TColors::EvenColumn, settings.EvenColumn);
  FGrid->SetRowHeightExtra(settings.RowSpace);
  FGrid->SetTranslation(static_cast<TTranslationType>(settings.Translation));
  FGrid->ScrollMode = settings.ScrollMode;
  FCopyAsText.Setup.BytesPerRow = settings.BytePerRow;
  FCopyAsText.Setup.BytesPerColumn = settings.BytePerCol;
}

// --- Templates -------------------------------------------------------------------------------

void TframeHexEditor::OpenTemplate(const std::string& fileName) {
  auto library = std::make_unique<TTypeLib>();
  library->LoadFromFile(fileName);
  CloseTemplate();
  FLibrary = std::move(library);
  FLibraryAge = FileAge(fileName);
  const QString folder = QFileInfo(QString::fromStdString(fileName)).absolutePath();
  fmTempl->addPath(folder);
  fmTempl->addPath(QString::fromStdString(fileName));
  FillTypeCombo();
  Action("actTemplate")->setChecked(true);
  pnTemplate->show();
  // The panel takes the width the layout remembers, else a good part of the frame.
  const int panel = FTemplateWidth > 0 ? FTemplateWidth : std::max(300, width() * 9 / 20);
  spTemplate->setSizes(
      {panel, std::max(100, spTemplate->width() - panel - spTemplate->handleWidth())});
  RefreshTemplate();
}

void TframeHexEditor::CloseTemplate() {
  if (!fmTempl->files().isEmpty()) fmTempl->removePaths(fmTempl->files());
  if (!fmTempl->directories().isEmpty()) fmTempl->removePaths(fmTempl->directories());
  tmTemplChange->stop();
  FType = nullptr;
  cbType->clear();
  FComboTypes.clear();
  FViewer->HexEditor = nullptr;
  FViewer->ShowData(&FTemplateData, nullptr);
  FLibrary.reset();
  Action("actTemplate")->setChecked(false);
  pnTemplate->hide();
}

void TframeHexEditor::FillTypeCombo() {
  cbType->clear();
  FComboTypes.clear();
  if (!FLibrary) return;
  TTypeList list;
  FLibrary->FillTypeList(list, false, false);
  for (const auto& [name, type] : list) {
    cbType->addItem(TframeData::NodeIcon(TDataAccNode(nullptr, type, 0, name, nullptr)),
                    QString::fromStdString(name));
    FComboTypes.push_back(type);
  }
  cbType->setCurrentIndex(-1);
}

void TframeHexEditor::SelectType(int index) {
  cbType->setCurrentIndex(index);
  FType = index >= 0 && index < static_cast<int>(FComboTypes.size()) ? FComboTypes[index] : nullptr;
  RefreshTemplate();
}

void TframeHexEditor::RefreshTemplate() {
  const std::int64_t size = std::min(FGrid->GetDataSize(), kTemplateBytes);
  std::int64_t count = size;
  const std::vector<BYTE> bytes = size > 0 ? FGrid->BufferFromFile(0, count) : std::vector<BYTE>();
  FTemplateData.LoadFromBuffer(bytes.data(), static_cast<int>(bytes.size()));
  FViewer->HexEditor = nullptr;
  if (bytes.empty()) {
    FViewer->ShowData(&FTemplateData, nullptr);
    return;
  }
  FViewer->ShowData(&FTemplateData, FType);
  FViewer->HexEditor = FGrid;
}

void TframeHexEditor::ClearTemplate() { SelectType(-1); }

void TframeHexEditor::ReloadTemplate() {
  if (!FLibrary) return;
  const bool hadType = FType != nullptr;
  const GUID id = hadType ? FType->Id() : GUID{};
  const std::string fileName = FLibrary->FileName();
  // The new library is read first: a damaged file leaves the open one as it is.
  auto library = std::make_unique<TTypeLib>();
  library->LoadFromFile(fileName);
  FType = nullptr;
  cbType->clear();
  FComboTypes.clear();
  RefreshTemplate();
  FLibrary = std::move(library);
  FLibraryAge = FileAge(fileName);
  FillTypeCombo();
  int index = -1;
  for (std::size_t i = 0; hadType && i < FComboTypes.size(); ++i)
    if (FComboTypes[i]->HasId() && FComboTypes[i]->Id() == id) index = static_cast<int>(i);
  SelectType(index);
}

void TframeHexEditor::TemplateFolderChanged() {
  if (!FLibrary) return;
  const std::string fileName = FLibrary->FileName();
  const std::int64_t age = FileAge(fileName);
  // A file replaced by rename is watched again under its name.
  if (!fmTempl->files().contains(QString::fromStdString(fileName)))
    fmTempl->addPath(QString::fromStdString(fileName));
  if (age == FLibraryAge) return;
  FLibraryAge = age;
  fmTempl->blockSignals(true);
  const int answer = MessageDlgW(u"Type definition library has changed!\nApply changes up to now?",
                                 mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), 0);
  if (answer == mrYes) Guarded([this] { ReloadTemplate(); });
  fmTempl->blockSignals(false);
}

void TframeHexEditor::LoadTemplateLayout(IPrefstoreObject* settings) {
  if (!settings) return;
  QTreeView* tree = FViewer->Tree();
  for (int column = 0; column < tree->header()->count(); ++column) {
    LONG width = 0;
    OleCheck(settings->ReadInteger(BStr(kTemplateColumns),
                                   BStr(u"C" + Utf8ToWide(std::to_string(column))),
                                   tree->columnWidth(column), &width));
    if (width > 0) tree->setColumnWidth(column, width);
  }
  LONG width = 0;
  OleCheck(settings->ReadInteger(BStr(kTemplateWidth), BStr(u"Width"), FTemplateWidth, &width));
  if (width <= 0) return;
  FTemplateWidth = width;
  if (pnTemplate->isVisible())
    spTemplate->setSizes(
        {width, std::max(100, spTemplate->width() - width - spTemplate->handleWidth())});
}

void TframeHexEditor::SaveTemplateColumns() {
  if (!SettingsStore) return;
  QTreeView* tree = FViewer->Tree();
  for (int column = 0; column < tree->header()->count(); ++column)
    OleCheck(SettingsStore->WriteInteger(BStr(kTemplateColumns),
                                         BStr(u"C" + Utf8ToWide(std::to_string(column))),
                                         tree->columnWidth(column)));
}

void TframeHexEditor::SaveTemplateWidth() {
  tmResize->stop();
  if (pnTemplate->isVisible()) FTemplateWidth = spTemplate->sizes().value(0);
  if (SettingsStore)
    OleCheck(SettingsStore->WriteInteger(BStr(kTemplateWidth), BStr(u"Width"), FTemplateWidth));
}
