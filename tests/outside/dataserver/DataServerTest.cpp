// The first-generation resource database server: created on this computer over an SQLite file,
// and "on a named computer" over the tests' private PostgreSQL server; the same operations on
// both. A computer that does not exist fails with a message that names it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/TempFolder.h"
#include "platform/com/Com.h"
#include "platform/registry/TRegistry.h"
#include "platform/win32/FileIo.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/PrivatePostgres.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/ResourceDbItems.h"
#include "typelibs/CollectionLib.h"
#include "typelibs/KsDataServerLib.h"

namespace {

// The Qt core application must exist before the QSqlDatabase connections below are made, and the
// listed libraries provide the servers these tests create.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QCoreApplication>("dataserver_tests"));
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libKsDataServer.so"});

namespace fs = std::filesystem;
using namespace KsDataServerLib;

// Names and messages come back as UTF-16 BSTRs and are compared as UTF-8.
std::string Text(const BStr& text) { return Utf16ToUtf8(text.View()); }

// The bytes go into a std::string with their length, so an embedded NUL or 0xFF byte compares
// exactly.
std::string BytesOf(const OleVariant& value) {
  const std::vector<BYTE> bytes = value.ToBytes();
  return std::string(bytes.begin(), bytes.end());
}

// A data result read to its end, as the client copies it.
std::string ReadResult(IDispatch* result) {
  ComPtr<IUnknown> unknown;
  OleCheck(As<IDataResult>(result)->get_Stream(&unknown));
  ComPtr<IStream> stream = As<IStream>(unknown.Get());
  std::string bytes;
  char chunk[10240];
  // The counter starts at the chunk size so the first read always runs, and the loop stops at the
  // first short read. For 30000 bytes that is 10240, 10240 and then 9520. A stream whose length is
  // an exact multiple of 10240 ends only on one more read that returns 0.
  for (ULONG read = sizeof chunk; read == sizeof chunk;) {
    OleCheck(stream->Read(chunk, sizeof chunk, &read));
    bytes.append(chunk, read);
  }
  return bytes;
}

ComPtr<IStream> StreamOver(const std::string& bytes) {
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  // The size is cast to UINT, so this only holds for strings below 4 GiB.
  return ComPtr<IStream>::Adopt(SHCreateMemStream(data, static_cast<UINT>(bytes.size())));
}

// The names (item [1]) of a collection of variant arrays, joined by ",".
std::string Names(IDispatch* collection) { return ItemNames(collection); }

// The search record's collection with a name that modules begin with.
ComPtr<IVBCollection> NameBegins(const char* text) {
  // The items go in the order Criteria::Collection in the storage tests uses. That order is name,
  // mode 2 (begins), case-insensitive, folder 0, nested, no date, no content, no profile, and kind
  // -100, which is the default kind of those criteria.
  ComPtr<IVBCollection> items = CoVBCollection::Create();
  for (const OleVariant& item :
       {OleVariant(text), OleVariant(2), OleVariant(false), OleVariant(0), OleVariant(true),
        OleVariant(false), OleVariant(0), OleVariant(0), OleVariant::Date(0), OleVariant::Date(0),
        OleVariant(0), OleVariant(0), OleVariant(false), OleVariant::Null(), OleVariant(false),
        OleVariant::Null(), OleVariant(-100), OleVariant(false)})
    OleCheck(items->Add(item));
  return items;
}

enum class Place { ThisComputer, NamedComputer };
// With this, gtest names the parameter in failure output instead of printing its raw bytes.
void PrintTo(Place place, std::ostream* out) {
  *out << (place == Place::ThisComputer ? "ThisComputer" : "NamedComputer");
}

class DataServer : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    // Each test runs once per Place. On a named computer, one private PostgreSQL server is started
    // for the whole run, because it is static. Its tables are dropped before each test so that
    // rows left by an earlier test cannot show up.
    if (GetParam() == Place::NamedComputer) {
      static TPrivatePostgres server;
      REQUIRE_PRIVATE_POSTGRES(server);
      DropTables();
      // The private server listens on a socket folder, which PostgreSQL takes as its host.
      Server = CoKsDataServerObject::CreateRemote(Utf8ToUtf16(std::getenv("PGHOST")));
    } else {
      Server = CoKsDataServerObject::Create();
    }
    OleCheck(Server->get_Database(&Db));
    // Only the local server keeps its SQLite file in a folder, and it is pointed at this test's
    // temporary folder before Open.
    if (GetParam() == Place::ThisComputer)
      OleCheck(As<IDatabaseSettings>(Settings().Get())
                   ->put_DatabaseFolder(BStr(Utf8ToUtf16(FFolder.string())).Get()));
    OleCheck(Db->Open());
  }
  void TearDown() override {
    // Db is null when SetUp failed before get_Database, so Close is called only when there is a
    // database to close.
    if (Db) Db->Close();
    Db = nullptr;
  }

  static void DropTables() {
    // The connection gets its own name so it cannot collide with any default connection.
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "test-cleaner");
    ASSERT_TRUE(db.open());
    // CASCADE also drops whatever depends on these tables, so their order in the list does not
    // matter.
    QSqlQuery(db).exec("DROP TABLE IF EXISTS profiles, modules, folders, settings CASCADE");
    db.close();
    // The handle is emptied before removeDatabase because Qt expects no live copy of a connection
    // when it removes it.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("test-cleaner");
  }

  ComPtr<IDispatch> Settings() {
    ComPtr<IDispatch> settings;
    OleCheck(Db->get_Settings(&settings));
    return settings;
  }
  ComPtr<IDataFolder> TopFolder(const char16_t* name, const char16_t* key) {
    return NewTopFolder<IDataFolder>(*Db, name, key);
  }
  static ComPtr<IDataFolder> ChildFolder(IDataFolder* parent, const char16_t* name) {
    return NewChildFolder(*parent, name);
  }
  // Every module added here has kind 3 and a profile entry "Heads" of 4. It is stored only by
  // Save, and only then does it have the id that is returned.
  static LONG AddModule(IDataFolder* folder, const char16_t* name, const std::string& data) {
    ComPtr<IDataModule> module = NewModule<IDataModule>(*folder, name, 3, data);
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(u"Heads").Get(), OleVariant(4)));
    OleCheck(module->Save());
    return ::IdOf(*module.Get());
  }
  // The module is fetched again by id, so assertions see what the database stored and not the
  // object that saved it.
  ComPtr<IDataModule> Module(LONG id) {
    ComPtr<IDispatch> module;
    OleCheck(Db->ModuleById(id, &module));
    return As<IDataModule>(module.Get());
  }
  // The result is the modules' names joined by ",", or an empty string for a folder without
  // modules.
  std::string ModulesOf(IDataFolder* folder) {
    ComPtr<IDispatch> modules;
    OleCheck(folder->get_Modules(&modules));
    return Names(modules.Get());
  }
  std::string Found(const char* begins) {
    ComPtr<IVBCollection> criteria = NameBegins(begins);
    ComPtr<IDispatch> result;
    OleCheck(Db->Search(OleVariant(static_cast<IDispatch*>(criteria.Get())), &result));
    return Names(result.Get());
  }

  TempFolder FTemp;
  // Members are initialised in declaration order, so FTemp exists before FFolder reads its path;
  // swapping the two lines would read an unconstructed folder.
  const fs::path FFolder{FTemp.Path()};
  ComPtr<IKsDataServerObject> Server;
  ComPtr<IDatabase> Db;
};

