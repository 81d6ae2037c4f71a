/*
 * Colours timing map cells from the look each cell points to, or from a default look when it
 * points to none. Adds a batch of cells from the walk to the map within one update, counting each
 * known class.
 */
#include "bench/window/uTimingMap.h"

#include <algorithm>
#include <span>

#include "common/ssStrProcs.h"

namespace {

// Used by cells whose Look is null.
const TExpressSettings kDefaultLook;

}  // namespace

QColor TTimingMapMapItem::GetColor() const {
  const TExpressSettings& look = Look ? *Look : kDefaultLook;
  switch (Class) {
    case tcGood: return ColorFromTColor(look.ClGood);
    case tcSlow: return ColorFromTColor(look.ClSlow);
    case tcHang: return ColorFromTColor(look.ClDown);
    // Error and any unknown class take the error colour.
    default: return ColorFromTColor(look.ClErr);
  }
}

void TTimingMapMapItem::GetHint(std::string& hint) const {
  hint = IntToGroupedStr(static_cast<std::int64_t>(LBA));
}

void AddTimingCells(TFixedMap& map, const TExpressSettings& look, std::int32_t count,
                    const TTimingMapCell* cells, TTimingCounters& counters) {
  // A batch holds a cell for each block the walk sent, never more than it can carry.
  Q_ASSERT(count <= TTimingMapBatch::kMaxCells);
  map.BeginUpdate();
  if (count < 0) {
    // The counters are left as they are when the map is cleared.
    map.Clear();
  } else {
    for (const TTimingMapCell& cell :
         std::span(cells, std::min(count, TTimingMapBatch::kMaxCells))) {
      // A cell that is not a timing item is still added and counted, but gets no LBA, class or
      // look.
      auto* item = dynamic_cast<TTimingMapMapItem*>(&map.AddCell());
      if (item) {
        item->LBA = cell.LBA;
        item->Class = cell.Class;
        // The cell keeps a pointer to the look, so the look must outlive the map's cells.
        item->Look = &look;
      }
      switch (cell.Class) {
        case tcGood: ++counters.Good; break;
        case tcSlow: ++counters.Slow; break;
        case tcHang: ++counters.Hang; break;
        case tcError: ++counters.Error; break;
        default: break;
      }
    }
  }
  map.EndUpdate();
}
