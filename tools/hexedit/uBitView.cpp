/*
 * Draws a byte range as a monochrome bitmap in a scroll area, with each bit a square of 1, 2, 4 or
 * 8 pixels and a fixed number of bytes per row. Setters for row size, zoom, bit order and colors
 * go through Refresh, which recomputes geometry and scroll bars, re-renders and repaints;
 * scrolling only re-renders. Render reads from the data source just the block of rows on screen
 * and keeps it in FCache until the block's start or length changes. A clicked byte is drawn over
 * the picture from its own one-cell image in selection colors, and hovering shows offsets and
 * values read from the same cache. A separate range list keeps byte ranges in offset order and
 * merges those that overlap or touch.
 */
#include "tools/hexedit/uBitView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "common/ColorBox.h"
#include "platform/win32/Exceptions.h"
#include "tools/hexedit/fmHexEditor.h"
#include "tools/hexedit/hexeditor.h"

namespace {

// Rows moved by Page Up, Page Down and each wheel notch; also the vertical scroll bar's page step.
constexpr int kPageRows = 16;
// Bytes moved by Ctrl+Left and Ctrl+Right; also the horizontal page step.
constexpr int kPageBytes = 8;

// Mirrors a byte's bits so bit 0 lands in bit 7; for example 0x01 gives 0x80 and 0x06 gives 0x60.
BYTE ReversedBits(BYTE value) {
  BYTE reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (value & (1 << bit)) reversed |= static_cast<BYTE>(0x80 >> bit);
  return reversed;
}

// Upper-case hexadecimal, zero-padded to at least `digits`; Hex(0x1A, 4) gives "001A".
QString Hex(std::uint64_t value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// --- Data source over a frame ----------------------------------------------------------------

TBitDataSrchexEdit::TBitDataSrchexEdit(TframeHexEditor& frame)
    : FFrame(frame), FBase(frame.GetSelStart()), FSize(frame.heMain()->SelCount()) {}

// Offsets are relative to the selection start taken at construction; a count of zero or less
// leaves the buffer untouched.
void TBitDataSrchexEdit::Read(void* buffer, std::int64_t count, std::int64_t offset) {
  if (count <= 0) return;
  const std::int64_t read = FFrame.ReadData(buffer, count, FBase + offset);
  // What the data no longer holds reads as zero.
  if (read < count)
    std::fill(static_cast<BYTE*>(buffer) + read, static_cast<BYTE*>(buffer) + count, BYTE{0});
}

// --- The view --------------------------------------------------------------------------------

TBitView::TBitView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("BitView"));
  setFocusPolicy(Qt::StrongFocus);
  // With both bars always shown, a bar appearing or disappearing never resizes the viewport under
  // Recompute.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tracking makes mouseMoveEvent arrive without a button held, which keeps the hover hint
  // current.
  viewport()->setMouseTracking(true);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(kPageRows);
  horizontalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setPageStep(kPageBytes);
  // The bar counts rows shifted right by FScrollShift, so its value is shifted back up; at the
  // bar's maximum it goes to the exact last top row, which a shifted value can fall short of.
  // FScrolling is set while UpdateScrollBars moves the bar itself, so those moves do not come back
  // here.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (FScrolling) return;
    const std::int64_t last = std::max<std::int64_t>(0, FTotalRows - FVisibleRows);
    SetVertPosition(value >= verticalScrollBar()->maximum() ? last
                                                            : std::int64_t{value} << FScrollShift);
  });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (!FScrolling) SetHorzPosition(value);
  });
  // The patterns must exist before Recompute, which can draw the selected byte from them.
  BuildTables();
  Recompute();
}

// The selection and the cached block are dropped because the old cache offset and count could
// match the new source and skip its read.
void TBitView::SetDataSource(TBitDataSrc* source) {
  FSource = source;
  FSelected = false;
  FCacheOffset = FCacheCount = -1;
  FTop = 0;
  FLeft = 0;
  Refresh();
}

