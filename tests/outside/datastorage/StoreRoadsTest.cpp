// What a client stores comes back as it was on every road: save and read, export and import,
// backup and restore, on SQLite and on PostgreSQL and from either engine into either. Each test
// holds a database of each engine at once.
#include <gtest/gtest.h>

#include <zlib.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/StorageDatabase.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

namespace store_roads {

namespace fs = std::filesystem;

ComPtr<IDataModule> ModuleOf(IDatabase& db, LONG id) {
  ComPtr<IDispatch> module;
  OleCheck(db.ModuleById(id, &module));
  return As<IDataModule>(module.Get());
}

// The folder of a key, or none.
ComPtr<IDataFolder> FolderByKey(IDatabase& db, const std::u16string& key) {
  ComPtr<IDispatch> found;
  OleCheck(db.FindFolder(BStr(key).Get(), &found));
  return found ? As<IDataFolder>(found.Get()) : ComPtr<IDataFolder>();
}

// The id of the first module of a folder.
LONG FirstModule(IDataFolder& folder) {
  ComPtr<IDispatch> modules;
  OleCheck(folder.get_Modules(&modules));
  OleVariant first;
  OleCheck(As<IVBCollection>(modules.Get())->get_Items(0, first.Out()));
  return first.ArrayGet(0).ToInt();
}

// Bytes that differ from their neighbours, so that a part moved or lost shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// How a module's data compares with `data`: its size and CRC-32 as the module tells them, and the
// bytes themselves.
std::string DataIn(IDatabase& db, LONG id, const std::string& data) {
  const ComPtr<IDataModule> module = ModuleOf(db, id);
  LONG size = -1, crc = 0;
  OleCheck(module->get_Size(&size));
  OleCheck(module->get_Crc(&crc));
  OleVariant bytes;
  OleCheck(module->get_Data(bytes.Out()));
  if (bytes.vt != (VT_ARRAY | VT_UI1)) return "no byte array";
  // Read where the array holds them: a second copy of a large module would only cost memory.
  const std::size_t count =
      static_cast<std::size_t>(bytes.ArrayHighBound() - bytes.ArrayLowBound() + 1);
  void* read = nullptr;
  OleCheck(SafeArrayAccessData(bytes.parray, &read));
  const bool same =
      count == data.size() && (count == 0 || std::memcmp(read, data.data(), count) == 0);
  SafeArrayUnaccessData(bytes.parray);
  const bool described =
      static_cast<std::size_t>(size) == data.size() &&
      static_cast<uLong>(static_cast<std::uint32_t>(crc)) ==
          crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return std::to_string(count) + " bytes" + (same ? "" : ", other bytes") +
         (described ? "" : ", another size or CRC");
}

// A text as a failure shows it: its length, its start with every character beyond ASCII as
// U+XXXX, and a CRC-32 of the whole, so that a change anywhere in a long text shows.
std::string Shown(const std::u16string& text) {
  std::string shown = std::to_string(text.size()) + " \"";
  for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 12); ++i) {
    if (text[i] >= 0x20 && text[i] < 0x7F) {
      shown += static_cast<char>(text[i]);
    } else {
      char unit[16];
      std::snprintf(unit, sizeof unit, "<U+%04X>", static_cast<unsigned>(text[i]));
      shown += unit;
    }
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uInt>(text.size() * sizeof(char16_t)));
  return shown + (text.size() > 12 ? "...\" " : "\" ") + std::to_string(crc);
}

std::u16string Wide(BSTR text) { return std::u16string(BstrView(text)); }

// A text of `length` characters that no compression makes short: letters of two scripts, digits
// and signs in a pseudo-random order.
std::u16string Unpacked(std::size_t length) {
  static const std::u16string kLetters =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_ "
      u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЭЮЯабвгдежзийклмнопрстуфхцчшщэюя";
  std::u16string text;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1103515245 + 12345;
    text += kLetters[(state >> 16) % kLetters.size()];
  }
  return text;
}

