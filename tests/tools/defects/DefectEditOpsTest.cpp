// The defects editor's list operations and marks, as case tables over plain lists and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/uCommonLang.h"
#include "harness/ProfileStub.h"
#include "platform/win32/CodePage.h"
#include "tests/support/FailureOf.h"
#include "tools/defects/uDefEditOps.h"
#include "tools/defects/uSizeBasedTables.h"

namespace {

constexpr std::int64_t k2p32 = std::int64_t{1} << 32;

struct Range {
  std::int64_t First;
  std::int64_t Last;
  bool Checked = false;
  bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Range& range) {
  return out << "[" << range.First << ".." << range.Last << (range.Checked ? "]*" : "]");
}

// A list of LBA ranges shown in rows in list order, with the given marks.
struct Table {
  explicit Table(const std::vector<Range>& ranges) {
    for (const Range& range : ranges) {
      TDefectListItem* item = List.AddNew(DIK_LBA);
      item->LBA = range.First;
      item->EndLBA = range.Last;
    }
    FillRows(List, Rows);
    for (std::size_t i = 0; i < ranges.size(); ++i) Rows[i].Checked = ranges[i].Checked;
  }
  // The rows as they show now, in table order.
  std::vector<Range> Shown() const {
    std::vector<Range> shown;
    for (const TDefectRow& row : Rows)
      shown.push_back({row.Item->LBA, row.Item->EndLBA, row.Checked});
    return shown;
  }
  TDefectList List;
  TDefectRows Rows;
};

// The built-in rule tables, as a set without a file gives them.
class DefaultRules {
 public:
  const TSizeBasedTable& Inflate() { return Built<TDefInflateData>(FInflate); }
  const TSizeBasedTable& Join() { return Built<TDefJoinData>(FJoin); }

