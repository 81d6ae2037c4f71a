// Script projects in a tree document: the layout, ".spf" files, copies, global units, folders
// and the small project dialogs.
#include <QLabel>
#include <QPushButton>
#include <fstream>
#include <numeric>

#include "harness/TempFolder.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/HostileFiles.h"
#include "tests/tools/script/ScriptTestSupport.h"
#include "tools/script/ScriptEditUnit.h"
#include "tools/script/ScriptSelectUnit.h"
#include "tools/script/ScriptTypes.h"

namespace {

class ProjectStorage : public ::testing::Test {
 protected:
  // A stored project with a root unit and, optionally, a global library unit.
  std::int32_t StoreProject(const std::string& name, bool withGlobal,
                            const std::string& globalName = "Shared") {
    TMyProject project(FEngine);
    project.MarkNew();
    project.Name = name;
    project.LibItems.Add("{00000000-0000-0000-0000-00000000000A}", 0x00020001);
    AddUnit(project, "[Root]", "Function Main(A)\r\n  Main = 1\r\nEnd Function\r\n", false);
    if (withGlobal)
      AddUnit(project, globalName, "Function Twice(X)\r\n  Twice = 2 * X\r\nEnd Function\r\n",
              true);
    EXPECT_TRUE(project.SaveAll());
    return project.Id;
  }
  static TMyUnit& AddUnit(TMyProject& project, const std::string& internalName,
                          const std::string& text, bool global) {
    std::unique_ptr<TVBUnit> made = project.NewUnit(true);
    auto& unit = static_cast<TMyUnit&>(*made);
    unit.Name = internalName + " unit";
    unit.SetUnitName(internalName);
    unit.IsGlobal = global;
    TVBStrings lines;
    lines.SetText(text);
    unit.SetScript(lines);
    project.AddUnit(std::move(made));
    return unit;
  }
  bool Exists(const std::string& path) {
    VARIANT_BOOL exists = VARIANT_FALSE;
    OleCheck(FDocument->ExistsNode(BStr::FromUtf8(path), &exists));
    return exists != VARIANT_FALSE;
  }

