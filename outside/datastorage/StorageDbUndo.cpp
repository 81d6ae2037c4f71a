#include "outside/datastorage/StorageDbUndo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>

#include "outside/datastorage/StorageDbBackup.h"
#include "outside/datastorage/StorageDbConnections.h"
#include "outside/datastorage/StorageDbFiles.h"

namespace storagedb {

namespace {

// The first bytes of every rollback journal SQLite writes.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// The least size of a journal's first header, as SQLite reads it.
constexpr std::int64_t kLeastJournalHeader = 512;

// How often an open that waits for another's undo looks again.
constexpr std::chrono::milliseconds kLookAgain{10};

// Where a kept copy's marker lies: beside it, under its name and this.
constexpr char kUntold[] = ".untold";

TUndoWatch& Watch() {
  static TUndoWatch watch;
  return watch;
}

void Step(const char* step) {
  if (Watch().Step) Watch().Step(step);
}

QByteArray Encoded(const QString& file) { return QFile::encodeName(file); }

// Bytes for the user, in megabytes of 10^6.
QString Megabytes(std::int64_t bytes) {
  return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / 1e6, 'f', 1));
}

std::uint32_t BigEndian32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

bool IsPowerOfTwoWithin(std::uint32_t value, std::uint32_t least, std::uint32_t most) {
  return value >= least && value <= most && (value & (value - 1)) == 0;
}

// What the header of a database file tells of the state it is in (bytes 16 to 99 of its first
// page): its page size, its log mode and its change counter.
struct TDatabaseHeader {
  explicit TDatabaseHeader(const QByteArray& page) {
    if (page.size() < 100) return;
    const std::uint32_t size = std::uint32_t(static_cast<unsigned char>(page[16])) << 8 |
                               static_cast<unsigned char>(page[17]);
    PageSize = size == 1 ? 65536 : size;
    Logged = page[18] == 2 || page[19] == 2;
    Counter = BigEndian32(page.constData() + 24);
  }
  std::uint32_t PageSize = 0;
  bool Logged = false;  // in WAL mode
  std::uint32_t Counter = 0;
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
    Identity = header.toHex() + ':' + QByteArray::number(qint64(size));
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
  // The journal as an undo's marker names it: its first header (whose checksum nonce each change
  // draws anew) and its size.
  QByteArray Identity;

 private:
  int FFile;
};

// Refuses, through `refuse`, a journal that does not belong to the database as it stands (`page`,
// its first page): one of another page size, or one whose change began before later changes of
// the database, which the undo would take back too. A change cut off midway has left the
// database's first page as it was (the journal's image of it) or written it once, with the change
// counter one up; a change that ends changes the counter again, a switch to WAL marks the header.
// Without the journal's image of the first page nothing shows where the change began: another
// program may have undone it and committed since, and its journal may have been put back.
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
  if (journal.Images.count(1) == 0)
    refuse(
        QStringLiteral("it holds no image of the database's first page, so nothing shows that "
                       "the change began from the database as it stands: another program may "
                       "have committed changes since, which the undo would take back"));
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

// The names beside `file` that undos of it gave their kept copies, as KeptName makes them (the
// copies of earlier releases' journals among them), and their markers; a user's own file whose
// name begins alike is none of them.
QStringList KeptNamesOf(const QString& file) {
  const QFileInfo info(file);
  const QRegularExpression kept(
      QStringLiteral("^%1\\.before-undo-[0-9]{8}-[0-9]{6}(-[0-9]+)?(-journal|%2)?$")
          .arg(QRegularExpression::escape(info.fileName()),
               QRegularExpression::escape(QLatin1String(kUntold))));
  QStringList names;
  for (const QString& name :
       info.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (kept.match(name).hasMatch()) names << info.absoluteDir().filePath(name);
  return names;
}

QStringList MarkersOf(const QString& file) {
  QStringList markers;
  for (const QString& name : KeptNamesOf(file))
    if (name.endsWith(QLatin1String(kUntold))) markers << name;
  return markers;
}

QString KeptOf(const QString& marker) { return marker.chopped(int(sizeof kUntold) - 1); }

// A name for the copy of a database file as it was before its change was undone, beside it, that
// no file holds yet, nor its marker: "<file>.before-undo-<date>-<time>".
QString KeptName(const QString& file) {
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int serial = 1;; ++serial) {
    const QString name =
        QStringLiteral("%1.before-undo-%2%3")
            .arg(file, stamp, serial == 1 ? QString() : QStringLiteral("-%1").arg(serial));
    if (!LinkStatus(name) && !LinkStatus(name + QLatin1String(kUntold))) return name;
  }
}