TEST_P(DataServer, KeepsFoldersAndModulesByteExact) {
  ComPtr<IDataFolder> top = TopFolder(u"Utility", u"UTL-1");
  ComPtr<IDataFolder> family = ChildFolder(top.Get(), u"Family");
  ComPtr<IDataFolder> drive = ChildFolder(family.Get(), u"Drive");
  // The explicit length 8 keeps the leading NUL. The bytes are 00 01 FF 'r' 'o' 'm' CR LF, so they
  // also show that no line-ending translation happens.
  const std::string data("\x00\x01\xFFrom\r\n", 8);
  const LONG id = AddModule(drive.Get(), u"rom.bin", data);

  ComPtr<IDataModule> module = Module(id);
  OleVariant bytes;
  OleCheck(module->get_Data(bytes.Out()));
  EXPECT_EQ(BytesOf(bytes), data);
  LONG crc = 0, kind = 0;
  OleCheck(module->get_Crc(&crc));
  OleCheck(module->get_Kind(&kind));
  // The CRC comes back as a signed LONG and is compared as unsigned 32 bits.
  EXPECT_EQ(static_cast<std::uint32_t>(crc), 0xD2B2E4CBu);
  EXPECT_EQ(kind, 3);
  ComPtr<IDispatch> profile;
  OleCheck(module->get_Profile(&profile));
  OleVariant heads;
  OleCheck(As<IVBTable>(profile.Get())->get_Items(BStr(u"Heads").Get(), heads.Out()));
  EXPECT_EQ(heads.ToInt(), 4);

  BStr fullName;
  OleCheck(drive->get_FullName(&fullName));
  EXPECT_EQ(Text(fullName), "Utility/Family/Drive");
  OleVariant path;
  OleCheck(drive->get_Path(path.Out()));
  LONG topId = 0, familyId = 0;
  OleCheck(top->get_Id(&topId));
  OleCheck(family->get_Id(&familyId));
  // A high bound minus a low bound of 1 means exactly two entries: the top folder and then the
  // family, and not the drive itself.
  ASSERT_EQ(path.ArrayHighBound() - path.ArrayLowBound(), 1);
  EXPECT_EQ(path.ArrayGet(path.ArrayLowBound()).ToInt(), topId);
  EXPECT_EQ(path.ArrayGet(path.ArrayLowBound() + 1).ToInt(), familyId);

  ComPtr<IDispatch> found;
  OleCheck(Db->FindFolder(BStr(u"UTL-1").Get(), &found));
  ASSERT_TRUE(found);
  // An unknown key is no failure: the call succeeds and hands back no folder.
  OleCheck(Db->FindFolder(BStr(u"nobody").Get(), &found));
  EXPECT_FALSE(found);
  EXPECT_EQ(Found("rom"), "rom.bin");
  EXPECT_EQ(Found("ram"), "");
}

