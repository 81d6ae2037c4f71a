// TPerfChartModel: what one chart page computes, apart from drawing it: the rate points made
// from a test's samples, the visible window of the LBA axis and the scroll bar that moves it,
// the value axis, the side bar's value and the trend. Owns its points; the frame draws them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/chart/uPerfChartTypes.h"

struct TChartPoint {
  double X = 0;  // LBA
  double Y = 0;  // rate
  bool Error = false;
  // Nothing was measured between the point before and this one (the test jumped, or went on
  // after an interruption): no line joins them.
  bool AfterGap = false;
  friend bool operator==(const TChartPoint&, const TChartPoint&) = default;
};

// The scroll bar under the chart; positions and steps as the bar takes them.
struct TChartScroll {
  std::int32_t Max = 0;
  std::int32_t Position = 0;
  std::int32_t SmallChange = 1;
  std::int32_t LargeChange = 1;
  bool Enabled = false;
  friend bool operator==(const TChartScroll&, const TChartScroll&) = default;
};

// The largest LBA of a drive, as charts take it: ATA's LBAs have 48 bits, and SCSI's 64-bit ones
// address no drive beyond them (2^48 sectors are 128 PiB). Sums of a few LBAs stay well inside
// 64 bits, so no window or scroll position a chart computes can overflow.
inline constexpr std::int64_t kLargestDriveLBA = (std::int64_t{1} << 48) - 1;
// The fastest rate a chart takes, in MB/s or LBA/s: beyond any drive, and far from where the
// value axis's texts would lose their digits.
inline constexpr double kFastestDriveRate = 1e12;

// Why no drive can have the LBAs of this description ("the test's first LBA, -5, lies outside
// every drive ..."); empty when a drive can. The order of the first and last LBA is not looked at.
std::string DescriptionRefusal(const TStatDataInfo& info);
// Why no drive can have this point (LBA x, rate y); empty when a drive can.
std::string PointRefusal(double x, double y);

class TPerfChartModel {
 public:
  static constexpr std::uint32_t kDefaultSectorSize = 512;

  // Starts a new chart: forgets all points and shows the tested range. Raises, changing nothing,
  // for a description no drive can have (DescriptionRefusal) or a range that ends before it
  // begins.
  void SetInfo(const TStatDataInfo& info);
  // One sample of a running test. Rates are measured between consecutive samples; a jump, an
  // unchanged LBA or no time between them draws nothing. The rate measured after a jump is
  // drawn from the jump's target on, apart from the line before it. An LBA no drive has is
  // left out. Never raises.
  void AddSample(std::uint32_t tick, bool jump, bool error, std::int64_t lba);
  // Draws one point and moves the window to keep it in sight; raises for a point no drive can
  // have (PointRefusal).
  void AddPoint(bool error, double x, double y, bool afterGap = false);
  // Shows VisStart..VisStart+VisSize and sets the scroll bar to cover all points.
  void ResetView();
  void SetRange(std::int64_t size);
  void RangeTest();
  void RangeMax();
  // The visible window keeps its start and becomes `size` LBAs wide; a window wider than the
  // largest drive is refused.
  void SetVisibleSize(std::int64_t size);
  // The user moved the scroll bar.
  void ScrollTo(std::int32_t position);
  // Shows a chart read from a file: a new chart with its points, the window as wide as the
  // largest LBA among them.
  void ShowLoaded(const TStatDataInfo& info, const std::vector<TChartPoint>& points);
  // Replaces the trend with the least-squares curve of `order` through the points.
  void BuildTrend(int order);

  const TStatDataInfo& Info() const { return FInfo; }
  BYTE Kind() const { return FKind; }
  const std::vector<TChartPoint>& Series() const { return FSeries; }
  const std::vector<TChartPoint>& Trend() const { return FTrend; }
  bool HasBar() const { return FHasBar; }
  double BarValue() const { return FBarValue; }
  double MaxValue() const { return FMaxValue; }
  double LeftMax() const { return FLeftMax; }
  double BottomMin() const { return FBottomMin; }
  double BottomMax() const { return FBottomMax; }
  std::int64_t VisStart() const { return FVisStart; }
  std::int64_t VisSize() const { return FVisSize; }
  std::int64_t ScrollUnit() const { return FScrollUnit; }
  const TChartScroll& Scroll() const { return FScroll; }
  // The description line above the chart; empty without a test name.
  const std::u16string& Title() const { return FTitle; }
  // The value axis title: "MB/s", "LBA/s" or none.
  std::u16string UnitTitle() const;

  // A value with its whole part in groups of three and `decimals` places: "1 234.50".
  static std::u16string GroupedValue(double value, int decimals);
  // The hint over the chart for an LBA and a value under the pointer.
  static std::u16string HintText(std::int64_t lba, double value);

 private:
  void SetAxisRange(std::int64_t min, std::int64_t max);
  void ShowWindow(std::int64_t start, std::int64_t size);
  std::int32_t ScrollPosOf(double x) const;

  TStatDataInfo FInfo;
  BYTE FKind = kChartKindNone;
  std::uint32_t FSectorSize = kDefaultSectorSize;
  std::uint32_t FLastTick = 0;  // 0: no previous sample
  std::int64_t FLastLBA = 0;
  bool FLineEnded = false;  // a jump came since the last point: the next one starts a line
  std::int64_t FVisStart = 0;
  std::int64_t FVisSize = 0;
  std::int64_t FScrollUnit = 1;
  double FMaxValue = 0;
  double FLeftMax = 0;
  double FBottomMin = 0;
  double FBottomMax = 0;
  bool FReversed = false;
  std::vector<TChartPoint> FSeries;
  std::vector<TChartPoint> FTrend;
  bool FHasBar = false;
  double FBarValue = 0;
  TChartScroll FScroll;
  std::u16string FTitle;
};

// Texts of the chart frame and the chart window in the tools server's own string table.
enum : int {
  kTextVisualizationParameters = 60000,
  kTextWindowColor = 60001,
  kTextChartColor = 60002,
  kTextTrendColor = 60003,
  kTextAxes = 60004,
  kTextGraphThickness = 60005,
  kTextCancel = 60006,
  kTextVisibleAreaSize = 60007,
  kTextMaxLBAOfTheHDD = 60008,
  kTextTitleWithSize = 60009,
  kTextTitle = 60010,
  kTextVisibleArea = 60011,
  kTextTrendBuilding = 60012,
  kTextMBps = 60013,
  kTextLBAps = 60014,
};
std::u16string LoadChartStringW(int id);
