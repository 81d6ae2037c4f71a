#include "tools/hexedit/ufHESearch.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ByteEdit.h"
#include "common/ssActions.h"
#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "platform/win32/CodePage.h"
#include "tools/foundation/uUnkeptText.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"
#include "tools/hexedit/uHexEditorTexts.h"
#include "tools/hexedit/ufHEGrep.h"

namespace {

enum TPage { pgString = 0, pgPattern = 1, pgGrep = 2 };

// Bytes shown as text only when none of them is a control character.
bool Printable(const std::vector<BYTE>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b >= 32; });
}

QString BytesToText(const std::vector<BYTE>& bytes) {
  return Q(AnsiToWide(std::string(bytes.begin(), bytes.end())));
}

std::vector<BYTE> TextToBytes(const QString& text) {
  const std::string ansi = WideToAnsi(text.toStdU16String());
  return {ansi.begin(), ansi.end()};
}

std::vector<BYTE> FrameData(TframeHexEditor& frame) {
  const std::int64_t size = frame.heMain()->GetDataSize();
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  if (size > 0) frame.ReadData(bytes.data(), size, 0);
  return bytes;
}

// What the grep store file cannot keep of the stored expressions and of the history.
TUnkeptText UnkeptInGrepStore(const TGrepRef& refs, const std::vector<std::string>& history) {
  TUnkeptText unkept;
  for (const TGrepRefItem& item : refs) {
    const std::u16string place = u"Stored expression " + UnkeptQuote(item.Name);
    for (const std::string* text : {&item.Name, &item.Expression, &item.Category})
      unkept.Check(place, *text);
  }
  for (const std::string& expression : history)
    unkept.Check(u"History " + UnkeptQuote(expression), expression);
  return unkept;
}

}  // namespace

