/*
 * Builds the data behind one transfer-rate chart, apart from drawing it. SetInfo resets the model
 * from a test description, and until it sets a rate kind AddSample draws nothing. AddSample turns
 * consecutive (tick, LBA) samples into rates and hands them to AddPoint, which checks each point,
 * slides the visible LBA window and its scroll bar, and raises the value axis. FVisStart, FVisSize
 * and FScrollUnit are shared by every window and scroll computation: ScrollPosOf measures how far
 * past the window's end an LBA lies, in scroll units, and SetAxisRange refuses an axis that ends
 * before it starts. ShowLoaded replays stored points, and BuildTrend fits a curve through them.
 */
#include "tools/chart/uPerfChartModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "common/ssStrProcs.h"
#include "common/uCommonLang.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Exceptions.h"
#include "tools/chart/uTrendFit.h"

// Looks the text up by id in this module's own resources, so the chart texts come from its string
// table.
std::u16string LoadChartStringW(int id) { return LoadModuleStringW(OwnResourceModule, id); }

namespace {

// A window at least this wide (2 147 483 648 LBAs) makes one scroll unit 100 LBAs instead of 1;
// see SetInfo.
constexpr std::int64_t kLargeRange = std::int64_t{1} << 31;
// Upper bound of every scroll step set here; Step's lower bound is 1, and ResetView's is 10 or
// 1000.
constexpr std::int64_t kMaxStep = 32767;

// The grouped decimal text of a number, converted to UTF-16 for titles and hints.
std::u16string Grouped(std::int64_t value) { return Utf8ToWide(IntToGroupedStr(value)); }

// Fills each "%s" of `format` with the next argument; arguments left over are ignored, as the
// texts with and without the command size share one format.
std::u16string FormatTexts(const std::u16string& format,
                           std::initializer_list<std::u16string> args) {
  std::u16string result;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%s" beyond the last argument, or a lone "%" at the end, is copied as it stands: "%s: %s"
    // with {"A"} gives "A: %s".
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's' && next != args.end()) {
      result += *next++;
      // Skips the 's' of the placeholder just filled.
      ++i;
    } else {
      result += format[i];
    }
  }
  return result;
}

// Narrows a step to what the bar takes: 5 000 000 becomes 32767, and 0 or a negative value becomes
// 1.
std::int32_t Step(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 1, kMaxStep));
}

// True for 0 up to 2^48 - 1 inclusive.
bool IsDriveLBA(std::int64_t lba) { return 0 <= lba && lba <= kLargestDriveLBA; }

// A number of a file or a host as it came, whatever it is: "1e+300", "inf", "-5".
std::string NumberText(double value) {
  char text[32];
  // Up to 15 significant digits, so even 1e300 or "-inf" fits the 32-byte buffer.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

const std::string& DriveLBAs() {
  // Built once, on the first call, and shared by every refusal text after it.
  static const std::string text = "(0 - " + IntToGroupedStr(kLargestDriveLBA) + ")";
  return text;
}

}  // namespace

// Checks the first LBA, then the last, then the largest, and names only the first one that fails.
std::string DescriptionRefusal(const TStatDataInfo& info) {
  for (const auto& [name, lba] : {std::pair{"the test's first LBA", info.BegLBA},
                                  std::pair{"the test's last LBA", info.EndLBA},
                                  std::pair{"the drive's largest LBA", info.MaxLBA}})
    if (!IsDriveLBA(lba))
      return std::string(name) + ", " + IntToGroupedStr(lba) + ", lies outside every drive " +
             DriveLBAs();
  return {};
}

std::string PointRefusal(double x, double y) {
  // Written so that NaN fails each test.
  if (!(0 <= x && x <= static_cast<double>(kLargestDriveLBA)))
    return "LBA " + NumberText(x) + " lies outside every drive " + DriveLBAs();
  // The negated test also refuses NaN here, and a negative rate.
  if (!(0 <= y && y <= kFastestDriveRate))
    return "rate " + NumberText(y) + " lies outside what a drive can do (0 - " +
           IntToGroupedStr(static_cast<std::int64_t>(kFastestDriveRate)) + ")";
  return {};
}

