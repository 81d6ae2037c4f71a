#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/ProfileStub.h"
#include "harness/TempFolder.h"
#include "storage/arbor/ArborTypes.h"
#include "tests/support/FailureOf.h"
#include "tools/defects/uSizeBasedTables.h"

namespace {

using Rows = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int32_t>>;

Rows RowsOf(const TSizeBasedTable& table) {
  Rows rows;
  for (const TSizeBasedRow& row : table.Rows()) rows.emplace_back(row.Min, row.Max, row.Size);
  return rows;
}

class SizeBasedTables : public ::testing::Test {
 protected:
  ComPtr<IKsProfileItem> Profile(const std::string& folder) {
    return ComPtr<IKsProfileItem>(MakeComObject<TTestProfile>(folder));
  }

  TempFolder FFolder;
  ComPtr<IKsProfileItem> FProfile = Profile(FFolder.Path());
};

const Rows kInflateDefault{
    {1, 3, 5},        {4, 10, 15},       {11, 50, 100},           {51, 100, 500},
    {101, 500, 1000}, {501, 1000, 2500}, {1001, 0xFFFFFFFF, 5000}};

TEST_F(SizeBasedTables, WithoutAFileEachKindHasItsBuiltInTable) {
  const Rows joinDefault{
      {1, 3, 5},       {4, 10, 10},       {11, 50, 50},        {51, 100, 100},
      {101, 500, 500}, {501, 1000, 1000}, {1001, 10000, 5000}, {10001, 0xFFFFFFFF, -1}};
  TDefInflateData inflate(FProfile.Get());
  TDefJoinData join(FProfile.Get());
  EXPECT_EQ(inflate.FileName(), FFolder / "DefectsInflateData.dat");
  EXPECT_EQ(join.FileName(), FFolder / "DefectsJoinData.dat");
  for (auto [set, rows] :
       {std::pair<TSizeBasedTableSet*, Rows>{&inflate, kInflateDefault}, {&join, joinDefault}}) {
    set->Load();
    ASSERT_EQ(set->Count(), 1);
    EXPECT_EQ(set->GetItem(0)->Name, "Default");
    EXPECT_EQ(set->Current, "Default");
    const auto current = set->CurrentTable();
    EXPECT_EQ(current->Name, "Default");
    EXPECT_EQ(RowsOf(*current), rows);
    EXPECT_NE(current.get(), set->GetItem(0));
  }
  EXPECT_FALSE(std::filesystem::exists(inflate.FileName()));
}

TEST_F(SizeBasedTables, DefaultInflateTableWidensByRangeLength) {
  TDefInflateData set(FProfile.Get());
  set.Load();
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 5}, {3, 5}, {4, 15}, {10, 15}, {2000, 5000}};
  for (const auto& [length, margin] : cases) {
    TDefectList list;
    TDefectListItem* item = list.AddNew(DIK_LBA);
    item->LBA = 1'000'000;
    item->EndLBA = item->LBA + length - 1;
    list.Inflate(set.CurrentTable()->Rows());
    EXPECT_EQ(list.Items(0)->LBA, 1'000'000 - margin) << length;
    EXPECT_EQ(list.Items(0)->EndLBA, 1'000'000 + length - 1 + margin) << length;
  }
}

TEST_F(SizeBasedTables, SavedSetIsReadBackWithItsCurrentTable) {
  TDefJoinData saved(FProfile.Get());
  saved.Load();
  auto custom = std::make_unique<TSizeBasedTable>();
  custom->Name = "Wide";
  custom->AddRow({1, 7, 0x7FFFFFFF});
  custom->AddRow({8, 0xFFFFFFFF, -1});
  saved.Add(std::move(custom));
  saved.Current = "WIDE";
  saved.Save();

  TArbor document;
  document.LoadFromFile(saved.FileName());
  EXPECT_EQ(document.GetValue("Lists\\L1", "Name", OleVariant()).ToString(), "Wide");
  EXPECT_EQ(document.GetValue("Lists\\L1\\I1", "Max", OleVariant()).ToInt(), -1);
  EXPECT_EQ(document.GetValue("Custom", "Default", OleVariant()).ToString(), "WIDE");

  TDefJoinData loaded(FProfile.Get());
  loaded.Load();
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.GetItem(0)->Name, "Default");
  const auto current = loaded.CurrentTable();
  EXPECT_EQ(current->Name, "Wide");
  EXPECT_EQ(RowsOf(*current), (Rows{{1, 7, 0x7FFFFFFF}, {8, 0xFFFFFFFF, -1}}));
  std::vector<TNamedTable> names;
  loaded.FillNames(names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].Name, "Wide");
  EXPECT_EQ(names[1].Table, loaded.GetItem(1));
}

