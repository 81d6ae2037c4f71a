/*
 * Shows a binary buffer decoded by a type as an expandable tree, and keeps the hex editor's
 * selection on the bytes of the chosen node. ShowData builds a TDataAccTree over the memory and
 * hands it to TDataTreeModel, whose indexes carry node pointers, so the model must be emptied
 * before the tree is freed. FFilling is raised while the tree is rebuilt so that neither grid
 * selection nor the resize callback fires. "View as List" fills a flat list with the current
 * node's children, and column resizes reach OnColumnsResized only after a quiet delay.
 */
#include "tools/hexedit/frData.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssDlgExtW.h"
#include "common/ssFSMemory.h"
#include "common/ssQtText.h"
#include "tools/hexedit/hexeditor.h"

namespace {

// Milliseconds of quiet after the last column resize; every resize restarts the single-shot timer,
// so a drag reports once.
constexpr int kResizeDelay = 2000;
constexpr int kTerminatorIcon = 6;

// Puts an exception's text in an error box with a single OK button.
void ShowError(const std::exception& failure) {
  MessageDlgW(QString::fromUtf8(failure.what()).toStdU16String(), mtError, MsgDlgBtn(mbOK), mbOK);
}

// Seven small pictures: row, structure, array, the same three with expressions, the end of
// the data.
const std::array<QIcon, 7>& Icons() {
  // Built once on first call and then shared; i % 3 picks colour and mark, and i >= 3 adds a
  // corner, so i = 4 is the green "{}" with a yellow dot.
  static const std::array<QIcon, 7> icons = [] {
    std::array<QIcon, 7> made;
    const QColor colours[] = {QColor(0x20, 0x60, 0xC0), QColor(0x20, 0x90, 0x40),
                              QColor(0xC0, 0x70, 0x10)};
    const char* const marks[] = {"1", "{}", "[]"};
    for (int i = 0; i < 7; ++i) {
      QPixmap picture(16, 16);
      picture.fill(Qt::transparent);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      if (i == kTerminatorIcon) {
        painter.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
      } else {
        painter.setPen(colours[i % 3].darker(130));
        painter.setBrush(colours[i % 3]);
        painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(9);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::fromLatin1(marks[i % 3]));
        if (i >= 3) {  // the field computes something: a yellow corner
          painter.setPen(Qt::NoPen);
          painter.setBrush(QColor(0xF0, 0xC0, 0x20));
          painter.drawEllipse(QRectF(10, 0, 6, 6));
        }
      }
      made[i] = QIcon(picture);
    }
    return made;
  }();
  return icons;
}

}  // namespace

// --- The model -------------------------------------------------------------------------------

void TDataTreeModel::SetTree(const TDataAccTree* tree) {
  // Resetting around the swap makes views drop every index whose internal pointer points into the
  // old tree.
  beginResetModel();
  FTree = tree;
  endResetModel();
}

// Each index carries its node as the internal pointer; an invalid index gives null, which index()
// and rowCount() read as the root.
const TDataAccNode* TDataTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<const TDataAccNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TDataTreeModel::index(int row, int column, const QModelIndex& parent) const {
  // Rows outside the owner's Count and columns outside colCount give an invalid index.
  if (!FTree || column < 0 || column >= colCount) return {};
  const TDataAccNode* owner = parent.isValid() ? NodeOf(parent) : FTree;
  if (row < 0 || row >= owner->Count()) return {};
  return createIndex(row, column, static_cast<const void*>(owner->GetItem(row)));
}

QModelIndex TDataTreeModel::parent(const QModelIndex& child) const {
  const TDataAccNode* node = NodeOf(child);
  // Top-level nodes, whose parent is the root, answer with an invalid index, which the view takes
  // as the root; others are placed by IndexInParent in column 0.
  if (!node || !node->Parent() || node->Parent() == FTree) return {};
  const TDataAccNode* parent = node->Parent();
  return createIndex(parent->IndexInParent, 0, static_cast<const void*>(parent));
}

