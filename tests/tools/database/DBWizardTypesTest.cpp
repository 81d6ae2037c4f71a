// The database window's rules that need no window: images, texts, proposed file names, the export
// list's adding rule and the pairing of modules.
#include <gtest/gtest.h>

#include <QDate>

#include <map>

#include "tests/support/FailureOf.h"
#include "tools/database/uDBWizardTypes.h"

namespace {

// Module kinds 0 to 6 map to image kind + 2 and kind 7 maps to 13. A kind outside 0 to 7 throws a
// message that quotes the kind.
TEST(DBWizardTypes, ModuleKindsHaveTheirImagesAndOtherKindsAreRefused) {
  const std::pair<int, int> kinds[] = {{0, 2}, {1, 3}, {2, 4}, {3, 5},
                                       {4, 6}, {5, 7}, {6, 8}, {7, 13}};
  for (const auto& [kind, image] : kinds) EXPECT_EQ(WizardModuleImage(kind), image) << kind;
  EXPECT_EQ(FailureOf([] { WizardModuleImage(8); }), "Wrong Module kind (8)");
  EXPECT_EQ(FailureOf([] { WizardModuleImage(-1); }), "Wrong Module kind (-1)");
  // Folder kinds 0 and 5 share image 1; kinds 1 to 4 map to 9 to 12.
  const std::pair<int, int> folders[] = {{0, 1}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 1}};
  for (const auto& [kind, image] : folders) EXPECT_EQ(WizardFolderImage(kind), image) << kind;
}

TEST(DBWizardTypes, TextsOfPathsAndDates) {
  // The text drops the first two segments of the full name, so a path of two segments or fewer
  // gives an empty text: "Root/U/F/Drive 1" becomes "F/Drive 1".
  const std::pair<const char16_t*, const char16_t*> paths[] = {{u"", u""},
                                                               {u"Root/Utility", u""},
                                                               {u"Root/Utility/Family", u"Family"},
                                                               {u"Root/U/F/Drive 1", u"F/Drive 1"}};
  for (const auto& [fullName, text] : paths) EXPECT_EQ(FolderPathText(fullName), text);
  // The value is an OLE date whose fraction .5 is noon. Zero, the format's epoch, counts as never
  // set and prints as empty, like an empty variant.
  EXPECT_EQ(DateTimeText(OleVariant::Date(39144.5)), u"03.03.2007 12:00:00");
  EXPECT_EQ(DateTimeText(OleVariant()), u"");
  EXPECT_EQ(DateTimeText(OleVariant::Date(0)), u"");  // never set
}

TEST(DBWizardTypes, ProposedFileNames) {
  EXPECT_EQ(ExportFileName({}), u"");
  EXPECT_EQ(ExportFileName({u"Family A"}), u"Family A.ksr");
  // Names are joined with '_'; '/' and ':' inside a name become '-'. The result gets the .ksr
  // extension.
  EXPECT_EQ(ExportFileName({u"A", u"B/C", u"D:E"}), u"A_B-C_D-E.ksr");
  // With 40 names the proposal is a count of folders instead of a joined list, and it has no
  // extension.
  EXPECT_EQ(ExportFileName(std::vector<std::u16string>(40, u"Drive 0001")), u"Exported 40 folders");
  // Backslash and tab become '-', while dots are kept.
  EXPECT_EQ(SafeFileName(u"..\\x\ty"), u"..-x-y");
  EXPECT_EQ(BackupFileName(u"main", QDate(2007, 3, 3)), u"main_2007-03-03.gbk");
}