// A new folder is stored by its Save, once its name is checked: a refused name leaves nothing.
TEST_P(DataServer, ANewFolderWithARefusedNameLeavesNothing) {
  ComPtr<IDataFolder> top = TopFolder(u"Utility", u"UTL-1");
  ComPtr<IDispatch> created;
  OleCheck(top->NewFolder(&created));
  const ComPtr<IDataFolder> folder = As<IDataFolder>(created.Get());
  // The NUL sits inside the name, so the BStr is built from a std::u16string that keeps its
  // length.
  OleCheck(folder->put_Name(BStr(std::u16string(u"Dri") + u'\0' + u"ve").Get()));
  EXPECT_NE(MessageOf(folder->Save()).find("NUL"), std::string::npos);
  ComPtr<IDispatch> children;
  OleCheck(top->get_ChildFolders(&children));
  // Column 0 holds the ids, so an empty list means no row of the refused folder was stored.
  EXPECT_EQ(ItemNames(children.Get(), 0), "") << "the ids of the folders below";
  OleCheck(folder->put_Name(BStr(u"Drive").Get()));
  // After the refusal, the same object can be renamed and saved, and only then does it get an id.
  OleCheck(folder->Save());
  OleCheck(top->get_ChildFolders(&children));
  EXPECT_EQ(Names(children.Get()), "Drive");
  EXPECT_NE(IdOf(*folder.Get()), 0);
}

