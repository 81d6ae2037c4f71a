// The undo of a change that a writer left cut off midway beside a database file (a hot rollback
// journal): whether the journal belongs to the file as it stands, the undo on a copy checked
// against the journal, the database as it was kept beside it, and its user told, also where the
// process that began the undo ended before it was done or had told.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win32/FileIo.h"

namespace storagedb {

// Checks a database file's connection, raising through `refuse` with the reason.
using TDatabaseCheck =
    std::function<void(const QSqlDatabase& db, const std::function<void(const QString&)>& refuse)>;

// What the opens of a database have to tell its user of the changes cut off midway that were
// undone. Each undo leaves a marker beside the database ("<kept copy>.untold"), locked (flock) by
// the process that is to tell while it lives; it goes once the user was told, and a marker whose
// process ended before that is told by the next open.
class TUndoNote {
 public:
  const QString& Text() const { return FText; }
  // What an undo tells; `marker` is its marker, held locked by `lock`.
  void Tell(const QString& text, const QString& marker, TFileDescriptor lock);
  void Add(TUndoNote&& other);
  // The user was told: the markers go, and the copies earlier undos kept of the database
  // `database`, which the copies kept now replace.
  void Told(const QString& database);

 private:
  // Adds a text to tell, on a line of its own.
  void Append(const QString& text);

  struct TMarker {
    QString Name;
    TFileDescriptor Lock;
  };
  QString FText;
  std::vector<TMarker> FMarkers;
};

// Undoes the change a hot journal beside the database `file` holds, once no session is in the
// file, and only when the journal belongs to the file as it stands (see RefuseForeignJournal):
// the change is undone on a copy, which must be what the journal says the file was before the
// change and pass SQLite's integrity check and `check`; then the file as it is is kept beside it
// ("<file>.before-undo-<date>-<time>"), and the file takes the copy's content in place while an
// exclusive lock keeps every session out. An undo that an ended process left half done is
// finished, its kept copy used. Waits while another open undoes the change. Gives what the user
// is to be told: of this undo, or of undos whose process ended before it told; nothing when there
// was nothing to undo. Refuses, changing nothing, a journal that is none or does not belong to
// the file, one whose undone change fails the checks, and one there is no room to undo, naming
// the room needed.
TUndoNote UndoUnfinishedChange(const QString& file, const TDatabaseCheck& check);

// What a test sees of undos: each step one reaches ("marked", "kept", "written halfway", "done";
// a test stops the process there to kill it) and the room it finds in a folder (the system's
// where unset).
struct TUndoWatch {
  std::function<void(const char* step)> Step;
  std::function<std::int64_t(const QString& folder)> Room;
};
void WatchUndos(TUndoWatch watch);

}  // namespace storagedb
