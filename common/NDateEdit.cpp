#include "common/NDateEdit.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <optional>

#include "common/NCalpop.h"
#include "common/NEditButton.h"

namespace {

const QDate kDayZero(1899, 12, 30);
// The text of an edit without a date: the mask's blanks and the two separators.
const QString kEmptyText = QStringLiteral("  /  /    ");

struct TDayMonthYear {
  int Day;
  int Month;
  int Year;  // as typed: two digits stay two digits
};

// Day, month and year of a text in the short date format, or nothing.
std::optional<TDayMonthYear> ParseShortDate(const QString& text) {
  const QStringList pieces = text.split(QLatin1Char('/'));
  if (pieces.size() != 3) return std::nullopt;
  int numbers[3];
  for (int i = 0; i < 3; ++i) {
    const QString piece = pieces[i].trimmed();
    bool ok = !piece.isEmpty();
    for (const QChar ch : piece) ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!ok) return std::nullopt;
    numbers[i] = piece.toInt();
  }
  return TDayMonthYear{numbers[0], numbers[1], numbers[2]};
}

QIcon DropDownGlyph() {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawPolygon(QPolygon({QPoint(2, 4), QPoint(10, 4), QPoint(6, 8)}));
  return QIcon(pixmap);
}

}  // namespace

QString ShortDateFormat() { return QStringLiteral("dd/MM/yyyy"); }

QString LongDateFormat() { return QStringLiteral("d MMMM yyyy"); }

TDateTime DateTimeFromDate(const QDate& date) { return TDateTime(kDayZero.daysTo(date)); }

QDate DateFromDateTime(TDateTime value) {
  return kDayZero.addDays(static_cast<qint64>(std::floor(value)));
}

int CompleteYear(int year, TCentryUpdateMode mode, int upYear) {
  if (year >= 100) return year;
  switch (mode) {
    case cumUp: return year + 2000;
    case cumDown: return year + 1900;
    case cumCustom: break;
  }
  return year + (year < upYear ? 2000 : 1900);
}

// ---------------------------------------------------------------------------------------------

TDateButton::TDateButton(QWidget* owner)
    : QToolButton(owner), FEdit(dynamic_cast<TNCustomDateEdit*>(owner)) {
  if (!FEdit) throw Exception("Invalid owner of \"TDateButton\"");
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  static const QIcon kGlyph = DropDownGlyph();
  setIcon(kGlyph);
  setIconSize(QSize(12, 12));
  connect(this, &QToolButton::clicked, this, [this] {
    if (FEdit->isEnabled() && FEdit->focusPolicy() != Qt::NoFocus) FEdit->setFocus();
    FEdit->DropDown();
  });
  show();
}

// ---------------------------------------------------------------------------------------------

TNCustomDateEdit::TNCustomDateEdit(QWidget* parent) : QLineEdit(parent) {
  FButton = new TDateButton(this);
  // Day and month of one or two digits, a year of two or four; blanks show as spaces.
  setInputMask(QStringLiteral("09/09/9900; "));
}

TDateTime TNCustomDateEdit::Date() const {
  const std::optional<TDayMonthYear> parts = ParseShortDate(displayText());
  if (!parts) return 0;
  const QDate date(CompleteYear(parts->Year, FUpdateMode, FUpYear), parts->Month, parts->Day);
  return date.isValid() ? DateTimeFromDate(date) : 0;
}

void TNCustomDateEdit::SetDate(TDateTime value) {
  setText(value == 0 ? QString() : DateFromDateTime(value).toString(ShortDateFormat()));
}

bool TNCustomDateEdit::IsEmpty() const { return displayText() == kEmptyText; }

bool TNCustomDateEdit::IsValid() const { return IsEmpty() || Date() != 0; }

void TNCustomDateEdit::InvalidDateError() { throw Exception("Некорректно введена дата"); }

void TNCustomDateEdit::ValidateEdit() {
  FError = !IsEmpty() && !hasAcceptableInput();
  if (FError) InvalidDateError();
  if (!IsValid()) {
    setCursorPosition(0);
    if (isEnabled() && isVisible()) setFocus();
    InvalidDateError();
  }
  setModified(false);
  // Shows a two-digit year as the full year the century rule gives.
  if (!IsEmpty()) SetDate(Date());
}

void TNCustomDateEdit::DropDown() {
  if (isReadOnly()) return;
  (new TCalPopForm(*this))->Popup();
}

void TNCustomDateEdit::SetShortCut(QKeyCombination key) {
  FShortCut = IsNoKey(key) && !FShortCutAssigned ? DefaultShortCut : key;
  FShortCutAssigned = true;
}

void TNCustomDateEdit::keyPressEvent(QKeyEvent* event) {
  if (PressedKey(*event) == FShortCut) {
    FButton->click();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TNCustomDateEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceEditButton(*this, *FButton);
}

void TNCustomDateEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Focus that goes to the calendar or to another window has not left the edit.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
    return;
  try {
    ValidateEdit();
  } catch (const Exception& e) {
    // Reported once the focus change is over; the user then corrects the date.
    const QString message = QString::fromUtf8(e.what());
    QTimer::singleShot(0, this, [this, message] {
      QMessageBox::critical(window(), QString(), message);
      setFocus();
    });
  }
}
