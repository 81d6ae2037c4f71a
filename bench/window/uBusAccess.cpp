#include "bench/window/uBusAccess.h"

#include "bench/engine/HDAPI.h"
#include "bench/options/uMainSettings.h"

namespace {

constexpr BYTE kBusATA = 3;
constexpr BYTE kBus1394 = 4;
constexpr BYTE kBusUSB = 7;
constexpr BYTE kBusRAID = 8;
constexpr BYTE kBusSATA = 11;

}  // namespace

BYTE AllowedATAAccess(const TMainSettings& options, BYTE busType) {
  switch (BusTypeFromStorage(busType)) {
    case kBusATA:
    case kBusSATA: return options.ATA_SATA;
    case kBus1394: return options.Bus1394;
    case kBusUSB: return options.USB;
    case kBusRAID: return options.RAID;
    default: return options.Other;
  }
}
