#include "tools/hexedit/hexeditor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "common/ColorBox.h"
#include "common/ssStrProcs.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"

namespace {

// Scroll bars count in int: a view of more rows than this scrolls in steps of several rows.
constexpr std::int64_t kScrollUnits = std::int64_t{1} << 30;

TColor ToTColor(const QColor& color) { return TColorFromColor(color); }

// The characters of the ANSI code page, one per byte.
const std::array<QChar, 256>& AnsiChars() {
  static const std::array<QChar, 256> table = [] {
    std::array<QChar, 256> chars{};
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const std::u16string wide = AnsiToWide(std::string_view(&c, 1));
      chars[b] = wide.size() == 1 ? QChar(wide[0]) : QChar(u'?');
    }
    return chars;
  }();
  return table;
}

// "0" followed by the octal digits: 0 gives "00", 8 gives "010".
std::string OctalText(std::int64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return "0" + digits;
}

void FillText(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
              const QColor& background, int ascent) {
  painter.fillRect(rect, background);
  painter.setPen(color);
  painter.save();
  painter.setClipRect(rect);
  painter.drawText(rect.left(), rect.top() + ascent, text);
  painter.restore();
}

}  // namespace

// --- THEClipboard ----------------------------------------------------------------------------

std::uint32_t THEClipboard::ClipboardDataSize(const TClipboardExt& clipboard) {
  BYTE header[4] = {};
  if (!clipboard.GetData(header, sizeof header)) throw Exception("Clipboard data is not avalaible");
  return header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t{header[3]} << 24);
}

// --- TColors ---------------------------------------------------------------------------------

TColors::TColors(std::function<void()> changed) : FChanged(std::move(changed)) {
  FValues[Background] = ToTColor(QApplication::palette().color(QPalette::Base));
  FValues[Offset] = 0x000000;
  FValues[OddColumn] = 0xFF0000;
  FValues[EvenColumn] = 0x800000;
  FValues[ChangedText] = 0x000080;
  FValues[ChangedBackground] = 0xA8FFFF;
  FValues[PositionText] = 0xFFFFFF;
  FValues[PositionBackground] = 0x000080;
  FValues[CursorFrame] = 0x800000;
  FOddInverse = ColorFromTColor(FValues[OddColumn] ^ 0xFFFFFF);
  FEvenInverse = ColorFromTColor(FValues[EvenColumn] ^ 0xFFFFFF);
}

void TColors::Set(TIndex index, TColor value) {
  value &= 0xFFFFFF;
  if (FValues[index] == value) return;
  FValues[index] = value;
  if (index == OddColumn) FOddInverse = ColorFromTColor(value ^ 0xFFFFFF);
  if (index == EvenColumn) FEvenInverse = ColorFromTColor(value ^ 0xFFFFFF);
  if (FChanged) FChanged();
}

QColor TColors::Q(TIndex index) const { return ColorFromTColor(FValues[index]); }

// --- THexEditor ------------------------------------------------------------------------------

THexEditor::THexEditor(QWidget* parent)
    : QAbstractScrollArea(parent), FColors([this] {
        QPalette palette = viewport()->palette();
        palette.setColor(QPalette::Base, FColors.Q(TColors::Background));
        viewport()->setPalette(palette);
        viewport()->update();
      }) {
  FHandle = RegisterWindow(this, this, "THexEditor");
  QFont font(QStringLiteral("Courier"), 12);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Base, FColors.Q(TColors::Background));
  viewport()->setPalette(palette);
  setFrameShape(QFrame::Box);
  setFrameShadow(QFrame::Plain);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { VerticalScrolled(value); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { HorizontalScrolled(value); });
  RecalcMetrics();
  NewData("Untitled");
}

THexEditor::~THexEditor() {
  UnregisterWindow(FHandle);
  if (FBusy) QApplication::restoreOverrideCursor();
}

LRESULT THexEditor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HEXEDIT_STATE) {
    if (wParam == 7) FireStateChanged();
    return 0;
  }
  return DefWindowProc(FHandle, message, wParam, lParam);
}

