// The block timing map's cells: one tested block with its LBA and timing class, coloured by
// the options' timing-map look; and the counting of batches of cells into the map.
#pragma once

#include <cstdint>

#include "bench/engine/TesterHost.h"
#include "bench/options/uMainSettings.h"
#include "bench/window/uFixedMap.h"
#include "common/ColorBox.h"
#include "platform/win32/Types.h"

class TTimingMapMapItem : public TMapItem {
 public:
  QColor GetColor() const override;
  // The LBA in grouped digits.
  void GetHint(std::string& hint) const override;

  std::uint64_t LBA = 0;
  BYTE Class = 0;
  // The look of the options that colour the cell.
  const TExpressSettings* Look = nullptr;
};

// Blocks counted per class for the bar chart.
struct TTimingCounters {
  std::int64_t Good = 0;
  std::int64_t Slow = 0;
  std::int64_t Hang = 0;
  std::int64_t Error = 0;
};

// Adds a batch of cells to the map within one update, counting each class; a negative count
// clears the map (the counters are the caller's). Classes other than 1, 2, 3 and 5 are drawn
// but not counted.
void AddTimingCells(TFixedMap& map, const TExpressSettings& look, std::int32_t count,
                    const TTimingMapCell* cells, TTimingCounters& counters);