TfrmHESearch::TfrmHESearch(TframeHexEditor& frame) : TAncCommonWForm(MainForm()), FFrame(frame) {
  setObjectName(QStringLiteral("frmHESearch"));
  setWindowTitle(Q(hetSearch45104()));
  pcPages = new QTabWidget(this);
  pcPages->setObjectName(QStringLiteral("pcPages"));

  // The string page.
  tsString = new QWidget;
  tsString->setObjectName(QStringLiteral("tsString"));
  rbByteHex = new QRadioButton(Q(hetBytesHex()), tsString);
  rbByteHex->setObjectName(QStringLiteral("rbByteHex"));
  edData = new TByteEdit(tsString);
  edData->setObjectName(QStringLiteral("edData"));
  edData->installEventFilter(this);
  sbDown = new QToolButton(tsString);
  sbDown->setObjectName(QStringLiteral("sbDown"));
  sbDown->setText(QStringLiteral("-"));
  sbDown->setToolTip(QStringLiteral("Dec size (-)"));
  sbUp = new QToolButton(tsString);
  sbUp->setObjectName(QStringLiteral("sbUp"));
  sbUp->setText(QStringLiteral("+"));
  sbUp->setToolTip(QStringLiteral("Inc size (+)"));
  rbText = new QRadioButton(Q(hetText()), tsString);
  rbText->setObjectName(QStringLiteral("rbText"));
  edText = new QLineEdit(tsString);
  edText->setObjectName(QStringLiteral("edText"));
  auto* bytesRow = new QHBoxLayout;
  bytesRow->addWidget(edData, 1);
  bytesRow->addWidget(sbDown);
  bytesRow->addWidget(sbUp);
  auto* stringLayout = new QVBoxLayout(tsString);
  stringLayout->addWidget(rbByteHex);
  stringLayout->addLayout(bytesRow);
  stringLayout->addWidget(rbText);
  stringLayout->addWidget(edText);
  stringLayout->addStretch();
  pcPages->addTab(tsString, Q(hetString()));

  // The sample data page.
  tsPattern = new QWidget;
  tsPattern->setObjectName(QStringLiteral("tsPattern"));
  fmForm = new TframeHexEditor(tsPattern);
  fmForm->setObjectName(QStringLiteral("fmForm"));
  fmForm->SetSampleMode();
  auto* patternLayout = new QVBoxLayout(tsPattern);
  patternLayout->addWidget(new QLabel(Q(hetDataToSearch()), tsPattern));
  patternLayout->addWidget(fmForm, 1);
  pcPages->addTab(tsPattern, Q(hetDataExample()));

  // The grep page.
  tsGrep = new QWidget;
  tsGrep->setObjectName(QStringLiteral("tsGrep"));
  cbGrep = new QComboBox(tsGrep);
  cbGrep->setObjectName(QStringLiteral("cbGrep"));
  cbGrep->setEditable(true);
  cbGrep->setInsertPolicy(QComboBox::NoInsert);
  lvGrep = new QTreeWidget(tsGrep);
  lvGrep->setObjectName(QStringLiteral("lvGrep"));
  lvGrep->setRootIsDecorated(false);
  lvGrep->setHeaderLabels({Q(hetName()), Q(hetExpression()), Q(hetCategory())});
  lvGrep->header()->setSectionsClickable(true);
  lvGrep->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* grepLayout = new QVBoxLayout(tsGrep);
  grepLayout->addWidget(cbGrep);
  grepLayout->addWidget(lvGrep, 1);
  pcPages->addTab(tsGrep, Q(hetGrepExpression()));

  pmGrep = new QMenu(this);
  pmGrep->setObjectName(QStringLiteral("pmGrep"));
  const TActionTable grepCommands{.AddTo = {lvGrep, pmGrep},
                                  .Context = Qt::WidgetWithChildrenShortcut,
                                  .Runner = [](const std::function<void()>& run) {
                                    try {
                                      run();
                                    } catch (const std::exception& failure) {
                                      MessageDlgW(Utf8ToWide(failure.what()), mtError,
                                                  MsgDlgBtn(mbOK), mbOK);
                                    }
                                  }};
  AddActions(*this, grepCommands,
             {
                 {"actAddGrep", Q(hetAddNew()), QKeySequence(Qt::Key_Insert), kNoActionIcon,
                  [this] { AddGrep(); }},
                 {"actEditGrep", Q(hetEdit45118()), QKeySequence(Qt::Key_F2), kNoActionIcon,
                  [this] { EditGrep(); }},
                 {"actDeleteGrep", Q(hetDelete45119()), QKeySequence(Qt::Key_Delete), kNoActionIcon,
                  [this] { DeleteGrep(); }},
             });
  pmGrep->addSeparator();
  AddActions(*this, grepCommands,
             {{"actSelectGrep", Q(hetSelect()), QKeySequence(Qt::Key_Space), kNoActionIcon,
               [this] { SelectGrep(); }}});

  rgSearchDirection = new QGroupBox(Q(hetSearchDirection()), this);
  rgSearchDirection->setObjectName(QStringLiteral("rgSearchDirection"));
  rbForward = new QRadioButton(Q(hetForvard()), rgSearchDirection);
  rbForward->setObjectName(QStringLiteral("rbForward"));
  rbBackward = new QRadioButton(Q(hetBackward()), rgSearchDirection);
  rbBackward->setObjectName(QStringLiteral("rbBackward"));
  auto* directionLayout = new QHBoxLayout(rgSearchDirection);
  directionLayout->addWidget(rbForward);
  directionLayout->addWidget(rbBackward);
  directionLayout->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pcPages, 1);
  layout->addWidget(rgSearchDirection);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  resize(620, 440);

  connect(sbDown, &QToolButton::clicked, this, [this] { ResizeBytes(-1); });
  connect(sbUp, &QToolButton::clicked, this, [this] { ResizeBytes(1); });
  connect(rbByteHex, &QRadioButton::toggled, this, [this] { RadioSwitched(); });
  connect(pcPages, &QTabWidget::currentChanged, this, [this](int page) { PageSwitched(page); });
  connect(lvGrep, &QTreeWidget::currentItemChanged, this, [this] { UpdateEnabling(); });
  connect(lvGrep, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmGrep->popup(lvGrep->viewport()->mapToGlobal(at)); });
  connect(lvGrep->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortGrepList(column); });
}