void THexEditor::SignalState() {
  if (!FSuppressSignals && FHandle) PostMessage(FHandle, WM_HEXEDIT_STATE, 7, 7);
}

// --- Properties ------------------------------------------------------------------------------

void THexEditor::SetBytesPerColumn(int value) {
  if (value < 1 || value > kMaxBytesPerLine) throw Exception("Invalid BytesPerColumn argument");
  FNibblesPerGroup = 2 * value;
  RecalcColWidths();
}

void THexEditor::SetOffsetDisplay(TOffsetDisplayStyle value) {
  FOffsetDisplay = value;
  RecalcColWidths();
}

void THexEditor::SetOffsetSeparator(const std::string& value) {
  FOffsetSeparator = value;
  viewport()->update();
}

void THexEditor::SetShowMarkerColumn(bool value) {
  FShowMarkerColumn = value;
  RecalcColWidths();
}

void THexEditor::SetMaskWhiteSpaces(bool value) {
  FMaskWhiteSpaces = value;
  viewport()->update();
}

void THexEditor::SetMaskChar(char value) {
  FMaskChar = value;
  viewport()->update();
}

void THexEditor::SetRowHeightExtra(int value) {
  FRowHeightExtra = value;
  RecalcMetrics();
}

void THexEditor::SetCaretStyle(TCaretStyle value) {
  FCaretStyle = value;
  viewport()->update();
}

void THexEditor::SetAutoCaretMode(bool value) {
  FAutoCaretMode = value;
  if (value) InsertModeChanged();
}

void THexEditor::SetTranslation(TTranslationType value) {
  THexEditData::SetTranslation(value);
  viewport()->update();
}

void THexEditor::SetSwapNibbles(bool value) {
  THexEditData::SetSwapNibbles(value);
  viewport()->update();
}

void THexEditor::InsertModeChanged() {
  if (FAutoCaretMode) SetCaretStyle(InsertMode() ? csLeftLine : csFull);
}

void THexEditor::SetBusy(bool busy) {
  if (busy == FBusy) return;
  FBusy = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// --- Geometry --------------------------------------------------------------------------------

void THexEditor::RecalcMetrics() {
  const QFontMetrics metrics(font());
  FCharWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('w')));
  FAscent = metrics.ascent();
  FRowHeight = std::max(1, metrics.height() + FRowHeightExtra);
  RecalcColWidths();
}

int THexEditor::OffsetWidthChars() const {
  const std::int64_t last = (RowCount() - 1) * BytesPerLine();
  switch (FOffsetDisplay) {
    case odHex: return static_cast<int>(IntToHex(last, 1).size()) + 3;
    case odDec: return static_cast<int>(std::to_string(last).size()) + 1;
    case odOctal: return static_cast<int>(OctalText(last).size()) + 3;
    case odNone: break;
  }
  return 0;
}

void THexEditor::RecalcColWidths() {
  FColWidths.assign(static_cast<std::size_t>(ColCount()), FCharWidth);
  FColWidths[0] = OffsetWidthChars() * FCharWidth;
  FColWidths[1] = FShowMarkerColumn ? FCharWidth : 0;
  for (int col = 2; col <= GapCol() - 1; ++col)
    if ((col - 2 + 1) % FNibblesPerGroup == 0) FColWidths[col] = 2 * FCharWidth;
  FLeftCol = std::clamp(FLeftCol, 2, ColCount() - 1);
  UpdateScrollBars();
  viewport()->update();
}

int THexEditor::ColWidth(int col) const {
  return col >= 0 && col < static_cast<int>(FColWidths.size()) ? FColWidths[col] : 0;
}

QRect THexEditor::CellRect(TGridCoord cell) const {
  int x = 0;
  if (cell.Col < 2) {
    x = cell.Col == 0 ? 0 : FColWidths[0];
  } else {
    x = FixedWidth();
    if (cell.Col >= FLeftCol)
      for (int col = FLeftCol; col < cell.Col; ++col) x += FColWidths[col];
    else
      for (int col = cell.Col; col < FLeftCol; ++col) x -= FColWidths[col];
  }
  const std::int64_t y = (cell.Row - FTopRow) * FRowHeight;
  return {x, static_cast<int>(std::clamp<std::int64_t>(y, INT_MIN / 2, INT_MAX / 2)),
          ColWidth(cell.Col), FRowHeight};
}

