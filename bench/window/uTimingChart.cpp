/*
 * Paints the timing bar chart. paintEvent draws the legend at the top, keeps room for the axis
 * labels and draws both axes. It then draws either side-by-side bars on a logarithmic axis with
 * value marks, or one bar stacked to 100 %. Values are optionals, so a series with no count yet
 * shows no value in the legend and no bar. Each setter calls update() to ask for a repaint.
 */
#include "bench/window/uTimingChart.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "common/ColorBox.h"
#include "common/ssStrProcs.h"

// Same order as FValues and SeriesColor: good, slow, hang, error.
const std::array<const char*, TTimingBarChart::SeriesCount> TTimingBarChart::Titles = {
    "Without delay", "With delay", "With slowing down", "With error"};

namespace {

QString Grouped(std::int64_t value) { return QString::fromStdString(IntToGroupedStr(value)); }

// Black or white, whichever reads better on the colour.
QColor TextOn(const QColor& background) {
  // Weighted luminance: yellow (255, 255, 0) gives about 226 and takes black text; blue (0, 0,
  // 255) gives about 29 and takes white.
  const double luminance =
      0.299 * background.red() + 0.587 * background.green() + 0.114 * background.blue();
  return luminance > 140 ? Qt::black : Qt::white;
}

// The count's value label in a box of the series' colour, its bottom centre at `anchor`.
void PaintMark(QPainter& painter, QPointF anchor, const QString& text, const QColor& background) {
  const QFontMetrics metrics = painter.fontMetrics();
  QRectF box(0, 0, metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
  // The box's bottom edge sits 2 px above the anchor, the top of the bar.
  box.moveCenter({anchor.x(), anchor.y() - box.height() / 2 - 2});
  // Keeps the mark of a bar that reaches the top from being cut off above the widget.
  box.moveTop(std::max(box.top(), 0.0));
  painter.setPen(Qt::black);
  painter.setBrush(background);
  painter.drawRect(box);
  painter.setPen(TextOn(background));
  painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

TTimingBarChart::TTimingBarChart(QWidget* parent) : QWidget(parent) {
  setObjectName("chTiming");
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setMinimumSize(220, 180);
}

void TTimingBarChart::SetCounts(const TTimingCounters& counters) {
  const std::int64_t counts[SeriesCount] = {counters.Good, counters.Slow, counters.Hang,
                                            counters.Error};
  // All four series get a value, zeros included, so every series counts as set from then on.
  for (int series = 0; series < SeriesCount; ++series) FValues[series] = counts[series];
  update();
}

void TTimingBarChart::Clear() {
  // Resets each series to no value, not to zero, so the legend values and bars disappear.
  FValues = {};
  update();
}

void TTimingBarChart::SetRelative(bool relative) {
  FRelative = relative;
  update();
}

void TTimingBarChart::SetLook(const TExpressSettings& look) {
  FLook = look;
  update();
}

QColor TTimingBarChart::SeriesColor(int series) const {
  // The hang series uses the look's ClDown colour.
  const TColor colours[SeriesCount] = {FLook.ClGood, FLook.ClSlow, FLook.ClDown, FLook.ClErr};
  return ColorFromTColor(colours[series]);
}

void TTimingBarChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect().adjusted(8, 6, -8, -6);
  PaintLegend(painter, area);
  // Room for the widest expected label: "100 %" when stacked, a sample 8-digit count otherwise.
  const int axisWidth =
      painter.fontMetrics().horizontalAdvance(FRelative ? "100 %" : "10 000 000") + 6;
  // The plot sits below the legend, since PaintLegend has already moved area's top down. One text
  // line above is left for the marks.
  const QRect plot = area.adjusted(axisWidth, painter.fontMetrics().height() + 6, 0, -4);
  // When the plot is too small, only the legend is drawn.
  if (plot.width() < 20 || plot.height() < 20) return;
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), plot.topLeft());
  if (FRelative)
    PaintStacked(painter, plot);
  else
    PaintSideBySide(painter, plot);
}

