/*
 * Reads and writes the folder, module and profile rows, and moves module data in bulk through
 * PostgreSQL's binary COPY protocol and SQLite's blob reader. For a PostgreSQL read, TPostgresRows
 * wraps a query in COPY ... TO STDOUT. A TCopyPrefetch thread pulls libpq's messages into a
 * bounded queue, and TPostgresRows parses the header, rows and trailer out of them, joining a row
 * split across messages. For writes, CopyRowIn builds a one-row binary COPY FROM STDIN stream. A
 * connection in a COPY must be read to its end and its results taken before it runs any other
 * statement.
 */
#include "outside/datastorage/StorageDbRows.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "outside/datastorage/StorageDbValues.h"

namespace storagedb {

namespace {

using TPostgresResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A failure libpq reported, as FailSql words it.
[[noreturn]] void FailPostgres(const PGresult* result, const QSqlDatabase& db) {
  // Only the SQLSTATE reaches FailSql, as the error's native code; a null result, as when the
  // connection is gone, gives an empty code.
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  FailSql(QSqlError(QString(), QString(), QSqlError::StatementError,
                    QString::fromLatin1(state ? state : "")),
          db);
}

// SQLite's last failure on the connection of `db`, as FailSql words it.
[[noreturn]] void FailSqlite(const QSqlDatabase& db) {
  // The extended code is the connection's last one, so this must run before any other SQLite call
  // on the connection replaces it.
  FailSql(QSqlError(QString(), QString(), QSqlError::StatementError,
                    QString::number(sqlite3_extended_errcode(SqliteHandle(db)))),
          db);
}

// For result rows whose lengths, nulls or offsets do not fit, after the COPY itself went through.
[[noreturn]] void FailDataForm(const QSqlDatabase& db) {
  FailSqlWith(QStringLiteral("The %1 sent a module's data in a form this program does not read")
                  .arg(DatabaseLabel(db)));
}

// The stream's signature, its closing zero included.
constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";

// Why the server stopped sending rows, for the user: what its SQLSTATE means where a shutdown or
// a lost connection gave it, or that the connection was lost where libpq alone tells of it.
[[noreturn]] void FailCopy(const PGresult* result, PGconn* connection) {
  // PQresultErrorField gives null when the result has no SQLSTATE; both cases end as an empty
  // state.
  const char* given = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const QString state = QString::fromLatin1(given ? given : "");
  // SQLSTATE class 57P holds the server's shutdown codes, so these are checked before the
  // connection-lost cases below.
  if (state.startsWith(QLatin1String("57P")))
    Fail(QStringLiteral("the PostgreSQL server was shut down or restarted while it was read, which "
                        "ended the connection (SQLSTATE %1); back up again once it is up")
             .arg(state));
  // No SQLSTATE, class 08 (connection exceptions) or a connection libpq already marks bad are all
  // reported as a lost connection; anything else is a plain server failure.
  if (state.isEmpty() || state.startsWith(QLatin1String("08")) ||
      PQstatus(connection) == CONNECTION_BAD)
    Fail(QStringLiteral("the connection to the PostgreSQL server was lost while it was read (the "
                        "server was restarted or went away, or the network failed)%1")
             .arg(state.isEmpty() ? QString() : QStringLiteral(" (SQLSTATE %1)").arg(state)));
  Fail(QStringLiteral("the PostgreSQL server failed while it was read (SQLSTATE %1)").arg(state));
}

[[noreturn]] void FailCopyStream() {
  Fail(QStringLiteral("the PostgreSQL server sent rows in a form this program does not read"));
}

// A big-endian integer from the bytes at `at` before `end`, when they hold it.
template <class Int>
bool Take(const char*& at, const char* end, Int& value) {
  // On too few bytes `at` is left where it was, so the caller can try again once more bytes
  // arrive. Bits are gathered unsigned to avoid shifting a signed value; the int16 bytes FF FF
  // give 0xFFFF, then -1.
  if (end - at < static_cast<std::ptrdiff_t>(sizeof(Int))) return false;
  std::make_unsigned_t<Int> bits = 0;
  for (std::size_t i = 0; i < sizeof(Int); ++i)
    bits = static_cast<std::make_unsigned_t<Int>>(bits << 8 | static_cast<unsigned char>(*at++));
  value = static_cast<Int>(bits);
  return true;
}

}  // namespace

// FThread is declared last, so it starts after the other members exist. It calls PQgetCopyData at
// once, so the connection must already be in COPY_OUT.
TCopyPrefetch::TCopyPrefetch(PGconn* connection, std::size_t boundBytes)
    : FConnection(connection), FBoundBytes(boundBytes), FThread(&TCopyPrefetch::Receive, this) {}

// With FStopping set, the receiver no longer waits for room and drops what it reads. The join
// returns only once the server's stream has ended, after which both queues are freed.
TCopyPrefetch::~TCopyPrefetch() {
  {
    const std::lock_guard lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  FThread.join();
  Free(FTaken);
  Free(FMessages);
}

void TCopyPrefetch::Free(const TMessages& messages) {
  for (const auto& [message, length] : messages) PQfreemem(message);
}

// The byte threshold is never above FBoundBytes. The receiver stops at the bound, and by then a
// batch is always ready, so the two threads cannot wait on each other. With the default 4 MiB
// bound a batch is 256 KiB or 256 messages.
bool TCopyPrefetch::Batched() const {
  return !FMessages.empty() &&
         (FMessages.back().second < 0 || FBytes >= std::min(kBatchBytes, FBoundBytes) ||
          FMessages.size() >= kBatchMessages);
}

// The lock is taken only when the reader's own batch is used up; the whole queue is then swapped
// out in one step. Resetting FBytes gives the receiver room again, so a waiting receiver is woken.
// The end marker is never popped, so every later call returns -1 again. A returned message belongs
// to the caller, to free with PQfreemem.
int TCopyPrefetch::Next(char** message) {
  if (FTaken.empty()) {
    std::unique_lock lock(FLock);
    FReaderWaits = true;
    FChanged.wait(lock, [this] { return Batched(); });
    FReaderWaits = false;
    FTaken.swap(FMessages);
    FBytes = 0;
    const bool wake = FReceiverWaits;
    lock.unlock();
    if (wake) FChanged.notify_all();
  }
  const auto [taken, length] = FTaken.front();
  if (length < 0) return length;
  FTaken.pop_front();
  *message = taken;
  return length;
}

// A message is received before room is waited for, so at most one message past the bound is held.
// That is why the queue stays below twice the bound. PQgetCopyData's -1 (end) and -2 (failure)
// both become the -1 marker; the reader learns of a failure from the command's results.
void TCopyPrefetch::Receive() {
  for (;;) {
    char* message = nullptr;
    const int length = PQgetCopyData(FConnection, &message, 0);
    std::unique_lock lock(FLock);
    FReceiverWaits = true;
    // Once stopping, the receiver does not wait for room, so the rest of the stream can be read
    // off the connection.
    FChanged.wait(lock, [this] { return FStopping || FBytes < FBoundBytes; });
    FReceiverWaits = false;
    if (length <= 0) {
      FMessages.emplace_back(nullptr, -1);
      lock.unlock();
      FChanged.notify_all();
      return;
    }
    if (FStopping) {
      // Once stopped, the rest of the stream is read and dropped.
      PQfreemem(message);
      continue;
    }
    FMessages.emplace_back(message, length);
    FBytes += static_cast<std::size_t>(length);
    // The reader is woken only when it waits and has a whole batch, not once a message.
    const bool wake = FReaderWaits && Batched();
    lock.unlock();
    if (wake) FChanged.notify_all();
  }
}

TPostgresRows::TPostgresRows(PGconn* connection, const char* select, int columns,
                             std::size_t aheadBytes)
    : FConnection(connection), FFields(static_cast<std::size_t>(columns)) {
  // The query must be one SELECT that COPY can wrap; its rows arrive in binary form, with bytea as
  // raw bytes.
  const std::string copy = std::string("COPY (") + select + ") TO STDOUT (FORMAT binary)";
  const TResult started(PQexec(connection, copy.c_str()), PQclear);
  // The state is Done before failing, so the destructor does not drain again. Drain still takes
  // the command's results, and with no prefetch yet only the results are read.
  if (PQresultStatus(started.get()) != PGRES_COPY_OUT) {
    FState = TState::Done;
    Drain();
    FailCopy(started.get(), FConnection);
  }
  // Half of `aheadBytes`, since what is held ahead stays below twice the bound: 8 MiB ahead gives
  // a 4 MiB bound.
  FPrefetch.emplace(connection, aheadBytes / 2);
}

TPostgresRows::~TPostgresRows() {
  // Draining leaves the connection able to take other statements even when the rows were not all
  // read; FJoined frees itself.
  if (FState != TState::Done) Drain();
  PQfreemem(FMessage);
}

// A take that lacks bytes falls through to Receive and is tried again. When the stream ends before
// the trailer, a failure the server reported or a bad connection wins over a malformed stream.
// After the trailer, any failure in the command's results is still raised. Once Done, each call
// gives false.
bool TPostgresRows::Next() {
  while (FState != TState::Done) {
    if (FState == TState::Header) {
      if (TakeHeader()) continue;
    } else if (TakeRow()) {
      if (FState == TState::Rows) return true;
      if (const TResult failure = Drain()) FailCopy(failure.get(), FConnection);
      return false;
    }
    if (!Receive()) {
      const TResult failure = Drain();
      if (failure || PQstatus(FConnection) == CONNECTION_BAD) FailCopy(failure.get(), FConnection);
      FailCopyStream();
    }
  }
  return false;
}

// A NULL column has length -1, so the loop does not run and it gives 0. The bytes 00 00 00 00 00
// 00 01 00 give 256; with more than 8 bytes the first ones would be shifted out.
std::uint64_t TPostgresRows::BigEndian(int column) const {
  std::uint64_t value = 0;
  for (int i = 0; i < Length(column); ++i)
    value = value << 8 | static_cast<unsigned char>(Bytes(column)[i]);
  return value;
}

// Works on a local cursor and moves FAt only when the signature, flags, extension length and
// extension bytes are all present.
bool TPostgresRows::TakeHeader() {
  const char* at = FAt;
  std::uint32_t flags = 0;
  std::int32_t extension = 0;
  if (FEnd - at < static_cast<std::ptrdiff_t>(sizeof kCopySignature)) return false;
  if (std::memcmp(at, kCopySignature, sizeof kCopySignature) != 0) FailCopyStream();
  at += sizeof kCopySignature;
  if (!Take(at, FEnd, flags) || !Take(at, FEnd, extension)) return false;
  // The upper half of the flags marks what a reader must know; this one knows none of it.
  if (flags >> 16 != 0 || extension < 0) FailCopyStream();
  // The extension's bytes are skipped unread; `extension` is known not to be negative here.
  if (FEnd - at < extension) return false;
  FAt = at + extension;
  FState = TState::Rows;
  return true;
}

// The field pointers point into FMessage or FJoined, which hold until the next Receive replaces
// them. A row that is not whole returns false with FAt unmoved, and is parsed again from its
// start.
bool TPostgresRows::TakeRow() {
  const char* at = FAt;
  std::int16_t count = 0;
  if (!Take(at, FEnd, count)) return false;
  // An int16 count of -1 is the trailer that ends the rows.
  if (count == -1) {
    FAt = at;
    FState = TState::Done;
    return true;
  }
  if (count != static_cast<std::int16_t>(FFields.size())) FailCopyStream();
  for (TField& field : FFields) {
    if (!Take(at, FEnd, field.Length)) return false;
    if (field.Length < -1) FailCopyStream();
    // A NULL keeps the field's earlier pointer; IsNull goes by Length alone.
    if (field.Length < 0) continue;
    if (FEnd - at < field.Length) return false;
    field.Bytes = at;
    at += field.Length;
  }
  FAt = at;
  return true;
}

// Without a prefetch, libpq is read on this thread. When every byte was used, the new buffer is
// taken over without a copy.
bool TPostgresRows::Receive() {
  char* message = nullptr;
  const int length =
      FPrefetch ? FPrefetch->Next(&message) : PQgetCopyData(FConnection, &message, 0);
  if (length <= 0) return false;
  if (FAt == FEnd) {
    PQfreemem(FMessage);
    FMessage = message;
    FAt = message;
    FEnd = message + length;
    return true;
  }
  // The leftover is copied into a local string first, as FAt may point into FJoined itself.
  // Example: 3 bytes left plus a 100-byte message give a 103-byte FJoined.
  std::string joined(FAt, FEnd);
  joined.append(message, static_cast<std::size_t>(length));
  PQfreemem(message);
  PQfreemem(FMessage);
  FMessage = nullptr;
  FJoined = std::move(joined);
  FAt = FJoined.data();
  FEnd = FAt + FJoined.size();
  return true;
}

TPostgresRows::TResult TPostgresRows::Drain() {
  // Resetting the prefetch joins its thread, which first reads the rest of the stream.
  FPrefetch.reset();
  for (char* rest = nullptr; PQgetCopyData(FConnection, &rest, 0) > 0;) PQfreemem(rest);
  FState = TState::Done;
  TResult failure(nullptr, PQclear);
  while (PGresult* result = PQgetResult(FConnection)) {
    TResult taken(result, PQclear);
    const ExecStatusType status = PQresultStatus(result);
    // Still copying after the stream ended: the connection is gone, libpq would repeat this.
    if (status == PGRES_COPY_OUT) break;
    // Only the first failure is kept; later results are freed by `taken` as the loop goes on.
    if (status != PGRES_COMMAND_OK && !failure) failure = std::move(taken);
  }
  return failure;
}

QString FolderColumns(TEngine engine) {
  // The order must match FolderFrom's column numbers. COALESCE turns a top-level folder's NULL
  // parent into 0, the value NullableParent maps back to NULL.
  return QStringLiteral("id, COALESCE(parent_id, 0), %1, %2, modified, exported")
      .arg(StoredText(engine, QStringLiteral("name")),
           StoredText(engine, QStringLiteral("folder_key")));
}

// The column numbers follow FolderColumns; changing one means changing the other.
TFolderRow FolderFrom(const TQuery& query) {
  TFolderRow row;
  row.Id = query.Int(0);
  row.ParentId = query.Int(1);
  row.Name = query.Text(2);
  row.Key = query.Text(3);
  row.Modified = query.Value(4).toDouble();
  row.Exported = query.Value(5).toDouble();
  return row;
}

QString ModuleColumns(TEngine engine) {
  return QStringLiteral("m.id, m.folder_id, %1, m.kind, %2, m.size, m.crc, m.created, m.modified")
      .arg(StoredText(engine, QStringLiteral("m.name")),
           StoredText(engine, QStringLiteral("m.module_key")));
}

TModuleRow ModuleFrom(const TQuery& query) {
  TModuleRow row;
  row.Id = query.Int(0);
  row.FolderId = query.Int(1);
  row.Name = query.Text(2);
  row.Kind = query.Value(3).toInt();
  row.Key = query.Text(4);
  row.Size = query.Int(5);
  // Casting from the 64-bit column value keeps its low 32 bits.
  row.Crc = static_cast<std::uint32_t>(query.Int(6));
  row.Created = query.Value(7).toDouble();
  row.Modified = query.Value(8).toDouble();
  return row;
}

TTextEquals TextEquals(TEngine engine, const QString& subject, const QString& needle,
                       const QString& text) {
  // PostgreSQL's form has the needle twice, so the text is bound twice. Subject "name" and needle
  // "?" give "(md5(name) = md5(?) AND name = ?)".
  if (engine == TEngine::SQLite) return {QStringLiteral("%1 = %2").arg(subject, needle), {text}};
  return {QStringLiteral("(md5(%1) = md5(%2) AND %1 = %2)").arg(subject, needle), {text, text}};
}

QVariant NullableParent(std::int64_t parentId) {
  // A null QVariant of type LongLong, so the driver binds a typed NULL. A parent of 0 or below
  // stores NULL.
  return parentId > 0 ? QVariant(qlonglong(parentId)) : QVariant(QMetaType(QMetaType::LongLong));
}

namespace {

// A number as a binary COPY holds it: `bytes` bytes, big-endian.
QByteArray BigEndianBytes(std::uint64_t value, int bytes) {
  QByteArray text(bytes, '\0');
  // Bytes are filled from the last one back, with any higher bits dropped. 0x0102 in 4 bytes gives
  // 00 00 01 02, and 0xFFFF in 2 bytes gives FF FF, which is the int16 -1.
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) text[i] = static_cast<char>(value & 0xFF);
  return text;
}

// Sends one row by a binary COPY FROM STDIN (`copy`), its fields the bytes given, each in parts
// of kStreamedDataBytes at most: the client never holds a field twice.
void CopyRowIn(const QSqlDatabase& db, const char* copy,
               const std::vector<QByteArrayView>& fields) {
  // A field's length goes into the stream as an int32.
  for (const QByteArrayView field : fields)
    if (field.size() > std::numeric_limits<std::int32_t>::max())
      FailSqlWith(QStringLiteral("A value is too large for the %1").arg(DatabaseLabel(db)));
  PGconn* connection = DriverHandle<PGconn*>(db);
  TPostgresResult started(PQexec(connection, copy), PQclear);
  if (PQresultStatus(started.get()) != PGRES_COPY_IN) FailPostgres(started.get(), db);
  // The stream: its signature, no flags, no header extension; one row; the end.
  const auto put = [&](QByteArrayView bytes) {
    return PQputCopyData(connection, bytes.data(), static_cast<int>(bytes.size())) == 1;
  };
  // The 11-byte signature with its zero, flags 0, extension length 0, then the row's int16 field
  // count.
  bool sent = put(QByteArray("PGCOPY\n\377\r\n", 11) + BigEndianBytes(0, 4) + BigEndianBytes(0, 4) +
                  BigEndianBytes(fields.size(), 2));
  for (const QByteArrayView field : fields) {
    // Each field is an int32 length, then its bytes in slices: a 2.5 MiB field goes as 1 MiB, 1
    // MiB and 0.5 MiB. After the first failed put, nothing more is sent.
    sent = sent && put(BigEndianBytes(static_cast<std::uint64_t>(field.size()), 4));
    for (qsizetype at = 0; sent && at < field.size(); at += kStreamedDataBytes)
      sent = put(field.sliced(at, std::min(kStreamedDataBytes, field.size() - at)));
  }
  sent = sent && put(BigEndianBytes(0xFFFF, 2));
  // Ending with an error text makes the server abort the COPY rather than store a partial row.
  // `sent` holds only when every put and the end succeeded.
  sent = PQputCopyEnd(connection, sent ? nullptr : "not sent whole") == 1 && sent;
  TPostgresResult failure(nullptr, PQclear);
  // Every result is taken, so the connection is free for the next statement whatever happened.
  while (PGresult* result = PQgetResult(connection)) {
    TPostgresResult taken(result, PQclear);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && !failure) failure = std::move(taken);
  }
  if (failure || !sent) FailPostgres(failure.get(), db);
}

// The double's bits are copied out with memcpy, not by a cast, then written big-endian as a binary
// float8 is.
QByteArray Float8Bytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return BigEndianBytes(bits, 8);
}

}  // namespace

