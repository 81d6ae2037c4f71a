// The kernel object behind "\\.\PhysicalDriveN", "\\.\CdRomN" and "\\.\X:": answers the storage
// control codes by unpacking their structures, sending the command down its drive road and
// packing the reply. Owns the road (the drive, or the disk under a volume) and the volume's
// extents.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/storage/AtaPassThrough.h"
#include "platform/storage/DriveBackend.h"
#include "platform/win32/ExchangeLock.h"
#include "platform/win32/Handles.h"

namespace storage {

class StorageDevice : public KernelObject {
 public:
  // A physical drive or CD-ROM device.
  explicit StorageDevice(std::unique_ptr<DriveBackend> drive);
  // A volume: its pieces, and the road to its disk when it lies on exactly one (may be null).
  StorageDevice(std::vector<DISK_EXTENT> extents, std::unique_ptr<DriveBackend> disk);

  bool IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

 private:
  bool Dispatch(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                DWORD& returned);
  // The buffered request carries its data in the same buffer; the direct one points at it.
  bool ScsiPassThrough(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD& returned,
                       bool direct);
  bool SmartReceive(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD& returned);
  bool SmartSend(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD& returned);
  bool IdePassThrough(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD& returned);
  bool QueryProperty(const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD& returned);
  bool Capabilities(BYTE* out, DWORD outSize, DWORD& returned);
  bool DiskExtents(BYTE* out, DWORD outSize, DWORD& returned);

  // Runs one ATA command through ATA PASS-THROUGH (16). Returns 0 or the Win32 code; outcome
  // gets the drive's registers when it returned them (also for a command the drive refused).
  DWORD RunAta(AtaTaskFile taskFile, DataDirection direction, BYTE* data, DWORD length,
               bool wantRegisters, std::optional<AtaOutcome>& outcome, DWORD& transferred);

  ExchangeLock FLock;  // one command at a time per handle, as on the drive
  std::unique_ptr<DriveBackend> FDrive;
  std::optional<std::vector<DISK_EXTENT>> FExtents;
};

}  // namespace storage
