/*
 * Implements an integer edit that holds one value of a fixed width. It shows the value as decimal
 * text, checked on every change by a validator, or through a hexadecimal input mask behind a
 * literal prefix. Value reads the text in the current mode, and SetValue writes a value cut to the
 * size back in that mode. Changing mode, size or prefix reads the value first, swaps validator or
 * mask, then writes the value again. The switch button inside the right edge offers Dec and Hex in
 * a menu and shows the mode as a letter glyph; hovering it shows the value in both forms.
 */
#include "common/NIntEdit.h"

#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>
#include <QValidator>
#include <charconv>

#include "common/NEditButton.h"

namespace {

// Bit widths indexed by TIntEditSize, so the enum's values must match: iesBYTE is 0 and reads 8,
// iesQWORD is 3 and reads 64.
constexpr int kBitsOf[] = {8, 16, 32, 64};

[[noreturn]] void RaiseConvertError(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

// The Qt form of the hexadecimal mask: the prefix as literals, upper case, then one optional
// hex position per digit; blank positions show (and count as) '0'.
QString HexMask(const std::string& prefix, TIntEditSize size) {
  QString mask;
  // Each prefix character is escaped so mask letters in it stay literal; prefix "0x" with iesDWORD
  // gives \0\x>hhhhhhhh;0.
  for (const QChar ch : QString::fromStdString(prefix)) mask += QLatin1Char('\\') + ch;
  mask += QLatin1Char('>') + QString(HexDigitsOf(size), QLatin1Char('h')) + QLatin1String(";0");
  return mask;
}

QIcon ModeGlyph(const char* letter) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromLatin1(letter));
  return QIcon(pixmap);
}

// Refuses decimal text that is no integer the edit holds, typed or pasted alike.
class TDecimalValidator : public QValidator {
 public:
  using TCheck = std::function<State(const QString&)>;
  TDecimalValidator(QObject* owner, TCheck check) : QValidator(owner), FCheck(std::move(check)) {}
  State validate(QString& input, int&) const override { return FCheck(input); }

 private:
  TCheck FCheck;
};

}  // namespace

int HexDigitsOf(TIntEditSize size) { return kBitsOf[size] / 4; }

// The casts keep the low bits: 300 as an unsigned BYTE becomes 44, and 200 as a signed BYTE
// becomes -56.
std::int64_t CutToSize(std::int64_t value, TIntEditSize size, bool isSigned) {
  switch (size) {
    case iesBYTE:
      return isSigned ? std::int64_t(std::int8_t(value)) : std::int64_t(std::uint8_t(value));
    case iesWORD:
      return isSigned ? std::int64_t(std::int16_t(value)) : std::int64_t(std::uint16_t(value));
    case iesDWORD:
      return isSigned ? std::int64_t(std::int32_t(value)) : std::int64_t(std::uint32_t(value));
    case iesQWORD: break;
  }
  return value;
}

std::string IntToHexOfSize(std::int64_t value, TIntEditSize size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int digits = HexDigitsOf(size);
  std::string text(digits, '0');
  // The unsigned copy shifts in zeros and only the size's digits are written, from the right, so
  // -1 as a BYTE gives "FF" and 255 as a WORD gives "00FF".
  auto bits = static_cast<std::uint64_t>(value);
  for (int i = digits - 1; i >= 0; --i, bits >>= 4) text[i] = kDigits[bits & 15];
  return text;
}

// ---------------------------------------------------------------------------------------------

TSwitchButton::TSwitchButton(QWidget* owner)
    : QToolButton(owner), FEdit(dynamic_cast<TNCustomIntEdit*>(owner)) {
  if (!FEdit) throw Exception("Invalid owner of \"TSwitchButton\"");
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setAutoRaise(false);
  FMenu = new QMenu(this);
  // Actions are added Dec then Hex, so their positions equal iemDec and iemHex, which ShowMode
  // relies on to pick the default action.
  for (const auto& [text, mode] : {std::pair{"Dec", iemDec}, std::pair{"Hex", iemHex}}) {
    QAction* item = FMenu->addAction(QString::fromLatin1(text));
    item->setData(int(mode));
    connect(item, &QAction::triggered, this, [this, mode = mode] {
      // A text that does not parse leaves the mode as it was rather than failing in the menu.
      try {
        FEdit->SetEditMode(mode);
      } catch (const EConvertError&) {
      }
      FEdit->setFocus();
    });
  }
  connect(this, &QToolButton::clicked, this, &TSwitchButton::PopupMenu);
  ShowMode(iemDec);
  show();
}

