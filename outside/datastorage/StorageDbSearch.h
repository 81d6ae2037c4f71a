// The SQL functions a search calls on SQLite, added to each of the store's connections:
// ks_fold(text), a text folded as the search folds names without case, and
// ks_contains(data, needle), whether a blob holds the needle.
#pragma once

#include <QSqlDatabase>

namespace storagedb {

void AddFoldFunction(const QSqlDatabase& db);
void AddContainsFunction(const QSqlDatabase& db);

}  // namespace storagedb