// A table of the name and rows of an earlier one is read once, so that the lists show each name
// once; a table of another case or other rows is kept, the latter under a name of its own.
TEST_F(SizeBasedTables, ACopyOfAnEarlierTableIsReadOnce) {
  TDefInflateData saved(FProfile.Get());
  saved.Load();
  const struct {
    const char* name;
    std::int32_t size;
  } tables[] = {{"?Table", 7}, {"?Table", 7}, {"?TABLE", 7}, {"?Table", 9}, {"?Table", 7}};
  for (const auto& [name, size] : tables) {
    auto table = std::make_unique<TSizeBasedTable>();
    table->Name = name;
    table->AddRow({1, 0xFFFFFFFF, size});
    saved.Add(std::move(table));
  }
  saved.Save();

  TDefInflateData loaded(FProfile.Get());
  loaded.Load();
  std::vector<TNamedTable> names;
  loaded.FillNames(names);
  std::vector<std::string> listed;
  for (const TNamedTable& entry : names) listed.push_back(entry.Name);
  EXPECT_EQ(listed, (std::vector<std::string>{"Default", "?Table", "?TABLE", "?Table (2)"}));
  EXPECT_EQ(RowsOf(*loaded.ByName("?Table")), (Rows{{1, 0xFFFFFFFF, 7}}));
  EXPECT_EQ(RowsOf(*loaded.ByName("?Table (2)")), (Rows{{1, 0xFFFFFFFF, 9}}));
}

TEST_F(SizeBasedTables, CurrentNamingNoTableGivesTheBuiltInRows) {
  TArbor document;
  document.SetValue("Lists\\L0", "Name", OleVariant("Mine"));
  document.SetValue("Lists\\L0\\I0", "Max", OleVariant(std::int32_t{-1}));
  document.SetValue("Lists\\L0\\I0", "Size", OleVariant(std::int32_t{7}));
  document.SetValue("Custom", "Default", OleVariant("Gone"));
  document.SaveToFile(FFolder / TDefInflateData::kFileName, true);

  TDefInflateData set(FProfile.Get());
  set.Load();
  ASSERT_EQ(set.Count(), 1);
  EXPECT_EQ(RowsOf(*set.GetItem(0)), (Rows{{0, 0xFFFFFFFF, 7}}));  // a missing Min reads as 0
  const auto current = set.CurrentTable();
  EXPECT_EQ(current->Name, "Default");
  EXPECT_EQ(RowsOf(*current), kInflateDefault);
}

