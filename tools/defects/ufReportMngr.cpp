#include "tools/defects/ufReportMngr.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/ColorBox.h"
#include "common/ExceptionW.h"
#include "common/ssActions.h"
#include "common/ssDlgExtW.h"
#include "common/ssFileDialogs.h"
#include "common/ssGraphics.h"
#include "common/ssQtText.h"
#include "common/ssSysExt.h"
#include "common/ssWaitTypesW.h"
#include "common/uCommonLang.h"
#include "common/ufLogSearch.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/win32/CodePage.h"
#include "tools/defects/ReportImpl.h"
#include "tools/defects/uTextReportLines.h"

namespace fs = std::filesystem;

namespace {

// The search box's caption is the hex editor's "Search", a text of the server's own table.
constexpr int kSearchCaptionText = 45104;

LONG ClientValue(IReportClient* client, HRESULT (IReportClient::*getter)(LONG*)) {
  LONG value = 0;
  OleCheck((client->*getter)(&value));
  return value;
}

void* LineObject(std::int32_t value) {
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}
std::int32_t LineValue(void* object) {
  return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
}

}  // namespace

// --- one tab ------------------------------------------------------------------------------------

TReportViewer::TReportViewer(QTabWidget& tabs, const TReport& report) {
  FSheet = new QWidget(&tabs);
  FView = new TTxtViewW(FSheet);
  FView->setObjectName(QStringLiteral("View"));
  FView->SetColor(Qt::black);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  FView->setFont(font);
  auto* layout = new QVBoxLayout(FSheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  FView->OnFont = [this](int line, QFont& lineFont, QColor& color) {
    const std::int32_t value = LineValue(FView->Lines().Objects(line));
    IntToFontStyles(ReportLineStyles(value), lineFont);
    const std::int32_t code = ReportLineColor(value);
    // Codes without a colour of their own are drawn in the normal colour.
    color = Colors[code >= RFC_NORMAL && code <= RFC_WARNING ? code : RFC_NORMAL];
  };
  TViewStringsW& lines = FView->Lines();
  lines.BeginUpdate();
  for (const TWideStringLine& line : report.Lines)
    lines.AddObject(line.Text, LineObject(line.Object));
  lines.EndUpdate();
  const QString caption = report.Name.empty() ? Q(u"[" + lngUnnamed() + u"]") : Q(report.Name);
  tabs.addTab(FSheet, caption);
}

TReportViewer::~TReportViewer() { delete FSheet; }

TWideStringLines TReportViewer::Lines() const {
  TWideStringLines lines;
  const TViewStringsW& shown = FView->Lines();
  lines.reserve(static_cast<std::size_t>(shown.Count()));
  for (int i = 0; i < shown.Count(); ++i)
    lines.push_back({shown.Get(i), LineValue(shown.Objects(i))});
  return lines;
}

// --- the window ---------------------------------------------------------------------------------

TfrmReportMngr::TfrmReportMngr(IReportClient* client, QWidget* parent)
    : TAncCommonWForm(parent), FClient(client) {
  if (!client) throw Exception("The report manager needs a client");
  setObjectName(QStringLiteral("frmReportMngr"));
  setAttribute(Qt::WA_DeleteOnClose);
  AddActions(
      *this,
      {.AddTo = {this},
       .Context = Qt::WidgetWithChildrenShortcut,
       .Tips = TActionTips::Tool,
       .Runner = [this](const std::function<void()>& run) { Guarded(run); }},
      {
          {"actCloseReport", Q(lngCloseReport()), QKeySequence(QStringLiteral("Ctrl+E")),
           QStyle::SP_DialogCloseButton, [this] { CloseReport(); }, &actCloseReport},
          {"actPrint", Q(lngPrint()), QKeySequence(QStringLiteral("Ctrl+P")),
           QStyle::SP_FileDialogContentsView, [this] { Print(); }, &actPrint},
          {"actSave", Q(lngSaveReport()), QKeySequence(QStringLiteral("Ctrl+S")),
           QStyle::SP_DialogSaveButton, [this] { SaveReport(); }, &actSave},
          {"actLoad", Q(lngLoadReportFromFile()), QKeySequence(QStringLiteral("Ctrl+O")),
           QStyle::SP_DialogOpenButton, [this] { LoadReport(); }, &actLoad},
          {"actCopy", Q(lngCopy()), QKeySequence(QStringLiteral("Ctrl+C")),
           QStyle::SP_FileDialogDetailedView, [this] { Copy(); }, &actCopy},
          {"actFind", QStringLiteral("Find..."), QKeySequence(QStringLiteral("Ctrl+F")),
           QStyle::SP_FileDialogInfoView, [this] { Find(); }, &actFind},
          {"actFindNext", QStringLiteral("Find next"), QKeySequence(QStringLiteral("Ctrl+L")),
           QStyle::SP_ArrowForward, [this] { FindNext(); }, &actFindNext},
      });

  FtbForm = new QToolBar(this);
  FtbForm->setObjectName(QStringLiteral("tbForm"));
  FtbForm->setIconSize(QSize(16, 16));
  FtbForm->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  FtbForm->addActions({actLoad, actSave, actPrint});
  FtbForm->addSeparator();
  FtbForm->addActions({actCopy, actFind, actFindNext});
  FtbForm->addSeparator();
  FtbForm->addAction(actCloseReport);
  if (auto* close = qobject_cast<QToolButton*>(FtbForm->widgetForAction(actCloseReport)))
    close->setToolButtonStyle(Qt::ToolButtonIconOnly);
  FpmForm = new QMenu(this);
  FpmForm->setObjectName(QStringLiteral("pmForm"));
  FpmForm->addActions({actCopy, actFind, actFindNext});
  FpmForm->addSeparator();
  FpmForm->addActions({actLoad, actSave, actPrint});
  FpmForm->addSeparator();
  FpmForm->addAction(actCloseReport);

  FpcForm = new QTabWidget(this);
  FpcForm->setObjectName(QStringLiteral("pcForm"));
  FpcForm->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FpcForm, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& position) { FpmForm->popup(FpcForm->mapToGlobal(position)); });
  connect(FpcForm, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FtbForm);
  layout->addWidget(FpcForm, 1);
  resize(640, 420);
  UpdateActions();
}

