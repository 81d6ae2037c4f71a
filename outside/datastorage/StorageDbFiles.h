// An SQLite file as the store's checks reach it while other programs' sessions may use it: the
// locks every session honours, the files SQLite keeps beside it (-journal, -wal, -shm), a
// connection of its own, and the undo of a change that a writer left cut off midway. Also the
// files that sessions of this process hold, and the store's own descriptors of files.
#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "outside/datastorage/StorageDb.h"
#include "platform/win32/FileGate.h"
#include "platform/win32/FileIo.h"

namespace storagedb {

using ::TFileIdentity;

// A descriptor of the store's own (not SQLite's) of an existing file, opened by path through the
// process's file gate as open(2) opens it (O_NOFOLLOW honoured). SQLite's locks are POSIX record
// locks, which the close of any descriptor of a file in the process drops: a file that a session
// of this process holds is never opened so (HeldBySession), and no session of this process comes
// into a file while such a descriptor of it is open. Closed with the object.
class TOwnDescriptor {
 public:
  TOwnDescriptor(const QString& file, int flags);

  bool Valid() const { return FFile.Valid(); }
  int Get() const { return FFile.Get(); }
  // Why the file is not open: the errno value of the failed call; 0 when it is open or held.
  int Error() const { return FFile.Held() ? 0 : FFile.Error(); }
  bool HeldBySession() const { return FFile.Held(); }
  // Raises, naming the file, unless it is open.
  void Check() const;

 private:
  QString FName;
  TGateFile FFile;
};

// Whether a session of this process holds `file` (whatever path reaches it), found without
// opening it.
bool HeldBySession(const QString& file);
// The refusal of a file that a session of this process holds as its database.
[[noreturn]] void FailHeldBySession(const QString& file);

// A hot journal found where a reader needs the file whole: a change cut off midway, which only the
// open of the database undoes.
class EHotJournal : public EStorageError {
 public:
  using EStorageError::EStorageError;
};

// The status of a path itself, a link not followed; none where there is nothing.
std::optional<struct stat> LinkStatus(const QString& file);
// A file's size; -1 where there is none.
std::int64_t SizeOf(const QString& file);
// The first bytes of a regular file, read without following a link or waiting on a FIFO.
QByteArray FirstBytes(const QString& file, qsizetype count);
// Copies the bytes of the file `source` into `target` at the same offsets and gives it their
// size; `sync` waits until the disk holds them, `step` hears the bytes done after each block.
// Gives the errno value that stopped it, or 0.
int CopyBytes(const QString& source, int target, bool sync,
              const std::function<void(std::int64_t done)>& step = {});
// Copies the bytes of `source` into `target`, made or emptied first; gives the errno value that
// stopped it, or 0.
int CopyFileTo(const QString& source, const QString& target, bool sync = false);
// The same, raising when the copy fails.
void CopyFileInto(const QString& source, const QString& target, bool sync = false);
// Flushes the folder that holds `file`, so that the names it holds last.
void SyncFolderOf(const QString& file);
// Why the folder of `file` takes no new file beside it, as an errno value; 0 where it takes one
// (a temporary file of `file`'s is made and removed to learn it).
int NewFileRefusal(const QString& file);
// Refuses, naming the folder, a file that cannot be made beside `file` for the errno value
// `error`, and any other failure naming `file`.
[[noreturn]] void FailToWriteBeside(const QString& file, int error);

class TTemporaryTarget;

// What SQLite keeps beside a database file, after its name: its journal, log and log index.
inline constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

// The path SQLite opens for `file`: it follows a symbolic link, and keeps its journal, log and
// log index beside the file linked to.
QString SqlitePath(const QString& file);

// Refuses, naming it, a journal, log or log index beside an SQLite file that is no regular file
// (a FIFO, a device, a folder, a link): SQLite would block on it, read a device without end or
// make a new file beside it. `where` names the file as messages name it.
void RefuseIrregularCompanions(const QString& file, const QString& where);

// Refuses, naming what stands in the way, to replace `file` by a backup or package: a journal
// that is not empty, a log or log index beside it (of any kind), which SQLite would read with the
// new file (a log that a session which ended without closing the file left is said to go with the
// file's next session), or a session of this process or of another program that holds it.
void RefuseOccupiedTarget(const QString& file);

// Whether the journal beside an SQLite file holds a change that SQLite would roll back, were no
// writer at work: it is there and begins with a byte other than 0.
bool HasHotJournalFile(const QString& file);

// SQLite's locks on a database file, as its unix VFS places them (from the byte at 0x40000000:
// PENDING, RESERVED, then 510 SHARED bytes), taken as open file description locks: the sessions
// of other processes and SQLite's own connections in this process honour them, and the close of
// another descriptor of the file does not drop them. Released with the object.
class TSqliteFileLock {
 public:
  explicit TSqliteFileLock(const QString& file);
  TSqliteFileLock(const TSqliteFileLock&) = delete;
  TSqliteFileLock& operator=(const TSqliteFileLock&) = delete;
  // All of them, without waiting: false while any session is in the file (or is let in). Where
  // the file may only be read, the SHARED bytes are taken shared: no writer changes the file then.
  bool TryExclusive();
  // Turns the locks taken into shared ones: other readers may come in, no writer.
  void Share();
  // Whether a writer is at work in the file, whose journal is its own: a session holds the
  // RESERVED lock, and no program holds the file alone (as a writer committing does, or an open
  // undoing a change).
  bool WriterAtWork() const;
  // The file itself, open for writing where it may be written.
  int Descriptor() const { return FFile->Get(); }
  bool Writable() const { return FWritable; }

