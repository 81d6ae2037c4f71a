#include "bench/window/uFixedMap.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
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

std::int32_t MapCapacity(QSize screen, int cellWidth, int cellHeight) {
  if (cellWidth <= 0 || cellHeight <= 0) return 0;
  return (screen.width() / cellWidth) * (screen.height() / cellHeight);
}

TFixedMap::TFixedMap(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(false);
}

void TFixedMap::SetCellSize(int width, int height, TMapItemFactory factory) {
  FCellWidth = std::max(width, 1);
  FCellHeight = std::max(height, 1);
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->size() : QSize(1024, 768);
  FQueue = std::make_unique<TMapQueue>(MapCapacity(screenSize, FCellWidth, FCellHeight),
                                       std::move(factory));
  FColumn = 0;
  FTotal = 0;
  update();
}

void TFixedMap::BeginUpdate() {
  if (FUpdateCount++ == 0) {
    FStartColumn = FColumn;
    FAdded = 0;
    FStartTotal = FTotal;
    FStartFirst = FirstVisibleSerial();
  }
}

void TFixedMap::EndUpdate() {
  if (FUpdateCount == 0) return;
  if (--FUpdateCount == 0) RepaintChanges();
}

TMapItem& TFixedMap::AddCell() {
  if (!FQueue) SetCellSize(FCellWidth, FCellHeight, [] { return std::make_unique<TMapItem>(); });
  TMapItem& item = FQueue->Add();
  ++FAdded;
  ++FTotal;
  if (++FColumn >= Columns()) FColumn = 0;
  return item;
}

void TFixedMap::Clear() {
  FColumn = 0;
  FAdded = 0;
  FTotal = 0;
  FStartColumn = 0;
  FStartTotal = 0;
  FStartFirst = 0;
  if (FQueue) FQueue->Clear();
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

int TFixedMap::Rows() const { return height() / FCellHeight; }

int TFixedMap::VisibleCount() const {
  const int count = FQueue ? FQueue->Count() : 0;
  return std::clamp((Rows() - 1) * Columns() + FColumn, 0, count);
}

std::int64_t TFixedMap::FirstVisibleSerial() const { return FTotal - VisibleCount(); }

const TMapItem* TFixedMap::CellAt(QPoint point) const {
  const int columns = Columns();
  if (!FQueue || point.x() < 0 || point.y() < 0 || point.x() / FCellWidth >= columns ||
      point.y() / FCellHeight >= Rows())
    return nullptr;
  const int index = FQueue->Count() - VisibleCount() + (point.y() / FCellHeight) * columns +
                    point.x() / FCellWidth;
  return index < FQueue->Count() ? &FQueue->Item(index) : nullptr;
}

void TFixedMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const int columns = Columns();
  if (!FQueue || columns <= 0) return;
  QPen pen = FPen;
  pen.setWidth(std::max(pen.width(), 1));
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  // The pen draws inside each cell's rectangle.
  const qreal inset = pen.width() / 2.0;
  const int visible = VisibleCount();
  const int first = FQueue->Count() - visible;
  for (int index = 0; index < visible; ++index) {
    const QRectF cell((index % columns) * FCellWidth + inset,
                      (index / columns) * FCellHeight + inset, FCellWidth - pen.width(),
                      FCellHeight - pen.width());
    painter.setBrush(FQueue->Item(first + index).GetColor());
    painter.drawRect(cell);
  }
}

void TFixedMap::RepaintChanges() {
  const int columns = Columns();
  const int rows = Rows();
  const std::int64_t first = FirstVisibleSerial();
  if (columns <= 0 || rows <= 0 || first < FStartFirst) {
    update();
    return;
  }
  // Rows the picture moved up by, and the row the first new cell now stands in.
  const std::int64_t shift = (first - FStartFirst) / columns;
  if (shift >= rows) {
    update();
    return;
  }
  if (shift > 0) scroll(0, static_cast<int>(-shift * FCellHeight));
  const int row = FStartTotal > first ? static_cast<int>((FStartTotal - first) / columns) : 0;
  if (shift == 0 && FAdded <= columns - FStartColumn - 1) {
    const int left = FStartColumn * FCellWidth;
    update(QRect(left, row * FCellHeight, width() - left, FCellHeight));
  } else {
    update(QRect(0, row * FCellHeight, width(), height() - row * FCellHeight));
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