// Every check comes before the first assignment, so a refused description leaves the old chart
// whole.
void TPerfChartModel::SetInfo(const TStatDataInfo& info) {
  if (const std::string refusal = DescriptionRefusal(info); !refusal.empty())
    throw Exception(refusal);
  // The width of the tested range, both ends included: BegLBA 100 and EndLBA 199 give 100.
  const std::int64_t visSize = info.EndLBA - info.BegLBA + 1;
  // SetAxisRange is called only to throw. BegLBA 10 and EndLBA 5 give a size of -4 and the range
  // 10 - 6, which it refuses.
  if (visSize < 0) SetAxisRange(info.BegLBA, info.EndLBA + 1);  // raises before anything changes
  FInfo = info;
  FKind = info.ProcessKind;
  FVisStart = info.BegLBA;
  FVisSize = visSize;
  // A window of 2^31 LBAs or more moves 100 LBAs per scroll position, so that positions fit the
  // 32-bit bar.
  FScrollUnit = FVisSize >= kLargeRange ? 100 : 1;
  FSeries.clear();
  FTrend.clear();
  // Zero marks "no previous sample": the next AddSample only records its tick and LBA.
  FLastTick = 0;
  FLineEnded = false;
  // The bottom axis starts out as the tested range, from its first LBA to one past its last.
  FBottomMin = static_cast<double>(FVisStart);
  FBottomMax = static_cast<double>(FVisStart + FVisSize);
  FScroll = TChartScroll{};
  FMaxValue = 0;
  // With no test name there is no title. A command size of zero or less picks the format without
  // the size; the other format gets the size as its fourth argument.
  if (info.TestName.empty())
    FTitle.clear();
  else if (info.CmdSize <= 0)
    FTitle = FormatTexts(LoadChartStringW(kTextTitle),
                         {info.TestName, Grouped(info.BegLBA), Grouped(info.EndLBA)});
  else
    FTitle = FormatTexts(
        LoadChartStringW(kTextTitleWithSize),
        {info.TestName, Grouped(info.BegLBA), Grouped(info.EndLBA), Grouped(info.CmdSize)});
  FReversed = info.Reversed;
}

// Kinds other than MB/s and LBA/s, including kChartKindNone, give an empty title.
std::u16string TPerfChartModel::UnitTitle() const {
  switch (FKind) {
    case kChartKindMBps: return LoadChartStringW(kTextMBps);
    case kChartKindLBAps: return LoadChartStringW(kTextLBAps);
    default: return {};
  }
}

void TPerfChartModel::AddSample(std::uint32_t tick, bool jump, bool error, std::int64_t lba) {
  // A dropped sample is not remembered either, so the next rate is measured from the last sample
  // that was accepted.
  if (FKind == kChartKindNone || !IsDriveLBA(lba)) return;
  try {
    // A rate needs a previous sample, an LBA that moved, and no jump in between; otherwise only
    // the new sample is remembered.
    if (FLastTick != 0 && lba != FLastLBA && !jump) {
      // The distance in LBAs, whichever way the test walks: from 1600 back to 1000 is 600.
      const double dLBA = static_cast<double>(lba > FLastLBA ? lba - FLastLBA : FLastLBA - lba);
      // Unsigned difference: a counter that wrapped between the two samples still counts forward.
      const double seconds = static_cast<std::uint32_t>(tick - FLastTick) / 1000.0;
      // Two samples with the same tick give no time to divide by. Nothing is drawn, but the sample
      // still becomes the previous one.
      if (seconds > 0) {
        // MB/s counts sectors times sector size in MiB: 2048 LBAs × 512 bytes = 1 MiB in 0.5 s
        // gives 2. LBA/s gives 2048 / 0.5 = 4096.
        const double value =
            FKind == kChartKindMBps ? FSectorSize * dLBA / 1024 / 1024 / seconds : dLBA / seconds;
        // The rate holds from the previous sample on: a line's first rate is drawn there too.
        if (FSeries.empty() || FLineEnded)
          AddPoint(error, static_cast<double>(FLastLBA), value, !FSeries.empty());
        AddPoint(error, static_cast<double>(lba), value);
        FLineEnded = false;
      }
    }
    FLastTick = tick;
    FLastLBA = lba;
    // A jump before any point has no line to end; the empty series already makes the next rate
    // start one.
    if (jump && !FSeries.empty()) FLineEnded = true;
  } catch (const std::exception&) {
    // A sample that cannot be drawn is dropped; a running test is never stopped by its chart.
  }
}

