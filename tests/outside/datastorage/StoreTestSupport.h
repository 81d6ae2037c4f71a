// What the resource database tests share: the private PostgreSQL server, started once per
// program, its address, and a clean database on it.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <string>

#include "tests/support/PrivatePostgres.h"

inline TPrivatePostgres& StorePostgres() {
  static TPrivatePostgres server;
  return server;
}

// The private server's address: its socket folder (PGHOST) as the host.
inline std::string PostgresAddress() {
  return "postgresql://" + QUrl::toPercentEncoding(qEnvironmentVariable("PGHOST")).toStdString() +
         "/test";
}

// Drops the resource database's tables of the private server's database "test".
inline void DropStoreTables() {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "test-cleaner");
    db.setDatabaseName("test");
    if (db.open())
      QSqlQuery(db).exec("DROP TABLE IF EXISTS profiles, modules, folders, settings CASCADE");
    db.close();
  }
  QSqlDatabase::removeDatabase("test-cleaner");
}
