// The rows of folders, modules and profiles as the units of TStorageDb read and write them: their
// columns and readers, module data on its way into a row, a module's profile, a folder's subtree,
// and times as the rows keep them.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside/datastorage/StorageDb.h"
#include "outside/datastorage/StorageDbConnections.h"

namespace storagedb {

// The columns FolderFrom reads, in the engine's spelling (StoredText).
QString FolderColumns(TEngine engine);
TFolderRow FolderFrom(const TQuery& query);

// The columns of the modules table `m` that ModuleFrom reads.
QString ModuleColumns(TEngine engine);
TModuleRow ModuleFrom(const TQuery& query);

// An equality of texts as a condition and the values it binds: `subject` and `needle` are
// expressions, the needle's one "?" the text. PostgreSQL's indexes hold a text's hash (a B-tree
// entry holds at most about 2,700 bytes), so there the hashes are compared first, then the texts.
struct TTextEquals {
  QString Sql;
  QVariantList Values;
};
TTextEquals TextEquals(TEngine engine, const QString& subject, const QString& needle,
                       const QString& text);

// A folder's parent as its row binds it: NULL for a top-level folder.
QVariant NullableParent(std::int64_t parentId);

// Module data beyond this size goes to PostgreSQL in parts, not bound to its statement.
constexpr qsizetype kStreamedDataBytes = qsizetype(1) << 20;

// Sends a module's data to PostgreSQL in parts: a binary COPY into a temporary table of the
// session, then into the module's row. The client never holds more than a part beside the data;
// the table is emptied by TRUNCATE, which gives its space back at once.
void StreamPostgresData(const QSqlDatabase& db, std::int64_t id, const QByteArray& data);

// Adds a module of big data to PostgreSQL by a binary COPY of its whole row, the data sent in
// parts straight into it; gives its id. `row` holds what the row holds but its id.
std::int64_t CopyNewPostgresModule(const QSqlDatabase& db, const TModuleRow& row,
                                   const QByteArray& data);

// Module data on its way into a row: bound with the row's statement, or, when big and bound for
// PostgreSQL, sent in parts after it (Qt's driver would send it as escaped text, holding several
// copies of the whole).
class TIncomingData {
 public:
  TIncomingData(TEngine engine, const QByteArray& data)
      : FData(data), FStreamed(engine == TEngine::PostgreSQL && data.size() > kStreamedDataBytes) {}
  // Whether the data goes in parts, not bound to the row's statement.
  bool Streamed() const { return FStreamed; }
  // What the row's statement binds.
  QByteArray Bound() const { return FStreamed ? QByteArray("") : FData; }
  // Sends the data of the row `id` when its statement did not bind it.
  void Follow(const QSqlDatabase& db, std::int64_t id) const {
    if (FStreamed) StreamPostgresData(db, id, FData);
  }

 private:
  QByteArray FData;
  bool FStreamed;
};

// The messages of a COPY stream received on a thread of their own, up to a bound of bytes ahead
// of their reader, so that the server goes on sending while the reader works on a row. The reader
// takes what has come in a batch at a time, not message by message: a stream of small rows
// would otherwise have the two threads take turns at one lock, and wake each other, once a row.
class TCopyPrefetch {
 public:
  // What is received and not yet read stays below twice `boundBytes`.
  TCopyPrefetch(PGconn* connection, std::size_t boundBytes);
  // Reads the rest of the stream first.
  ~TCopyPrefetch();
  TCopyPrefetch(const TCopyPrefetch&) = delete;
  TCopyPrefetch& operator=(const TCopyPrefetch&) = delete;
  // As PQgetCopyData waiting for a message: its length, or -1 at the end of the stream.
  int Next(char** message);

 private:
  using TMessages = std::deque<std::pair<char*, int>>;  // the last of the stream's length is -1