void TSwitchButton::ShowMode(TIntEditMode mode) {
  static const QIcon kDecGlyph = ModeGlyph("D");
  static const QIcon kHexGlyph = ModeGlyph("H");
  setIcon(mode == iemHex ? kHexGlyph : kDecGlyph);
  FMenu->setDefaultAction(FMenu->actions().at(mode));
  update();
}

void TSwitchButton::PopupMenu() {
  // bottomRight lies one pixel inside the button, hence the +1: with the corner at x 115 and a
  // menu 80 wide, the menu spans 36 to 115, right-aligned with the button and just below it.
  const QPoint corner = mapToGlobal(rect().bottomRight());
  FMenu->popup(QPoint(corner.x() + 1 - FMenu->sizeHint().width(), corner.y() + 1));
}

void TSwitchButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // Pressed, checked and focus states are cleared, so the button looks the same while held or
  // while its menu is open.
  option.state &= ~(QStyle::State_Sunken | QStyle::State_On | QStyle::State_HasFocus);
  option.state |= QStyle::State_Raised;
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void TSwitchButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  // Refreshed on each entry, since the text may have changed since the last hover.
  const std::optional<QString> hint = FEdit->ValueHint();
  setToolTip(hint.value_or(QString()));
  if (hint)
    QToolTip::showText(mapToGlobal(rect().bottomLeft()), *hint, this);
  else
    QToolTip::hideText();
}

// ---------------------------------------------------------------------------------------------

TNCustomIntEdit::TNCustomIntEdit(QWidget* parent) : QLineEdit(parent) {
  FButton = new TSwitchButton(this);
  FDecimalValidator =
      new TDecimalValidator(this, [this](const QString& text) { return CheckDecimalText(text); });
  setValidator(FDecimalValidator);
  setText(QStringLiteral("0"));
}

std::int64_t TNCustomIntEdit::DecimalValue(const std::string& text) const {
  const char* const first = text.data();
  const char* const last = first + text.size();
  // Unsigned sizes read the full unsigned range; an unsigned QWORD keeps its 64 bits.
  if (!FSigned) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) RaiseConvertError(text);
    // Bits above the size must be zero: "256" for an unsigned BYTE leaves 256 >> 8 = 1 and is
    // refused. A leading '-' already fails the unsigned parse.
    if (FDataSize != iesQWORD && value >> kBitsOf[FDataSize]) RaiseConvertError(text);
    return static_cast<std::int64_t>(value);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) RaiseConvertError(text);
  // A signed value must survive the cut unchanged: "-129" as a signed BYTE cuts to 127 and is
  // refused, while "-128" passes.
  if (CutToSize(value, FDataSize, true) != value) RaiseConvertError(text);
  return value;
}

QValidator::State TNCustomIntEdit::CheckDecimalText(const QString& text) const {
  // An empty text and a lone minus sign count as unfinished so typing can start. Anything else
  // that does not parse or is out of range is Invalid, and the line edit then refuses the
  // keystroke or paste.
  if (text.isEmpty() || (FSigned && text == QLatin1String("-"))) return QValidator::Intermediate;
  try {
    DecimalValue(text.toStdString());
    return QValidator::Acceptable;
  } catch (const EConvertError&) {
    return QValidator::Invalid;
  }
}

std::int64_t TNCustomIntEdit::Value() const {
  if (FEditMode == iemDec) {
    const std::string text = this->text().toStdString();
    return text.empty() ? 0 : DecimalValue(text);
  }
  // Blank mask positions show '0' and count as such. Only the size's digit count is taken
  // from the end, so a prefix ending in a hex letter never adds digits.
  const std::string text = displayText().toUpper().toStdString();
  if (text.empty()) return 0;
  const char* const last = text.data() + text.size();
  const char* first = last;
  // With prefix "0x" and iesDWORD, "0x000000FF" yields "000000FF", which is 255. With a prefix
  // "0A" and iesBYTE, "0A1F" yields only "1F".
  const char* const limit = last - std::min<std::size_t>(text.size(), HexDigitsOf(FDataSize));
  while (first > limit && IsHexDigit(first[-1])) --first;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc() || end != last) RaiseConvertError(text);
  // Digits are read unsigned, then sign-extended for signed sizes: "FF" in a signed BYTE reads -1.
  return CutToSize(static_cast<std::int64_t>(value), FDataSize, FSigned);
}

