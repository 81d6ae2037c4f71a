// TfrPerformanceChart: the frame inside one chart page. It draws the page's TPerfChartModel
// (rate line, trend, side bar, scroll bar), owns the page's profile with the lock that guards
// it between threads, and saves and loads the page as a chart file.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/com/ComApi.h"
#include "tools/chart/uPerfChartModel.h"
#include "tools/foundation/uUnkeptText.h"
#include "typelibs/CollectionLib.h"

class QLabel;
class QScrollBar;
class TPerfChartCanvas;
class TPerfBarCanvas;

// A page's profile with the lock that guards it between the window's thread and a test's
// thread. Chart objects share it, so a write through a chart whose page was closed meanwhile
// lands in a profile nobody shows any more instead of freed memory.
struct TChartProfile {
  std::mutex Lock;
  ComPtr<IVBProfile> Profile;
};

class TfrPerformanceChart : public QFrame {
 public:
  // Creates the page's profile through the collection server.
  explicit TfrPerformanceChart(QWidget* parent = nullptr);
  ~TfrPerformanceChart() override;

  void SetInfo(const TStatDataInfo& info);
  void AddSample(std::uint32_t tick, bool jump, bool error, std::int64_t lba);
  void AddPoint(bool error, double x, double y, bool afterGap = false);
  // User commands on the window; an impossible axis range raises Exception.
  void ResetView();
  void SetRange(std::int64_t size);
  void RangeTest();
  void RangeMax();
  // Asks for the visible width in a dialog; a confirmed width is shown.
  void EditVisibleArea();
  void ShowBar(bool shown);
  void ApplySettings(const TChartSettings& settings);
  // Fits a trend of order 0, 1 or 2 while the wait box shows; raises when no trend fits.
  void BuildTrend(int order);
  void SaveToFile(const std::u16string& fileName);
  // What of the chart its file cannot keep.
  TUnkeptText UnkeptInFile() const;
  // A file that cannot be read raises and leaves the page as it was.
  void LoadFromFile(const std::u16string& fileName);
  // Shows a copy of the profile, taken under the lock, with the chart's description added.
  void ShowProfile();
  // Guard the profile: the test's thread writes it while holding the lock.
  void LockData() { FProfile->Lock.lock(); }
  void UnlockData() { FProfile->Lock.unlock(); }
  IVBProfile* Profile() const { return FProfile->Profile.Get(); }
  const std::shared_ptr<TChartProfile>& SharedProfile() const { return FProfile; }

  const TPerfChartModel& Model() const { return FModel; }
  const TChartSettings& Settings() const { return FSettings; }
  bool BarShown() const;

  // Raised at the end of SetInfo.
  std::function<void(TfrPerformanceChart* sender, const TStatDataInfo& info)> OnInfoChanged;

 private:
  // Shows the whole model; ShowPoints only what a new point changes.
  void ShowModel();
  void ShowPoints();
  void ChartSBChange(int position);

  TPerfChartModel FModel;
  TChartSettings FSettings;
  std::shared_ptr<TChartProfile> FProfile;
  bool FUpdating = false;  // the frame itself is moving the scroll bar
  TChartScroll FShownScroll;

  QLabel* pnTitle = nullptr;
  QWidget* StatPanel = nullptr;
  TPerfChartCanvas* Chart = nullptr;
  TPerfBarCanvas* chLeft = nullptr;
  QScrollBar* ChartSB = nullptr;
};