// Everything a database holds in the folder of a key, as text: the folder's name and key, and
// each module's name, key and profile with each value's type.
std::string Holding(IDatabase& db, const std::u16string& key) {
  const ComPtr<IDataFolder> folder = FolderByKey(db, key);
  if (!folder) return "no folder";
  BStr name, folderKey;
  OleCheck(folder->get_Name(&name));
  OleCheck(folder->get_FolderKey(&folderKey));
  std::string text = "folder " + Shown(Wide(name.Get())) + " key " + Shown(Wide(folderKey.Get()));
  ComPtr<IDispatch> modules;
  OleCheck(folder->get_Modules(&modules));
  LONG count = 0;
  OleCheck(As<IVBCollection>(modules.Get())->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(As<IVBCollection>(modules.Get())->get_Items(i, item.Out()));
    ComPtr<IDispatch> dispatch;
    OleCheck(db.ModuleById(item.ArrayGet(0).ToInt(), &dispatch));
    const ComPtr<IDataModule> module = As<IDataModule>(dispatch.Get());
    BStr moduleName, moduleKey;
    OleCheck(module->get_Name(&moduleName));
    OleCheck(module->get_Key(&moduleKey));
    text += "; module " + Shown(Wide(moduleName.Get())) + " key " + Shown(Wide(moduleKey.Get()));
    ComPtr<IDispatch> profile;
    OleCheck(module->get_Profile(&profile));
    const ComPtr<IVBTable> table = As<IVBTable>(profile.Get());
    LONG entries = 0;
    OleCheck(table->get_Count(&entries));
    for (LONG e = 0; e < entries; ++e) {
      BStr entry;
      OleVariant value;
      OleCheck(table->get_Names(e, &entry));
      OleCheck(table->get_Values(e, value.Out()));
      text += ", " + Shown(Wide(entry.Get())) + " = type " + std::to_string(value.vt) + " " +
              (value.vt == VT_BSTR ? Shown(value.ToWide()) : value.ToString());
    }
  }
  return text;
}

// The names of the modules a search finds: by name (mode 0 equals, 1 contains) and case, by
// profile conditions (name, operator, value), by the quick-search key.
std::string Found(IDatabase& db, const std::u16string& name, int mode, bool caseSensitive,
                  const std::vector<OleVariant>& conditions, const std::u16string& key = u"") {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(conditions.size()));
  OleVariant profile = OleVariant::AdoptArray(array);
  for (std::size_t i = 0; i < conditions.size(); ++i)
    profile.ArrayPut(static_cast<LONG>(i), conditions[i]);
  ComPtr<IVBCollection> criteria = CoVBCollection::Create();
  for (const OleVariant& item :
       {OleVariant(name), OleVariant(mode), OleVariant(caseSensitive), OleVariant(0),
        OleVariant(true), OleVariant(false), OleVariant(0), OleVariant(0), OleVariant::Date(0),
        OleVariant::Date(0), OleVariant(0), OleVariant(0), OleVariant(false), OleVariant::Null(),
        OleVariant(!conditions.empty()), profile, OleVariant(-1), OleVariant(false)})
    OleCheck(criteria->Add(item));
  ComPtr<IDispatch> result;
  OleCheck(db.Search(OleVariant(static_cast<IDispatch*>(criteria.Get())), OleVariant::Null(),
                     BStr(key).Get(), &result));
  const ComPtr<IVBCollection> items = As<IVBCollection>(result.Get());
  LONG count = 0;
  OleCheck(items->get_Count(&count));
  std::string names;
  for (LONG i = 0; i < count; ++i) {
    OleVariant item;
    OleCheck(items->get_Items(i, item.Out()));
    names += (i ? ", " : "") + Shown(item.ArrayGet(1).ToWide());
  }
  return names;
}

OleVariant Condition(const std::u16string& name, int op, const OleVariant& value) {
  return OleVariant::ArrayOf({OleVariant(name), OleVariant(op), value});
}

// The two databases of a test, the one of each engine.
class StoreRoads : public ::testing::Test {
 protected:
  struct TEngine {
    const char* Name;
    ComPtr<IDatabase> Db;
  };

  void SetUp() override {
    REQUIRE_PRIVATE_POSTGRES(StorePostgres());
    DropStoreTables();
    Engines = {{"SQLite", OpenStorageDatabase(FTemp / "resources.kdb")},
               {"PostgreSQL", OpenStorageDatabase(PostgresAddress())}};
  }
  void TearDown() override {
    for (TEngine& engine : Engines)
      if (engine.Db) engine.Db->Close();
  }

  // A file of the test's folder, named after the engine it comes from.
  BStr File(const TEngine& engine, const char* extension) const {
    return BStr(Utf8ToUtf16(FTemp / (engine.Name + std::string(extension))));
  }
  std::string Content(const TEngine& engine, const char* extension) const {
    std::ifstream in(FTemp / (engine.Name + std::string(extension)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string InFolder(const std::string& name) const { return FTemp / name; }
  std::size_t FilesInFolder() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(FTemp.Path()), {}));
  }

