/*
 * Today as an OLE date: whole days counted from 30 December 1899, so that day itself gives 0.
 */
#include "tools/database/uDBVariants.h"

#include <QDate>

DATE DateOfToday() { return static_cast<DATE>(QDate(1899, 12, 30).daysTo(QDate::currentDate())); }
