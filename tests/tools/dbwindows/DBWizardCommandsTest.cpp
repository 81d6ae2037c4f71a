// The database window's commands without the window: the program runs a QCoreApplication only,
// so a command that made a widget would abort it. They work on a small SQLite database made by
// the database server in a temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/ssQtText.h"
#include "harness/TempFolder.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/tools/database/TestDatabase.h"
#include "tools/database/uDBObjects.h"
#include "tools/database/uDBVariants.h"
#include "tools/dbwindows/uDBWizardCommands2.h"
#include "typelibs/ArborLib.h"

namespace {

namespace fs = std::filesystem;

// The variables are never read; they exist so that AddGlobalTestEnvironment runs during static
// initialisation. gtest takes ownership of each environment and sets it up before the first test.
[[maybe_unused]] ::testing::Environment* const gApplication = ::testing::AddGlobalTestEnvironment(
    new QtApplicationEnvironment<QCoreApplication>("dbcommandstests"));
// The server libraries are registered once for the whole run, like the application above, and not
// once for each test.
[[maybe_unused]] ::testing::Environment* const gServers = ::testing::AddGlobalTestEnvironment(
    new RegisteredServers{"libArbor.so", "libCollection.so", "libKsDataStorage.so"});

// Names keeps the order of the rows, so a comparison with it checks order as well as content.
std::vector<std::u16string> Names(const std::vector<TDBFolderRow>& rows) {
  std::vector<std::u16string> names;
  for (const TDBFolderRow& row : rows) names.push_back(row.Name);
  return names;
}

// The progress of a loading as "start line range" and "step line" entries.
class RecordedProgress : public TDBLoadProgress {
 public:
  // Each callback appends one text entry, so a test checks the whole call sequence with one vector
  // comparison; Start(0, 2) records "start 0 2".
  void Start(int line, int range) override {
    Entries.push_back("start " + std::to_string(line) + " " + std::to_string(range));
  }
  void Step(int line) override { Entries.push_back("step " + std::to_string(line)); }
  std::vector<std::string> Entries;
};

// Each test gets a new database file in its own temporary folder. Host's Storage is replaced with
// a new Arbor object, so stored values such as the tree width start unset.
class DBWizardCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = OpenStorageDatabase(FFolder / "resources.kdb");
    // Utility A / Family 1 / Drive 1 (ROM, RAM), Drive 2 (ROM); Family 2 / Drive 3 (RAM, ROM)
    Utility = NewTopFolder<IDataFolder>(*Db, u"Utility A", u"UTL-A");
    Family1 = NewChildFolder(*Utility, u"Family 1");
    Family2 = NewChildFolder(*Utility, u"Family 2");
    Drive1 = NewChildFolder(*Family1, u"Drive 1");
    Drive2 = NewChildFolder(*Family1, u"Drive 2");
    Drive3 = NewChildFolder(*Family2, u"Drive 3");
    Rom1 = Module(*Drive1, u"ROM", 3, 4096, {{u"Heads", 8}, {u"Zone", 1}});
    Ram1 = Module(*Drive1, u"RAM", 2, 1500, {{u"Heads", 8}, {u"Zone", 2}});
    Rom2 = Module(*Drive2, u"ROM", 3, 512, {{u"Heads", 9}});
    Ram3 = Module(*Drive3, u"RAM", 2, 1500, {{u"Heads", 9}});
    Rom3 = Module(*Drive3, u"ROM", 3, 4000, {{u"Heads", 8}});
    Host->Storage = CoArborData::Create();
  }
  void TearDown() override {
    if (Db) Db->Close();
  }

  // The data is size copies of the kind as a byte: kind 3 and size 4096 give 4096 bytes, each of
  // value 3. Every profile pair is set before the single Save. The returned id is the form in
  // which TDBWizardCommands2 takes modules.
  static qint32 Module(IDataFolder& folder, const char16_t* name, LONG kind, std::size_t size,
                       std::initializer_list<std::pair<const char16_t*, int>> profile) {
    ComPtr<IDataModule> module =
        NewModule<IDataModule>(folder, name, kind, std::string(size, static_cast<char>(kind)));
    ComPtr<IDispatch> table;
    OleCheck(module->get_Profile(&table));
    for (const auto& [entry, value] : profile)
      OleCheck(As<IVBTable>(table.Get())->SetEntry(BStr(entry), OleVariant(value)));
    OleCheck(module->Save());
    return IdOf(*module);
  }
  // Id turns the fixture's folder pointers into the ids the commands work with.
  static qint32 Id(const ComPtr<IDataFolder>& folder) { return FolderId(*folder); }
  bool ModuleExists(qint32 id) const {
    // FailureOf gives "(no failure)" when the call does not throw, so a lookup that throws means
    // the row is gone. FolderExists uses the same test.
    return FailureOf([&] { DBModuleById(*Db, id); }) == "(no failure)";
  }
  bool FolderExists(qint32 id) const {
    return FailureOf([&] { DBFolderById(*Db, id); }) == "(no failure)";
  }

  TempFolder FTemp;
  const fs::path FFolder{FTemp.Path()};
  ComPtr<IDatabase> Db;
  ComPtr<IDataFolder> Utility, Family1, Family2, Drive1, Drive2, Drive3;
  qint32 Rom1 = 0, Ram1 = 0, Rom2 = 0, Ram3 = 0, Rom3 = 0;
  ComPtr<TTestHostClient> Host = MakeComObject<TTestHostClient>();
};

