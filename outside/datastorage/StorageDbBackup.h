// What backups and packages share: the temporary file a copy is written to beside its target
// and renamed over it when whole, and the copy of a table's rows between two connections.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <fcntl.h>

#include "outside/datastorage/StorageDbSchema.h"
#include "platform/win32/FileIo.h"

namespace storagedb {

// A backup or package being written: "<file>.<uuid>.tmp" beside its target, locked (flock)
// while it is written, so that a later cleaner removes only what a killed writer left. It is
// renamed over the target when whole and removed, with SQLite's journal files, otherwise.
class TTemporaryTarget {
 public:
  explicit TTemporaryTarget(const QString& file);
  // Removed while still locked: the lock goes with the descriptor after that.
  ~TTemporaryTarget();
  TTemporaryTarget(const TTemporaryTarget&) = delete;
  TTemporaryTarget& operator=(const TTemporaryTarget&) = delete;

  const QString& Name() const { return FName; }
  // Lets the disk take what is written so far while the rest is still being made, so that the
  // final fsync has less left to wait for. Only a hint: Finish reports what the disk refused.
  void StartWriteback() const { ::sync_file_range(FLock.Get(), 0, 0, SYNC_FILE_RANGE_WRITE); }
  void Finish();

 private:
  QString FTarget;
  QString FName;
  TFileDescriptor FLock;
  bool FDone = false;
};

// An SQLite file written only to be renamed when whole: no journal, no waiting for the disk
// before the end (the rename follows a flush).
void PrepareScratchFile(const QSqlDatabase& db);

// Copies the rows of one table; `where` restricts them (with its bound values).
// `selected` reads other expressions into the same columns.
void CopyRows(const QSqlDatabase& from, const QSqlDatabase& to, const TTableColumns& table,
              const QString& where = {}, const QVariantList& bound = {},
              const char* selected = nullptr);

}  // namespace storagedb
