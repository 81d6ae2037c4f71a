/*
 * Shows a profile as a two-column tree of properties and their values. LoadProfile reads an
 * IVBProfile into TProfileData, which is kept in FData, then builds one bold top-level node per
 * category with a child node per element. Nodes hold pointers into FData, so they must not outlive
 * it. A context menu on the tree copies either the current element's value text or the whole
 * profile's text.
 */
#include "tools/chart/fmProfileExt.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/ssClipboard.h"
#include "tools/chart/uPerfChartModel.h"

namespace {

// String IDs that ChartText loads for the menu action and header captions.
enum : int {
  kTextCopy = 48000,
  kTextCopyAll = 48001,
  kTextProperty = 48002,
  kTextValue = 48003,
};

// A tree node with its kind and the category or element it shows.
class TProfileNode : public QTreeWidgetItem {
 public:
  // A top-level node for a category; it has no parent and is added to the tree by LoadProfile.
  explicit TProfileNode(const TProfileCategory& category)
      : Kind(kProfileNodeCategory), Category(&category) {
    setText(0, QString::fromStdU16String(category.Name));
    Decorate();
  }
  // A child node for an element under its category's node; column 1 shows the element's display
  // text.
  TProfileNode(TProfileNode* parent, const TProfileElem& elem)
      : QTreeWidgetItem(parent), Kind(kProfileNodeElem), Elem(&elem) {
    setText(0, QString::fromStdU16String(elem.Name));
    setText(1, QString::fromStdU16String(elem.DisplayText()));
    Decorate();
  }

  // Tells which of Category or Elem is set. Both point into the frame's FData and stay valid only
  // until the next LoadProfile.
  const BYTE Kind;
  const TProfileCategory* const Category = nullptr;
  const TProfileElem* const Elem = nullptr;

 private:
  // Every node gets bold text in column 0, a folder icon for a category or a file icon for an
  // element, and tooltips repeating the text of both columns.
  void Decorate() {
    QFont bold = font(0);
    bold.setBold(true);
    setFont(0, bold);
    const QStyle::StandardPixmap image =
        Kind == kProfileNodeCategory ? QStyle::SP_DirIcon : QStyle::SP_FileIcon;
    setIcon(0, QApplication::style()->standardIcon(image));
    for (int column = 0; column < 2; ++column) setToolTip(column, text(column));
  }
};

// Draws the vertical grid line at the right edge of every cell.
class TGridLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints the cell as usual, then the line in the palette's Mid color; save and restore keep the
  // pen change out of later painting.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
};

QString ChartText(int id) { return QString::fromStdU16String(LoadChartStringW(id)); }

}  // namespace

TframeProfileExt::TframeProfileExt(QWidget* parent) : QFrame(parent) {
  setObjectName("frameProfileExt");
  vtvForm = new QTreeWidget(this);
  vtvForm->setObjectName("vtvForm");
  vtvForm->setColumnCount(2);
  vtvForm->setHeaderLabels({ChartText(kTextProperty), ChartText(kTextValue)});
  vtvForm->header()->setStretchLastSection(true);
  vtvForm->setSelectionBehavior(QAbstractItemView::SelectRows);
  vtvForm->setAllColumnsShowFocus(true);
  vtvForm->setRootIsDecorated(true);
  vtvForm->setItemDelegate(new TGridLineDelegate(vtvForm));

  actCopyValue = new QAction(ChartText(kTextCopy), this);
  actCopyValue->setObjectName("actCopyValue");
  connect(actCopyValue, &QAction::triggered, this, [this] { CopyValue(); });
  actCopyAll = new QAction(ChartText(kTextCopyAll), this);
  actCopyAll->setObjectName("actCopyAll");
  connect(actCopyAll, &QAction::triggered, this, [this] { CopyAll(); });
  pmTree = new QMenu(this);
  pmTree->setObjectName("pmTree");
  pmTree->addAction(actCopyValue);
  pmTree->addAction(actCopyAll);
  // With CustomContextMenu set, the tree emits customContextMenuRequested with a position in
  // viewport coordinates, which is why the menu maps it from the viewport.
  vtvForm->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(vtvForm, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pmTree->popup(vtvForm->viewport()->mapToGlobal(pos)); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(vtvForm);
}

// Reads into a local first, so if Read throws, the old tree and FData are left as they were. The
// tree is cleared before FData is replaced, because the old nodes point into the old data.
// Painting is off while the tree is rebuilt.
void TframeProfileExt::LoadProfile(IVBProfile* profile) {
  TProfileData data = TProfileData::Read(profile);
  vtvForm->setUpdatesEnabled(false);
  vtvForm->clear();
  FData = std::move(data);
  for (const TProfileCategory& category : FData.Categories()) {
    auto* node = new TProfileNode(category);
    for (const TProfileElem& elem : category.Elems) new TProfileNode(node, elem);
    vtvForm->addTopLevelItem(node);
  }
  vtvForm->expandAll();
  vtvForm->resizeColumnToContents(0);
  vtvForm->setUpdatesEnabled(true);
}

void TframeProfileExt::CopyValue() {
  // Every item in the tree is a TProfileNode, so the cast holds. Nothing is copied when no row is
  // current or when the row is a category.
  const auto* node = static_cast<const TProfileNode*>(vtvForm->currentItem());
  if (!node || node->Kind != kProfileNodeElem) return;
  TTextClipboard().SetTextW(node->Elem->DisplayText());
}

// Copies the text of the whole loaded profile, whatever row is selected.
void TframeProfileExt::CopyAll() { TTextClipboard().SetTextW(FData.Text()); }