// The marker of an undo of `journal` that an open began and ended before it was done, held
// locked; none where there is none.
std::optional<std::pair<QString, TFileDescriptor>> HeldMarkerOf(const QString& file,
                                                                const QByteArray& journal) {
  for (const QString& marker : MarkersOf(file)) {
    TFileDescriptor lock(::open(Encoded(marker).constData(), O_RDONLY | O_CLOEXEC));
    if (!lock.Valid() || BytesAt(lock.Get(), 0, journal.size() + 1) != journal) continue;
    ::flock(lock.Get(), LOCK_EX);
    return std::make_pair(marker, std::move(lock));
  }
  return std::nullopt;
}

// Marks beside `file` an undo of `journal` as begun, its kept copy to come: the marker appears
// whole and locked.
std::pair<QString, TFileDescriptor> NewMarker(const QString& file, const QByteArray& journal) {
  const QString marker = KeptName(file) + QLatin1String(kUntold);
  TTemporaryTarget written(file);
  {
    const TFileDescriptor out(::open(Encoded(written.Name()).constData(), O_WRONLY | O_CLOEXEC));
    if (const int error =
            out.Valid()
                ? WriteFully(out.Get(), journal.constData(), std::size_t(journal.size()), 0).error
                : errno)
      Fail(QStringLiteral("Cannot write %1: %2").arg(QuoteFile(marker), SystemReason(error)));
  }
  return {marker, written.Keep(marker)};
}

