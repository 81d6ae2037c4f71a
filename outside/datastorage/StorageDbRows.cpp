#include "outside/datastorage/StorageDbRows.h"

#include <QScopeGuard>
#include <QtEndian>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "outside/datastorage/StorageDbValues.h"

namespace storagedb {

namespace {

using TPostgresResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A failure libpq reported, as FailSql words it.
[[noreturn]] void FailPostgres(const PGresult* result, const QSqlDatabase& db) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  FailSql(QSqlError(QString(), QString(), QSqlError::StatementError,
                    QString::fromLatin1(state ? state : "")),
          db);
}

}  // namespace

TFolderRow FolderFrom(const TQuery& query) {
  TFolderRow row;
  row.Id = query.Int(0);
  row.ParentId = query.Int(1);
  row.Name = query.Value(2).toString();
  row.Key = query.Value(3).toString();
  row.Modified = query.Value(4).toDouble();
  row.Exported = query.Value(5).toDouble();
  return row;
}

TModuleRow ModuleFrom(const TQuery& query) {
  TModuleRow row;
  row.Id = query.Int(0);
  row.FolderId = query.Int(1);
  row.Name = query.Value(2).toString();
  row.Kind = query.Value(3).toInt();
  row.Key = query.Value(4).toString();
  row.Size = query.Int(5);
  row.Crc = static_cast<std::uint32_t>(query.Int(6));
  row.Created = query.Value(7).toDouble();
  row.Modified = query.Value(8).toDouble();
  return row;
}

QVariant NullableParent(std::int64_t parentId) {
  return parentId > 0 ? QVariant(qlonglong(parentId)) : QVariant(QMetaType(QMetaType::LongLong));
}

void StreamPostgresData(const QSqlDatabase& db, std::int64_t id, const QByteArray& data) {
  if (data.size() > std::numeric_limits<std::int32_t>::max())
    FailSqlWith(QStringLiteral("A value is too large for the %1").arg(DatabaseLabel(db)));
  // Run through Qt, this also takes the rest of Qt's last statement off the connection.
  Exec(db, QStringLiteral(
               "CREATE TEMPORARY TABLE IF NOT EXISTS ks_incoming_data (data BYTEA NOT NULL)"));
  PGconn* connection = DriverHandle<PGconn*>(db);
  TPostgresResult started(
      PQexec(connection, "COPY ks_incoming_data (data) FROM STDIN (FORMAT binary)"), PQclear);
  if (PQresultStatus(started.get()) != PGRES_COPY_IN) FailPostgres(started.get(), db);
  // The stream: its signature, no flags, no header extension; one row of one field; the end.
  const auto bigEndian = [](std::uint64_t value, int bytes) {
    QByteArray text(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) text[i] = static_cast<char>(value & 0xFF);
    return text;
  };
  const QByteArray head = QByteArray("PGCOPY\n\377\r\n", 11) + bigEndian(0, 4) + bigEndian(0, 4) +
                          bigEndian(1, 2) + bigEndian(static_cast<std::uint64_t>(data.size()), 4);
  constexpr qsizetype kPart = qsizetype(1) << 20;
  bool sent = PQputCopyData(connection, head.constData(), static_cast<int>(head.size())) == 1;
  for (qsizetype at = 0; sent && at < data.size(); at += kPart)
    sent = PQputCopyData(connection, data.constData() + at,
                         static_cast<int>(std::min(kPart, data.size() - at))) == 1;
  const QByteArray end = bigEndian(0xFFFF, 2);
  sent = sent && PQputCopyData(connection, end.constData(), static_cast<int>(end.size())) == 1;
  sent = PQputCopyEnd(connection, sent ? nullptr : "not sent whole") == 1 && sent;
  TPostgresResult failure(nullptr, PQclear);
  while (PGresult* result = PQgetResult(connection)) {
    TPostgresResult taken(result, PQclear);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && !failure) failure = std::move(taken);
  }
  if (failure || !sent) FailPostgres(failure.get(), db);
  TQuery(db, QStringLiteral(
                 "UPDATE modules SET data = (SELECT data FROM ks_incoming_data) WHERE id = ?"))
      .Bind(qlonglong(id))
      .Run();
  Exec(db, QStringLiteral("TRUNCATE ks_incoming_data"));
}

