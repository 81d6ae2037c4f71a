// Options records for the device tests: the roads a bus group allows, set by the group's name
// so that a table of cases can name it.
#pragma once

#include <memory>

#include "platform/win32/Types.h"

struct TMainSettings;

enum class TBusGroup { ATA_SATA, Bus1394, USB, RAID, Other };

// Default options.
std::shared_ptr<TMainSettings> NewOptions();
// The ATA roads allowed for a bus group.
void SetBusAccess(TMainSettings& options, TBusGroup group, BYTE allowed);