  ComPtr<IArborData> FDocument = CoArborData::Create();
  TStorageScriptEngine FEngine{FDocument, "Scripts"};
  TempFolder FFolder;
};

TEST_F(ProjectStorage, ProjectsAndUnitsAreStoredUnderTheirIdentifiersAndLoadBack) {
  const std::int32_t id = StoreProject("First", true);
  EXPECT_EQ(id, 1);
  EXPECT_TRUE(Exists("Scripts\\Projects\\P1"));
  EXPECT_TRUE(Exists("Scripts\\Units\\U1"));
  EXPECT_TRUE(Exists("Scripts\\Units\\U2"));
  TMyProject loaded(FEngine);
  loaded.LoadById(id);
  EXPECT_EQ(loaded.Name, "First");
  ASSERT_EQ(loaded.UnitCount(), 2);
  EXPECT_EQ(loaded.Unit(1).InternalName(), "Shared");
  EXPECT_TRUE(loaded.Unit(1).IsGlobal);
  EXPECT_EQ(loaded.LibItems.Value(0), 0x00020001u);
  EXPECT_EQ(FEngine.ProjectName(id), "First");
  EXPECT_EQ(FEngine.ListProjects(), (std::vector<TNamedId>{{"First", 1}}));
  EXPECT_EQ(FailureOf([&] { loaded.LoadByProgId("Nope.Script"); }),
            "Script \"Nope.Script\" not found");
  // Reading a project that is not there fails and leaves no node behind.
  EXPECT_NE(FailureOf([&] { loaded.LoadById(7); }).find("does not exist"), std::string::npos);
  EXPECT_FALSE(Exists("Scripts\\Projects\\P7"));
  EXPECT_EQ(loaded.Name, "First");
}

TEST_F(ProjectStorage, ProjectFilesRoundTripAndShareStoredGlobalUnits) {
  TMyProject project(FEngine);
  project.LoadById(StoreProject("Exported", true));
  const std::string file = FFolder / "exported.spf";
  project.ExportToFile(file);

  TMyProject imported(FEngine);
  imported.ImportFromFile(file);
  EXPECT_EQ(imported.Id, 2);
  EXPECT_EQ(imported.Name, "Exported");
  ASSERT_EQ(imported.UnitCount(), 2);
  EXPECT_EQ(imported.Unit(0).Id, 3);  // the root is always stored anew
  EXPECT_EQ(imported.Unit(1).Id, 2);  // the global unit is the stored one
  EXPECT_FALSE(Exists("Scripts\\Units\\U4"));
  EXPECT_EQ(imported.Unit(0).Script(), project.Unit(0).Script());
  EXPECT_EQ(imported.LibItems, project.LibItems);
}

// A unit is found by its internal name whatever the case of its letters: two names that differ
// only in characters the project file has no byte for, or in these and the case, are one once
// written, and the export names them. Names that were one before are not named again.
TEST_F(ProjectStorage, TheExportNamesInternalNamesItsFileMakesOne) {
  TMyProject project(FEngine);
  project.MarkNew();
  project.Name = "Libraries";
  AddUnit(project, "[Root]", "x = 1\r\n", false);
  for (const char* name : {"\u03A9lib", "Lib", "\u03C3LIB", "LIB", "\u03A9LIB"})
    AddUnit(project, name, "", false);
  ASSERT_TRUE(project.SaveAll());
  const auto place = [](const char16_t* unit, const char16_t* name) {
    return unit + (u" \"" + std::u16string(name)) + u" unit\", internal name \"" + name + u"\"";
  };
  EXPECT_EQ(project.UnkeptInFile().Merged(),
            (std::vector<TMergedNames>{
                {place(u"Unit", u"\u03A9lib"), place(u"unit", u"\u03C3LIB"), u"?lib"}}));
}

TEST_F(ProjectStorage, ADamagedOrForeignProjectFileIsRefusedWithTheStoreUnchanged) {
  StoreProject("Kept", false);
  TMyProject project(FEngine);
  project.LoadById(1);
  const std::string good = FFolder / "good.spf";
  project.ExportToFile(good);
  std::ifstream in(good, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  ComPtr<IArborData> foreign = CoArborData::Create();
  OleCheck(foreign->SetValue(BStr(u"Other"), BStr(u"Value"), OleVariant(1)));
  ComPtr<IArborData> badLibs = CoArborData::Create();
  project.WriteTo(*badLibs);
  OleCheck(
      badLibs->SetValue(BStr(u"Prj"), BStr(u"Libs"), OleVariant::FromBytes("\xFF\xFF\xFF\x7F", 4)));
  const std::string foreignFile = FFolder / "foreign.spf", badLibsFile = FFolder / "libs.spf";
  OleCheck(foreign->SaveToFile(BStr::FromUtf8(foreignFile), VARIANT_TRUE));
  OleCheck(badLibs->SaveToFile(BStr::FromUtf8(badLibsFile), VARIANT_TRUE));
  const std::string truncated = FFolder / "cut.spf", garbage = FFolder / "garbage.spf";
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::ofstream(garbage, std::ios::binary) << "not a project at all";

  const std::vector<BYTE> before = DocumentBytes(*FDocument);
  for (const std::string& file : {truncated, garbage, foreignFile, badLibsFile}) {
    TMyProject target(FEngine);
    const std::string failure = FailureOf([&] { target.ImportFromFile(file); });
    EXPECT_NE(failure.find("is not a readable script project file"), std::string::npos) << failure;
    EXPECT_EQ(DocumentBytes(*FDocument), before) << file;
  }
}

TEST_F(ProjectStorage, ACopySharesItsGlobalUnitsAndCopiesTheRest) {
  TMyProject project(FEngine);
  project.LoadById(StoreProject("Orig", true));
  const std::int32_t copyId = project.CopyProject();
  TMyProject copy(FEngine);
  copy.LoadById(copyId);
  EXPECT_EQ(copy.Name, "Orig(copy)");
  EXPECT_EQ(copy.Unit(1).Id, 2);
  EXPECT_EQ(copy.Unit(0).Id, 3);
}

TEST_F(ProjectStorage, DeletingASharedUnitOnlyExcludesItAndAnUnsharedOneGoesWhenTheProjectIsSaved) {
  StoreProject("A", true);
  TMyProject b(FEngine);
  b.LoadById(1);
  const std::int32_t copyId = b.CopyProject();  // lists the shared unit U2 too
  TMyProject copy(FEngine);
  copy.LoadById(copyId);

  std::string warning;
  WhenModal([&](QWidget* message) {
    warning = message->findChild<QLabel*>("Message")
                  ? message->findChild<QLabel*>("Message")->text().toStdString()
                  : "?";
    message->close();
  });
  EXPECT_TRUE(copy.ApplyDeleteChoice(copy.Unit(1), TDeleteUnitChoice::Delete));
  EXPECT_NE(warning.find("\"A\""), std::string::npos) << warning;
  copy.RemoveUnit(&copy.Unit(1));
  copy.Modified = true;
  EXPECT_TRUE(copy.SaveAll());
  EXPECT_TRUE(Exists("Scripts\\Units\\U2"));
  TMyProject a(FEngine);
  a.LoadById(1);  // still loads: its unit is there

  // The last project to list the unit deletes it, but only when it is saved.
  EXPECT_TRUE(a.ApplyDeleteChoice(a.Unit(1), TDeleteUnitChoice::Delete));
  a.RemoveUnit(&a.Unit(1));
  EXPECT_TRUE(Exists("Scripts\\Units\\U2"));
  a.Modified = true;
  EXPECT_TRUE(a.SaveAll());
  EXPECT_FALSE(Exists("Scripts\\Units\\U2"));
}

TEST_F(ProjectStorage, FoldersNameTheirNodesAndMoveWithNewNodes) {
  TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
  root.Load();
  TFolder& first = root.NewSubFolder("First");
  EXPECT_EQ(NodeName(*first.Node()), "F1");
  TFolder& second = root.NewSubFolder("Second");
  first.NewSubFolder("Inner").AddProject(5);
  second.AddProject(7);

  TFolder::AttachTo(first.Detach(), second);
  EXPECT_FALSE(Exists("Scripts\\Folders\\F1"));
  EXPECT_TRUE(Exists("Scripts\\Folders\\F2\\F1\\F1"));

  TFolder reloaded(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
  reloaded.Load();
  ASSERT_EQ(reloaded.Count(), 1);
  EXPECT_EQ(reloaded.Items(0).Items(0).Name, "First");
  EXPECT_EQ(reloaded.Items(0).Items(0).Items(0).Projects(), std::vector<std::int32_t>{5});
  EXPECT_EQ(reloaded.FolderOf(7), &reloaded.Items(0));
  TFolder orphan(FEngine, nullptr, nullptr);
  EXPECT_EQ(orphan.NextSubFolderName(), "error");
  reloaded.Items(0).Delete();
  EXPECT_FALSE(Exists("Scripts\\Folders\\F2"));
  EXPECT_EQ(reloaded.Count(), 0);
}

// The stored unit U<id> (or, in a project file, the unit node `node`) with a short script.
void UnitRecord(TArborBytes& document, const std::string& node, std::int32_t id,
                const std::string& script = "x = 1") {
  document.Node(node, 0, 6)
      .Int("Id", id)
      .Str("Name", "Unit " + std::to_string(id))
      .Str("InternalName", "Unit" + std::to_string(id))
      .Str("Desk", "")
      .Bool("IsGlobal", false)
      .Str("Script", script);
}

// A store whose root "Scripts" holds the given nodes: `folders` folders, `projects` projects
// (P1 lists U1 to U<units>, the others U1) and `units` units, U1 with `script`.
std::vector<std::uint8_t> CraftedStore(int folders, int projects, int units,
                                       const std::string& script) {
  TArborBytes document;
  document.Node("root", 1, 0).Node("Scripts", 3, 0);
  document.Node("Folders", folders, 0);
  for (int i = 1; i <= folders; ++i)
    document.Node("F" + std::to_string(i), 0, 1).Str("Name", "Folder");
  document.Node("Projects", projects, 0);
  std::vector<std::int32_t> listed(static_cast<std::size_t>(units));
  std::iota(listed.begin(), listed.end(), 1);
  for (int i = 1; i <= projects; ++i)
    document.Node("P" + std::to_string(i), 0, 6)
        .Int("Id", i)
        .Str("Name", "Project " + std::to_string(i))
        .Str("Desk", "")
        .Str("ProgId", "Crafted.P" + std::to_string(i))
        .IntArray("Units", i == 1 ? listed : std::vector<std::int32_t>{1})
        .Bytes("Libs", {0, 0, 0, 0});
  document.Node("Units", units, 0);
  for (int i = 1; i <= units; ++i)
    UnitRecord(document, "U" + std::to_string(i), i, i == 1 ? script : "x = 1");
  return document.Get();
}

// A project file of `units` units.
std::vector<std::uint8_t> CraftedProjectFile(int units) {
  TArborBytes document;
  document.Node("root", 2, 0);
  document.Node("Prj", 0, 4)
      .Str("Name", "Crafted")
      .Str("Desk", "")
      .Str("ProgId", "Crafted.File")
      .Bytes("Libs", {0, 0, 0, 0});
  document.Node("Units", units, 0);
  for (int i = 0; i < units; ++i) UnitRecord(document, "U" + std::to_string(i), i + 1);
  return document.Get();
}

// Stores and project files of crafted sizes load in time in proportion to their size, and a
// project file with more units than a stored project can list is refused with the store as it
// was.
TEST_F(ProjectStorage, CraftedStoresAndProjectFilesLoadInTimeOrAreRefused) {
  std::string bigScript;
  int bigScriptLines = 0;
  for (; bigScript.size() < (10 << 20); ++bigScriptLines)
    bigScript += "x" + std::to_string(bigScriptLines) + " = 1\r\n";
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Store;
    std::function<std::string()> Load;  // what it gives to check, or its failure
    std::string Expected;
  } cases[] = {
      {"100,000 folders", CraftedStore(100000, 0, 0, ""),
       [&] {
         TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
         root.Load();
         return std::to_string(root.Count()) + " " + root.Items(99999).Name;
       },
       "100000 Folder"},
      {"20,000 projects", CraftedStore(0, 20000, 1, "x = 1"),
       [&] {
         TMyProject project(FEngine);
         project.LoadByProgId("Crafted.P20000");
         return std::to_string(FEngine.ListProjects().size()) + " " + project.Name;
       },
       "20000 Project 20000"},
      {"a project of 10,000 units", CraftedStore(0, 1, 10000, "x = 1"),
       [&] {
         TMyProject project(FEngine);
         project.LoadById(1);
         return std::to_string(project.UnitCount()) + " " + project.Unit(9999).Name;
       },
       "10000 Unit 10000"},
      {"a script of 10 MB", CraftedStore(0, 1, 1, bigScript),
       [&] {
         TMyProject project(FEngine);
         project.LoadById(1);
         return std::to_string(project.Unit(0).Script().Count());
       },
       std::to_string(bigScriptLines)},
      {"a project file of 10,000 units", CraftedProjectFile(10000),
       [&] {
         TMyProject project(FEngine);
         project.ReadFrom(*FDocument);
         return std::to_string(project.UnitCount());
       },
       "10000"},
  };
  for (const auto& c : cases) {
    std::string result;
    EXPECT_EQ(FailureWithin(c.Name,
                            [&] {
                              OleCheck(FDocument->LoadFromVariant(
                                  OleVariant::FromBytes(c.Store.data(), c.Store.size())));
                              result = c.Load();
                            }),
              "(no failure)")
        << c.Name;
    EXPECT_EQ(result, c.Expected) << c.Name;
  }
  // A refused project file changes nothing in the store it was to go to: one of more units
  // than a project keeps, and 65 kB that claim to unpack to 65 MB, more than a project holds.
  const std::pair<std::vector<std::uint8_t>, std::string> refused[] = {
      {CraftedProjectFile(65536),
       "The project has 65536 units; a stored project keeps at most 65535"},
      {TArborBytes::PackedClaiming(65 << 20),
       "Storage data too large: it unpacks to 68157440 bytes"},
  };
  OleCheck(FDocument->LoadFromVariant(OleVariant()));
  StoreProject("Kept", false);
  const std::vector<BYTE> before = DocumentBytes(*FDocument);
  for (const auto& [bytes, reason] : refused) {
    const std::string file = FFolder / "refused.spf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    TMyProject project(FEngine);
    EXPECT_NE(FailureWithin("import", [&] { project.ImportFromFile(file); }).find(reason),
              std::string::npos)
        << reason;
    EXPECT_EQ(DocumentBytes(*FDocument), before);
  }
}

// With the counters missing, behind or at the largest identifier, new, copied and imported
// projects and units and new folders take the next free names and overwrite nothing.
TEST_F(ProjectStorage, NewItemsTakeFreeNamesWhateverTheCounters) {
  const std::string file = FFolder / "one.spf";
  for (const LONG counter : {-1, 0, 2, LONG{INT32_MAX}}) {
    SCOPED_TRACE(counter);
    const std::vector<std::uint8_t> store = CraftedStore(2, 3, 6, "x = 1");
    OleCheck(FDocument->LoadFromVariant(OleVariant::FromBytes(store.data(), store.size())));
    if (counter >= 0) {
      for (const char16_t* name : {u"ProjectId", u"UnitId"})
        OleCheck(FDocument->SetValue(BStr(u"Scripts\\Ids"), BStr(name), OleVariant(counter)));
      OleCheck(FDocument->SetValue(BStr(u"Scripts\\Folders"), BStr(u"N"), OleVariant(counter)));
    }
    const std::vector<TNamedId> units = FEngine.ListUnits();
    const std::int32_t made = StoreProject("New", true);
    TMyProject project(FEngine);
    project.LoadById(made);
    const std::int32_t copied = project.CopyProject();
    project.ExportToFile(file);
    TMyProject imported(FEngine);
    imported.ImportFromFile(file);
    EXPECT_EQ(std::vector<std::int32_t>({made, copied, imported.Id}),
              std::vector<std::int32_t>({4, 5, 6}));
    // The six stored units are as they were; the new ones follow them.
    const std::vector<TNamedId> after = FEngine.ListUnits();
    ASSERT_GE(after.size(), units.size());
    EXPECT_EQ(std::vector<TNamedId>(after.begin(), after.begin() + 6), units);
    EXPECT_EQ(project.Unit(0).Id,
              9);  // the copy's own root unit, after U7 and U8 of the new project
    TFolder root(FEngine, NodeBy(*FDocument, FEngine.FoldersPath()), nullptr);
    root.Load();
    EXPECT_EQ(NodeName(*root.NewSubFolder("Third").Node()), "F3");
    EXPECT_EQ(root.Items(0).Name, "Folder");
  }
}

// An imported global unit that meets stored units of its internal name shares the first of its
// code; one of other code is kept apart under its title, or, where another unit (stored, or of
// the project as named by then) has it, the first free "<title> (2)", "(3)" ... Thousands of one
// name are numbered in a row. Imported again, every such unit shares the one stored before.
TEST_F(ProjectStorage, AnImportKeepsGlobalUnitsOfOtherCodeApartUnderFreeNames) {
  struct TGlobal {
    std::string InternalName, Name, Code;
  };
  const auto project = [&](TMyProject& made, const char* name,
                           const std::vector<TGlobal>& globals) {
    made.MarkNew();
    made.Name = name;
    AddUnit(made, "[Root]", "x = 1\r\n", false);
    for (const TGlobal& global : globals)
      AddUnit(made, global.InternalName, global.Code, true).Name = global.Name;
  };
  const auto code = [](int n) { return "F = " + std::to_string(n) + "\r\n"; };
  TMyProject stored(FEngine);
  project(stored, "Stored",
          {{"Lib", "Lib unit", code(0)},
           {"Other", "lib UNIT (3)", code(0)},
           {"Many", "Many", code(0)}});
  ASSERT_TRUE(stored.SaveAll());

  std::vector<TGlobal> globals{{"Lib", "Lib unit", code(1)}, {"Lib", "Lib unit", code(2)},
                               {"Lib", "Lib unit", code(0)}, {"Lib", "", code(3)},
                               {"Lib", "Solo", code(4)},     {"Lib", "Twin", code(5)},
                               {"Lib", "TWIN", code(6)}};
  std::vector<TKeptApartUnit> expected{
      {"Lib", "Lib unit", "Lib unit (2)"}, {"Lib", "Lib unit", "Lib unit (4)"},
      {"Lib", "Lib unit", "Lib"},          {"Lib", "Lib unit", "Solo"},
      {"Lib", "Lib unit", "Twin (2)"},     {"Lib", "Lib unit", "TWIN"}};
  for (int n = 1; n <= 1000; ++n) {
    globals.push_back({"Many", "Many", code(n)});
    expected.push_back({"Many", "Many", "Many (" + std::to_string(n + 1) + ")"});
  }
  TMyProject exported(FEngine);
  project(exported, "Imported", globals);
  const std::string file = FFolder / "namesakes.spf";
  exported.ExportToFile(file);

  TMyProject imported(FEngine);
  const std::vector<TKeptApartUnit> keptApart = imported.ImportFromFile(file);
  ASSERT_EQ(keptApart.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(keptApart[i].InternalName, expected[i].InternalName) << i;
    EXPECT_EQ(keptApart[i].StoredName, expected[i].StoredName) << i;
    EXPECT_EQ(keptApart[i].Name, expected[i].Name) << i;
  }
  TMyProject reread(FEngine);
  reread.LoadById(imported.Id);
  ASSERT_EQ(reread.UnitCount(), static_cast<int>(globals.size()) + 1);
  EXPECT_EQ(reread.Unit(3).Id, stored.Unit(1).Id);  // of its code: shared
  EXPECT_EQ(reread.Unit(3).Name, "Lib unit");
  EXPECT_EQ(reread.Unit(1).Name, "Lib unit (2)");
  EXPECT_EQ(reread.Unit(4).Name, "Lib");
  const int last = static_cast<int>(globals.size());
  EXPECT_EQ(reread.Unit(last).Name, "Many (1001)");
  EXPECT_EQ(reread.Unit(last).Script().Text(), exported.Unit(last).Script().Text());

  const std::size_t units = FEngine.ListUnits().size();
  TMyProject again(FEngine);
  EXPECT_TRUE(again.ImportFromFile(file).empty());
  EXPECT_EQ(FEngine.ListUnits().size(), units + 1);  // its root
  for (int i = 1; i < again.UnitCount(); ++i)
    EXPECT_EQ(again.Unit(i).Id, i == 3 ? stored.Unit(1).Id : reread.Unit(i).Id) << i;
}

TEST(ProjectDialogs, RootUnitOptionsFixTheInternalNameAndTheChooserListsGlobalUnits) {
  ComPtr<IArborData> document = CoArborData::Create();
  TStorageScriptEngine engine(document, "Scripts");
  TMyUnit unit(&engine);
  unit.Name = "Main unit";
  TScriptEditUnitForm form("New Unit", true, unit);
  EXPECT_EQ(form.edInternalName->text(), "[Root]");
  EXPECT_FALSE(form.edInternalName->isEnabled());
  form.show();
  SaveScreenshot(form, "UnitOptions");
  form.ApplyTo(unit);
  EXPECT_EQ(unit.InternalName(), "[Root]");

  TScriptSelectUnitForm chooser({{"Shared maths", 2}, {"Strings", 5}});
  chooser.show();
  EXPECT_EQ(chooser.lbUnits->currentRow(), 0);
  SaveScreenshot(chooser, "UnitChooser");
  std::int32_t id = 0;
  bool warned = false;
  WhenModal([&](QWidget* message) {
    warned = true;
    message->close();
  });
  EXPECT_FALSE(TScriptSelectUnitForm::Execute({}, id));
  EXPECT_TRUE(warned);
}

}  // namespace