TGridCoord THexEditor::CellAt(QPoint point) const {
  TGridCoord cell;
  const int y = point.y();
  cell.Row = FTopRow + (y >= 0 ? y / FRowHeight : -1 - (-y - 1) / FRowHeight);
  const int x = point.x();
  if (x < FColWidths[0]) {
    cell.Col = 0;
  } else if (x < FixedWidth()) {
    cell.Col = 1;
  } else {
    int left = FixedWidth();
    cell.Col = ColCount() - 1;
    for (int col = FLeftCol; col < ColCount(); ++col) {
      left += FColWidths[col];
      if (x < left) {
        cell.Col = col;
        break;
      }
    }
  }
  return cell;
}

int THexEditor::VisibleRowCount() const { return std::max(1, viewport()->height() / FRowHeight); }

std::int64_t THexEditor::ScrollScale() const {
  const std::int64_t maxTop = std::max<std::int64_t>(0, RowCount() - VisibleRowCount());
  return maxTop <= kScrollUnits ? 1 : (maxTop + kScrollUnits - 1) / kScrollUnits;
}

void THexEditor::UpdateScrollBars() {
  FScrolling = true;
  const std::int64_t maxTop = std::max<std::int64_t>(0, RowCount() - VisibleRowCount());
  FTopRow = std::clamp<std::int64_t>(FTopRow, 0, maxTop);
  const std::int64_t scale = ScrollScale();
  verticalScrollBar()->setRange(0, static_cast<int>((maxTop + scale - 1) / scale));
  verticalScrollBar()->setPageStep(
      static_cast<int>(std::max<std::int64_t>(1, VisibleRowCount() / scale)));
  verticalScrollBar()->setValue(static_cast<int>(FTopRow / scale));
  // The left column from which the rest of the row fits the view.
  const int room = viewport()->width() - FixedWidth();
  int maxLeft = ColCount() - 1, used = 0;
  for (int col = ColCount() - 1; col >= 2; --col) {
    used += FColWidths[col];
    if (used > room) break;
    maxLeft = col;
  }
  horizontalScrollBar()->setRange(2, std::max(2, maxLeft));
  horizontalScrollBar()->setPageStep(std::max(1, room / FCharWidth));
  FLeftCol = std::clamp(FLeftCol, 2, std::max(2, maxLeft));
  horizontalScrollBar()->setValue(FLeftCol);
  FScrolling = false;
}

void THexEditor::SetTopRow(std::int64_t row) {
  FTopRow =
      std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(0, RowCount() - VisibleRowCount()));
  UpdateScrollBars();
  viewport()->update();
}

void THexEditor::SetLeftCol(int col) {
  FLeftCol = std::clamp(col, 2, ColCount() - 1);
  UpdateScrollBars();
  viewport()->update();
}

void THexEditor::VerticalScrolled(int value) {
  if (FScrolling) return;
  const std::int64_t maxTop = std::max<std::int64_t>(0, RowCount() - VisibleRowCount());
  const std::int64_t top = std::clamp<std::int64_t>(value * ScrollScale(), 0, maxTop);
  const std::int64_t delta = top - FTopRow;
  FTopRow = top;
  if (ScrollMode == 1 && delta != 0 && GetDataSize() > 0) {
    // The caret keeps its distance to the top row and the selection goes.
    const TGridCoord caret = Caret();
    MoveCaret({caret.Col, std::clamp<std::int64_t>(caret.Row + delta, 0, RowCount() - 1)},
              TCaretMove{false, false, true});
    ClearSelection();
  }
  viewport()->update();
}

void THexEditor::HorizontalScrolled(int value) {
  if (FScrolling) return;
  FLeftCol = std::clamp(value, 2, ColCount() - 1);
  viewport()->update();
}

void THexEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void THexEditor::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) RecalcMetrics();
}

void THexEditor::RowsChanged() { RecalcColWidths(); }

void THexEditor::CaretChanged() {
  const TGridCoord caret = Caret();
  const int visible = VisibleRowCount();
  std::int64_t top = FTopRow;
  if (caret.Row < top) top = caret.Row;
  if (caret.Row >= top + visible) top = caret.Row - visible + 1;
  int left = FLeftCol;
  if (caret.Col >= 2) {
    if (caret.Col < left) left = caret.Col;
    const int room = viewport()->width() - FixedWidth();
    int width = 0;
    for (int col = left; col <= caret.Col; ++col) width += FColWidths[col];
    while (left < caret.Col && width > room) width -= FColWidths[left++];
  }
  FTopRow = top;
  FLeftCol = left;
  UpdateScrollBars();
  viewport()->update();
}

void THexEditor::InvalidateRows(std::int64_t first, std::int64_t last) {
  const std::int64_t from = std::max(first, FTopRow);
  const std::int64_t to = std::min(last, FTopRow + VisibleRowCount());
  if (from > to) return;
  viewport()->update(0, static_cast<int>((from - FTopRow) * FRowHeight), viewport()->width(),
                     static_cast<int>((to - from + 1) * FRowHeight));
}

void THexEditor::InvalidateAll() { viewport()->update(); }

// --- Drawing ---------------------------------------------------------------------------------

std::string THexEditor::OffsetText(std::int64_t row) const {
  const int width = OffsetWidthChars();
  const std::int64_t start = row * BytesPerLine();
  switch (FOffsetDisplay) {
    case odHex: return "0x" + IntToHex(start, width - 3) + FOffsetSeparator;
    case odDec: {
      std::string digits = std::to_string(start);
      if (static_cast<int>(digits.size()) < width - 1)
        digits.insert(0, width - 1 - digits.size(), ' ');
      return digits + FOffsetSeparator;
    }
    case odOctal: {
      std::string octal = OctalText(start);
      if (static_cast<int>(octal.size()) < width - 3)
        octal.insert(0, width - 3 - octal.size(), '0');
      return "o " + octal + FOffsetSeparator;
    }
    case odNone: break;
  }
  return " ";
}

void THexEditor::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const int height = viewport()->height();
  for (std::int64_t row = FTopRow; row < RowCount(); ++row) {
    const int y = static_cast<int>((row - FTopRow) * FRowHeight);
    if (y >= height) break;
    DrawRow(painter, row, y);
  }
  if (hasFocus()) DrawCaret(painter);
}

void THexEditor::DrawRow(QPainter& painter, std::int64_t row, int y) {
  const QColor background = FColors.Q(TColors::Background);
  const QColor fontColor = palette().color(QPalette::Text);
  const int width = viewport()->width();
  const std::int64_t size = GetDataSize();
  const int bytesPerLine = BytesPerLine();
  const std::int64_t rowStart = row * bytesPerLine;
  int available = 0;
  const BYTE* bytes = size > 0 ? WorkFile().Window(rowStart, bytesPerLine, available) : nullptr;

  // Offset column.
  QRect rect(0, y, FColWidths[0], FRowHeight);
  if (rect.width() > 0) {
    std::string text = OffsetText(row);
    if (size == 0) {
      static const char* const kEmpty[] = {"0x0", "0", "o 0", "   "};
      text = kEmpty[FOffsetDisplay] + std::string(FOffsetDisplay == odNone ? "" : FOffsetSeparator);
    }
    FillText(painter, rect, QString::fromStdString(text), FColors.Q(TColors::Offset), background,
             FAscent);
  }
  // Marker column: the lowest marker on this row.
  rect = QRect(FColWidths[0], y, FColWidths[1], FRowHeight);
  if (rect.width() > 0) {
    int marker = -1;
    for (int index = 0; index < kMarkerCount && marker < 0; ++index)
      if (GetMarker(index) == row) marker = index;
    if (marker < 0) {
      painter.fillRect(rect, background);
    } else {
      QFont small(QStringLiteral("Arial"));
      small.setPointSize(std::max(1, static_cast<int>(font().pointSize() * 0.75 + 0.5)));
      painter.fillRect(rect, FColors.Q(TColors::PositionBackground));
      painter.save();
      painter.setFont(small);
      painter.setPen(FColors.Q(TColors::PositionText));
      painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, QString::number(marker));
      painter.restore();
    }
  }
  // Nibble, gap and text columns from the left column on.
  int x = FixedWidth();
  for (int col = FLeftCol; col < ColCount() && x < width; x += FColWidths[col], ++col) {
    rect = QRect(x, y, FColWidths[col], FRowHeight);
    if (size == 0) {
      FillText(painter, rect, QStringLiteral("   "), fontColor, background, FAscent);
      continue;
    }
    const std::int64_t offset = CellToOffset({col, row});
    const int inRow = static_cast<int>(offset - rowStart);
    if (col == GapCol() || inRow >= available) {
      painter.fillRect(rect, background);
      continue;
    }
    DrawDataCell(painter, rect, col, offset, bytes[inRow]);
  }
}

