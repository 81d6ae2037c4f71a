#include "outside/datastorage/StorageDbRows.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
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

QString FolderColumns(bool postgres) {
  return QStringLiteral("id, COALESCE(parent_id, 0), %1, %2, modified, exported")
      .arg(StoredText(postgres, QStringLiteral("name")),
           StoredText(postgres, QStringLiteral("folder_key")));
}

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

QString ModuleColumns(bool postgres) {
  return QStringLiteral("m.id, m.folder_id, %1, m.kind, %2, m.size, m.crc, m.created, m.modified")
      .arg(StoredText(postgres, QStringLiteral("m.name")),
           StoredText(postgres, QStringLiteral("m.module_key")));
}

TModuleRow ModuleFrom(const TQuery& query) {
  TModuleRow row;
  row.Id = query.Int(0);
  row.FolderId = query.Int(1);
  row.Name = query.Text(2);
  row.Kind = query.Value(3).toInt();
  row.Key = query.Text(4);
  row.Size = query.Int(5);
  row.Crc = static_cast<std::uint32_t>(query.Int(6));
  row.Created = query.Value(7).toDouble();
  row.Modified = query.Value(8).toDouble();
  return row;
}

TTextEquals TextEquals(bool postgres, const QString& subject, const QString& needle,
                       const QString& text) {
  if (!postgres) return {QStringLiteral("%1 = %2").arg(subject, needle), {text}};
  return {QStringLiteral("(md5(%1) = md5(%2) AND %1 = %2)").arg(subject, needle), {text, text}};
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
  const bool postgres = IsPostgresConnection(db);
  TQuery query(db, QStringLiteral("SELECT %1, value_type, %2, value_num FROM profiles "
                                  "WHERE module_id = ? ORDER BY name")
                       .arg(StoredText(postgres, QStringLiteral("name")),
                            StoredText(postgres, QStringLiteral("value_text"))));
  query.Bind(qlonglong(moduleId)).Run();
  std::vector<TProfileEntry> entries;
  while (query.Next())
    entries.push_back(
        {query.Text(0), LoadedValue(query.Value(1).toInt(), query.Text(2), query.Value(3))});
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
