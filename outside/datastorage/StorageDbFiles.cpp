#include "outside/datastorage/StorageDbFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "outside/datastorage/StorageDbBackup.h"
#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

namespace {

// Where SQLite's unix VFS places its locks in a database file.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kReservedByte = kPendingByte + 1;
constexpr off_t kLockBytes = 2 + 510;  // PENDING, RESERVED and the SHARED bytes

// How long a reader waits for a session to finish getting into or out of the file, and how
// often it looks again meanwhile.
constexpr std::chrono::milliseconds kLookAgain{10};

QByteArray Encoded(const QString& file) { return QFile::encodeName(file); }

TFileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

QString KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("no regular file");
}

// Whether an SQLite file keeps its changes in a write-ahead log (byte 18 of its header is 2).
bool IsWalFile(const QString& file) { return FirstBytes(file, 19).mid(18) == QByteArray(1, '\2'); }

// Whether a connection can read the file now; false for what passes once a session is fully
// into or out of the file (it holds a lock, rebuilds the log's index, or a hot journal waits for
// the writer that finds it).
bool ReadableNow(const QSqlDatabase& db) {
  sqlite3* const handle = SqliteHandle(db);
  if (sqlite3_exec(handle, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
      SQLITE_OK)
    return true;
  switch (sqlite3_extended_errcode(handle) & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY: return false;
    default: return true;  // damage: the checks name it
  }
}

}  // namespace

std::optional<struct stat> LinkStatus(const QString& file) {
  struct stat status {};
  if (::lstat(Encoded(file).constData(), &status) != 0) return std::nullopt;
  return status;
}

std::int64_t SizeOf(const QString& file) {
  const std::optional<struct stat> status = LinkStatus(file);
  return status ? std::int64_t(status->st_size) : -1;
}