  // Runs a statement on the database of an engine through a connection of the test's own, as
  // another program would; gives the first column of the rows it gives, joined by ",".
  std::string RunSql(const TEngine& engine, const std::string& sql) const {
    const bool postgres = &engine == &Engines[1];
    std::string rows;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? "QPSQL" : "QSQLITE", "roads-sql");
      db.setDatabaseName(postgres ? QStringLiteral("test")
                                  : QString::fromStdString(FTemp / "resources.kdb"));
      EXPECT_TRUE(db.open());
      QSqlQuery query(db);
      EXPECT_TRUE(query.exec(QString::fromStdString(sql)))
          << sql << ": " << query.lastError().text().toStdString();
      while (query.next())
        rows += (rows.empty() ? "" : ",") + query.value(0).toString().toStdString();
      query = QSqlQuery();
      db.close();
    }
    QSqlDatabase::removeDatabase("roads-sql");
    return rows;
  }

  std::vector<TEngine> Engines;

  // A damaged database's copy, refused. Empties the database of `engine` but for one module
  // "bad" in the folder "Family/Drive", copies it into a file of `extension` (`copy` with the
  // top folder) and damages it by `damage`, as another program would; the second copy must fail
  // with a message that begins `"<copy> into "<file>" failed: the "`, names the database and
  // each of `told`, and names neither a temporary file nor `format`, the file's inner name. The
  // copy before stays as it was, and nothing is left beside it.
  template <class Copy>
  void ExpectCopyRefused(TEngine& engine, const std::vector<std::string>& damage,
                         const char* extension, const std::string& copyName, Copy copy,
                         const std::vector<std::string>& told, const std::string& format) {
    const bool postgres = &engine == &Engines[1];
    for (const char* clear : {"DELETE FROM profiles", "DELETE FROM modules",
                              "UPDATE folders SET parent_id = NULL", "DELETE FROM folders"})
      RunSql(engine, clear);
    const ComPtr<IDataFolder> top =
        NewTopFolder<IDataFolder>(*engine.Db.Get(), u"Family", u"FAM-1");
    const ComPtr<IDataFolder> drive = NewChildFolder(*top.Get(), u"Drive");
    OleCheck(NewModule<IDataModule>(*drive.Get(), u"bad", 1, "data")->Save());
    OleCheck(copy(*top.Get()));
    const std::string before = Content(engine, extension);
    const std::size_t files = FilesInFolder();
    for (const std::string& statement : damage) RunSql(engine, statement);
    const std::string failure = MessageOf(copy(*top.Get()));
    const std::string where = std::string(engine.Name) + ": " + failure;
    const std::string database =
        postgres ? "(database \"test\")" : "database \"" + InFolder("resources.kdb") + "\"";
    EXPECT_EQ(failure.rfind(
                  copyName + " into \"" + InFolder(engine.Name) + extension + "\" failed: the ", 0),
              0u)
        << where;
    EXPECT_NE(failure.find(database), std::string::npos) << where;
    for (const std::string& text : told) EXPECT_NE(failure.find(text), std::string::npos) << where;
    EXPECT_EQ(failure.find(".tmp"), std::string::npos) << where;
    EXPECT_EQ(failure.find(format), std::string::npos) << where;
    EXPECT_TRUE(Content(engine, extension) == before) << where << ": the copy before changed";
    EXPECT_EQ(FilesInFolder(), files) << where << ": something was left beside the copy";
  }

 private:
  TempFolder FTemp;
};

// Module data of every size on every road. The module of 100 MiB takes the roads where its size
// matters most, an SQLite database's own: its save and read, and its backup, the engine's copy
// of its pages. On PostgreSQL's roads its rows would be
// those of the module of 1 MiB + 1, sent in parts, and would hold the test far longer than the
// suite allows on a busy machine under the sanitizers.
TEST_F(StoreRoads, ModuleDataOfEverySizeComesBackOnEveryRoad) {
  const struct {
    std::size_t size;
    bool everyRoad;
  } sizes[] = {
      {0, true}, {1, true}, {(std::size_t(1) << 20) + 1, true}, {std::size_t(100) << 20, false}};
  for (const auto& [size, everyRoad] : sizes) {
    SCOPED_TRACE("module of " + std::to_string(size) + " bytes");
    const std::string data = Pattern(size);
    const std::string kept = std::to_string(size) + " bytes";
    const std::u16string key = u"DATA-" + Utf8ToUtf16(std::to_string(size));
    const std::size_t engines = everyRoad ? Engines.size() : 1;
    std::vector<LONG> ids;
    for (std::size_t e = 0; e < engines; ++e) {
      TEngine& engine = Engines[e];
      const ComPtr<IDataFolder> folder =
          NewTopFolder<IDataFolder>(*engine.Db.Get(), u"Data", key.c_str());
      {
        const ComPtr<IDataModule> module = NewModule<IDataModule>(*folder.Get(), u"data", 0, data);
        OleCheck(module->Save());
        ids.push_back(IdOf(*module.Get()));
      }
      EXPECT_EQ(DataIn(*engine.Db.Get(), ids.back(), data), kept) << engine.Name << ": saved";
      if (everyRoad) {
        EXPECT_EQ(MessageOf(engine.Db->ExportFolders(
                      OleVariant::ArrayOf({OleVariant(IdOf(*folder.Get()))}),
                      File(engine, ".ksr").Get())),
                  "(no failure)")
            << engine.Name << ": export";
      }
      ComPtr<IDispatch> unused;
      EXPECT_EQ(MessageOf(engine.Db->Backup(File(engine, ".gbk").Get(), &unused)), "(no failure)")
          << engine.Name << ": backup";
    }
    for (std::size_t from = 0; from < engines; ++from)
      for (std::size_t to = 0; to < engines; ++to) {
        TEngine& into = Engines[to];
        const std::string road = std::string(Engines[from].Name) + " into " + into.Name;
        const HRESULT restored = into.Db->Restore(File(Engines[from], ".gbk").Get());
        EXPECT_EQ(MessageOf(restored), "(no failure)") << road << ": restore";
        if (SUCCEEDED(restored)) {
          EXPECT_EQ(DataIn(*into.Db.Get(), ids[from], data), kept) << road << ": restored";
        }
        if (!everyRoad) continue;
        if (const ComPtr<IDataFolder> folder = FolderByKey(*into.Db.Get(), key))
          OleCheck(folder->Delete());
        const HRESULT imported = into.Db->ImportFile(File(Engines[from], ".ksr").Get());
        EXPECT_EQ(MessageOf(imported), "(no failure)") << road << ": import";
        const ComPtr<IDataFolder> folder = FolderByKey(*into.Db.Get(), key);
        if (SUCCEEDED(imported) && folder) {
          EXPECT_EQ(DataIn(*into.Db.Get(), FirstModule(*folder.Get()), data), kept)
              << road << ": imported";
        }
      }
  }
}

