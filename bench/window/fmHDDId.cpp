#include "bench/window/fmHDDId.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/HtmlRepClasses.h"
#include "common/ssFileFilters.h"
#include "common/ssQtText.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/Exceptions.h"

namespace {

const std::vector<TViewImageList::Picture> HDDIdPictures = {
    {0x2E9E3E, ' '},  // plain, supported and enabled
    {0xE0B030, 'G'},  // group
    {0x3060C0, 'i'},  // identity text
    {0xC03030, 'S'},  // security state set
    {0x2E9E3E, 'Y'},  // true
    {0x909090, 'N'},  // false
    {0xB0B0B0, ' '},  // not supported
    {0xE08020, ' '},  // supported, not enabled
    {0xD02090, '*'},  // changed
};

}  // namespace

TframeHDDId::TframeHDDId(QWidget* parent) : QWidget(parent), FImages(HDDIdPictures) {
  FData.SetSize(ATA_BLOCK_SIZE);
  setObjectName("frameHDDId");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName("tbHDDId");
  layout->addWidget(toolBar);

  auto makeAction = [&](const char* name, const char* text) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    addAction(action);
    toolBar->addAction(action);
    return action;
  };
  FRefresh = makeAction("actRefresh", "Refresh HDD ID");
  FRefresh->setShortcut(Qt::Key_F5);
  QAction* save = makeAction("actSave", "Save");
  QAction* saveRaw = makeAction("actSaveRaw", "Save raw data");
  FGroupMode = makeAction("actGroupMode", "Group mode");
  FFullMode = makeAction("actFullMode", "Full mode");
  QAction* close = makeAction("actClose", "Close");
  FGroupMode->setCheckable(true);
  FFullMode->setCheckable(true);

  FPages = new QStackedWidget(this);
  FPages->setObjectName("pcHDDId");
  layout->addWidget(FPages);
  FGroupView = new QTreeWidget(FPages);
  FGroupView->setObjectName("tvGroup");
  FGroupView->setHeaderLabels({"Parameter", "Value", "Notes"});
  FGroupView->setColumnWidth(0, 300);
  FGroupView->setColumnWidth(1, 250);
  FGroupView->setColumnWidth(2, 100);
  FFullView = new QTreeWidget(FPages);
  FFullView->setObjectName("lvFull");
  FFullView->setRootIsDecorated(false);
  FFullView->setHeaderLabels({"Parameter", "", "Value"});
  FFullView->setColumnWidth(0, 300);
  FFullView->setColumnWidth(1, 20);
  FFullView->setColumnWidth(2, 250);
  FPages->addWidget(FGroupView);
  FPages->addWidget(FFullView);

  setContextMenuPolicy(Qt::CustomContextMenu);
  FGroupView->setContextMenuPolicy(Qt::CustomContextMenu);
  FFullView->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(this);
  menu->setObjectName("pmHDDId");
  menu->addActions({FRefresh, FGroupMode, FFullMode});
  for (QWidget* view : {static_cast<QWidget*>(FGroupView), static_cast<QWidget*>(FFullView)})
    connect(view, &QWidget::customContextMenuRequested,
            [menu, view](const QPoint& at) { menu->popup(view->mapToGlobal(at)); });

  connect(FRefresh, &QAction::triggered, [this] {
    if (OnRefresh) RunViewCommand(this, OnRefresh);
  });
  connect(save, &QAction::triggered, [this] { RunViewCommand(this, [this] { SaveReport(); }); });
  connect(saveRaw, &QAction::triggered,
          [this] { RunViewCommand(this, [this] { SaveRawData(); }); });
  connect(FGroupMode, &QAction::triggered, [this] { SetGroupMode(true); });
  connect(FFullMode, &QAction::triggered, [this] { SetGroupMode(false); });
  connect(close, &QAction::triggered, [this] {
    if (OnClose) OnClose();
  });
  SetGroupMode(true);
}

TframeHDDId::~TframeHDDId() = default;

void TframeHDDId::SetGroupMode(bool group) {
  FPages->setCurrentWidget(group ? FGroupView : FFullView);
  FGroupMode->setChecked(group);
  FFullMode->setChecked(!group);
}

bool TframeHDDId::IsGroupMode() const { return FPages->currentWidget() == FGroupView; }

void TframeHDDId::SetRefreshEnabled(bool enabled) { FRefresh->setEnabled(enabled); }

void TframeHDDId::ShowIdentify(const std::array<BYTE, ATA_BLOCK_SIZE>& block,
                               std::unique_ptr<THDDIdClient> client) {
  FClient = std::move(client);
  FData.LoadFromBuffer(block.data(), ATA_BLOCK_SIZE);
  BuildFullModel(FData, FFull);
  FillFullView();
  BuildGroupedModel(FData, FGroups);
  FillGroupView();
}

