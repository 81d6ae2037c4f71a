/*
 * Tests the performance-chart page: saving and loading chart files with their description, points
 * and profile, refusing damaged or impossible files while leaving the page unchanged, moving the
 * visible window with the scroll bar, and drawing a sample run to a screenshot. Each test gets its
 * own temporary folder from the fixture, named from the process id and the test name; the
 * constructor creates it and the destructor removes it with every file written there. Global
 * environments create the Qt application and register the servers before the first test, and the
 * other test files in this program use them as well.
 */
#include "tools/chart/frPerformanceChart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <unistd.h>

#include "platform/com/Bstr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tests/support/ArborBytes.h"
#include "tests/support/FailureOf.h"
#include "tests/support/QtApplicationEnvironment.h"
#include "tests/support/RegisteredServers.h"
#include "tests/support/Screenshot.h"
#include "typelibs/ArborLib.h"

namespace {

// Added during static initialisation so gtest sets up the application before any test runs; gtest
// owns the environment, and the pointer is kept only so that the call is made.
[[maybe_unused]] ::testing::Environment* const gApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment<QApplication>("charttests"));
// Registered once for the whole test program, so the storage and profile objects that tests in
// every file create come from these libraries.
[[maybe_unused]] ::testing::Environment* const gServers =
    ::testing::AddGlobalTestEnvironment(new RegisteredServers{"libArbor.so", "libCollection.so"});

// Fixture giving each test a private folder; tests compare against a fresh Info() to prove that a
// failed load changed nothing.
class PerformanceChart : public ::testing::Test {
 protected:
  // FFolder is already set here, because member initialisers run before the constructor body;
  // create_directories does not fail when the folder exists.
  PerformanceChart() { std::filesystem::create_directories(FFolder); }
  // remove_all deletes the folder together with every chart file the test wrote into it.
  ~PerformanceChart() override { std::filesystem::remove_all(FFolder); }

  // The chart's load and save take UTF-16 paths, so names are joined to the folder and converted
  // here.
  std::u16string File(const char* name) const { return (FFolder / name).u16string(); }

  // Returned by value, so each test can change its own copy and still compare with the untouched
  // original.
  static TStatDataInfo Info() {
    TStatDataInfo info;
    info.TestName = u"Read";
    info.BegLBA = 0x1'0000'0000;  // both halves of a 64-bit LBA in the file
    info.EndLBA = 0x1'0000'2000;
    info.MaxLBA = 0;  // as files without the drive's size have it
    info.CmdSize = 256;
    info.ProcessKind = kChartKindMBps;
    return info;
  }

  // The Model entry of the Drive category is the marker the tests use to see whether a load
  // replaced the profile or kept it.
  static void SetProfileEntry(IVBProfile* profile, const char16_t* value) {
    ComPtr<IVBTable> drive;
    OleCheck(profile->get_Categorirs(BStr(u"Drive"), &drive));
    OleCheck(drive->SetEntry(BStr(u"Model"), OleVariant(value)));
  }
  // Reads the marker back as a wide string, so it compares directly with the u"..." literals.
  static std::u16string ProfileEntry(IVBProfile* profile) {
    ComPtr<IVBTable> drive;
    OleCheck(profile->get_Categorirs(BStr(u"Drive"), &drive));
    OleVariant value;
    OleCheck(drive->get_Items(BStr(u"Model"), value.Out()));
    return value.ToWide();
  }