TEST_F(DBWizardCommands, TheRootIsTheKeyedFolderOrTheWholeDatabaseAndPathsRunBelowIt) {
  // The host object is passed for both host parameters of the constructor.
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  int step = 0;
  const TDBFolderRow root = commands.OpenRoot(u"UTL-A", step);
  EXPECT_EQ(root.Id, Id(Utility));
  EXPECT_EQ(root.Name, u"Utility A");
  EXPECT_EQ(root.Image, imgUtilityFolder);
  EXPECT_EQ(step, 10271) << "Retrieving root folder";
  // TreePath runs from below the root down to the folder itself, without the root. Drive 3 under
  // Family 2 under Utility A gives [Family 2, Drive 3].
  EXPECT_EQ(commands.TreePath(Id(Drive3)), (std::vector<qint32>{Id(Family2), Id(Drive3)}));
  EXPECT_TRUE(commands.TreePath(Id(Utility)).empty()) << "the root itself";
  EXPECT_EQ(commands.FolderOfModule(Rom3), Id(Drive3));
  EXPECT_EQ(Names(commands.ChildFolderRows(Id(Family1))),
            (std::vector<std::u16string>{u"Drive 1", u"Drive 2"}));

  // The modules in the server's order, with their sizes, dates and kind images.
  const std::vector<TDBModuleRow> modules = commands.ModuleRows(Id(Drive1));
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].Id, Ram1);
  EXPECT_EQ(modules[0].Name, u"RAM");
  EXPECT_EQ(modules[0].Size, 1500);
  EXPECT_EQ(modules[0].Image, WizardModuleImage(2));
  EXPECT_EQ(modules[1].Size, 4096);
  EXPECT_EQ(modules[1].Image, WizardModuleImage(3));
  EXPECT_FALSE(modules[1].Created.empty());
  // Modified is compared with ModuleRow of the same module read again, so the check does not
  // depend on how dates are formatted.
  EXPECT_EQ(modules[1].Modified, TDBWizardCommands2::ModuleRow(*DBModuleById(*Db, Rom1)).Modified);

  // The whole database: the root shows the database file and paths start at the top.
  const TDBFolderRow whole = commands.OpenRoot(u"", step);
  EXPECT_EQ(whole.Id, 0);
  EXPECT_EQ(whole.Image, imgDatabase);
  EXPECT_EQ(fs::path(whole.Name), FFolder / "resources.kdb");
  EXPECT_EQ(commands.RootKey(), u"");
  const std::vector<qint32> path = commands.TreePath(Id(Drive3));
  // Only the tail of the path is checked: the part from Utility A down to Drive 3.
  EXPECT_EQ(std::vector<qint32>(path.end() - 3, path.end()),
            (std::vector<qint32>{Id(Utility), Id(Family2), Id(Drive3)}));
  // Id 0 is the database itself, so it has an empty path.
  EXPECT_TRUE(commands.TreePath(0).empty());

  // A key without a folder: the folder is made with the host's utility name and key.
  Host->UtilityKey = u"UTL-B";
  // No folder has the key UTL-NONE. The folder that is made is found under the host's UtilityKey,
  // UTL-B, and not under the key that was asked for.
  const TDBFolderRow made = commands.OpenRoot(u"UTL-NONE", step);
  EXPECT_EQ(step, 10272) << "Root folder creation";
  EXPECT_EQ(made.Name, u"Utility");
  ComPtr<IDispatch> found;
  OleCheck(Db->FindFolder(BStr(u"UTL-B"), &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(FolderId(*AsFolder(found.Get())), made.Id);
  // After a folder is made for it, RootFolderId refers to the new folder.
  EXPECT_EQ(commands.RootFolderId(), made.Id);
}

TEST_F(DBWizardCommands, FoldersAreMadeRenamedMovedAndDeletedWithEverythingBelowThem) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  // NewFolder returns the new folder's id, which every later call here uses.
  const qint32 made = commands.NewFolder(Id(Family1), u"Drive 9");
  commands.RenameFolder(made, u"Drive X");
  const TDBFolderCard card = commands.FolderCard(made);
  EXPECT_EQ(card.Name, u"Drive X");
  EXPECT_EQ(card.FullName, FolderFullName(*DBFolderById(*Db, made)));
  EXPECT_FALSE(card.Modified.empty());
  EXPECT_EQ(commands.ParentFolderId(made), Id(Family1));
  EXPECT_EQ(commands.ParentFolderId(0), std::nullopt) << "the whole database has no parent";

  // MoveFolder changes only the parent. The moved folder keeps its id and now shows among Family
  // 2's children.
  commands.MoveFolder(made, Id(Family2));
  EXPECT_EQ(commands.ParentFolderId(made), Id(Family2));
  EXPECT_EQ(Names(commands.ChildFolderRows(Id(Family2))),
            (std::vector<std::u16string>{u"Drive 3", u"Drive X"}));

  // A module and its folder, as deleting asks about them; then all modules of the folder.
  const TDBModuleCard module = commands.ModuleCard(Ram3);
  EXPECT_EQ(module.Name, u"RAM");
  EXPECT_EQ(module.FolderId, Id(Drive3));
  // DeleteModule removes the one module only; Rom3 in the same folder survives.
  commands.DeleteModule(Ram3);
  EXPECT_FALSE(ModuleExists(Ram3));
  EXPECT_TRUE(ModuleExists(Rom3));
  // DeleteFolderModules empties the folder but keeps the folder itself.
  commands.DeleteFolderModules(Id(Drive3));
  EXPECT_FALSE(ModuleExists(Rom3));
  EXPECT_TRUE(FolderExists(Id(Drive3)));

  // A folder with its subfolders and their modules; the folder beside it stays whole.
  commands.DeleteFolderTree(Id(Family1));
  for (const qint32 id : {Id(Family1), Id(Drive1), Id(Drive2)})
    EXPECT_FALSE(FolderExists(id)) << id;
  for (const qint32 id : {Rom1, Ram1, Rom2}) EXPECT_FALSE(ModuleExists(id)) << id;
  EXPECT_EQ(Names(commands.ChildFolderRows(Id(Utility))), std::vector<std::u16string>{u"Family 2"});
  EXPECT_EQ(Names(commands.ChildFolderRows(Id(Family2))),
            (std::vector<std::u16string>{u"Drive 3", u"Drive X"}));
}

