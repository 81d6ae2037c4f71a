/*
 * Tests the timing map widget and its bounded cell queue. Cells go through AddTimingCells, which
 * counts each batch's classes into a TTimingCounters and adds map items to a TFixedMap laid out in
 * fixed-size cells. The TimingMap fixture sizes the widget in whole cells before setting the cell
 * size, and LBAAt reads back the item under a point just inside a given cell, so the checks speak
 * of columns and rows rather than pixels. The tests cover the queue dropping its oldest item,
 * growth by rows, hints, class counting and clearing, reflow after a resize, and the drawn
 * colours.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "bench/window/uTimingMap.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"

namespace {

// Cell size in pixels; every pixel position below is derived from it, e.g. column 5 starts at x =
// 40.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 11;

// Factory handed to the map and to TMapQueue so that both create timing items.
std::unique_ptr<TMapItem> NewTimingItem() { return std::make_unique<TTimingMapMapItem>(); }

// Consecutive LBAs from firstLBA, all of one class: Cells(25, 10) gives LBAs 25 to 34.
std::vector<TTimingMapCell> Cells(std::uint64_t firstLBA, int count, BYTE cls = tcGood) {
  std::vector<TTimingMapCell> cells(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) cells[i] = {firstLBA + static_cast<std::uint64_t>(i), cls, {}};
  return cells;
}

// A map of `columns` by `rows` cells.
class TimingMap : public ::testing::Test {
 protected:
  // The widget is sized before SetCellSize so the column count is known; 10 by 3 gives 80 by 33
  // pixels.
  void SetUpMap(int columns, int rows) {
    FMap.resize(columns * kCellWidth, rows * kCellHeight);
    FMap.SetCellSize(kCellWidth, kCellHeight, NewTimingItem);
  }
  void Add(const std::vector<TTimingMapCell>& cells) {
    AddTimingCells(FMap, FLook, static_cast<std::int32_t>(cells.size()), cells.data(), FCounters);
  }
  // The LBA of the cell shown at column x, row y; -1 for none.
  long long LBAAt(int x, int y) const {
    // Probing one pixel inside the cell's corner keeps the point off the border; a place with no
    // item or an item of another kind gives null, hence -1.
    const auto* cell = dynamic_cast<const TTimingMapMapItem*>(
        FMap.CellAt(QPoint(x * kCellWidth + 1, y * kCellHeight + 1)));
    return cell ? static_cast<long long>(cell->LBA) : -1;
  }

  TExpressSettings FLook;
  TTimingCounters FCounters;
  TFixedMap FMap;
};

TEST(MapQueue, DropsTheOldestAtItsCapacity) {
  TMapQueue queue(5, NewTimingItem);
  // Six adds into a capacity of five: LBA 0 is pushed out, so Item(0) holds LBA 1 and Item(4) LBA
  // 5.
  for (std::uint64_t i = 0; i <= 5; ++i) static_cast<TTimingMapMapItem&>(queue.Add()).LBA = i;
  EXPECT_EQ(queue.Count(), 5);
  EXPECT_EQ(static_cast<TTimingMapMapItem&>(queue.Item(0)).LBA, 1u);
  EXPECT_EQ(static_cast<TTimingMapMapItem&>(queue.Item(4)).LBA, 5u);
}

// A long test keeps its first cells: the map grows by rows and its scroll area shows them all.
TEST_F(TimingMap, KeepsEveryCellFromTheTopAndGrowsToShowThem) {
  SetUpMap(10, 3);
  // 25 cells on 10 columns fill rows 0 and 1 and half of row 2; LBA 24 sits at column 4, row 2 (24
  // = 2 × 10 + 4).
  Add(Cells(0, 25));
  EXPECT_EQ(LBAAt(0, 0), 0);
  EXPECT_EQ(LBAAt(4, 2), 24);
  EXPECT_EQ(LBAAt(5, 2), -1);  // empty place: no cell and no hint

  // 35 cells need a fourth row; LBA 0 stays at the top and the minimum height rises to four rows.
  Add(Cells(25, 10));
  EXPECT_EQ(FMap.minimumHeight(), 4 * kCellHeight);
  EXPECT_EQ(LBAAt(0, 0), 0);
  EXPECT_EQ(LBAAt(4, 3), 34);
}

TEST_F(TimingMap, HintIsTheLBAInGroupedDigits) {
  SetUpMap(10, 3);
  Add(Cells(1234567, 1));
  std::string hint;
  FMap.CellAt(QPoint(1, 1))->GetHint(hint);
  EXPECT_EQ(hint, "1 234 567");
}

TEST_F(TimingMap, BatchesCountTheirClassesAndNegativeCountClears) {
  SetUpMap(10, 3);
  std::vector<TTimingMapCell> batch;
  // Each cell's LBA is its index, so LBA n sits at column n of row 0; class 4 at column 5 is
  // counted nowhere.
  for (BYTE cls : {1, 1, 2, 3, 5, 4, 5}) batch.push_back({batch.size(), cls, {}});
  Add(batch);
  EXPECT_EQ(FCounters.Good, 2);
  EXPECT_EQ(FCounters.Slow, 1);
  EXPECT_EQ(FCounters.Hang, 1);
  EXPECT_EQ(FCounters.Error, 2);
  // A class that is not counted is still drawn, in the error colour.
  EXPECT_EQ(LBAAt(5, 0), 5);
  EXPECT_EQ(FMap.CellAt(QPoint(5 * kCellWidth + 1, 1))->GetColor(), QColor(255, 0, 0));

  // A count of -1 with no cells empties the queue and drops the height, yet leaves the counters as
  // they were.
  AddTimingCells(FMap, FLook, -1, nullptr, FCounters);
  EXPECT_EQ(FMap.Queue()->Count(), 0);
  EXPECT_EQ(FMap.minimumHeight(), 0);
  EXPECT_EQ(LBAAt(0, 0), -1);
  EXPECT_EQ(FCounters.Good, 2);
}

TEST_F(TimingMap, CellsFlowToTheNewWidthAfterAResize) {
  SetUpMap(10, 3);
  Add(Cells(0, 7));
  // Seven cells on ten columns fill one row.
  EXPECT_EQ(FMap.minimumHeight(), kCellHeight);
  // At five columns LBA 6 moves to column 1, row 1 (6 = 1 × 5 + 1).
  FMap.resize(5 * kCellWidth, 3 * kCellHeight);
  EXPECT_EQ(LBAAt(1, 1), 6);
  // Eight cells at five per row need two rows, so the height follows the new width.
  Add(Cells(7, 1));
  EXPECT_EQ(FMap.minimumHeight(), 2 * kCellHeight);
}

TEST_F(TimingMap, DrawsEachClassInItsColourWithTheBorder) {
  SetUpMap(12, 2);
  FMap.SetBorderColor(Qt::black);
  FMap.SetBorderWidth(1);
  std::vector<TTimingMapCell> batch;
  // The first four classes, 1, 2, 3 and 5, put one of each in columns 0 to 3.
  for (BYTE cls : {1, 2, 3, 5, 1, 1, 2, 5, 3, 1, 1, 1, 2, 2, 5})
    batch.push_back({batch.size(), cls, {}});
  Add(batch);
  const QImage image = FMap.grab().toImage();
  SaveScreenshot(FMap, "TimingMap");
  const struct {
    int column;
    QColor fill;
  } cases[] = {{0, QColor(0, 128, 128)},
               {1, QColor(255, 255, 0)},
               {2, QColor(255, 0, 255)},
               {3, QColor(255, 0, 0)}};
  for (const auto& [column, fill] : cases) {
    const int left = column * kCellWidth;
    // The cell's middle pixel shows the fill and its left edge the 1-pixel black border.
    EXPECT_EQ(image.pixelColor(left + kCellWidth / 2, kCellHeight / 2), fill) << column;
    EXPECT_EQ(image.pixelColor(left, kCellHeight / 2), QColor(Qt::black)) << column;
  }
}

}  // namespace
