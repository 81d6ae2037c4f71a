#include "outside/datastorage/StorageDbFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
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

// The first bytes of every rollback journal SQLite writes.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// The least size of a journal's first header, as SQLite reads it.
constexpr std::int64_t kLeastJournalHeader = 512;

// How long a reader waits for a session to finish getting into or out of the file, and how
// often it looks again meanwhile.
constexpr std::chrono::milliseconds kLookAgain{10};

QByteArray Encoded(const QString& file) { return QFile::encodeName(file); }

TFileIdentity IdentityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// What the process does with each file that may be a database: how many of its sessions hold it,
// and how many of the store's own descriptors of it are open. One lock guards both; it is
// recursive, since a session's check opens descriptors of its own.
struct TUses {
  int Sessions = 0;
  int Descriptors = 0;
};

std::recursive_mutex& UsesLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::map<TFileIdentity, TUses>& Uses() {
  static std::map<TFileIdentity, TUses> uses;
  return uses;
}

// Forgets a file that nothing of the process uses any more.
void Forget(const TFileIdentity& identity) {
  const auto found = Uses().find(identity);
  if (found != Uses().end() && found->second.Sessions == 0 && found->second.Descriptors == 0)
    Uses().erase(found);
}

// The status of a path itself, a link not followed; nullopt where there is nothing.
std::optional<struct stat> LinkStatus(const QString& file) {
  struct stat status {};
  if (::lstat(Encoded(file).constData(), &status) != 0) return std::nullopt;
  return status;
}

// A file's size; -1 where there is none.
std::int64_t SizeOf(const QString& file) {
  const std::optional<struct stat> status = LinkStatus(file);
  return status ? std::int64_t(status->st_size) : -1;
}

QString KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("no regular file");
}

