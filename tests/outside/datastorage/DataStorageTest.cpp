// The resource database server created by class identifier, run on an SQLite file in a
// temporary folder and on a private PostgreSQL server: the same operations on both engines.
#include <gtest/gtest.h>

#include <zlib.h>
#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/DatabaseSearch.h"
#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/win32/FileIo.h"
#include "platform/win32/ManualClock.h"
#include "platform/win32/Timing.h"
#include "tests/outside/datastorage/StoreTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/support/FailureOf.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/ResourceDbItems.h"
#include "tests/support/StorageDatabase.h"
#include "tests/support/Watchdog.h"
#include "typelibs/ArborLib.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataStorageLib.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QCoreApplication>("datastorage_tests"));
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{
        "libArbor.so", "libCollection.so", "libKsDataStorage.so", "libKsDataServer.so"});

namespace fs = std::filesystem;

std::string Text(BSTR text) { return Utf16ToUtf8(BstrView(text)); }

// A client sink that keeps what it hears and can ask for a stop.
class TestSink : public ComObject<TestSink, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override {
    if (AKind == 3) Statistics = OleVariant(*AData);
    *Value = StopAfter >= 0 && ++Steps > StopAfter ? 1 : 0;
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }

  // "added/copied/skipped" of the last import.
  std::string Counts() const {
    if (!Statistics.IsArray()) return "none";
    return std::to_string(Statistics.ArrayGet(0).ToInt()) + "/" +
           std::to_string(Statistics.ArrayGet(1).ToInt()) + "/" +
           std::to_string(Statistics.ArrayGet(2).ToInt());
  }
  OleVariant Statistics;
  int StopAfter = -1;
  int Steps = 0;
};

OleVariant Bytes(const std::string& bytes) {
  return OleVariant::FromBytes(bytes.data(), bytes.size());
}

// The criteria collection as the search dialog hands it over.
struct Criteria {
  std::string Name;
  int NameMode = 0;
  bool CaseSensitive = false;
  LONG Folder = 0;
  bool Nested = true;
  int DateValueKind = 0;
  double DateBeg = 0, DateEnd = 0;
  int LastDays = 0;
  std::string Content;
  std::vector<OleVariant> Profile;
  int Kind = -100;

  ComPtr<IVBCollection> Collection() const {
    std::vector<OleVariant> conditions = Profile;
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(conditions.size()));
    OleVariant profile = OleVariant::AdoptArray(array);
    for (std::size_t i = 0; i < conditions.size(); ++i)
      profile.ArrayPut(static_cast<LONG>(i), conditions[i]);
    ComPtr<IVBCollection> items = CoVBCollection::Create();
    for (const OleVariant& item :
         {OleVariant(Name), OleVariant(NameMode), OleVariant(CaseSensitive), OleVariant(Folder),
          OleVariant(Nested), OleVariant(DateValueKind != 0), OleVariant(0),
          OleVariant(DateValueKind), OleVariant::Date(DateBeg), OleVariant::Date(DateEnd),
          OleVariant(0), OleVariant(LastDays), OleVariant(!Content.empty()),
          Content.empty() ? OleVariant::Null() : Bytes(Content), OleVariant(!Profile.empty()),
          profile, OleVariant(Kind), OleVariant(false)})
      OleCheck(items->Add(item));
    return items;
  }
};

OleVariant Condition(const char* name, int op, OleVariant value) {
  return OleVariant::ArrayOf({OleVariant(name), OleVariant(op), std::move(value)});
}