TEST_F(DBWizardCommands, ModulesOfTwoFoldersArePairedByNameOrByProfileValues) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  // Each module of the first folder is paired with the module of the same name in the second. Both
  // drives hold RAM and ROM, so there are two pairs, in RAM, ROM order.
  const std::vector<TModulePair> byName = commands.FolderPairsByName(Id(Drive1), Id(Drive3));
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(std::make_pair(byName[0].First.Id, byName[0].Second.Id), std::make_pair(Ram1, Ram3));
  EXPECT_EQ(std::make_pair(byName[1].First.Id, byName[1].Second.Id), std::make_pair(Rom1, Rom3));
  EXPECT_EQ(byName[1].First.Size, 4096);
  EXPECT_EQ(byName[1].Second.Size, 4000);
  // Family 1 holds folders but no modules, so nothing can pair.
  EXPECT_TRUE(commands.FolderPairsByName(Id(Drive1), Id(Family1)).empty()) << "no modules there";

  // "Zone" is only in the first folder's profiles.
  EXPECT_EQ(commands.SharedProfileNames(Id(Drive1), Id(Drive3)),
            std::vector<std::u16string>{u"Heads"});
  // Heads: RAM 8, ROM 8 in Drive 1; RAM 9, ROM 8 in Drive 3. Both load counted, folder by folder.
  RecordedProgress progress;
  // With Heads as the key, RAM and ROM of Drive 1 both have 8. In Drive 3 only Rom3 has 8, because
  // Ram3 has 9, so both pairs end at Rom3.
  const std::vector<TModulePair> byHeads =
      commands.FolderPairsByProfile(Id(Drive1), Id(Drive3), {u"Heads"}, &progress);
  ASSERT_EQ(byHeads.size(), 2u);
  EXPECT_EQ(byHeads[0].Second.Id, Rom3);
  EXPECT_EQ(byHeads[1].Second.Id, Rom3);
  // Each folder's load calls Start with the folder's index, 0 or 1, and its module count, 2. It
  // then calls Step once for each module with the same index.
  EXPECT_EQ(progress.Entries, (std::vector<std::string>{"start 0 2", "step 0", "step 0",
                                                        "start 1 2", "step 1", "step 1"}));
  // No names: every key is empty and pairs with the first module.
  const std::vector<TModulePair> byNothing =
      commands.FolderPairsByProfile(Id(Drive1), Id(Drive3), {}, nullptr);
  ASSERT_EQ(byNothing.size(), 2u);
  // With no names every key is empty, so each module of Drive 1 pairs with Ram3, which comes first
  // in Drive 3.
  EXPECT_EQ(byNothing[1].Second.Id, Ram3);

  // The result list's entries: the folder's path below the utility and the module.
  const std::vector<OleVariant> listed = commands.FolderListEntries(Id(Drive1));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(ArrayElement(listed[0], 0).ToString(), "Drive 1\\RAM");
  EXPECT_EQ(ArrayElement(listed[0], 1).ToInt(), Ram1);
  // The entries follow the order of the given ids, Rom3 first. Paths are joined with a slash here.
  // Element 2 holds the size when the flag is true and is empty when it is false.
  const std::vector<OleVariant> found = commands.FoundListEntries({Rom3, Rom1}, true);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(ArrayElement(found[0], 0).ToString(), "Drive 3/ROM");
  EXPECT_EQ(ArrayElement(found[0], 2).ToInt(), 4000);
  EXPECT_TRUE(ArrayElement(commands.FoundListEntries({Rom1}, false)[0], 2).IsEmpty());
}