int TDataTreeModel::rowCount(const QModelIndex& parent) const {
  if (!FTree) return 0;
  // Only column 0 has children, so no other cell shows an expander.
  if (parent.isValid() && parent.column() != 0) return 0;
  return (parent.isValid() ? NodeOf(parent) : FTree)->Count();
}

int TDataTreeModel::columnCount(const QModelIndex&) const { return colCount; }

QVariant TDataTreeModel::data(const QModelIndex& index, int role) const {
  const TDataAccNode* node = NodeOf(index);
  if (!node) return {};
  if (role == Qt::DecorationRole && index.column() == colName) return TframeData::NodeIcon(*node);
  if (role == Qt::TextAlignmentRole && (index.column() == colOffset || index.column() == colSize))
    return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
  if (role != Qt::DisplayRole) return {};
  // A terminator row shows "Data expired" under Name and leaves its other cells blank.
  if (node->IsTerminator())
    return index.column() == colName ? QStringLiteral("Data expired") : QString();
  switch (index.column()) {
    case colName: return Q(node->Name());
    case colType: return Q(GetNodeTypeText(*node));
    case colOffset: return QString::number(node->Offset());
    // Working out a size can raise; the message then stands in the cell instead.
    case colSize: try { return QString::number(GetNodeSize(*node));
      } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
      }
    case colValue: return TframeData::ValueText(*node);
    default: return {};
  }
}

QVariant TDataTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[] = {"Name", "Type", "Offset", "Size", "Value"};
  return section >= 0 && section < colCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}

// --- The frame -------------------------------------------------------------------------------

QIcon TframeData::NodeIcon(const TDataAccNode& node) {
  // The type's kind picks one of the first three pictures, moved on by 3 when the field holds an
  // expression: kind 1 with one gives picture 4.
  if (node.IsTerminator()) return Icons()[kTerminatorIcon];
  const bool computed = node.Field() && node.Field()->HasAnyExpression();
  return Icons()[node.Type()->GetKind() + (computed ? 3 : 0)];
}

QString TframeData::ValueText(const TDataAccNode& node) {
  try {
    // A decoding failure becomes the cell's text instead of leaving the view.
    return Q(GetNodeValueCellText(node));
  } catch (const std::exception& failure) {
    return QString::fromUtf8(failure.what());
  }
}

