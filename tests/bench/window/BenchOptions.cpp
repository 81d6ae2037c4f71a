/*
 * Makes default options records and writes an allowed-roads mask into the TMainSettings field of
 * the given bus group.
 */
#include "tests/bench/window/BenchOptions.h"

#include "bench/options/uMainSettings.h"

std::shared_ptr<TMainSettings> NewOptions() { return std::make_shared<TMainSettings>(); }

void SetBusAccess(TMainSettings& options, TBusGroup group, BYTE allowed) {
  // Each group writes one field only, so the other groups keep their values.
  switch (group) {
    case TBusGroup::ATA_SATA: options.ATA_SATA = allowed; break;
    case TBusGroup::Bus1394: options.Bus1394 = allowed; break;
    case TBusGroup::USB: options.USB = allowed; break;
    case TBusGroup::RAID: options.RAID = allowed; break;
    case TBusGroup::Other: options.Other = allowed; break;
  }
}
