#include "tools/database/uDBFailures.h"

#include <QString>

#include <initializer_list>

#include "common/ExceptionW.h"
#include "common/ssDlgExtW.h"

namespace {

bool HasAny(const QString& text, std::initializer_list<const char*> markers) {
  for (const char* marker : markers)
    if (text.contains(QLatin1String(marker), Qt::CaseInsensitive)) return true;
  return false;
}

// The marks of text that SQLite, PostgreSQL or their Qt drivers wrote about a statement, not the
// server. A connection's failure ("Cannot open the database ...: could not translate host name
// ... QPSQL: Unable to connect") is the server's own report with the system's reason, and stays.
constexpr const char* kEngineMarks[] = {"constraint failed",
                                        "violates unique constraint",
                                        "violates foreign key constraint",
                                        "violates not-null constraint",
                                        "violates check constraint",
                                        "\": syntax error",
                                        "syntax error at or near",
                                        "SQL logic error",
                                        "no such table",
                                        "no such column",
                                        "datatype mismatch",
                                        "file is not a database",
                                        "database disk image is malformed",
                                        "deadlock detected",
                                        "server closed the connection",
                                        "terminating connection",
                                        "database is locked",
                                        "database table is locked",
                                        "could not serialize",
                                        "due to lock timeout",
                                        "SQLSTATE",
                                        "Unable to fetch row",
                                        "Unable to execute statement",
                                        "Unable to execute multiple statements",
                                        "Unable to create query",
                                        "Unable to prepare statement",
                                        "Unable to bind",
                                        "Parameter count mismatch",
                                        "Unable to begin transaction",
                                        "Unable to commit transaction",
                                        "Unable to rollback transaction",
                                        "ERROR:  "};

// Where the engine's text starts; -1 when there is none.
qsizetype EngineTextAt(const QString& text) {
  qsizetype first = -1;
  for (const char* mark : kEngineMarks) {
    const qsizetype at = text.indexOf(QLatin1String(mark), 0, Qt::CaseInsensitive);
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  return first;
}

// The server's own account of what failed, before the engine's text it quotes ("The file \"x\"
// is damaged or is no ... package 1: file is not a database ..."); empty when there is none.
QString ServerContext(const QString& text, qsizetype engineAt) {
  QString before = text.left(engineAt).trimmed();
  // The driver's name before its own words is no account of the server's.
  for (const QLatin1String driver : {QLatin1String("QPSQL:"), QLatin1String("QSQLITE:")})
    if (before.endsWith(driver)) before.chop(driver.size());
  const qsizetype colon = (before + QLatin1Char(' ')).lastIndexOf(QLatin1String(": "));
  if (colon <= 0) return {};
  const QString context = before.left(colon).trimmed();
  return context.startsWith(QLatin1String("ERROR"), Qt::CaseInsensitive) ? QString() : context;
}

// What the engine's refusal means to the user; empty when it says nothing a user can act on.
QString Meaning(const QString& text) {
  if (HasAny(text, {"NOT NULL constraint", "not-null constraint"}))
    return QStringLiteral("The database refused the entry: a value it needs is missing.");
  if (HasAny(text, {"UNIQUE constraint", "duplicate key", "unique constraint"}))
    return QStringLiteral(
        "The database refused the entry: another entry already has the same name or key.");
  if (HasAny(text, {"FOREIGN KEY constraint", "foreign key constraint"}))
    return QStringLiteral(
        "The folder or module this refers to no longer exists: another user may have deleted "
        "or moved it. Refresh the view and try again.");
  if (HasAny(text, {"server closed the connection", "terminating connection",
                    "no connection to the server", "could not connect to server",
                    "connection to server"}))
    return QStringLiteral(
        "The connection to the database server was lost. Try again once the server can be "
        "reached.");
  if (HasAny(text, {"database is locked", "database table is locked", "deadlock detected",
                    "could not serialize", "due to lock timeout"}))
    return QStringLiteral("The database is busy with the work of another user. Try again.");
  return {};
}

}  // namespace

std::u16string DBFailureText(std::u16string_view message) {
  const QString text = QString::fromStdU16String(std::u16string(message));
  const qsizetype engineAt = EngineTextAt(text);
  if (engineAt < 0) return std::u16string(message);
  const QString context = ServerContext(text, engineAt);
  const QString meaning = Meaning(text);
  if (context.isEmpty())
    return meaning.isEmpty() ? u"The database could not carry out the request because of an "
                               u"internal database error."
                             : meaning.toStdU16String();
  return (context + QLatin1Char('.') +
          (meaning.isEmpty() ? QString() : QLatin1Char('\n') + meaning))
      .toStdU16String();
}

std::u16string DBFailureText(const std::exception& error) {
  return DBFailureText(ExceptMessageW(error));
}

void ShowDBFailure(const std::exception& error, const std::u16string& heading) {
  const std::u16string reason = DBFailureText(error);
  MessageDlgW(heading.empty() ? reason : heading + u"\n" + reason, mtError, MsgDlgBtn(mbOK), mbOK);
}
