// TLogView: the owner-drawn, read-only log control of the test bench. It shows a bounded ring
// of lines (TViewStringsExt) in one font with a colour per line chosen by its owner, and has
// its own scrolling, mouse selection, search and copying.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QFont>

#include "common/ssClipboard.h"
#include "common/ssLineView.h"
#include "common/ssLinkedList.h"

class TCustomLogView;

// The log's line list: a TLogStringList whose changing operations also tell the view. Use these
// operations rather than the base class's, which the view would not hear of.
class TViewStringsExt : public TLogStringList {
 public:
  TViewStringsExt(TCustomLogView& view, int capacity);

  int Add(std::string_view s) { return AddObject(s, nullptr); }
  int AddObject(std::string_view s, void* object);
  void Put(int index, std::string_view s);
  // Only the first or the last line.
  void Delete(int index);
  void Clear();
  void SetCapacity(int capacity);
  bool Updating() const noexcept { return FUpdating; }

 protected:
  void NotifyBeginUpdate() override;
  void NotifyEndUpdate() override;

 private:
  TCustomLogView& FView;
  bool FUpdating = false;
  bool FWasFull = false;  // whether the ring was full after the last add
};

// The font a line is drawn with; OnFont may change both.
struct TCanvasFont {
  QFont Font;
  QColor Color;
};

class TCustomLogView : public TCustomLineView {
 public:
  using TOnFontEvent = std::function<void(int lineIndex, TCanvasFont& font)>;
  using TOnChngSelEvent = std::function<void(TCustomLogView& sender, bool hasSelection)>;
  using TNotifyEvent = std::function<void(TCustomLogView& sender)>;

  // A point of the selection: 1-based column; column 0 means the start of the line.
  struct TTextPoint {
    int Line = 0;
    int Column = 0;
    auto operator<=>(const TTextPoint&) const = default;
  };

  // The view's clipboard: 8-bit text goes on it as Unicode text and as ANSI text.
  class TClipboardExt : public TTextClipboard {
   public:
    static inline const QString kAnsiTextFormat = "text/plain;charset=windows-1251";
    void SetText(const std::string& text);
  };

  explicit TCustomLogView(QWidget* parent = nullptr);
  ~TCustomLogView() override;

  TViewStringsExt& Lines() noexcept { return *FLines; }
  const TViewStringsExt& Lines() const noexcept { return *FLines; }
  void SetLines(const std::vector<std::string>& lines);

  bool KeepPos() const noexcept { return FKeepPos; }
  void SetKeepPos(bool keepPos) { FKeepPos = keepPos; }

  TOnFontEvent OnFont;
  TNotifyEvent OnScroll;
  TOnChngSelEvent OnChngSel;

  void CopySelection();
  std::string GetSelectedText() const;
  void SelectText(int line, int column, int length, bool scrollIntoView);
  bool FindText(std::string_view text, int& line, int& column, bool caseSensitive);
  void ScrollToEnd();

  bool HasSelection() const noexcept { return FHasSelection; }
  TTextPoint SelStart() const noexcept { return FSelStart; }
  TTextPoint SelEnd() const noexcept { return FSelEnd; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TViewStringsExt;

  // Calls from the line list.
  void LineAdded(int index, bool wasFull);
  void LinePut(int index);
  void LineDeleted(int index, int countBefore);
  void LinesCleared();
  void UpdateEnded();

  int TextWidth(int index) const;
  int LineCount() const override;
  int MeasureCharWidth() const override;
  void RecalcMaxWidth() override;
  void UpdateScrollRanges() override;
  QRect TextArea() const;
  void RepaintLines(int first, int last);
  // Moves the vertical position without touching the pixels: the text in view is unchanged.
  void MoveTopSilently(int top);
  TTextPoint PointAt(const QPoint& position, bool clampBelowLast) const;
  // The selected characters of a line as [from, to) indices; empty when none.
  std::pair<int, int> SelectedRange(int index) const;
  void DropSelection();
  void NotifyScroll();

  std::unique_ptr<TViewStringsExt> FLines;
  TClipboardExt FClipboard;
  bool FKeepPos = false;
  int FMaxWidth = 0;
  TTextPoint FAnchor, FSelStart, FSelEnd, FLastMouse;
  bool FHasSelection = false;
  bool FDragging = false;
  bool FSilentScroll = false;
};

class TLogView : public TCustomLogView {
 public:
  using TCustomLogView::TCustomLogView;
};
