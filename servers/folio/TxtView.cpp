#include "servers/folio/TxtView.h"

#include "platform/win32/CodePage.h"

// ---- TViewStrings ---------------------------------------------------------------------------

int TViewStrings::AddObject(std::string_view s, void* object) {
  const bool wasFull = Count() == Capacity();
  const int index = TLogStringListExt::AddObject(s, object);
  if (FUpdating) return index;
  // A full ring moved every line up by one: all of the view changes.
  if (wasFull)
    Changed();
  else
    FView.LineChanged(index);
  return index;
}

void TViewStrings::Insert(int index, std::string_view s) {
  if (index != Count()) TLogStringListExt::Insert(index, s);  // raises
  Add(s);
}

void TViewStrings::Put(int index, std::string_view s) {
  TLogStringListExt::Put(index, s);
  if (!FUpdating) FView.LineChanged(index);
}

void TViewStrings::Delete(int index) {
  TLogStringListExt::Delete(index);
  Changed();
}

void TViewStrings::Clear() {
  TLogStringListExt::Clear();
  FView.LinesCleared();
  Changed();
}

void TViewStrings::SetCapacity(int capacity) {
  TLogStringListExt::SetCapacity(capacity);
  Changed();
}

void TViewStrings::Assign(const std::vector<std::string>& lines) {
  BeginUpdate();
  Clear();
  for (const std::string& line : lines) Add(line);
  EndUpdate();
}

void TViewStrings::Changed() {
  if (!FUpdating) FView.UpdateEnded();
}

void TViewStrings::NotifyBeginUpdate() {
  FUpdating = true;
  TLogStringListExt::NotifyBeginUpdate();
}

void TViewStrings::NotifyEndUpdate() {
  FUpdating = false;
  FView.UpdateEnded();
  TLogStringListExt::NotifyEndUpdate();
}

// ---- TCustomTxtView -------------------------------------------------------------------------

TCustomTxtView::TCustomTxtView(QWidget* parent)
    : TCustomTextView(parent), FLines(std::make_unique<TViewStrings>(*this)) {
  UpdateScrollRanges();
}

TCustomTxtView::~TCustomTxtView() = default;

QString TCustomTxtView::LineText(int index) const {
  return QString::fromStdU16String(AnsiToWide(FLines->Get(index)));
}

int TCustomTxtView::LineLength(int index) const {
  return static_cast<int>(FLines->Get(index).size());
}

int TCustomTxtView::LineCount() const { return FLines->Count(); }

void TCustomTxtView::SelectionChanged(bool hasSelection) {
  if (OnChngSel) OnChngSel(*this, hasSelection);
}

void TCustomTxtView::Scrolled() {
  if (OnScroll) OnScroll(*this);
}