// A backup's rows are checked against the schema a restore holds them to before it is reported
// written: one that could not come back fails, and the backup it would have replaced stays.
TEST_F(StoreRoads, ABackupThatCouldNotBeRestoredFailsAndKeepsThePreviousOne) {
  for (TEngine& engine : Engines) {
    const ComPtr<IDataFolder> folder = NewTopFolder<IDataFolder>(*engine.Db.Get(), u"F", u"F-1");
    OleCheck(NewModule<IDataModule>(*folder.Get(), u"m", 1, "data")->Save());
    ComPtr<IDispatch> unused;
    OleCheck(engine.Db->Backup(File(engine, ".gbk").Get(), &unused));
    const std::string before = Content(engine, ".gbk");
    const std::size_t files = FilesInFolder();
    // A row another program changed behind the server's back.
    RunSql(engine, "UPDATE modules SET kind = 9");
    const std::string failure = MessageOf(engine.Db->Backup(File(engine, ".gbk").Get(), &unused));
    EXPECT_NE(failure.find("a module whose kind is not 0 to 7"), std::string::npos)
        << engine.Name << ": " << failure;
    EXPECT_TRUE(Content(engine, ".gbk") == before) << engine.Name << ": the backup before changed";
    EXPECT_EQ(FilesInFolder(), files) << engine.Name << ": nothing left beside the backup";
    EXPECT_EQ(MessageOf(engine.Db->Restore(File(engine, ".gbk").Get())), "(no failure)")
        << engine.Name;
  }
}

// A backup refused for rows that a restore would refuse says which database holds which damage
// and what the user can do, and names no file of its own making; the backup before it stays.
TEST_F(StoreRoads, ABackupOfADamagedDatabaseNamesTheDatabaseTheDamageAndWhatToDo) {
  // Rows another program wrote behind the server's back. The server's own PostgreSQL tables
  // refuse entries without their owner, so their keys go first there.
  const std::string orphan =
      "INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
      " VALUES (999999, 'Family', 8, 'x', NULL)";
  const std::string homeless = "UPDATE modules SET folder_id = 999999 WHERE name = 'bad'";
  const struct {
    const char* what;
    std::vector<std::string> sqlite, postgres;
    std::vector<std::string> told;
  } cases[] = {
      {"a module of kind 9",
       {"UPDATE modules SET kind = 9 WHERE name = 'bad'"},
       {"UPDATE modules SET kind = 9 WHERE name = 'bad'"},
       {"holds a module whose kind is not 0 to 7", ": the module \"bad\" (id ",
        ") in the folder \"Family/Drive\"", "Delete that module in the database window"}},
      {"profile values of a module it does not hold",
       {orphan},
       {"ALTER TABLE profiles DROP CONSTRAINT profiles_module_id_fkey", orphan},
       {"holds entries without their owner (profile values of a missing module): module id 999999",
        "export the folders into a package and import it into a new database"}},
      {"a module whose folder is missing",
       {homeless},
       {"ALTER TABLE modules DROP CONSTRAINT modules_folder_id_fkey", homeless},
       {"holds entries without their owner (a module whose folder is missing): the module "
        "\"bad\"",
        "export the folders into a package and import it into a new database"}},
      {"folders in a loop",
       {"UPDATE folders SET parent_id = (SELECT id FROM folders WHERE name = 'Drive')"
        " WHERE name = 'Family'"},
       {"UPDATE folders SET parent_id = (SELECT id FROM folders WHERE name = 'Drive')"
        " WHERE name = 'Family'"},
       {"cannot be backed up: the folders of the database form a loop at",
        "Opening the database again offers to repair its folders"}},
  };
  for (const auto& c : cases) {
    for (TEngine& engine : Engines) {
      std::vector<std::string> told = c.told;
      told.push_back("a restore would refuse such a backup, so");
      SCOPED_TRACE(c.what);
      ExpectCopyRefused(
          engine, &engine == &Engines[1] ? c.postgres : c.sqlite, ".gbk", "Backup",
          [&](IDataFolder&) {
            ComPtr<IDispatch> unused;
            return engine.Db->Backup(File(engine, ".gbk").Get(), &unused);
          },
          told, "KsDataStorage database");
    }
  }
}