void TBitView::SetRowSize(int value) {
  if (value < 1) throw Exception("Invalid row size value: " + std::to_string(value));
  // The byte at the top of the view stays in the top row.
  FTop = FTop * FRowSize / value;
  FRowSize = value;
  FSelected = false;
  // Rows now start at different offsets, and the new block can have the same start as the old one,
  // so the cache is forced to be read again.
  FCacheOffset = -1;
  Refresh();
  Changed();
}

void TBitView::SetZoom(int value) {
  // Values outside 0 to 3 are clamped rather than refused.
  FZoom = std::clamp(value, 0, 3);
  Refresh();
  Changed();
}

void TBitView::SetBitOrder(int value) {
  // Any nonzero value counts as 1; the tables are rebuilt because the order is baked into every
  // pattern.
  FBitOrder = value == 0 ? 0 : 1;
  BuildTables();
  Refresh();
}

void TBitView::SetColor(TColorIndex index, TColor value) {
  FColors[index] = value;
  Refresh();
}

// For each byte value, FPatterns[z] holds the scan-line bytes for zoom z, leftmost pixel in the
// highest bits. Format_Mono puts the leftmost pixel in each byte's top bit, so order 0 mirrors the
// value to put bit 0 on the left.
void TBitView::BuildTables() {
  for (int value = 0; value < 256; ++value) {
    const BYTE one =
        FBitOrder == 0 ? ReversedBits(static_cast<BYTE>(value)) : static_cast<BYTE>(value);
    FPatterns[0][value] = one;
    for (int zoom = 1; zoom < 4; ++zoom) {
      const int pixels = 1 << zoom;
      std::uint64_t wide = 0;
      // Each pixel of the one-to-one pattern, leftmost first, repeated `pixels` times.
      for (int bit = 7; bit >= 0; --bit) {
        // Zoom 1 example: one = 0x80 gives the run 11 and then seven 00 pairs, so wide = 0xC000,
        // which renders as the scan bytes C0 00.
        const std::uint64_t run =
            (one >> bit) & 1u ? (pixels == 64 ? ~0ULL : (std::uint64_t{1} << pixels) - 1) : 0;
        wide = (wide << pixels) | run;
      }
      FPatterns[zoom][value] = wide;
    }
  }
}

void TBitView::Recompute() {
  const int pixels = Pixels();
  const QSize client = viewport()->size();
  // Partial rows are not counted: a 100-pixel-high viewport at zoom 2 (4 pixels a bit) shows 25
  // rows.
  FVisibleRows = client.height() / pixels;
  const std::int64_t rowWidth = std::int64_t{FRowSize} * 8 * pixels;
  // Only whole bytes count: the full row when it fits, otherwise as many 8*pixels-wide cells as
  // fit.
  FVisibleCols = rowWidth < client.width() ? FRowSize : client.width() / pixels / 8;
  const std::int64_t size = FSource ? FSource->Size() : 0;
  // Rounds up so a trailing partial row counts: 1025 bytes at row size 1024 make 2 rows.
  FTotalRows = (size + FRowSize - 1) / FRowSize;
  // The top row is kept so the last data row is at the bottom at most; when everything fits the
  // top is 0.
  FTop = std::clamp<std::int64_t>(FTop, 0, std::max<std::int64_t>(0, FTotalRows - FVisibleRows));
  FLeft = std::clamp(FLeft, 0, std::max(0, FRowSize - FVisibleCols));
  UpdateScrollBars();

  const int cell = 8 * pixels;
  // The picture is rounded up to whole byte cells and whole rows, at least one of each, so partial
  // cells at the edges still have pixels; a 100-pixel-wide viewport at zoom 0 gets 104.
  const int width = std::max(cell, (client.width() + cell - 1) / cell * cell);
  const int height = std::max(pixels, (client.height() + pixels - 1) / pixels * pixels);
  // The image is reallocated only on a size change, but its color table is set every time since a
  // color may have changed.
  if (FPicture.size() != QSize(width, height))
    FPicture = QImage(width, height, QImage::Format_Mono);
  // Pixel value 0 is a clear bit and 1 a set bit.
  FPicture.setColorTable(
      {ColorFromTColor(FColors[BitClrColor]).rgb(), ColorFromTColor(FColors[BitSetColor]).rgb()});
  // The selection image is one byte cell, remade here because its size follows the zoom.
  FSelPicture = QImage(cell, pixels, QImage::Format_Mono);
  FSelPicture.setColorTable({ColorFromTColor(FColors[SelBitClrColor]).rgb(),
                             ColorFromTColor(FColors[SelBitSetColor]).rgb()});
  if (FSelected) DrawSelectedByte();
  // The cache holds every visible row in full, including bytes scrolled off to the sides, so
  // horizontal scrolling needs no new read.
  FCache.resize(static_cast<std::size_t>(FVisibleRows) * static_cast<std::size_t>(FRowSize));
}