TEST_P(DataServer, MovesAModuleToAnotherFolder) {
  ComPtr<IDataFolder> from = TopFolder(u"From", u"F");
  ComPtr<IDataFolder> to = TopFolder(u"To", u"T");
  const LONG id = AddModule(from.Get(), u"moved", "abc");
  ComPtr<IDataModule> module = Module(id);
  // MoveTo alone is not checked here; the move is stored together with the Save that follows it.
  OleCheck(module->MoveTo(to.Get()));
  OleCheck(module->Save());
  EXPECT_EQ(ModulesOf(from.Get()), "");
  EXPECT_EQ(ModulesOf(to.Get()), "moved");
}

TEST_P(DataServer, BackupStreamRestoresTheDatabase) {
  ComPtr<IDataFolder> top = TopFolder(u"Kept", u"K");
  const LONG id = AddModule(top.Get(), u"kept", std::string(30000, 'k'));
  ComPtr<IDispatch> result;
  OleCheck(Db->Backup(&result));
  const std::string backup = ReadResult(result.Get());
  // A backup larger than the 30000-byte module shows that the module's data is inside it.
  ASSERT_GT(backup.size(), 30000u);

  OleCheck(Db->DeleteModule(id));
  EXPECT_EQ(ModulesOf(top.Get()), "");
  // The stream holds the whole backup read above, so the restore brings back the module that was
  // deleted.
  OleCheck(Db->Restore(StreamOver(backup).Get()));
  EXPECT_EQ(ModulesOf(top.Get()), "kept");

  // A damaged backup is refused and the database stays as it is.
  EXPECT_NE(FailureOf([&] { OleCheck(Db->Restore(StreamOver(backup.substr(0, 5000)).Get())); }),
            "(no failure)");
  EXPECT_EQ(ModulesOf(top.Get()), "kept");
}

TEST_P(DataServer, ExportedPackageImportsBack) {
  ComPtr<IDataFolder> top = TopFolder(u"Shared", u"S");
  const LONG id = AddModule(top.Get(), u"shared", "package data");
  LONG topId = 0;
  OleCheck(top->get_Id(&topId));
  ComPtr<IVBCollection> ids = CoVBCollection::Create();
  OleCheck(ids->Add(OleVariant(topId)));
  ComPtr<IDispatch> result;
  // The ids go in a collection, and the exported package comes back as a data result that is read
  // to its end like a backup.
  OleCheck(Db->ExportFolders(OleVariant(static_cast<IDispatch*>(ids.Get())), &result));
  const std::string package = ReadResult(result.Get());

  OleCheck(Db->DeleteModule(id));
  OleCheck(Db->ImportFile(StreamOver(package).Get()));
  EXPECT_EQ(ModulesOf(top.Get()), "shared");
  // Arbitrary text in place of a package must be refused.
  EXPECT_NE(FailureOf([&] { OleCheck(Db->ImportFile(StreamOver("no package").Get())); }),
            "(no failure)");
}

TEST_P(DataServer, ReindexesAndNamesItsFolder) {
  OleCheck(Db->Reindex());
  BStr folder;
  OleCheck(As<IDatabaseSettings>(Settings().Get())->get_DatabaseFolder(&folder));
  // The local server reports the folder it was given. The remote one reports a folder of its own
  // server, so only a non-empty path is checked there.
  if (GetParam() == Place::ThisComputer)
    EXPECT_EQ(Text(folder), FFolder.string());
  else
    EXPECT_FALSE(Text(folder).empty());  // the PostgreSQL server's data directory
}

