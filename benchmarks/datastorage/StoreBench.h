// What the resource database's benchmarks share: their cache folder, the servers registered in
// a hive of their own, a database opened through the server, and SQLite files written straight.
#pragma once

#include <QStandardPaths>
#include <QString>

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComApi.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"
#include "platform/win32/Exceptions.h"
#include "platform/win32/Modules.h"
#include "typelibs/KsDataStorageLib.h"

namespace storebench {

namespace fs = std::filesystem;

// A folder of the user's cache, kept between runs, for fixtures that take long to build.
inline fs::path CacheFolder(const char* name) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  const fs::path folder =
      (base.isEmpty() ? fs::temp_directory_path() : fs::path(base.toStdString())) / name;
  fs::create_directories(folder);
  return folder;
}

// The server libraries go into a hive of the benchmark's own (the folder `hiveName` in the
// temporary folder), which its case processes inherit.
inline fs::path RegisterServers(const char* hiveName,
                                std::initializer_list<const char*> libraries) {
  const fs::path hive = fs::temp_directory_path() / hiveName;
  fs::remove_all(hive);
  fs::create_directories(hive);
  ::setenv(kRegistryHiveVariable, (hive / "registry.db").c_str(), 1);
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  for (const char* library : libraries) {
    HMODULE module = LoadLibraryA((bin / library).c_str());
    const auto entry =
        module
            ? reinterpret_cast<DllRegisterServerFunc>(GetProcAddress(module, "DllRegisterServer"))
            : nullptr;
    const bool done = entry && entry() == S_OK;
    if (module) FreeLibrary(module);
    if (!done) throw Exception(std::string("Cannot register ") + library);
  }
  return hive;
}

template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  OleCheck(object->QueryInterface(IidOf<I>(), result.AsOut()));
  return result;
}

// The default database of a new server object, opened on an SQLite file or a PostgreSQL address;
// `client` (when given) is asked the open's questions.
class TOpenDatabase {
 public:
  explicit TOpenDatabase(const std::string& address, IDispatch* client = nullptr) {
    auto server = As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
    OleCheck(server->get_DefaultDatabase(&FDb));
    ComPtr<IDispatch> settings;
    OleCheck(FDb->get_Settings(&settings));
    OleCheck(
        As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr::FromUtf8(address).Get()));
    if (client) OleCheck(FDb->AddClient(client));
    OleCheck(FDb->Open());
  }
  ~TOpenDatabase() { FDb->Close(); }
  TOpenDatabase(const TOpenDatabase&) = delete;
  TOpenDatabase& operator=(const TOpenDatabase&) = delete;
  IDatabase* operator->() const { return FDb.Get(); }

 private:
  ComPtr<IDatabase> FDb;
};

// An SQLite file written straight, behind the server.
class TSqlite {
 public:
  explicit TSqlite(const std::string& file) {
    if (sqlite3_open(file.c_str(), &FDb) != SQLITE_OK) Fail();
  }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;
  void Exec(const char* sql) {
    if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, sql, -1, &statement, nullptr) != SQLITE_OK) Fail();
    return statement;
  }
  void Step(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) Fail();
    sqlite3_reset(statement);
  }
  std::int64_t LastId() const { return sqlite3_last_insert_rowid(FDb); }
  [[noreturn]] void Fail() const { throw Exception(std::string("SQLite: ") + sqlite3_errmsg(FDb)); }

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace storebench