  // Including the pid keeps concurrent runs of this program apart, and including the test name
  // keeps tests apart, e.g. "chart-4711-ScrollBarMovesTheWindow"; current_test_info is already
  // valid while the fixture is being constructed.
  std::filesystem::path FFolder = std::filesystem::temp_directory_path() /
                                  ("chart-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

// The X values are not ascending, so the round trip also shows that the file keeps insertion order
// rather than sorting. Only the last point sets its two flags.
const std::vector<TChartPoint> kPoints = {
    {0x1'0000'0000, 31.5}, {0x1'0000'1000, 42.25}, {0x1'0000'0800, 12.0, false, true}};

TEST_F(PerformanceChart, FileKeepsPointsInOrderDescriptionAndProfile) {
  TfrPerformanceChart saved;
  saved.SetInfo(Info());
  // AddPoint takes the Error flag first, before X, Y and AfterGap, which is not the order of the
  // point's fields.
  for (const TChartPoint& p : kPoints) saved.AddPoint(p.Error, p.X, p.Y, p.AfterGap);
  SetProfileEntry(saved.Profile(), u"Disk One");
  saved.SaveToFile(File("run.csd"));

  TfrPerformanceChart loaded;
  std::optional<TStatDataInfo> announced;
  // The callback captures the description announced during the load, so the test can check that
  // the load announces exactly what it stored.
  loaded.OnInfoChanged = [&](TfrPerformanceChart*, const TStatDataInfo& info) { announced = info; };
  loaded.LoadFromFile(File("run.csd"));

  TStatDataInfo expected = Info();
  expected.MaxLBA = expected.EndLBA;  // no drive size in the file: the tested range ends it
  EXPECT_EQ(loaded.Model().Info(), expected);
  // Comparing the optional with a plain value also fails if the callback never ran.
  EXPECT_EQ(announced, expected);
  // Exact equality, flags included, in the order the points were added.
  EXPECT_EQ(loaded.Model().Series(), kPoints);
  EXPECT_EQ(ProfileEntry(loaded.Profile()), u"Disk One");
  EXPECT_EQ(loaded.Model().VisSize(), 0x1'0000'1000);  // as wide as the largest LBA
}

// Points are written as two numbers, as before there were gaps; a point after a gap carries a
// third: a reader that takes the first two of each point, as readers did before, reads every
// point.
TEST_F(PerformanceChart, APointAfterAGapAddsANumberThatTwoNumberReadersPassOver) {
  TfrPerformanceChart saved;
  saved.SetInfo(Info());
  for (const TChartPoint& p : kPoints) saved.AddPoint(p.Error, p.X, p.Y, p.AfterGap);
  saved.SaveToFile(File("gap.csd"));

  // The saved file is read with the storage object directly, as a reader unaware of gaps would
  // read it, bypassing the chart's own loader.
  ComPtr<IArborData> doc = CoArborData::Create();
  OleCheck(doc->LoadFromFile(BStr(File("gap.csd"))));
  OleVariant values;
  OleCheck(doc->GetValue(BStr(u"Data"), BStr(u"Values"), OleVariant(LONG(0)), values.Out()));
  // One entry per point in kPoints.
  ASSERT_EQ(values.ArrayHighBound() - values.ArrayLowBound() + 1, 3);
  for (std::size_t i = 0; i < kPoints.size(); ++i) {
    // Indices are offset from the low bound because a safe array need not start at 0.
    const OleVariant point = values.ArrayGet(values.ArrayLowBound() + static_cast<LONG>(i));
    const LONG first = point.ArrayLowBound();
    // The AfterGap point carries the extra third number; the others stay at two.
    EXPECT_EQ(point.ArrayHighBound() - first + 1, kPoints[i].AfterGap ? 3 : 2);
    // Exact double comparison holds here because every X and Y in kPoints (0x1'0000'0000, 31.5,
    // 42.25, 12.0 and the others) is exactly representable.
    EXPECT_EQ(point.ArrayGet(first).ToDouble(), kPoints[i].X);
    EXPECT_EQ(point.ArrayGet(first + 1).ToDouble(), kPoints[i].Y);
  }
}

// Three kinds of damage, each loaded into a page that already holds data: unreadable bytes, a
// packed size that is too large, and a well-formed tree with a bad point.
TEST_F(PerformanceChart, ADamagedFileLeavesThePageAsItWas) {
  // Plain text is not a storage tree at all, so the test only requires that some failure is
  // raised, not a particular message.
  std::ofstream(FFolder / "garbage.csd") << "not a tree";
  // 17 kB that claim to unpack to 17 MB, more than a chart holds.
  const std::vector<std::uint8_t> huge = TArborBytes::PackedClaiming(17 << 20);
  std::ofstream(FFolder / "huge.csd", std::ios::binary)
      .write(reinterpret_cast<const char*>(huge.data()), static_cast<std::streamsize>(huge.size()));
  ComPtr<IArborData> doc = CoArborData::Create();
  // A valid tree whose Values array holds a proper pair first and a string second, so the loader
  // must name point 1 as damaged.
  OleCheck(
      doc->SetValue(BStr(u"Data"), BStr(u"Values"),
                    OleVariant::ArrayOf({OleVariant::ArrayOf({OleVariant(1.0), OleVariant(2.0)}),
                                         OleVariant(u"x")})));
  OleCheck(doc->SaveToFile(BStr(File("badpoint.csd")), VARIANT_TRUE));

  // The page gets its own description, point and profile marker, and each failed load below must
  // leave all three untouched.
  TfrPerformanceChart page;
  page.SetInfo(Info());
  page.AddPoint(false, 0x1'0000'0010, 7);
  SetProfileEntry(page.Profile(), u"Kept");

  // FailureOf returns "(no failure)" when the call completes normally, so inequality means the
  // load raised something.
  EXPECT_NE(FailureOf([&] { page.LoadFromFile(File("garbage.csd")); }), "(no failure)");
  // 17 << 20 is 17 825 792, the exact byte count the message must report.
  EXPECT_NE(FailureOf([&] {
              page.LoadFromFile(File("huge.csd"));
            }).find("Storage data too large: it unpacks to 17825792 bytes"),
            std::string::npos);
  // rfind with position 0 matches only at the start, so this checks that the message begins with
  // the chart-file prefix.
  EXPECT_EQ(FailureOf([&] { page.LoadFromFile(File("badpoint.csd")); }).rfind("Chart file \"", 0),
            0u);
  // The same file is loaded a second time, because each FailureOf call runs the load again and
  // yields a single message.
  EXPECT_NE(FailureOf([&] { page.LoadFromFile(File("badpoint.csd")); }).find("is damaged: point 1"),
            std::string::npos);
  // After all three failures, the description, points and profile are still the ones set before.
  EXPECT_EQ(page.Model().Info(), Info());
  EXPECT_EQ(page.Model().Series(), (std::vector<TChartPoint>{{0x1'0000'0010, 7}}));
  EXPECT_EQ(ProfileEntry(page.Profile()), u"Kept");
}

// A chart file of the given description and points, its LBAs written in halves as charts write
// them, whatever their values.
void WriteChart(const std::u16string& file, std::int64_t beg, std::int64_t end, std::int64_t max,
                const std::vector<std::pair<double, double>>& points) {
  // Writes through the storage object rather than the chart, so values that the chart itself would
  // never write, such as negative or reversed LBAs, can still reach a file.
  ComPtr<IArborData> doc = CoArborData::Create();
  // Each LBA is split into its low 32 bits under the plain name and its high 32 bits under the
  // name with "Ext", both stored as LONG. E.g. kLow has bits 0x8000'0000'0000'0000: low half 0,
  // high half 0x8000'0000.
  for (const auto& [name, lba] : {std::pair{u"BegLBA", beg}, {u"EndLBA", end}, {u"MaxLBA", max}}) {
    const auto bits = static_cast<std::uint64_t>(lba);
    OleCheck(doc->SetValue(BStr(u"Profile"), BStr(name),
                           OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits)))));
    OleCheck(doc->SetValue(BStr(u"Profile"), BStr(std::u16string(name) + u"Ext"),
                           OleVariant(static_cast<LONG>(static_cast<std::uint32_t>(bits >> 32)))));
  }
  OleCheck(doc->SetValue(BStr(u"Profile"), BStr(u"ProcessKind"), OleVariant(LONG(1))));
  // The vector starts at index 0, so ArrayPut can use the loop index directly.
  OleVariant values = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(points.size())));
  for (std::size_t i = 0; i < points.size(); ++i)
    values.ArrayPut(static_cast<LONG>(i), OleVariant::ArrayOf({OleVariant(points[i].first),
                                                               OleVariant(points[i].second)}));
  OleCheck(doc->SetValue(BStr(u"Data"), BStr(u"Values"), values));
  OleCheck(doc->SaveToFile(BStr(file), VARIANT_TRUE));
}