void TframeHDDId::FillGroupView() {
  const bool empty = IdentifyIsEmpty(FData);
  // The nodes are made once for a block that holds data; later readings only renew them.
  if (!FGroupFilled || empty || FGroupView->topLevelItemCount() != FGroups.Count()) {
    FGroupView->clear();
    for (int g = 0; g < FGroups.Count(); ++g) {
      auto* groupItem = new QTreeWidgetItem(FGroupView);
      for (int i = 0; i < FGroups.Item(g).Count(); ++i) new QTreeWidgetItem(groupItem);
    }
    FGroupView->expandAll();
    FGroupFilled = !empty;
  }
  const QIcon changed = FImages.Icon(hiChanged);
  for (int g = 0; g < FGroups.Count(); ++g) {
    const THDDIdGroup& group = FGroups.Item(g);
    QTreeWidgetItem* groupItem = FGroupView->topLevelItem(g);
    groupItem->setText(0, Q(group.Name));
    groupItem->setIcon(0, FImages.Icon(hiGroup));
    for (int i = 0; i < group.Count() && i < groupItem->childCount(); ++i) {
      const THDDIdParam& param = group.Item(i);
      QTreeWidgetItem* item = groupItem->child(i);
      item->setText(0, Q(param.Name));
      item->setIcon(0, FImages.Icon(param.ImageIndex));
      item->setText(1, Q(param.ValueText()));
      item->setIcon(1, param.ValueChanged ? changed : QIcon());
      item->setText(2, Q(param.Note));
      item->setIcon(2, param.NoteChanged ? changed : QIcon());
    }
  }
}

void TframeHDDId::FillFullView() {
  if (!FFullFilled || FFullView->topLevelItemCount() != FFull.Count()) {
    FFullView->clear();
    for (int i = 0; i < FFull.Count(); ++i) new QTreeWidgetItem(FFullView);
    FFullFilled = FFull.Count() > 0;
  }
  for (int i = 0; i < FFull.Count(); ++i) {
    const THDDIdParam& param = FFull.Item(i);
    QTreeWidgetItem* item = FFullView->topLevelItem(i);
    item->setText(0, Q(param.Name));
    item->setIcon(0, FImages.Icon(param.ImageIndex));
    item->setIcon(1, param.ValueChanged ? FImages.Icon(hiChanged) : QIcon());
    if (param.IsBoolean()) {
      item->setText(2, QString());
      item->setIcon(2, FImages.Icon(std::get<bool>(param.Value) ? hiTrue : hiFalse));
    } else {
      item->setText(2, Q(param.ValueText()));
      item->setIcon(2, QIcon());
    }
  }
}

bool TframeHDDId::SaveReport() {
  const bool group = IsGroupMode();
  TSaveDialogRequest request;
  request.Title = "Save HDD ID";
  request.Filter = group ? "Text file (*.txt)|*.txt|HTML file (*.htm)|*.htm|Any file (*.* )|*.*"
                         : "Text file (*.txt)|*.txt|Any file (*.* )|*.*";
  request.DefaultExt = "txt";
  request.InitialDir = FClient ? ForceFolder(FClient->ReportsFolder()) : std::string();
  request.FileName = group ? FGroupFileName : FFullFileName;
  if (!ExecuteSaveDialog(request)) return false;

  const std::string format = SavedFormat(request.Filter, request.FilterIndex, request.FileName);
  if (group && (format == ".htm" || format == ".html")) {
    THtmlDocument page;
    page.LoadStyle();  // a program without its style sheet writes no page
    BuildHtmlPage(FGroups, &FImages, page);
    page.SaveToFile(request.FileName);
  } else {
    SaveTextLines(request.FileName, group ? GroupedText(FGroups) : FullText(FFull));
    (group ? FGroupFileName : FFullFileName) = request.FileName;
  }
  OpenSavedFile(request.FileName);
  return true;
}

bool TframeHDDId::SaveRawData() {
  TSaveDialogRequest request;
  request.Title = "Save HDD ID data";
  request.Filter = "Binary file (*.bin)|*.bin|Any file (*.*)|*.*";
  request.DefaultExt = "bin";
  request.InitialDir = FClient ? ForceFolder(FClient->DataFolder()) : std::string();
  request.FileName = "HDDIdRaw.bin";
  if (!ExecuteSaveDialog(request)) return false;
  WriteFileAtomically(
      request.FileName,
      std::string_view(reinterpret_cast<const char*>(FData.Memory()), ATA_BLOCK_SIZE));
  return true;
}