TEST_F(DBWizardCommands, DriveFoldersAreFoundByTheirNamePattern) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  const struct {
    int mode;
    const char16_t* text;
    std::vector<std::u16string> found;
  } cases[] = {
      {0, u"ignored", {u"Drive 1", u"Drive 2", u"Drive 3"}},
      {1, u"Drive", {u"Drive 1", u"Drive 2", u"Drive 3"}},
      {1, u"rive", {}},
      {2, u" 2", {u"Drive 2"}},
      {3, u"ive 3", {u"Drive 3"}},
      {3, u"Family", {}},  // the families lie above the drives' level
  };
  // DriveFolderPattern builds the pattern from mode and text. Mode 0 ignores the text and matches
  // everything. Mode 1 anchors at the start, so "rive" finds nothing. Modes 2 and 3 match " 2" and
  // "ive 3" inside the name. Only folders at the drive level are searched, so "Family" finds
  // nothing.
  for (const auto& c : cases) {
    // Dates are day numbers. Day 0 up to tomorrow covers every change made during the test, and 1
    // as the upper bound excludes them all.
    std::vector<std::u16string> names = Names(commands.SearchDriveFolders(
        Id(Utility), 0, DateOfToday() + 1, DriveFolderPattern(c.mode, c.text)));
    // The results are sorted because the search order is not part of what is checked.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.found) << c.mode << " " << Q(std::u16string(c.text)).toStdString();
  }
  const std::vector<TDBFolderRow> drives =
      commands.SearchDriveFolders(Id(Family2), 0, DateOfToday() + 1, u"%");
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].Id, Id(Drive3));
  EXPECT_EQ(drives[0].Modified, commands.FolderCard(Id(Drive3)).Modified);
  EXPECT_TRUE(commands.SearchDriveFolders(Id(Utility), 0, 1, u"%").empty())
      << "none changed in 1899";
}

