// What the resource database tests share: the private PostgreSQL server, started once per
// program, its address, a clean database on it, and a connection behind the server's back;
// child processes that work at one moment, and one that takes its steps when the test asks.
#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildSteps.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/Watchdog.h"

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

// What tells a file's content apart, whenever it was written: a hash of its bytes.
inline QByteArray ContentOf(const std::string& file) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) return "missing";
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&in);
  return hash.result().toHex();
}

// Child processes that start their work at one moment, each writing what it did into a report
// file of its own, one line a step; `killed`, each waits to be killed once its work is done.
class TProcessesAtOnce {
 public:
  TProcessesAtOnce(int count, bool killed, const std::string& reports,
                   const std::function<void(int child, std::ostream& report)>& work)
      : FKilled(killed), FReports(reports) {
    int gate[2], ready[2];
    EXPECT_EQ(::pipe(gate), 0);
    EXPECT_EQ(::pipe(ready), 0);
    for (int i = 0; i < count; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(gate[1]);
        ::close(ready[0]);
        char unused = 0;
        while (::read(gate[0], &unused, 1) > 0) {
        }
        std::ofstream report(Report(i));
        work(i, report);
        report << "end\n";
        report.close();
        // Done: a process that is to be killed waits for it.
        ::write(ready[1], "r", 1);
        if (FKilled) ::pause();
        _exit(0);
      }
      FChildren.push_back(child);
    }
    ::close(gate[0]);
    ::close(ready[1]);
    FReady = ready[0];
    FGate = gate[1];
  }
  ~TProcessesAtOnce() { ::close(FReady); }
  TProcessesAtOnce(const TProcessesAtOnce&) = delete;
  TProcessesAtOnce& operator=(const TProcessesAtOnce&) = delete;

  // Lets every child start, runs `meanwhile`, and waits until each one ended (or did its work,
  // and kills it); gives their reports.
  std::vector<std::vector<std::string>> Run(const std::function<void()>& meanwhile = {}) {
    ::close(FGate);
    const TWatchdog watchdog("the child processes");
    if (meanwhile) meanwhile();
    if (FKilled) {
      char unused = 0;
      for (std::size_t done = 0; done < FChildren.size() && ::read(FReady, &unused, 1) == 1;)
        ++done;
      for (const pid_t child : FChildren) ::kill(child, SIGKILL);
    }
    std::vector<std::vector<std::string>> reports;
    for (std::size_t i = 0; i < FChildren.size(); ++i) {
      int status = 0;
      ::waitpid(FChildren[i], &status, 0);
      std::ifstream in(Report(static_cast<int>(i)));
      reports.emplace_back();
      for (std::string line; std::getline(in, line);) reports.back().push_back(line);
    }
    return reports;
  }

 private:
  std::string Report(int child) const { return FReports + "-" + std::to_string(child); }
  bool FKilled;
  std::string FReports;
  std::vector<pid_t> FChildren;
  int FReady = -1, FGate = -1;
};