TEST_P(DataServer, ReadsAFileOnlyOnItsOwnComputer) {
  ComPtr<IDataFolder> top = TopFolder(u"Files", u"FL");
  ComPtr<IDispatch> created;
  OleCheck(top->NewModule(&created));
  ComPtr<IDataModule> module = As<IDataModule>(created.Get());
  const fs::path file = FFolder / "module.bin";
  // The temporary stream is flushed and closed at the end of this statement, before the server
  // reads the file.
  std::ofstream(file, std::ios::binary) << "from a file";
  const std::string failure =
      FailureOf([&] { OleCheck(module->LoadFromFile(BStr(Utf8ToUtf16(file.string())).Get())); });
  if (GetParam() == Place::ThisComputer) {
    EXPECT_EQ(failure, "(no failure)");
    LONG size = 0;
    OleCheck(module->get_Size(&size));
    // 11 is the length of "from a file".
    EXPECT_EQ(size, 11);
  } else {
    EXPECT_NE(failure.find("cannot read a file of this computer"), std::string::npos) << failure;
  }
}

// A client stream that declares a size (Stat; none when `declared` is empty) and answers each
// read with `reported(count)` bytes, filling `filled(count)` of them with 'x', for `reads` reads,
// then with none. It counts the reads and the bytes asked for.
class ClientStream : public ComObject<ClientStream, IStream> {
 public:
  ClientStream(std::optional<ULONGLONG> declared, std::function<ULONG(ULONG)> reported,
               std::function<ULONG(ULONG)> filled, int reads)
      : FDeclared(declared),
        FReported(std::move(reported)),
        FFilled(std::move(filled)),
        FReads(reads) {}
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // Asked counts every byte asked for, including calls answered with nothing. Reads counts every
    // call, including those after the last answered one. With reads = 1, the first call is
    // answered and the second gets 0 bytes.
    Asked += count;
    if (Reads++ >= FReads) return *read = 0, S_OK;
    std::memset(buffer, 'x', FFilled(count));
    *read = FReported(count);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    // Without a declared size, Stat fails. Otherwise only cbSize is set and the rest of the
    // structure is zeroed.
    if (!FDeclared) return E_NOTIMPL;
    *stat = STATSTG{};
    stat->cbSize.QuadPart = *FDeclared;
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  // These counters are public so the test can check afterwards how much the server asked for.
  int Reads = 0;
  ULONGLONG Asked = 0;

 private:
  std::optional<ULONGLONG> FDeclared;
  std::function<ULONG(ULONG)> FReported, FFilled;
  int FReads;
};