// An export whose package an import would refuse, for rows another program wrote into the
// database, says which database holds which damage and what the user can do, and names no file
// of its own making; the package written before stays.
TEST_F(StoreRoads, AnExportOfADamagedDatabaseNamesTheDatabaseTheDamageAndWhatToDo) {
  const std::string deep =
      "INSERT INTO folders (id, parent_id, name, folder_key, modified, exported) SELECT 100000 + n,"
      " CASE WHEN n = 0 THEN (SELECT id FROM folders WHERE name = 'Drive') ELSE 99999 + n END,"
      " 'Deep', 'DEEP-' || n, 0, 0 FROM ";
  const struct {
    const char* what;
    std::vector<std::string> sqlite, postgres;
    std::vector<std::string> told;
  } cases[] = {
      {"a module of kind 9",
       {"UPDATE modules SET kind = 9 WHERE name = 'bad'"},
       {"UPDATE modules SET kind = 9 WHERE name = 'bad'"},
       {"holds a module whose kind is not 0 to 7", ": the module \"bad\" (id ",
        ") in the folder \"Family/Drive\"", "Delete that module in the database window",
        "and export again", "an import would refuse such a package, so"}},
      {"a profile value of a kind a profile does not keep",
       {"INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
        " SELECT id, 'Family', 99, 'x', NULL FROM modules WHERE name = 'bad'"},
       {"INSERT INTO profiles (module_id, name, value_type, value_text, value_num)"
        " SELECT id, 'Family', 99, 'x', NULL FROM modules WHERE name = 'bad'"},
       {"holds a profile value of a kind a profile does not keep: the module \"bad\"",
        "and export again"}},
      {"module data that does not match its CRC",
       {"UPDATE modules SET crc = crc + 1 WHERE name = 'bad'"},
       {"UPDATE modules SET crc = crc + 1 WHERE name = 'bad'"},
       {"holds a module whose data does not match its size or CRC: the module \"bad\"",
        "and export again"}},
      {"folders deeper than a package carries",
       {"WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < 1000) " + deep +
        "c"},
       {deep + "generate_series(0, 1000) n"},
       {"the package of the ",
        "would be refused by an import (its folders lie more than 999 "
        "levels deep), so"}},
  };
  for (const auto& c : cases) {
    for (TEngine& engine : Engines) {
      std::vector<std::string> told = c.told;
      told.push_back("\"" + InFolder(engine.Name) + ".ksr\" was left as it was");
      SCOPED_TRACE(c.what);
      ExpectCopyRefused(
          engine, &engine == &Engines[1] ? c.postgres : c.sqlite, ".ksr", "Export",
          [&](IDataFolder& top) {
            return engine.Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(top))}),
                                            File(engine, ".ksr").Get());
          },
          told, "KsDataStorage package");
    }
  }
}