QByteArray FirstBytes(const QString& file, qsizetype count) {
  const TOwnDescriptor in(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (!in.Valid() || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  QByteArray bytes(count, '\0');
  bytes.truncate(qsizetype(ReadFully(in.Get(), bytes.data(), std::size_t(count), 0).done));
  return bytes;
}

int CopyBytes(const QString& source, int target, bool sync,
              const std::function<void(std::int64_t done)>& step) {
  const TOwnDescriptor from(source, O_RDONLY | O_CLOEXEC);
  if (from.HeldBySession()) FailHeldBySession(source);
  struct stat status {};
  if (!from.Valid()) return from.Error();
  if (::fstat(from.Get(), &status) != 0) return errno;
  const auto stepped = [&](std::int64_t done) {
    if (step) step(done);
    return true;
  };
  if (const int error = CopyFileData(from.Get(), target, status.st_size, 1 << 20, stepped).error)
    return error;
  return sync && ::fsync(target) != 0 ? errno : 0;
}

int CopyFileTo(const QString& source, const QString& target, bool sync) {
  const TFileDescriptor to(
      ::open(Encoded(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return to.Valid() ? CopyBytes(source, to.Get(), sync) : errno;
}

void CopyFileInto(const QString& source, const QString& target, bool sync) {
  if (const int error = CopyFileTo(source, target, sync))
    Fail(QStringLiteral("Cannot copy %1 to %2: %3")
             .arg(QuoteFile(source), QuoteFile(target), SystemReason(error)));
}

int NewFileRefusal(const QString& file) {
  const QString probe =
      file + QStringLiteral(".%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128));
  const TFileDescriptor made(
      ::open(Encoded(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!made.Valid()) return errno;
  ::unlink(Encoded(probe).constData());
  return 0;
}

[[noreturn]] void FailToWriteBeside(const QString& file, int error) {
  if (error == EACCES || error == EPERM || error == EROFS)
    Fail(QStringLiteral("Cannot write into the folder %1: %2")
             .arg(QuoteFile(QFileInfo(file).absolutePath()), SystemReason(error)));
  Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(file), SystemReason(error)));
}

void SyncFolderOf(const QString& file) {
  const TFileDescriptor folder(::open(Encoded(QFileInfo(file).absolutePath()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
}

TOwnDescriptor::TOwnDescriptor(const QString& file, int flags)
    : FName(file), FFile(GateOpen(Encoded(file).toStdString(), flags, 0, THeldFile::Refuse)) {}

void TOwnDescriptor::Check() const {
  if (HeldBySession()) FailHeldBySession(FName);
  if (!Valid())
    Fail(QStringLiteral("Cannot open %1: %2").arg(QuoteFile(FName), SystemReason(Error())));
}

bool HeldBySession(const QString& file) { return ::HeldBySession(Encoded(file).toStdString()); }

[[noreturn]] void FailHeldBySession(const QString& file) {
  Fail(QStringLiteral("%1 is a database that this program has open").arg(QuoteFile(file)));
}

QString SqlitePath(const QString& file) {
  const QFileInfo info(file);
  return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

void RefuseIrregularCompanions(const QString& file, const QString& where) {
  for (const char* companion : kCompanions) {
    const QString path = file + QLatin1String(companion);
    if (const std::optional<struct stat> status = LinkStatus(path);
        status && !S_ISREG(status->st_mode))
      Fail(QStringLiteral("The %1 cannot be opened: %2 beside it is %3, which SQLite cannot keep "
                          "there; it was left as it is")
               .arg(where, QuoteFile(path), KindOf(status->st_mode)));
  }
}

void RefuseOccupiedTarget(const QString& file) {
  const std::optional<struct stat> target = LinkStatus(file);
  // A link is replaced itself, never the file it leads to.
  const bool regular = target && S_ISREG(target->st_mode);
  for (const char* companion : kCompanions) {
    const QString path = file + QLatin1String(companion);
    const std::optional<struct stat> status = LinkStatus(path);
    if (!status) continue;
    // An empty journal holds no change: SQLite reads nothing from it.
    if (std::strcmp(companion, "-journal") == 0 && S_ISREG(status->st_mode) && status->st_size == 0)
      continue;
    const QString refusal =
        QStringLiteral("the file %1 lies beside it, which SQLite would read with the new file")
            .arg(QuoteFile(path));
    // A log or its index that a session which ended without closing the file left: the next
    // session of the file takes the log in and removes both as it closes.
    if (std::strcmp(companion, "-journal") != 0 && regular && !HeldBySession(file) &&
        TSqliteFileLock(file).TryExclusive())
      Fail(QStringLiteral("%1; a session of %2 ended without closing it. Opening %2 once as the "
                          "database in this program takes in what it holds and clears it; if "
                          "%2 is no database of this program, move %3 away")
               .arg(refusal, QuoteFile(file), QuoteFile(path)));
    Fail(QStringLiteral("%1; if no program uses %2 as a database, move %3 away")
             .arg(refusal, QuoteFile(file), QuoteFile(path)));
  }
  if (!regular) return;
  TSqliteFileLock lock(file);
  if (!lock.TryExclusive())
    Fail(QStringLiteral("%1 is in use as a database by another program").arg(QuoteFile(file)));
}

bool HasHotJournalFile(const QString& file) {
  const QByteArray first = FirstBytes(file + QLatin1String("-journal"), 1);
  return !first.isEmpty() && first[0] != '\0';
}

TSqliteFileLock::TSqliteFileLock(const QString& file)
    : FName(file), FFile(std::make_unique<TOwnDescriptor>(file, O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
  FWritable = FFile->Valid();
  if (!FWritable && !FFile->HeldBySession())
    FFile = std::make_unique<TOwnDescriptor>(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  FFile->Check();
}

bool TSqliteFileLock::TryExclusive() { return Take(FWritable ? F_WRLCK : F_RDLCK); }

void TSqliteFileLock::Share() { Take(F_RDLCK); }

bool TSqliteFileLock::Take(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = kLockBytes;
  if (::fcntl(FFile->Get(), F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;  // another session holds one
  Fail(QStringLiteral("Cannot lock %1: %2").arg(QuoteFile(FName), SystemReason(errno)));
}

bool TSqliteFileLock::WriterAtWork() const {
  const auto held = [&](short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(FFile->Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  };
  // A lock of any kind on RESERVED; none that keeps readers off the SHARED bytes.
  return held(F_WRLCK, kReservedByte, 1) && !held(F_RDLCK, kReservedByte + 1, kLockBytes - 2);
}

TFileConnection::TFileConnection(const QString& file, bool readOnly)
    : FName(UniqueConnectionName("file")) {
  if (!readOnly) {
    Open(file, QString());
    return;
  }
  const QString path = SqlitePath(file);
  const QString label = QuoteFile(file);
  RefuseIrregularCompanions(path, QStringLiteral("file %1").arg(label));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (!TryReading(path, label)) {
    if (std::chrono::steady_clock::now() > until)
      Fail(QStringLiteral("The file %1 is kept busy by another program; try again later")
               .arg(label));
    std::this_thread::sleep_for(kLookAgain);
  }
}

TFileConnection::~TFileConnection() { DropConnection(FName); }

void TFileConnection::Open(const QString& file, const QString& parameters) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
  if (parameters.isEmpty()) {
    db.setDatabaseName(file);
  } else {
    db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + QLatin1Char('?') +
                       parameters);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;"
                                        "QSQLITE_BUSY_TIMEOUT=%1")
                             .arg(kBusyTimeoutMs));
  }
  if (!db.open()) {
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(FName);
    Fail(QStringLiteral("Cannot open %1").arg(QuoteFile(file)));
  }
}

bool TFileConnection::TryReading(const QString& file, const QString& label) {
  const QString log = file + QLatin1String("-wal");
  const auto indexed = [&] { return LinkStatus(file + QLatin1String("-shm")).has_value(); };
  auto lock = std::make_unique<TSqliteFileLock>(file);
  if (lock->TryExclusive()) {
    // No session is in the file, and none gets in while the lock is held.
    if (HasHotJournalFile(file))
      throw EHotJournal(
          Text(QStringLiteral("The file %1 cannot be read: the file %2 beside it holds a change "
                              "to it that was cut off midway; if it does not belong to the file, "
                              "move it away")
                   .arg(label, QuoteFile(file + QLatin1String("-journal")))));
    if (SizeOf(log) <= 0) {
      // The file holds everything: read alone, as it stands. Without a log, a writer changes it
      // only once no reader holds a SHARED lock: other readers may come in. In WAL mode a session
      // that came in could write its log back into the file, so the file is kept alone.
      if (!IsWalFile(file)) lock->Share();
      Open(file, QStringLiteral("mode=ro&immutable=1"));
      FLock = std::move(lock);
      return true;
    }
    if (!indexed() && lock->Writable()) {
      // A log that a session left without its index: read through it by a connection that keeps
      // every other session out while it lives (SQLite's exclusive locking mode, which keeps the
      // log's index in the connection's memory), nothing copied, made or written beside the
      // file. The lock taken here goes first: it would keep that connection out too.
      lock.reset();
      Open(file, QString());
      sqlite3* const handle = SqliteHandle(Db());
      sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      if (sqlite3_exec(handle, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr) ==
              SQLITE_OK &&
          ReadableNow(Db()))
        return true;
      DropConnection(FName);
      return false;
    }
    if (!indexed()) {
      // The same where the file may not be written (SQLite's exclusive lock needs it): a copy of
      // both gets an index of its own.
      FCopy = std::make_unique<TTemporaryTarget>(file);
      CopyFileInto(file, FCopy->Name());
      CopyFileInto(log, FCopy->Name() + QLatin1String("-wal"));
      Open(FCopy->Name(), QString());
      return true;
    }
    // A killed session's log and its index: read as sessions read them.
  }
  lock.reset();
  // SQLite reads through a log beside the file whatever its header says.
  const bool wal = IsWalFile(file) || LinkStatus(log);
  // A session that is getting into or out of a file in WAL mode has its log or index only.
  if (wal && (!LinkStatus(log) || !indexed())) return false;
  Open(file, wal ? QStringLiteral("mode=ro&readonly_shm=1") : QStringLiteral("mode=ro"));
  if (ReadableNow(Db())) return true;
  DropConnection(FName);
  return false;
}

}  // namespace storagedb

using namespace storagedb;

TStorageDb::TFileInUse::TFileInUse(const QString& file, const std::function<void()>& check) {
  bool checked = false;
  if (!LinkStatus(file)) {
    // A new database: checked (nothing may lie beside it that SQLite would take for its own), then
    // made, so that it has an identity from the first.
    check();
    const TGateFile made = GateOpen(Encoded(file).toStdString(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0644);
    checked = made.Valid();
    if (!checked && made.Error() != EEXIST)
      Fail(
          QStringLiteral("Cannot open the database %1: %2").arg(QuoteFile(file), OpenReason(file)));
  }
  // SQLite follows a link to the file it leads to; later sessions open the name the first did.
  FHold = std::make_unique<TFileHold>(
      Encoded(SqlitePath(file)).toStdString(),
      [&] {
        if (!checked) check();
      },
      std::chrono::milliseconds(kBusyTimeoutMs),
      [&] {
        Fail(QStringLiteral("The database %1 is being read by another part of this program; "
                            "open it once that is done")
                 .arg(QuoteFile(file)));
      });
  struct stat status {};
  const QString first = SqliteName();
  if (::stat(Encoded(first).constData(), &status) != 0 || IdentityOf(status) != Identity())
    Fail(QStringLiteral("The database %1 is open in this program as %2, a name that no longer "
                        "leads to it (it was renamed or removed meanwhile); close it there first")
             .arg(QuoteFile(file), QuoteFile(first)));
}

namespace {

// The name the file `identity` has now, as the system tells it for a descriptor of it that the
// process holds (SQLite's); none where it has none left or none is open.
std::optional<QString> PresentNameOf(const TFileIdentity& identity) {
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  for (const QString& entry : descriptors.entryList(QDir::AllEntries | QDir::System)) {
    const QByteArray path = Encoded(descriptors.filePath(entry));
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || IdentityOf(status) != identity) continue;
    if (status.st_nlink == 0) return std::nullopt;
    char name[PATH_MAX];
    const ssize_t length = ::readlink(path.constData(), name, sizeof name);
    if (length > 0 && std::size_t(length) < sizeof name)
      return QFile::decodeName(QByteArray(name, qsizetype(length)));
  }
  return std::nullopt;
}

}  // namespace

bool TStorageDb::FileStillNamed() const {
  if (FEngine != TEngine::SQLite || !FFileInUse) return true;
  // The name SQLite opened, which may be another session's: its log lies beside that name.
  struct stat status {};
  return ::stat(Encoded(FFileInUse->SqliteName()).constData(), &status) == 0 &&
         IdentityOf(status) == FFileInUse->Identity();
}

void TStorageDb::FailFileNoLongerNamed() const {
  const QString opened = FFileInUse->SqliteName();
  const QString since = QStringLiteral(
      "The database %1 is no longer the file this program opened under that name: another "
      "program %2 while it was open. This change was not saved; %3.");
  if (const std::optional<QString> now = PresentNameOf(FFileInUse->Identity()))
    Fail(since.arg(QuoteFile(opened), QStringLiteral("renamed it %1").arg(QuoteFile(*now)),
                   QStringLiteral("what was saved before is in %1. Open %1 as the database, or "
                                  "give it back its name, and save again")
                       .arg(QuoteFile(*now))));
  Fail(since.arg(QuoteFile(opened), QStringLiteral("moved, deleted or replaced it"),
                 QStringLiteral("open the database where it lies now and save again")));
}
