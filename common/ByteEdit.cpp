/*
 * Shows a fixed number of bytes as upper-case hex pairs in a masked line edit. FBytes holds the
 * block last given through SetBuffer, SetBytes or SetByteCount. Each of these resizes FBytes,
 * rebuilds the input mask with ByteMask and redraws the text through ShowBytes. Reading goes back
 * through the display text: GetBytes splits displayText() on "-", so it returns what the user
 * typed rather than FBytes. keyPressEvent drops printable non-hex characters before the mask sees
 * them.
 */
#include "common/ByteEdit.h"

#include <QKeyEvent>
#include <algorithm>
#include <cstring>

namespace {

bool IsHexChar(QChar ch) {
  const char16_t c = ch.unicode();
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Hex pairs separated by "-", upper case; blank positions show (and count as) '0'.
QString ByteMask(int count) {
  // A count of zero gives an empty mask, which removes the mask from the line edit.
  if (count <= 0) return QString();
  QString mask = QStringLiteral(">hh");
  // For 3 bytes the mask is ">hh\-hh\-hh;0": ">" upper-cases, "h" is an optional hex digit, "\-"
  // is a literal dash and ";0" makes blanks show as '0'.
  for (int i = 1; i < count; ++i) mask += QStringLiteral("\\-hh");
  return mask + QStringLiteral(";0");
}

}  // namespace

TByteEdit::TByteEdit(QWidget* parent) : QLineEdit(parent) {}

void TByteEdit::SetByteCount(int count) {
  count = std::max(count, 0);
  // The typed bytes are read before resizing, because the user's edits live only in the display
  // text and FBytes may be stale.
  TCustomMemory typed;
  GetBytes(typed);
  FBytes.SetSize(count);
  // Only the bytes that fit are kept: going from 4 typed bytes to a count of 2 keeps the first 2.
  if (const int kept = std::min(count, typed.Size()); kept > 0)
    std::memcpy(FBytes.Memory(), typed.Memory(), kept);
  setInputMask(ByteMask(count));
  ShowBytes();
}

void TByteEdit::GetBytes(TCustomMemory& block) const {
  // An edit of no bytes has no pieces at all.
  const QString text = displayText();
  const QStringList pieces =
      text.isEmpty() ? QStringList() : text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
  block.SetSize(int(pieces.size()));
  for (int i = 0; i < int(pieces.size()); ++i) {
    const QString piece = pieces[i].trimmed();
    // A piece holds at most two hex digits, so the value fits a byte; a piece that does not parse
    // reads as 0.
    block.PutByte(i, piece.isEmpty() ? 0 : BYTE(piece.toUInt(nullptr, 16)));
  }
}

void TByteEdit::SetBytes(const TCustomMemory& block) { SetBuffer(block.Memory(), block.Size()); }

void TByteEdit::SetBuffer(const void* buffer, int count) {
  count = std::max(count, 0);
  FBytes.SetSize(count);
  if (count) std::memcpy(FBytes.Memory(), buffer, count);
  setInputMask(ByteMask(count));
  ShowBytes();
}

int TByteEdit::GetBuffer(void* buffer, int count) const {
  TCustomMemory entered;
  GetBytes(entered);
  // With count 10, a byte count of 4 and 4 entered bytes, 4 are copied; a negative count copies
  // none.
  const int copied = std::clamp(std::min(count, GetByteCount()), 0, entered.Size());
  if (copied) std::memcpy(buffer, entered.Memory(), copied);
  return copied;
}

void TByteEdit::ShowBytes() {
  QStringList pairs;
  for (int i = 0; i < FBytes.Size(); ++i)
    pairs << QStringLiteral("%1").arg(FBytes.Memory()[i], 2, 16, QLatin1Char('0')).toUpper();
  setText(pairs.join(QLatin1Char('-')));
}

void TByteEdit::keyPressEvent(QKeyEvent* event) {
  // Only hex digits and Escape get through as characters; editing and cursor keys carry no
  // printable text and pass as well.
  const QString typed = event->text();
  // Ctrl and Alt combinations pass through so that shortcuts still reach the line edit.
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  // Escape carries non-printable text, so it passes; accepting the event swallows the character.
  if (!command && !typed.isEmpty() && typed.front().isPrint() && !IsHexChar(typed.front())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}