// Names, keys and profile texts that an engine could change or refuse come back as they were
// stored on both engines, are found alike, and keep on every road from either engine into either.
TEST_F(StoreRoads, TextsComeBackAsStoredAndAreFoundAlike) {
  const struct {
    const char* what;
    std::u16string text;
  } cases[] = {{"the noncharacters U+FFFE and U+FFFF", u"Odd \uFFFE and \uFFFF end"},
               {"3,000 characters", Unpacked(3000)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string& text = c.text;
    const std::u16string part = text.substr(2, 6);
    const std::string expected = "folder " + Shown(text) + " key " + Shown(text) + "; module " +
                                 Shown(text) + " key " + Shown(text) + ", " + Shown(text) +
                                 " = type 8 " + Shown(text);
    for (TEngine& engine : Engines) {
      IDatabase& db = *engine.Db.Get();
      ComPtr<IDispatch> created;
      OleCheck(db.CreateFolder(BStr(text).Get(), BStr(text).Get(), &created));
      ComPtr<IDataModule> module =
          NewModule<IDataModule>(*As<IDataFolder>(created.Get()).Get(), u"", 6, "text");
      OleCheck(module->put_Name(BStr(text).Get()));
      OleCheck(module->put_Key(BStr(text).Get()));
      ComPtr<IDispatch> profile;
      OleCheck(module->get_Profile(&profile));
      OleCheck(As<IVBTable>(profile.Get())->SetEntry(BStr(text).Get(), OleVariant(text)));
      const HRESULT saved = module->Save();
      ASSERT_EQ(MessageOf(saved), "(no failure)") << engine.Name;
      EXPECT_EQ(Holding(db, text), expected) << engine.Name << ": saved and read";
      const std::string one = Shown(text);
      const struct {
        const char* what;
        std::string found;
      } searches[] = {
          {"name with case", Found(db, text, 0, true, {})},
          {"name without case", Found(db, text, 0, false, {})},
          {"name part", Found(db, part, 1, false, {})},
          {"key", Found(db, u"", 0, false, {}, text)},
          {"profile value", Found(db, u"", 0, false, {Condition(text, 0, OleVariant(text))})},
          {"profile values",
           Found(db, u"", 0, false, {Condition(text, 5, OleVariant::ArrayOf({OleVariant(text)}))})},
          {"profile value part", Found(db, u"", 0, false, {Condition(text, 6, OleVariant(part))})},
          {"profile entry", Found(db, u"", 0, false, {Condition(text, 7, OleVariant::Null())})},
      };
      for (const auto& search : searches)
        EXPECT_EQ(search.found, one) << engine.Name << ": found by " << search.what;
    }
    for (TEngine& from : Engines) {
      IDatabase& source = *from.Db.Get();
      const ComPtr<IDataFolder> folder = FolderByKey(source, text);
      ASSERT_TRUE(folder) << from.Name;
      OleCheck(source.ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*folder.Get()))}),
                                    File(from, ".ksr").Get()));
      ComPtr<IDispatch> unused;
      OleCheck(source.Backup(File(from, ".gbk").Get(), &unused));
      for (TEngine& into : Engines) {
        const std::string road = std::string(from.Name) + " into " + into.Name;
        IDatabase& target = *into.Db.Get();
        if (const ComPtr<IDataFolder> there = FolderByKey(target, text)) OleCheck(there->Delete());
        EXPECT_EQ(MessageOf(target.ImportFile(File(from, ".ksr").Get())), "(no failure)") << road;
        EXPECT_EQ(Holding(target, text), expected) << road << ": imported";
        EXPECT_EQ(MessageOf(target.Restore(File(from, ".gbk").Get())), "(no failure)") << road;
        EXPECT_EQ(Holding(target, text), expected) << road << ": restored";
      }
    }
  }
}

// A profile value either comes back as it was, of its type, on both engines, or both refuse it
// in the store's own words, saving nothing. A NaN that a database holds from before NaN was
// refused (SQLite kept it as NULL) comes back as NaN on every road.
TEST_F(StoreRoads, ProfileValuesAreKeptOrRefusedAlike) {
  const auto valueOf = [](IDatabase& db, LONG id) {
    ComPtr<IDispatch> profile;
    OleCheck(ModuleOf(db, id)->get_Profile(&profile));
    OleVariant value;
    OleCheck(As<IVBTable>(profile.Get())->get_Values(0, value.Out()));
    return "type " + std::to_string(value.vt) + " " +
           (value.vt == VT_R8 ? std::to_string(value.ToDouble()) : "");
  };
  const char bytes[] = {1, 2, 3};
  const struct {
    const char* what;
    OleVariant value;
    const char* outcome;  // what comes back, or the refusal
  } cases[] = {
      {"Null", OleVariant::Null(), "type 1 "},
      {"Empty", OleVariant(), "type 0 "},
      {"infinity", OleVariant(std::numeric_limits<double>::infinity()), "type 5 inf"},
      {"NaN", OleVariant(std::numeric_limits<double>::quiet_NaN()),
       "A profile value cannot be NaN, which is no number"},
      {"byte array", OleVariant::FromBytes(bytes, sizeof bytes),
       "A profile value cannot be a byte array: a profile keeps texts, numbers, dates and "
       "Booleans"},
  };
  const char* const formerNaN[] = {"UPDATE profiles SET value_num = NULL",
                                   "UPDATE profiles SET value_num = 'NaN'"};
  std::vector<LONG> former;
  for (std::size_t e = 0; e < Engines.size(); ++e) {
    TEngine& engine = Engines[e];
    const ComPtr<IDataFolder> folder = NewTopFolder<IDataFolder>(*engine.Db.Get(), u"P", u"P-1");
    const auto holding = [&](const OleVariant& value) {
      ComPtr<IDataModule> module = NewModule<IDataModule>(*folder.Get(), u"m", 1, "data");
      ComPtr<IDispatch> profile;
      OleCheck(module->get_Profile(&profile));
      OleCheck(As<IVBTable>(profile.Get())->SetEntry(BStr(u"Value").Get(), value));
      return module;
    };
    for (const auto& c : cases) {
      const ComPtr<IDataModule> module = holding(c.value);
      std::string outcome = MessageOf(module->Save());
      if (outcome == "(no failure)") {
        outcome = valueOf(*engine.Db.Get(), IdOf(*module.Get()));
        OleCheck(engine.Db->DeleteModule(IdOf(*module.Get())));
      }
      EXPECT_EQ(outcome, c.outcome) << engine.Name << ": " << c.what;
    }
    EXPECT_EQ(Holding(*engine.Db.Get(), u"P-1"), "folder " + Shown(u"P") + " key " + Shown(u"P-1"))
        << engine.Name << ": nothing refused was saved";

    const ComPtr<IDataModule> module = holding(OleVariant(1.5));
    OleCheck(module->Save());
    former.push_back(IdOf(*module.Get()));
    RunSql(engine, formerNaN[e]);
    EXPECT_EQ(valueOf(*engine.Db.Get(), former.back()), "type 5 nan") << engine.Name;
    ComPtr<IDispatch> unused;
    OleCheck(engine.Db->Backup(File(engine, ".gbk").Get(), &unused));
  }
  for (std::size_t from = 0; from < Engines.size(); ++from)
    for (TEngine& into : Engines) {
      OleCheck(into.Db->Restore(File(Engines[from], ".gbk").Get()));
      EXPECT_EQ(valueOf(*into.Db.Get(), former[from]), "type 5 nan")
          << Engines[from].Name << " into " << into.Name;
    }
}