// Numbers that no drive has, each in a chart file of its own: the load refuses the file, naming
// it and the point, and leaves the page as it was. Nothing on the way overflows (the asan build's
// UBSan stops the test at what would).
TEST_F(PerformanceChart, NumbersNoDriveHasAreRefusedNamingTheFileAndThePoint) {
  // Each case breaks one value and keeps the rest valid, so the message must name exactly that
  // value.
  constexpr std::int64_t kLow = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kHigh = std::numeric_limits<std::int64_t>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The expected messages group digits with spaces and end LBA values with a comma, e.g. "-9 223
  // 372 036 854 775 808,".
  const std::string low = "-9 223 372 036 854 775 808,", high = "9 223 372 036 854 775 807,";
  // kLargestDriveLBA + 1 must print as this, one past the top of the range quoted in drives.
  const std::string beyond = "281 474 976 710 656,";
  const std::string drives = " lies outside every drive (0 - 281 474 976 710 655)";
  const std::string rates = " lies outside what a drive can do (0 - 1 000 000 000 000)";
  // Cases where several values are bad show the order of the checks: "extremes" breaks both BegLBA
  // and EndLBA but only the first LBA is named, so the first bad value in check order wins.
  const struct {
    const char* File;
    std::int64_t Beg, End, Max;
    std::vector<std::pair<double, double>> Points;
    std::string Damage;
  } cases[] = {
      {"extremes.csd", kLow, kHigh, 0, {}, "the test's first LBA, " + low + drives},
      {"end.csd", 0, kLow, 100, {}, "the test's last LBA, " + low + drives},
      {"beyond.csd", 0, kLargestDriveLBA + 1, 0, {}, "the test's last LBA, " + beyond + drives},
      {"max.csd", 0, 100, kHigh, {}, "the drive's largest LBA, " + high + drives},
      {"reversed.csd", 5000, 100, 10'000, {}, "the test's range 5 000 - 100 ends before it begins"},
      {"x-huge.csd", 0, 100, 100, {{10, 1}, {1e300, 1}}, "point 1: LBA 1e+300" + drives},
      {"x-int64.csd", 0, 100, 100, {{9.3e18, 1}}, "point 0: LBA 9.3e+18" + drives},
      {"x-inf.csd", 0, 100, 100, {{kInf, 1}}, "point 0: LBA inf" + drives},
      {"x-minf.csd", 0, 100, 100, {{-kInf, 1}}, "point 0: LBA -inf" + drives},
      {"x-nan.csd", 0, 100, 100, {{nan, 1}}, "point 0: LBA nan" + drives},
      {"x-negative.csd", 0, 100, 100, {{-1, 1}}, "point 0: LBA -1" + drives},
      {"x-beyond.csd", 0, 100, 100, {{0x1p48, 1}}, "point 0: LBA 281474976710656" + drives},
      {"y-inf.csd", 0, 100, 100, {{1, kInf}}, "point 0: rate inf" + rates},
      {"y-nan.csd", 0, 100, 100, {{1, 2}, {2, nan}}, "point 1: rate nan" + rates},
      {"y-huge.csd", 0, 100, 100, {{1, 1e300}}, "point 0: rate 1e+300" + rates},
      {"y-negative.csd", 0, 100, 100, {{1, -0.5}}, "point 0: rate -0.5" + rates},
  };
  // One page serves every case, so each refused load is also checked against state left by the
  // cases before it.
  TfrPerformanceChart page;
  page.SetInfo(Info());
  page.AddPoint(false, 0x1'0000'0010, 7);
  for (const auto& c : cases) {
    WriteChart(File(c.File), c.Beg, c.End, c.Max, c.Points);
    // The whole message is compared, including the full file path and the quoted range, so the
    // wording of every refusal is fixed here.
    EXPECT_EQ(FailureOf([&] { page.LoadFromFile(File(c.File)); }),
              "Chart file \"" + (FFolder / c.File).string() + "\" is damaged: " + c.Damage);
    // Streaming the file name labels which case failed.
    EXPECT_EQ(page.Model().Info(), Info()) << c.File;
    EXPECT_EQ(page.Model().Series(), (std::vector<TChartPoint>{{0x1'0000'0010, 7}})) << c.File;
  }

  // What the largest drive has loads, and every window over it stays within 64 bits.
  WriteChart(File("largest.csd"), 0, kLargestDriveLBA, kLargestDriveLBA,
             {{0, kFastestDriveRate}, {static_cast<double>(kLargestDriveLBA), 0}});
  // Would throw, and fail the test, if either inclusive bound were refused.
  page.LoadFromFile(File("largest.csd"));
  EXPECT_EQ(page.Model().Series().size(), 2u);
  // RangeMax widens the window to the whole drive: 0 through kLargestDriveLBA inclusive, which is
  // kLargestDriveLBA + 1 LBAs.
  page.RangeMax();
  EXPECT_EQ(page.Model().VisSize(), kLargestDriveLBA + 1);
  // RangeTest narrows it to the test's range, here the same 0 through kLargestDriveLBA, so the
  // width is unchanged.
  page.RangeTest();
  EXPECT_EQ(page.Model().VisSize(), kLargestDriveLBA + 1);
}

// With a tested range of 0 to 999 the window is 1000 LBAs wide; the point at 1500 extends the
// data, so the bar can scroll 1500 - 1000 = 500.
TEST_F(PerformanceChart, ScrollBarMovesTheWindow) {
  TfrPerformanceChart frame;
  TStatDataInfo info = Info();
  info.BegLBA = 0;
  info.EndLBA = 999;
  frame.SetInfo(info);
  frame.AddPoint(false, 100, 5);
  // This point lies beyond EndLBA, which is what gives the bar room to scroll.
  frame.AddPoint(false, 1500, 5);
  frame.ResetView();
  auto* bar = frame.findChild<QScrollBar*>("ChartSB");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), 500);
  EXPECT_EQ(frame.Model().BottomMin(), 0);  // setting the bar from the model moved nothing
  // setValue emits valueChanged at once, so the model has moved before the next line runs.
  bar->setValue(200);
  EXPECT_EQ(frame.Model().BottomMin(), 200);
  // 200 + 1000 = 1200: the window keeps its width and only its start moves.
  EXPECT_EQ(frame.Model().BottomMax(), 1200);
}

