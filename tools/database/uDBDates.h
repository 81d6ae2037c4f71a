// Dates of the database server: days since 30 December 1899 with the time of day as the
// fraction, in local time.
#pragma once

#include <QDateTime>

#include "common/ssStrProcs.h"

inline QDateTime DateTimeToQt(TDateTime value) {
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
  return base.addMSecs(static_cast<qint64>(value * 86400000.0 + (value < 0 ? -0.5 : 0.5)));
}

inline TDateTime QtToDateTime(const QDateTime& value) {
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
  return static_cast<double>(base.msecsTo(value)) / 86400000.0;
}

inline TDateTime DateTimeNow() { return QtToDateTime(QDateTime::currentDateTime()); }