void TTimingBarChart::PaintLegend(QPainter& painter, QRect& area) const {
  const QFontMetrics metrics = painter.fontMetrics();
  const int row = metrics.height() + 2;
  for (int series = 0; series < SeriesCount; ++series) {
    const QRect line(area.left(), area.top() + series * row, area.width(), row);
    painter.setPen(Qt::black);
    painter.setBrush(SeriesColor(series));
    painter.drawRect(QRect(line.left(), line.center().y() - 5, 10, 10));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(line.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, Titles[series]);
    // The count is shown right-aligned only once the series has a value.
    if (FValues[series])
      painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, Grouped(*FValues[series]));
  }
  // Moves the area's top below the four legend rows, for the caller's plot.
  area.setTop(area.top() + SeriesCount * row + 4);
}

void TTimingBarChart::PaintSideBySide(QPainter& painter, const QRect& plot) const {
  // Logarithmic axis from 1 up to the next power of ten above the largest count.
  std::int64_t largest = 1;
  for (const auto& value : FValues)
    if (value) largest = std::max(largest, *value);
  // decades is ceil(log10(largest + 1)), at least 1. A largest count of 999 gives 3, an axis up to
  // 1000; 1000 gives 4, up to 10 000. The top always lies above the largest count.
  const int decades =
      std::max(1, static_cast<int>(std::ceil(std::log10(static_cast<double>(largest) + 1))));
  const auto y = [&](double value) {
    // Values of 1 or less sit on the baseline. With 3 decades, 100 sits two thirds of the way up.
    return plot.bottom() - (value <= 1 ? 0.0 : std::log10(value) / decades * plot.height());
  };
  const QFontMetrics metrics = painter.fontMetrics();
  for (int decade = 0; decade <= decades; ++decade) {
    const double value = std::pow(10.0, decade);
    const int at = static_cast<int>(y(value));
    painter.setPen(palette().color(QPalette::Midlight));
    // Decade 0 is the baseline itself, so it gets a label but no grid line.
    if (decade > 0) painter.drawLine(plot.left() + 1, at, plot.right(), at);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, at - metrics.height() / 2, plot.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, Grouped(static_cast<std::int64_t>(value)));
  }
  // Each series gets a quarter of the width, with its bar 60 % of that and centred.
  const double slot = static_cast<double>(plot.width()) / SeriesCount;
  const double barWidth = slot * 0.6;
  for (int series = 0; series < SeriesCount; ++series) {
    if (!FValues[series]) continue;
    const double left = plot.left() + slot * series + (slot - barWidth) / 2;
    const double top = y(static_cast<double>(*FValues[series]));
    painter.setPen(QPen(ColorFromTColor(FLook.BrdColor), std::max(1, FLook.BrdWidth)));
    painter.setBrush(SeriesColor(series));
    // A count of 0 or 1 lands on the baseline, so only its mark is drawn.
    if (top < plot.bottom()) painter.drawRect(QRectF(left, top, barWidth, plot.bottom() - top));
    PaintMark(painter, {left + barWidth / 2, top}, Grouped(*FValues[series]), SeriesColor(series));
  }
}

void TTimingBarChart::PaintStacked(QPainter& painter, const QRect& plot) const {
  const QFontMetrics metrics = painter.fontMetrics();
  for (int percent = 0; percent <= 100; percent += 25) {
    const int at = plot.bottom() - plot.height() * percent / 100;
    painter.setPen(palette().color(QPalette::Midlight));
    if (percent > 0) painter.drawLine(plot.left() + 1, at, plot.right(), at);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, at - metrics.height() / 2, plot.left() - 4, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(percent) + " %");
  }
  std::int64_t total = 0;
  for (const auto& value : FValues)
    if (value) total += *value;
  // With no counts, or all zero, only the grid is drawn.
  if (total == 0) return;
  const double barWidth = plot.width() * 0.4;
  const double left = plot.left() + (plot.width() - barWidth) / 2;
  double bottom = plot.bottom();
  painter.setPen(QPen(ColorFromTColor(FLook.BrdColor), std::max(1, FLook.BrdWidth)));
  for (int series = 0; series < SeriesCount; ++series) {
    if (!FValues[series] || *FValues[series] == 0) continue;
    // Each series' share of the total height, stacked from the bottom in series order, so good
    // lies lowest.
    const double height =
        static_cast<double>(*FValues[series]) / static_cast<double>(total) * plot.height();
    painter.setBrush(SeriesColor(series));
    painter.drawRect(QRectF(left, bottom - height, barWidth, height));
    bottom -= height;
  }
}
