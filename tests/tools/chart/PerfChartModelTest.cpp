/*
 * Checks the chart model on its own, without a window. The tests cover how it turns timed LBA
 * samples into rate points, how its value axis, LBA window and scroll bar follow the points, how
 * it refuses ranges and numbers no drive has while leaving its state unchanged, and its title,
 * hint, grouped number and trend outputs. RangeInfo builds the description that SetInfo takes, and
 * PointsOf feeds samples through AddSample and returns the resulting series.
 */
#include "tools/chart/uPerfChartModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "tests/support/FailureOf.h"

namespace {

// The drive's largest LBA defaults to 1 000 000, which is above every range these tests use unless
// one passes its own.
TStatDataInfo RangeInfo(BYTE kind, std::int64_t beg, std::int64_t end,
                        std::int64_t max = 1'000'000) {
  TStatDataInfo info;
  info.TestName = u"Verify";
  info.BegLBA = beg;
  info.EndLBA = end;
  info.MaxLBA = max;
  info.ProcessKind = kind;
  return info;
}

struct Sample {
  std::uint32_t tick;
  std::int64_t lba;
  bool jump = false;
  bool error = false;
};

// Each call uses a fresh model whose range is 0 to 999 999.
std::vector<TChartPoint> PointsOf(BYTE kind, std::initializer_list<Sample> samples) {
  TPerfChartModel model;
  model.SetInfo(RangeInfo(kind, 0, 999'999));
  for (const Sample& s : samples) model.AddSample(s.tick, s.jump, s.error, s.lba);
  return model.Series();
}

TEST(PerfChartModel, RatesFromConsecutiveSamples) {
  struct Case {
    const char* name;
    BYTE kind;
    std::initializer_list<Sample> samples;
    std::vector<TChartPoint> expected;
  };
  // Rates are LBAs moved over ticks elapsed: in the second case, 4096 LBAs over 2000 ticks gives
  // 2048 per second. A point's fourth field marks where a new line starts after a jump. It is
  // absent in the third case because no line existed before the jump.
  const Case cases[] = {
      {"first sample draws nothing, the second draws its rate at both LBAs",
       kChartKindMBps,
       {{1000, 0}, {2000, 2048}},
       {{0, 1.0}, {2048, 1.0}}},
      {"LBAs per second",
       kChartKindLBAps,
       {{1000, 0}, {3000, 4096}},
       {{0, 2048.0}, {4096, 2048.0}}},
      {"a jump is remembered and measured from",
       kChartKindLBAps,
       {{1000, 0}, {2000, 500'000, true}, {3000, 501'000}},
       {{500'000, 1000.0}, {501'000, 1000.0}}},
      {"after a jump the line starts anew at the jump's target, leaving the range skipped",
       kChartKindLBAps,
       {{1000, 0}, {2000, 1000}, {2100, 500'000, true}, {3100, 501'000}, {4100, 502'000}},
       {{0, 1000.0},
        {1000, 1000.0},
        {500'000, 1000.0, false, true},
        {501'000, 1000.0},
        {502'000, 1000.0}}},
      {"a jump that lands where nothing can be measured still ends the line",
       kChartKindLBAps,
       {{1000, 0}, {2000, 1000}, {2100, 9000, true}, {2100, 9500}, {3100, 10'500}},
       {{0, 1000.0}, {1000, 1000.0}, {9500, 1000.0, false, true}, {10'500, 1000.0}}},
      {"same tick draws nothing", kChartKindLBAps, {{1000, 0}, {1000, 2048}}, {}},
      {"same LBA draws nothing", kChartKindLBAps, {{1000, 100}, {2000, 100}}, {}},
      {"a wrapped tick counter still counts forward",
       kChartKindLBAps,
       {{0xFFFFFC18u, 0}, {1000, 4000}},
       {{0, 2000.0}, {4000, 2000.0}}},
      {"a reversed walk measures the distance",
       kChartKindLBAps,
       {{1000, 9000}, {2000, 8000}},
       {{9000, 1000.0}, {8000, 1000.0}}},
      {"an error sample marks its points",
       kChartKindLBAps,
       {{1000, 0}, {2000, 10, false, true}},
       {{0, 10.0, true}, {10, 10.0, true}}},
      {"no kind draws nothing", kChartKindNone, {{1000, 0}, {2000, 2048}}, {}},
  };
  // The case's name is streamed into the failure message, so a failing row can be identified.
  for (const Case& c : cases) EXPECT_EQ(PointsOf(c.kind, c.samples), c.expected) << c.name;
}

TEST(PerfChartModel, ValueAxisOnlyGrowsATenthAboveTheHighestValue) {
  TPerfChartModel model;
  model.SetInfo(RangeInfo(kChartKindMBps, 0, 999));
  model.AddPoint(false, 10, 100);
  model.AddPoint(false, 20, 50);
  // The highest value, 100, gives an axis of 110. The later, lower 50 does not shrink it.
  EXPECT_DOUBLE_EQ(model.LeftMax(), 110.0);
  EXPECT_DOUBLE_EQ(model.BarValue(), 50.0);  // the side bar shows the latest value
}

TEST(PerfChartModel, AForwardWindowKeepsItsWidthAndEndsAtTheNewestPoint) {
  TPerfChartModel model;
  model.SetInfo(RangeInfo(kChartKindMBps, 0, 999));
  EXPECT_EQ(model.BottomMin(), 0);
  // The range 0 to 999 is 1000 LBAs wide, so the window ends at 1000.
  EXPECT_EQ(model.BottomMax(), 1000);
  model.AddPoint(false, 1000, 5);  // still inside
  EXPECT_EQ(model.BottomMax(), 1000);
  model.AddPoint(false, 1500, 5);
  EXPECT_EQ(model.BottomMin(), 500);
  EXPECT_EQ(model.BottomMax(), 1500);
  // The scroll maximum is how far the window has moved from the range's start: 1500 minus 1000
  // gives 500.
  EXPECT_EQ(model.Scroll().Max, 500);
  EXPECT_EQ(model.Scroll().Position, 500);
  EXPECT_EQ(model.Scroll().LargeChange, 5);
  EXPECT_EQ(model.Scroll().SmallChange, 1);  // steps are at least 1

  model.ResetView();  // back to the tested range, the bar covering the points beyond it
  EXPECT_EQ(model.BottomMin(), 0);
  EXPECT_EQ(model.BottomMax(), 1000);
  EXPECT_TRUE(model.Scroll().Enabled);
  EXPECT_EQ(model.Scroll().Position, 0);
  EXPECT_EQ(model.Scroll().SmallChange, 10);
  EXPECT_EQ(model.Scroll().LargeChange, 1000);
  model.ScrollTo(200);
  EXPECT_EQ(model.BottomMin(), 200);
  EXPECT_EQ(model.BottomMax(), 1200);
}

TEST(PerfChartModel, AReversedWindowBeginsAtThePointAndStopsAtTheDriveEnd) {
  TStatDataInfo info = RangeInfo(kChartKindMBps, 0, 999, 10'000);
  info.Reversed = true;
  TPerfChartModel model;
  model.SetInfo(info);
  model.AddPoint(false, 5000, 1);
  EXPECT_EQ(model.VisStart(), 5000);
  EXPECT_EQ(model.BottomMax(), 6000);
  model.AddPoint(false, 9500, 1);
  // A window starting at 9500 would end at 10 500, past the drive's end at 10 000, so its start is
  // held back to 9000.
  EXPECT_EQ(model.VisStart(), 9000);
  EXPECT_EQ(model.BottomMin(), 9000);
  EXPECT_EQ(model.BottomMax(), 10'000);
  EXPECT_EQ(model.Scroll().Max, 0);
}

TEST(PerfChartModel, LargeRangesScrollInHundredsAndPositionsStayIn32Bits) {
  TStatDataInfo info =
      RangeInfo(kChartKindMBps, 0, (std::int64_t{1} << 31) - 1, std::int64_t{1} << 40);
  TPerfChartModel model;
  model.SetInfo(info);
  // The range 0 to 2^31 - 1 gives a scroll unit of 100.
  EXPECT_EQ(model.ScrollUnit(), 100);

  info = RangeInfo(kChartKindMBps, 0, 999, std::int64_t{1} << 40);
  info.Reversed = true;
  model.SetInfo(info);
  model.AddPoint(false, 5000, 1);
  EXPECT_EQ(model.Scroll().Max, INT32_MAX);  // held at the limit, not wrapped negative
}

TEST(PerfChartModel, AnInvertedAxisRangeIsRefused) {
  TPerfChartModel model;
  model.SetInfo(RangeInfo(kChartKindMBps, 0, 999));
  // The failure text shows the refused window. The model keeps the 1000-LBA window it had.
  EXPECT_EQ(FailureOf([&] { model.SetRange(-5); }), "0 - -5 (0/1)");
  EXPECT_EQ(model.VisSize(), 1000);  // the window stays as it was

  model.AddPoint(false, 10, 1);
  // The end, 100, lies before the start, 5000. The refused description leaves the earlier kind and
  // point in place.
  EXPECT_EQ(FailureOf([&] { model.SetInfo(RangeInfo(kChartKindLBAps, 5000, 100)); }),
            "5 000 - 101 (0/1)");
  EXPECT_EQ(model.Kind(), kChartKindMBps);  // the refused chart changed nothing
  EXPECT_EQ(model.Series().size(), 1u);
}

// What a host hands a chart (a test's description, samples, values, a window's size) is held to
// what a drive has: nothing the chart computes from it overflows (the asan build's UBSan stops
// the test at what would).
TEST(PerfChartModel, NumbersNoDriveHasAreRefusedAndNothingOverflows) {
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
  const std::string low = "-9 223 372 036 854 775 808,", high = "9 223 372 036 854 775 807,";
  const std::string drives = " lies outside every drive (0 - 281 474 976 710 655)";
  TPerfChartModel model;
  const TStatDataInfo shown = RangeInfo(kChartKindLBAps, 0, 999);
  model.SetInfo(shown);
  const struct {
    TStatDataInfo Info;
    std::string Refusal;
  } descriptions[] = {
      {RangeInfo(kChartKindLBAps, kLow, kHigh), "the test's first LBA, " + low + drives},
      {RangeInfo(kChartKindLBAps, 0, kHigh), "the test's last LBA, " + high + drives},
      {RangeInfo(kChartKindLBAps, 0, 10, kHigh), "the drive's largest LBA, " + high + drives},
      {RangeInfo(kChartKindLBAps, 0, 10, -1), "the drive's largest LBA, -1," + drives},
  };
  for (const auto& d : descriptions) {
    // Each refusal leaves the description that was shown before.
    EXPECT_EQ(FailureOf([&] { model.SetInfo(d.Info); }), d.Refusal);
    EXPECT_EQ(model.Info(), shown);
  }

  // Samples at LBAs no drive has are left out; the rate is measured between the others.
  const std::pair<std::uint32_t, std::int64_t> samples[] = {
      {1000, kHigh}, {2000, kLow}, {3000, 10}, {4000, kHigh}, {5000, 20}};
  for (const auto& [tick, lba] : samples) model.AddSample(tick, false, false, lba);
  // The two samples beyond every drive are skipped, so the rate is measured from 10 at tick 3000
  // to 20 at tick 5000: 10 LBAs over 2000 ticks gives 5 per second.
  EXPECT_EQ(model.Series(), (std::vector<TChartPoint>{{10, 5}, {20, 5}}));
  EXPECT_EQ(FailureOf([&] { model.AddPoint(false, 9.3e18, 1); }), "LBA 9.3e+18" + drives);
  EXPECT_EQ(FailureOf([&] { model.AddPoint(false, 5, -1); }),
            "rate -1 lies outside what a drive can do (0 - 1 000 000 000 000)");
  EXPECT_EQ(model.Series().size(), 2u);
  EXPECT_EQ(FailureOf([&] { model.SetVisibleSize(kHigh); }),
            "A window of 9 223 372 036 854 775 807 LBAs is wider than every drive "
            "(281 474 976 710 656 LBAs at most)");
  EXPECT_EQ(model.VisSize(), 1000);

  // The largest drive, walked either way: its windows and scroll positions stay within 64 bits.
  for (const bool reversed : {false, true}) {
    TStatDataInfo largest = RangeInfo(kChartKindLBAps, 0, kLargestDriveLBA, kLargestDriveLBA);
    largest.Reversed = reversed;
    model.SetInfo(largest);
    model.AddPoint(false, static_cast<double>(kLargestDriveLBA), kFastestDriveRate);
    model.AddPoint(false, 1, 0);
    model.RangeMax();
    EXPECT_EQ(model.VisSize(), kLargestDriveLBA + 1);
    model.SetVisibleSize(kLargestDriveLBA + 1);
    model.ScrollTo(std::numeric_limits<std::int32_t>::max());
    model.ScrollTo(std::numeric_limits<std::int32_t>::min());
    model.RangeTest();
    model.SetRange(1);
    model.ResetView();
    EXPECT_EQ(model.VisSize(), 1);
  }
}

TEST(PerfChartModel, TitleAndHint) {
  TPerfChartModel model;
  TStatDataInfo info = RangeInfo(kChartKindMBps, 0, 1'234'567);
  model.SetInfo(info);
  EXPECT_EQ(model.Title(), u"\"Verify\" from 0 to 1 234 567");
  info.CmdSize = 256;
  model.SetInfo(info);
  // The command size does not change the title.
  EXPECT_EQ(model.Title(), u"\"Verify\" from 0 to 1 234 567");
  info.TestName.clear();
  model.SetInfo(info);
  // With an empty test name, the title is empty as well.
  EXPECT_EQ(model.Title(), u"");
  EXPECT_EQ(model.UnitTitle(), u"MB/s");

  // Values are rounded to one decimal place and grouped in threes with spaces.
  EXPECT_EQ(TPerfChartModel::HintText(1'048'576, 87.46), u"LBA: 1 048 576\n\r87.5");
  // With LBA 0, the hint holds only the value.
  EXPECT_EQ(TPerfChartModel::HintText(0, 1234.04), u"1 234.0");
  EXPECT_EQ(TPerfChartModel::GroupedValue(-0.05, 2), u"-0.05");
}

TEST(PerfChartModel, TrendFollowsThePoints) {
  TPerfChartModel model;
  model.SetInfo(RangeInfo(kChartKindMBps, 0, 999));
  // The points are (100, 190), (200, 180) and (300, 170). They lie on a straight line, so the
  // trend passes through the last point exactly.
  for (double x : {100.0, 200.0, 300.0}) model.AddPoint(false, x, 200 - x / 10);
  model.BuildTrend(1);
  ASSERT_EQ(model.Trend().size(), 3u);
  EXPECT_NEAR(model.Trend()[2].Y, 170.0, 1e-9);
  EXPECT_EQ(model.Trend()[2].X, 300.0);
}

}  // namespace
