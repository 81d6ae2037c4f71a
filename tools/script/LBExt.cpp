#include "tools/script/LBExt.h"

#include <QPainter>
#include <QStyledItemDelegate>

class TExtListBoxDelegate : public QStyledItemDelegate {
 public:
  explicit TExtListBoxDelegate(TExtListBox* list) : QStyledItemDelegate(list), FList(list) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), FList->ItemHeight()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const int row = index.row();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected  ? palette.highlight().color()
                                   : row % 2 ? FList->SecondColor
                                             : FList->FirstColor);
    int x = option.rect.left() + 2;
    int image = FList->FImages.empty() ? -1 : 0;
    if (FList->OnGetImageIndex && !FList->FImages.empty()) FList->OnGetImageIndex(row, image);
    if (image >= 0 && image < static_cast<int>(FList->FImages.size())) {
      const QPixmap& pixmap = FList->FImages[static_cast<size_t>(image)];
      painter->drawPixmap(x, option.rect.top() + (option.rect.height() - pixmap.height()) / 2,
                          pixmap);
      x += pixmap.width() + 4;
    }
    QFont font = option.font;
    if (FList->OnFont) FList->OnFont(row, selected, font);
    painter->setFont(font);
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter->drawText(QRect(x, option.rect.top(), option.rect.right() - x, option.rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
  }

 private:
  TExtListBox* FList;
};

TExtListBox::TExtListBox(QWidget* parent) : QListWidget(parent) {
  FirstColor = SecondColor = palette().base().color();
  setItemDelegate(new TExtListBoxDelegate(this));
  setUniformItemSizes(true);
}

int TExtListBox::ItemHeight() const {
  const int base = FImages.empty() ? fontMetrics().height() : FImages.front().height();
  return base * FHMul / (FHDiv ? FHDiv : 1);
}

void TExtListBox::SetHMul(int value) {
  FHMul = value;
  Rebuild();
}

void TExtListBox::SetHDiv(int value) {
  FHDiv = value;
  Rebuild();
}

void TExtListBox::SetImages(std::vector<QPixmap> images) {
  FImages = std::move(images);
  Rebuild();
}

void TExtListBox::Rebuild() {
  // New row heights: the view lays its items out again.
  doItemsLayout();
  viewport()->update();
}