// Client streams that lie about their bytes, hand over none, hand over more than they declare
// or declare more than the server takes, and special files: the server copies only what a
// stream gave, up to its declared size within the setting, and refuses what is no regular file,
// each within a bound that counts reads, not time.
TEST_P(DataServer, StreamsAndFilesOfClientsAreBoundedAndSpecialFilesRefused) {
  if (GetParam() != Place::ThisComputer)
    GTEST_SKIP() << "files are read on the server's own computer";
  ComPtr<IDataFolder> top = TopFolder(u"Files", u"FL");
  AddModule(top.Get(), u"kept", "kept data");
  const std::string before = ModulesOf(top.Get());
  const auto all = [](ULONG count) { return count; };
  const auto none = [](ULONG) { return ULONG{0}; };
  // refusal is a piece of the expected message, and mostReads and mostAsked are upper bounds. For
  // example, 2^40 declared bytes must be refused before any read, and a stream that hands nothing
  // may be read at most three times, 65536 bytes each.
  const struct {
    const char* what;
    std::optional<ULONGLONG> declared;
    std::function<ULONG(ULONG)> reported, filled;
    int reads;
    const char* refusal;
    int mostReads;
    ULONGLONG mostAsked;
  } cases[] = {
      {"claims four times what it hands", 65536, [](ULONG count) { return count * 4; }, all, 1,
       "is damaged or is no", 1, 65536},
      {"reports bytes but hands none", ULONGLONG{1} << 40, all, none, 100,
       "more than the 4096 MiB a client may hand the server", 0, 0},
      {"hands nothing", 1 << 20, none, none, 0, "ended after 0 of the 1048576 bytes it declared", 3,
       3 * 65536},
      {"hands more than it declares", 100, all, all, 1000, "is damaged or is no", 1, 100},
      {"declares no size", std::nullopt, all, all, 1, "does not tell its size", 0, 0},
  };
  // Each case goes to both Restore and ImportFile, each time with a fresh stream so its counters
  // start at zero.
  for (const auto& c : cases)
    for (const auto& call :
         {std::function<HRESULT(IUnknown*)>([&](IUnknown* stream) { return Db->Restore(stream); }),
          std::function<HRESULT(IUnknown*)>(
              [&](IUnknown* stream) { return Db->ImportFile(stream); })}) {
      const ComPtr<ClientStream> stream(
          MakeComObject<ClientStream>(c.declared, c.reported, c.filled, c.reads));
      const std::string failure = FailureWithin(c.what, [&] { OleCheck(call(stream.Get())); });
      EXPECT_NE(failure.find(c.refusal), std::string::npos) << c.what << ": " << failure;
      EXPECT_LE(stream->Reads, c.mostReads) << c.what;
      EXPECT_LE(stream->Asked, c.mostAsked) << c.what;
    }
  // No refused stream may change the folder's modules.
  EXPECT_EQ(ModulesOf(top.Get()), before);

  // The setting bounds what a client may hand over.
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataServer", true));
    // The setting caps what a client may hand over at 1 MiB. Leaving the braces ends the registry
    // object before the server reads the value.
    registry.WriteInteger("MaxStreamMB", 1);
  }
  // 2 << 20 is 2097152 bytes, twice the cap, so it must be refused from the declared size alone,
  // with no read at all.
  const ComPtr<ClientStream> twoMiB(MakeComObject<ClientStream>(2 << 20, all, all, 100));
  EXPECT_NE(FailureOf([&] {
              OleCheck(Db->Restore(twoMiB.Get()));
            }).find("more than the 1 MiB a client may hand the server (setting MaxStreamMB)"),
            std::string::npos);
  EXPECT_EQ(twoMiB->Reads, 0);
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Marlow Lab\\KsDataServer", true));
    // With the value deleted, the cap of 4096 MiB from the messages above applies again for the
    // tests that follow.
    registry.DeleteValue("MaxStreamMB");
  }

  ComPtr<IDispatch> created;
  OleCheck(top->NewModule(&created));
  ComPtr<IDataModule> module = As<IDataModule>(created.Get());
  // Each special file must be refused by LoadFromFile as not a regular file, and a stream opened
  // on it must be refused with STG_E_ACCESSDENIED.
  for (const std::string& special : SpecialFiles(FFolder)) {
    const std::string failure = FailureWithin(
        special, [&] { OleCheck(module->LoadFromFile(BStr(Utf8ToUtf16(special)).Get())); });
    EXPECT_NE(failure.find("not a regular file"), std::string::npos) << special << ": " << failure;
    ComPtr<IStream> stream;
    HRESULT opened = S_OK;
    FailureWithin(special,
                  [&] { opened = SHCreateStreamOnFileA(special.c_str(), STGM_READ, &stream); });
    EXPECT_EQ(opened, STG_E_ACCESSDENIED) << special;
  }
}

// The temporary folders of a server that was killed go with the next open; those of a
// working one stay.
TEST_P(DataServer, AnOpenRemovesTheWorkFoldersOfAKilledServer) {
  if (GetParam() != Place::ThisComputer) GTEST_SKIP() << "the same on both places";
  // Both folders carry the name pattern of the server's work folders and hold a lock file and a
  // data file, so they differ only in whether their lock is held.
  const fs::path killed = fs::temp_directory_path() / "KsDataServer-KILLED";
  const fs::path working = fs::temp_directory_path() / "KsDataServer-LIVING";
  for (const fs::path& folder : {killed, working}) {
    fs::create_directories(folder);
    std::ofstream(folder / "lock") << "";
    std::ofstream(folder / "data") << "a package copy";
  }
  const TFileDescriptor lock(::open((working / "lock").c_str(), O_RDONLY));
  // A held exclusive flock makes the working folder count as live. The descriptor stays open until
  // the end of the test, so the lock lasts through the Close and Open.
  ASSERT_EQ(::flock(lock.Get(), LOCK_EX), 0);
  OleCheck(Db->Close());
  OleCheck(Db->Open());
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(working / "data"));
  // The server leaves the live folder in place, so the test removes it itself.
  fs::remove_all(working);
}

