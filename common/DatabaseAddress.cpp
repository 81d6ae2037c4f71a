/*
 * Reads a kept address as a PostgreSQL server. An address without the postgres: or postgresql:
 * scheme returns nothing, which the header treats as a file. The text is trimmed and checked for
 * credentials first, both raw and percent-decoded. It is then split by hand into authority and
 * path: the host may be bracketed, the port must be 1 to 65535, and the database must be a single
 * percent-decoded path segment. Each refusal throws EDatabaseAddress quoting the address; only the
 * credentials refusal sets its flag.
 */
#include "common/DatabaseAddress.h"

#include <QRegularExpression>
#include <QUrl>

std::optional<TPostgresServer> ParseDatabaseAddress(const QString& address) {
  const QString text = address.trimmed();
  static const QRegularExpression kScheme(QStringLiteral("^postgres(ql)?:"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch scheme = kScheme.match(text);
  if (!scheme.hasMatch()) return std::nullopt;
  const QString quoted = QStringLiteral("\"%1\"").arg(text);
  // refuse always throws, so no code after a refusing call runs for that input.
  const auto refuse = [&](const QString& why) {
    throw EDatabaseAddress(
        QStringLiteral("The database address %1 is not postgresql://[host][:port]/dbname: %2")
            .arg(quoted, why)
            .toStdString(),
        false);
  };
  // Kept settings never hold credentials: they come from the user's PostgreSQL environment.
  if (text.contains(QLatin1Char('@')) ||
      QUrl::fromPercentEncoding(text.toUtf8()).contains(QLatin1Char('@')))
    throw EDatabaseAddress(
        QStringLiteral(
            "The database address %1 must not name a user or password: they come from the "
            "PostgreSQL environment and password file")
            .arg(quoted)
            .toStdString(),
        true);
  // capturedLength skips either "postgres:" or "postgresql:", whichever matched.
  QString rest = text.mid(scheme.capturedLength());
  if (!rest.startsWith(QLatin1String("//")))
    refuse(QStringLiteral("\"//\" and the host must follow the scheme"));
  rest = rest.mid(2);
  if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')))
    refuse(QStringLiteral("it holds parameters"));
  // "host:5433/db" splits into authority "host:5433" and path "db"; with no slash the path is
  // empty and is refused later.
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  const QString authority = slash < 0 ? rest : rest.left(slash);
  const QString path = slash < 0 ? QString() : rest.mid(slash + 1);
  QString host = authority, port;
  // A bracketed host keeps its colons: "[::1]:5432" gives host "::1" and port "5432".
  if (authority.startsWith(QLatin1Char('['))) {
    const qsizetype close = authority.indexOf(QLatin1Char(']'));
    if (close < 0) refuse(QStringLiteral("the host's bracket is not closed"));
    host = authority.mid(1, close - 1);
    if (host.isEmpty()) refuse(QStringLiteral("the host is malformed"));
    const QString after = authority.mid(close + 1);
    if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
      refuse(QStringLiteral("the port is malformed"));
    port = after.mid(1);
    if (after.startsWith(QLatin1Char(':')) && port.isEmpty())
      refuse(QStringLiteral("the port is malformed"));
  } else if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
    host = authority.left(colon);
    port = authority.mid(colon + 1);
    if (port.isEmpty()) refuse(QStringLiteral("the port is malformed"));
  }
  // The host is decoded only after splitting, so "%2Ftmp" becomes the host "/tmp", while an
  // encoded colon is refused by the next check.
  host = QUrl::fromPercentEncoding(host.toUtf8());
  static const QRegularExpression kBadHost(QStringLiteral("[\\s,:\\x00-\\x1f]"));
  // Bracketed hosts skip this check, since their colons are expected.
  if (!authority.startsWith(QLatin1Char('[')) && kBadHost.match(host).hasMatch())
    refuse(QStringLiteral("the host is malformed"));
  int portNumber = -1;
  if (!port.isEmpty()) {
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,5}$"));
    // At most five digits means toInt cannot overflow; anything that is not digits becomes 0, so
    // "0", "99999" and "x" are all refused.
    portNumber = kDigits.match(port).hasMatch() ? port.toInt() : 0;
    if (portNumber < 1 || portNumber > 65535)
      refuse(QStringLiteral("the port is no number from 1 to 65535"));
  }
  // Decoding happens after the split, so "%2F" in the name becomes '/' and is refused just below.
  const QString database = QUrl::fromPercentEncoding(path.toUtf8());
  if (database.isEmpty()) refuse(QStringLiteral("no database is named"));
  if (database.contains(QLatin1Char('/')) || database.contains(QChar(0)))
    refuse(QStringLiteral("the database name is malformed"));
  return TPostgresServer{host, portNumber, database};
}