TfrmHESearch::~TfrmHESearch() = default;

bool TfrmHESearch::Execute(TframeHexEditor& frame) {
  TfrmHESearch form(frame);
  form.Open();
  const bool accepted = form.exec() == QDialog::Accepted;
  form.Close(accepted);
  return accepted;
}

void TfrmHESearch::Open() {
  fmForm->ApplySettings(FFrame.Settings());
  if (FFrame.Clipboard()) fmForm->AttachClipboard(FFrame.Clipboard());
  TGrepStore& store = FFrame.GrepStore();
  store.Load();
  FRefs = store.ReadRefs();
  FillGrepList();
  for (const std::string& expression : store.ReadHistory())
    cbGrep->addItem(QString::fromStdString(expression));
  edText->clear();

  const THESearchData& search = FFrame.SearchData();
  const std::vector<BYTE>& pattern = search.Pattern;
  switch (search.Kind) {
    case 1:
      rbByteHex->setChecked(true);
      FPage = pgPattern;
      if (!pattern.empty())
        fmForm->SetDataBuffer(pattern.data(), static_cast<std::int64_t>(pattern.size()));
      break;
    case 2:
      FPage = pgGrep;
      cbGrep->setCurrentText(QString::fromStdString(search.Grep));
      break;
    default:
      FPage = pgString;
      if (search.TextKind == 1) {
        rbText->setChecked(true);
        edText->setText(BytesToText(pattern));
      } else {
        rbByteHex->setChecked(true);
        edData->SetBuffer(pattern.data(), static_cast<int>(pattern.size()));
      }
      break;
  }
  if (!rbByteHex->isChecked() && !rbText->isChecked()) rbByteHex->setChecked(true);
  if (edData->GetByteCount() == 0) {
    const BYTE zero = 0;
    edData->SetBuffer(&zero, 1);
  }
  pcPages->blockSignals(true);
  pcPages->setCurrentIndex(FPage);
  pcPages->blockSignals(false);
  (search.Direction == 1 ? rbBackward : rbForward)->setChecked(true);
  UpdateEnabling();
  for (QWidget* candidate :
       std::initializer_list<QWidget*>{edData, edText, fmForm->heMain(), cbGrep}) {
    if (candidate->isEnabled() && candidate->isVisibleTo(this) &&
        pcPages->currentWidget()->isAncestorOf(candidate)) {
      candidate->setFocus();
      break;
    }
  }
}

void TfrmHESearch::Close(bool accepted) {
  TGrepStore& store = FFrame.GrepStore();
  std::vector<std::string> history = store.ReadHistory();
  bool historyChanged = false;
  if (accepted) {
    THESearchData& search = FFrame.SearchData();
    switch (pcPages->currentIndex()) {
      case pgString:
        search.Kind = 0;
        search.TextKind = rbText->isChecked() ? 1 : 0;
        search.Pattern = StringPageBytes();
        search.Direction = rbBackward->isChecked() ? 1 : 0;
        break;
      case pgPattern:
        search.Kind = 1;
        search.Pattern = FrameData(*fmForm);
        search.Direction = rbBackward->isChecked() ? 1 : 0;
        break;
      default: {
        search.Kind = 2;
        search.Grep = cbGrep->currentText().toStdString();
        PushGrepHistory(history, search.Grep);
        historyChanged = FStoreChanged = true;
        break;
      }
    }
  }
  if (FFrame.Clipboard()) fmForm->DetachClipboard();
  // Changes to the stored expressions are kept whichever button closed the dialog, and only
  // as the file can keep them when the user agrees.
  if (FStoreChanged &&
      AgreeToWriteUnkept(UnkeptInGrepStore(FRefs, history), Utf8ToWide(store.FileName()))) {
    if (historyChanged) store.WriteHistory(history);
    store.WriteRefs(FRefs);
    store.Save();
  }
}