 private:
  template <class Set>
  const TSizeBasedTable& Built(TSizeBasedTable& table) {
    const ComPtr<IKsProfileItem> profile(MakeComObject<TTestProfile>("/nonexistent"));
    Set(profile.Get()).InitDefault(table);
    return table;
  }
  TSizeBasedTable FInflate, FJoin;
};

TEST(DefectMarks, LBARangeChecksRowsWithAnEndInsideIt) {
  struct Case {
    std::int64_t From, To;
    std::vector<Range> Rows;
    std::vector<bool> Checked;
  };
  const Case cases[] = {
      {50, 60, {{40, 55}, {58, 70}, {40, 70}, {61, 65}}, {true, true, false, false}},
      {60, 50, {{55, 55}}, {false}},  // no order is imposed: an empty range checks nothing
      {k2p32 - 1,
       k2p32 + 1,
       {{k2p32 - 5, k2p32 - 1}, {k2p32 + 1, k2p32 + 9}, {1, 1}},
       {true, true, false}},
  };
  for (const Case& c : cases) {
    Table table(c.Rows);
    table.Rows.back().Checked = true;  // a mark outside the range goes
    CheckLBARange(table.Rows, c.From, c.To);
    for (std::size_t i = 0; i < c.Checked.size(); ++i)
      EXPECT_EQ(table.Rows[i].Checked, c.Checked[i])
          << "range " << c.From << ".." << c.To << " row " << i;
  }
}

TEST(DefectMarks, TogglesInvertsCylindersAndHeads) {
  Table table({{1, 1, true}, {2, 2}, {3, 3, true}});
  const int positions[] = {0, 1};
  ToggleChecks(table.Rows, positions);
  EXPECT_EQ(table.Shown(), (std::vector<Range>{{1, 1, false}, {2, 2, true}, {3, 3, true}}));
  InvertChecks(table.Rows);
  EXPECT_EQ(table.Shown(), (std::vector<Range>{{1, 1, true}, {2, 2, false}, {3, 3, false}}));
  CheckAll(table.Rows, true);
  EXPECT_EQ(table.Shown(), (std::vector<Range>{{1, 1, true}, {2, 2, true}, {3, 3, true}}));

  TDefectList chs;
  chs.Kind = DLK_CHS;
  const std::pair<int, int> positionsCH[] = {{10, 3}, {20, 0}, {30, 3}, {40, 1}};
  for (const auto& [cylinder, head] : positionsCH) {
    TDefectListItem* item = chs.AddNew(DIK_PCHS);
    item->Cylinder = cylinder;
    item->Head = static_cast<std::uint16_t>(head);
  }
  TDefectRows rows;
  FillRows(chs, rows);
  CheckCylinderRange(rows, 15, 30);
  EXPECT_EQ((std::vector<bool>{rows[0].Checked, rows[1].Checked, rows[2].Checked, rows[3].Checked}),
            (std::vector<bool>{false, true, true, false}));
  TIntegerList heads;
  heads.Add(3);
  CheckHeads(rows, heads);
  EXPECT_EQ((std::vector<bool>{rows[0].Checked, rows[1].Checked, rows[2].Checked, rows[3].Checked}),
            (std::vector<bool>{true, false, true, false}));
}

TEST(DefectOperations, RemoveIterationsKeepsTheMarksOfFirstLBAs) {
  struct Case {
    std::vector<Range> Before;
    std::vector<Range> After;
    bool Changed;
  };
  const Case cases[] = {
      {{{150, 300}, {100, 199, true}, {301, 310}, {400, 400, true}},
       {{100, 310, true}, {400, 400, true}},
       true},
      {{{100, 310}, {400, 400}}, {{100, 310}, {400, 400}}, false},
      // a merged range keeps the first range's LBA, so a mark of a later one is lost
      {{{1, 5}, {3, 9, true}}, {{1, 9}}, true},
      {{{k2p32 + 10, k2p32 + 20}, {k2p32 - 10, k2p32 + 9, true}},
       {{k2p32 - 10, k2p32 + 20, true}},
       true},
  };
  for (const Case& c : cases) {
    Table table(c.Before);
    EXPECT_EQ(PackDefects(table.List, table.Rows), c.Changed);
    EXPECT_EQ(table.Shown(), c.After);
  }
}

TEST(DefectOperations, JoinSelectedJoinsRunsOfCheckedRows) {
  struct Case {
    std::vector<Range> Before;
    std::vector<Range> After;
    int Joined;
  };
  const Case cases[] = {
      {{{1, 5, true}, {6, 9, true}, {20, 30}, {40, 50, true}},
       {{1, 9, true}, {20, 30}, {40, 50, true}},
       0},
      {{{1, 5, true}, {10, 12, true}, {20, 25, true}}, {{1, 25, true}}, 2},
      {{{1, 5, true}, {10, 12}, {20, 25, true}, {30, 31, true}},
       {{1, 5, true}, {10, 12}, {20, 31, true}},
       1},
      {{{k2p32 - 2, k2p32 - 1, true}, {k2p32 + 5, k2p32 + 6, true}},
       {{k2p32 - 2, k2p32 + 6, true}},
       1},
  };
  for (const Case& c : cases) {
    Table table(c.Before);
    EXPECT_EQ(JoinCheckedDefects(table.List, table.Rows).Joined, c.Joined);
    EXPECT_EQ(table.Shown(), c.After);
    EXPECT_EQ(table.List.Count(), static_cast<int>(c.After.size()));
  }
}

// First LBAs a bucket count apart (85,229 is the count a standard set takes for 85,000 keys)
// would share one bucket of a set that hashes them as themselves, and marking the rows again
// after a pack or a join would walk all of them for each row. They are searched by halves.
TEST(DefectOperations, CraftedFirstLBAsAreSearchedByHalves) {
  constexpr std::int64_t kDefects = 85'000, kStep = 85'229;
  std::vector<Range> crafted;
  for (std::int64_t i = kDefects - 1; i >= 0; --i) crafted.push_back({i * kStep, i * kStep, true});
  Table table(crafted);

  const std::vector<std::int64_t> checked = CheckedFirstLBAs(table.Rows);
  ASSERT_EQ(checked.size(), static_cast<std::size_t>(kDefects));
  EXPECT_TRUE(std::is_sorted(checked.begin(), checked.end()));

  std::reverse(crafted.begin(), crafted.end());
  EXPECT_TRUE(PackDefects(table.List, table.Rows));  // sorted
  EXPECT_EQ(table.Shown(), crafted);
  EXPECT_EQ(JoinCheckedDefects(table.List, table.Rows).Joined, kDefects - 1);
  EXPECT_EQ(table.Shown(), (std::vector<Range>{{0, (kDefects - 1) * kStep, true}}));
}

TEST(DefectOperations, JoinSelectedRefusesRowsOutOfOrderAndChangesNothing) {
  Table table({{20, 25, true}, {1, 5, true}});
  EXPECT_EQ(FailureOf([&] { JoinCheckedDefects(table.List, table.Rows); }),
            WideToUtf8(lngDefectListNeedsToBeSortedStartRemove()));
  EXPECT_EQ(table.Shown(), (std::vector<Range>{{20, 25, true}, {1, 5, true}}));
}

TEST(DefectOperations, InflateWidensByTheWholeLength) {
  struct Case {
    Range Before;
    Range After;
  };
  const Case cases[] = {
      {{1000, 1000}, {995, 1005}},
      {{2, 3}, {0, 8}},
      {{10000, 11999}, {5000, 16999}},  // 2000 blocks: the open last row
      // 2^32 + 3 blocks: the whole length is above every bounded row, whatever its low half says
      {{10 * k2p32, 11 * k2p32 + 2}, {10 * k2p32 - 5000, 11 * k2p32 + 5002}},
  };
  DefaultRules rules;
  for (const Case& c : cases) {
    Table table({c.Before});
    InflateDefects(table.List, table.Rows, rules.Inflate());
    EXPECT_EQ(table.Shown(), std::vector<Range>{c.After});
  }
}

TEST(DefectOperations, SelectCloseChecksPairsWithinTheirRule) {
  struct Case {
    std::vector<Range> Before;
    std::vector<bool> Checked;
  };
  const Case cases[] = {
      {{{100, 100}, {104, 104}}, {true, true}},  // size 2 -> row (1, 3): gap 4 within 5
      {{{100, 100}, {200, 200}}, {false, false}},
      {{{100, 100}, {106, 106}, {300, 300, true}}, {false, false, true}},  // marks before stay
      {{{k2p32 - 1, k2p32 - 1}, {k2p32 + 2, k2p32 + 2}}, {true, true}},    // the gap across 2^32
      // 2^32 + 1 blocks together: the open last row accepts any gap below 2^32, where the low
      // half of the size (1) would have asked for a gap of at most 5
      {{{0, k2p32 - 1}, {k2p32 + 99, k2p32 + 99}}, {true, true}},
      {{{0, k2p32 - 1}, {2 * k2p32 + 1, 2 * k2p32 + 1}}, {false, false}},  // a gap of 2^32 or more
  };
  DefaultRules rules;
  for (const Case& c : cases) {
    Table table(c.Before);
    SelectCloseDefects(table.List, table.Rows, rules.Join());
    std::vector<bool> checked;
    for (const TDefectRow& row : table.Rows) checked.push_back(row.Checked);
    EXPECT_EQ(checked, c.Checked) << c.Before.front();
  }
}

TEST(DefectOperations, RuleRowsAndGapsCountAll64Bits) {
  DefaultRules rules;
  const TSizeBasedTable& join = rules.Join();
  EXPECT_EQ(RuleRowForSize(join, 2), 0);
  EXPECT_EQ(RuleRowForSize(join, 3), 1);
  EXPECT_EQ(RuleRowForSize(join, k2p32 + 1), join.Count() - 1);
  EXPECT_TRUE(GapIsClose(-1, 0));
  EXPECT_TRUE(GapIsClose(5, 5));
  EXPECT_FALSE(GapIsClose(6, 5));
  EXPECT_TRUE(GapIsClose(k2p32 - 1, -1));
  EXPECT_FALSE(GapIsClose(k2p32, -1));
}

TEST(DefectOperations, TotalSizeCoversBlocksBeyond32Bits) {
  Table table({{0, k2p32 - 1}, {k2p32, k2p32 + 9}});
  EXPECT_EQ(TotalDefectSize(table.List, table.Rows), k2p32 + 10);
  table.List.Kind = DLK_CHS;
  EXPECT_EQ(TotalDefectSize(table.List, table.Rows), 2);
}

}  // namespace