void StreamPostgresData(const QSqlDatabase& db, std::int64_t id, const QByteArray& data) {
  // Run through Qt, this also takes the rest of Qt's last statement off the connection.
  Exec(db, QStringLiteral(
               "CREATE TEMPORARY TABLE IF NOT EXISTS ks_incoming_data (data BYTEA NOT NULL)"));
  // The temporary table lasts for the session, hence IF NOT EXISTS above and TRUNCATE below. The
  // UPDATE's subquery reads this one row.
  CopyRowIn(db, "COPY ks_incoming_data (data) FROM STDIN (FORMAT binary)", {data});
  TQuery(db, QStringLiteral(
                 "UPDATE modules SET data = (SELECT data FROM ks_incoming_data) WHERE id = ?"))
      .Bind(qlonglong(id))
      .Run();
  Exec(db, QStringLiteral("TRUNCATE ks_incoming_data"));
}

std::int64_t CopyNewPostgresModule(const QSqlDatabase& db, const TModuleRow& row,
                                   const QByteArray& data) {
  // Run through Qt, this also takes the rest of Qt's last statement off the connection.
  const std::int64_t id =
      TQuery(db, QStringLiteral("SELECT nextval(pg_get_serial_sequence('modules', 'id'))"))
          .Run()
          .Scalar()
          .toLongLong();
  // Text columns go in a binary COPY as their UTF-8 bytes.
  const QByteArray name = row.Name.toUtf8(), key = row.Key.toUtf8();
  // COPY gives no id back, so the id is taken from the sequence first. The values follow the
  // listed column order, each as 8-byte, 4-byte or float8 binary as written.
  CopyRowIn(db,
            "COPY modules (id, folder_id, name, kind, module_key, size, crc, created, modified, "
            "data) FROM STDIN (FORMAT binary)",
            {BigEndianBytes(static_cast<std::uint64_t>(id), 8),
             BigEndianBytes(static_cast<std::uint64_t>(row.FolderId), 8), name,
             BigEndianBytes(static_cast<std::uint32_t>(row.Kind), 4), key,
             BigEndianBytes(static_cast<std::uint64_t>(row.Size), 8), BigEndianBytes(row.Crc, 8),
             Float8Bytes(row.Created), Float8Bytes(row.Modified), data});
  return id;
}