TEST_F(PerformanceChart, DrawsRateTrendErrorsAndSideBar) {
  TfrPerformanceChart frame;
  // A fixed size, so the screenshot has a repeatable layout.
  frame.resize(800, 420);
  TStatDataInfo info;
  info.TestName = u"Verify";
  info.BegLBA = 0;
  info.EndLBA = 99'999'999;
  info.MaxLBA = 99'999'999;
  info.CmdSize = 256;
  info.ProcessKind = kChartKindMBps;
  frame.SetInfo(info);
  frame.ShowBar(true);
  TChartSettings settings;
  settings.TrandColor = 0x008000;  // green, apart from the red error marks
  frame.ApplySettings(settings);
  // Times are cumulative milliseconds, so each sample's tick is the previous one plus the time
  // this block took.
  std::uint32_t tick = 1000;
  // 101 samples, from LBA 0 to 100 000 000 inclusive in steps of 1 000 000.
  for (std::int64_t lba = 0; lba <= 100'000'000; lba += 1'000'000) {
    // 1,000,000 LBAs are 488 MB: outer tracks near 120 MB/s falling to 70, with two slow
    // blocks and errors in the middle.
    const auto ms =
        static_cast<std::uint32_t>(4000 + lba / 30'000 + (lba / 1'000'000 % 37 == 0 ? 2500 : 0));
    tick += ms;
    // The third argument is true for only four samples: 45, 46, 47 and 48 million.
    frame.AddSample(tick, false, lba >= 45'000'000 && lba <= 48'000'000, lba);
  }
  // Order 2, the highest order that TTrendFit accepts.
  frame.BuildTrend(2);
  ASSERT_FALSE(frame.Model().Series().empty());
  // The trend holds one value per plotted point.
  ASSERT_EQ(frame.Model().Trend().size(), frame.Model().Series().size());

  SaveScreenshot(frame, "PerformanceChart");
}

}  // namespace
