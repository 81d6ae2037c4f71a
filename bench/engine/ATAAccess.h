// The ATA access roads of a drive as bits: the set a probe finds, and the set the options allow.
#pragma once

#include "platform/win32/Types.h"

// One bit per road; 0 means not yet probed.
enum TATAAccess : BYTE {
  aaUnknown = 0x01,
  aaNone = 0x02,
  aaSMARTIoctl = 0x04,      // method 1, the SMART control codes
  aaIdePassThrough = 0x08,  // method 2
  aaSAT = 0x10,             // method 3, ATA over SCSI
};
