#include "tools/defects/uDefEditOps.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "common/uCommonLang.h"
#include "tools/defects/uSizeBasedTables.h"

namespace {

void CheckFirstLBAs(TDefectRows& rows, const std::vector<std::int64_t>& lbas) {
  if (lbas.empty()) return;
  for (TDefectRow& row : rows)
    if (std::binary_search(lbas.begin(), lbas.end(), row.Item->LBA)) row.Checked = true;
}

}  // namespace

std::vector<std::int64_t> CheckedFirstLBAs(const TDefectRows& rows) {
  std::vector<std::int64_t> lbas;
  for (const TDefectRow& row : rows)
    if (row.Checked) lbas.push_back(row.Item->LBA);
  std::sort(lbas.begin(), lbas.end());
  return lbas;
}

void FillRows(TDefectList& list, TDefectRows& rows) {
  list.Renumber();
  rows.clear();
  rows.reserve(static_cast<std::size_t>(list.Count()));
  for (const auto& item : list) rows.push_back({item.get(), item->Id, false});
}

std::int64_t TotalDefectSize(const TDefectList& list, const TDefectRows& rows) {
  if (list.Kind != DLK_LBA) return list.Count();
  std::int64_t total = 0;
  for (const TDefectRow& row : rows) total += row.Item->LbaCount();
  return total;
}

TDefectCount CountDefects(const TDefectList& list, const TDefectRows& rows) {
  TDefectCount count{static_cast<std::int64_t>(rows.size()), TotalDefectSize(list, rows)};
  const std::optional<TLbaRange> noted = list.UnsearchedSectors();
  if (!noted || list.Kind != DLK_LBA) return count;
  for (const TDefectRow& row : rows) {
    const TDefectListItem& item = *row.Item;
    if (item.Kind != DIK_LBA) continue;
    const std::int64_t overlap =
        std::min(item.EndLBA, noted->Last) - std::max(item.LBA, noted->First) + 1;
    if (overlap <= 0) continue;
    count.Sectors -= overlap;
    if (overlap == item.LbaCount()) --count.Rows;
  }
  return count;
}

void ToggleChecks(TDefectRows& rows, std::span<const int> positions) {
  for (int position : positions) {
    TDefectRow& row = rows.at(static_cast<std::size_t>(position));
    row.Checked = !row.Checked;
  }
}

void CheckAll(TDefectRows& rows, bool checked) {
  for (TDefectRow& row : rows) row.Checked = checked;
}

void InvertChecks(TDefectRows& rows) {
  for (TDefectRow& row : rows) row.Checked = !row.Checked;
}

void CheckLBARange(TDefectRows& rows, std::int64_t from, std::int64_t to) {
  const auto inside = [&](std::int64_t lba) { return from <= lba && lba <= to; };
  for (TDefectRow& row : rows) row.Checked = inside(row.Item->LBA) || inside(row.Item->EndLBA);
}

void CheckCylinderRange(TDefectRows& rows, std::int32_t from, std::int32_t to) {
  for (TDefectRow& row : rows) row.Checked = from <= row.Item->Cylinder && row.Item->Cylinder <= to;
}

void CheckHeads(TDefectRows& rows, const TIntegerList& heads) {
  std::unordered_set<std::int32_t> ticked;
  for (int i = 0; i < heads.Count(); ++i) ticked.insert(heads.GetItem(i));
  for (TDefectRow& row : rows) row.Checked = ticked.contains(row.Item->Head);
}

int DropImpossibleRanges(TDefectList& list, std::int64_t lastLBA) {
  std::vector<const TDefectListItem*> doomed;
  for (const auto& item : list)
    if (item->Kind == DIK_LBA &&
        (item->LBA < 0 || item->EndLBA < item->LBA || (lastLBA >= 0 && item->EndLBA > lastLBA)))
      doomed.push_back(item.get());
  list.DeleteItems(doomed);
  return static_cast<int>(doomed.size());
}

bool PackDefects(TDefectList& list, TDefectRows& rows) {
  const std::vector<std::int64_t> checked = CheckedFirstLBAs(rows);
  const bool changed = list.Compact();
  FillRows(list, rows);
  CheckFirstLBAs(rows, checked);
  return changed;
}

TJoinResult JoinCheckedDefects(TDefectList& list, TDefectRows& rows) {
  std::int64_t previous = -1000000;
  for (const TDefectRow& row : rows) {
    if (row.Item->LBA < previous)
      throw Exception(WideToUtf8(lngDefectListNeedsToBeSortedStartRemove()));
    previous = row.Item->LBA;
  }
  TJoinResult result;
  result.Packed = PackDefects(list, rows);

  TDefectRows kept;
  kept.reserve(rows.size());
  std::vector<const TDefectListItem*> joined;
  TDefectListItem* head = nullptr;
  for (const TDefectRow& row : rows) {
    if (!row.Checked) {
      head = nullptr;
    } else if (!head) {
      head = row.Item;
    } else {
      head->EndLBA = row.Item->EndLBA;
      joined.push_back(row.Item);
      continue;
    }
    kept.push_back(row);
  }
  list.DeleteItems(joined);
  rows = std::move(kept);
  result.Joined = static_cast<int>(joined.size());
  return result;
}

bool InflateDefects(TDefectList& list, TDefectRows& rows, const TSizeBasedTable& rules) {
  const std::vector<TSizeBasedRow> table = rules.Rows();
  const bool changed = list.Inflate(table);
  FillRows(list, rows);
  return changed;
}

int RuleRowForSize(const TSizeBasedTable& rules, std::uint64_t size) {
  for (int i = 0; i < rules.Count(); ++i) {
    const std::uint32_t max = rules.Items(i).Max;
    if (max == kNoUpperBound || max > size) return i;
  }
  return -1;
}

bool GapIsClose(std::int64_t gap, std::int32_t ruleSize) {
  constexpr std::int64_t kGapLimit = std::int64_t{1} << 32;
  return gap < 0 || (gap < kGapLimit &&
                     gap <= static_cast<std::int64_t>(static_cast<std::uint32_t>(ruleSize)));
}

bool SelectCloseDefects(TDefectList& list, TDefectRows& rows, const TSizeBasedTable& rules) {
  const std::vector<std::int64_t> checked = CheckedFirstLBAs(rows);
  const bool changed = list.Compact();
  FillRows(list, rows);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const TDefectListItem& previous = *rows[i - 1].Item;
    const TDefectListItem& next = *rows[i].Item;
    // The whole 64-bit size counts: a pair longer than 2^32 blocks is no small pair.
    const std::uint64_t sum = static_cast<std::uint64_t>(previous.LbaCount()) +
                              static_cast<std::uint64_t>(next.LbaCount());
    const int rule = RuleRowForSize(rules, sum);
    if (rule >= 0 && GapIsClose(next.LBA - previous.EndLBA, rules.Items(rule).Size))
      rows[i - 1].Checked = rows[i].Checked = true;
  }
  CheckFirstLBAs(rows, checked);
  return changed;
}