// Whether another open is undoing a change of `file` (its marker is locked, a journal hot).
bool UndoAtWork(const QString& file) {
  for (const QString& marker : MarkersOf(file)) {
    const TFileDescriptor lock(::open(Encoded(marker).constData(), O_RDONLY | O_CLOEXEC));
    if (lock.Valid() && ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      return true;
  }
  return false;
}

// The room an undo beside a database file needs in its folder, for the copies it makes.
class TUndoRoom {
 public:
  TUndoRoom(const QString& file, std::int64_t needed)
      : FFile(file), FFolder(QFileInfo(file).absolutePath()), FNeeded(needed) {}

  // Refuses an undo that needs more room than the folder has.
  void Check() const {
    std::int64_t room = -1;
    if (Watch().Room) {
      room = Watch().Room(FFolder);
    } else if (struct statvfs status{}; ::statvfs(Encoded(FFolder).constData(), &status) == 0) {
      room = std::int64_t(status.f_bavail) * std::int64_t(status.f_frsize);
    }
    if (room >= 0 && room < FNeeded)
      Refuse(QStringLiteral("%1 are free there").arg(Megabytes(room)));
  }
  // Copies `source` into `target` for the undo; a copy that fails refuses the undo, for want of
  // room.
  void Copy(const QString& source, const QString& target, bool sync = false) const {
    if (const int error = CopyFileTo(source, target, sync))
      Refuse(QStringLiteral("writing them failed: %1").arg(SystemReason(error)));
  }

 private:
  [[noreturn]] void Refuse(const QString& how) const {
    Fail(QStringLiteral("The database %1 holds a change that was cut off midway (a program ended "
                        "while writing it), and undoing it needs %2 free in the folder %3, for "
                        "a copy of the database as it is and one with the change undone; %4. "
                        "Make room there and open the database again.")
             .arg(QuoteFile(FFile), Megabytes(FNeeded), QuoteFile(FFolder), how));
  }

  QString FFile, FFolder;
  std::int64_t FNeeded;
};

// The change that a hot journal beside `file` holds, undone under `lock` (held alone).
TUndoNote UndoUnder(const TSqliteFileLock& lock, const QString& file, const TDatabaseCheck& check) {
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
  if (changed.Images.count(1) == 0 && changed.Undid(lock.Descriptor())) {
    // A change cut off before it wrote anything into the file (it never wrote the first page):
    // undoing it would change nothing, whoever's it is, and the journal goes as a rollback
    // removes it.
    if (::unlink(Encoded(journal).constData()) != 0)
      Fail(QStringLiteral("Cannot remove %1: %2").arg(QuoteFile(journal), SystemReason(errno)));
    SyncFolderOf(file);
    return {};
  }
  RefuseForeignJournal(changed, BytesAt(lock.Descriptor(), 0, header.PageSize), refuse);
  // An open that began this undo and ended before it was done kept the file as it was then.
  std::optional<std::pair<QString, TFileDescriptor>> marker = HeldMarkerOf(file, changed.Identity);
  const bool resumed = marker && LinkStatus(KeptOf(marker->first));
  const std::int64_t size = SizeOf(file);
  const TUndoRoom room(file, (resumed ? 0 : size) + size + SizeOf(journal));
  room.Check();
  std::optional<TTemporaryTarget> undone;
  try {
    undone.emplace(file);
  } catch (const EStorageError& error) {
    Fail(QStringLiteral("The database %1 holds a change that was cut off midway (a program ended "
                        "while writing it), which is undone on a copy beside it: %2")
             .arg(QuoteFile(file), QString::fromStdString(error.what())));
  }
  room.Copy(file, undone->Name());
  room.Copy(journal, undone->Name() + QLatin1String("-journal"));
  {
    const TFileConnection copy(undone->Name(), false);
    const QSqlDatabase db = copy.Db();
    if (sqlite3_exec(SqliteHandle(db), "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr,
                     nullptr) != SQLITE_OK ||
        LinkStatus(undone->Name() + QLatin1String("-journal")))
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
    const TOwnDescriptor copy(undone->Name(), O_RDONLY | O_CLOEXEC);
    copy.Check();
    if (!changed.Undid(copy.Get()))
      refuse(QStringLiteral("SQLite did not take the change back as the journal holds it"));
  }
  // The file as it is is kept before it changes; an undo cut off from then on leaves the marker,
  // by which the next open finishes it.
  if (!marker) marker = NewMarker(file, changed.Identity);
  Step("marked");
  const QString kept = KeptOf(marker->first);
  if (!resumed) {
    TTemporaryTarget copy(file);
    room.Copy(file, copy.Name(), true);
    copy.Keep(kept);
  }
  Step("kept");
  // Written into the file itself, so that whoever waits for its lock finds it whole, and flushed
  // before the journal goes. Cut off midway, the file holds pages of both, which the journal,
  // still there, undoes again alike.
  bool halfway = false;
  const auto writing = [&](std::int64_t done) {
    if (halfway || done < size / 2) return;
    halfway = true;
    Step("written halfway");
  };
  if (const int error = CopyBytes(undone->Name(), lock.Descriptor(), true, writing))
    Fail(QStringLiteral("Cannot write the database %1: %2")
             .arg(QuoteFile(file), SystemReason(error)));
  if (!changed.Undid(lock.Descriptor()))
    Fail(QStringLiteral("The database %1 could not be written whole; the file %2 beside it undoes "
                        "the change when the database is opened again")
             .arg(QuoteFile(file), QuoteFile(journal)));
  if (::unlink(Encoded(journal).constData()) != 0)
    Fail(QStringLiteral("Cannot remove %1: %2").arg(QuoteFile(journal), SystemReason(errno)));
  SyncFolderOf(file);
  Step("done");
  TUndoNote note;
  note.Tell(QStringLiteral("The database %1 held a change that was cut off midway (a program ended "
                           "while writing it); %2. The database as it was before the undo is kept "
                           "as %3 (%4).")
                .arg(QuoteFile(file),
                     resumed ? QStringLiteral("an open that began to undo that change ended "
                                              "before it was done, and this open finished the undo")
                             : QStringLiteral("that change was undone"),
                     QuoteFile(kept), Megabytes(SizeOf(kept))),
            marker->first, std::move(marker->second));
  return note;
}

// Whether `descriptor` is still the file `name` names.
bool StillNamedBy(int descriptor, const QString& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(descriptor, &held) == 0 && ::stat(Encoded(name).constData(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What undos of `file` whose process ended before it told have to tell; their markers held.
TUndoNote UntoldUndos(const QString& file) {
  TUndoNote note;
  for (const QString& marker : MarkersOf(file)) {
    TFileDescriptor lock(::open(Encoded(marker).constData(), O_RDONLY | O_CLOEXEC));
    Step("marker opened");
    // Locked: its process lives and tells; gone from its name since the open: told meanwhile;
    // with a journal hot, it is an undo to finish.
    if (!lock.Valid() || ::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 ||
        !StillNamedBy(lock.Get(), marker) || HasHotJournalFile(file))
      continue;
    const QString kept = KeptOf(marker);
    if (!LinkStatus(kept)) {
      // An undo that ended before it kept anything, whose journal went another way.
      QFile::remove(marker);
      continue;
    }
    note.Tell(QStringLiteral("The database %1 held a change that was cut off midway (a program "
                             "ended while writing it); that change was undone by an open that "
                             "ended before it could tell you. The database as it was before the "
                             "undo is kept as %2 (%3).")
                  .arg(QuoteFile(file), QuoteFile(kept), Megabytes(SizeOf(kept))),
              marker, std::move(lock));
  }
  return note;
}

}  // namespace

void TUndoNote::Append(const QString& text) {
  if (!text.isEmpty()) FText += (FText.isEmpty() ? QString() : QStringLiteral("\n")) + text;
}

void TUndoNote::Tell(const QString& text, const QString& marker, TFileDescriptor lock) {
  Append(text);
  FMarkers.push_back({marker, std::move(lock)});
}

void TUndoNote::Add(TUndoNote&& other) {
  Append(other.FText);
  for (TMarker& marker : other.FMarkers) FMarkers.push_back(std::move(marker));
  other.FText.clear();
  other.FMarkers.clear();
}

void TUndoNote::Told(const QString& database) {
  if (FMarkers.empty()) return;
  QStringList told;
  for (const TMarker& marker : FMarkers) {
    told << KeptOf(marker.Name);
    QFile::remove(marker.Name);
  }
  for (const QString& name : KeptNamesOf(database))
    if (!told.contains(name) && !name.endsWith(QLatin1String(kUntold)) &&
        !LinkStatus(name + QLatin1String(kUntold)))
      QFile::remove(name);
  FMarkers.clear();
}

TUndoNote UndoUnfinishedChange(const QString& file, const TDatabaseCheck& check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  while (HasHotJournalFile(file)) {
    TSqliteFileLock lock(file);
    if (lock.TryExclusive()) {
      if (!HasHotJournalFile(file)) break;
      TUndoNote note = UndoUnder(lock, file, check);
      note.Add(UntoldUndos(file));
      return note;
    }
    // A writer at work keeps its journal beside the file for the while.
    if (lock.WriterAtWork()) break;
    // Another open holds the file alone: while it undoes the change, this one waits for it.
    if (!UndoAtWork(file) && std::chrono::steady_clock::now() > until)
      Fail(QStringLiteral("The database %1 is kept busy by another program, and the file %2 "
                          "beside it holds a change that was cut off midway, which can only be "
                          "undone while no program uses the database; try again later")
               .arg(QuoteFile(file), QuoteFile(file + QLatin1String("-journal"))));
    std::this_thread::sleep_for(kLookAgain);
  }
  return UntoldUndos(file);
}

void WatchUndos(TUndoWatch watch) { Watch() = std::move(watch); }

}  // namespace storagedb
