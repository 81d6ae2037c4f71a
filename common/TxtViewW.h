// TTxtViewW: the read-only view of wide text lines (TViewStringsW), with the text views' drawing,
// scrolling and mouse selection, and search and copying to the clipboard.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QMimeData>  // completes the clipboard member

#include "common/TxtViewBase.h"
#include "common/ssClipboard.h"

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

class TCustomTxtViewW : public TCustomTextView {
 public:
  using TOnChngSelEvent = std::function<void(TCustomTxtViewW& sender, bool hasSelection)>;
  using TNotifyEvent = std::function<void(TCustomTxtViewW& sender)>;

  explicit TCustomTxtViewW(QWidget* parent = nullptr);
  ~TCustomTxtViewW() override;

  TViewStringsW& Lines() noexcept { return *FLines; }
  const TViewStringsW& Lines() const noexcept { return *FLines; }
  void SetLines(const std::vector<std::u16string>& lines) { FLines->Assign(lines); }

  TNotifyEvent OnScroll;
  TOnChngSelEvent OnChngSel;

  // Puts the selected text on the clipboard as Unicode text; nothing when it is empty. Raises
  // EClipboardException when the clipboard cannot be opened.
  void CopyToClipboard();
  // The selected pieces of the lines, each followed by CR LF; empty without a selection.
  std::u16string GetSelectedText() const;
  // Looks for text from `line`, on that line from `column` on (below 2: the whole line), and
  // selects the match and scrolls it into view. Then `line` is the match's line and `column`
  // the column after it, so that the next call finds the next match; without a match `line`
  // becomes the line count.
  bool FindText(const std::u16string& text, int& line, bool caseSensitive, int& column);

 protected:
  QString LineText(int index) const override;
  int LineLength(int index) const override;
  void SelectionChanged(bool hasSelection) override;
  void Scrolled() override;
  int LineCount() const override;
  // Ctrl+Alt+Shift+F12 shows the font's column width and line height.
  bool OtherKey(QKeyEvent& event) override;

 private:
  friend class TViewStringsW;

  std::unique_ptr<TViewStringsW> FLines;
  TTextClipboard FClipboard;
};

class TTxtViewW : public TCustomTxtViewW {
 public:
  using TCustomTxtViewW::TCustomTxtViewW;
};
