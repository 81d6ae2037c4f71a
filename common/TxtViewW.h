// TTxtViewW: the read-only view of wide text lines. It draws its lines (TViewStringsW) itself in
// one font, taken as fixed-pitch, with a colour per line chosen by its owner, and has its own
// scrolling, mouse selection, search and copying to the clipboard.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QMimeData>  // completes the clipboard member

#include "common/ssClipboard.h"
#include "common/ssLineView.h"

class TCustomTxtViewW;

// The view's line list: wide lines, each with an object value, that tell their view of every
// change. Begin/EndUpdate nest; the outermost EndUpdate has the view measure and draw anew.
class TViewStringsW {
 public:
  explicit TViewStringsW(TCustomTxtViewW& view) : FView(view) {}
  TViewStringsW(const TViewStringsW&) = delete;
  TViewStringsW& operator=(const TViewStringsW&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const std::u16string& Get(int index) const { return FItems.at(index).Text; }
  void* Objects(int index) const { return FItems.at(index).Object; }

  int Add(const std::u16string& s) { return AddObject(s, nullptr); }
  int AddObject(const std::u16string& s, void* object);
  void Put(int index, const std::u16string& s);
  void Clear();
  void Assign(const std::vector<std::u16string>& lines);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

 private:
  struct TItem {
    std::u16string Text;
    void* Object;
  };

  TCustomTxtViewW& FView;
  std::vector<TItem> FItems;
  int FUpdateCount = 0;
};

class TCustomTxtViewW : public TCustomLineView {
 public:
  // Called before a line is drawn; may change the colour (and the rest of the font).
  using TOnFontEvent = std::function<void(int lineIndex, QFont& font, QColor& color)>;
  using TOnChngSelEvent = std::function<void(TCustomTxtViewW& sender, bool hasSelection)>;
  using TNotifyEvent = std::function<void(TCustomTxtViewW& sender)>;

  // A point of the selection: 1-based column; column 0 means the start of the line.
  struct TTextPoint {
    int Line = 0;
    int Column = 0;
    auto operator<=>(const TTextPoint&) const = default;
  };

  explicit TCustomTxtViewW(QWidget* parent = nullptr);
  ~TCustomTxtViewW() override;

  TViewStringsW& Lines() noexcept { return *FLines; }
  const TViewStringsW& Lines() const noexcept { return *FLines; }
  void SetLines(const std::vector<std::u16string>& lines) { FLines->Assign(lines); }


  TOnFontEvent OnFont;
  TNotifyEvent OnScroll;
  TOnChngSelEvent OnChngSel;

  // Puts the selected text on the clipboard as Unicode text; nothing when it is empty. Raises
  // EClipboardException when the clipboard cannot be opened.
  void CopyToClipboard();
  // The selected pieces of the lines, each followed by CR LF; empty without a selection.
  std::u16string GetSelectedText() const;
  void SelectText(int line, int column, int length);
  // Looks for text from `line`, on that line from `column` on (below 2: the whole line), and
  // selects the match and scrolls it into view. Then `line` is the match's line and `column`
  // the column after it, so that the next call finds the next match; without a match `line`
  // becomes the line count.
  bool FindText(const std::u16string& text, int& line, bool caseSensitive, int& column);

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
  bool focusNextPrevChild(bool next) override;

 private:
  friend class TViewStringsW;

  // Calls from the line list.
  void LineChanged(int index);
  void LinesCleared();
  void UpdateEnded();

  int LineWidth(int index) const;
  int LineCount() const override;
  int MeasureCharWidth() const override;
  void RecalcMaxWidth() override;
  void UpdateScrollRanges() override;
  void RepaintLines(int first, int last);
  TTextPoint PointAt(const QPoint& position) const;
  // The selected characters of a line as [from, to) indices; empty when none.
  std::pair<int, int> SelectedRange(int index) const;
  void DropSelection();
  void NotifyScroll();
  void ScrollOneStepWhileDragging(const QPoint& position);

  std::unique_ptr<TViewStringsW> FLines;
  TTextClipboard FClipboard;
  int FMaxWidth = 0;
  TTextPoint FAnchor, FSelStart, FSelEnd, FLastMouse;
  bool FHasSelection = false;
  bool FDragging = false;
  bool FScrolledWhileDragging = false;
  bool FSilentScroll = false;
};

class TTxtViewW : public TCustomTxtViewW {
 public:
  using TCustomTxtViewW::TCustomTxtViewW;
};