void TBitView::UpdateScrollBars() {
  // While set, the valueChanged handlers do nothing, so setting range and value here does not call
  // SetVertPosition or SetHorzPosition back.
  FScrolling = true;
  const std::int64_t lastTop = std::max<std::int64_t>(0, FTotalRows - FVisibleRows);
  // Finds the smallest right shift that brings the last top row into int range; for a last top row
  // of 2^33 the shift is 3.
  FScrollShift = 0;
  while ((lastTop >> FScrollShift) > INT_MAX) ++FScrollShift;
  verticalScrollBar()->setRange(0, static_cast<int>(lastTop >> FScrollShift));
  verticalScrollBar()->setValue(static_cast<int>(FTop >> FScrollShift));
  horizontalScrollBar()->setRange(0, std::max(0, FRowSize - FVisibleCols));
  horizontalScrollBar()->setValue(FLeft);
  FScrolling = false;
}

// Fills FPicture from the cached block, starting at the top row and the left column.
void TBitView::Render() {
  if (FPicture.isNull()) return;
  // Clearing first leaves space past the data in the clear color and an empty view blank.
  FPicture.fill(0);
  if (!FSource || FVisibleRows == 0) return;
  const std::int64_t size = FSource->Size();
  const std::int64_t offset = FTop * FRowSize;
  // The block is the visible rows times the row size, cut at the end of the data; it is zero when
  // the top row starts at or past the end.
  const std::int64_t count =
      std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(FCache.size()));
  // Reads again only when the block's start or length changed, so repaints and horizontal
  // scrolling reuse the cache.
  if (offset != FCacheOffset || count != FCacheCount) {
    FSource->Read(FCache.data(), count, offset);
    FCacheOffset = offset;
    FCacheCount = count;
    // Cache bytes at or past this count are drawn as zero.
    FCacheValid = count;
  }
  const int pixels = Pixels();
  const int lineBytes = static_cast<int>(FPicture.bytesPerLine());
  // Writes stay within the visible byte columns and within the scan line.
  const int usedBytes = std::min(lineBytes, FVisibleCols * pixels);
  for (int row = 0; row < FVisibleRows; ++row) {
    for (int line = 0; line < pixels; ++line) {
      // Each data row is repeated on `pixels` scan lines, making the bit squares.
      BYTE* scan = FPicture.scanLine(row * pixels + line);
      for (int column = 0; column < FVisibleCols; ++column) {
        // Index into the block: row start plus the horizontal scroll offset plus the column.
        const std::int64_t index = std::int64_t{row} * FRowSize + FLeft + column;
        const BYTE value = index < FCacheValid ? FCache[static_cast<std::size_t>(index)] : 0;
        const std::uint64_t pattern = FPatterns[FZoom][value];
        for (int k = 0; k < pixels && column * pixels + k < usedBytes; ++k)
          scan[column * pixels + k] = static_cast<BYTE>(pattern >> (8 * (pixels - 1 - k)));
      }
    }
  }
}

// Fills every line of the one-cell selection image with the pattern of FSelValue, the value read
// when the byte was clicked, not the cache.
void TBitView::DrawSelectedByte() {
  const int pixels = Pixels();
  const std::uint64_t pattern = FPatterns[FZoom][FSelValue];
  for (int line = 0; line < pixels; ++line) {
    BYTE* scan = FSelPicture.scanLine(line);
    for (int k = 0; k < pixels; ++k) scan[k] = static_cast<BYTE>(pattern >> (8 * (pixels - 1 - k)));
  }
}

void TBitView::Refresh() {
  Recompute();
  Render();
  viewport()->update();
}

