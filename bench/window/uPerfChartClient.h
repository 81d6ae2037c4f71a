// TPerfChartClientImpl: the main window's side of the tools server's chart window. It hands the
// chart window the window's settings object and profile, lets it ask for its tab to be closed
// and tells the window when the charts' state changed. It keeps a reference to the window and
// nothing else.
#pragma once

#include "platform/com/ComObject.h"
#include "typelibs/KsProfileIntf.h"
#include "typelibs/PerfChartIntf.h"
#include "typelibs/Prefstore.h"

// What the client needs of the main window, which outlives it.
class TPerfChartHost {
 public:
  virtual ~TPerfChartHost() = default;
  virtual IPrefstoreObject* Settings() = 0;
  virtual ComPtr<IKsProfileItem> Profile() = 0;
  // Closes the chart tab later, once the chart window's own command has returned.
  virtual void PostCloseChart() = 0;
  virtual void RefreshCommands() = 0;
};

class TPerfChartClientImpl : public ComObject<TPerfChartClientImpl, IPerformanceChartClient> {
 public:
  explicit TPerfChartClientImpl(TPerfChartHost& mainWindow) : FMainWindow(mainWindow) {}

  HRESULT Close() override;
  HRESULT get_Profile(IDispatch** Value) override;
  HRESULT get_Prefstore(IDispatch** Value) override;
  HRESULT ChartsStateUpdated() override;
  // Always true.
  HRESULT get_SetCanBeClosed(VARIANT_BOOL* Value) override;

 private:
  TPerfChartHost& FMainWindow;
};
