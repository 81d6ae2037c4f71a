// TLogView: the owner-drawn, read-only log control of the test bench. It shows a bounded ring
// of lines (TViewStringsExt) with the text views' drawing, scrolling and mouse selection, keeps
// the text in view while the ring drops its oldest lines, and has its own search and copying.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QMimeData>  // completes the clipboard member

#include "common/TxtViewBase.h"
#include "common/ssClipboard.h"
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

class TCustomLogView : public TCustomTextView {
 public:
  using TOnChngSelEvent = std::function<void(TCustomLogView& sender, bool hasSelection)>;
  using TNotifyEvent = std::function<void(TCustomLogView& sender)>;

  explicit TCustomLogView(QWidget* parent = nullptr);
  ~TCustomLogView() override;

  TViewStringsExt& Lines() noexcept { return *FLines; }
  const TViewStringsExt& Lines() const noexcept { return *FLines; }
  void SetLines(const std::vector<std::string>& lines);

  bool KeepPos() const noexcept { return FKeepPos; }
  void SetKeepPos(bool keepPos) { FKeepPos = keepPos; }

  TNotifyEvent OnScroll;
  TOnChngSelEvent OnChngSel;

  // Puts the selected text on the clipboard as Unicode and as ANSI text.
  void CopySelection();
  // The selected text; a selection of several lines ends each with CR LF.
  std::string GetSelectedText() const;
  void SelectText(int line, int column, int length, bool scrollIntoView);
  bool FindText(std::string_view text, int& line, int& column, bool caseSensitive);
  void ScrollToEnd();

 protected:
  QString LineText(int index) const override;
  int LineLength(int index) const override;
  int LineCount() const override;
  void SelectionChanged(bool hasSelection) override;
  void Scrolled() override;
  // Tab leaves the log for the next control of its window.
  bool focusNextPrevChild(bool next) override;

 private:
  friend class TViewStringsExt;

  // Calls from the line list.
  void LineAdded(int index, bool wasFull);
  void LineDeleted(int index, int countBefore);

  std::unique_ptr<TViewStringsExt> FLines;
  TTextClipboard FClipboard;
  bool FKeepPos = false;
};

class TLogView : public TCustomLogView {
 public:
  using TCustomLogView::TCustomLogView;
};