TfrmReportMngr::~TfrmReportMngr() {
  // The tabs go with their viewers; the actions are past caring.
  FpcForm->disconnect(this);
  FViewers.clear();
}

void TfrmReportMngr::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& e) {
    MessageDlgW(ExceptMessageW(e), mtError, MsgDlgBtn(mbOK), mbOK);
  }
  UpdateActions();
}

TReportViewer* TfrmReportMngr::ActiveViewer() const {
  QWidget* current = FpcForm->currentWidget();
  for (const auto& viewer : FViewers)
    if (viewer->Sheet() == current) return viewer.get();
  return nullptr;
}

void TfrmReportMngr::UpdateActions() {
  TReportViewer* viewer = ActiveViewer();
  actPrint->setEnabled(viewer);
  actSave->setEnabled(viewer);
  actFind->setEnabled(viewer);
  actCopy->setEnabled(viewer && viewer->View().HasSelection());
  actFindNext->setEnabled(viewer && !viewer->SearchText.empty());
}

void TfrmReportMngr::ShowReport(const TReport& report) {
  auto viewer = std::make_unique<TReportViewer>(*FpcForm, report);
  TReportViewer& shown = *viewer;
  shown.View().OnChngSel = [this, &shown](TCustomTxtViewW&, bool hasSelection) {
    if (ActiveViewer() == &shown) actCopy->setEnabled(hasSelection);
  };
  FViewers.push_back(std::move(viewer));
  ApplySettings(shown);
  FpcForm->setCurrentWidget(shown.Sheet());
  if (shown.View().isVisible()) shown.View().setFocus();
  UpdateActions();
}

void TfrmReportMngr::ApplySettings() {
  for (const auto& viewer : FViewers) ApplySettings(*viewer);
}

void TfrmReportMngr::ApplySettings(TReportViewer& viewer) {
  IReportClient* client = FClient.Get();
  TTxtViewW& view = viewer.View();
  view.SetColor(ColorFromTColor(ClientValue(client, &IReportClient::get_RepBackGround)));
  BStr fontName;
  OleCheck(client->get_RepFont(&fontName));
  QFont font(Q(fontName.Wide()));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(
      std::max(1, static_cast<int>(ClientValue(client, &IReportClient::get_RepFontSize))));
  view.setFont(font);
  viewer.Colors[RFC_NORMAL] =
      ColorFromTColor(ClientValue(client, &IReportClient::get_RepCLMessage));
  viewer.Colors[RFC_ERROR] = ColorFromTColor(ClientValue(client, &IReportClient::get_RepCLError));
  viewer.Colors[RFC_WARNING] =
      ColorFromTColor(ClientValue(client, &IReportClient::get_RepCLWarning));
  view.viewport()->update();
}