bool ReadPostgresData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place) {
  // Data kept uncompressed is cut where it lies; compressed data is unpacked once first, as each
  // part cut from it would unpack everything before that part again.
  constexpr const char* kParts =
      "SELECT octet_length(m.data)::int8, k::int8, substring(m.data from k * $2 + 1 for $2)"
      " FROM (SELECT CASE WHEN pg_column_size(data) < octet_length(data) THEN data || ''::bytea"
      " ELSE data END AS data FROM modules WHERE id = $1 OFFSET 0) m,"
      " LATERAL generate_series(0, (octet_length(m.data) - 1) / $2) k";
  PGconn* connection = DriverHandle<PGconn*>(db);
  const QByteArray idText = QByteArray::number(qlonglong(id));
  const QByteArray partText = QByteArray::number(kStreamedDataBytes);
  const char* const values[] = {idText.constData(), partText.constData()};
  if (PQsendQueryParams(connection, kParts, 2, nullptr, values, nullptr, nullptr, 1) != 1)
    FailPostgres(nullptr, db);
  // Each row comes alone; whatever ends the reading early, the rest is read off the connection.
  PQsetSingleRowMode(connection);
  const auto drain = qScopeGuard([connection] {
    while (PGresult* rest = PQgetResult(connection)) PQclear(rest);
  });
  const auto refuse = [&db] {
    FailSqlWith(QStringLiteral("The %1 sent a module's data in a form this program does not read")
                    .arg(DatabaseLabel(db)));
  };
  char* target = nullptr;
  std::int64_t size = -1, received = 0;
  while (PGresult* result = PQgetResult(connection)) {
    const TPostgresResult taken(result, PQclear);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) FailPostgres(result, db);
    for (int row = 0; row < PQntuples(result); ++row) {
      const auto number = [&](int column) {
        if (PQgetlength(result, row, column) != 8) refuse();
        return qFromBigEndian<qint64>(PQgetvalue(result, row, column));
      };
      if (size < 0) target = place(size = number(0));
      const std::int64_t at = number(1) * kStreamedDataBytes;
      const int length = PQgetlength(result, row, 2);
      if (number(0) != size || at < 0 || at + length > size) refuse();
      if (length > 0) std::memcpy(target + at, PQgetvalue(result, row, 2), std::size_t(length));
      received += length;
    }
  }
  if (size >= 0 && received != size) refuse();
  return size >= 0;
}

bool ReadSqliteData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place) {
  sqlite3* connection = SqliteHandle(db);
  sqlite3_blob* opened = nullptr;
  const int code = sqlite3_blob_open(connection, "main", "modules", "data", id, 0, &opened);
  const std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob(opened, sqlite3_blob_close);
  const auto fail = [&](int failed) {
    FailSql(QSqlError(QString(), QString(), QSqlError::StatementError, QString::number(failed)),
            db);
  };
  if (code != SQLITE_OK) {
    // The reader says no more than SQLITE_ERROR when the row is missing.
    if (code == SQLITE_ERROR && !TQuery(db, QStringLiteral("SELECT 1 FROM modules WHERE id = ?"))
                                     .Bind(qlonglong(id))
                                     .Run()
                                     .Scalar()
                                     .isValid())
      return false;
    fail(sqlite3_extended_errcode(connection));
  }
  const int size = sqlite3_blob_bytes(blob.get());
  char* target = place(size);
  if (size > 0 && sqlite3_blob_read(blob.get(), target, size, 0) != SQLITE_OK)
    fail(sqlite3_extended_errcode(connection));
  return true;
}

void InsertProfile(const QSqlDatabase& db, std::int64_t moduleId,
                   const std::vector<TProfileEntry>& profile) {
  Q_ASSERT(InTransaction(db));
  TQuery(db, QStringLiteral("DELETE FROM profiles WHERE module_id = ?"))
      .Bind(qlonglong(moduleId))
      .Run();
  TQuery insert(
      db, QStringLiteral("INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
                         " VALUES (?, ?, ?, ?, ?)"));
  for (const TProfileEntry& entry : profile) {
    CheckStoredText(entry.Name, "A profile name");
    const TStoredValue stored = StoredValue(entry.Value);
    insert.Bind(qlonglong(moduleId))
        .Bind(entry.Name)
        .Bind(stored.Type)
        .Bind(stored.Text)
        .Bind(stored.Number)
        .Run();
  }
}

std::vector<TProfileEntry> ProfileOf(const QSqlDatabase& db, std::int64_t moduleId) {
  TQuery query(db, QStringLiteral("SELECT name, value_type, value_text, value_num FROM profiles "
                                  "WHERE module_id = ? ORDER BY name"));
  query.Bind(qlonglong(moduleId)).Run();
  std::vector<TProfileEntry> entries;
  while (query.Next())
    entries.push_back({query.Value(0).toString(),
                       LoadedValue(query.Value(1).toInt(), query.Value(2), query.Value(3))});
  return entries;
}

std::vector<std::int64_t> SubtreeIds(const QSqlDatabase& db, std::int64_t folderId) {
  TQuery query(db, kSubtree + QStringLiteral("SELECT id FROM subtree"));
  query.Bind(qlonglong(folderId)).Run();
  std::vector<std::int64_t> ids;
  while (query.Next()) ids.push_back(query.Int(0));
  return ids;
}

double OleFrom(const QDateTime& time) {
  static const QDate kOrigin(1899, 12, 30);
  return static_cast<double>(kOrigin.daysTo(time.date())) +
         time.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace storagedb
