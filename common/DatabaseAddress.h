// The address of a resource database on a PostgreSQL server, read one way wherever it is kept
// or opened.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <utility>

#include "platform/win32/Exceptions.h"

// A PostgreSQL server: its host (a name, an address or a socket folder), port and database;
// what is left empty comes from the user's PostgreSQL environment (no host: PGHOST, else the
// local server's default socket, as libpq takes it).
struct TPostgresServer {
  QString Host;
  int Port = -1;
  QString Database;
};

// A database address as the settings keep it: "postgresql://[host][:port]/dbname" (or
// "postgres://"), trimmed, without user or password, the database named; nothing for a file.
// Raises EDatabaseAddress for a malformed address. Where an address is kept and where it is
// opened, this one reading decides.
std::optional<TPostgresServer> ParseDatabaseAddress(const QString& address);

// A refused address; NamesCredentials() when it was refused for a user or password in it.
class EDatabaseAddress : public Exception {
 public:
  EDatabaseAddress(std::string message, bool credentials)
      : Exception(std::move(message)), FCredentials(credentials) {}
  bool NamesCredentials() const noexcept { return FCredentials; }

 private:
  bool FCredentials;
};