bool TfrmHESearch::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edData || event->type() != QEvent::KeyPress)
    return TAncCommonWForm::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool keypad = key->modifiers() & Qt::KeypadModifier;
  if (keypad && key->key() == Qt::Key_Plus) {
    ResizeBytes(1);
    return true;
  }
  if (keypad && key->key() == Qt::Key_Minus) {
    ResizeBytes(-1);
    return true;
  }
  // Typing a digit or pressing Right past the last pair grows the bytes by one.
  const int count = edData->GetByteCount();
  const bool atEnd = edData->cursorPosition() == 3 * count - 1 && !edData->hasSelectedText();
  const QString typed = key->text();
  const bool hexDigit =
      typed.size() == 1 && QStringLiteral("0123456789abcdefABCDEF").contains(typed[0]);
  if (atEnd && (hexDigit || key->key() == Qt::Key_Right)) {
    ResizeBytes(1);
    edData->setCursorPosition(3 * count);
    return key->key() == Qt::Key_Right;  // a digit goes on into the new pair
  }
  return false;
}

void TfrmHESearch::ResizeBytes(int delta) {
  const int count = edData->GetByteCount();
  if (delta < 0 && count <= 1) return;
  const int at = edData->cursorPosition();
  edData->SetByteCount(count + delta);
  // The caret keeps its place, back on the last pair when it stood past the new end.
  edData->setCursorPosition(std::min(at, 3 * (count + delta) - 1));
}

std::vector<BYTE> TfrmHESearch::StringPageBytes() const {
  if (rbText->isChecked()) return TextToBytes(edText->text());
  std::vector<BYTE> bytes(static_cast<std::size_t>(edData->GetByteCount()));
  bytes.resize(
      static_cast<std::size_t>(edData->GetBuffer(bytes.data(), static_cast<int>(bytes.size()))));
  return bytes;
}

void TfrmHESearch::ShowStringPageBytes(const std::vector<BYTE>& bytes) {
  if (rbText->isChecked()) {
    if (Printable(bytes))
      edText->setText(BytesToText(bytes));
    else
      edText->clear();
  } else {
    edData->SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
  }
}

void TfrmHESearch::RadioSwitched() {
  if (rbByteHex->isChecked()) {
    if (!edText->text().isEmpty()) {
      const std::vector<BYTE> bytes = TextToBytes(edText->text());
      edData->SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
    }
  } else {
    std::vector<BYTE> bytes(static_cast<std::size_t>(edData->GetByteCount()));
    edData->GetBuffer(bytes.data(), static_cast<int>(bytes.size()));
    if (Printable(bytes))
      edText->setText(BytesToText(bytes));
    else
      edText->clear();
  }
  UpdateEnabling();
}

