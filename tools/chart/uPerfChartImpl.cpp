/*
 * A TKsPerformanceChartSet creates the chart window on its first GetForm and keeps the window's
 * link. NewChart and ChartById pass request structures to the window through that link and wrap
 * each page reference they get back in a new TKsPerformanceChartImpl. A chart object answers its
 * property reads from its own copy of the page description. It posts locks, unlocks and samples to
 * the window by page id, and it writes profile items directly under the page's shared profile
 * lock. Every method body runs inside SafeCall.
 */
#include "tools/chart/uPerfChartImpl.h"

#include "platform/com/Bstr.h"

namespace {

// Detach passes the new object's reference to the caller through `out`.
HRESULT Hand(const TChartPageRef& page, const std::shared_ptr<TChartWindowLink>& link,
             IKsPerformanceChart** out) {
  *out = MakeComObject<TKsPerformanceChartImpl>(page, link).Detach();
  return S_OK;
}

}  // namespace

// --- one chart ---

TKsPerformanceChartImpl::TKsPerformanceChartImpl(TChartPageRef page,
                                                 std::shared_ptr<TChartWindowLink> link)
    : FPage(std::move(page)), FLink(std::move(link)) {}

// All locks still counted are given back in a single message that carries their number.
TKsPerformanceChartImpl::~TKsPerformanceChartImpl() {
  // A client that failed between Lock and Unlock would leave the page closed to the user.
  if (const LONG held = FHeldLocks.load(); held > 0)
    FLink->PostPlain(WM_CHART_RELEASE_LOCKS, FPage.Id, held);
}

HRESULT TKsPerformanceChartImpl::get_Caption(BSTR* Value) {
  return SafeCall([&] { *Value = BStr(FPage.Caption).Detach(); });
}
HRESULT TKsPerformanceChartImpl::get_TestName(BSTR* Value) {
  return SafeCall([&] { *Value = BStr(FPage.Info.TestName).Detach(); });
}
// Any kind other than MB/s is reported as LBA per second.
HRESULT TKsPerformanceChartImpl::get_Kind(LONG* Value) {
  return SafeCall([&] {
    *Value = FPage.Info.ProcessKind == kChartKindMBps ? PFK_MGB_PER_SECOND : PFK_LBA_PER_SECOND;
  });
}
HRESULT TKsPerformanceChartImpl::get_BegLBA(LONGLONG* Value) {
  return SafeCall([&] { *Value = FPage.Info.BegLBA; });
}
HRESULT TKsPerformanceChartImpl::get_EndLBA(LONGLONG* Value) {
  return SafeCall([&] { *Value = FPage.Info.EndLBA; });
}
HRESULT TKsPerformanceChartImpl::get_MaxLBA(LONGLONG* Value) {
  return SafeCall([&] { *Value = FPage.Info.MaxLBA; });
}
HRESULT TKsPerformanceChartImpl::get_CmdSize(LONG* Value) {
  return SafeCall([&] { *Value = FPage.Info.CmdSize; });
}
HRESULT TKsPerformanceChartImpl::get_Id(LONG* Value) {
  return SafeCall([&] { *Value = FPage.Id; });
}

HRESULT TKsPerformanceChartImpl::Lock() {
  return SafeCall([&] {
    FLink->Post(FPage.Id, TPerfTransferData::kLock, 0, false, false, 0, 0);
    // The count rises only after Post returns, so a failed post adds no lock.
    ++FHeldLocks;
  });
}

HRESULT TKsPerformanceChartImpl::Unlock() {
  return SafeCall([&] {
    FLink->Post(FPage.Id, TPerfTransferData::kUnlock, 0, false, false, 0, 0);
    LONG held = FHeldLocks.load();
    // The loop decrements only while the count is positive, so an Unlock without a matching Lock
    // leaves it at 0. On failure, compare_exchange_weak reloads `held`, and the loop retries.
    while (held > 0 && !FHeldLocks.compare_exchange_weak(held, held - 1)) {
    }
  });
}

HRESULT TKsPerformanceChartImpl::SendData(LONGLONG ALBA, VARIANT_BOOL AJump, VARIANT_BOOL AError,
                                          LONG ATickCount) {
  return SafeCall([&] {
    // A negative tick count keeps its bit pattern as an unsigned 32-bit value.
    FLink->Post(FPage.Id, TPerfTransferData::kSample, ALBA, AJump != 0, AError != 0,
                static_cast<std::uint32_t>(ATickCount), 0);
  });
}

HRESULT TKsPerformanceChartImpl::SendDataValue(LONGLONG ALBA, VARIANT_BOOL AJump,
                                               VARIANT_BOOL AError, double APerformance) {
  return SafeCall([&] {
    // The rate travels in the last argument, with a tick of 0.
    FLink->Post(FPage.Id, TPerfTransferData::kValue, ALBA, AJump != 0, AError != 0, 0,
                APerformance);
  });
}