void TBitView::Changed() {
  if (OnChange) OnChange();
}

void TBitView::SetVertPosition(std::int64_t row) {
  // Clamped as in Recompute; an unchanged position returns early, so nothing is rendered and
  // OnChange does not fire.
  row = std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(0, FTotalRows - FVisibleRows));
  if (row == FTop) return;
  FTop = row;
  UpdateScrollBars();
  Render();
  viewport()->update();
  Changed();
}

void TBitView::SetHorzPosition(int column) {
  column = std::clamp(column, 0, std::max(0, FRowSize - FVisibleCols));
  if (column == FLeft) return;
  FLeft = column;
  UpdateScrollBars();
  Render();
  viewport()->update();
  Changed();
}

// The selection image goes over the main picture only when its byte is within the visible rows and
// columns.
void TBitView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.drawImage(0, 0, FPicture);
  if (FSelected) {
    const int pixels = Pixels();
    const std::int64_t row = FSelRow - FTop;
    const int column = FSelCol - FLeft;
    if (row >= 0 && row < FVisibleRows && column >= 0 && column < FVisibleCols)
      painter.drawImage(column * 8 * pixels, static_cast<int>(row) * pixels, FSelPicture);
  }
}

void TBitView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The layout depends on the viewport size, so all of it is recomputed; Changed lets listeners
  // pick up the new visible counts.
  Refresh();
  Changed();
}

void TBitView::keyPressEvent(QKeyEvent* event) {
  // The setters clamp, so comparing the position before and after tells whether the key moved
  // anything.
  const std::int64_t top = FTop;
  const int left = FLeft;
  const std::int64_t last = std::max<std::int64_t>(0, FTotalRows - FVisibleRows);
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Home: SetVertPosition(0); break;
    case Qt::Key_End: SetVertPosition(last); break;
    // Near the top, Page Up goes to row 0 instead of below it.
    case Qt::Key_PageUp: SetVertPosition(FTop <= kPageRows ? 0 : FTop - kPageRows); break;
    case Qt::Key_PageDown:
      // Near the end, Page Down goes to the last top row instead of past it.
      SetVertPosition(FTop >= last - kPageRows ? last : FTop + kPageRows);
      break;
    case Qt::Key_Up: SetVertPosition(FTop - 1); break;
    case Qt::Key_Down: SetVertPosition(FTop + 1); break;
    case Qt::Key_Left: SetHorzPosition(FLeft - (ctrl ? kPageBytes : 1)); break;
    case Qt::Key_Right: SetHorzPosition(FLeft + (ctrl ? kPageBytes : 1)); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  // An unmoved view ignores the key so a parent widget can take it.
  if (top != FTop || left != FLeft)
    event->accept();
  else
    event->ignore();
}

void TBitView::wheelEvent(QWheelEvent* event) {
  // Only the sign of the delta counts: one event moves 16 rows, or one byte with Ctrl, however
  // many notches it carries.
  const bool up = event->angleDelta().y() > 0;
  if (event->modifiers() & Qt::ControlModifier)
    SetHorzPosition(FLeft + (up ? -1 : 1));
  else
    SetVertPosition(FTop + (up ? -kPageRows : kPageRows));
  event->accept();
}

// Maps a point through the cell size of 8*pixels by pixels; it does not check that the byte
// exists, which callers check against Size.
bool TBitView::ByteAt(QPoint point, std::int64_t& row, int& column) const {
  const int pixels = Pixels();
  if (point.x() < 0 || point.y() < 0) return false;
  const int visibleRow = point.y() / pixels;
  const int visibleCol = point.x() / pixels / 8;
  if (visibleRow >= FVisibleRows || visibleCol >= FVisibleCols) return false;
  row = FTop + visibleRow;
  column = FLeft + visibleCol;
  return true;
}

