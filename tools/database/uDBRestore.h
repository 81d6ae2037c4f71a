// What the restore commands of both database generations say: a restore replaces the whole
// database by a backup, so it is asked first, No the default, naming the database and the
// backup with its date; and, as after a backup, the user is told when it is done.
#pragma once

#include <QString>

#include <string>

// True when the user answered Yes.
bool ConfirmRestore(const std::u16string& database, const QString& backupFile);
void ReportRestored(const std::u16string& database, const QString& backupFile);
