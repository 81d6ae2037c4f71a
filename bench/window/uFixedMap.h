// TFixedMap: a control that shows a bounded queue of cells as small coloured rectangles in the
// order they were added, row after row, scrolling by whole rows as it fills, with a cell's hint
// under the mouse. TMapQueue owns the cells; TMapItem is the base of a cell.
#pragma once

#include <QColor>
#include <QPen>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// One cell of the map.
class TMapItem {
 public:
  virtual ~TMapItem() = default;
  // The base cell has the colour of a button face.
  virtual QColor GetColor() const;
  // The base cell has no hint.
  virtual void GetHint(std::string& hint) const;
};

// Makes a new cell of the map's cell class.
using TMapItemFactory = std::function<std::unique_ptr<TMapItem>()>;

// The cells in the order they were added; when it holds its capacity, adding drops the oldest.
class TMapQueue {
 public:
  TMapQueue(std::int32_t capacity, TMapItemFactory factory);

  TMapItem& Add();
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  std::int32_t Capacity() const { return FCapacity; }
  TMapItem& Item(int index) const { return *FItems[static_cast<std::size_t>(index)]; }

 private:
  std::int32_t FCapacity;
  TMapItemFactory FFactory;
  std::deque<std::unique_ptr<TMapItem>> FItems;
};

// As many cells as fit a screen of that size.
std::int32_t MapCapacity(QSize screen, int cellWidth, int cellHeight);

class TFixedMap : public QWidget {
 public:
  explicit TFixedMap(QWidget* parent = nullptr);

  // Sets the cell size and makes a new, empty queue that holds a screen full of cells of the
  // class `factory` makes.
  void SetCellSize(int width, int height, TMapItemFactory factory);

  void BeginUpdate();
  void EndUpdate();
  // Within an update: appends a new cell for the caller to fill.
  TMapItem& AddCell();
  void Clear();

  void SetBorderColor(const QColor& color);
  void SetBorderWidth(int width);

  const TMapQueue* Queue() const { return FQueue.get(); }
  int Column() const { return FColumn; }
  // The cell under a point of the client area, or nullptr.
  const TMapItem* CellAt(QPoint point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int Columns() const;
  int Rows() const;
  // Cells shown: all full rows but the last, and the last row up to the current column.
  int VisibleCount() const;
  // Cells are numbered from the last Clear on; the number of the first one shown.
  std::int64_t FirstVisibleSerial() const;
  // Invalidates what the cells added since the update began changed.
  void RepaintChanges();

  int FCellWidth = 8;
  int FCellHeight = 11;
  std::unique_ptr<TMapQueue> FQueue;
  int FUpdateCount = 0;
  int FColumn = 0;
  int FAdded = 0;
  std::int64_t FTotal = 0;
  // At the start of the outermost update.
  int FStartColumn = 0;
  std::int64_t FStartTotal = 0;
  std::int64_t FStartFirst = 0;
  QPen FPen{QColor(Qt::black), 1};
};