bool ReadPostgresData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place) {
  // Data kept uncompressed is cut where it lies; compressed data is unpacked once first, as each
  // part cut from it would unpack everything before that part again. The server's COPY sends
  // big rows faster than a query's result does; it binds no values, and the id is a number.
  const QByteArray parts =
      QStringLiteral(
          "SELECT octet_length(m.data)::int8, k::int8, substring(m.data from k * %2 + 1 for %2)"
          " FROM (SELECT CASE WHEN pg_column_size(data) < octet_length(data)"
          " THEN data || ''::bytea ELSE data END AS data FROM modules WHERE id = %1 OFFSET 0) m,"
          " LATERAL generate_series(0, (octet_length(m.data) - 1) / %2) k")
          .arg(id)
          .arg(kStreamedDataBytes)
          .toUtf8();
  char* target = nullptr;
  std::int64_t size = -1, received = 0;
  try {
    TPostgresRows rows(DriverHandle<PGconn*>(db), parts.constData(), 3);
    while (rows.Next()) {
      if (rows.Length(0) != 8 || rows.Length(1) != 8 || rows.IsNull(2)) FailDataForm(db);
      const auto total = static_cast<std::int64_t>(rows.BigEndian(0));
      // `place` is called once, with the first row's total; every later row must give the same
      // total.
      if (size < 0) target = place(size = total);
      const auto at = static_cast<std::int64_t>(rows.BigEndian(1)) * kStreamedDataBytes;
      const int length = rows.Length(2);
      // Each slice must lie inside the place, so memcpy cannot write past it. A row with k = 2 of
      // 1 MiB slices starts at 2 MiB.
      if (total != size || at < 0 || at + length > size) FailDataForm(db);
      if (length > 0) std::memcpy(target + at, rows.Bytes(2), static_cast<std::size_t>(length));
      received += length;
    }
  } catch (const ESqlFailure&) {
    throw;
  } catch (const EStorageError& failure) {
    // The rows' own failures are worded for a part of a longer message.
    if (ConnectionLost(db)) FailPostgres(nullptr, db);
    FailSqlWith(QStringLiteral("The data of module %1 could not be read: %2")
                    .arg(id)
                    .arg(QString::fromUtf8(failure.what())));
  }
  // No rows, from a missing id or NULL data whose length is NULL, leave size at -1 and give false.
  // Empty data gives one row with k = 0 and an empty slice, so size and received are both 0.
  if (size >= 0 && received != size) FailDataForm(db);
  return size >= 0;
}

