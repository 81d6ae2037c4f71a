// A S.M.A.R.T. view device over an open drive, for the tests that feed the views from a drive.
#pragma once

#include "bench/engine/DiskAccess.h"
#include "bench/window/SMARTClasses.h"

// The view's device over the drive; logs the view does not need here are not read.
class DriveSMARTDevice : public TSMARTAccDevice {
 public:
  explicit DriveSMARTDevice(TCustomDevice& drive) : FDrive(drive) {}
  void ReadData(TATABlock& data, TATABlock& thresholds) override {
    FDrive.ReadSMARTData(data.data());
    FDrive.ReadSMARTThresholds(thresholds.data());
  }
  void ReadErrorLog(TATABlock& log) override { FDrive.ReadErrorLog(log.data()); }
  void ReadSelfTestLog(TATABlock& log) override { FDrive.ReadSelfTestLog(log.data()); }
  void ReadSelectiveLog(TATABlock&) override { FDrive.CheckNoFeatures(); }
  void WriteSelectiveLog(const TATABlock&) override { FDrive.CheckNoFeatures(); }
  void EnableAutosave() override {}
  void DisableAutosave() override {}
  void ExecuteOffline(BYTE subcommand, bool) override { FDrive.ExecuteOffline(subcommand); }
  DWORD MaxLBA() override { return static_cast<DWORD>(FDrive.LastLBA()); }

 private:
  TCustomDevice& FDrive;
};