// A double click reports the byte to OnByteDblClick and leaves the selection alone; a left click
// selects a byte inside the data, and clicking the selected byte again clears the selection.
void TBitView::PressAt(QPoint point, bool doubleClick, Qt::MouseButton button) {
  setFocus();
  std::int64_t row = 0;
  int column = 0;
  if (!FSource || !ByteAt(point, row, column)) return;
  if (doubleClick) {
    if (OnByteDblClick) OnByteDblClick(row, column);
    return;
  }
  if (button != Qt::LeftButton) return;
  const std::int64_t offset = row * FRowSize + column;
  const bool same = FSelected && row == FSelRow && column == FSelCol;
  FSelected = false;
  if (offset < FSource->Size() && !same) {
    // The value is read once into FSelValue, and the selection image shows it from then on.
    FSource->Read(&FSelValue, 1, offset);
    FSelected = true;
    FSelRow = row;
    FSelCol = column;
    DrawSelectedByte();
  }
  viewport()->update();
}

void TBitView::mousePressEvent(QMouseEvent* event) {
  PressAt(event->position().toPoint(), false, event->button());
}

void TBitView::mouseDoubleClickEvent(QMouseEvent* event) {
  PressAt(event->position().toPoint(), true, event->button());
}

// An empty hint, given outside the data, hides the tooltip.
void TBitView::mouseMoveEvent(QMouseEvent* event) {
  const QString hint = HintAt(event->position().toPoint());
  if (hint.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(event->globalPosition().toPoint(), hint, viewport());
}

// Tool tip events are answered with the same hint and reported as handled, so the base class does
// not process them.
bool TBitView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = HintAt(help->pos());
    if (hint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), hint, viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

QString TBitView::HintAt(QPoint point) {
  std::int64_t row = 0;
  int column = 0;
  if (!FSource || !ByteAt(point, row, column)) return {};
  const std::int64_t offset = row * FRowSize + column;
  if (offset >= FSource->Size()) return {};
  // The byte and the words starting at it, as far as the shown block holds them.
  const std::int64_t index = (row - FTop) * FRowSize + column;
  const auto at = [&](int i) { return FCache[static_cast<std::size_t>(index + i)]; };
  const auto value = [&](int bytes) {
    // A value running past the cached block shows "-", as near the end of the data.
    if (index + bytes > FCacheValid) return QStringLiteral("-");
    std::uint64_t v = 0;
    // Little-endian: the bytes 34 12 give Word 1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | at(i);
    return Hex(v, 2 * bytes);
  };
  QString hint = QStringLiteral("Offset: %1(%2)\nByte: %3\nWord: %4\nDWord: %5")
                     .arg(offset)
                     .arg(column)
                     .arg(value(1), value(2), value(4));
  if (FSelected)
    hint = QStringLiteral("Dx: %1\nDy: %2\n  ").arg(column - FSelCol).arg(row - FSelRow) + hint;
  return hint;
}

// --- Ranges ----------------------------------------------------------------------------------

void TDataViewItems::Add(std::int64_t size, std::int64_t offset) {
  // Inserting after equal offsets keeps ranges with one offset in the order they were added.
  const TItem item{offset, size};
  const auto place =
      std::upper_bound(FItems.begin(), FItems.end(), item,
                       [](const TItem& a, const TItem& b) { return a.Offset < b.Offset; });
  FItems.insert(place, item);
  // Add never merges; the flag tells EndUpdate that a merge is due.
  FDirty = true;
}

// Nested BeginUpdate calls need as many EndUpdate calls, and only the outermost one merges, only
// when something was added; extra EndUpdate calls leave the counter at 0.
void TDataViewItems::EndUpdate() {
  if (FUpdating > 0) --FUpdating;
  if (FUpdating > 0 || !FDirty) return;
  // The stable sort keeps the Add order of ranges with equal offsets.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const TItem& a, const TItem& b) { return a.Offset < b.Offset; });
  // Ranges that overlap or touch the one kept before them extend it.
  std::vector<TItem> merged;
  for (const TItem& item : FItems) {
    // Touching counts as overlapping: 0+10 and 10+5 become 0+15, while 0+10 and 5+2 stay 0+10.
    if (!merged.empty() && item.Offset <= merged.back().Offset + merged.back().Size) {
      TItem& kept = merged.back();
      kept.Size = std::max(kept.Offset + kept.Size, item.Offset + item.Size) - kept.Offset;
    } else {
      merged.push_back(item);
    }
  }
  FItems = std::move(merged);
  FDirty = false;
}