void THexEditor::DrawDataCell(QPainter& painter, const QRect& rect, int col, std::int64_t offset,
                              BYTE value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool inText = IsTextCol(col);
  const bool changed = IsChanged(offset);
  const bool selected = HasSelection() && offset >= SelLow() && offset <= SelHigh();
  const bool oddGroup = !inText && ((col - 2) / FNibblesPerGroup) % 2 == 0;
  QChar ch;
  if (inText) {
    ch = AnsiChars()[static_cast<BYTE>(
        DisplayChar(Translation(), value, FMaskChar, FMaskWhiteSpaces))];
  } else {
    const bool highNibble = ((col - 2) % 2 == 0) != SwapNibbles();
    ch = QLatin1Char(kHex[highNibble ? value >> 4 : value & 0xF]);
  }
  QColor text, background;
  if (changed) {
    text = FColors.Q(TColors::ChangedText);
    background = FColors.Q(TColors::ChangedBackground);
  } else {
    background = FColors.Q(TColors::Background);
    text = inText ? palette().color(QPalette::Text)
                  : FColors.Q(oddGroup ? TColors::OddColumn : TColors::EvenColumn);
  }
  if (selected) {
    std::swap(text, background);
    if (!changed && !inText)
      text = oddGroup ? FColors.OddColumnInverse() : FColors.EvenColumnInverse();
  }
  if (OnGetCellColors) {
    TColor textValue = ToTColor(text), backgroundValue = ToTColor(background);
    OnGetCellColors(textValue, backgroundValue, *this, value, offset, inText, changed, oddGroup,
                    selected);
    text = ColorFromTColor(textValue);
    background = ColorFromTColor(backgroundValue);
  }
  FillText(painter, rect, QString(ch), text, background, FAscent);
}

void THexEditor::DrawCaret(QPainter& painter) {
  const TGridCoord caret = Caret();
  if (caret.Row < FTopRow || caret.Row >= FTopRow + VisibleRowCount() + 1) return;
  // The twin cell of the caret's byte in the other area gets a frame one character wide.
  if (GetDataSize() > 0) {
    const QRect twin = CellRect({TwinCol(caret.Col), caret.Row});
    if (twin.left() >= FixedWidth() || TwinCol(caret.Col) < 2) {
      const QRect frame(twin.left(), twin.top(), FCharWidth - 1, FRowHeight - 1);
      painter.save();
      if (FocusFrame) {
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
      } else {
        painter.setPen(FColors.Q(TColors::CursorFrame));
      }
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(frame);
      painter.restore();
    }
  }
  const QRect cell = CellRect(caret);
  if (cell.left() < FixedWidth()) return;
  QRect shape(cell.left(), cell.top(), FCharWidth, FRowHeight - 2);
  if (FCaretStyle == csLeftLine) shape.setWidth(2);
  if (FCaretStyle == csBottomLine)
    shape = QRect(cell.left(), cell.top() + FRowHeight - 4, FCharWidth, 2);
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.fillRect(shape, ColorFromTColor(FColors.Get(TColors::CursorFrame) ^ 0xFFFFFF));
  painter.restore();
}

