// TBenchLogTask: what the main window's log frame asks of its owner: the program profile's
// Reports folder for its save dialogs and the window's settings object.
#pragma once

#include "bench/window/fmLog.h"
#include "typelibs/KsProfileIntf.h"

class TBenchLogTask : public TLogTask {
 public:
  // Both outlive the task.
  TBenchLogTask(IKsProfileItem& profile, IPrefstoreObject& settings)
      : FProfile(profile), FSettings(settings) {}

  std::string GetLogFolder() override;
  IPrefstoreObject* GetSettings() override { return &FSettings; }

 private:
  IKsProfileItem& FProfile;
  IPrefstoreObject& FSettings;
};
