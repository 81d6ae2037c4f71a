// Options records for tests that also see the drive layer, whose access names the options
// header repeats: the record is made and set here, beyond the reach of both headers at once.
#pragma once

#include <memory>

#include "platform/win32/Types.h"

struct TMainSettings;

enum class TBusGroup { ATA_SATA, Bus1394, USB, RAID, Other };

// Default options.
std::shared_ptr<TMainSettings> NewOptions();
// The ATA roads allowed for a bus group.
void SetBusAccess(TMainSettings& options, TBusGroup group, BYTE allowed);
