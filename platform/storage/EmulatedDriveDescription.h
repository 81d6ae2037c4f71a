// The description of an emulated drive: what it reports, how it answers ATA commands and where
// its surface fails. Read from a small "key = value" text file (format in README.md).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/AtaPassThrough.h"
#include "platform/storage/DriveBackend.h"

namespace storage {

// Io: the command does not complete (an I/O device error, as when the link to the drive
// drops). Short: a read stops before the range and still reports success.
enum class FaultKind { ReadError, WriteError, Intermittent, Slow, Hang, Io, Short };

// A range of LBAs (first to last, inclusive) that misbehaves in one way.
struct FaultRange {
  ULONGLONG first = 0;
  ULONGLONG last = 0;
  FaultKind kind = FaultKind::ReadError;
  BYTE key = 0x03, asc = 0x11, ascq = 0x00;  // sense of a failing command
  DWORD times = 0;                           // Intermittent: failures before it reads
  DWORD delayMs = 0;                         // Slow: time before the answer
};

struct SmartAttribute {
  BYTE id = 0;
  WORD flags = 0;
  BYTE value = 100;
  BYTE worst = 100;
  ULONGLONG raw = 0;
  BYTE threshold = 0;
};

// How fast the surface moves data: megabytes (10^6 bytes) a second at the first LBA and at the
// last, falling (or rising) linearly in between, as on a disk's zones; 0: instantly.
struct TransferRate {
  double firstMBps = 0;
  double lastMBps = 0;
};

struct EmulatedDriveDescription {
  std::string imagePath;  // absolute
  ULONGLONG sectors = 0;
  DWORD sectorSize = 512;
  DriveInfo info;  // vendor, product, revision padded as INQUIRY carries them
  std::string model;
  std::string firmware;
  BridgeForm bridge = BridgeForm::Sat;
  std::map<int, WORD> identifyWords;  // words that replace the generated IDENTIFY data
  bool smartEnabled = true;
  std::vector<SmartAttribute> attributes;
  BYTE offlineStatus = 0x82;
  BYTE selfTestStatus = 0x00;
  BYTE selfTestResult = 0x00;  // the status a self-test ends with
  BYTE offlineCapability = 0x5B;
  WORD smartCapability = 0x0003;
  WORD offlineSeconds = 600;
  BYTE shortPolling = 2;
  BYTE extendedPolling = 120;
  BYTE conveyancePolling = 5;
  std::map<BYTE, std::vector<BYTE>> logs;  // SMART logs by address, 512 bytes each
  std::vector<FaultRange> faults;
  std::optional<DWORD> vanishAfter;  // commands answered before the device disappears
  double timeScale = 1.0;            // multiplies every wait: delays and time-outs
  TransferRate rate;

  // The time the surface takes to move count sectors from lba at the rate, in milliseconds
  // before the time scale.
  double MediaMilliseconds(ULONGLONG lba, DWORD count) const;
};

// Bounds of a description: sector sizes are powers of two in this range, and waits stay short
// enough to be slept.
inline constexpr DWORD kMinSectorSize = 512;
inline constexpr DWORD kMaxSectorSize = 65536;
inline constexpr double kMaxTimeScale = 1000;
inline constexpr DWORD kMaxFaultDelayMs = 3600 * 1000;

// Reads a description; throws Exception naming the file and line of the first fault.
EmulatedDriveDescription LoadEmulatedDriveDescription(const std::string& path);

}  // namespace storage
