#include "bench/window/uFixedMap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <algorithm>

QColor TMapItem::GetColor() const { return QApplication::palette().color(QPalette::Button); }

void TMapItem::GetHint(std::string&) const {}

TMapQueue::TMapQueue(std::int32_t capacity, TMapItemFactory factory)
    : FCapacity(std::max<std::int32_t>(capacity, 1)), FFactory(std::move(factory)) {}

TMapItem& TMapQueue::Add() {
  if (Count() >= FCapacity) FItems.pop_front();
  FItems.push_back(FFactory());
  return *FItems.back();
}

TFixedMap::TFixedMap(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(false);
}

void TFixedMap::SetCellSize(int width, int height, TMapItemFactory factory) {
  FCellWidth = std::max(width, 1);
  FCellHeight = std::max(height, 1);
  FQueue = std::make_unique<TMapQueue>(kMapCapacity, std::move(factory));
  FitHeight();
  update();
}

void TFixedMap::BeginUpdate() {
  if (FUpdateCount++ == 0) {
    FCountAtUpdate = Count();
    FDropped = false;
  }
}

void TFixedMap::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount > 0) return;
  FitHeight();
  // New cells only fill the rows from the first one they reach; dropped ones move them all.
  if (FDropped || Columns() <= 0) {
    update();
    return;
  }
  const QRect first = CellRect(FCountAtUpdate);
  update(QRect(0, first.top(), width(), height() - first.top()));
}

TMapItem& TFixedMap::AddCell() {
  if (!FQueue) SetCellSize(FCellWidth, FCellHeight, [] { return std::make_unique<TMapItem>(); });
  FDropped = FDropped || FQueue->Count() >= FQueue->Capacity();
  TMapItem& item = FQueue->Add();
  if (FUpdateCount == 0) {
    FitHeight();
    update();
  }
  return item;
}

void TFixedMap::Clear() {
  if (FQueue) FQueue->Clear();
  FCountAtUpdate = 0;
  FitHeight();
  update();
}

void TFixedMap::SetBorderColor(const QColor& color) {
  FPen.setColor(color);
  update();
}

void TFixedMap::SetBorderWidth(int width) {
  FPen.setWidth(width);
  update();
}

int TFixedMap::Columns() const { return width() / FCellWidth; }

void TFixedMap::FitHeight() {
  const int columns = std::max(Columns(), 1);
  const int rows = (Count() + columns - 1) / columns;
  setMinimumHeight(rows * FCellHeight);
}

void TFixedMap::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitHeight();
}

QRect TFixedMap::CellRect(int index) const {
  const int columns = std::max(Columns(), 1);
  return {(index % columns) * FCellWidth, (index / columns) * FCellHeight, FCellWidth, FCellHeight};
}

const TMapItem* TFixedMap::CellAt(QPoint point) const {
  const int columns = Columns();
  if (point.x() < 0 || point.y() < 0 || point.x() / FCellWidth >= columns) return nullptr;
  const std::int64_t index =
      static_cast<std::int64_t>(point.y() / FCellHeight) * columns + point.x() / FCellWidth;
  return index < Count() ? &FQueue->Item(static_cast<int>(index)) : nullptr;
}

void TFixedMap::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  const int columns = Columns();
  if (Count() == 0 || columns <= 0) return;
  QPen pen = FPen;
  pen.setWidth(std::max(pen.width(), 1));
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  // The pen draws inside each cell's rectangle.
  const qreal inset = pen.width() / 2.0;
  // Only the rows the event asks for: a long test has many.
  const int firstRow = std::max(event->rect().top() / FCellHeight, 0);
  const int lastRow = event->rect().bottom() / FCellHeight;
  const int end = std::min<std::int64_t>(Count(), static_cast<std::int64_t>(lastRow + 1) * columns);
  for (int index = firstRow * columns; index < end; ++index) {
    const QRect cell = CellRect(index);
    painter.setBrush(FQueue->Item(index).GetColor());
    painter.drawRect(QRectF(cell.left() + inset, cell.top() + inset, FCellWidth - pen.width(),
                            FCellHeight - pen.width()));
  }
}

void TFixedMap::mouseMoveEvent(QMouseEvent* event) {
  setToolTip(QString());
  std::string hint;
  if (const TMapItem* cell = CellAt(event->position().toPoint())) cell->GetHint(hint);
  if (hint.empty()) {
    QToolTip::hideText();
    return;
  }
  setToolTip(QString::fromStdString(hint));
  QToolTip::showText(event->globalPosition().toPoint(), toolTip(), this);
}