bool ReadSqliteData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place) {
  sqlite3* connection = SqliteHandle(db);
  sqlite3_blob* opened = nullptr;
  // Flags 0 opens the blob read-only. The unique_ptr closes the handle on every way out.
  const int code = sqlite3_blob_open(connection, "main", "modules", "data", id, 0, &opened);
  const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(opened, sqlite3_blob_close);
  if (code != SQLITE_OK) {
    // The reader says no more than SQLITE_ERROR when the row is missing.
    if (code == SQLITE_ERROR && !TQuery(db, QStringLiteral("SELECT 1 FROM modules WHERE id = ?"))
                                     .Bind(qlonglong(id))
                                     .Run()
                                     .Scalar()
                                     .isValid())
      return false;
    FailSqlite(db);
  }
  // An empty blob gives place(0), and the read is skipped.
  const int size = sqlite3_blob_bytes(blob.get());
  char* target = place(size);
  if (size > 0 && sqlite3_blob_read(blob.get(), target, size, 0) != SQLITE_OK) FailSqlite(db);
  return true;
}

void InsertProfile(const QSqlDatabase& db, std::int64_t moduleId,
                   const std::vector<TProfileEntry>& profile) {
  // The DELETE and the INSERTs must land in one transaction. A check failing midway throws after
  // earlier entries were inserted.
  Q_ASSERT(InTransaction(db));
  TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id = ?"))
      .Bind(qlonglong(moduleId))
      .Run();
  // Prepared once and bound again for each entry.
  TQuery insert(
      db, QStringLiteral("INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
                         " VALUES (?, ?, ?, ?, ?)"));
  for (const TProfileEntry& entry : profile) {
    CheckStoredText(entry.Name, "A profile name");
    CheckProfileValue(entry.Value);
    insert.Bind(qlonglong(moduleId))
        .Bind(entry.Name)
        .Bind(static_cast<int>(entry.Value.Kind))
        .Bind(RowText(entry.Value))
        .Bind(RowNumber(entry.Value))
        .Run();
  }
}