// The lines a query gives, one a row, sorted; bytes as hex, so that an SQLite file and the
// PostgreSQL server read alike.
std::vector<std::string> Lines(const QSqlDatabase& db, const char* sql) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  EXPECT_TRUE(query.exec(QString::fromLatin1(sql))) << sql;
  std::vector<std::string> lines;
  while (query.next()) {
    std::string line;
    for (int column = 0; column < query.record().count(); ++column) {
      const QVariant value = query.value(column);
      line += value.isNull() ? "NULL"
              : value.typeId() == QMetaType::QByteArray
                  ? "x" + value.toByteArray().toHex().toStdString()
                  : value.toString().toStdString();
      line += "|";
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines of each query on a connection of the test's own.
std::vector<std::string> LinesOn(const char* driver, const std::string& database,
                                 const std::vector<const char*>& queries) {
  std::vector<std::string> lines;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, "test-reader");
    db.setDatabaseName(QString::fromStdString(database));
    EXPECT_TRUE(db.open()) << database;
    for (const char* sql : queries) {
      const std::vector<std::string> more = Lines(db, sql);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    db.close();
  }
  QSqlDatabase::removeDatabase("test-reader");
  return lines;
}

const std::vector<const char*> kStoredRows = {
    "SELECT 'folder', id, parent_id, name, folder_key, modified, exported FROM folders",
    "SELECT 'module', id, folder_id, name, kind, module_key, size, crc, created, modified, data "
    "FROM modules",
    "SELECT 'profile', module_id, name, value_type, value_text, value_num FROM profiles"};

enum class Engine { SQLite, PostgreSQL };
void PrintTo(Engine engine, std::ostream* out) {
  *out << (engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
}

class DataStorage : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::u16string file = Utf8ToUtf16((FFolder / "resources.kdb").string());
    if (GetParam() == Engine::PostgreSQL) {
      REQUIRE_PRIVATE_POSTGRES(StorePostgres());
      DropStoreTables();
      file = Utf8ToUtf16(PostgresAddress());
    }
    Server = As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
    OleCheck(Server->get_DefaultDatabase(&Db));
    ComPtr<IDispatch> settings;
    OleCheck(Db->get_Settings(&settings));
    OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(file).Get()));
    OleCheck(Db->AddClient(Sink.Get()));
    OleCheck(Db->Open());
    OleCheck(Db->EndOpen());
  }
  void TearDown() override {
    if (Db) Db->Close();
    Db = nullptr;
  }

  std::string PathOf(const char* name) const { return (FFolder / name).string(); }
  BStr File(const char* name) const { return BStr(Utf8ToUtf16(PathOf(name))); }

  ComPtr<IDataFolder> TopFolder(const char16_t* name, const char16_t* key) {
    return NewTopFolder<IDataFolder>(*Db, name, key);
  }
  static ComPtr<IDataFolder> ChildFolder(IDataFolder* parent, const char16_t* name) {
    return NewChildFolder(*parent, name);
  }
  static LONG AddModule(
      IDataFolder* folder, const char16_t* name, LONG kind, const char16_t* key,
      const std::string& data,
      std::initializer_list<std::pair<const char16_t*, OleVariant>> profile = {}) {
    ComPtr<IDataModule> module = NewModule<IDataModule>(*folder, name, kind, data);
    OleCheck(module->put_Key(BStr(key).Get()));
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    for (const auto& [entry, value] : profile)
      OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(entry).Get(), value));
    OleCheck(module->Save());
    return ::IdOf(*module.Get());
  }
  // The folder of the same key as the database holds it now.
  void Refind(ComPtr<IDataFolder>& folder) {
    BStr key;
    OleCheck(folder->get_FolderKey(&key));
    ComPtr<IDispatch> found;
    OleCheck(Db->FindFolder(key.Get(), &found));
    ASSERT_TRUE(found);
    folder = As<IDataFolder>(found.Get());
  }
  ComPtr<IDataModule> Module(LONG id) {
    ComPtr<IDispatch> module;
    OleCheck(Db->ModuleById(id, &module));
    return As<IDataModule>(module.Get());
  }

  // The names of the modules a search finds, in the server's order.
  std::string Found(const Criteria& criteria, const char16_t* key = u"") {
    ComPtr<IVBCollection> items = criteria.Collection();
    ComPtr<IDispatch> result;
    OleCheck(Db->Search(OleVariant(static_cast<IDispatch*>(items.Get())), OleVariant::Null(),
                        BStr(key).Get(), &result));
    return Names(result.Get(), 1);
  }
  static std::string Names(IDispatch* collection, LONG column) {
    return ItemNames(collection, column);
  }

  // Everything a client can see of the database, as text: folders by full name with their
  // modules, sizes and CRCs.
  std::string Snapshot() {
    std::ostringstream text;
    std::function<void(LONG)> walk = [&](LONG id) {
      ComPtr<IDispatch> folder;
      OleCheck(Db->FolderById(id, &folder));
      ComPtr<IDataFolder> data = As<IDataFolder>(folder.Get());
      BStr name;
      OleCheck(data->get_FullName(&name));
      text << "[" << Text(name.Get()) << "]";
      if (id) {
        ComPtr<IDispatch> modules;
        OleCheck(data->get_Modules(&modules));
        ComPtr<IVBCollection> items = As<IVBCollection>(modules.Get());
        LONG count = 0;
        OleCheck(items->get_Count(&count));
        for (LONG i = 0; i < count; ++i) {
          OleVariant item;
          OleCheck(items->get_Items(i, item.Out()));
          LONG crc = 0;
          OleCheck(Module(item.ArrayGet(0).ToInt())->get_Crc(&crc));
          text << " " << item.ArrayGet(1).ToString() << ":" << item.ArrayGet(3).ToInt() << ":"
               << crc;
        }
      }
      ComPtr<IDispatch> children;
      OleCheck(data->get_ChildFolders(&children));
      ComPtr<IVBCollection> items = As<IVBCollection>(children.Get());
      LONG count = 0;
      OleCheck(items->get_Count(&count));
      for (LONG i = 0; i < count; ++i) {
        OleVariant item;
        OleCheck(items->get_Items(i, item.Out()));
        walk(item.ArrayGet(0).ToInt());
      }
    };
    walk(0);
    return text.str();
  }

  // A small tree: utility / family / two drives, modules with profiles.
  void Fill() {
    Utility = TopFolder(u"Utility", u"UTL-1");
    Family = ChildFolder(Utility.Get(), u"Family A");
    Drive1 = ChildFolder(Family.Get(), u"Drive 1");
    Drive2 = ChildFolder(Family.Get(), u"Drive 2");
    AddModule(
        Drive1.Get(), u"Firmware.bin", 1, u"FW", std::string("\x00\xFF\x10zz\x00", 6),
        {{u"Heads", OleVariant(4)}, {u"Model", OleVariant("WD-100")}, {u"Ratio", OleVariant(1.5)}});
    AddModule(Drive1.Get(), u"Ram Dump", 2, u"RAM", "ram-bytes",
              {{u"Heads", OleVariant(2)}, {u"Model", OleVariant("ST-200")}});
    AddModule(Drive2.Get(), u"notes.txt", 6, u"", "Servo notes",
              {{u"Heads", OleVariant(8)}, {u"Tested", OleVariant(true)}});
  }

  // A tree-storage document handed over as bytes, and a value of its node at `path`.
  static OleVariant ValueIn(const OleVariant& document, const char16_t* path,
                            const char16_t* name) {
    ComPtr<IArborData> tree = CoArborData::Create();
    OleCheck(tree->LoadFromVariant(document));
    ComPtr<IStorageNode> node;
    OleCheck(tree->NodeBy(BStr(path).Get(), &node));
    if (!node) return OleVariant::Null();
    OleVariant value;
    OleCheck(node->GetValue(BStr(name).Get(), value.Out()));
    return value;
  }

  ComPtr<IKsDataServerObject2> Server;
  ComPtr<IDatabase> Db;
  ComPtr<TestSink> Sink = MakeComObject<TestSink>();
  ComPtr<IDataFolder> Utility, Family, Drive1, Drive2;

 private:
  TempFolder FTemp;
  const fs::path FFolder{FTemp.Path()};
};