HRESULT TKsPerformanceChartImpl::SetProfileItem(BSTR ACategory, BSTR AItemName,
                                                VARIANT AItemValue) {
  return SafeCall([&] {
    // The write goes straight into the shared profile under its lock, not through the window's
    // queue.
    std::lock_guard lock(FPage.Profile->Lock);
    ComPtr<IVBTable> category;
    OleCheck(FPage.Profile->Profile->get_Categorirs(ACategory, &category));
    OleCheck(category->SetEntry(AItemName, AItemValue));
  });
}

// --- the chart set ---

TKsPerformanceChartSet::~TKsPerformanceChartSet() { CloseForm(); }

// No window is made here. GetForm hands FClient to the window when it creates it, so Init must
// come first for the window to get the client.
HRESULT TKsPerformanceChartSet::Init(LONG_PTR AAppHandle, IPerformanceChartClient* AClient) {
  return SafeCall([&] {
    FAppHandle = reinterpret_cast<HWND>(AAppHandle);
    FClient = ComPtr<IPerformanceChartClient>(AClient);
  });
}

HRESULT TKsPerformanceChartSet::GetForm(LONG_PTR* Value) {
  return SafeCall([&] {
    // The window is created once; later calls return the same handle.
    if (!FForm) {
      auto* form = new TfrmPerfomanceChartSet;
      FForm = form;
      FLink = form->Link();
      form->SetClient(FClient);
    }
    *Value = reinterpret_cast<LONG_PTR>(FForm->Handle());
  });
}

std::shared_ptr<TChartWindowLink> TKsPerformanceChartSet::Link() const {
  if (!FLink) throw Exception("The chart window has not been created (GetForm)");
  return FLink;
}

HRESULT TKsPerformanceChartSet::NewChart(BSTR ACaption, BSTR ATestName, LONG AKind,
                                         LONGLONG ABegLBA, LONGLONG AEndLBA, LONGLONG AMaxLBA,
                                         LONG ACmdSize, VARIANT_BOOL AReversed,
                                         IKsPerformanceChart** Value) {
  // The out pointer is cleared before anything can fail, so every error leaves it null.
  if (Value) *Value = nullptr;
  return SafeCall([&] {
    const std::shared_ptr<TChartWindowLink> link = Link();
    TNewChartMethodData request;
    request.Data.Caption = std::u16string(BstrView(ACaption));
    TStatDataInfo& info = request.Data.Info;
    info.TestName = std::u16string(BstrView(ATestName));
    info.BegLBA = ABegLBA;
    info.EndLBA = AEndLBA;
    info.MaxLBA = AMaxLBA;
    info.CmdSize = ACmdSize;
    // Any kind other than LBA/s becomes MB/s, the reverse of get_Kind's mapping.
    info.ProcessKind = AKind == PFK_LBA_PER_SECOND ? kChartKindLBAps : kChartKindMBps;
    info.Reversed = AReversed != 0;
    link->Send(WM_CHART_CREATE, &request);
    // The window fills in Result on success and Error otherwise.
    if (!request.Result) throw Exception("The chart page was not created: " + request.Error);
    Hand(*request.Result, link, Value);
  });
}

HRESULT TKsPerformanceChartSet::ChartById(LONG AId, IKsPerformanceChart** Value) {
  if (Value) *Value = nullptr;
  return SafeCall([&] {
    const std::shared_ptr<TChartWindowLink> link = Link();
    TChartByIdData request;
    request.Id = AId;
    link->Send(WM_CHART_FIND, &request);
    // An unknown id leaves *Value null and returns without an error.
    if (request.Result) Hand(*request.Result, link, Value);
  });
}

HRESULT TKsPerformanceChartSet::CanClose(VARIANT_BOOL* Value) {
  return SafeCall([&] {
    // Link is called only so that a missing window raises. After the window has gone, FForm is
    // null and counts as all unlocked.
    Link();
    *Value = !FForm || FForm->AllUnlocked() ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT TKsPerformanceChartSet::Close() {
  return SafeCall([&] { CloseForm(); });
}

void TKsPerformanceChartSet::CloseForm() {
  // The link is dropped first, so Link raises for any later call on this set.
  if (FLink) FLink->Detach();
  FLink.reset();
  // The window frees itself once its close is through: Close may come from a handler of its own.
  if (FForm) FForm->close();
  FForm.clear();
}

std::vector<ComClassInfo> PerfChartClasses() {
  // This subsystem registers a single creatable class.
  return {{CLASS_KsPerformanceChartSet, kKsPerformanceChartSetProgId,
           "KsPerformanceChartSet Object",
           [] { return ComPtr<IUnknown>(MakeComObject<TKsPerformanceChartSet>()->Identity()); }}};
}
