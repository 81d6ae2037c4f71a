// Which ATA roads the options allow for the drives of a bus.
#pragma once

#include "platform/win32/Types.h"

struct TMainSettings;

// The options byte of a bus: ATA and SATA, 1394, USB, RAID, any other. Its bits are those of
// the drive's access set: 4 S.M.A.R.T. control codes, 8 IDE pass-through, 10h ATA over SCSI.
BYTE AllowedATAAccess(const TMainSettings& options, BYTE busType);
