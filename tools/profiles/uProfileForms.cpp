/*
 * Sets a field's background by whether it takes input, and turns a profile date into the user's
 * short date-and-time text.
 */
#include "tools/profiles/uProfileForms.h"

#include <QDateTime>
#include <QLocale>
#include <QStyle>
#include <QWidget>
#include <cmath>

#include "common/NDateEdit.h"

void SetFieldColor(QWidget* field, bool takesInput) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Base, field->style()->standardPalette().color(
                                       takesInput ? QPalette::Base : QPalette::Button));
  field->setPalette(palette);
}

QString ProfileDateText(TDateTime value) {
  if (value == 0) return {};
  // The day's fraction gives the time: 0.75 is 64800 seconds, 18:00, rounded to whole seconds.
  const double seconds = std::round((value - std::floor(value)) * 86400.0);
  const QDateTime time(DateFromDateTime(value), QTime(0, 0).addSecs(static_cast<int>(seconds)));
  return QLocale().toString(time, QLocale::ShortFormat);
}
