#include "common/TxtViewW.h"

#include <algorithm>

#include <QKeyEvent>
#include <QScrollBar>

#include "common/ssDlgExtW.h"

namespace {

int Length(const std::u16string& s) { return static_cast<int>(s.size()); }

}  // namespace

// ---- TViewStringsW --------------------------------------------------------------------------

int TViewStringsW::AddObject(const std::u16string& s, void* object) {
  FItems.push_back({s, object});
  FView.LineChanged(Count() - 1);
  return Count() - 1;
}

void TViewStringsW::Put(int index, const std::u16string& s) {
  FItems.at(index).Text = s;
  FView.LineChanged(index);
}

void TViewStringsW::Clear() {
  BeginUpdate();
  FItems.clear();
  FView.LinesCleared();
  EndUpdate();
}

void TViewStringsW::Assign(const std::vector<std::u16string>& lines) {
  BeginUpdate();
  Clear();
  for (const std::u16string& line : lines) Add(line);
  EndUpdate();
}

void TViewStringsW::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) FView.UpdateEnded();
}

// ---- TCustomTxtViewW ------------------------------------------------------------------------

TCustomTxtViewW::TCustomTxtViewW(QWidget* parent)
    : TCustomTextView(parent), FLines(std::make_unique<TViewStringsW>(*this)) {
  UpdateScrollRanges();
}

TCustomTxtViewW::~TCustomTxtViewW() = default;

QString TCustomTxtViewW::LineText(int index) const {
  return QString::fromStdU16String(FLines->Get(index));
}

int TCustomTxtViewW::LineLength(int index) const { return Length(FLines->Get(index)); }

int TCustomTxtViewW::LineCount() const { return FLines->Count(); }

void TCustomTxtViewW::SelectionChanged(bool hasSelection) {
  if (OnChngSel) OnChngSel(*this, hasSelection);
}

void TCustomTxtViewW::Scrolled() {
  if (OnScroll) OnScroll(*this);
}

std::u16string TCustomTxtViewW::GetSelectedText() const {
  std::u16string text;
  if (!HasSelection()) return text;
  for (int i = std::max(SelStart().Line, 0); i <= SelEnd().Line && i < FLines->Count(); ++i) {
    const auto [from, to] = SelectedRange(i);
    if (to > from) text += FLines->Get(i).substr(from, to - from);
    text += u"\r\n";
  }
  return text;
}

void TCustomTxtViewW::CopyToClipboard() { FClipboard.SetTextW(GetSelectedText()); }

bool TCustomTxtViewW::FindText(const std::u16string& text, int& line, bool caseSensitive,
                               int& column) {
  // Compared as wide text: a round trip through the 8-bit code page would make every
  // character it lacks match every other such character.
  const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const QString wanted = QString::fromStdU16String(text);
  for (int i = std::max(line, 0); !wanted.isEmpty() && i < FLines->Count(); ++i) {
    const int from = i == line && column >= 2 ? column - 1 : 0;
    const qsizetype p =
        QString::fromStdU16String(FLines->Get(i)).indexOf(wanted, from, sensitivity);
    if (p < 0) continue;
    const int c = static_cast<int>(p) + 1;
    SelectText(i, c, static_cast<int>(wanted.size()));
    line = i;
    // The match's screenful of lines, and the screen-wide band of columns that holds it.
    const int rows = VisibleRows();
    if (rows > 0) verticalScrollBar()->setValue(line / rows * rows);
    const int columns = VisibleColumns();
    if (columns > 0) horizontalScrollBar()->setValue(c / columns * columns * CharWidth());
    column = c + static_cast<int>(wanted.size());
    return true;
  }
  line = FLines->Count();
  return false;
}

bool TCustomTxtViewW::OtherKey(QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  if (event.key() != Qt::Key_F12 ||
      modifiers != (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
    return false;
  const QString metrics = QString("%1/%2").arg(CharWidth()).arg(LineHeight());
  MessageDlgW(metrics.toStdU16String(), mtInformation, MsgDlgBtn(mbOK), mbOK);
  return true;
}