TEST(DBWizardTypes, ExportListKeepsNoFolderBelowAnotherAndTheDatabaseAlone) {
  // Going by the cases, each entry is a folder id followed by the ids of its ancestors from the
  // top.
  const std::vector<TExportEntry> list = {{5, {1, 2}}, {6, {1, 2}}, {7, {1, 3}}};
  struct Case {
    const char* what;
    TExportEntry folder;
    bool databaseRoot;
    int existing;
    std::vector<int> removed;
  } cases[] = {
      {"listed already", {6, {1, 2}}, false, 1, {}},
      {"an ancestor is listed", {9, {1, 2, 5}}, false, 0, {}},
      {"a new sibling", {8, {1, 2}}, false, -1, {}},
      {"a common parent takes its children's place", {2, {1}}, false, -1, {0, 1}},
      {"the database replaces everything", {0, {}}, true, -1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    const TExportChange change = AddToExportList(list, c.folder, c.databaseRoot);
    EXPECT_EQ(change.Existing, c.existing) << c.what;
    EXPECT_EQ(change.Removed, c.removed) << c.what;
  }
  // Once the database root is listed, any folder counts as listed at index 0.
  EXPECT_EQ(AddToExportList({{0, {}}}, {4, {1}}, false).Existing, 0) << "the database is listed";
  // Deleting folder 2 takes entry 0 (folder 2 itself) and entry 2 (2 is among its ancestors).
  // Entry 1 and the database root entry stay.
  EXPECT_EQ(ExportEntriesWithin({{2, {1}}, {5, {1, 3}}, {4, {1, 2}}, {0, {}}}, 2),
            (std::vector<int>{0, 2}))
      << "a deleted folder takes itself and the listed folders below it off the list";
}

TEST(DBWizardTypes, EachModulePairsWithTheFirstEqualOneAndUnpairedAreLeftOut) {
  const std::vector<TCmpModule> first = {{1, u"ROM", 10}, {2, u"RAM", 20}, {3, u"Only here", 30}};
  const std::vector<TCmpModule> second = {{11, u"RAM", 21}, {12, u"ROM", 11}, {13, u"ROM", 12}};
  // The predicate gets indexes into the two lists. "ROM" pairs with 12, the first ROM in the
  // second list, not with 13. "Only here" has no match and is dropped, and the pairs follow the
  // order of the first list.
  const auto pairs =
      PairModules(first, second, [&](int i, int j) { return first[i].Name == second[j].Name; });
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].First.Id, 1);
  EXPECT_EQ(pairs[0].Second.Id, 12);
  EXPECT_EQ(pairs[1].First.Id, 2);
  EXPECT_EQ(pairs[1].Second.Id, 11);
  EXPECT_TRUE(PairModules(first, {{20, u"Other", 1}}, [](int, int) { return false; }).empty());

  // Two empty key lists are equal. Null against a number is unequal rather than an error.
  EXPECT_TRUE(EqualKeys({}, {}));
  EXPECT_TRUE(EqualKeys({OleVariant(5), OleVariant("a")}, {OleVariant(5), OleVariant("a")}));
  EXPECT_FALSE(EqualKeys({OleVariant(5)}, {OleVariant(6)}));
  EXPECT_FALSE(EqualKeys({OleVariant(5)}, {OleVariant::Null()}))
      << "values that cannot be compared differ";
}

TEST(DBWizardTypes, FolderReportIndentsEachLevelByThreeSpacesDownToTheDepth) {
  const std::map<qint32, std::vector<TReportFolder>> tree = {
      {1, {{2, u"Family A"}, {3, u"Family B"}}}, {2, {{4, u"Drive 1"}}}, {4, {{5, u"Deep"}}}};
  // Ids with no entry in the map have no children, which ends the walk.
  const auto children = [&](qint32 id) {
    const auto found = tree.find(id);
    return found == tree.end() ? std::vector<TReportFolder>{} : found->second;
  };
  // The root is level 0 with no indent. Depth 2 keeps Drive 1 at six spaces but drops Deep at
  // level 3. Children follow their parent before the parent's next sibling.
  EXPECT_EQ(FolderReportText({1, u"Utility"}, 2, children),
            u"Utility\n   Family A\n      Drive 1\n   Family B\n");
  EXPECT_EQ(FolderReportText({1, u"Utility"}, 0, children), u"Utility\n");
}

}  // namespace