TEST_F(DBWizardCommands, ExportPackagesHoldTheListedFoldersAndAFoldersChildrenLandInTheTarget) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  // The list's rule through the database: a listed ancestor is selected, listed descendants go.
  EXPECT_EQ(commands.AddingToExportList({Id(Family1)}, Id(Drive2)).Change.Existing, 0);
  const TDBExportAdding family =
      commands.AddingToExportList({Id(Drive1), Id(Drive3), Id(Drive2)}, Id(Family1));
  // Nothing listed covers Family 1, so Existing is -1. Indexes 0 and 2, the drives below it, are
  // removed, while Drive 3 under Family 2 stays.
  EXPECT_EQ(family.Change.Existing, -1);
  EXPECT_EQ(family.Change.Removed, (std::vector<int>{0, 2}));
  EXPECT_EQ(family.Id, Id(Family1));
  EXPECT_EQ(family.FullName, FolderFullName(*Family1));
  // Id 0, the whole database, is above every folder, so both listed entries are removed.
  const TDBExportAdding whole = commands.AddingToExportList({Id(Drive1), Id(Family2)}, 0);
  EXPECT_EQ(whole.Id, 0);
  EXPECT_EQ(whole.Change.Removed, (std::vector<int>{0, 1}));

  const TDBPackage listed = commands.ExportListPackage({Id(Drive1), Id(Drive3)});
  // The listed folder names are joined with "_" and ".ksr" is added. An empty list gives an empty
  // name.
  EXPECT_EQ(listed.File, u"Drive 1_Drive 3.ksr");
  const std::vector<OleVariant> ids = CollectionItems(listed.FolderIds.Get());
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1].ToInt(), Id(Drive3));
  EXPECT_EQ(commands.ExportListPackage({}).File, u"");

  // Names that are no file names still give packages inside the target folder.
  NewChildFolder(*Family2, u"Drive 4: a/b");
  const QString target = Q((FFolder / "split").string());
  // One package is made for each child of Family 2, holding that child's id. The target folder
  // "split" is not created beforehand in this test.
  const std::vector<TDBPackage> packages = commands.ChildPackages(Id(Family2), target);
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(Q(packages[0].File), QDir(target).filePath("Drive 3.ksr"));
  EXPECT_EQ(QFileInfo(Q(packages[1].File)).dir().path(), target);
  EXPECT_EQ(QFileInfo(Q(packages[1].File)).fileName(), "Drive 4- a-b.ksr");
  EXPECT_EQ(CollectionItems(packages[0].FolderIds.Get()).at(0).ToInt(), Id(Drive3));
  // Drive 1 has no subfolders, so no package is made.
  EXPECT_TRUE(commands.ChildPackages(Id(Drive1), target).empty());
}

TEST_F(DBWizardCommands, TheReportFileHoldsTheSubfoldersAndAFailedWriteSaysWhere) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  const QString report = Q((FFolder / "report.txt").string());
  // Depth 2 goes two levels below the start. Each level indents three spaces further, with one
  // line per folder, each ending in "\n".
  commands.SaveFolderReport(Id(Utility), 2, report);
  QFile written(report);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()),
            "Utility A\n   Family 1\n      Drive 1\n      Drive 2\n   Family 2\n      Drive 3\n");
  const QString nowhere = Q((FFolder / "missing" / "report.txt").string());
  const std::string failure =
      FailureOf([&] { commands.SaveFolderReport(Id(Utility), 1, nowhere); });
  // The failure names the path it tried and adds the system's message.
  EXPECT_EQ(failure, "Cannot write file \"" + nowhere.toStdString() +
                         "\": The system cannot find the path specified.");
}

