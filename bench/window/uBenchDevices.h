// The drive-access classes as the test bench uses them: TBenchDevice, the open drive, tries the
// ATA roads the options allow for its bus; TBenchDriveDescription, a scanned drive named by its
// own IDENTIFY; TSMARTSysDevice, the S.M.A.R.T. view's device over the open drive, with a raw
// reference copy of the data in the profile's Data folder; TMyHDDIdClient, the drive-ID view's
// folders in the profile.
#pragma once

#include <string>

#include "bench/engine/DiskAccess.h"
#include "bench/window/HDDIdClasses.h"
#include "bench/window/SMARTClasses.h"
#include "bench/window/uBusAccess.h"
#include "typelibs/KsProfileIntf.h"

// The open drive. It refers to the window's options, which outlive it.
class TBenchDevice : public TCustomDevice {
 public:
  TBenchDevice(const TMainSettings& options, BYTE number, bool use16, BYTE kind,
               HANDLE handle = INVALID_HANDLE_VALUE);

 protected:
  // Exactly the roads the options allow for the drive's bus.
  BYTE AllowedAccess(BYTE bus) const override;

 private:
  const TMainSettings& FOptions;
};

// A scanned drive. Its IDENTIFY is read through a TBenchDevice; when that works, model,
// firmware and serial come from it.
class TBenchDriveDescription : public TCustomDriveDescription {
 public:
  TBenchDriveDescription(const TMainSettings& options, DWORD number, BYTE kind)
      : TCustomDriveDescription(number, kind), FOptions(options) {}

  bool ReadInfo(TDriveDescriptionList& list, DWORD number, HANDLE handle, BYTE kind) override;

  // The drive answered IDENTIFY over an allowed road.
  bool IdentifyMatched() const noexcept { return FIdentifyRead; }
  const std::string& Model() const noexcept { return FModel; }
  // The IDENTIFY firmware, else the INQUIRY revision.
  const std::string& FirmwareRevision() const noexcept { return FFirmware; }

 private:
  const TMainSettings& FOptions;
  bool FIdentifyRead = false;
  std::string FModel;
  std::string FFirmware;
};

// Makes the scan's descriptions bench descriptions on the given options.
TDriveDescriptionFactory BenchDriveDescriptionFactory(const TMainSettings& options);

// The folder of the profile's data, without a trailing separator.
std::string ProfileDataFolder(IKsProfileItem& profile);

// The S.M.A.R.T. view's device: forwards to the open drive, which outlives it.
class TSMARTSysDevice : public TSMARTAccDevice {
 public:
  TSMARTSysDevice(TCustomDevice& drive, ComPtr<IKsProfileItem> profile);

  void ReadData(TATABlock& data, TATABlock& thresholds) override;
  void ReadErrorLog(TATABlock& log) override;
  void ReadSelfTestLog(TATABlock& log) override;
  void ReadSelectiveLog(TATABlock& log) override;
  void WriteSelectiveLog(const TATABlock& log) override;
  void EnableAutosave() override {}
  void DisableAutosave() override {}
  void ExecuteOffline(BYTE subcommand, bool wait) override;
  // The drive's last LBA, the end the span dialog's Max offers; a drive past the 32-bit range
  // answers FFFFFFFFh.
  DWORD MaxLBA() override;
  // The first call for a drive stores the block; later calls give the stored one back.
  bool LoadReference(TATABlock& data) override;
  void SaveReference(const TATABlock& data) override;

  // "SMARTData-<vendor product revision serial>.bin" in the profile's Data folder.
  std::string ReferenceFileName();

 private:
  TCustomDevice& FDrive;
  ComPtr<IKsProfileItem> FProfile;
};

// The drive-ID view's folders: the profile's Data and Reports folders.
class TMyHDDIdClient : public THDDIdClient {
 public:
  explicit TMyHDDIdClient(ComPtr<IKsProfileItem> profile) : FProfile(std::move(profile)) {}
  std::string DataFolder() override;
  std::string ReportsFolder() override;

 private:
  ComPtr<IKsProfileItem> FProfile;
};