void TPerfChartModel::AddPoint(bool error, double x, double y, bool afterGap) {
  // A refused point raises before anything changes.
  if (const std::string refusal = PointRefusal(x, y); !refusal.empty()) throw Exception(refusal);
  // Only the chart's very first point may lie at LBA 0; later ones at 0 are left out.
  if (x == 0 && !FSeries.empty()) return;
  const auto lba = static_cast<std::int64_t>(std::trunc(x));
  if (!FReversed) {
    // Forward test, point past the window's end: the axis slides so the point becomes its right
    // edge. With VisStart 0, VisSize 1000 and x 1500, the axis becomes 500 - 1500 while FVisStart
    // stays 0, and Position = Max = 500, LargeChange = Step(5) = 5, SmallChange = Step(0) = 1.
    if (x - static_cast<double>(FVisStart) > static_cast<double>(FVisSize)) {
      SetAxisRange(static_cast<std::int64_t>(std::trunc(x - static_cast<double>(FVisSize))), lba);
      FScroll.Max = FScroll.Position = ScrollPosOf(x);
      FScroll.LargeChange = Step(FScroll.Position / 100);
      FScroll.SmallChange = Step(FScroll.Position / 1000);
    }
  } else if (lba < FVisStart || lba > FVisStart + FVisSize) {
    // Reversed test: a window that would pass the drive's largest LBA is pinned so that it ends
    // there. Otherwise it starts at the point.
    if (lba + FVisSize > FInfo.MaxLBA) {
      SetAxisRange(FInfo.MaxLBA - FVisSize, FInfo.MaxLBA);
      FVisStart = FInfo.MaxLBA - FVisSize;
    } else {
      SetAxisRange(lba, lba + FVisSize);
      FVisStart = lba;
    }
    // Here the bar spans the whole drive, and its steps are a hundredth and a thousandth of the
    // largest LBA.
    FScroll.Max = ScrollPosOf(static_cast<double>(FInfo.MaxLBA));
    FScroll.Position = ScrollPosOf(x);
    FScroll.LargeChange = Step(FInfo.MaxLBA / 100);
    FScroll.SmallChange = Step(FInfo.MaxLBA / 1000);
  }
  if (y > FMaxValue) {
    FMaxValue = y;
    FLeftMax = 1.1 * y;  // the value axis only grows, a tenth above the highest value
  }
  // Every accepted point is stored, and the side bar shows the latest rate.
  FSeries.push_back({x, y, error, afterGap});
  FHasBar = true;
  FBarValue = y;
}

void TPerfChartModel::ResetView() {
  // The position goes back to 0, and the bar's range covers the farthest point.
  SetAxisRange(FVisStart, FVisStart + FVisSize);
  FScroll.Position = 0;
  double largest = 0;
  for (const TChartPoint& p : FSeries) largest = std::max(largest, p.X);
  // When every point lies inside the window, there is nothing to scroll to and the bar is
  // disabled.
  if (largest <= static_cast<double>(FVisStart + FVisSize)) {
    FScroll.Max = 0;
    FScroll.Enabled = false;
  } else {
    FScroll.Max = ScrollPosOf(largest);
    FScroll.Enabled = true;
  }
  // The small step stays within 10..32767 and the large one within 1000..32767. With Max 0 they
  // are 10 and 1000; with Max 5 000 000 they are 5000 and 32767.
  FScroll.SmallChange = static_cast<std::int32_t>(
      std::max<std::int64_t>(std::min<std::int64_t>(FScroll.Max / 1000, kMaxStep), 10));
  FScroll.LargeChange = static_cast<std::int32_t>(
      std::max<std::int64_t>(std::min<std::int64_t>(FScroll.Max / 100, kMaxStep), 1000));
}

// The window starts at the test's first LBA, whatever it showed before.
void TPerfChartModel::SetRange(std::int64_t size) { ShowWindow(FInfo.BegLBA, size); }

// As wide as the tested range, both ends included.
void TPerfChartModel::RangeTest() { SetRange(FInfo.EndLBA - FInfo.BegLBA + 1); }

// The whole drive, from LBA 0 through its largest one.
void TPerfChartModel::RangeMax() { ShowWindow(0, FInfo.MaxLBA + 1); }

void TPerfChartModel::SetVisibleSize(std::int64_t size) { ShowWindow(FVisStart, size); }

void TPerfChartModel::ShowWindow(std::int64_t start, std::int64_t size) {
  if (size > kLargestDriveLBA + 1)
    throw Exception("A window of " + IntToGroupedStr(size) + " LBAs is wider than every drive (" +
                    IntToGroupedStr(kLargestDriveLBA + 1) + " LBAs at most)");
  // The old window is kept, because ResetView raises through SetAxisRange when the window ends
  // before it starts, for example with a negative size.
  const std::int64_t oldStart = FVisStart, oldSize = FVisSize;
  FVisStart = start;
  FVisSize = size;
  try {
    ResetView();
  } catch (...) {  // a window that cannot be shown leaves the old one
    FVisStart = oldStart;
    FVisSize = oldSize;
    throw;
  }
}