// The model has the frame as Qt parent and is deleted with it.
TframeData::TframeData(QWidget* parent) : QFrame(parent), FModel(new TDataTreeModel(this)) {
  setObjectName(QStringLiteral("frameData"));
  spHor = new QSplitter(Qt::Vertical, this);
  spHor->setObjectName(QStringLiteral("spHor"));
  spHor->setChildrenCollapsible(false);

  vtvForm = new QTreeView(spHor);
  vtvForm->setObjectName(QStringLiteral("vtvForm"));
  vtvForm->setModel(FModel);
  vtvForm->setUniformRowHeights(true);
  vtvForm->setAllColumnsShowFocus(true);
  vtvForm->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtvForm->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vtvForm->setRootIsDecorated(true);
  vtvForm->header()->setSectionsMovable(true);
  vtvForm->header()->setSectionResizeMode(QHeaderView::Interactive);
  vtvForm->header()->setStretchLastSection(false);
  // Starting widths in column order: Name, Type, Offset, Size, Value.
  const int widths[] = {200, 200, 70, 60, 400};
  for (int column = 0; column < TDataTreeModel::colCount; ++column)
    vtvForm->setColumnWidth(column, widths[column]);
  vtvForm->setContextMenuPolicy(Qt::CustomContextMenu);

  pnList = new QWidget(spHor);
  pnList->setObjectName(QStringLiteral("pnList"));
  lbName = new QLabel(pnList);
  lbName->setObjectName(QStringLiteral("lbName"));
  QFont bold = lbName->font();
  bold.setBold(true);
  lbName->setFont(bold);
  sbCloseList = new QToolButton(pnList);
  sbCloseList->setObjectName(QStringLiteral("sbCloseList"));
  sbCloseList->setAutoRaise(true);
  sbCloseList->setText(QStringLiteral("\u00D7"));
  sbCloseList->setToolTip(QStringLiteral("Close"));
  lvList = new QTreeWidget(pnList);
  lvList->setObjectName(QStringLiteral("lvList"));
  lvList->setRootIsDecorated(false);
  lvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* title = new QHBoxLayout;
  title->addWidget(lbName, 1);
  title->addWidget(sbCloseList);
  auto* listLayout = new QVBoxLayout(pnList);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->addLayout(title);
  listLayout->addWidget(lvList, 1);
  // The list panel stays hidden until ViewAsList fills it.
  pnList->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(spHor);

  pmForm = new QMenu(this);
  pmForm->setObjectName(QStringLiteral("pmForm"));
  miList = pmForm->addAction(QStringLiteral("View as List"));
  miList->setObjectName(QStringLiteral("miList"));
  miCopyValue = pmForm->addAction(QStringLiteral("Copy value"));
  miCopyValue->setObjectName(QStringLiteral("miCopyValue"));

  tmOnResize = new QTimer(this);
  tmOnResize->setObjectName(QStringLiteral("tmOnResize"));
  tmOnResize->setInterval(kResizeDelay);
  tmOnResize->setSingleShot(true);

  connect(vtvForm->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { vtvFormChange(current); });
  connect(vtvForm, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmForm->popup(vtvForm->viewport()->mapToGlobal(at)); });
  // Header drags only start the delay timer; the host hears about them through OnColumnsResized.
  connect(vtvForm->header(), &QHeaderView::sectionResized, this, [this] { ColumnResized(); });
  connect(tmOnResize, &QTimer::timeout, this, [this] {
    tmOnResize->stop();
    if (OnColumnsResized) OnColumnsResized();
  });
  connect(miList, &QAction::triggered, this, [this] {
    try {
      ViewAsList();
    } catch (const std::exception& failure) {
      ShowError(failure);
    }
  });
  connect(miCopyValue, &QAction::triggered, this, [this] { CopyValue(); });
  connect(sbCloseList, &QToolButton::clicked, pnList, &QWidget::hide);
  connect(lvList, &QTreeWidget::currentItemChanged, this, [this] { lvListChange(); });
}

// Qt deletes the model, a child, only after the members are gone, so the tree pointer is cleared
// here first.
TframeData::~TframeData() { FModel->SetTree(nullptr); }

void TframeData::ShowData(TCustomMemory* data, TTypeDef* type) {
  // The flag stops currentChanged and resizes during the reset from moving the grid selection or
  // starting the timer.
  FFilling = true;
  // The old tree is detached from the model before it is freed; if Build raises, the flag is
  // lowered, the view stays empty and the error goes to the caller.
  FModel->SetTree(nullptr);
  FTree.reset();
  lvList->clear();
  FListNodes.clear();
  pnList->hide();
  try {
    if (type && data) {
      auto tree = std::make_unique<TDataAccTree>(type, data->Size(), data->Memory());
      tree->Build();
      FTree = std::move(tree);
    }
  } catch (...) {
    FFilling = false;
    throw;
  }
  FModel->SetTree(FTree.get());
  // Depth 0 opens the top-level nodes so their fields show straight away.
  vtvForm->expandToDepth(0);
  FFilling = false;
}

const TDataAccNode* TframeData::CurrentNode() const {
  return FModel->NodeOf(vtvForm->currentIndex());
}

void TframeData::SelectInGrid(const TDataAccNode* node) {
  // Nothing happens without an editor or a node, or when the node's offset lies outside the data.
  if (!HexEditor || !node || node->Offset() < 0 || node->Offset() >= HexEditor->GetDataSize())
    return;
  std::int64_t size = 0;
  try {
    size = GetNodeSize(*node);
  } catch (const std::exception&) {
    // A node whose size cannot be worked out gets one byte selected.
    size = 1;
  }
  HexEditor->SetSelStart(node->Offset());
  // The end is clipped to the last byte: offset 10 with size 4 in 12 bytes selects 10 to 11; a
  // size of 0 only moves the start.
  if (size > 0)
    HexEditor->SetSelEnd(std::min(node->Offset() + size - 1, HexEditor->GetDataSize() - 1));
}

