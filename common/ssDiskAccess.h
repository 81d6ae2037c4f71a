// Small disk-access routines the drive views share.
#pragma once

#include "platform/win32/Types.h"

// The 28-bit LBA of an ATA register set: the low four bits of the device register on top.
constexpr DWORD MakeLBA28(BYTE low, BYTE mid, BYTE high, BYTE device) {
  return low + mid * 0x100u + high * 0x10000u + (device & 0x0Fu) * 0x1000000u;
}