// A client that keeps the error lines the server tells it (kind 1).
class TErrorLines : public ComObject<TErrorLines, IDBClient> {
 public:
  HRESULT Notify(LONG AKind, VARIANT AData) override {
    // Only kind 1 is kept, so each line here is an error line the server told its client.
    if (AKind == 1) Lines.push_back(OleVariant(AData).ToString());
    return S_OK;
  }
  std::vector<std::string> Lines;
};

// A change cut off midway beside the database, as a program killed while writing it leaves it,
// is undone once a copy with it undone passed the checks; the client hears so, and where the
// database and its journal are kept as they were.
TEST_P(DataServer, AChangeCutOffMidwayIsUndoneAndTheClientTold) {
  if (GetParam() != Place::ThisComputer) GTEST_SKIP() << "a PostgreSQL server keeps no journal";
  const ComPtr<IDataFolder> top = TopFolder(u"Top", u"TOP");
  AddModule(top.Get(), u"dump.bin", std::string(100000, 'd'));
  OleCheck(Db->Close());
  // The local server keeps its data in this SQLite file inside the test folder.
  const std::string file = (FFolder / "KsDataServer.kdb").string();
  const std::string scratch = file + ".scratch";
  // The change is made on a copy because the copy must be taken while its transaction is still
  // open.
  fs::copy_file(file, scratch);
  {
    // A cache of one page writes the change into the file before it is committed.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cut-off");
    db.setDatabaseName(QString::fromStdString(scratch));
    ASSERT_TRUE(db.open());
    for (const char* statement : {"PRAGMA journal_mode=DELETE", "PRAGMA cache_size=1", "BEGIN",
                                  "UPDATE modules SET name = 'changed', data = zeroblob(300000)",
                                  "UPDATE folders SET name = 'changed'"})
      ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement;
    // The files are copied before db.close, which would roll the transaction back and remove the
    // journal. The empty companion name copies the database file itself, and "-journal" copies the
    // rollback journal that holds the undo.
    for (const char* companion : {"", "-journal"})
      fs::copy_file(scratch + companion, file + companion, fs::copy_options::overwrite_existing);
    db.close();
  }
  QSqlDatabase::removeDatabase("cut-off");
  const ComPtr<TErrorLines> client = MakeComObject<TErrorLines>();
  // The client is added before Open, so it is there to hear the line that the open sends.
  OleCheck(Db->AddClient(client.Get()));
  OleCheck(Db->Open());
  OleCheck(Db->EndOpen());
  ASSERT_EQ(client->Lines.size(), 1u);
  EXPECT_NE(client->Lines[0].find("cut off midway"), std::string::npos) << client->Lines[0];
  // The line names a kept copy beside the database, in quotes, whose name starts with the database
  // file's name followed by ".before-undo-".
  EXPECT_NE(client->Lines[0].find("\"" + file + ".before-undo-"), std::string::npos)
      << client->Lines[0];
  ComPtr<IDispatch> root, tops;
  OleCheck(Db->get_RootFolder(&root));
  OleCheck(As<IDataFolder>(root.Get())->get_ChildFolders(&tops));
  // After the undo, neither the folder nor the module carries the name "changed".
  EXPECT_EQ(Names(tops.Get()), "Top");
  EXPECT_EQ(ModulesOf(top.Get()), "dump.bin");
}

