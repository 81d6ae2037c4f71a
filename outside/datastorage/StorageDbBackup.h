// What backups and packages share: the temporary file a copy is written to beside its target
// and renamed over it when whole, and the copy of a table's rows between two connections.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "outside/datastorage/StorageDbSchema.h"
#include "platform/win32/FileIo.h"

namespace storagedb {

// Lets the disk take what is written into a file while more is being written: a thread of its own
// asks the system every few milliseconds to start writing what the file holds so far, so that a
// final fsync has little left to wait for. Only a hint: that fsync reports what the disk refused.
class TWritebackMeanwhile {
 public:
  explicit TWritebackMeanwhile(int file);
  ~TWritebackMeanwhile();
  TWritebackMeanwhile(const TWritebackMeanwhile&) = delete;
  TWritebackMeanwhile& operator=(const TWritebackMeanwhile&) = delete;

 private:
  void Run();
  int FFile;
  std::mutex FLock;
  std::condition_variable FStop;
  bool FStopping = false;
  std::thread FThread;  // last made: it works on the members above
};

// A backup or package being written: "<file>.<uuid>.tmp" beside its target, locked (flock)
// while it is written, so that a later cleaner removes only what a killed writer left. It is
// renamed over the target when whole, and read back there as a reader would read it, and removed,
// with SQLite's journal files, otherwise.
class TTemporaryTarget {
 public:
  explicit TTemporaryTarget(const QString& file);
  // Removed while still locked: the lock goes with the descriptor after that.
  ~TTemporaryTarget();
  TTemporaryTarget(const TTemporaryTarget&) = delete;
  TTemporaryTarget& operator=(const TTemporaryTarget&) = delete;

  const QString& Name() const { return FName; }
  // From now on the disk takes what is written while the rest is still being made
  // (TWritebackMeanwhile).
  void WriteBackMeanwhile() {
    if (!FWriteback) FWriteback.emplace(FLock.Get());
  }
  // Replaces the target by the file written, once the target is free (RefuseOccupiedTarget),
  // and reads it back there, raising unless its tables hold the rows that were written.
  void Finish();
  // Keeps the file written under `name`, flushed, in place of the target; gives its descriptor,
  // still locked.
  TFileDescriptor Keep(const QString& name);

 private:
  // Waits until the disk holds the file written, raising, naming it `name`, where it refuses.
  void Flush(const QString& name);

  QString FTarget;
  QString FName;
  TFileDescriptor FLock;
  std::optional<TWritebackMeanwhile> FWriteback;  // ended before the descriptor goes
  bool FDone = false;
};

// An SQLite file written only to be renamed when whole: no journal, no waiting for the disk
// before the end (the rename follows a flush).
void PrepareScratchFile(const QSqlDatabase& db);

// Refuses a copy of `db` (a backup, a package) because the database holds a row that breaks a
// rule: names the database, the row and what the user can do. `refused` tells what became of the
// copy's file, `again` the copy to make once the row is mended ("back up again").
[[noreturn]] void RefuseBrokenRow(const QSqlDatabase& db, const TBrokenRow& row,
                                  const QString& refused, const QString& again);

// Copies the rows of one table; `where` restricts them (with its bound values).
// `selected` reads other expressions into the same columns.
void CopyRows(const QSqlDatabase& from, const QSqlDatabase& to, const TTableColumns& table,
              const QString& where = {}, const QVariantList& bound = {},
              const char* selected = nullptr);

}  // namespace storagedb
