// TTimingBarChart: the bar chart beside the block timing map, one bar per timing class with the
// number of blocks of that class, drawn either side by side on a logarithmic axis with the
// counts marked, or stacked to 100 % on a linear axis.
#pragma once

#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "bench/options/uMainSettings.h"
#include "bench/window/uTimingMap.h"

class TTimingBarChart : public QWidget {
 public:
  static constexpr int SeriesCount = 4;
  // The series' titles, in class order: good, slow, hang, error.
  static const std::array<const char*, SeriesCount> Titles;

  explicit TTimingBarChart(QWidget* parent = nullptr);

  // Each series takes its count: the first time it is added, later it replaces the value.
  void SetCounts(const TTimingCounters& counters);
  // Every series loses its value.
  void Clear();
  // Stacked to 100 % without marks (true), or side by side with marks on a logarithmic axis.
  void SetRelative(bool relative);
  bool Relative() const { return FRelative; }
  // Series colours, mark background and bar pen from the timing map's look.
  void SetLook(const TExpressSettings& look);

  // A series' value; none before its first count.
  std::optional<std::int64_t> Value(int series) const { return FValues[series]; }

  QSize sizeHint() const override { return {300, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor SeriesColor(int series) const;
  void PaintLegend(QPainter& painter, QRect& area) const;
  void PaintSideBySide(QPainter& painter, const QRect& plot) const;
  void PaintStacked(QPainter& painter, const QRect& plot) const;

  std::array<std::optional<std::int64_t>, SeriesCount> FValues{};
  bool FRelative = false;
  TExpressSettings FLook;
};
