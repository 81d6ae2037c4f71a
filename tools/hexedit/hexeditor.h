// THexEditor: the hex grid control of every binary-data window. It draws the data of its
// THexEditData (offset, marker, hex and text columns in one of five character translations,
// with change marks, selection, markers and caret) and turns keys, mouse and wheel into the
// model's moves and edits. State changes reach the owner through a message posted to the
// grid's own window, so the owner sees them after the operation that caused them.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/ssClipboard.h"
#include "common/uHexEditSettingsTypes.h"
#include "platform/win32/Messages.h"
#include "tools/hexedit/uHexEditData.h"

class THexEditor;

// The grid's colours as 0x00BBGGRR values; every change repaints the grid.
class TColors {
 public:
  enum TIndex {
    Background,
    Offset,
    OddColumn,
    EvenColumn,
    ChangedText,
    ChangedBackground,
    PositionText,
    PositionBackground,
    CursorFrame,
    Count
  };

  explicit TColors(std::function<void()> changed);

  TColor Get(TIndex index) const { return FValues[index]; }
  void Set(TIndex index, TColor value);
  QColor Q(TIndex index) const;
  // The complements of the two column-group colours, for selected hex digits.
  QColor OddColumnInverse() const { return FOddInverse; }
  QColor EvenColumnInverse() const { return FEvenInverse; }

 private:
  std::array<TColor, Count> FValues;
  QColor FOddInverse, FEvenInverse;
  std::function<void()> FChanged;
};

// The shared clipboard of the binary-data windows: blocks under the private format
// "BinaryData", a 32-bit size (payload + 4) in front of the payload.
class THEClipboard : public TClipboardExt {
 public:
  THEClipboard() : TClipboardExt("BinaryData") {}
  // The size at the start of the block; raises "Clipboard data is not avalaible" without one.
  std::uint32_t DataSize() const { return ClipboardDataSize(*this); }

  static std::uint32_t ClipboardDataSize(const TClipboardExt& clipboard);
};

enum TOffsetDisplayStyle : BYTE { odHex, odDec, odOctal, odNone };
enum TCaretStyle : BYTE { csFull, csLeftLine, csBottomLine };

// Message the grid posts to itself to signal a state change (WParam and LParam 7).
constexpr UINT WM_HEXEDIT_STATE = 0x0402;

class THexEditor : public QAbstractScrollArea, public THexEditData, public WindowProcedure {
 public:
  explicit THexEditor(QWidget* parent = nullptr);
  ~THexEditor() override;

  // --- Display properties ------------------------------------------------------------------
  TColors& Colors() noexcept { return FColors; }
  int BytesPerColumn() const noexcept { return FNibblesPerGroup / 2; }
  // Refuses values below 1 ("Invalid BytesPerColumn argument"): the grid divides by it.
  void SetBytesPerColumn(int value);
  TOffsetDisplayStyle OffsetDisplay() const noexcept { return FOffsetDisplay; }
  void SetOffsetDisplay(TOffsetDisplayStyle value);
  const std::string& OffsetSeparator() const noexcept { return FOffsetSeparator; }
  void SetOffsetSeparator(const std::string& value);
  bool ShowMarkerColumn() const noexcept { return FShowMarkerColumn; }
  void SetShowMarkerColumn(bool value);
  bool MaskWhiteSpaces() const noexcept { return FMaskWhiteSpaces; }
  void SetMaskWhiteSpaces(bool value);
  char MaskChar() const noexcept { return FMaskChar; }
  void SetMaskChar(char value);
  int RowHeightExtra() const noexcept { return FRowHeightExtra; }
  void SetRowHeightExtra(int value);
  TCaretStyle CaretStyle() const noexcept { return FCaretStyle; }
  void SetCaretStyle(TCaretStyle value);
  bool AutoCaretMode() const noexcept { return FAutoCaretMode; }
  void SetAutoCaretMode(bool value);
  bool FocusFrame = true;
  bool WantTabs = true;
  void SetTranslation(TTranslationType value) override;
  void SetSwapNibbles(bool value) override;

  // --- Geometry of the view ----------------------------------------------------------------
  int CharWidth() const noexcept { return FCharWidth; }
  int RowHeight() const noexcept { return FRowHeight; }
  int ColWidth(int col) const;
  // The cell's rectangle in the viewport (it may lie outside it).
  QRect CellRect(TGridCoord cell) const;
  // The cell under a viewport point; rows above or below the view count on.
  TGridCoord CellAt(QPoint point) const;
  std::int64_t TopRow() const override { return FTopRow; }
  void SetTopRow(std::int64_t row) override;
  int LeftCol() const noexcept { return FLeftCol; }
  void SetLeftCol(int col);
  int VisibleRowCount() const override;
  // The text of the offset column for a row, as drawn.
  std::string OffsetText(std::int64_t row) const;

  // Takes the other grid's view: top row, left column, caret and selection. Both must have
  // the same bytes per line and per column and the same data size.
  void SyncView(THexEditor& other);

  // --- Events of the owner -----------------------------------------------------------------
  // Every drawn data cell after the grid chose its colours.
  std::function<void(TColor& text, TColor& background, THexEditor& grid, BYTE value,
                     std::int64_t offset, bool inTextArea, bool changed, bool oddGroup,
                     bool selected)>
      OnGetCellColors;
  // Every typed character before the grid uses it; the handler may change it.
  std::function<void(char16_t& ch)> OnKeyPress;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  HWND Handle() const noexcept { return FHandle; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

  void SignalState() override;
  void InvalidateRows(std::int64_t first, std::int64_t last) override;
  void InvalidateAll() override;
  void RowsChanged() override;
  void CaretChanged() override;
  void InsertModeChanged() override;
  void SetBusy(bool busy) override;

 private:
  void RecalcMetrics();
  void RecalcColWidths();
  void UpdateScrollBars();
  void VerticalScrolled(int value);
  void HorizontalScrolled(int value);
  int OffsetWidthChars() const;
  int FixedWidth() const { return FColWidths[0] + FColWidths[1]; }
  void PressAt(QMouseEvent* event, bool doubleClick);
  void DrawRow(QPainter& painter, std::int64_t row, int y);
  void DrawDataCell(QPainter& painter, const QRect& rect, int col, std::int64_t offset, BYTE value);
  void DrawCaret(QPainter& painter);
  std::int64_t ScrollScale() const;

  TColors FColors;
  int FNibblesPerGroup = 4;
  TOffsetDisplayStyle FOffsetDisplay = odHex;
  std::string FOffsetSeparator = ":";
  bool FShowMarkerColumn = true;
  bool FMaskWhiteSpaces = true;
  char FMaskChar = '.';
  int FRowHeightExtra = 2;
  TCaretStyle FCaretStyle = csFull;
  bool FAutoCaretMode = true;

  int FCharWidth = 8;
  int FAscent = 10;
  int FRowHeight = 16;
  std::vector<int> FColWidths;
  std::int64_t FTopRow = 0;
  int FLeftCol = 2;
  bool FScrolling = false;  // the grid itself is setting the scroll bars
  bool FSuppressSignals = false;
  bool FAltMark = false;
  bool FBusy = false;
  HWND FHandle = nullptr;
};
