#include "tools/hexedit/ufHEBitView.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/ColorBox.h"
#include "common/NIntEdit.h"
#include "common/ssActions.h"
#include "common/ssQtText.h"
#include "common/ssStrProcs.h"
#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHexEditorTexts.h"
#include "typelibs/Prefstore.h"

namespace {

constexpr char16_t kSection[] = u"BitView";
constexpr int kMinRowSize = 8;
constexpr int kMaxRowSize = 65535;

struct TColorSetting {
  const char16_t* Name;
  TColor Default;
  TBitView::TColorIndex Index;
};
constexpr TColorSetting kColorSettings[] = {
    {u"DtBitSet", 255, TBitView::BitSetColor},
    {u"DtBitClr", 0, TBitView::BitClrColor},
    {u"SelBitSet", 0x800080, TBitView::SelBitSetColor},
    {u"SelBitClr", 0xC0C0C0, TBitView::SelBitClrColor},
};

LONG ReadInteger(IPrefstoreObject* store, const char16_t* name, LONG value) {
  if (store) OleCheck(store->ReadInteger(BStr(kSection), BStr(name), value, &value));
  return value;
}

void WriteInteger(IPrefstoreObject* store, const char16_t* name, LONG value) {
  if (store) OleCheck(store->WriteInteger(BStr(kSection), BStr(name), value));
}

}  // namespace

