// TFixedMap: a control that shows a queue of cells as small coloured rectangles in the order
// they were added, row after row from the top, as tall as its cells need (placed in a scroll
// area, every cell can be seen), with a cell's hint under the mouse. TMapQueue owns the cells;
// TMapItem is the base of a cell.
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
// The map's queue holds the blocks of any test of up to kMapCapacity blocks.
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

inline constexpr std::int32_t kMapCapacity = 1 << 21;

class TFixedMap : public QWidget {
 public:
  explicit TFixedMap(QWidget* parent = nullptr);

  // Sets the cell size and makes a new, empty queue of cells of the class `factory` makes.
  void SetCellSize(int width, int height, TMapItemFactory factory);

  void BeginUpdate();
  void EndUpdate();
  // Within an update: appends a new cell for the caller to fill.
  TMapItem& AddCell();
  void Clear();

  void SetBorderColor(const QColor& color);
  void SetBorderWidth(int width);

  const TMapQueue* Queue() const { return FQueue.get(); }
  // Cells per row at the present width.
  int Columns() const;
  // The cell under a point of the control, or nullptr.
  const TMapItem* CellAt(QPoint point) const;
  // The area of the cell of that index.
  QRect CellRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int Count() const { return FQueue ? FQueue->Count() : 0; }
  // Asks for the height of all rows of cells.
  void FitHeight();

  int FCellWidth = 8;
  int FCellHeight = 11;
  std::unique_ptr<TMapQueue> FQueue;
  int FUpdateCount = 0;
  int FCountAtUpdate = 0;  // at the start of the outermost update
  bool FDropped = false;   // the queue dropped its oldest cells during the update
  QPen FPen{QColor(Qt::black), 1};
};