std::string TfrmReportMngr::ReportsFolder(bool create) const {
  ComPtr<IKsProfileItem> profile;
  OleCheck(FClient->get_Profile(&profile));
  if (!profile) throw Exception("The host gives no drive profile");
  BStr folder;
  OleCheck(profile->get_DirReports(&folder));
  return FindExistingDir(create, folder.Utf8());
}

void TfrmReportMngr::CloseReport() {
  TReportViewer* viewer = ActiveViewer();
  if (!viewer) {
    OleCheck(FClient->Close());
    return;
  }
  // Out of the list first: removing its tab makes another one current, which looks at the list.
  const auto position = std::find_if(FViewers.begin(), FViewers.end(),
                                     [viewer](const auto& shown) { return shown.get() == viewer; });
  const std::unique_ptr<TReportViewer> closed = std::move(*position);
  FViewers.erase(position);
}

void TfrmReportMngr::Print() {
  TReportViewer* viewer = ActiveViewer();
  if (!viewer) return;
  ComPtr<ITextReport> report;
  {
    TWaitScopeW wait(lngPrepareToPrint());
    ComPtr<IDispatch> created;
    OleCheck(FClient->CreateReport(&created));
    report = AsTextReport(created.Get());
    // A report object starts its line list with ClearReport; the host may not have done so.
    OleCheck(report->ClearReport());
    std::vector<std::u16string> lines;
    for (const TWideStringLine& line : viewer->Lines()) lines.push_back(line.Text);
    AddTextReportLines(*report, lines, 0);
  }
  LONG shown = 0;
  OleCheck(report->Show(&shown));
}

void TfrmReportMngr::SaveReport() {
  TReportViewer* viewer = ActiveViewer();
  if (!viewer) return;
  TFileDialogRequest request;
  request.Name = QStringLiteral("SD");
  request.Title = Q(lngSaveReport());
  request.Filter = Q(lngReportFileAnyFile());
  request.DefaultExt = QStringLiteral("rep");
  request.InitialDir = QString::fromStdString(ReportsFolder(true));
  request.FileName = QString::fromStdString(
      fs::path(FpcForm->tabText(FpcForm->indexOf(viewer->Sheet())).toStdString())
          .replace_extension(".rep")
          .string());
  request.Save = true;
  if (!ExecuteFileDialog(request, this)) return;
  TReport report;
  report.Lines = viewer->Lines();
  report.SaveToFile(request.FileName.toStdString());
}

void TfrmReportMngr::LoadReport() {
  TFileDialogRequest request;
  request.Name = QStringLiteral("OD");
  request.Title = Q(lngLoadReportFromFile());
  request.Filter = Q(lngReportFileAnyFile());
  request.DefaultExt = QStringLiteral("rep");
  request.InitialDir = QString::fromStdString(ReportsFolder(false));
  if (!ExecuteFileDialog(request, this)) return;
  const std::string fileName = request.FileName.toStdString();
  const ComPtr<IKsReport> loaded(MakeComObject<TReportImpl>());
  TReport& report = ReportOf(loaded.Get());
  report.Name = Utf8ToWide(fs::path(fileName).stem().string());
  report.LoadFromFile(fileName);
  ShowReport(report);
}

void TfrmReportMngr::Copy() {
  if (TReportViewer* viewer = ActiveViewer()) viewer->View().CopyToClipboard();
}

void TfrmReportMngr::Find() {
  TReportViewer* viewer = ActiveViewer();
  if (!viewer) return;
  const QString caption = Q(LoadModuleStringW(OwnResourceModule, kSearchCaptionText));
  if (!TfrmLogSearch::Execute(caption, {}, viewer->SearchText, viewer->CaseSensitive)) return;
  viewer->SearchLine = 0;
  viewer->SearchColumn = 1;
  FindNext();
}

void TfrmReportMngr::FindNext() {
  TReportViewer* viewer = ActiveViewer();
  if (!viewer || viewer->SearchText.empty()) return;
  const std::u16string text = Utf8ToWide(viewer->SearchText);
  if (viewer->View().FindText(text, viewer->SearchLine, viewer->CaseSensitive,
                              viewer->SearchColumn))
    return;
  MessageDlgW(u"Text \"" + text + u"\" not found", mtWarning, MsgDlgBtn(mbOK), mbOK);
}
