#include "bench/window/TxtViewExt.h"

#include <algorithm>

#include <QScrollBar>

namespace {

constexpr int kDefaultCapacity = 10000;

}  // namespace

// ---- TViewStringsExt ------------------------------------------------------------------------

TViewStringsExt::TViewStringsExt(TCustomLogView& view, int capacity)
    : TLogStringList(capacity), FView(view) {}

int TViewStringsExt::AddObject(std::string_view s, void* object) {
  const bool wasFull = FWasFull;
  const int index = TLogStringList::AddObject(s, object);
  FWasFull = Count() == Capacity();
  if (!FUpdating) FView.LineAdded(index, wasFull);
  return index;
}

void TViewStringsExt::Put(int index, std::string_view s) {
  TLogStringList::Put(index, s);
  if (!FUpdating) FView.LineChanged(index);
}

void TViewStringsExt::Delete(int index) {
  const int countBefore = Count();
  TLogStringList::Delete(index);
  FWasFull = false;
  FView.LineDeleted(index, countBefore);
}

void TViewStringsExt::Clear() {
  BeginUpdate();
  TLogStringList::Clear();
  FWasFull = false;
  FView.LinesCleared();
  EndUpdate();
}

void TViewStringsExt::SetCapacity(int capacity) {
  BeginUpdate();
  TLogStringList::SetCapacity(capacity);
  FWasFull = Count() == Capacity();
  EndUpdate();
}

void TViewStringsExt::NotifyBeginUpdate() {
  FUpdating = true;
  TLogStringList::NotifyBeginUpdate();
}

void TViewStringsExt::NotifyEndUpdate() {
  FUpdating = false;
  FView.UpdateEnded();
  TLogStringList::NotifyEndUpdate();
}

// ---- TCustomLogView -------------------------------------------------------------------------

TCustomLogView::TCustomLogView(QWidget* parent)
    : TCustomTextView(parent), FLines(std::make_unique<TViewStringsExt>(*this, kDefaultCapacity)) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  UpdateScrollRanges();
}

TCustomLogView::~TCustomLogView() = default;

void TCustomLogView::SetLines(const std::vector<std::string>& lines) {
  FLines->BeginUpdate();
  FLines->Clear();
  for (const std::string& line : lines) FLines->Add(line);
  FLines->EndUpdate();
}

QString TCustomLogView::LineText(int index) const { return QString::fromUtf8(FLines->Get(index)); }

int TCustomLogView::LineLength(int index) const { return static_cast<int>(LineText(index).size()); }

int TCustomLogView::LineCount() const { return FLines->Count(); }

void TCustomLogView::SelectionChanged(bool hasSelection) {
  if (OnChngSel) OnChngSel(*this, hasSelection);
}

void TCustomLogView::Scrolled() {
  if (OnScroll) OnScroll(*this);
}

bool TCustomLogView::focusNextPrevChild(bool next) {
  return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---- line list notifications ----------------------------------------------------------------

void TCustomLogView::LineAdded(int index, bool wasFull) {
  // With a full ring only the width can change the ranges; the line count stays.
  const int top = TopLine();
  LineWidened(index);
  const int rows = VisibleRows();
  if (wasFull && FKeepPos && top > 0) {
    // The oldest line went: one line up keeps the same text in view.
    MoveTopSilently(top - 1);
    return;
  }
  if (wasFull && (FKeepPos || top + rows == FLines->Count())) {
    // Everything in view moved up by one line: scroll the pixels, draw the new bottom row.
    viewport()->scroll(0, -RowPitch(), TextArea());
    viewport()->update(RowRect(rows - 1));
    return;
  }
  RepaintLines(index, index);
}

void TCustomLogView::LineDeleted(int index, int countBefore) {
  LineRemoved(index);
  if (FLines->Updating()) return;
  const int top = TopLine();
  const bool atBottom = top + VisibleRows() >= countBefore;
  RecalcMaxWidth();
  UpdateScrollRanges();
  if (index < top) {
    if (!atBottom) MoveTopSilently(top - 1);
  } else if (index < top + VisibleRows()) {
    if (atBottom) {
      viewport()->update();
    } else {
      const QRect from = RowRect(index - top);
      viewport()->update(
          QRect(0, from.top(), viewport()->width(), viewport()->height() - from.top()));
    }
  }
}

// ---- selection, search, copying -------------------------------------------------------------

std::string TCustomLogView::GetSelectedText() const {
  if (!HasSelection() || SelStart().Line < 0 || SelStart().Line >= FLines->Count()) return {};
  const auto piece = [this](int line) {
    const auto [from, to] = SelectedRange(line);
    return LineText(line).mid(from, std::max(0, to - from)).toStdString();
  };
  if (SelStart().Line == SelEnd().Line) return piece(SelStart().Line);
  std::string text;
  for (int i = SelStart().Line; i <= SelEnd().Line && i < FLines->Count(); ++i)
    text += piece(i) + "\r\n";
  return text;
}

void TCustomLogView::CopySelection() {
  if (HasSelection()) FClipboard.SetText(GetSelectedText());
}

void TCustomLogView::SelectText(int line, int column, int length, bool scrollIntoView) {
  TCustomTextView::SelectText(line, column, length);
  if (!scrollIntoView) return;
  const int rows = VisibleRows();
  const int top = TopLine();
  const int newTop = line < top || line >= top + rows ? std::max(0, line - rows / 4) : top;
  const int leftColumn = horizontalScrollBar()->value() / CharWidth();
  const int columns = VisibleColumns();
  const bool inView = column >= leftColumn + 1 && column + length - 1 <= leftColumn + columns;
  const int newLeft = inView ? leftColumn : std::max(0, column - columns / 4);
  verticalScrollBar()->setValue(newTop);
  horizontalScrollBar()->setValue(newLeft * CharWidth());
}

bool TCustomLogView::FindText(std::string_view text, int& line, int& column, bool caseSensitive) {
  const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString wanted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (!wanted.isEmpty()) {
    for (int i = std::max(line, 0); i < FLines->Count(); ++i) {
      const int from = i == line && column >= 2 ? column - 1 : 0;
      const qsizetype p = LineText(i).indexOf(wanted, from, sensitivity);
      if (p < 0) continue;
      SelectText(i, static_cast<int>(p) + 1, static_cast<int>(wanted.size()), true);
      line = i;
      column = static_cast<int>(p + wanted.size()) + 1;
      return true;
    }
  }
  line = FLines->Count();
  return false;
}

void TCustomLogView::ScrollToEnd() {
  verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
}