// --- Input -----------------------------------------------------------------------------------

bool THexEditor::focusNextPrevChild(bool next) {
  return WantTabs ? false : QAbstractScrollArea::focusNextPrevChild(next);
}

void THexEditor::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !WantTabs) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  if (KeyDown(key, event->modifiers())) {
    event->accept();
    return;
  }
  const QString text = event->text();
  if (!text.isEmpty() && !event->modifiers().testFlag(Qt::ControlModifier) && text[0].isPrint()) {
    char16_t ch = text[0].unicode();
    if (OnKeyPress) OnKeyPress(ch);
    const std::string ansi = WideToAnsi(std::u16string(1, ch));
    // A character the ANSI code page cannot hold is not typed as '?'.
    if (ansi.size() == 1 && (ansi[0] != '?' || ch == u'?'))
      TypeChar(static_cast<BYTE>(ansi[0]), FAltMark);
    FAltMark = false;
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void THexEditor::keyReleaseEvent(QKeyEvent* event) {
  FAltMark = event->key() == Qt::Key_Alt;
  QAbstractScrollArea::keyReleaseEvent(event);
}

void THexEditor::PressAt(QMouseEvent* event, bool doubleClick) {
  setFocus(Qt::MouseFocusReason);
  const TGridCoord cell = CellAt(event->position().toPoint());
  if (cell.Col < 2) return;
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  if (shift && ExtendMode()) {
    MoveCaret(cell, TCaretMove{true, true, false});
    return;
  }
  SetExtendMode(false);
  MoveCaret(cell, TCaretMove{false, true, false});
  ClearSelection();
  // Dragging from here selects.
  if (!doubleClick) SetExtendMode(true);
}

void THexEditor::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    PressAt(event, false);
  else
    QAbstractScrollArea::mousePressEvent(event);
}

void THexEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    PressAt(event, true);
  else
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void THexEditor::mouseMoveEvent(QMouseEvent* event) {
  if (!event->buttons().testFlag(Qt::LeftButton)) return;
  TGridCoord cell = CellAt(event->position().toPoint());
  cell.Col = std::max(cell.Col, 2);
  MoveCaret(cell, TCaretMove{event->modifiers().testFlag(Qt::ShiftModifier), true, false});
}

void THexEditor::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) return;
  const TGridCoord caret = Caret();
  const std::int64_t rows = std::int64_t{std::max(1, QApplication::wheelScrollLines())} * notches;
  const std::int64_t row = std::clamp<std::int64_t>(caret.Row - rows, 0, RowCount() - 1);
  MoveCaret({caret.Col, row},
            TCaretMove{event->modifiers().testFlag(Qt::ShiftModifier), false, false});
  event->accept();
}

void THexEditor::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void THexEditor::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  SetExtendMode(false);
  viewport()->update();
}

// --- Views of two grids ----------------------------------------------------------------------

void THexEditor::SyncView(THexEditor& other) {
  if (other.BytesPerLine() != BytesPerLine() || other.BytesPerColumn() != BytesPerColumn() ||
      other.GetDataSize() != GetDataSize())
    throw Exception(
        "BytesPerRow, BytesPerColumn, BytesPerUnit and DataSize must be equal to synchronize view");
  FSuppressSignals = true;
  try {
    FTopRow = other.TopRow();
    FLeftCol = other.LeftCol();
    PlaceCaret(other.Caret());
    if (other.HasSelection()) {
      SetSelStart(other.SelStart());
      SetSelEnd(other.SelEnd());
    } else {
      ClearSelection();
    }
    FTopRow = other.TopRow();
    FLeftCol = other.LeftCol();
    UpdateScrollBars();
  } catch (...) {
    FSuppressSignals = false;
    throw;
  }
  FSuppressSignals = false;
  viewport()->update();
}