void TframeData::vtvFormChange(const QModelIndex& current) {
  // Only changes the user makes move the grid; changes made while filling are ignored.
  if (!FFilling) SelectInGrid(FModel->NodeOf(current));
}

void TframeData::lvListChange() {
  // List rows and FListNodes are filled in the same order, so the row number picks the node.
  const int row = lvList->currentItem() ? lvList->indexOfTopLevelItem(lvList->currentItem()) : -1;
  if (row >= 0 && row < static_cast<int>(FListNodes.size())) SelectInGrid(FListNodes[row]);
}

void TframeData::ViewAsList() {
  const TDataAccNode* node = CurrentNode();
  // Raises when there is no current node or it has no children; the menu handler shows the
  // message.
  if (!node || node->Count() == 0) throw Exception("No sub nodes avalabled");
  lbName->setText(Q(node->Name()) + " : " + Q(GetNodeTypeText(*node)));
  lvList->clear();
  FListNodes.clear();
  const TDataAccNode& first = *(*node)[0];
  // The first child decides the layout: a leaf gives name/value rows, a child with fields of its
  // own gives a table.
  if (first.Count() == 0) {
    lvList->setColumnCount(2);
    lvList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    lvList->setColumnWidth(0, 200);
    lvList->setColumnWidth(1, 250);
    for (const auto& child : *node) {
      auto* item = new QTreeWidgetItem(lvList);
      item->setIcon(0, NodeIcon(*child));
      if (child->IsTerminator()) {
        item->setText(0, QStringLiteral("Data expired"));
      } else {
        item->setText(0, Q(child->Name()));
        item->setText(1, ValueText(*child));
      }
      FListNodes.push_back(child.get());
    }
  } else {
    // An array of structures: one column per field of the first element, one row per element.
    std::vector<int> shown;
    QStringList titles;
    for (int i = 0; i < first.Count(); ++i) {
      const TDataAccNode& field = *first[i];
      // Fields marked foHide get no column; shown maps each column to the child index it reads.
      if (field.Options() & foHide) continue;
      shown.push_back(i);
      titles << Q(field.Name());
    }
    lvList->setColumnCount(static_cast<int>(shown.size()));
    lvList->setHeaderLabels(titles);
    for (const auto& element : *node) {
      auto* item = new QTreeWidgetItem(lvList);
      item->setIcon(0, NodeIcon(*element));
      for (std::size_t column = 0; column < shown.size(); ++column) {
        // An element with fewer children than the first leaves those cells empty.
        if (shown[column] >= element->Count()) continue;
        const TDataAccNode& child = *(*element)[shown[column]];
        item->setText(static_cast<int>(column),
                      child.IsTerminator() ? QStringLiteral("Data expired") : ValueText(child));
      }
      FListNodes.push_back(element.get());
    }
    // Each column ends at its content width; the 150 is only the starting value.
    for (int column = 0; column < lvList->columnCount(); ++column) {
      lvList->setColumnWidth(column, 150);
      lvList->resizeColumnToContents(column);
    }
  }
  pnList->show();
  // The splitter stands 10 pixels above the list.
  const int total = spHor->height();
  // The list takes at least a third of the height: a total of 600 with a hint of 150 gives list
  // 200 and sizes 390 and 210.
  const int list = std::max(pnList->sizeHint().height(), total / 3);
  spHor->setSizes({std::max(10, total - list - 10), list + 10});
}

void TframeData::CopyValue() {
  // Copies the same text the Value cell shows, error text included.
  if (const TDataAccNode* node = CurrentNode())
    QApplication::clipboard()->setText(ValueText(*node));
}

void TframeData::ColumnResized() {
  // Each resize restarts the timer, and none starts while filling or when no callback is set.
  if (OnColumnsResized && !FFilling) tmOnResize->start();
}
