// The chart's automation objects: TKsPerformanceChartSet (class KsPerformanceChartSet) owns
// one chart window and hands out TKsPerformanceChartImpl, one per created or found page,
// through which a test's thread feeds that page. A chart object keeps its page's description
// and profile and the window's link, so it stays safe to call after its tab was closed or
// the window went; a chart object released while it holds locks gives them back.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "tools/chart/ufPerfomanceChartSet.h"
#include "typelibs/PerfChartIntf.h"

class TKsPerformanceChartImpl : public ComObject<TKsPerformanceChartImpl, IKsPerformanceChart> {
 public:
  TKsPerformanceChartImpl(TChartPageRef page, std::shared_ptr<TChartWindowLink> link);
  ~TKsPerformanceChartImpl() override;

  HRESULT get_Caption(BSTR* Value) override;
  HRESULT get_TestName(BSTR* Value) override;
  HRESULT get_Kind(LONG* Value) override;
  HRESULT get_BegLBA(LONGLONG* Value) override;
  HRESULT get_EndLBA(LONGLONG* Value) override;
  HRESULT get_MaxLBA(LONGLONG* Value) override;
  HRESULT get_CmdSize(LONG* Value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SendData(LONGLONG ALBA, VARIANT_BOOL AJump, VARIANT_BOOL AError,
                   LONG ATickCount) override;
  HRESULT SetProfileItem(BSTR ACategory, BSTR AItemName, VARIANT AItemValue) override;
  HRESULT SendDataValue(LONGLONG ALBA, VARIANT_BOOL AJump, VARIANT_BOOL AError,
                        double APerformance) override;
  HRESULT get_Id(LONG* Value) override;

 private:
  const TChartPageRef FPage;
  const std::shared_ptr<TChartWindowLink> FLink;
  std::atomic<LONG> FHeldLocks{0};  // locks posted through this object and not yet undone
};

class TKsPerformanceChartSet : public ComObject<TKsPerformanceChartSet, IKsPerformanceChartSet> {
 public:
  ~TKsPerformanceChartSet() override;

  HRESULT Init(LONG_PTR AAppHandle, IPerformanceChartClient* AClient) override;
  HRESULT GetForm(LONG_PTR* Value) override;
  HRESULT NewChart(BSTR ACaption, BSTR ATestName, LONG AKind, LONGLONG ABegLBA, LONGLONG AEndLBA,
                   LONGLONG AMaxLBA, LONG ACmdSize, VARIANT_BOOL AReversed,
                   IKsPerformanceChart** Value) override;
  HRESULT Close() override;
  HRESULT CanClose(VARIANT_BOOL* Value) override;
  HRESULT ChartById(LONG AId, IKsPerformanceChart** Value) override;

 private:
  // The window's link; raises when GetForm has not made the window yet.
  std::shared_ptr<TChartWindowLink> Link() const;
  void CloseForm();

  HWND FAppHandle = nullptr;  // the host's application window
  ComPtr<IPerformanceChartClient> FClient;
  QPointer<TfrmPerfomanceChartSet> FForm;
  std::shared_ptr<TChartWindowLink> FLink;
};

// The creatable classes of this subsystem, for the tools server's class table.
std::vector<ComClassInfo> PerfChartClasses();
