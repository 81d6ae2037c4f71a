// The transfer-rate chart of the tools server: IKsPerformanceChartSet (class
// KsPerformanceChartSet), the chart window a host embeds; IKsPerformanceChart, one chart page
// that a test's thread feeds; and IPerformanceChartClient, which the host implements.
#pragma once

#include "platform/com/ComApi.h"
#include "platform/com/Dispatch.h"

// The rate kind a chart draws.
enum TPFProcessKind : LONG { PFK_LBA_PER_SECOND = 0, PFK_MGB_PER_SECOND = 1 };

inline constexpr CLSID CLASS_KsPerformanceChartSet =
    MakeGuid("{D5E59683-DF17-476D-A215-1F4307C83367}");
inline constexpr const char* kKsPerformanceChartSetProgId = "KsHDDTools.KsPerformanceChartSet";

struct IPerformanceChartClient : IDispatch {
  // Asked to close the chart window, which the host then no longer shows.
  virtual HRESULT Close() = 0;
  // An IKsProfileItem whose data folder starts the chart file dialogs.
  virtual HRESULT get_Profile(IDispatch** Value) = 0;
  // An IPrefstoreObject that keeps the window's display settings.
  virtual HRESULT get_Prefstore(IDispatch** Value) = 0;
  // The window's state changed: page changed, added or removed, a lock count crossed zero.
  virtual HRESULT ChartsStateUpdated() = 0;
  // Whether the close command may be enabled while no page is open.
  virtual HRESULT get_SetCanBeClosed(VARIANT_BOOL* Value) = 0;
};
COM_INTERFACE(IPerformanceChartClient, IDispatch, "{0070D8AB-139A-449C-8CF6-B743EC650680}")
DISPATCH_TABLE(IPerformanceChartClient,
               DISP_METHOD_NORESULT(Close, 1) DISP_GET(Profile, 2) DISP_GET(Prefstore, 3)
                   DISP_METHOD_NORESULT(ChartsStateUpdated, 4) DISP_GET(SetCanBeClosed, 5))

struct IKsPerformanceChart : IDispatch {
  virtual HRESULT get_Caption(BSTR* Value) = 0;
  virtual HRESULT get_TestName(BSTR* Value) = 0;
  virtual HRESULT get_Kind(LONG* Value) = 0;
  virtual HRESULT get_BegLBA(LONGLONG* Value) = 0;
  virtual HRESULT get_EndLBA(LONGLONG* Value) = 0;
  virtual HRESULT get_MaxLBA(LONGLONG* Value) = 0;
  virtual HRESULT get_CmdSize(LONG* Value) = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT SendData(LONGLONG ALBA, VARIANT_BOOL AJump, VARIANT_BOOL AError,
                           LONG ATickCount) = 0;
  virtual HRESULT SetProfileItem(BSTR ACategory, BSTR AItemName, VARIANT AItemValue) = 0;
  virtual HRESULT SendDataValue(LONGLONG ALBA, VARIANT_BOOL AJump, VARIANT_BOOL AError,
                                double APerformance) = 0;
  virtual HRESULT get_Id(LONG* Value) = 0;
};
COM_INTERFACE(IKsPerformanceChart, IDispatch, "{046F10E3-E128-4EEA-AB50-9B99FACB94A7}")
DISPATCH_TABLE(IKsPerformanceChart,
               DISP_GET(Caption, 1) DISP_GET(TestName, 2) DISP_GET(Kind, 3) DISP_GET(BegLBA, 4)
                   DISP_GET(EndLBA, 5) DISP_GET(MaxLBA, 6) DISP_GET(CmdSize, 7)
                       DISP_METHOD_NORESULT(Lock, 8) DISP_METHOD_NORESULT(Unlock, 9)
                           DISP_METHOD_NORESULT(SendData, 10)
                               DISP_METHOD_NORESULT(SetProfileItem, 12)
                                   DISP_METHOD_NORESULT(SendDataValue, 11) DISP_GET(Id, 13))

struct IKsPerformanceChartSet : IDispatch {
  // AAppHandle: the host's application window, at pointer width.
  virtual HRESULT Init(LONG_PTR AAppHandle, IPerformanceChartClient* AClient) = 0;
  // The chart window's handle, at pointer width: the host finds the widget through it
  // (WindowObject) and re-parents it into a tab of its own.
  virtual HRESULT GetForm(LONG_PTR* Value) = 0;
  virtual HRESULT NewChart(BSTR ACaption, BSTR ATestName, LONG AKind, LONGLONG ABegLBA,
                           LONGLONG AEndLBA, LONGLONG AMaxLBA, LONG ACmdSize,
                           VARIANT_BOOL AReversed, IKsPerformanceChart** Value) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT CanClose(VARIANT_BOOL* Value) = 0;
  virtual HRESULT ChartById(LONG AId, IKsPerformanceChart** Value) = 0;
};
COM_INTERFACE(IKsPerformanceChartSet, IDispatch, "{64BDE8C9-7EA8-4B41-B757-2C98223FC5F4}")
DISPATCH_TABLE(IKsPerformanceChartSet, DISP_METHOD_NORESULT(Init, 1) DISP_METHOD(GetForm, 2)
                                           DISP_METHOD(NewChart, 4) DISP_METHOD_NORESULT(Close, 3)
                                               DISP_METHOD(CanClose, 5) DISP_METHOD(ChartById, 6))

struct CoKsPerformanceChartSet {
  static ComPtr<IKsPerformanceChartSet> Create() {
    return CreateComObjectAs<IKsPerformanceChartSet>(CLASS_KsPerformanceChartSet,
                                                     "libKsHDDTools.so");
  }
};
