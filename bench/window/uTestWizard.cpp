/*
 * Implements the test wizard's page order and its loop. NextWizardState walks operation, read,
 * write and cache test as far as the chosen operations reach. It then goes to the test mode page
 * (ExtScan) or the range page, then range or percent, errors and timing. PriorWizardState walks
 * the same chain backwards. CreateWizardPage makes each page with its help topic, and
 * RunTestWizard loads, runs and stores pages until the state turns negative.
 */
#include "bench/window/uTestWizard.h"

#include <algorithm>

#include "bench/engine/TestWalkers.h"
#include "bench/window/ufCMDCacheTest.h"
#include "bench/window/ufCMDErr.h"
#include "bench/window/ufCMDErrExt.h"
#include "bench/window/ufCMDOperation.h"
#include "bench/window/ufCMDPercent.h"
#include "bench/window/ufCMDRange.h"
#include "bench/window/ufCMDRead.h"
#include "bench/window/ufCMDTestMode.h"
#include "bench/window/ufCMDTimingW.h"
#include "bench/window/ufCMDWrite.h"
#include "common/ssDlgExt.h"
#include "platform/win32/Exceptions.h"

namespace {

bool Has(const TTestParams& params, BYTE kind) {
  // KindCount is clamped to 0..4, so a bad count never searches past the four kinds.
  const auto end = params.Kinds.begin() + std::clamp(params.KindCount, 0, 4);
  return std::find(params.Kinds.begin(), end, kind) != end;
}

// The range or the test mode, once the operations' own pages are done.
int RangeState(TTestParams& params, bool extScan) {
  if (extScan) return wsTestMode;
  // Without ExtScan there is no test mode page, so the range page is forced. This also sends Back
  // from the errors page to the range page.
  params.AreaMode = 0;
  return wsRange;
}

}  // namespace

int NextWizardState(int state, TTestParams& params, bool extScan) {
  switch (state) {
    case wsOperation:
      // The fallthroughs skip the pages of operations not chosen. With write and verify chosen,
      // Next from the operation page goes straight to the write page.
      if (Has(params, wkRead)) return wsRead;
      [[fallthrough]];
    case wsRead:
      if (Has(params, wkWrite)) return wsWrite;
      [[fallthrough]];
    case wsWrite:
      if (Has(params, wkCacheTest)) return wsCacheTest;
      return RangeState(params, extScan);
    // AreaMode 1 picks the percent page; any other value picks the range page.
    case wsTestMode: return params.AreaMode == 1 ? wsPercent : wsRange;
    case wsRange:
    case wsPercent: return wsErrors;
    case wsErrors: return wsTiming;
    case wsTiming: return kWizardFinished;
    case wsCacheTest:
      // With only the cache test chosen, the wizard finishes after the cache test page and never
      // reaches the range page.
      if (!Has(params, wkVerify) && !Has(params, wkRead) && !Has(params, wkWrite))
        return kWizardFinished;
      return RangeState(params, extScan);
  }
  // An unknown state ends the loop as cancelled.
  return kWizardCancelled;
}

int PriorWizardState(int state, const TTestParams& params, bool extScan) {
  switch (state) {
    case wsOperation: return kWizardCancelled;
    case wsRange:
    case wsPercent:
      if (extScan) return wsTestMode;
      // Without ExtScan the test mode page was never shown: back to the page before it.
      [[fallthrough]];
    case wsTestMode:
      // Mirrors the forward chain. Without ExtScan, with read and the cache test chosen, Back from
      // the range page goes to the cache test page.
      if (Has(params, wkCacheTest)) return wsCacheTest;
      [[fallthrough]];
    case wsCacheTest:
      if (Has(params, wkWrite)) return wsWrite;
      [[fallthrough]];
    case wsWrite: return Has(params, wkRead) ? wsRead : wsOperation;
    case wsRead: return wsOperation;
    // Goes back to whichever area page the record's AreaMode led to on the way in.
    case wsErrors: return params.AreaMode == 1 ? wsPercent : wsRange;
    case wsTiming: return wsErrors;
  }
  return kWizardCancelled;
}

std::unique_ptr<TfrmCMDBase> CreateWizardPage(int state, const TTestDialogHost& host, int step,
                                              QWidget* owner) {
  // Indexed by state, so the entries must stay in TWizardState order, 0 to 8.
  static constexpr struct {
    const char* Topic;
    const char* ExtTopic;
  } kTopics[] = {
      {"CMDOperation.htm", nullptr},   {"CMDTestMode.htm", nullptr}, {"CMDRange.htm", nullptr},
      {"CMDPercent.htm", nullptr},     {"CMDRead.htm", nullptr},     {"CMDWrite.htm", nullptr},
      {"CMDErr.htm", "CMDErrExt.htm"}, {"CMDTimingW.htm", nullptr},  {"CMDCacheTest.htm", nullptr}};
  // With no options at all, the wizard runs as without ExtScan.
  const bool extScan = host.Options && host.Options->ExtScan;
  std::unique_ptr<TfrmCMDBase> page;
  switch (state) {
    case wsOperation: page = std::make_unique<TfrmCMDOperation>(host, owner); break;
    case wsTestMode: page = std::make_unique<TfrmCMDTestMode>(host, owner); break;
    case wsRange: page = std::make_unique<TfrmCMDRange>(host, owner); break;
    case wsPercent: page = std::make_unique<TfrmCMDPercent>(host, owner); break;
    case wsRead: page = std::make_unique<TfrmCMDRead>(host, owner); break;
    case wsWrite: page = std::make_unique<TfrmCMDWrite>(host, owner); break;
    case wsErrors:
      if (extScan)
        page = std::make_unique<TfrmCMDErrExt>(host, owner);
      else
        page = std::make_unique<TfrmCMDErr>(host, owner);
      break;
    case wsTiming: page = std::make_unique<TfrmCMDTiming>(host, owner); break;
    case wsCacheTest: page = std::make_unique<TfrmCMDCacheTest>(host, owner); break;
    // Every state outside 0..8 throws here, so the kTopics lookup below stays within bounds.
    default: throw Exception("The test wizard has no page " + std::to_string(state));
  }
  const auto& topics = kTopics[state];
  // Only the errors page has a different topic under ExtScan.
  page->Setup(step, extScan && topics.ExtTopic ? topics.ExtTopic : topics.Topic);
  return page;
}

bool RunTestWizard(const TTestDialogHost& host, TTestParams& params, TLBAWalkParams& walk,
                   QWidget* owner) {
  const bool extScan = host.Options && host.Options->ExtScan;
  int state = wsOperation;
  // step numbers the pages as shown; it goes up on Next and down on Back and is passed to Setup.
  int step = 1;
  // The loop ends on kWizardFinished (-1) or kWizardCancelled (-2).
  while (state >= 0) {
    std::unique_ptr<TfrmCMDBase> page = CreateWizardPage(state, host, step, owner);
    // The page shows the record's current values, including those stored by earlier pages.
    page->Load(params, walk);
    switch (page->Execute()) {
      case TWizardResult::Next: try { page->Store(params, walk);
        } catch (const Exception& error) {
          // Only "Save as default" can fail: the value reached the record all the same.
          MessageDlgEx(error.Message(), mtError, MsgDlgBtn(mbOK), 0);
        }
        // Computed after Store, so the choices just made on this page steer the next step.
        state = NextWizardState(state, params, extScan);
        ++step;
        break;
      case TWizardResult::Back:
        state = PriorWizardState(state, params, extScan);
        --step;
        break;
      case TWizardResult::Cancel: return false;
    }
  }
  return state == kWizardFinished;
}
