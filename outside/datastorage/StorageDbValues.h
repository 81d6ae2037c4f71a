// Profile values between TProfileValue and the rows of the profiles table.
#pragma once

#include <QVariant>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

// The value of a row whose value_type, value_text and value_num are the columns from `column` on.
TProfileValue ProfileValueFrom(const TQuery& query, int column);

// What the row of a value binds as its value_text and value_num.
QVariant RowText(const TProfileValue& value);
QVariant RowNumber(const TProfileValue& value);

}  // namespace storagedb