  void Receive();
  // Whether a waiting reader has enough to go on: a batch, or the end of the stream.
  bool Batched() const;
  static void Free(const TMessages& messages);
  static constexpr std::size_t kBatchBytes = std::size_t(256) << 10;
  static constexpr std::size_t kBatchMessages = 256;
  PGconn* FConnection;
  const std::size_t FBoundBytes;
  TMessages FTaken;  // the reader's batch, read without the lock
  std::mutex FLock;
  std::condition_variable FChanged;
  TMessages FMessages;  // received since the reader took its batch
  std::size_t FBytes = 0;
  bool FReaderWaits = false;
  bool FReceiverWaits = false;
  bool FStopping = false;
  std::thread FThread;  // last made: it works on the members above
};

// The rows of one PostgreSQL query as the server's binary COPY stream carries them (module data
// as its bytes, not as hex text), received on a thread of their own while the rows before are
// worked on (TCopyPrefetch). A row's values are read where libpq received them, without a result
// object a row, and hold until the next row is asked for.
class TPostgresRows {
 public:
  // The messages received ahead of the reader: see TCopyPrefetch.
  static constexpr std::size_t kAheadBytes = std::size_t(8) << 20;
  TPostgresRows(PGconn* connection, const char* select, int columns,
                std::size_t aheadBytes = kAheadBytes);
  ~TPostgresRows();
  TPostgresRows(const TPostgresRows&) = delete;
  TPostgresRows& operator=(const TPostgresRows&) = delete;

  bool Next();
  bool IsNull(int column) const { return Field(column).Length < 0; }
  const char* Bytes(int column) const { return Field(column).Bytes; }
  int Length(int column) const { return Field(column).Length; }
  std::uint64_t BigEndian(int column) const;

 private:
  using TResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;
  enum class TState { Header, Rows, Done };
  struct TField {
    const char* Bytes = nullptr;
    int Length = -1;
  };

  const TField& Field(int column) const { return FFields[static_cast<std::size_t>(column)]; }
  // Each take is false, leaving the unread bytes as they are, while they hold only a part.
  bool TakeHeader();
  // A row, or the trailer that ends the rows.
  bool TakeRow();
  // Adds the stream's next message to the unread bytes; false at the end of the stream. The
  // server sends a row a message: a part left unread is joined with the next message only when
  // that rule does not hold.
  bool Receive();
  // Reads what is left of the stream and the command's results, so that the connection takes
  // other statements; gives the first failure the server reported.
  TResult Drain();

  PGconn* FConnection;
  std::vector<TField> FFields;
  TState FState = TState::Header;
  char* FMessage = nullptr;  // libpq's buffer of the last message
  std::string FJoined;       // a row that spanned messages
  const char* FAt = nullptr;
  const char* FEnd = nullptr;
  std::optional<TCopyPrefetch> FPrefetch;  // once the stream has begun
};

// Where a module's data is read to: memory for `size` bytes, which the reader fills.
using TDataPlace = std::function<char*(std::int64_t size)>;

// Reads a module's data from PostgreSQL into its place in parts of kStreamedDataBytes, each part
// a row of one binary COPY (so all of one snapshot), received on a thread of their own while the
// parts before are copied to their place (TCopyPrefetch): the client holds the parts that are on
// their way beside the place. False when no module has the id.
bool ReadPostgresData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place);

// Reads a module's data from SQLite straight into its place, through SQLite's incremental blob
// reader of one read transaction. False when no module has the id.
bool ReadSqliteData(const QSqlDatabase& db, std::int64_t id, const TDataPlace& place);

// Replaces the profile of a module, inside the change that saves it.
void InsertProfile(const QSqlDatabase& db, std::int64_t moduleId,
                   const std::vector<TProfileEntry>& profile);

// A module's profile, by name.
std::vector<TProfileEntry> ProfileOf(const QSqlDatabase& db, std::int64_t moduleId);

// A folder and the folders below it, as a statement's start: the one value it binds is the
// folder's id; the statement that follows reads the table subtree(id).
inline const QString kSubtree = QStringLiteral(
    "WITH RECURSIVE subtree(id) AS (SELECT id FROM folders WHERE id = ?"
    " UNION SELECT f.id FROM folders f JOIN subtree s ON f.parent_id = s.id) ");

std::vector<std::int64_t> SubtreeIds(const QSqlDatabase& db, std::int64_t folderId);

// Calls `part` for the ids in parts of a bounded size, with the part's placeholders ("?,?,?") for
// a statement's "IN (...)" and its ids to bind to them.
void ForIdParts(const std::vector<std::int64_t>& ids,
                const std::function<void(const QString& marks, const QVariantList& values)>& part);

// A time as the rows keep it: days since 30 December 1899, local time.
double OleFrom(const QDateTime& time);

}  // namespace storagedb