// The first bytes of a regular file, read without following a link or waiting on a FIFO.
QByteArray FirstBytes(const QString& file, qsizetype count) {
  const TOwnDescriptor in(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (!in.Valid() || ::fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  QByteArray bytes(count, '\0');
  bytes.truncate(qsizetype(ReadFully(in.Get(), bytes.data(), std::size_t(count), 0).done));
  return bytes;
}

// Whether an SQLite file keeps its changes in a write-ahead log (byte 18 of its header is 2).
bool IsWalFile(const QString& file) { return FirstBytes(file, 19).mid(18) == QByteArray(1, '\2'); }

// Copies the bytes of the file `source` into `target` at the same offsets and gives it their
// size; `sync` waits until the disk holds them. Gives the errno value that stopped it, or 0.
int CopyBytes(const QString& source, int target, bool sync) {
  const TOwnDescriptor from(source, O_RDONLY | O_CLOEXEC);
  if (from.HeldBySession()) FailHeldBySession(source);
  struct stat status {};
  if (!from.Valid() || ::fstat(from.Get(), &status) != 0) return errno;
  if (const int error = CopyFileData(from.Get(), target, status.st_size, 1 << 20, {}).error)
    return error;
  return sync && ::fsync(target) != 0 ? errno : 0;
}

// Copies the bytes of `source` into `target`, made or emptied first.
void CopyFileInto(const QString& source, const QString& target, bool sync = false) {
  const TFileDescriptor to(
      ::open(Encoded(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (const int error = to.Valid() ? CopyBytes(source, to.Get(), sync) : errno)
    Fail(QStringLiteral("Cannot copy %1 to %2: %3")
             .arg(QuoteFile(source), QuoteFile(target), SystemReason(error)));
}

// Names for a database file and its journal as they were before their change was undone, beside
// them, that no file holds yet: "<file>.before-undo-<date>-<time>" and the same with "-journal".
QString KeptName(const QString& file) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int serial = 1;; ++serial) {
    const QString name =
        QStringLiteral("%1.before-undo-%2%3")
            .arg(file, stamp, serial == 1 ? QString() : QStringLiteral("-%1").arg(serial));
    if (!LinkStatus(name) && !LinkStatus(name + QLatin1String("-journal"))) return name;
  }
}

// The rolled-back copy takes the place of the file's content: written into the file itself, so
// that whoever waits for its lock finds it whole, and flushed before the journal goes. Cut off
// midway, the file holds pages of both, which the journal, still there, undoes again alike.
void WriteInPlace(const QString& source, int target, const QString& file) {
  if (const int error = CopyBytes(source, target, true))
    Fail(QStringLiteral("Cannot write the database %1: %2")
             .arg(QuoteFile(file), SystemReason(error)));
}

void SyncFolderOf(const QString& file) {
  const TFileDescriptor folder(::open(Encoded(QFileInfo(file).absolutePath()).constData(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
}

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

std::uint32_t BigEndian32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool IsPowerOfTwoWithin(std::uint32_t value, std::uint32_t least, std::uint32_t most) {
  return value >= least && value <= most && (value & (value - 1)) == 0;
}

// What the header of a database file tells of the state it is in (bytes 16 to 99 of its first
// page): its page size, its log mode, its change counter, and its size in pages where the header
// holds it for that counter.
struct TDatabaseHeader {
  explicit TDatabaseHeader(const QByteArray& page) {
    if (page.size() < 100) return;
    const std::uint32_t size = std::uint32_t(static_cast<unsigned char>(page[16])) << 8 |
                               static_cast<unsigned char>(page[17]);
    PageSize = size == 1 ? 65536 : size;
    Logged = page[18] == 2 || page[19] == 2;
    Counter = BigEndian32(page.constData() + 24);
    if (BigEndian32(page.constData() + 92) == Counter) Pages = BigEndian32(page.constData() + 28);
  }
  std::uint32_t PageSize = 0;
  bool Logged = false;  // in WAL mode
  std::uint32_t Counter = 0;
  std::optional<std::uint32_t> Pages;
};

// Reads `size` bytes at `offset` of a file; fewer where it ends.
QByteArray BytesAt(int file, std::int64_t offset, qsizetype size) {
  QByteArray bytes(size, '\0');
  bytes.truncate(qsizetype(ReadFully(file, bytes.data(), std::size_t(size), off_t(offset)).done));
  return bytes;
}

// A rollback journal as SQLite reads it to undo a change: its first header (the page size and
// the database's size before the change), then records of pages as they were, each checked by its
// checksum, in segments of a header each. Reading stops where SQLite's does, and a later image of
// a page takes the place of an earlier one.
class TJournal {
 public:
  // Raises through `refuse` for a journal whose first header SQLite would take for no journal: it
  // would undo nothing, and the change would stay in the file.
  TJournal(int file, std::uint32_t databasePageSize,
           const std::function<void(const QString&)>& refuse)
      : FFile(file) {
    struct stat status {};
    const std::int64_t size = ::fstat(file, &status) == 0 ? status.st_size : 0;
    const QByteArray header = BytesAt(file, 0, 28);
    if (size < kLeastJournalHeader || header.size() < 28)
      refuse(QStringLiteral("it is too short to hold a change"));
    std::uint32_t records = BigEndian32(header.constData() + 8);
    std::uint32_t nonce = BigEndian32(header.constData() + 12);
    PagesBefore = BigEndian32(header.constData() + 16);
    const std::uint32_t sector = BigEndian32(header.constData() + 20);
    PageSize = BigEndian32(header.constData() + 24);
    if (PageSize == 0) PageSize = databasePageSize;  // as SQLite before 3.5.8 wrote it
    if (!IsPowerOfTwoWithin(PageSize, 512, 65536) || !IsPowerOfTwoWithin(sector, 32, 65536))
      refuse(QStringLiteral("its header is damaged (it names pages of %1 bytes in sectors of %2), "
                            "so SQLite would take back none of it")
                 .arg(PageSize)
                 .arg(sector));
    const std::uint32_t pending = 0x40000000 / PageSize + 1;  // the page of SQLite's lock bytes
    const std::int64_t recordSize = std::int64_t(PageSize) + 8;
    if (records == 0xFFFFFFFF) records = std::uint32_t((size - sector) / recordSize);
    for (std::int64_t at = sector;;) {
      for (std::uint32_t i = 0; i < records; ++i, at += recordSize) {
        const QByteArray record = BytesAt(file, at, recordSize);
        if (record.size() < recordSize) return;
        const std::uint32_t page = BigEndian32(record.constData());
        if (page == 0 || page == pending) return;
        if (page > PagesBefore) continue;
        std::uint32_t sum = nonce;
        for (std::int64_t b = std::int64_t(PageSize) - 200; b > 0; b -= 200)
          sum += static_cast<unsigned char>(record[qsizetype(4 + b)]);
        if (sum != BigEndian32(record.constData() + 4 + PageSize)) return;
        Images[page] = at + 4;
      }
      // The next segment's header begins at the next sector.
      at = (at + sector - 1) / sector * sector;
      const QByteArray next = BytesAt(file, at, 16);
      if (at + sector > size ||
          next.left(8) != QByteArray(reinterpret_cast<const char*>(kJournalMagic), 8))
        return;
      records = BigEndian32(next.constData() + 8);
      nonce = BigEndian32(next.constData() + 12);
      at += sector;
    }
  }

  // A page as it was before the change, as the journal holds it.
  QByteArray Image(std::uint32_t page) const { return BytesAt(FFile, Images.at(page), PageSize); }
  // Whether the file `undone` is what the journal says the database was before the change: of
  // the size it had, with the pages the journal holds.
  bool Undid(int undone) const {
    struct stat status {};
    if (::fstat(undone, &status) != 0 ||
        status.st_size != std::int64_t(PagesBefore) * std::int64_t(PageSize))
      return false;
    return std::all_of(Images.begin(), Images.end(), [&](const auto& image) {
      return BytesAt(undone, std::int64_t(image.first - 1) * PageSize, PageSize) ==
             Image(image.first);
    });
  }

  std::uint32_t PageSize = 0;
  std::uint32_t PagesBefore = 0;                 // the database's size before the change
  std::map<std::uint32_t, std::int64_t> Images;  // page → where its image lies in the journal

 private:
  int FFile;
};

// Refuses, through `refuse`, a journal that does not belong to the database as it stands (`page`,
// its first page): one of another page size, or one whose change began before later changes of
// the database, which the undo would take back too. A change cut off midway has left the
// database's first page as it was (the journal's image of it) or written it once, with the change
// counter one up; a change that ends changes the counter again, a switch to WAL marks the header.
// Where the journal holds no image of the first page, the change did not write it: the header
// still tells the log mode and size the change began from.
void RefuseForeignJournal(const TJournal& journal, const QByteArray& page,
                          const std::function<void(const QString&)>& refuse) {
  const TDatabaseHeader now(page);
  if (journal.PageSize != now.PageSize)
    refuse(QStringLiteral("it holds pages of %1 bytes, and the database's pages are of %2 bytes")
               .arg(journal.PageSize)
               .arg(now.PageSize));
  const auto later = [&](const QString& sign) {
    refuse(QStringLiteral("the database was changed after that change began (%1), and the undo "
                          "would take those later changes back too")
               .arg(sign));
  };
  if (journal.Images.count(1) == 0) {
    if (now.Logged) later(QStringLiteral("it keeps its changes in a write-ahead log since then"));
    if (now.Pages && *now.Pages != journal.PagesBefore)
      later(QStringLiteral("it has %1 pages, and the change began from %2")
                .arg(*now.Pages)
                .arg(journal.PagesBefore));
    return;
  }
  const QByteArray before = journal.Image(1);
  if (page == before) return;
  const TDatabaseHeader then(before);
  if (now.Counter != then.Counter + 1)
    later(QStringLiteral("its change counter is %1, and the change began at %2")
              .arg(now.Counter)
              .arg(then.Counter));
  if (now.Logged == then.Logged) return;
  // The change was the switch to WAL itself: it wrote the first page alone, and only its header.
  const auto outsideHeader = [](QByteArray bytes) {
    for (const int at : {18, 19, 24, 25, 26, 27, 92, 93, 94, 95, 96, 97, 98, 99}) bytes[at] = 0;
    return bytes;
  };
  if (journal.Images.size() != 1 || outsideHeader(page) != outsideHeader(before))
    later(QStringLiteral("it keeps its changes in a write-ahead log since then"));
}

// The change that a hot journal beside `file` holds, undone under `lock` (held alone).
QString UndoUnder(const TSqliteFileLock& lock, const QString& file, const TDatabaseCheck& check) {
  const QString journal = file + QLatin1String("-journal");
  const auto refuse = [&](const QString& why) {
    Fail(QStringLiteral("The database %1 was left as it is, with the file %2 beside it: SQLite "
                        "would take that file for a change cut off midway and undo it, but %3. If "
                        "the file does not belong to the database, move it away.")
             .arg(QuoteFile(file), QuoteFile(journal), why));
  };
  if (FirstBytes(journal, sizeof kJournalMagic) !=
      QByteArray(reinterpret_cast<const char*>(kJournalMagic), sizeof kJournalMagic))
    refuse(QStringLiteral("it is no journal SQLite can undo a change with"));
  if (!lock.Writable()) refuse(QStringLiteral("the database cannot be written"));
  const QString log = file + QLatin1String("-wal");
  if (SizeOf(log) > 0)
    refuse(QStringLiteral("the log %1 beside it holds later changes of the database, which the "
                          "undo would take back")
               .arg(QuoteFile(log)));
  const TOwnDescriptor journalFile(journal, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  journalFile.Check();
  const TDatabaseHeader header(BytesAt(lock.Descriptor(), 0, 100));
  const TJournal changed(journalFile.Get(), header.PageSize, refuse);
  RefuseForeignJournal(changed, BytesAt(lock.Descriptor(), 0, header.PageSize), refuse);
  const TTemporaryTarget undone(file);
  CopyFileInto(file, undone.Name());
  CopyFileInto(journal, undone.Name() + QLatin1String("-journal"));
  {
    const TFileConnection copy(undone.Name(), false);
    const QSqlDatabase db = copy.Db();
    if (sqlite3_exec(SqliteHandle(db), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        LinkStatus(undone.Name() + QLatin1String("-journal")))
      refuse(QStringLiteral("SQLite cannot undo it"));
    QSqlQuery integrity(db);
    if (!integrity.exec(QStringLiteral("PRAGMA integrity_check")) || !integrity.next())
      refuse(QStringLiteral("with the change undone the database cannot be read"));
    if (const QString found = integrity.value(0).toString(); found != QLatin1String("ok"))
      refuse(QStringLiteral("with the change undone the database is damaged (%1)")
                 .arg(found.simplified().left(200)));
    integrity.finish();
    check(db, [&](const QString& why) {
      refuse(QStringLiteral("with the change undone the database is no resource database (%1)")
                 .arg(why));
    });
  }
  {
    const TOwnDescriptor copy(undone.Name(), O_RDONLY | O_CLOEXEC);
    copy.Check();
    if (!changed.Undid(copy.Get()))
      refuse(QStringLiteral("SQLite did not take the change back as the journal holds it"));
  }
  const QString kept = KeptName(file);
  CopyFileInto(file, kept, true);
  CopyFileInto(journal, kept + QLatin1String("-journal"), true);
  WriteInPlace(undone.Name(), lock.Descriptor(), file);
  if (::unlink(Encoded(journal).constData()) != 0)
    Fail(QStringLiteral("Cannot remove %1: %2").arg(QuoteFile(journal), SystemReason(errno)));
  SyncFolderOf(file);
  return QStringLiteral(
             "The database %1 held a change that was cut off midway (a program ended "
             "while writing it); that change was undone. The database and its journal "
             "as they were are kept as %2 and %3.")
      .arg(QuoteFile(file), QuoteFile(kept), QuoteFile(kept + QLatin1String("-journal")));
}

}  // namespace

TOwnDescriptor::TOwnDescriptor(const QString& file, int flags) : FName(file) {
  // The file is known by a descriptor that reaches no bytes (whose close drops no lock) until it
  // is found free of this process's sessions; then that same file is opened.
  const TFileDescriptor path(
      ::open(Encoded(file).constData(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW)));
  struct stat status {};
  if (!path.Valid() || ::fstat(path.Get(), &status) != 0) {
    FError = errno;
    return;
  }
  if (S_ISLNK(status.st_mode)) {
    FError = ELOOP;  // as O_NOFOLLOW refuses a link
    return;
  }
  FIdentity = IdentityOf(status);
  {
    const std::lock_guard lock(UsesLock());
    TUses& uses = Uses()[FIdentity];
    FHeld = uses.Sessions > 0;
    if (FHeld) {
      Forget(FIdentity);
      return;
    }
    ++uses.Descriptors;
    FCounted = true;
  }
  const std::string reopened = "/proc/self/fd/" + std::to_string(path.Get());
  FFile = TFileDescriptor(::open(reopened.c_str(), flags & ~O_NOFOLLOW));
  if (!FFile.Valid()) FError = errno;
}

TOwnDescriptor::~TOwnDescriptor() {
  if (!FCounted) return;
  FFile.Close();  // before a session may come in
  const std::lock_guard lock(UsesLock());
  --Uses()[FIdentity].Descriptors;
  Forget(FIdentity);
}

void TOwnDescriptor::Check() const {
  if (FHeld) FailHeldBySession(FName);
  if (!Valid())
    Fail(QStringLiteral("Cannot open %1: %2").arg(QuoteFile(FName), SystemReason(FError)));
}

[[noreturn]] void FailHeldBySession(const QString& file) {
  Fail(QStringLiteral("%1 is a database that this program has open").arg(QuoteFile(file)));
}

QString SqlitePath(const QString& file) {
  const QFileInfo info(file);
  return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

void RefuseIrregularCompanions(const QString& file, const QString& where) {
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    const QString path = file + QLatin1String(companion);
    if (const std::optional<struct stat> status = LinkStatus(path);
        status && !S_ISREG(status->st_mode))
      Fail(QStringLiteral("The %1 cannot be opened: %2 beside it is %3, which SQLite cannot keep "
                          "there; it was left as it is")
               .arg(where, QuoteFile(path), KindOf(status->st_mode)));
  }
}

void RefuseOccupiedTarget(const QString& file) {
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    const QString path = file + QLatin1String(companion);
    if (LinkStatus(path))
      Fail(QStringLiteral("the file %1 lies beside it, which SQLite would read with the new file; "
                          "if no program uses %2 as a database, move %1 away")
               .arg(QuoteFile(path), QuoteFile(file)));
  }
  // A link is replaced itself, never the file it leads to.
  if (const std::optional<struct stat> status = LinkStatus(file);
      !status || !S_ISREG(status->st_mode))
    return;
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

bool TSqliteFileLock::ReservedHeld() const {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kReservedByte;
  lock.l_len = 1;
  return ::fcntl(FFile->Get(), F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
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
      Fail(QStringLiteral("The file %1 cannot be read: the file %2 beside it holds a change to it "
                          "that was cut off midway; if it does not belong to the file, move it "
                          "away")
               .arg(label, QuoteFile(file + QLatin1String("-journal"))));
    if (SizeOf(log) <= 0) {
      // The file holds everything: read alone, as it stands. Without a log, a writer changes it
      // only once no reader holds a SHARED lock: other readers may come in. In WAL mode a session
      // that came in could write its log back into the file, so the file is kept alone.
      if (!IsWalFile(file)) lock->Share();
      Open(file, QStringLiteral("mode=ro&immutable=1"));
      FLock = std::move(lock);
      return true;
    }
    if (!indexed()) {
      // A log that a session left without its index: a copy of both gets an index of its own.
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

QString UndoUnfinishedChange(const QString& file, const TDatabaseCheck& check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (HasHotJournalFile(file)) {
    TSqliteFileLock lock(file);
    if (lock.TryExclusive())
      return HasHotJournalFile(file) ? UndoUnder(lock, file, check) : QString();
    // A writer at work keeps its journal beside the file for the while.
    if (lock.ReservedHeld()) return QString();
    if (std::chrono::steady_clock::now() > until)
      Fail(QStringLiteral("The database %1 is kept busy by another program, and the file %2 "
                          "beside it holds a change that was cut off midway, which can only be "
                          "undone while no program uses the database; try again later")
               .arg(QuoteFile(file), QuoteFile(file + QLatin1String("-journal"))));
    std::this_thread::sleep_for(kLookAgain);
  }
  return QString();
}

}  // namespace storagedb

using namespace storagedb;

TStorageDb::TFileInUse::TFileInUse(const QString& file, const std::function<void()>& check) {
  const std::lock_guard lock(UsesLock());
  struct stat status {};
  if (::stat(Encoded(file).constData(), &status) != 0) {
    // A new database: checked (nothing may lie beside it that SQLite would take for its own), then
    // made, so that it has an identity from the first.
    check();
    const TFileDescriptor made(
        ::open(Encoded(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644));
    if (!made.Valid() || ::fstat(made.Get(), &status) != 0)
      Fail(
          QStringLiteral("Cannot open the database %1: %2").arg(QuoteFile(file), OpenReason(file)));
    FIdentity = IdentityOf(status);
  } else {
    FIdentity = IdentityOf(status);
    const TUses uses = Uses()[FIdentity];
    if (uses.Descriptors > 0) {
      Forget(FIdentity);
      Fail(QStringLiteral("The database %1 is being read by this program as a backup or a "
                          "package; open it once that is done")
               .arg(QuoteFile(file)));
    }
    if (uses.Sessions == 0) {
      try {
        check();
      } catch (...) {
        Forget(FIdentity);
        throw;
      }
    }
  }
  ++Uses()[FIdentity].Sessions;
}

TStorageDb::TFileInUse::~TFileInUse() {
  const std::lock_guard lock(UsesLock());
  --Uses()[FIdentity].Sessions;
  Forget(FIdentity);
}