void TfrmHESearch::PageSwitched(int page) {
  if (page == pgString) {
    std::vector<BYTE> bytes = FrameData(*fmForm);
    if (bytes.empty()) bytes.push_back(0);
    ShowStringPageBytes(bytes);
  } else if (page == pgPattern) {
    const std::vector<BYTE> bytes = StringPageBytes();
    fmForm->SetDataBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  FPage = page;
  UpdateEnabling();
}

void TfrmHESearch::UpdateEnabling() {
  const bool hex = rbByteHex->isChecked();
  edData->setEnabled(hex);
  sbDown->setEnabled(hex);
  sbUp->setEnabled(hex);
  edText->setEnabled(rbText->isChecked());
  // The grep page searches only toward the end.
  rgSearchDirection->setVisible(pcPages->currentIndex() != pgGrep);
  const bool listed = pcPages->currentIndex() == pgGrep;
  const bool selected = listed && SelectedItem() != nullptr;
  for (QAction* action : pmGrep->actions()) {
    if (action->isSeparator()) continue;
    action->setEnabled(action->objectName() == "actAddGrep" ? listed : selected);
  }
}

void TfrmHESearch::FillGrepList() {
  lvGrep->clear();
  for (std::size_t i = 0; i < FRefs.size(); ++i) {
    auto* row = new QTreeWidgetItem(lvGrep);
    row->setText(0, QString::fromStdString(FRefs[i].Name));
    row->setText(1, QString::fromStdString(FRefs[i].Expression));
    row->setText(2, QString::fromStdString(FRefs[i].Category));
    row->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
  }
}

TGrepRefItem* TfrmHESearch::SelectedItem() const {
  const QTreeWidgetItem* row = lvGrep->currentItem();
  if (!row) return nullptr;
  const auto index = row->data(0, Qt::UserRole).toULongLong();
  return index < FRefs.size() ? const_cast<TGrepRefItem*>(&FRefs[index]) : nullptr;
}

void TfrmHESearch::SortGrepList(int column) {
  FSortDescending = column == FSortColumn ? !FSortDescending : false;
  FSortColumn = column;
  const auto key = [column](const TGrepRefItem& item) {
    switch (column) {
      case 1: return std::pair(item.Expression, std::string());
      case 2: return std::pair(item.Category, item.Name);
      default: return std::pair(item.Name, std::string());
    }
  };
  std::stable_sort(FRefs.begin(), FRefs.end(), [&](const TGrepRefItem& a, const TGrepRefItem& b) {
    return FSortDescending ? key(b) < key(a) : key(a) < key(b);
  });
  FillGrepList();
  lvGrep->header()->setSortIndicatorShown(true);
  lvGrep->header()->setSortIndicator(column,
                                     FSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  UpdateEnabling();
}

void TfrmHESearch::AddGrep() {
  TGrepRefItem item;
  item.Expression = cbGrep->currentText().toStdString();
  if (!TfrmHEGrep::Execute(Q(hetAddNewGrepExpression()), item, FRefs)) return;
  FRefs.push_back(item);
  FillGrepList();
  lvGrep->setCurrentItem(lvGrep->topLevelItem(lvGrep->topLevelItemCount() - 1));
  lvGrep->setFocus();
  FStoreChanged = true;
}

void TfrmHESearch::EditGrep() {
  TGrepRefItem* item = SelectedItem();
  if (!item) return;
  TGrepRefItem edited = *item;
  if (!TfrmHEGrep::Execute(Q(hetEditGrepExpression()), edited, FRefs)) return;
  *item = edited;
  QTreeWidgetItem* row = lvGrep->currentItem();
  row->setText(0, QString::fromStdString(edited.Name));
  row->setText(1, QString::fromStdString(edited.Expression));
  row->setText(2, QString::fromStdString(edited.Category));
  FStoreChanged = true;
}

void TfrmHESearch::DeleteGrep() {
  TGrepRefItem* item = SelectedItem();
  if (!item) return;
  std::u16string question = hetDoYouRealyWantToDeleteExpression();
  const auto mark = question.find(u"%s");
  if (mark != std::u16string::npos) question.replace(mark, 2, Utf8ToWide(item->Name));
  if (MessageDlgW(question, mtConfirmation, MsgDlgBtn(mbYes) | MsgDlgBtn(mbNo), mbNo) != mrYes)
    return;
  FRefs.erase(FRefs.begin() + (item - FRefs.data()));
  FillGrepList();
  FStoreChanged = true;
  UpdateEnabling();
}

void TfrmHESearch::SelectGrep() {
  if (const TGrepRefItem* item = SelectedItem())
    cbGrep->setCurrentText(QString::fromStdString(item->Expression));
}
