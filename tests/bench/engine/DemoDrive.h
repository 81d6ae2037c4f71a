// The demo's drive (scripts/demo-drive.sh) for the tests that look at its timing map: the
// class a block of a verify test gets, as the drive's description times it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench/engine/TestWalkers.h"
#include "platform/storage/EmulatedDriveDescription.h"

// Writes demo.drive and devices.map into `folder`; true when the script ran.
inline bool WriteDemoDrive(const std::string& folder) {
  return std::system(("bash " DEMO_DRIVE_SCRIPT " " + folder).c_str()) == 0;
}

// The class of `count` sectors from `lba` at the drive's rate and slow places; a block that
// fails, also one that reads good on retry, is an error here.
inline BYTE DemoBlockClass(const storage::EmulatedDriveDescription& d, ULONGLONG lba, DWORD count,
                           const TBlockTiming& thresholds) {
  double delay = 0;
  bool fails = false;
  for (const storage::FaultRange& f : d.faults) {
    if (f.last < lba || f.first >= lba + count) continue;
    if (f.kind == storage::FaultKind::Slow) delay = std::max<double>(delay, f.delayMs);
    fails = fails || f.kind == storage::FaultKind::ReadError ||
            f.kind == storage::FaultKind::Intermittent;
  }
  if (fails) return tcError;
  return TTesterLBAWalker::ClassOf(
      static_cast<std::int64_t>(d.MediaMilliseconds(lba, count) + delay), thresholds);
}
