// What the resource database tests share: the private PostgreSQL server, started once per
// program, its address, a clean database on it, and a connection behind the server's back.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A connection of the test's own behind the server's back: to the SQLite file, or to the private
// PostgreSQL server's database "test" (an empty file name).
class TBehindTheServer {
 public:
  explicit TBehindTheServer(const std::string& file = {}) {
    QSqlDatabase db = QSqlDatabase::addDatabase(file.empty() ? "QPSQL" : "QSQLITE", kName);
    db.setDatabaseName(file.empty() ? QStringLiteral("test") : QString::fromStdString(file));
    EXPECT_TRUE(db.open());
  }
  ~TBehindTheServer() {
    QSqlDatabase::database(kName, false).close();
    QSqlDatabase::removeDatabase(kName);
  }
  TBehindTheServer(const TBehindTheServer&) = delete;
  TBehindTheServer& operator=(const TBehindTheServer&) = delete;
  // The first value the statement gives, as text.
  std::string Run(const std::string& sql) const {
    QSqlQuery query(QSqlDatabase::database(kName, false));
    EXPECT_TRUE(query.exec(QString::fromStdString(sql))) << sql;
    return query.next() ? query.value(0).toString().toStdString() : std::string();
  }
  // Every row the statement gives, each value as text.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
    QSqlQuery query(QSqlDatabase::database(kName, false));
    EXPECT_TRUE(query.exec(QString::fromStdString(sql))) << sql;
    std::vector<std::vector<std::string>> rows;
    while (query.next()) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int column = 0; column < query.record().count(); ++column)
        row.push_back(query.value(column).toString().toStdString());
    }
    return rows;
  }

 private:
  static constexpr const char* kName = "behind the server";
};