std::vector<TProfileEntry> ProfileOf(const QSqlDatabase& db, std::int64_t moduleId) {
  const TEngine engine = EngineOf(db);
  // Sorted by name in the database's own ordering; ProfileValueFrom reads the value from column 1
  // on.
  TQuery query(db, QStringLiteral("SELECT %1, value_type, %2, value_num FROM profiles "
                                  "WHERE module_id = ? ORDER BY name")
                       .arg(StoredText(engine, QStringLiteral("name")),
                            StoredText(engine, QStringLiteral("value_text"))));
  query.Bind(qlonglong(moduleId)).Run();
  std::vector<TProfileEntry> entries;
  while (query.Next()) entries.push_back({query.Text(0), ProfileValueFrom(query, 1)});
  return entries;
}

std::vector<std::int64_t> SubtreeIds(const QSqlDatabase& db, std::int64_t folderId) {
  // UNION drops repeated ids, so a cycle among parents still ends. A missing folder id gives no
  // ids.
  TQuery query(db, kSubtree + QStringLiteral("SELECT id FROM subtree"));
  query.Bind(qlonglong(folderId)).Run();
  std::vector<std::int64_t> ids;
  while (query.Next()) ids.push_back(query.Int(0));
  return ids;
}

// 1,203 ids give parts of 500, 500 and 203; with no ids, `part` is never called.
void ForIdParts(const std::vector<std::int64_t>& ids,
                const std::function<void(const QString& marks, const QVariantList& values)>& part) {
  constexpr std::size_t kPerStatement = 500;
  for (std::size_t at = 0; at < ids.size(); at += kPerStatement) {
    const std::size_t count = std::min(kPerStatement, ids.size() - at);
    QVariantList values;
    for (std::size_t i = at; i < at + count; ++i) values << qlonglong(ids[i]);
    part(QStringList(qsizetype(count), QStringLiteral("?")).join(QLatin1Char(',')), values);
  }
}

double OleFrom(const QDateTime& time) {
  static const QDate kOrigin(1899, 12, 30);
  // Whole days from the origin plus the time of day as a fraction: 31 December 1899 at 12:00 gives
  // 1 + 0.5 = 1.5.
  return static_cast<double>(kOrigin.daysTo(time.date())) +
         time.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace storagedb