// An undo that a first-generation open told its client is not told again by the next open, and
// its marker is gone; one told to no client is told by the next open.
TEST_P(DataServer, AnUndoToldByAnOpenIsNotToldAgain) {
  if (GetParam() != Place::ThisComputer) GTEST_SKIP() << "a PostgreSQL server keeps no journal";
  const ComPtr<IDataFolder> top = TopFolder(u"Top", u"TOP");
  AddModule(top.Get(), u"dump.bin", std::string(100000, 'd'));
  const std::string file = (FFolder / "KsDataServer.kdb").string();
  // This runs twice, so the copy overwrites, and the scratch file is removed each time.
  const auto cutOff = [&] {
    OleCheck(Db->Close());
    const std::string scratch = file + ".scratch";
    fs::copy_file(file, scratch, fs::copy_options::overwrite_existing);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cut-off");
      db.setDatabaseName(QString::fromStdString(scratch));
      ASSERT_TRUE(db.open());
      for (const char* statement : {"PRAGMA journal_mode=DELETE", "PRAGMA cache_size=1", "BEGIN",
                                    "UPDATE modules SET name = 'changed', data = zeroblob(300000)"})
        ASSERT_TRUE(QSqlQuery(db).exec(statement)) << statement;
      for (const char* companion : {"", "-journal"})
        fs::copy_file(scratch + companion, file + companion, fs::copy_options::overwrite_existing);
      db.close();
    }
    QSqlDatabase::removeDatabase("cut-off");
    fs::remove(scratch);
  };
  // A fresh client is used for each open. Without one, the open still undoes the change, but no
  // one is told.
  const auto linesOfAnOpen = [&](bool withClient) {
    const ComPtr<TErrorLines> client = MakeComObject<TErrorLines>();
    if (withClient) OleCheck(Db->AddClient(client.Get()));
    OleCheck(Db->Open());
    OleCheck(Db->EndOpen());
    return client->Lines.size();
  };
  // This counts the ".untold" markers, which record an undo that no client has heard of yet.
  const auto markers = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(FFolder))
      count += entry.path().extension() == ".untold" ? 1 : 0;
    return count;
  };
  cutOff();
  EXPECT_EQ(linesOfAnOpen(true), 1u);
  // An undo that was told leaves no marker, so the next open below has nothing to tell.
  EXPECT_EQ(markers(), 0);
  OleCheck(Db->Close());
  EXPECT_EQ(linesOfAnOpen(true), 0u) << "told again";

  cutOff();
  EXPECT_EQ(linesOfAnOpen(false), 0u);
  // An undo heard by no client leaves one marker, and the next open with a client tells it once
  // and removes the marker.
  EXPECT_EQ(markers(), 1);
  OleCheck(Db->Close());
  EXPECT_EQ(linesOfAnOpen(true), 1u) << "an undo no client heard of is told by the next open";
  EXPECT_EQ(markers(), 0);
}

// Each test runs once per Place, and the test names end in ThisComputer or NamedComputer.
INSTANTIATE_TEST_SUITE_P(Places, DataServer,
                         ::testing::Values(Place::ThisComputer, Place::NamedComputer),
                         [](const auto& info) {
                           return std::string(info.param == Place::ThisComputer ? "ThisComputer"
                                                                                : "NamedComputer");
                         });

TEST(DataServerOnNamedComputer, AComputerThatDoesNotExistFailsWithItsName) {
  // The server is created for a host name that is never reached, and the failure shows up at Open.
  ComPtr<IKsDataServerObject> server = CoKsDataServerObject::CreateRemote(u"no-such-host.invalid");
  ComPtr<IDatabase> db;
  OleCheck(server->get_Database(&db));
  const std::string failure = FailureOf([&] { OleCheck(db->Open()); });
  EXPECT_NE(failure.find("no-such-host.invalid"), std::string::npos) << failure;
  // A name made only of a space is refused by CreateRemote itself, before any Open.
  EXPECT_NE(FailureOf([&] { CoKsDataServerObject::CreateRemote(u" "); }), "(no failure)");
}

}  // namespace
