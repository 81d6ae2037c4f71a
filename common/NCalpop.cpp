#include "common/NCalpop.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "common/NDateEdit.h"

namespace {

const char* const kDayNames[7] = {"Sn", "Mn", "Ts", "Wd", "Th", "Fr", "St"};

void DrawTriangle(QPainter& painter, const QRect& box, bool pointsLeft) {
  const QPoint c = box.center();
  const int tip = pointsLeft ? -3 : 3;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawPolygon(QPolygon({QPoint(c.x() + tip, c.y()), QPoint(c.x() - tip, c.y() - 4),
                                QPoint(c.x() - tip, c.y() + 4)}));
}

// A sunken (or raised) rectangle: dark on the top and left, light on the bottom and right.
void DrawBevel(QPainter& painter, const QRect& r, bool sunken) {
  const QColor topLeft = sunken ? Qt::gray : Qt::white;
  const QColor bottomRight = sunken ? Qt::white : Qt::gray;
  painter.setPen(topLeft);
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(bottomRight);
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TCalPopForm::TCalPopForm(TNCustomDateEdit& edit)
    : QWidget(&edit, Qt::Popup | Qt::FramelessWindowHint), FEdit(edit) {
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(edit.font());
  const QFontMetrics metrics(font());
  FX = int(std::lround(metrics.averageCharWidth() * 1.6));
  FY = int(std::lround(metrics.height() * 4.0 / 3.0));
  setFixedSize(21 * FX + 8, 8 * FY + 4);
  const TDateTime date = edit.Date();
  FDate = date != 0 ? DateFromDateTime(date) : QDate::currentDate();
  BuildGrid();
}

void TCalPopForm::Popup() {
  const QRect screen = FEdit.screen()->geometry();
  const QPoint topLeft = FEdit.mapToGlobal(QPoint(0, 0));
  int left = topLeft.x() + 1;
  if (left + width() > screen.right()) left = screen.right() - width() - 1;
  int top = topLeft.y() + FEdit.height() + 1;
  if (top + height() > screen.bottom()) top = topLeft.y() - height();
  move(left, top);
  show();
}

void TCalPopForm::BuildGrid() {
  FCells.fill(0);
  const int offset = QDate(FDate.year(), FDate.month(), 1).dayOfWeek() % 7;  // Sunday is 0
  for (int day = 1; day <= DaysInMonth(FDate.year(), FDate.month()); ++day)
    FCells[offset + day - 1] = day;
}

void TCalPopForm::MoveTo(const QDate& date) {
  if (!date.isValid()) return;
  const bool otherMonth = date.year() != FDate.year() || date.month() != FDate.month();
  FDate = date;
  if (otherMonth) BuildGrid();
  update();
}

// Back by the length of the month before, forward by the length of the current one.
void TCalPopForm::PreviousMonth() {
  const int year = FDate.year();
  const int month = FDate.month();
  MoveBy(-(month == 1 ? DaysInMonth(year - 1, 12) : DaysInMonth(year, month - 1)));
}

void TCalPopForm::NextMonth() { MoveBy(DaysInMonth(FDate.year(), FDate.month())); }

void TCalPopForm::Accept() {
  FEdit.SetDate(DateTimeFromDate(FDate));
  close();
}

QRect TCalPopForm::CellRect(int cell) const {
  const int row = (cell - 1) / 7 + 1;
  const int column = cell - 7 * (row - 1);
  return QRect(4 + (column - 1) * 3 * FX, (row + 1) * FY + 2, 3 * FX, FY);
}

int TCalPopForm::CellAt(const QPoint& point) const {
  for (int cell = 1; cell <= CellCount; ++cell)
    if (CellRect(cell).contains(point)) return cell;
  return 0;
}

QRect TCalPopForm::PrevMonthBox() const { return QRect(QPoint(4, 2), QPoint(20, 18)); }

QRect TCalPopForm::NextMonthBox() const {
  return QRect(QPoint(21 * FX - 12, 2), QPoint(21 * FX + 4, 18));
}

void TCalPopForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  DrawBevel(painter, rect().adjusted(0, 0, -1, -1), false);

  // The navigation boxes and the title: the current date in the long format, bold.
  for (const bool previous : {true, false}) {
    const QRect box = previous ? PrevMonthBox() : NextMonthBox();
    DrawBevel(painter, box, false);
    DrawTriangle(painter, box, previous);
  }
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  painter.save();
  const QRect title(20, 0, width() - 40, FY);
  painter.setClipRect(title);
  painter.drawText(title, Qt::AlignCenter, QLocale().toString(FDate, LongDateFormat()));
  painter.restore();

  // The day names, Sunday in red, over a sunken line.
  painter.setFont(font());
  for (int column = 0; column < 7; ++column) {
    painter.setPen(column == 0 ? Qt::red : Qt::black);
    painter.drawText(QRect(4 + column * 3 * FX, FY + 2, 3 * FX, FY), Qt::AlignCenter,
                     QString::fromLatin1(kDayNames[column]));
  }
  DrawBevel(painter, QRect(4, 2 * FY, 21 * FX, 1), true);

  // The day grid, the current day bold in a sunken frame.
  for (int cell = 1; cell <= CellCount; ++cell) {
    const int day = CellDay(cell);
    if (!day) continue;
    const QRect r = CellRect(cell);
    const bool current = day == FDate.day();
    painter.setFont(current ? bold : font());
    painter.setPen((cell - 1) % 7 == 0 ? Qt::red : Qt::black);
    painter.drawText(r, Qt::AlignCenter, QString::number(day));
    if (current) DrawBevel(painter, r.adjusted(0, 0, -1, -1), true);
  }
}

void TCalPopForm::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) return;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: Accept(); break;
    case Qt::Key_Escape: close(); break;
    case Qt::Key_PageUp: PreviousMonth(); break;
    case Qt::Key_PageDown: NextMonth(); break;
    // A year step keeps day and month; 29 February becomes 28 February.
    case Qt::Key_Home: MoveTo(FDate.addYears(1)); break;
    case Qt::Key_End: MoveTo(FDate.addYears(-1)); break;
    case Qt::Key_Left: MoveBy(-1); break;
    case Qt::Key_Right: MoveBy(1); break;
    case Qt::Key_Up: MoveBy(-7); break;
    case Qt::Key_Down: MoveBy(7); break;
    default: return;
  }
  event->accept();
}

void TCalPopForm::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (PrevMonthBox().contains(point)) {
    PreviousMonth();
  } else if (NextMonthBox().contains(point)) {
    NextMonth();
  } else if (const int cell = CellAt(point); cell && CellDay(cell)) {
    FDragging = true;
    MoveTo(QDate(FDate.year(), FDate.month(), CellDay(cell)));
  } else {
    // Outside the calendar a press closes it, as any pop-up.
    QWidget::mousePressEvent(event);
  }
}

void TCalPopForm::mouseMoveEvent(QMouseEvent* event) {
  if (!FDragging) return;
  if (const int cell = CellAt(event->position().toPoint()); cell && CellDay(cell))
    MoveTo(QDate(FDate.year(), FDate.month(), CellDay(cell)));
}

void TCalPopForm::mouseReleaseEvent(QMouseEvent*) {
  if (!FDragging) return;
  FDragging = false;
  Accept();
}