TfrmHEBitView::TfrmHEBitView(TframeHexEditor& frame) : TAncCommonWForm(nullptr), FFrame(frame) {
  setObjectName(QStringLiteral("frmHEBitView"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  setModal(false);
  setWindowTitle(Q(hetBitsCardView()));

  const std::u16string captions[] = {hetDataBitSet(), hetDataBitClr(), hetSelBitSet(),
                                     hetSelBitClr()};
  static const char* const kNames[] = {"cbDataBitSet", "cbDataBitClr", "cbSelBitSet",
                                       "cbSelBitClr"};
  auto* settings = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    cbColors[i] = new TColorBox(this);
    cbColors[i]->setObjectName(QString::fromLatin1(kNames[i]));
    settings->addWidget(new QLabel(Q(captions[i]), this), i % 2, (i / 2) * 2);
    settings->addWidget(cbColors[i], i % 2, (i / 2) * 2 + 1);
    connect(cbColors[i], qOverload<int>(&QComboBox::currentIndexChanged), this, [this, i] {
      if (FLoading) return;
      FView->SetColor(kColorSettings[i].Index, cbColors[i]->Selected());
      SaveSettings();
    });
  }
  cbBitOrder = new QComboBox(this);
  cbBitOrder->setObjectName(QStringLiteral("cbBitOrder"));
  cbBitOrder->addItems({QStringLiteral("7..0"), QStringLiteral("0..7")});
  cbZoom = new QComboBox(this);
  cbZoom->setObjectName(QStringLiteral("cbZoom"));
  cbZoom->addItems({QStringLiteral("1->1"), QStringLiteral("1->2"), QStringLiteral("1->4"),
                    QStringLiteral("1->8")});
  edRowSize = new TNIntEdit(this);
  edRowSize->setObjectName(QStringLiteral("edRowSize"));
  edRowSize->SetDataSize(iesWORD);
  edRowSize->SetSigned(false);
  edRowSize->SetShowButton(false);
  settings->addWidget(new QLabel(Q(hetBitOrder()), this), 0, 4);
  settings->addWidget(cbBitOrder, 0, 5);
  settings->addWidget(new QLabel(Q(hetZoom()), this), 1, 4);
  settings->addWidget(cbZoom, 1, 5);

  QAction *decrease = nullptr, *increase = nullptr, *zoomIn = nullptr, *zoomOut = nullptr;
  AddActions(*this, {.AddTo = {this}},
             {
                 {"actRowSizeDec", Q(hetRowSizeDecrease()),
                  QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), kNoActionIcon,
                  [this] { ChangeRowSize(-1); }, &decrease},
                 {"actRowSizeInc", Q(hetRowSizeIncrease()),
                  QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), kNoActionIcon,
                  [this] { ChangeRowSize(1); }, &increase},
                 {"actZoomIn", Q(hetZoomIn()), QKeySequence(Qt::CTRL | Qt::Key_I), kNoActionIcon,
                  [this] { cbZoom->setCurrentIndex(std::min(3, FView->Zoom() + 1)); }, &zoomIn},
                 {"actZoomOut", Q(hetZoomOut()), QKeySequence(Qt::CTRL | Qt::Key_O), kNoActionIcon,
                  [this] { cbZoom->setCurrentIndex(std::max(0, FView->Zoom() - 1)); }, &zoomOut},
             });
  auto* rowSize = new QHBoxLayout;
  for (QAction* step : {decrease, increase}) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(step);
    button->setText(step == decrease ? QStringLiteral("-") : QStringLiteral("+"));
    rowSize->addWidget(button);
  }
  settings->addWidget(new QLabel(Q(hetBytesInRow()), this), 0, 6);
  auto* rowSizeRow = new QHBoxLayout;
  rowSizeRow->addWidget(edRowSize);
  rowSizeRow->addLayout(rowSize);
  settings->addLayout(rowSizeRow, 0, 7);
  settings->setColumnStretch(8, 1);

  FView = new TBitView(this);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  pmView = new QMenu(this);
  pmView->setObjectName(QStringLiteral("pmView"));
  pmView->addAction(increase);
  pmView->addAction(decrease);
  pmView->addSeparator();
  pmView->addAction(zoomIn);
  pmView->addAction(zoomOut);
  connect(FView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmView->popup(FView->mapToGlobal(at)); });

  auto* status = new QHBoxLayout;
  status->setSpacing(2);
  static const int kWidths[] = {110, 90, 90, 70, 0};
  for (int i = 0; i < 5; ++i) {
    FPanels[i] = new QLabel(this);
    FPanels[i]->setObjectName(QStringLiteral("pnStatus%1").arg(i));
    FPanels[i]->setFrameShape(QFrame::Panel);
    FPanels[i]->setFrameShadow(QFrame::Sunken);
    if (kWidths[i] > 0) FPanels[i]->setFixedWidth(kWidths[i]);
    status->addWidget(FPanels[i], kWidths[i] > 0 ? 0 : 1);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(settings);
  layout->addWidget(FView, 1);
  layout->addLayout(status);

  connect(cbBitOrder, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int order) {
    if (FLoading) return;
    FView->SetBitOrder(order);
    SaveSettings();
  });
  connect(cbZoom, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int zoom) {
    FView->SetZoom(zoom);
    UpdateActions();
  });
  connect(edRowSize, &QLineEdit::returnPressed, this, [this] { ApplyRowSize(); });
  FView->OnChange = [this] { ViewChanged(); };
  FView->OnByteDblClick = [this](std::int64_t row, int column) {
    if (!FSource) return;
    const std::int64_t offset = row * FView->RowSize() + column;
    if (offset >= FSource->Size()) return;
    THexEditor* grid = FFrame.heMain();
    grid->SetSelStart(FSource->Base() + offset);
    grid->SetSelEnd(FSource->Base() + offset);
  };
  resize(640, 420);
}

TfrmHEBitView::~TfrmHEBitView() { FView->SetDataSource(nullptr); }

QAction* TfrmHEBitView::Action(const char* name) const {
  return findChild<QAction*>(QString::fromLatin1(name));
}

void TfrmHEBitView::ShowForSelection() {
  auto source = std::make_unique<TBitDataSrchexEdit>(FFrame);
  FView->SetDataSource(source.get());
  FSource = std::move(source);
  const std::int64_t base = FSource->Base();
  FPanels[4]->setText(QStringLiteral("%1(%2) -- %3")
                          .arg(QString::fromStdString(IntToGroupedStr(base)))
                          .arg(base, 0, 16)
                          .arg(QString::fromStdString(IntToGroupedStr(FSource->Size())))
                          .toUpper());
  LoadSettings();
  UpdateActions();
  ViewChanged();
  show();
  raise();
}