// The report is saved as every file of the suite is: through a link to the file it names, and
// to a file with a second hard link under both its names.
TEST_F(DBWizardCommands, TheReportReachesTheFileOfEachOfItsNames) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  const fs::path file = FFolder / "report.txt", second = FFolder / "second name.txt";
  const fs::path link = FFolder / "link.txt";
  // An empty file is made first so that the hard link and the symlink have something to point at.
  QFile(Q(file.string())).open(QIODevice::WriteOnly);
  fs::create_hard_link(file, second);
  // The link target is relative, so it resolves inside FFolder.
  fs::create_symlink("report.txt", link);
  commands.SaveFolderReport(Id(Family1), 1, Q(link.string()));
  const std::string report = "Family 1\n   Drive 1\n   Drive 2\n";
  // Writing must leave the link a link and not replace it with a plain file. A link count of 2
  // shows the file was rewritten in place, which is how the second name sees the report too.
  EXPECT_TRUE(fs::is_symlink(link));
  for (const fs::path& name : {file, second}) {
    QFile written(Q(name.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), report) << name;
  }
  EXPECT_EQ(fs::hard_link_count(file), 2u);
}

TEST_F(DBWizardCommands, TheHostKeepsTheTreeWidthAndTheSettingsGiveTheBackupFolders) {
  TDBWizardCommands2 commands(Db.Get(), Host.Get(), Host.Get());
  // Storage is empty from SetUp, so no width has been stored yet.
  EXPECT_EQ(commands.StoredTreeWidth(), std::nullopt);
  commands.StoreTreeWidth(333);
  EXPECT_EQ(commands.StoredTreeWidth(), 333);
  EXPECT_EQ(commands.HostAlias(), u"Lab");
  EXPECT_TRUE(commands.UserActions().empty());
  // The host has no user actions, so asking for number 4 fails, and the message names that number.
  EXPECT_EQ(FailureOf([&] { commands.UserActionScript(4); }), "User Action 4 does not exist");
  EXPECT_FALSE(commands.OffersFolderActions()) << "the host has no IDBClientClient4";
  commands.AskHostToClose();
  EXPECT_EQ(Host->Closes, 1);

  ComPtr<IDispatch> settings;
  OleCheck(Db->get_Settings(&settings));
  const fs::path backups = FFolder / "backups" / "daily";
  // Only the backup folder changes, to a path that does not exist yet.
  OleCheck(As<IDatabaseSettings>(settings.Get())
               ->put_BackupFolder(BStr(Q(backups.string()).toStdU16String())));
  // The order matters. While the folder is missing, RestoreStartFolder falls back to its nearest
  // existing parent. BackupStartFolder creates the folder, and after that the restore starts there
  // too.
  EXPECT_EQ(commands.RestoreStartFolder(), Q(FFolder.string())) << "its nearest existing parent";
  EXPECT_EQ(commands.BackupStartFolder(), Q(backups.string()));
  EXPECT_TRUE(fs::is_directory(backups)) << "made for the backup";
  EXPECT_EQ(commands.RestoreStartFolder(), Q(backups.string()));

  // Other settings: the database is opened again on its new file.
  const fs::path other = FFolder / "other.kdb";
  // ReopenDatabase gets the file that was shown before the change. It reopens only when the
  // settings name another file, and returns false for the same one.
  const std::u16string shown = commands.DatabaseFile();
  OleCheck(As<IDatabaseSettings>(settings.Get())
               ->put_DatabaseFile(BStr(Q(other.string()).toStdU16String())));
  EXPECT_TRUE(commands.ReopenDatabase(shown));
  EXPECT_EQ(fs::path(commands.DatabaseFile()), other);
  EXPECT_TRUE(commands.ChildFolderRows(0).empty()) << "a new database";
  EXPECT_FALSE(commands.ReopenDatabase(commands.DatabaseFile())) << "the same database";
}

}  // namespace