// Profile values are found by the same searches in a database their package was imported into
// as in the one they came from, from either engine into either: an import keeps them as the
// package holds them (the text a single-precision number was stored with, an unsigned number
// beyond the signed 64 bits a client reads back).
TEST_F(StoreRoads, ImportedProfileValuesAreFoundAsWhereTheyCameFrom) {
  const struct {
    const char16_t* name;
    OleVariant value;
    OleVariant condition;
  } values[] = {
      {u"Single", OleVariant(0.1f), Condition(u"Single", 0, OleVariant(u"0.1"))},
      {u"Unsigned", OleVariant(~std::uint64_t{0}), Condition(u"Unsigned", 3, OleVariant(1e19))},
  };
  const auto found = [&](IDatabase& db) {
    std::string names;
    for (const auto& v : values)
      names += Utf16ToUtf8(v.name) + ": " + Found(db, u"", 0, false, {v.condition}) + "; ";
    return names;
  };
  const std::string expected = "Single: " + Shown(u"m") + "; Unsigned: " + Shown(u"m") + "; ";
  for (TEngine& from : Engines) {
    for (TEngine& engine : Engines)
      if (const ComPtr<IDataFolder> there = FolderByKey(*engine.Db.Get(), u"VALUES"))
        OleCheck(there->Delete());
    IDatabase& source = *from.Db.Get();
    const ComPtr<IDataFolder> folder = NewTopFolder<IDataFolder>(source, u"Values", u"VALUES");
    const ComPtr<IDataModule> module = NewModule<IDataModule>(*folder.Get(), u"m", 1, "data");
    ComPtr<IDispatch> profile;
    OleCheck(module->get_Profile(&profile));
    for (const auto& v : values)
      OleCheck(As<IVBTable>(profile.Get())->SetEntry(BStr(v.name).Get(), v.value));
    OleCheck(module->Save());
    ASSERT_EQ(found(source), expected) << from.Name;
    OleCheck(source.ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*folder.Get()))}),
                                  File(from, ".ksr").Get()));
    for (TEngine& into : Engines) {
      IDatabase& target = *into.Db.Get();
      if (const ComPtr<IDataFolder> there = FolderByKey(target, u"VALUES"))
        OleCheck(there->Delete());
      EXPECT_EQ(MessageOf(target.ImportFile(File(from, ".ksr").Get())), "(no failure)");
      EXPECT_EQ(found(target), expected) << from.Name << " into " << into.Name;
    }
  }
}

// Names and texts are found without case alike on both engines, also where a capital letter's
// lower case is a letter of ASCII with a mark ("İ", U+0130, is "i" with a dot above).
TEST_F(StoreRoads, TheDottedCapitalIIsFoundWithoutCaseAlike) {
  const std::u16string forms[] = {u"\u0130X", u"iX", u"IX"};
  for (TEngine& engine : Engines) {
    IDatabase& db = *engine.Db.Get();
    const ComPtr<IDataFolder> folder = NewTopFolder<IDataFolder>(db, u"Fold", u"FOLD");
    for (const std::u16string& form : forms) {
      ComPtr<IDataModule> module = NewModule<IDataModule>(*folder.Get(), form.c_str(), 1, "data");
      ComPtr<IDispatch> profile;
      OleCheck(module->get_Profile(&profile));
      OleCheck(As<IVBTable>(profile.Get())->SetEntry(BStr(form).Get(), OleVariant(u"v " + form)));
      OleCheck(module->Save());
    }
    const std::string all = Shown(u"IX") + ", " + Shown(u"iX") + ", " + Shown(u"\u0130X");
    for (const std::u16string& form : forms) {
      const std::string asked = engine.Name + std::string(", asked for ") + Utf16ToUtf8(form);
      EXPECT_EQ(Found(db, form, 0, false, {}), all) << asked << ": name";
      EXPECT_EQ(Found(db, u"", 0, false, {Condition(form, 7, OleVariant::Null())}), all)
          << asked << ": profile name";
      EXPECT_EQ(Found(db, u"", 0, false, {Condition(u"ix", 6, OleVariant(form))}), all)
          << asked << ": profile value part";
    }
    OleCheck(folder->Delete());
  }
}