 private:
  bool Take(short type);

  QString FName;
  std::unique_ptr<TOwnDescriptor> FFile;
  bool FWritable = false;
};

// A connection of its own to an SQLite file (a backup, a package, a database being checked),
// closed with the object. One that reads (`readOnly`) leaves the file and what lies beside it
// byte for byte as they were, and reads under the locks every session honours: where sessions
// use the file, through its log as they do (the -shm opened read-only); where none does, the file
// alone under a lock of its own that keeps every writer out (and, in WAL mode, every session), or,
// where a log lies beside it without its index, through that log by a connection in SQLite's
// exclusive locking mode, which keeps every session out while it lives and the log's index in its
// own memory (a copy of both where the file may not be written). It waits while a session is
// half-way into or out of the file, and refuses a hot journal, naming it (EHotJournal).
class TFileConnection {
 public:
  TFileConnection(const QString& file, bool readOnly);
  ~TFileConnection();
  TFileConnection(const TFileConnection&) = delete;
  TFileConnection& operator=(const TFileConnection&) = delete;
  QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

 private:
  // Opens `file` with the URI parameters `parameters` (empty: as a session does).
  void Open(const QString& file, const QString& parameters);
  // Opens a reading connection fitting the file's state; false (nothing open) where a session is
  // half-way into or out of the file, or holds it for a write.
  bool TryReading(const QString& file, const QString& label);

  QString FName;
  std::unique_ptr<TSqliteFileLock> FLock;
  std::unique_ptr<TTemporaryTarget> FCopy;
};

}  // namespace storagedb

// The database file of a session of this process, held at the process's file gate and known by
// its identity: whatever path or link reaches it, the first session to come in checks it (while
// no other session of this process holds it, and no other descriptor of it is open), and later
// ones join, through the name the first one came in by. Sessions of this process check a file one
// at a time.
class TStorageDb::TFileInUse {
 public:
  // Registers `file`, made empty where it is missing; `check` runs first when no session of this
  // process holds it (and may raise, registering nothing).
  TFileInUse(const QString& file, const std::function<void()>& check);
  const storagedb::TFileIdentity& Identity() const { return FHold->Identity(); }
  // The name SQLite is to open: the one the first of the file's sessions came in by.
  QString SqliteName() const { return QFile::decodeName(FHold->FirstName().c_str()); }

 private:
  std::unique_ptr<TFileHold> FHold;
};