void TPerfChartModel::ScrollTo(std::int32_t position) {
  // VisStart 0, a scroll unit of 100 and position 50 give a start of 5000. The int32 position is
  // widened before the multiplication.
  const std::int64_t start = FVisStart + position * FScrollUnit;
  // A start below the axis's current minimum keeps the end at that minimum plus the window size.
  if (static_cast<double>(start) >= FBottomMin)
    SetAxisRange(start, start + FVisSize);
  else
    SetAxisRange(start,
                 static_cast<std::int64_t>(std::trunc(FBottomMin + static_cast<double>(FVisSize))));
  FScroll.Position = position;
}

void TPerfChartModel::ShowLoaded(const TStatDataInfo& info,
                                 const std::vector<TChartPoint>& points) {
  SetInfo(info);
  double largest = 0;
  for (const TChartPoint& p : points) {
    AddPoint(false, p.X, p.Y, p.AfterGap);
    largest = std::max(largest, p.X);
  }
  // The window then reaches from the first LBA to as many LBAs as the largest X. With no points
  // its size is 0, and the bar ends up disabled.
  FVisSize = std::llround(largest);
  ResetView();
}

void TPerfChartModel::BuildTrend(int order) {
  // FTrend is replaced only after Fit has succeeded, so a refused fit (too few points, or all at
  // one X) keeps the old trend.
  std::vector<double> x, y;
  x.reserve(FSeries.size());
  y.reserve(FSeries.size());
  for (const TChartPoint& p : FSeries) x.push_back(p.X), y.push_back(p.Y);
  const std::vector<double> c = TTrendFit::Fit(order, x, y);
  std::vector<TChartPoint> trend;
  trend.reserve(x.size());
  // One trend point per chart point, at the same LBA, never marked as an error and never after a
  // gap.
  for (double lba : x) trend.push_back({lba, TTrendFit::Value(c, lba), false});
  FTrend = std::move(trend);
}

void TPerfChartModel::SetAxisRange(std::int64_t min, std::int64_t max) {
  // The message gives the two bounds and, in parentheses, the bar's position and the scroll unit.
  if (min > max) {
    char counts[48];
    std::snprintf(counts, sizeof counts, " (%d/%lld)", FScroll.Position,
                  static_cast<long long>(FScrollUnit));
    throw Exception(IntToGroupedStr(min) + " - " + IntToGroupedStr(max) + counts);
  }
  FBottomMin = static_cast<double>(min);
  FBottomMax = static_cast<double>(max);
}

std::int32_t TPerfChartModel::ScrollPosOf(double x) const {
  // The distance past the window's end, in scroll units: VisStart 0, VisSize 1000, unit 1 and x
  // 1500 give 500. LBAs inside the window give 0 or less.
  const std::int64_t pos =
      (static_cast<std::int64_t>(std::trunc(x)) - FVisStart - FVisSize) / FScrollUnit;
  // A bar position is 32-bit: far ends of a large drive are held at its limits, not wrapped.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      pos, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::u16string TPerfChartModel::GroupedValue(double value, int decimals) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // The magnitude rounded to whole units of the last place: 1234.567 with 2 decimals gives 123457
  // units, a whole part of 1234 and a fraction of 57.
  const auto units = static_cast<std::int64_t>(std::llround(std::fabs(value) * scale));
  const auto whole = static_cast<std::int64_t>(static_cast<double>(units) / scale);
  // The minus sign is set only when something is left after rounding: -0.04 with one decimal gives
  // "0.0", not "-0.0".
  std::string text = (value < 0 && units != 0 ? "-" : "") + IntToGroupedStr(whole);
  if (decimals > 0) {
    std::string fraction =
        std::to_string(units - static_cast<std::int64_t>(static_cast<double>(whole) * scale));
    // Zeros are put back in front of the fraction: 1.05 gives 105 units, a fraction of 5, and
    // ".05".
    text += "." + std::string(decimals - fraction.size(), '0') + fraction;
  }
  return Utf8ToWide(text);
}

std::u16string TPerfChartModel::HintText(std::int64_t lba, double value) {
  // An LBA of 0 or less gives the value alone. Otherwise the LBA comes first, then "\n\r", then
  // the value with one decimal.
  if (lba <= 0) return GroupedValue(value, 1);
  return u"LBA: " + Grouped(lba) + u"\n\r" + GroupedValue(value, 1);
}