TEST_F(SizeBasedTables, DamagedFileIsRefusedAndTheSetKeepsItsTables) {
  const std::string fileName = FFolder / TDefInflateData::kFileName;
  const auto writeRows = [&](const OleVariant& max1, const OleVariant& max2) {
    TArbor document;
    document.SetValue("Lists\\L0\\I0", "Max", max1);
    document.SetValue("Lists\\L0\\I1", "Max", max2);
    document.SaveToFile(fileName, true);
  };
  const struct {
    const char* what;
    std::function<void()> write;
    const char* message;
  } cases[] = {
      {"not a tree document", [&] { std::ofstream(fileName) << "garbage"; }, "loading errror"},
      {"text as a bound", [&] { writeRows(OleVariant("ten"), OleVariant(std::int32_t{20})); },
       "is damaged"},
      {"rows out of order",
       [&] { writeRows(OleVariant(std::int32_t{20}), OleVariant(std::int32_t{10})); },
       "not in ascending order"},
      {"bound beyond 32 bits", [&] { writeRows(OleVariant(1e10), OleVariant(2e10)); },
       "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(fileName);
    TDefInflateData set(FProfile.Get());
    set.Load();
    set.Current = "Kept";
    c.write();
    EXPECT_NE(FailureOf([&] { set.Load(); }).find(c.message), std::string::npos)
        << FailureOf([&] { set.Load(); });
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(RowsOf(*set.GetItem(0)), kInflateDefault);
    EXPECT_EQ(set.Current, "Kept");
  }
}

// A table named as an earlier one (regardless of the case of ASCII letters) with other rows takes
// the first free numbered name in the file's order, passing over the names the file holds and
// those given before; one of an earlier one's rows keeps its name. Thousands of one name are
// numbered in a row.
TEST_F(SizeBasedTables, NamesakesWithOtherRowsTakeTheFirstFreeNumberedNames) {
  struct TTable {
    std::string Name;
    std::int32_t Max;
  };
  std::vector<TTable> many{{"Many (150)", 1}};
  std::vector<std::string> manyNamed{"Default", "Many (150)", "Many"};
  std::vector<TRenamedTable> manyRenamed;
  for (int i = 0; i < 2000; ++i) many.push_back({"Many", i + 2});
  for (int number = 2; number <= 2000; ++number) {
    const std::string name = "Many (" + std::to_string(number < 150 ? number : number + 1) + ")";
    manyNamed.push_back(name);
    manyRenamed.push_back({"Many", name});
  }
  const struct {
    const char* title;
    std::vector<TTable> tables;
    std::vector<std::string> named;
    std::vector<TRenamedTable> renamed;
  } cases[] = {
      {"namesakes",
       {{"Rules", 1}, {"Rules", 2}, {"rules", 3}, {"Rules (2)", 4}, {"RULES", 1}, {"Rules (2)", 5}},
       {"Default", "Rules", "Rules (3)", "rules (4)", "Rules (2)", "RULES", "Rules (2) (2)"},
       {{"Rules", "Rules (3)"}, {"rules", "rules (4)"}, {"Rules (2)", "Rules (2) (2)"}}},
      {"many of one name", many, manyNamed, manyRenamed},
  };
  const std::string fileName = FFolder / TDefInflateData::kFileName;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TArbor document;
    document.SetValue("Lists\\L0", "Name", OleVariant("Default"));
    document.SetValue("Lists\\L0\\I0", "Max", OleVariant(std::int32_t{-1}));
    for (std::size_t i = 0; i < c.tables.size(); ++i) {
      const std::string node = "Lists\\L" + std::to_string(i + 1);
      document.SetValue(node, "Name", OleVariant(c.tables[i].Name));
      document.SetValue(node + "\\I0", "Max", OleVariant(c.tables[i].Max));
    }
    document.SaveToFile(fileName, true);
    TDefInflateData set(FProfile.Get());
    set.Load();
    std::vector<std::string> named;
    for (const auto& table : set) named.push_back(table->Name);
    EXPECT_EQ(named, c.named);
    const std::vector<TRenamedTable> renamed = set.TakeRenamed();
    ASSERT_EQ(renamed.size(), c.renamed.size());
    for (std::size_t i = 0; i < renamed.size(); ++i) {
      EXPECT_EQ(renamed[i].Name, c.renamed[i].Name) << i;
      EXPECT_EQ(renamed[i].NewName, c.renamed[i].NewName) << i;
    }
  }
}

TEST_F(SizeBasedTables, SaveIntoAMissingFolderFails) {
  TDefInflateData set(Profile(FFolder / "absent").Get());
  set.Load();
  EXPECT_NE(FailureOf([&] { set.Save(); }).find("Storage file saving errror"), std::string::npos);
}

TEST(SizeBasedTable, RangesFollowTheRowOrder) {
  TSizeBasedTable source;
  source.Name = "T";
  for (const TSizeBasedRow& row :
       {TSizeBasedRow{1, 3, 5}, {0, 10, 15}, {0, 20, 50}, {99, 0xFFFFFFFF, 9}})
    source.AddRow(row);
  TSizeBasedTable copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Name, "T");
  EXPECT_EQ(RowsOf(copy), (Rows{{1, 3, 5}, {4, 10, 15}, {11, 20, 50}, {21, 0xFFFFFFFF, 9}}));

  const std::pair<std::uint32_t, int> lookups[] = {{0, 0},  {2, 0},          {3, 1},
                                                   {20, 3}, {0xFFFFFFFE, 3}, {0xFFFFFFFF, -1}};
  for (const auto& [size, index] : lookups) EXPECT_EQ(copy.IndexOfSize(size), index) << size;
}

}  // namespace