void TNCustomIntEdit::SetValue(std::int64_t value) {
  // Cut first, so 300 in an unsigned BYTE shows 44 in decimal and "0x2C" in hex with the default
  // prefix.
  const std::int64_t cut = CutToSize(value, FDataSize, FSigned);
  if (FEditMode == iemHex) {
    setText(QString::fromStdString(FPrefix + IntToHexOfSize(cut, FDataSize)));
  } else if (FSigned || FDataSize != iesQWORD) {
    setText(QString::number(cut));
  } else {
    // An unsigned QWORD prints its bit pattern as unsigned, so it never shows a minus sign.
    setText(QString::number(static_cast<std::uint64_t>(cut)));
  }
}

std::string TNCustomIntEdit::HexValue() const { return IntToHexOfSize(Value(), FDataSize); }

std::optional<QString> TNCustomIntEdit::ValueHint() const {
  try {
    return QStringLiteral("Dec : %1\n\rHex : %2")
        .arg(Value())
        .arg(QString::fromStdString(HexValue()));
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

void TNCustomIntEdit::SetEditMode(TIntEditMode mode) {
  // Read before the mask changes, since a new mask reformats the text. When this raises, nothing
  // has changed yet and the mode stays.
  const std::int64_t value = Value();
  if (mode == iemHex) {
    // The validator comes off before the hex mask goes in, and in decimal mode the mask is cleared
    // before the validator returns, so the decimal check never sees masked text.
    setValidator(nullptr);
    setInputMask(HexMask(FPrefix, FDataSize));
  } else {
    setInputMask(QString());
    setValidator(FDecimalValidator);
  }
  FEditMode = mode;
  SetValue(value);
  FButton->ShowMode(mode);
  StateChanged();
}

void TNCustomIntEdit::SetDataSize(TIntEditSize size) {
  // The size is stored before the mask is rebuilt, so the old text is read by the new size's digit
  // count: "0x0000ABCD" going from DWORD to BYTE reads "CD" and shows "0xCD". Decimal text is left
  // as it is.
  FDataSize = size;
  if (FEditMode == iemHex) RebuildMask();
  StateChanged();
}

void TNCustomIntEdit::SetPrefix(const std::string& prefix) {
  FPrefix = prefix;
  if (FEditMode == iemHex) RebuildMask();
}

void TNCustomIntEdit::SetShortCut(QKeyCombination key) {
  // Only the first assignment turns an empty key into Alt+Down; a later empty key is stored as
  // given.
  FShortCut = IsNoKey(key) && !FShortCutAssigned ? DefaultShortCut : key;
  FShortCutAssigned = true;
}

void TNCustomIntEdit::RebuildMask() {
  const std::int64_t value = Value();
  setInputMask(HexMask(FPrefix, FDataSize));
  SetValue(value);
}

void TNCustomIntEdit::StateChanged() {
  if (OnStateChanged) OnStateChanged(*this);
}

bool TNCustomIntEdit::CharAllowed(QChar ch) const {
  switch (ch.unicode()) {
    case 1:
    case 3:
    case 8:
    case 10:
    case 13:
    case 22:
    case 24:
    case 27: return true;
  }
  // Characters outside ASCII become '\0', which neither mode allows. Hex accepts either case, as
  // the mask's '>' shows letters upper case.
  const char c = ch.unicode() < 128 ? char(ch.unicode()) : '\0';
  if (FEditMode == iemHex) return IsHexDigit(c);
  return (c >= '0' && c <= '9') || (c == '-' && FSigned);
}

void TNCustomIntEdit::keyPressEvent(QKeyEvent* event) {
  if (PressedKey(*event) == FShortCut) {
    FButton->click();
    event->accept();
    return;
  }
  // Characters typed with Ctrl or Alt are commands (copy, paste, ...), not input.
  const QString typed = event->text();
  if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
      !CharAllowed(typed.front())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TNCustomIntEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceEditButton(*this, *FButton);
}

void TNCustomIntEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // An incomplete text is left for the user to finish; it never raises here.
  try {
    Value();
    setModified(false);
  } catch (const EConvertError&) {
  }
}