// A PostgreSQL database that an earlier release made (the second version of its schema, whose
// indexes hold texts whole) opens with its rows, takes a name of 3,000 characters from then on
// and finds it by its indexes.
TEST_F(StoreRoads, APostgreSQLDatabaseOfTheSecondSchemaOpensAndTakesLongNames) {
  OleCheck(Engines[1].Db->Close());
  DropStoreTables();
  for (const char* sql :
       {"CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE folders (id BIGSERIAL PRIMARY KEY, parent_id BIGINT REFERENCES "
        "folders(id), name TEXT NOT NULL, folder_key TEXT NOT NULL UNIQUE, modified DOUBLE "
        "PRECISION NOT NULL, exported DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE modules (id BIGSERIAL PRIMARY KEY, folder_id BIGINT NOT NULL REFERENCES "
        "folders(id), name TEXT NOT NULL, kind INTEGER NOT NULL, module_key TEXT NOT NULL, "
        "size BIGINT NOT NULL, crc BIGINT NOT NULL, created DOUBLE PRECISION NOT NULL, "
        "modified DOUBLE PRECISION NOT NULL, data BYTEA NOT NULL)",
        "CREATE TABLE profiles (module_id BIGINT NOT NULL REFERENCES modules(id), name TEXT NOT "
        "NULL, value_type INTEGER NOT NULL, value_text TEXT, value_num DOUBLE PRECISION, "
        "PRIMARY KEY (module_id, name))",
        "CREATE INDEX folders_parent ON folders (parent_id)",
        "CREATE INDEX modules_folder ON modules (folder_id, name)",
        "CREATE INDEX modules_name ON modules (name)",
        "CREATE INDEX modules_key ON modules (module_key)",
        "CREATE INDEX profiles_lower_text ON profiles (lower(name), value_text)",
        "CREATE INDEX profiles_lower_num ON profiles (lower(name), value_num)",
        "INSERT INTO settings VALUES ('format', 'KsDataStorage database 1'), ('schema', '2')",
        "INSERT INTO folders (name, folder_key, modified, exported) VALUES ('Old', 'OLD', 1, 0)",
        "INSERT INTO modules (folder_id, name, kind, module_key, size, crc, created, modified, "
        "data) SELECT id, 'old.bin', 1, 'OLDKEY', 0, 0, 1, 1, '' FROM folders",
        "INSERT INTO profiles SELECT id, 'Heads', 3, '4', 4 FROM modules"})
    RunSql(Engines[1], sql);
  Engines[1].Db = OpenStorageDatabase(PostgresAddress());
  IDatabase& db = *Engines[1].Db.Get();
  EXPECT_EQ(Holding(db, u"OLD"), "folder " + Shown(u"Old") + " key " + Shown(u"OLD") + "; module " +
                                     Shown(u"old.bin") + " key " + Shown(u"OLDKEY") + ", " +
                                     Shown(u"Heads") + " = type 3 4");
  EXPECT_EQ(Found(db, u"", 0, false, {Condition(u"heads", 0, OleVariant(4))}, u"OLDKEY"),
            Shown(u"old.bin"));

  const std::u16string text = Unpacked(3000);
  ComPtr<IDispatch> created;
  OleCheck(db.CreateFolder(BStr(text).Get(), BStr(text).Get(), &created));
  ComPtr<IDataModule> module =
      NewModule<IDataModule>(*As<IDataFolder>(created.Get()).Get(), u"", 0, "");
  OleCheck(module->put_Name(BStr(text).Get()));
  OleCheck(module->put_Key(BStr(text).Get()));
  ComPtr<IDispatch> profile;
  OleCheck(module->get_Profile(&profile));
  OleCheck(As<IVBTable>(profile.Get())->SetEntry(BStr(text).Get(), OleVariant(text)));
  EXPECT_EQ(MessageOf(module->Save()), "(no failure)");
  EXPECT_EQ(Found(db, text, 0, true, {Condition(text, 0, OleVariant(text))}, text), Shown(text));
  // What holds the rows apart and finds them is there, in its new form only.
  EXPECT_EQ(RunSql(Engines[1],
                   "SELECT indexname || CASE WHEN indexdef LIKE 'CREATE UNIQUE%' "
                   "THEN ' (unique)' ELSE '' END FROM pg_indexes WHERE tablename IN "
                   "('folders', 'modules', 'profiles') ORDER BY indexname"),
            "folders_key_md5 (unique),folders_parent,folders_pkey (unique),modules_in_folder,"
            "modules_key_md5,modules_name_md5,modules_pkey (unique),profiles_entry (unique),"
            "profiles_num_md5,profiles_text_md5");
}

}  // namespace store_roads
