// An emulated drive: answers SCSI and ATA commands from its description over a sparse image
// file, failing where its fault map says. Owns the image's file descriptor and the state one
// open handle sees (intermittent fault counters, SMART status, commands answered).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/storage/DriveBackend.h"
#include "platform/storage/EmulatedDriveDescription.h"
#include "platform/storage/PageBuffer.h"
#include "platform/win32/FileIo.h"

namespace storage {

class EmulatedDrive : public DriveBackend {
 public:
  // Opens the image (created when missing), for writing only when writable is set; throws
  // EOSError on failure.
  EmulatedDrive(EmulatedDriveDescription description, bool writable);
  EmulatedDrive(const EmulatedDrive&) = delete;
  EmulatedDrive& operator=(const EmulatedDrive&) = delete;

  ScsiReply Execute(const ScsiRequest& request) override;
  DWORD Describe(DriveInfo& info) override;

 private:
  enum class Access { Read, Write, Verify };
  // A READ, WRITE or VERIFY (10 or 16): what most commands are.
  struct SectorCommand {
    Access access;
    ULONGLONG lba;
    DWORD count;
  };
  // Nothing for other CDBs, and for one too short for its operation code.
  static std::optional<SectorCommand> DecodeSectorCommand(const BYTE* cdb, BYTE length);

  ScsiReply Inquiry(const ScsiRequest& request) const;
  ScsiReply ReadCapacity10(const ScsiRequest& request) const;
  ScsiReply ReadCapacity16(const ScsiRequest& request) const;
  ScsiReply Transfer(const ScsiRequest& request, Access access, ULONGLONG lba, DWORD count);
  ScsiReply Ata(const ScsiRequest& request, const AtaCdb& command);
  ScsiReply Smart(const ScsiRequest& request, const AtaCdb& command);
  ScsiReply ExecuteOffline(BYTE subcommand);

  // Waits milliseconds, scaled, on the monotonic clock; false when it reaches the time-out first.
  bool Wait(double milliseconds, DWORD timeoutSeconds) const;
  // Waits while the surface moves the sectors at the drive's rate. The drive's own clock runs
  // on, so the sleeps' overshoot does not add up over many commands.
  void MoveAtRate(ULONGLONG lba, DWORD count);
  bool MoveSectors(Access access, ULONGLONG lba, DWORD count, BYTE* data) const;
  // VERIFY reads the sectors from the image as a drive reads its media, a block at a time, and
  // drops them.
  bool ReadMedia(ULONGLONG lba, DWORD count);

  std::array<BYTE, 512> IdentifyData() const;
  std::array<BYTE, 512> SmartData() const;
  std::array<BYTE, 512> SmartThresholds() const;
  std::array<BYTE, 512> Log(BYTE address) const;
  bool ThresholdExceeded() const;
  void RecordSelfTest(BYTE subcommand);

  EmulatedDriveDescription d;
  TFileDescriptor FFile;
  bool FWritable;
  DWORD FCommands = 0;
  std::vector<DWORD> FFailuresLeft;  // per fault range, for intermittent ones
  static constexpr DWORD kMediaBlockBytes = 1 << 20;
  PageBuffer FMediaBlock;     // what VERIFY reads lands here: its largest block, at most 1 MiB
  LONGLONG FSurfaceFree = 0;  // when the surface has moved what it was given (MonotonicNanoseconds)
};

}  // namespace storage
