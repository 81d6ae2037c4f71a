// The rows of the defects editor's table with their check marks, and the operations on them and
// on the list they show: marking, removing repeats and overlaps, joining checked rows,
// inflating, and marking close defects by a rule table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/ssListTypes.h"
#include "tools/defects/uDefListTypesNew.h"

class TSizeBasedTable;

// One row of the table: the item it shows (by address and by id) and its check mark.
struct TDefectRow {
  TDefectListItem* Item;
  std::uint32_t Id;
  bool Checked = false;
};
using TDefectRows = std::vector<TDefectRow>;

// The first LBAs of the checked rows in ascending order, which a list operation checks again
// once it has rebuilt the rows. A file chooses them: they are searched by halves, which no
// choice slows down (hashed as themselves, LBAs a bucket count apart would share one bucket and
// every lookup walk them all).
std::vector<std::int64_t> CheckedFirstLBAs(const TDefectRows& rows);

// Numbers the items and makes one unchecked row per item, in list order.
void FillRows(TDefectList& list, TDefectRows& rows);
// The item count of a CHS list; for an LBA list the number of blocks its rows cover.
std::int64_t TotalDefectSize(const TDefectList& list, const TDefectRows& rows);
// The defects among the rows of an LBA list: the sectors its note says a test never searched
// (TDefectList::UnsearchedSectors) count apart, and a row of those alone is no defect.
struct TDefectCount {
  std::int64_t Rows = 0;
  std::int64_t Sectors = 0;
};
TDefectCount CountDefects(const TDefectList& list, const TDefectRows& rows);

// Each row at the given positions flips its mark.
void ToggleChecks(TDefectRows& rows, std::span<const int> positions);
void CheckAll(TDefectRows& rows, bool checked);
void InvertChecks(TDefectRows& rows);
// Checked: rows whose first or last LBA lies in [from, to]; all others unchecked.
void CheckLBARange(TDefectRows& rows, std::int64_t from, std::int64_t to);
// Checked: rows whose cylinder lies in [from, to]; all others unchecked.
void CheckCylinderRange(TDefectRows& rows, std::int32_t from, std::int32_t to);
// Checked: rows whose head is among `heads`; all others unchecked.
void CheckHeads(TDefectRows& rows, const TIntegerList& heads);

// Removes the LBA ranges no drive holds: reversed ones (a count below 1), those starting below 0
// and, with a last LBA of 0 or more, those reaching past it. Returns how many went.
int DropImpossibleRanges(TDefectList& list, std::int64_t lastLBA);

// Remove iterations and intersections: compacts the list, refills the rows in list order and
// checks again the rows whose first LBA was checked. True when the list changed.
bool PackDefects(TDefectList& list, TDefectRows& rows);
struct TJoinResult {
  bool Packed = false;  // packing changed the list
  int Joined = 0;       // rows joined into others
};
// Join selected: packs, then joins each run of neighbouring checked rows into its first row.
// Raises (text 10188) before changing anything when the rows do not ascend by LBA.
TJoinResult JoinCheckedDefects(TDefectList& list, TDefectRows& rows);
// Widens every range by the table's rule, compacts, and refills the rows. True when the list
// changed.
bool InflateDefects(TDefectList& list, TDefectRows& rows, const TSizeBasedTable& rules);
// Select close defects: compacts and refills the rows, then checks both rows of every
// neighbouring pair whose gap is within the rule for their combined size, and the rows whose
// first LBA was checked before. True when compacting changed the list.
bool SelectCloseDefects(TDefectList& list, TDefectRows& rows, const TSizeBasedTable& rules);

// The position of the first rule row whose Max is above `size`; FFFFFFFFh as Max has no upper
// bound. -1 when there is none.
int RuleRowForSize(const TSizeBasedTable& rules, std::uint64_t size);
// Whether a gap after a pair of defects is close by a rule's Size (unsigned; FFFFFFFFh accepts
// every gap below 2^32). Overlapping defects (a negative gap) are always close.
bool GapIsClose(std::int64_t gap, std::int32_t ruleSize);
