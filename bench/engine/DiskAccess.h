// The drive the test bench opens: TCustomDevice, a pass-through device that also sends ATA
// commands over the road it finds once by probing. Beside it the drive description that takes
// its strings from IDENTIFY when IDENTIFY describes the same drive, the list whose scan runs
// in a worker thread under a wait dialog, and that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bench/engine/ATAAccess.h"
#include "bench/engine/HDAPI.h"
#include "bench/engine/SPTIDevice.h"
#include "common/ssThreads.h"

// The names of the members present, joined by ", ".
std::string ATAAccessText(BYTE access);

// A block of one repeated byte value is no IDENTIFY answer.
bool IdentifyLooksValid(const BYTE* data);

class TCustomDevice : public TSPTIDevice {
 public:
  using TSPTIDevice::TSPTIDevice;

  // Probes once per object, the roads AllowedAccess gives; later calls return at once.
  void DetectAccess();
  void DisableATAFeatures() { FATAAccess = aaNone; }

  // Each 512 bytes, over the first road of: method 1, method 2, SAT.
  void ReadIdentify(void* dest);
  void ReadSMARTData(void* dest);
  void ReadSMARTThresholds(void* dest);
  void ReadSelfTestLog(void* dest);
  void ReadErrorLog(void* dest);
  // Method 1, else SAT; a drive reached by neither raises "Features is not avalabled".
  void ExecuteOffline(BYTE subcommand);
  // Raises "Features is not avalabled" when the set is {none}.
  void CheckNoFeatures() const;

  BYTE ATAAccess() const noexcept { return FATAAccess; }
  BYTE SATMode() const noexcept { return FSATMode; }
  static std::string DeviceCapacityText(DWORD sectorSize, std::uint64_t count) {
    return TDriveDescriptionList::CapacityText(sectorSize, count);
  }

 protected:
  // The roads to probe on a drive of `bus` (the storage layer's bus type; 0 when unknown):
  // SAT on USB, the two ATA ioctls elsewhere.
  virtual BYTE AllowedAccess(BYTE bus) const;

  BYTE FATAAccess = 0;
  BYTE FSATMode = 0;

 private:
  bool ProbeSMARTIoctl();
  bool ProbeIdePassThrough();
  bool ProbeSATMode(BYTE& mode);

  using TIoctlRead = void (*)(HANDLE, void*, BYTE);
  using TSATRead = void (*)(HANDLE, BYTE, void*, TSPTIBuffer*, BYTE, DWORD);
  void ReadFeature(TIoctlRead ioctlRead, TSATRead satRead, void* dest);
};

// A scanned drive with the strings of its IDENTIFY when the capacities agree.
class TCustomDriveDescription : public TDriveDescription {
 public:
  using TDriveDescription::TDriveDescription;
  bool ReadInfo(TDriveDescriptionList& list, DWORD number, HANDLE handle, BYTE kind) override;

  bool IdentifyMatched() const noexcept { return FIdentifyMatched; }
  const std::string& FirmwareRevision() const noexcept { return FFirmwareRevision; }
  const std::string& Model() const noexcept { return FModel; }

 private:
  bool FIdentifyMatched = false;
  std::string FFirmwareRevision;
  std::string FModel;
};

// IDENTIFY's sector count against READ CAPACITY's last LBA: below 20 apart they agree.
bool IdentifyCapacityMatches(std::uint64_t identifyCapacity, std::uint64_t lastLBA);

class TDevScanThread;

// The drive list whose scan, without a context, runs in TDevScanThread under the wait dialog.
class TCustomDriveDescriptionList : public TDriveDescriptionList {
 public:
  TCustomDriveDescriptionList();
  void Scan(THDAPIContext* context, BYTE kinds) override;

  // Shows the wait dialog while the thread runs; its Cancel terminates the thread. The window
  // layer installs it; without one the thread runs to its end.
  using TScanDialog = std::function<void(TDevScanThread& thread)>;
  static TScanDialog SetScanDialog(TScanDialog dialog);
};

class TDevScanThread : public TLifeThread {
 public:
  TDevScanThread(TDriveDescriptionList& list, BYTE kinds) : FList(list), FKinds(kinds) {}

 protected:
  void DoWork() override;

 private:
  TDriveDescriptionList& FList;
  BYTE FKinds;
};

// A scan's context inside the thread: cancelled once the thread is terminated.
class TThreadContext : public THDAPIContext {
 public:
  explicit TThreadContext(TThread& thread) : FThread(thread) {}
  bool Cancelled() override { return FThread.Terminated(); }

 private:
  TThread& FThread;
};
