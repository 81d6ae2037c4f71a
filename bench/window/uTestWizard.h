// The test wizard: a chain of modal pages, one at a time, that fills the test record step by
// step. Which page follows which depends on the operations chosen, the test mode and the
// ExtScan option.
#pragma once

#include <functional>
#include <memory>

#include "bench/window/ufCMDBase.h"

// The pages by state.
enum TWizardState : int {
  wsOperation = 0,
  wsTestMode = 1,
  wsRange = 2,
  wsPercent = 3,
  wsRead = 4,
  wsWrite = 5,
  wsErrors = 6,
  wsTiming = 7,
  wsCacheTest = 8,
};
// Where the wizard goes: a state, or the end.
inline constexpr int kWizardFinished = -1;
inline constexpr int kWizardCancelled = -2;

// The state after leaving `state` with Next or Back, for the record as the pages left it.
// Without ExtScan the way to the range page sets the record's AreaMode to 0.
int NextWizardState(int state, TTestParams& params, bool extScan);
int PriorWizardState(int state, const TTestParams& params, bool extScan);

// Makes the page of a state, set up for its step.
std::unique_ptr<TfrmCMDBase> CreateWizardPage(int state, const TTestDialogHost& host, int step,
                                              QWidget* owner);

// Runs the wizard on the record and the walk's error handling; true when the user finished the
// last page, false when the wizard was cancelled (what the pages stored stays stored).
bool RunTestWizard(const TTestDialogHost& host, TTestParams& params, TLBAWalkParams& walk,
                   QWidget* owner = nullptr);