void TfrmHEBitView::LoadSettings() {
  IPrefstoreObject* store = FFrame.SettingsStore.Get();
  FLoading = true;
  for (int i = 0; i < 4; ++i) {
    const TColor color = ReadInteger(store, kColorSettings[i].Name, kColorSettings[i].Default);
    cbColors[i]->SetSelected(color);
    FView->SetColor(kColorSettings[i].Index, color);
  }
  const int order = ReadInteger(store, u"BitOrd", 1) == 0 ? 0 : 1;
  cbBitOrder->setCurrentIndex(order);
  FView->SetBitOrder(order);
  cbZoom->setCurrentIndex(0);
  FView->SetZoom(0);
  const int rowSize = std::clamp<int>(ReadInteger(store, u"RowSize", 256), 1, kMaxRowSize);
  edRowSize->SetValue(rowSize);
  FView->SetRowSize(rowSize);
  if (ReadInteger(store, u"FormMode", 0) == 0) {
    const QRect placed = geometry();
    setGeometry(ReadInteger(store, u"Left", placed.left()),
                ReadInteger(store, u"Top", placed.top()),
                ReadInteger(store, u"Width", placed.width()),
                ReadInteger(store, u"Height", placed.height()));
  } else {
    setWindowState(Qt::WindowMaximized);
  }
  FLoading = false;
}

void TfrmHEBitView::SaveSettings() {
  if (FLoading) return;
  IPrefstoreObject* store = FFrame.SettingsStore.Get();
  for (int i = 0; i < 4; ++i)
    WriteInteger(store, kColorSettings[i].Name, FView->Color(kColorSettings[i].Index));
  WriteInteger(store, u"BitOrd", FView->BitOrder());
  WriteInteger(store, u"RowSize", FView->RowSize());
}

void TfrmHEBitView::SavePlacement() {
  if (FLoading || !isVisible()) return;
  IPrefstoreObject* store = FFrame.SettingsStore.Get();
  const bool maximized = windowState() & Qt::WindowMaximized;
  WriteInteger(store, u"FormMode", maximized ? 2 : 0);
  if (maximized) return;
  const QRect placed = geometry();
  WriteInteger(store, u"Left", placed.left());
  WriteInteger(store, u"Top", placed.top());
  WriteInteger(store, u"Width", placed.width());
  WriteInteger(store, u"Height", placed.height());
}

void TfrmHEBitView::resizeEvent(QResizeEvent* event) {
  TAncCommonWForm::resizeEvent(event);
  SavePlacement();
}

void TfrmHEBitView::moveEvent(QMoveEvent* event) {
  TAncCommonWForm::moveEvent(event);
  SavePlacement();
}

void TfrmHEBitView::ApplyRowSize() {
  std::int64_t value = 0;
  try {
    value = edRowSize->Value();
  } catch (const EConvertError&) {
    value = 0;
  }
  if (value < 1) {
    edRowSize->SetValue(FView->RowSize());  // the view keeps its row size
    return;
  }
  FView->SetRowSize(static_cast<int>(value));
  SaveSettings();
  UpdateActions();
}

void TfrmHEBitView::ChangeRowSize(int delta) {
  const int size = std::clamp(FView->RowSize() + delta, 1, kMaxRowSize);
  edRowSize->SetValue(size);
  ApplyRowSize();
}

void TfrmHEBitView::UpdateActions() {
  Action("actZoomOut")->setEnabled(FView->Zoom() > 0);
  Action("actZoomIn")->setEnabled(FView->Zoom() < 3);
  Action("actRowSizeInc")->setEnabled(FView->RowSize() < kMaxRowSize);
  Action("actRowSizeDec")->setEnabled(FView->RowSize() > kMinRowSize);
}

void TfrmHEBitView::ViewChanged() {
  FPanels[0]->setText(QString::number(FView->TopLeftOffset()));
  FPanels[1]->setText(QString::number(FView->VisibleByteCount()));
  FPanels[2]->setText(QString::number(FView->VertPosition()));
  FPanels[3]->setText(QString::number(FView->HorzPosition()));
}
