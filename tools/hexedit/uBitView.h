// TBitView: bytes shown as a matrix of pixels, one square of 1, 2, 4 or 8 pixels per bit and a
// fixed number of bytes per row, so that bit patterns in sector data become visible. It reads
// only the rows it shows from its data source. TDataViewItems: a sorted list of byte ranges that
// merges the ranges that overlap or touch.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/uHexEditSettingsTypes.h"
#include "platform/win32/Types.h"

class TframeHexEditor;

// Where a bit view reads its bytes.
class TBitDataSrc {
 public:
  virtual ~TBitDataSrc() = default;
  virtual std::int64_t Size() = 0;
  // Fills the buffer with count bytes from the offset.
  virtual void Read(void* buffer, std::int64_t count, std::int64_t offset) = 0;
};

// The selection of a hex editor frame as it was when the source was made, read through the
// frame's current data.
class TBitDataSrchexEdit : public TBitDataSrc {
 public:
  explicit TBitDataSrchexEdit(TframeHexEditor& frame);
  std::int64_t Size() override { return FSize; }
  void Read(void* buffer, std::int64_t count, std::int64_t offset) override;
  std::int64_t Base() const noexcept { return FBase; }

 private:
  TframeHexEditor& FFrame;
  std::int64_t FBase;
  std::int64_t FSize;
};

class TBitView : public QAbstractScrollArea {
 public:
  explicit TBitView(QWidget* parent = nullptr);

  // The view does not own its source; none renders nothing.
  void SetDataSource(TBitDataSrc* source);
  TBitDataSrc* DataSource() const noexcept { return FSource; }
  int RowSize() const noexcept { return FRowSize; }
  // Below 1 raises "Invalid row size value: %d" and changes nothing; the byte at the top stays
  // in the top row.
  void SetRowSize(int value);
  int Zoom() const noexcept { return FZoom; }
  void SetZoom(int value);  // 0 to 3: 1, 2, 4 or 8 pixels a bit
  int BitOrder() const noexcept { return FBitOrder; }
  void SetBitOrder(int value);  // 0: bit 0 leftmost, 1: bit 7 leftmost
  enum TColorIndex { BitSetColor, BitClrColor, SelBitSetColor, SelBitClrColor };
  TColor Color(TColorIndex index) const { return FColors[index]; }
  void SetColor(TColorIndex index, TColor value);

  std::int64_t TopLeftOffset() const noexcept { return FTop * FRowSize + FLeft; }
  std::int64_t VisibleByteCount() const noexcept {
    return static_cast<std::int64_t>(FVisibleCols) * FVisibleRows;
  }
  std::int64_t VertPosition() const noexcept { return FTop; }
  int HorzPosition() const noexcept { return FLeft; }
  int VisibleRows() const noexcept { return FVisibleRows; }
  int VisibleCols() const noexcept { return FVisibleCols; }
  std::int64_t TotalRows() const noexcept { return FTotalRows; }
  void SetVertPosition(std::int64_t row);
  void SetHorzPosition(int column);

  bool HasSelection() const noexcept { return FSelected; }
  std::int64_t SelectedRow() const noexcept { return FSelRow; }
  int SelectedCol() const noexcept { return FSelCol; }
  // The hint for the pixel, as the mouse shows it; empty outside the data.
  QString HintAt(QPoint point);
  // The picture of the visible area as last rendered.
  const QImage& Picture() const noexcept { return FPicture; }

  std::function<void()> OnChange;
  std::function<void(std::int64_t row, int column)> OnByteDblClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int Pixels() const noexcept { return 1 << FZoom; }
  void BuildTables();
  void Recompute();
  void Render();
  void Refresh();  // recompute, render, repaint
  void DrawSelectedByte();
  void UpdateScrollBars();
  void PressAt(QPoint point, bool doubleClick, Qt::MouseButton button);
  // The byte under a viewport point as absolute row and column; false outside the shown data.
  bool ByteAt(QPoint point, std::int64_t& row, int& column) const;
  void Changed();

  TBitDataSrc* FSource = nullptr;
  int FRowSize = 1024;
  int FZoom = 0;
  int FBitOrder = 0;
  std::array<TColor, 4> FColors{0x0000FF, 0x000000, 0x800080, 0xC0C0C0};
  bool FSelected = false;
  std::int64_t FSelRow = -1;
  int FSelCol = -1;
  BYTE FSelValue = 0;

  std::int64_t FTop = 0;
  int FLeft = 0;
  int FVisibleRows = 0;
  int FVisibleCols = 0;
  std::int64_t FTotalRows = 0;
  int FScrollShift = 0;  // rows beyond the scroll bar's range are scaled down
  bool FScrolling = false;

  std::vector<BYTE> FCache;
  std::int64_t FCacheOffset = -1;
  std::int64_t FCacheCount = -1;
  std::int64_t FCacheValid = 0;

  QImage FPicture;
  QImage FSelPicture;
  std::array<std::array<std::uint64_t, 256>, 4> FPatterns{};
};

// Byte ranges kept in offset order; ranges that overlap or touch become one when an update ends.
class TDataViewItems {
 public:
  struct TItem {
    std::int64_t Offset;
    std::int64_t Size;
  };

  explicit TDataViewItems(std::int64_t totalSize) : FTotalSize(totalSize) {}

  void BeginUpdate() noexcept { ++FUpdating; }
  void EndUpdate();
  // Adds the range at its place in offset order.
  void Add(std::int64_t size, std::int64_t offset);
  std::size_t Count() const noexcept { return FItems.size(); }
  const TItem& operator[](std::size_t index) const { return FItems[index]; }
  std::int64_t TotalSize() const noexcept { return FTotalSize; }

 private:
  std::vector<TItem> FItems;
  std::int64_t FTotalSize;
  int FUpdating = 0;
  bool FDirty = false;
};