TEST_P(DataStorage, KeepsFoldersModulesAndProfilesAsStored) {
  Fill();
  EXPECT_EQ(Snapshot(),
            "[][Utility][Utility/Family A][Utility/Family A/Drive 1] Firmware.bin:6:-1492562614 "
            "Ram Dump:9:49664198[Utility/Family A/Drive 2] notes.txt:11:-1273700846");
  ComPtr<IDispatch> children;
  OleCheck(Family->get_ChildFolders(&children));
  EXPECT_EQ(Names(children.Get(), 1), "Drive 1,Drive 2");
  EXPECT_EQ(Names(children.Get(), 4), "3,3");  // the folder kind is the depth
  OleVariant path;
  OleCheck(Drive1->get_Path(path.Out()));
  LONG utilityId = 0, familyId = 0;
  OleCheck(Utility->get_Id(&utilityId));
  OleCheck(Family->get_Id(&familyId));
  EXPECT_EQ(path.ArrayGet(0).ToInt(), utilityId);
  EXPECT_EQ(path.ArrayGet(1).ToInt(), familyId);

  // Data comes back byte-exact with the CRC-32 of exactly those bytes; the profile keeps types.
  ComPtr<IDispatch> modules;
  OleCheck(Drive1->get_Modules(&modules));
  OleVariant first;
  OleCheck(As<IVBCollection>(modules.Get())->get_Items(0, first.Out()));
  ComPtr<IDataModule> module = Module(first.ArrayGet(0).ToInt());
  OleVariant data;
  OleCheck(module->get_Data(data.Out()));
  const std::vector<BYTE> bytes = data.ToBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x00\xFF\x10zz\x00", 6));
  LONG crc = 0;
  OleCheck(module->get_Crc(&crc));
  EXPECT_EQ(static_cast<uLong>(static_cast<std::uint32_t>(crc)),
            crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  ComPtr<IDispatch> table;
  OleCheck(module->get_Profile(&table));
  OleVariant heads, ratio;
  OleCheck(As<IVBTable>(table.Get())->get_Items(BStr(u"Heads").Get(), heads.Out()));
  OleCheck(As<IVBTable>(table.Get())->get_Items(BStr(u"Ratio").Get(), ratio.Out()));
  EXPECT_EQ(heads.vt, VT_I4);
  EXPECT_EQ(heads.ToInt(), 4);
  EXPECT_DOUBLE_EQ(ratio.ToDouble(), 1.5);

  EXPECT_NE(FailureOf([&] { OleCheck(module->put_Kind(8)); }).find("Wrong Module kind (8)"),
            std::string::npos);
  ComPtr<IDispatch> none;
  EXPECT_NE(FailureOf([&] { OleCheck(Db->ModuleById(99999, &none)); }), "(no failure)");
  EXPECT_NE(FailureOf([&] { OleCheck(Utility->MoveTo(Drive1.Get())); }).find("below itself"),
            std::string::npos);
  ComPtr<IDispatch> found;
  OleCheck(Db->FindFolder(BStr(u"UTL-1").Get(), &found));
  ASSERT_TRUE(found);
  OleCheck(Db->FindFolder(BStr(u"' OR 1=1 --").Get(), &found));
  EXPECT_FALSE(found);

  OleCheck(Drive2->MoveTo(Utility.Get()));
  OleCheck(Family->Delete());
  EXPECT_EQ(Snapshot(), "[][Utility][Utility/Drive 2] notes.txt:11:-1273700846");
}

TEST_P(DataStorage, SearchesByEachCriterion) {
  Fill();
  LONG drive1 = 0;
  OleCheck(Drive1->get_Id(&drive1));
  const auto with = [](std::function<void(Criteria&)> change) {
    Criteria criteria;
    change(criteria);
    return criteria;
  };
  const struct {
    const char* what;
    Criteria criteria;
    const char* found;
  } cases[] = {
      {"all", {}, "Firmware.bin,Ram Dump,notes.txt"},
      {"name equals, no case", with([](Criteria& c) { c.Name = "ram dump"; }), "Ram Dump"},
      {"name equals with case",
       with([](Criteria& c) { c.Name = "ram dump", c.CaseSensitive = true; }), ""},
      {"name contains", with([](Criteria& c) { c.Name = "WARE", c.NameMode = 1; }), "Firmware.bin"},
      {"name begins", with([](Criteria& c) { c.Name = "no", c.NameMode = 2; }), "notes.txt"},
      {"name ends", with([](Criteria& c) { c.Name = ".BIN", c.NameMode = 3; }), "Firmware.bin"},
      {"name as SQL text", with([](Criteria& c) { c.Name = "x' OR '1'='1", c.NameMode = 1; }), ""},
      {"one folder", with([&](Criteria& c) { c.Folder = drive1, c.Nested = false; }),
       "Firmware.bin,Ram Dump"},
      {"kind", with([](Criteria& c) { c.Kind = 6; }), "notes.txt"},
      {"content", with([](Criteria& c) { c.Content = std::string("\xFF\x10", 2); }),
       "Firmware.bin"},
      {"recent", with([](Criteria& c) { c.DateValueKind = 3, c.LastDays = 1; }),
       "Firmware.bin,Ram Dump,notes.txt"},
      {"between days, today's changes included", with([](Criteria& c) {
         const double today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
         c.DateValueKind = 1, c.DateBeg = today - 1, c.DateEnd = today;
       }),
       "Firmware.bin,Ram Dump,notes.txt"},
      {"between days before today", with([](Criteria& c) {
         const double today = QDate(1899, 12, 30).daysTo(QDate::currentDate());
         c.DateValueKind = 1, c.DateBeg = today - 2, c.DateEnd = today - 1;
       }),
       ""},
      {"=", with([](Criteria& c) { c.Profile = {Condition("heads", 0, OleVariant(4))}; }),
       "Firmware.bin"},
      {"<", with([](Criteria& c) { c.Profile = {Condition("Heads", 1, OleVariant(4))}; }),
       "Ram Dump"},
      {"<=", with([](Criteria& c) { c.Profile = {Condition("Heads", 2, OleVariant(4))}; }),
       "Firmware.bin,Ram Dump"},
      {">", with([](Criteria& c) { c.Profile = {Condition("Heads", 3, OleVariant(4))}; }),
       "notes.txt"},
      {">=", with([](Criteria& c) { c.Profile = {Condition("Heads", 4, OleVariant(4))}; }),
       "Firmware.bin,notes.txt"},
      {"IN", with([](Criteria& c) {
         c.Profile = {
             Condition("Model", 5, OleVariant::ArrayOf({OleVariant("ST-200"), OleVariant("XX")}))};
       }),
       "Ram Dump"},
      {"Contains", with([](Criteria& c) { c.Profile = {Condition("Model", 6, OleVariant("wd"))}; }),
       "Firmware.bin"},
      {"Exists",
       with([](Criteria& c) { c.Profile = {Condition("Tested", 7, OleVariant::Null())}; }),
       "notes.txt"},
      {"Not exists",
       with([](Criteria& c) { c.Profile = {Condition("Tested", 8, OleVariant::Null())}; }),
       "Firmware.bin,Ram Dump"},
      {"two conditions", with([](Criteria& c) {
         c.Profile = {Condition("Heads", 4, OleVariant(2)),
                      Condition("Model", 0, OleVariant("ST-200"))};
       }),
       "Ram Dump"},
  };
  OleCheck(Db->Reindex());
  for (const auto& c : cases) EXPECT_EQ(Found(c.criteria), c.found) << c.what;
  EXPECT_EQ(Found({}, u"RAM"), "Ram Dump");
  // A worker thread reaches the same database through a connection of its own.
  std::thread([&] {
    CoInitialize(nullptr);
    EXPECT_EQ(Found({}, u"FW"), "Firmware.bin");
    CoUninitialize();
  }).join();

  Criteria wrong;
  wrong.Profile = {Condition("Heads", 9, OleVariant(1))};
  EXPECT_NE(FailureOf([&] { Found(wrong); }).find("operator 9"), std::string::npos);

  BStr keys, names;
  OleCheck(Db->FolderKeys(OleVariant(drive1), &keys));
  OleCheck(Db->FolderProfileNames(OleVariant(drive1), &names));
  EXPECT_EQ(Text(keys.Get()), "FW\nRAM");
  EXPECT_EQ(Text(names.Get()), "Heads\nModel\nRatio");
  OleVariant drives;
  OleCheck(Db->SearchFolders(0, 3, 0, 1e6, BStr(u"drive ?").Get(), drives.Out()));
  EXPECT_EQ(drives.ArrayHighBound() + 1, 2);
  EXPECT_EQ(drives.ArrayGet(0).ArrayGet(2).ToInt(), 3) << "the folder kind";
  EXPECT_GT(drives.ArrayGet(0).ArrayGet(3).ToDouble(), 0) << "the last modification";
  // The database window's patterns: "%" for any run of characters.
  for (const auto& [pattern, count] :
       {std::pair{u"%", 2}, {u"%rive 1", 1}, {u"Drive%", 2}, {u"%x%", 0}}) {
    OleCheck(Db->SearchFolders(0, 3, 0, 1e6, BStr(pattern).Get(), drives.Out()));
    EXPECT_EQ(drives.ArrayHighBound() + 1, count) << Utf16ToUtf8(pattern);
  }
}

// Writes `bytes` over a file at `offset`.
void Spoil(const std::string& file, std::streamoff offset, const std::string& bytes) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  stream.seekp(offset);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_P(DataStorage, PackagesCarryFoldersAndDamagedOnesChangeNothing) {
  Fill();
  LONG familyId = 0;
  OleCheck(Family->get_Id(&familyId));
  OleCheck(
      Db->ExportFolders(OleVariant::ArrayOf({OleVariant(familyId)}), File("family.ksr").Get()));
  const std::string exported = Snapshot();
  OleVariant info;
  OleCheck(Server->GetFileInfo(File("family.ksr").Get(), Sink.Get(), info.Out()));
  EXPECT_EQ(ValueIn(info, u"Folders\\Utility\\Family A", u"Tp").ToInt(), 2);
  EXPECT_EQ(ValueIn(info, u"Folders\\Utility\\Family A\\Drive 2", u"Tp").ToInt(), 3);

  OleCheck(Family->Delete());
  OleCheck(Db->ImportFile(File("family.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "3/0/0");
  EXPECT_EQ(Snapshot(), exported);
  // Each module came back with its own profile.
  for (const auto& [condition, found] :
       {std::pair{Condition("Heads", 0, OleVariant(4)), "Firmware.bin"},
        {Condition("Model", 0, OleVariant("ST-200")), "Ram Dump"},
        {Condition("Tested", 7, OleVariant::Null()), "notes.txt"},
        {Condition("Ratio", 0, OleVariant(1.5)), "Firmware.bin"}}) {
    Criteria criteria;
    criteria.Profile = {condition};
    EXPECT_EQ(Found(criteria), found);
  }
  OleCheck(Db->ImportFile(File("family.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "0/0/3");

  // Deleted modules come back while those still there are skipped; a changed one is copied over.
  Refind(Drive1);
  OleCheck(Drive1->Delete());
  OleCheck(Db->ImportFile(File("family.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "2/0/1");
  Refind(Drive2);
  ComPtr<IDispatch> modules;
  OleCheck(Drive2->get_Modules(&modules));
  OleVariant notes;
  OleCheck(As<IVBCollection>(modules.Get())->get_Items(0, notes.Out()));
  ComPtr<IDataModule> changed = Module(notes.ArrayGet(0).ToInt());
  OleCheck(changed->put_Data(Bytes("Servo notes, second edition")));
  OleCheck(changed->Save());
  OleCheck(Db->ImportFile(File("family.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "0/1/2");
  EXPECT_EQ(Snapshot(), exported);

  // A stop half-way leaves the database as it was before the import.
  Refind(Family);
  OleCheck(Family->Delete());
  const std::string deleted = Snapshot();
  Sink->Steps = 0;
  Sink->StopAfter = 2;
  EXPECT_NE(FailureOf([&] { OleCheck(Db->ImportFile(File("family.ksr").Get())); }).find("stopped"),
            std::string::npos);
  EXPECT_EQ(Sink->Steps, 3);
  EXPECT_EQ(Snapshot(), deleted);
  Sink->StopAfter = -1;

  // Damaged or foreign files are refused with the database unchanged.
  fs::copy_file(PathOf("family.ksr"), PathOf("crc.ksr"));
  {
    std::ifstream in(PathOf("crc.ksr"), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    const std::size_t at = content.find("Servo notes");
    ASSERT_NE(at, std::string::npos);
    Spoil(PathOf("crc.ksr"), static_cast<std::streamoff>(at), "Sxrvo");
  }
  std::ofstream(PathOf("text.ksr")) << "not a package at all, just some text that is long enough";
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(File("backup.gbk").Get(), &unused));
  fs::copy_file(PathOf("family.ksr"), PathOf("truncated.ksr"));
  fs::resize_file(PathOf("truncated.ksr"), fs::file_size(PathOf("truncated.ksr")) / 2);
  const std::pair<const char*, const char*> refusals[] = {{"crc.ksr", "does not match its CRC"},
                                                          {"text.ksr", "is damaged"},
                                                          {"backup.gbk", "wrong format"},
                                                          {"truncated.ksr", "is damaged"},
                                                          {"missing.ksr", "does not exist"}};
  for (const auto& [bad, why] : refusals) {
    EXPECT_NE(FailureOf([&] { OleCheck(Db->ImportFile(File(bad).Get())); }).find(why),
              std::string::npos)
        << bad;
    EXPECT_EQ(Snapshot(), deleted) << bad;
    EXPECT_NE(
        FailureOf([&] { OleCheck(Server->GetFileInfo(File(bad).Get(), nullptr, info.Out())); }),
        "(no failure)")
        << bad;
  }
}

TEST_P(DataStorage, BackupRestoresTheDatabaseAndDamagedBackupsChangeNothing) {
  Fill();
  const std::string filled = Snapshot();
  OleVariant info;
  OleCheck(Db->GetInfo(info.Out()));
  EXPECT_EQ(ValueIn(info, u"Info", u"FoldersCount").ToInt(), 4);
  EXPECT_EQ(ValueIn(info, u"Info", u"DataCount").ToInt(), 3);
  EXPECT_EQ(ValueIn(info, u"Info", u"DataSize").ToBytes(),
            (std::vector<BYTE>{26, 0, 0, 0, 0, 0, 0, 0}));
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(File("db.gbk").Get(), &unused));
  EXPECT_FALSE(fs::exists(PathOf("db.gbk") + "-wal"));
  ComPtr<IDispatch> settings;
  OleCheck(Db->get_Settings(&settings));
  BStr state;
  OleCheck(As<IDatabaseSettings>(settings.Get())->get_LastBackupState(&state));
  EXPECT_EQ(Text(state.Get()), "OK");

  OleCheck(Family->Delete());
  LONG laterId = 0;
  OleCheck(TopFolder(u"Later", u"L-1")->get_Id(&laterId));
  const std::string changed = Snapshot();
  OleCheck(
      Db->ExportFolders(OleVariant::ArrayOf({OleVariant(laterId)}), File("package.ksr").Get()));
  fs::copy_file(PathOf("db.gbk"), PathOf("torn.gbk"));
  fs::resize_file(PathOf("torn.gbk"), fs::file_size(PathOf("torn.gbk")) - 100);
  std::ofstream(PathOf("text.gbk")) << "no backup";
  const std::pair<const char*, const char*> refusals[] = {{"torn.gbk", "is damaged"},
                                                          {"text.gbk", "is damaged"},
                                                          {"package.ksr", "wrong format"},
                                                          {"missing.gbk", "does not exist"}};
  for (const auto& [bad, why] : refusals) {
    EXPECT_NE(FailureOf([&] { OleCheck(Db->Restore(File(bad).Get())); }).find(why),
              std::string::npos)
        << bad;
    EXPECT_EQ(Snapshot(), changed) << bad;
  }
  OleCheck(Db->Restore(File("db.gbk").Get()));
  EXPECT_EQ(Snapshot(), filled);
  // New rows after a restore get fresh ids.
  TopFolder(u"After", u"A-1");
  EXPECT_NE(Snapshot().find("[After]"), std::string::npos);
}

// A backup holds every row as the database holds it, with the tables and indexes of a database
// file, whichever engine holds the data.
TEST_P(DataStorage, ABackupHoldsEveryRowWithTheSchemaOfADatabaseFile) {
  Fill();
  AddModule(Drive2.Get(), u"Zoné €.bin", 3, u"Z", "", {{u"Note", OleVariant("Grün")}});
  ComPtr<IDispatch> unused;
  OleCheck(Db->Backup(File("db.gbk").Get(), &unused));
  const bool postgres = GetParam() == Engine::PostgreSQL;
  EXPECT_EQ(LinesOn("QSQLITE", PathOf("db.gbk"), kStoredRows),
            LinesOn(postgres ? "QPSQL" : "QSQLITE", postgres ? "test" : PathOf("resources.kdb"),
                    kStoredRows));
  OleCheck(OpenStorageDatabase(PathOf("reference.kdb"))->Close());
  const std::vector<const char*> schema = {"SELECT type, name, tbl_name, sql FROM sqlite_master"};
  EXPECT_EQ(LinesOn("QSQLITE", PathOf("db.gbk"), schema),
            LinesOn("QSQLITE", PathOf("reference.kdb"), schema));
}

// Two different modules of one name, kind and key stay two through export and import: into an
// empty folder, twice, and after one of them changed.
TEST_P(DataStorage, ImportNeverMergesTwoModulesOfAPackage) {
  Utility = TopFolder(u"Utility", u"UTL-1");
  Family = ChildFolder(Utility.Get(), u"Family");
  AddModule(Family.Get(), u"dump.bin", 1, u"", "first dump");
  AddModule(Family.Get(), u"dump.bin", 1, u"", "second, longer dump");
  const std::string filled = Snapshot();
  OleCheck(Db->ExportFolders(OleVariant::ArrayOf({OleVariant(IdOf(*Family.Get()))}),
                             File("dumps.ksr").Get()));
  OleCheck(Db->ImportFile(File("dumps.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "0/0/2");
  EXPECT_EQ(Snapshot(), filled);

  OleCheck(Family->Delete());
  OleCheck(Db->ImportFile(File("dumps.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "2/0/0");
  EXPECT_EQ(Snapshot(), filled);
  OleCheck(Db->ImportFile(File("dumps.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "0/0/2");
  EXPECT_EQ(Snapshot(), filled);

  // One changed here: the package's copy goes back over it, the other is left alone.
  Refind(Family);
  ComPtr<IDispatch> modules;
  OleCheck(Family->get_Modules(&modules));
  OleVariant second;
  OleCheck(As<IVBCollection>(modules.Get())->get_Items(1, second.Out()));
  ComPtr<IDataModule> changed = Module(second.ArrayGet(0).ToInt());
  OleCheck(changed->put_Data(Bytes("edited here")));
  OleCheck(changed->Save());
  OleCheck(Db->ImportFile(File("dumps.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "0/1/1");
  EXPECT_EQ(Snapshot(), filled);
}

// Names, keys and profile values are text: NUL and half a surrogate pair are refused on both
// engines alike, in what is saved and what is searched for, before the engine sees them; a new
// folder whose name is refused leaves nothing; a module saved without data holds empty data.
TEST_P(DataStorage, NamesThatAreNoTextAreRefusedAndEmptyDataIsKept) {
  Fill();
  const std::u16string nul = std::u16string(u"Drive") + u'\0' + u"X";
  const std::u16string half = std::u16string(u"Drive ") + char16_t(0xD800);
  const auto saveProfileValue = [&](const OleVariant& value) {
    ComPtr<IDataModule> module = NewModule<IDataModule>(*Drive1.Get(), u"x", 1, "data");
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(u"Model").Get(), value));
    return module->Save();
  };
  const auto searchProfile = [&](const OleVariant& name, const OleVariant& value, int op = 0) {
    Criteria criteria;
    criteria.Profile = {OleVariant::ArrayOf({name, OleVariant(op), value})};
    ComPtr<IVBCollection> items = criteria.Collection();
    ComPtr<IDispatch> result;
    return Db->Search(OleVariant(static_cast<IDispatch*>(items.Get())), OleVariant::Null(),
                      BStr(u"").Get(), &result);
  };
  const struct {
    const char* what;
    std::function<HRESULT()> call;
    const char* refusal;
  } cases[] = {
      {"folder name with NUL",
       [&] {
         ComPtr<IDispatch> f;
         return Db->CreateFolder(BStr(nul).Get(), BStr(u"N-1").Get(), &f);
       },
       "NUL"},
      {"folder key with half a pair",
       [&] {
         ComPtr<IDispatch> f;
         return Db->CreateFolder(BStr(u"N").Get(), BStr(half).Get(), &f);
       },
       "surrogate"},
      {"renamed folder",
       [&] {
         OleCheck(Drive1->put_Name(BStr(half).Get()));
         return Drive1->Save();
       },
       "surrogate"},
      {"module name",
       [&] {
         ComPtr<IDataModule> module = NewModule<IDataModule>(*Drive1.Get(), u"x", 1, "data");
         OleCheck(module->put_Name(BStr(nul).Get()));
         return module->Save();
       },
       "NUL"},
      {"module key",
       [&] {
         ComPtr<IDataModule> module = NewModule<IDataModule>(*Drive1.Get(), u"x", 1, "data");
         OleCheck(module->put_Key(BStr(half).Get()));
         return module->Save();
       },
       "surrogate"},
      {"found by key",
       [&] {
         ComPtr<IDispatch> f;
         return Db->FindFolder(BStr(nul).Get(), &f);
       },
       "NUL"},
      {"new folder's name",
       [&] {
         ComPtr<IDispatch> created;
         OleCheck(Drive1->NewFolder(&created));
         OleCheck(As<IDataFolder>(created.Get())->put_Name(BStr(nul).Get()));
         return As<IDataFolder>(created.Get())->Save();
       },
       "NUL"},
      {"profile value with NUL", [&] { return saveProfileValue(OleVariant(nul)); }, "NUL"},
      {"profile value with half a pair", [&] { return saveProfileValue(OleVariant(half)); },
       "surrogate"},
      {"profile name searched with NUL",
       [&] { return searchProfile(OleVariant(nul), OleVariant("WD-100")); }, "NUL"},
      {"profile value searched with NUL",
       [&] { return searchProfile(OleVariant("Model"), OleVariant(nul)); }, "NUL"},
      {"profile values searched with half a pair",
       [&] {
         return searchProfile(OleVariant("Model"),
                              OleVariant::ArrayOf({OleVariant("WD-100"), OleVariant(half)}), 5);
       },
       "surrogate"},
  };
  const std::string before = Snapshot();
  for (const auto& c : cases) {
    const HRESULT result = c.call();
    EXPECT_EQ(result, E_FAIL) << c.what;
    EXPECT_NE(MessageOf(result).find(c.refusal), std::string::npos)
        << c.what << ": " << MessageOf(result);
  }
  Refind(Drive1);
  EXPECT_EQ(Snapshot(), before);

  ComPtr<IDispatch> created;
  OleCheck(Drive2->NewModule(&created));
  ComPtr<IDataModule> empty = As<IDataModule>(created.Get());
  OleCheck(empty->put_Name(BStr(u"empty").Get()));
  OleCheck(empty->put_Data(OleVariant::FromBytes("", 0)));
  OleCheck(empty->Save());
  LONG size = -1;
  OleCheck(Module(IdOf(*empty.Get()))->get_Size(&size));
  EXPECT_EQ(size, 0);
}

// A content search finds a needle wherever it lies in the data, however its first bytes repeat,
// and refuses a needle longer than the search dialog takes.
TEST_P(DataStorage, ContentSearchesFindEveryNeedleAndRefuseOnesBeyondTheDialogs) {
  const ComPtr<IDataFolder> top = TopFolder(u"Content", u"CNT");
  const std::string runs(4096, 'a');
  AddModule(top.Get(), u"runs", 1, u"", runs);
  AddModule(top.Get(), u"runs, then b", 1, u"", runs + "b");
  AddModule(top.Get(), u"b, then runs", 1, u"", "b" + runs);
  const struct {
    std::string needle;
    const char* found;
  } cases[] = {
      {"ab", "runs, then b"},
      {std::string(40, 'a') + "b", "runs, then b"},
      {"b" + std::string(40, 'a'), "b, then runs"},
      {runs + "b", "runs, then b"},
      {std::string(40, 'a'), "b, then runs,runs,runs, then b"},
      {runs + "a", ""},
      {std::string(kMostSearchContentBytes, 'a'), ""},
  };
  for (const auto& c : cases) {
    Criteria criteria;
    criteria.Content = c.needle;
    EXPECT_EQ(Found(criteria), c.found) << c.needle.substr(0, 50);
  }
  Criteria beyond;
  beyond.Content = std::string(kMostSearchContentBytes + 1, 'a');
  EXPECT_NE(FailureOf([&] { Found(beyond); }).find("a search looks for at most"),
            std::string::npos);
}

// Names beyond ASCII are found without case on both engines alike, also by a text of ASCII
// alone and beside a long ASCII name, and so are profile names and the texts profile values
// contain; the folder search reads "%", "*" and "?" and takes every other character, brackets
// too, as itself.
TEST_P(DataStorage, SearchesFoldNonAsciiNamesAndFolderPatternsMatchThemselves) {
  Utility = TopFolder(u"Utility", u"UTL-1");
  Family = ChildFolder(Utility.Get(), u"Family");
  const std::u16string longName = u"LOG " + std::u16string(300, u'X') + u".BIN";
  for (const char16_t* name : {u"ÄRGER.bin", u"ПРОШИВКА", u"ΣΊΣΥΦΟΣ", longName.c_str()})
    AddModule(Family.Get(), name, 1, u"", "x");
  const auto named = [](const char* text, int mode) {
    Criteria criteria;
    criteria.Name = text, criteria.NameMode = mode;
    return criteria;
  };
  EXPECT_EQ(Found(named("ärger.bin", 0)), "ÄRGER.bin");
  EXPECT_EQ(Found(named("ÄRGER.BIN", 0)), "ÄRGER.bin");
  EXPECT_EQ(Found(named("прошивка", 0)), "ПРОШИВКА");
  EXPECT_EQ(Found(named("ошив", 1)), "ПРОШИВКА");
  EXPECT_EQ(Found(named("σίσυφος", 0)), "ΣΊΣΥΦΟΣ");
  EXPECT_EQ(Found(named("σίσ", 2)), "ΣΊΣΥΦΟΣ");
  EXPECT_EQ(Found(named("ΦΟΣ", 3)), "ΣΊΣΥΦΟΣ");
  EXPECT_EQ(Found(named("äR", 2)), "ÄRGER.bin");
  EXPECT_EQ(Found(named("GER.BIN", 3)), "ÄRGER.bin");
  EXPECT_EQ(Found(named(("log " + std::string(300, 'x') + ".bin").c_str(), 0)),
            Utf16ToUtf8(longName));
  AddModule(Family.Get(), u"oil.bin", 1, u"", "x",
            {{u"ÄRGER Ölwechsel", OleVariant("Großes Öl")}, {u"ΣΊΣΥΦΟΣ", OleVariant(1)}});
  const auto byProfile = [](const char* name, int op, const char* value, const char* named = "") {
    Criteria criteria;
    criteria.Name = named, criteria.NameMode = 1;
    criteria.Profile = {Condition(name, op, value ? OleVariant(value) : OleVariant::Null())};
    return criteria;
  };
  EXPECT_EQ(Found(byProfile("ÄRGER Ölwechsel", 7, nullptr)), "oil.bin");
  EXPECT_EQ(Found(byProfile("ärger ölwechsel", 0, "Großes Öl")), "oil.bin");
  EXPECT_EQ(Found(byProfile("Ärger ÖLWECHSEL", 6, "öL")), "oil.bin");
  EXPECT_EQ(Found(byProfile("σίσυφος", 7, nullptr)), "oil.bin");
  EXPECT_EQ(Found(byProfile("ärger ölwechsel", 8, nullptr, "oil")), "");

  for (const char16_t* name : {u"Drive 1/2", u"Disk [A]", u"Disk [B", u"Disk A"})
    ChildFolder(Utility.Get(), name);
  const std::pair<const char16_t*, const char*> patterns[] = {
      {u"drive%", "Drive 1/2"},     {u"%", "Disk A,Disk [A],Disk [B,Drive 1/2,Family"},
      {u"*1/2", "Drive 1/2"},       {u"Disk [A]", "Disk [A]"},
      {u"Disk [B", "Disk [B"},      {u"disk ?", "Disk A"},
      {u"%[%", "Disk [A],Disk [B"},
  };
  for (const auto& [pattern, expected] : patterns) {
    OleVariant found;
    OleCheck(Db->SearchFolders(IdOf(*Utility.Get()), 2, 0, 1e6, BStr(pattern).Get(), found.Out()));
    std::vector<std::string> names;
    for (LONG i = 0; i <= found.ArrayHighBound(); ++i)
      names.push_back(found.ArrayGet(i).ArrayGet(1).ToString());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    EXPECT_EQ(joined, expected) << Utf16ToUtf8(pattern);
  }

  // A look back of minus 2^31 days is refused, not negated.
  Criteria back;
  back.DateValueKind = 3, back.LastDays = std::numeric_limits<int>::min();
  EXPECT_NE(FailureOf([&] { Found(back); }).find("must not be negative"), std::string::npos);
}

// The automatic backup: while a client is connected, the server asks it when a backup is due
// (here on every pass of the event loop, by the wall clock the test holds) and acts on the answer.
class BackupAnswer : public ComObject<BackupAnswer, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG AKind, VARIANT* AData, LONG* Value) override {
    *Value = -1;
    if (AKind != 2) return S_OK;
    ++Asked;
    OleVariant(OleVariant::ArrayOf({OleVariant(Action), OleVariant(Delay)})).Detach(AData);
    *Value = 2;
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }
  LONG Action = 0, Delay = 0;
  int Asked = 0;
};

TEST_P(DataStorage, AutomaticBackupAsksTheClientAndKeepsItsCount) {
  // The schedule is the server's own, whichever engine holds the data; its settings are kept
  // per alias, so one run sets them.
  if (GetParam() != Engine::SQLite) GTEST_SKIP() << "the schedule does not depend on the engine";
  // The wall clock stands still but where the test moves it: what is due does not change with
  // the machine's time, nor at midnight.
  TManualClock clock;
  const auto moveClock = [&](int seconds) {
    WaitForMonotonic(clock.Now() + seconds * LONGLONG{1'000'000'000});
  };
  Fill();
  const std::string folder = PathOf("backups");
  fs::create_directories(folder);
  for (const char* old : {"Schedule_2001-01-01.gbk", "Schedule_2001-01-02.gbk",
                          "Schedule_2001-01-03.gbk", "Other_2001-01-01.gbk"})
    std::ofstream(folder + "/" + old) << "old";
  setenv("KSDATASTORAGE_BACKUP_CHECK_MS", "0", 1);
  ComPtr<IDatabase> db;
  OleCheck(Server->OpenDatabase(BStr(u"Schedule").Get(), &db));
  ComPtr<IDispatch> dispatch;
  OleCheck(db->get_Settings(&dispatch));
  ComPtr<IDatabaseSettings> settings = As<IDatabaseSettings>(dispatch.Get());
  ComPtr<IDispatch> mine;
  OleCheck(Db->get_Settings(&mine));
  BStr file;
  OleCheck(As<IDatabaseSettings>(mine.Get())->get_DatabaseFile(&file));
  OleCheck(settings->put_DatabaseFile(file.Get()));
  OleCheck(settings->put_BackupFolder(BStr(Utf8ToUtf16(folder)).Get()));
  OleCheck(settings->put_AutoBackup(VARIANT_TRUE));
  OleCheck(settings->put_BackupTime(0));  // midnight: due since the start of today
  OleCheck(settings->put_BackupMode(0));
  OleCheck(settings->put_BackupCount(2));
  ComPtr<BackupAnswer> client = MakeComObject<BackupAnswer>();
  OleCheck(db->AddClient(client.Get()));
  const auto waitFor = [&](const std::function<bool()>& done) {
    EXPECT_TRUE(ProcessEventsUntil(done)) << "the server never asked";
  };
  // Many checks of the schedule: a second question would come in them. The schedule's timer and
  // this probe both fire on every pass of the event loop.
  const auto checksPass = [] {
    int passes = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++passes; });
    probe.start(0);
    EXPECT_TRUE(ProcessEventsUntil([&] { return passes >= 20; }));
  };

  // Put off: each session asks once and makes no backup; the next session asks again. Later
  // asks again once its minute is over; any answer but now, later or stop holds for the session,
  // as the dialog's cancel does.
  const struct {
    LONG action;
    const char* what;
    int askedAfterTheMinute;
  } putOff[] = {
      {1, "later in a minute", 2}, {2, "not in this session", 1}, {7, "an unknown answer", 1}};
  for (const auto& c : putOff) {
    client->Action = c.action, client->Delay = 1, client->Asked = 0;
    OleCheck(db->Open());
    waitFor([&] { return client->Asked > 0; });
    moveClock(59);
    checksPass();
    EXPECT_EQ(client->Asked, 1) << c.what;
    moveClock(2);
    checksPass();
    EXPECT_EQ(client->Asked, c.askedAfterTheMinute) << c.what;
    DATE last = 0;
    OleCheck(settings->get_LastBackup(&last));
    EXPECT_EQ(last, 0) << c.what;
    OleCheck(db->Close());
  }

  // Now: a backup of today, the two newest of this alias kept, the outcome noted.
  client->Action = 0, client->Asked = 0;
  OleCheck(db->Open());
  waitFor([&] { return client->Asked > 0; });
  waitFor([&] {
    DATE when = 0;
    settings->get_LastBackup(&when);
    return when > 0;
  });
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder))
    kept.push_back(entry.path().filename().string());
  std::sort(kept.begin(), kept.end());
  SYSTEMTIME now;
  GetLocalTime(&now);  // the day the backup was made: the clock has not moved since
  const std::string today =
      "Schedule_" + QDate(now.wYear, now.wMonth, now.wDay).toString("yyyy-MM-dd").toStdString() +
      ".gbk";
  EXPECT_EQ(kept,
            (std::vector<std::string>{"Other_2001-01-01.gbk", "Schedule_2001-01-03.gbk", today}));
  BStr state;
  OleCheck(settings->get_LastBackupState(&state));
  EXPECT_EQ(Text(state.Get()), "OK");
  checksPass();
  EXPECT_EQ(client->Asked, 1) << "not due again today";
  OleCheck(db->Close());

  // Stop automatic backups: kept for the alias at once.
  OleCheck(settings->put_BackupFolder(BStr(Utf8ToUtf16(PathOf("unused"))).Get()));
  OleCheck(settings->Apply());
  ComPtr<IDatabase> stopping;
  OleCheck(Server->OpenDatabase(BStr(u"Stopping").Get(), &stopping));
  ComPtr<IDispatch> stoppingSettings;
  OleCheck(stopping->get_Settings(&stoppingSettings));
  OleCheck(As<IDatabaseSettings>(stoppingSettings.Get())->put_DatabaseFile(file.Get()));
  OleCheck(As<IDatabaseSettings>(stoppingSettings.Get())->put_AutoBackup(VARIANT_TRUE));
  OleCheck(As<IDatabaseSettings>(stoppingSettings.Get())->Apply());
  client->Action = 3, client->Asked = 0;
  OleCheck(stopping->AddClient(client.Get()));
  OleCheck(stopping->Open());
  waitFor([&] { return client->Asked > 0; });
  OleCheck(stopping->Close());
  ComPtr<IDatabase> later;
  OleCheck(Server->OpenDatabase(BStr(u"Stopping").Get(), &later));
  ComPtr<IDispatch> laterSettings;
  OleCheck(later->get_Settings(&laterSettings));
  VARIANT_BOOL automatic = VARIANT_TRUE;
  OleCheck(As<IDatabaseSettings>(laterSettings.Get())->get_AutoBackup(&automatic));
  EXPECT_EQ(automatic, VARIANT_FALSE);
  EXPECT_FALSE(fs::exists(PathOf("unused")));
  unsetenv("KSDATASTORAGE_BACKUP_CHECK_MS");
}

// A sink that ends its process in the middle of an import, as a crash or a kill would.
class KillingSink : public ComObject<KillingSink, IDBClient2> {
 public:
  HRESULT Notify(LONG, VARIANT) override { return S_OK; }
  HRESULT Request(LONG, VARIANT*, LONG* Value) override {
    if (++FSteps == 2) _exit(9);
    *Value = 0;
    return S_OK;
  }
  HRESULT get_Tag(LONG* Value) override { return *Value = 0, S_OK; }
  HRESULT put_Tag(LONG) override { return S_OK; }

 private:
  int FSteps = 0;
};

TEST_P(DataStorage, WorkerThreadsOneAfterAnotherEachReachTheDatabase) {
  Fill();
  const std::string expected = Snapshot();
  // A later thread often gets the id of one that has ended; it must not get that one's connection.
  for (int run = 0; run < 3; ++run) {
    std::string seen;
    std::thread([&] {
      CoInitialize(nullptr);
      try {
        seen = Snapshot();
      } catch (const std::exception& error) {
        seen = error.what();
      }
      CoUninitialize();
    }).join();
    EXPECT_EQ(seen, expected) << "run " << run;
  }
}

TEST_P(DataStorage, AChangeThatCannotTakeTheTreeLockLeavesTheSessionWorking) {
  if (GetParam() != Engine::PostgreSQL) GTEST_SKIP() << "PostgreSQL's lock of the folder tree";
  // Another session holds the lock that changes of the folder tree take (the server's key), and
  // this session's server gives up waiting after its lock_timeout: the change fails asking to
  // try again, and once the lock is free the next change goes through on the same connection.
  constexpr qlonglong kTreeLockKey = 0x4B734473'00000002;
  std::string blocked, after;
  std::thread([&] {
    CoInitialize(nullptr);
    setenv("PGOPTIONS", "-c lock_timeout=100", 1);  // the connections of this thread
    {
      QSqlDatabase holder = QSqlDatabase::addDatabase("QPSQL", "tree-lock-holder");
      holder.setDatabaseName("test");
      EXPECT_TRUE(holder.open());
      EXPECT_TRUE(QSqlQuery(holder).exec(QString("SELECT pg_advisory_lock(%1)").arg(kTreeLockKey)));
      blocked = FailureOf([&] { TopFolder(u"Blocked", u"BLOCKED"); });
      EXPECT_TRUE(
          QSqlQuery(holder).exec(QString("SELECT pg_advisory_unlock(%1)").arg(kTreeLockKey)));
      holder.close();
      after = FailureOf([&] { TopFolder(u"After", u"AFTER"); });
    }
    QSqlDatabase::removeDatabase("tree-lock-holder");
    unsetenv("PGOPTIONS");
    CoUninitialize();
  }).join();
  EXPECT_NE(blocked.find("try again"), std::string::npos) << blocked;
  EXPECT_EQ(after, "(no failure)");
}

TEST_P(DataStorage, AProcessKilledInAnImportLeavesTheDatabaseAsBefore) {
  Fill();
  LONG familyId = 0;
  OleCheck(Family->get_Id(&familyId));
  OleCheck(
      Db->ExportFolders(OleVariant::ArrayOf({OleVariant(familyId)}), File("family.ksr").Get()));
  OleCheck(Family->Delete());
  const std::string before = Snapshot();
  ComPtr<IDispatch> settings;
  OleCheck(Db->get_Settings(&settings));
  BStr databaseFile;
  OleCheck(As<IDatabaseSettings>(settings.Get())->get_DatabaseFile(&databaseFile));

  // The child process works through a connection of its own, as another program would.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        ComPtr<IDatabase> other;
        OleCheck(Server->OpenDatabase(BStr(u"Other").Get(), &other));
        ComPtr<IDispatch> otherSettings;
        OleCheck(other->get_Settings(&otherSettings));
        OleCheck(As<IDatabaseSettings>(otherSettings.Get())->put_DatabaseFile(databaseFile.Get()));
        OleCheck(other->Open());
        OleCheck(other->AddClient(MakeComObject<KillingSink>().Get()));
        other->ImportFile(File("family.ksr").Get());
        _exit(0);
      },
      ::testing::ExitedWithCode(9), "");
  EXPECT_EQ(Snapshot(), before);
  OleCheck(Db->ImportFile(File("family.ksr").Get()));
  EXPECT_EQ(Sink->Counts(), "3/0/0");
}

// A pipe; both ends are closed when it goes.
struct TPipe {
  TPipe() {
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
    Read = TFileDescriptor(ends[0]);
    Write = TFileDescriptor(ends[1]);
  }
  TFileDescriptor Read, Write;
};

// Another program's session on an SQLite file, in a process of its own that uses SQLite alone:
// Hold has it take the file's write lock and add a folder "Other", Release has it commit and end.
class TOtherWriter {
 public:
  explicit TOtherWriter(const std::string& file) : FChild(::fork()) {
    if (FChild == 0) Run(file);
    FGo.Read.Close();
    FHeld.Write.Close();
    FRelease.Read.Close();
  }
  ~TOtherWriter() { Finish(); }
  TOtherWriter(const TOtherWriter&) = delete;
  TOtherWriter& operator=(const TOtherWriter&) = delete;

  // False when it could not take the lock.
  bool Hold() {
    char byte = 0;
    return ::write(FGo.Write.Get(), "g", 1) == 1 && ::read(FHeld.Read.Get(), &byte, 1) == 1;
  }
  void Release() noexcept { FRelease.Write.Close(); }
  // Its exit code once it ended: 0 when it committed.
  int Finish() {
    Release();
    FGo.Write.Close();
    int status = 0;
    if (FChild > 0 && ::waitpid(FChild, &status, 0) == FChild)
      FExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    FChild = -1;
    return FExitCode;
  }

 private:
  [[noreturn]] void Run(const std::string& file) {
    FGo.Write.Close();
    FHeld.Read.Close();
    FRelease.Write.Close();
    char byte = 0;
    if (::read(FGo.Read.Get(), &byte, 1) != 1) _exit(2);
    sqlite3* db = nullptr;
    bool done =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") == SQLITE_OK &&
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; INSERT INTO folders (name, folder_key, modified, exported) "
                     "VALUES ('Other', 'O-1', 0, 0)",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
        ::write(FHeld.Write.Get(), "h", 1) == 1;
    // Told, or the test's end closed the pipe.
    [[maybe_unused]] const ssize_t told = ::read(FRelease.Read.Get(), &byte, 1);
    done = done && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    _exit(done ? 0 : 1);
  }

  TPipe FGo, FHeld, FRelease;
  pid_t FChild;
  int FExitCode = -1;
};

// SQLite's file system under a name of its own, the default for the connections opened while it
// is registered: the same files and locks, but each sleep of a connection (what SQLite's busy
// handler does while another session holds the lock it waits for) first runs `onSleep`.
class TSqliteSleepWatch {
 public:
  explicit TSqliteSleepWatch(std::function<void()> onSleep) {
    FOnSleep = std::move(onSleep);
    sqlite3_vfs_register(&Vfs(), 1);
  }
  ~TSqliteSleepWatch() {
    sqlite3_vfs_unregister(&Vfs());
    FOnSleep = nullptr;
  }
  TSqliteSleepWatch(const TSqliteSleepWatch&) = delete;
  TSqliteSleepWatch& operator=(const TSqliteSleepWatch&) = delete;

 private:
  // Lives on: a connection keeps the file system it was opened with.
  static sqlite3_vfs& Vfs() {
    static sqlite3_vfs vfs = [] {
      sqlite3_vfs own = *sqlite3_vfs_find("unix");
      own.zName = "drivebench-sleep-watch";
      own.xSleep = [](sqlite3_vfs*, int microseconds) {
        if (FOnSleep) FOnSleep();
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        return unix->xSleep(unix, microseconds);
      };
      return own;
    }();
    return vfs;
  }
  static inline std::function<void()> FOnSleep;
};

// Another program holding the file's write lock makes a change wait, not fail: the other program
// commits only once the change is seen waiting for its lock.
TEST(DataStorageSQLite, WaitsForAnotherWriterAndKeepsItsSettings) {
  std::string pattern = (fs::temp_directory_path() / "drivebench-db-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string file = pattern + "/shared.kdb";
  // Started before this process opens the file, so that it shares none of this process's state.
  TOtherWriter other(file);
  bool saving = false, waited = false;
  const TSqliteSleepWatch watch([&] {
    if (!saving) return;
    waited = true;
    other.Release();
  });
  ComPtr<IKsDataServerObject2> server =
      As<IKsDataServerObject2>(CreateComObject(CLASS_KsDataServerObject).Get());
  ComPtr<IDatabase> db;
  OleCheck(server->OpenDatabase(BStr(u"Lab").Get(), &db));
  ComPtr<IDispatch> settings;
  OleCheck(db->get_Settings(&settings));
  OleCheck(As<IDatabaseSettings>(settings.Get())->put_DatabaseFile(BStr(Utf8ToUtf16(file)).Get()));
  EXPECT_NE(FailureOf([&] {
              OleCheck(As<IDatabaseSettings>(settings.Get())
                           ->put_DatabaseFile(BStr(u"postgresql://lab:secret@db/res").Get()));
            }).find("must not name a user or password"),
            std::string::npos);
  OleCheck(As<IDatabaseSettings>(settings.Get())->Apply());
  OleCheck(db->Open());
  ComPtr<IDispatch> unused;
  EXPECT_NE(FailureOf([&] {
              OleCheck(db->Backup(BStr(Utf8ToUtf16(file)).Get(), &unused));
            }).find("is the database itself"),
            std::string::npos);
  {
    const TWatchdog watchdog("the save beside another program's write lock");
    ASSERT_TRUE(other.Hold());
    ComPtr<IDispatch> folder;
    saving = true;
    const std::string failure = FailureOf(
        [&] { OleCheck(db->CreateFolder(BStr(u"Mine").Get(), BStr(u"M-1").Get(), &folder)); });
    saving = false;
    EXPECT_TRUE(waited) << "the save did not wait for the other program's lock";
    EXPECT_EQ(failure, "(no failure)");
    EXPECT_EQ(other.Finish(), 0) << "the other program did not commit";
  }
  OleCheck(db->Close());

  // A later session of the same alias finds the database by its kept settings.
  ComPtr<IDatabase> later;
  OleCheck(server->OpenDatabase(BStr(u"Lab").Get(), &later));
  OleCheck(later->Open());
  ComPtr<IDispatch> root;
  OleCheck(later->get_RootFolder(&root));
  ComPtr<IDispatch> children;
  OleCheck(As<IDataFolder>(root.Get())->get_ChildFolders(&children));
  LONG count = 0;
  OleCheck(As<IVBCollection>(children.Get())->get_Count(&count));
  EXPECT_EQ(count, 2);
  OleCheck(later->Close());
  fs::remove_all(pattern);
}

INSTANTIATE_TEST_SUITE_P(Engines, DataStorage,
                         ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
