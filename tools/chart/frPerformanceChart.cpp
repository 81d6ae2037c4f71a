/*
 * Lays out a title label, a panel holding an optional side bar canvas and the main chart canvas,
 * and a horizontal scroll bar under them. Both canvases paint straight from the frame's
 * TPerfChartModel and TChartSettings and keep no state of their own. Each public command forwards
 * to the model, then calls ShowModel (title plus the whole scroll bar) or ShowPoints (the scroll
 * bar only when its state changed, then a repaint). User moves of the scroll bar go back into the
 * model through ChartSBChange, and FUpdating keeps the frame's own settings of the bar from
 * echoing back. The page's profile is reached only under its shared lock when it is saved,
 * checked, cloned or replaced by a loaded one.
 */
#include "tools/chart/frPerformanceChart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "common/ssDlgExtW.h"
#include "common/ssWaitTypesW.h"
#include "tools/chart/uChartFile.h"
#include "tools/chart/uProfileData.h"
#include "tools/chart/ufPerformanceChartProfileExt.h"
#include "tools/chart/ufPerformanceChartVisArea.h"

namespace {

// Settings colors keep red in the low byte, green in the next and blue in bits 16 to 23; for
// example 0x00FF0000 gives blue.
QColor ColorOf(DWORD bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

constexpr DWORD kErrorColor = 255;  // red
// Five divisions give six grid lines and labels per axis, because the loop runs i from 0 to kTicks
// inclusive.
constexpr int kTicks = 5;

// Decimal places of the value axis labels for a rate kind.
int ValueDecimals(BYTE kind) {
  // MB/s labels get two decimals, LBA/s none, and any other kind one.
  return kind == kChartKindMBps ? 2 : kind == kChartKindLBAps ? 0 : 1;
}

// A zero or negative maximum falls back to 1.0, so toScreen, the hint and the bar never divide by
// zero.
double ValueAxisMax(const TPerfChartModel& model) {
  return model.LeftMax() > 0 ? model.LeftMax() : 1.0;
}

}  // namespace

// The main chart: rate line and trend against the LBA, with both axes and the pointer hint.
class TPerfChartCanvas : public QWidget {
 public:
  explicit TPerfChartCanvas(TfrPerformanceChart& frame) : QWidget(&frame), FFrame(frame) {
    setObjectName("Chart");
    // Tracking makes mouseMoveEvent fire without a pressed button, so the hint follows the
    // pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setMinimumSize(200, 120);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TPerfChartModel& model = FFrame.Model();
    const TChartSettings& settings = FFrame.Settings();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ColorOf(settings.ChartColor));
    const QRect plot = PlotRect();
    const QColor axisColor = ColorOf(settings.AxisColor);
    const double xMin = model.BottomMin(), xMax = model.BottomMax(), yMax = ValueAxisMax(model);

    painter.setPen(QPen(axisColor, 1));
    const QFontMetrics metrics(painter.font());
    // Integer arithmetic places step i at i/5 of the plot; a width of 500 gives x offsets 0, 100,
    // 200, 300, 400 and 500.
    for (int i = 0; i <= kTicks; ++i) {
      const int x = plot.left() + plot.width() * i / kTicks;
      const int y = plot.bottom() - plot.height() * i / kTicks;
      painter.setPen(QPen(axisColor, 1, Qt::DotLine));
      painter.drawLine(x, plot.top(), x, plot.bottom());
      painter.drawLine(plot.left(), y, plot.right(), y);
      painter.setPen(QPen(axisColor, 1));
      // The LBA label is truncated and shown without decimals; with a visible range of 0 to 1000,
      // step 3 reads 600.
      const QString lba = QString::fromStdU16String(
          TPerfChartModel::GroupedValue(std::trunc(xMin + (xMax - xMin) * i / kTicks), 0));
      painter.drawText(QRect(x - 60, plot.bottom() + 4, 120, metrics.height()), Qt::AlignHCenter,
                       lba);
      const QString value = QString::fromStdU16String(
          TPerfChartModel::GroupedValue(yMax * i / kTicks, ValueDecimals(model.Kind())));
      // Value labels are right-aligned in the strip left of the plot, ending 6 pixels before it.
      painter.drawText(QRect(0, y - metrics.height() / 2, plot.left() - 6, metrics.height()),
                       Qt::AlignRight, value);
    }
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawText(
        QRect(plot.left(), plot.bottom() + 4 + metrics.height(), plot.width(), metrics.height()),
        Qt::AlignHCenter, "LBA");
    // The vertical unit title appears only while the side bar is hidden, because the bar canvas
    // prints the same title under itself.
    if (!FFrame.BarShown() && !model.UnitTitle().empty()) {
      painter.save();
      // Moving the origin to x = 12 and rotating by -90 degrees makes the text read bottom to top;
      // the rectangle centred on the origin then centres it along the plot's height.
      painter.translate(12, plot.center().y());
      painter.rotate(-90);
      painter.drawText(
          QRect(-plot.height() / 2, -metrics.height() / 2, plot.height(), metrics.height()),
          Qt::AlignHCenter, QString::fromStdU16String(model.UnitTitle()));
      painter.restore();
    }

    // Clipping keeps segments that lie beyond the visible LBA range or above the value maximum off
    // the axes and labels; the rectangle is grown by one pixel at the right and bottom.
    painter.setClipRect(plot.adjusted(0, 0, 1, 1));
    const auto toScreen = [&](const TChartPoint& p) {
      // An empty visible range falls back to a span of 1. Otherwise the mapping is linear: with
      // xMin 1000, xMax 2000 and a width of 400, X 1500 lands 200 pixels right of the plot's left
      // edge.
      const double span = xMax > xMin ? xMax - xMin : 1.0;
      return QPointF(plot.left() + (p.X - xMin) / span * plot.width(),
                     plot.bottom() - p.Y / yMax * plot.height());
    };
    const auto drawLine = [&](const std::vector<TChartPoint>& points, const QColor& color,
                              bool marksErrors) {
      // Each segment joins a point to the one before it, so fewer than two points draw nothing. A
      // segment takes the error colour from the flag of its end point.
      for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].AfterGap) continue;  // nothing was measured in between
        const QColor segment = marksErrors && points[i].Error ? ColorOf(kErrorColor) : color;
        painter.setPen(QPen(segment, settings.SerWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(toScreen(points[i - 1]), toScreen(points[i]));
      }
    };
    // The trend is drawn after the series, so it lies on top; only the series marks errors.
    drawLine(model.Series(), ColorOf(settings.SeriesColor), true);
    drawLine(model.Trend(), ColorOf(settings.TrandColor), false);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    const TPerfChartModel& model = FFrame.Model();
    const QRect plot = PlotRect();
    const QPointF pos = event->position();
    // This inverts toScreen. The pixel offset is divided by the plot's pixel count, so the left
    // edge gives BottomMin and the right edge stays just under BottomMax; llround then picks the
    // nearest whole LBA.
    const double lba = model.BottomMin() + (model.BottomMax() - model.BottomMin()) *
                                               (pos.x() - plot.left()) /
                                               (plot.right() - plot.left() + 1);
    const double value =
        ValueAxisMax(model) * (plot.bottom() - pos.y()) / (plot.bottom() - plot.top() + 1);
    QToolTip::showText(
        event->globalPosition().toPoint(),
        QString::fromStdU16String(TPerfChartModel::HintText(std::llround(lba), value)), this);
  }

 private:
  // Room at the right for half of the last LBA label.
  QRect PlotRect() const { return rect().adjusted(90, 12, -48, -44); }

  TfrPerformanceChart& FFrame;
};

// The side chart: one bar with the latest value while a test feeds the page.
class TPerfBarCanvas : public QWidget {
 public:
  // The bar has a fixed width of 80 pixels; the frame hides it until ShowBar(true).
  explicit TPerfBarCanvas(TfrPerformanceChart& frame) : QWidget(&frame), FFrame(frame) {
    setObjectName("chLeft");
    setFixedWidth(80);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TPerfChartModel& model = FFrame.Model();
    const TChartSettings& settings = FFrame.Settings();
    QPainter painter(this);
    painter.fillRect(rect(), ColorOf(settings.ChartColor));
    const QRect plot = rect().adjusted(16, 28, -16, -44);
    painter.setPen(QPen(ColorOf(settings.AxisColor), 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    const QFontMetrics metrics(painter.font());
    painter.drawText(QRect(0, plot.bottom() + 4 + metrics.height(), width(), metrics.height()),
                     Qt::AlignHCenter, QString::fromStdU16String(model.UnitTitle()));
    // The axis line and the unit title are drawn even when the model has no bar value yet.
    if (!model.HasBar()) return;
    // The share is clamped to 0..1, so a value of 150 against a maximum of 100 fills the whole
    // height and a negative value fills nothing.
    const double share = std::clamp(model.BarValue() / ValueAxisMax(model), 0.0, 1.0);
    const int top = plot.bottom() - static_cast<int>(share * plot.height());
    painter.fillRect(QRect(QPoint(plot.left(), top), plot.bottomRight()),
                     ColorOf(settings.SeriesColor));
    // The label sits just above the bar's top and always has one decimal, whatever the rate kind.
    painter.drawText(QRect(0, top - metrics.height() - 2, width(), metrics.height()),
                     Qt::AlignHCenter,
                     QString::fromStdU16String(TPerfChartModel::GroupedValue(model.BarValue(), 1)));
  }

 private:
  TfrPerformanceChart& FFrame;
};

TfrPerformanceChart::TfrPerformanceChart(QWidget* parent)
    : QFrame(parent), FProfile(std::make_shared<TChartProfile>()) {
  FProfile->Profile = CoVBProfile::Create();
  setObjectName("frPerformanceChart");
  pnTitle = new QLabel(this);
  pnTitle->setObjectName("pnTitle");
  pnTitle->setAlignment(Qt::AlignCenter);
  pnTitle->setAutoFillBackground(true);
  QFont titleFont("Arial");
  titleFont.setBold(true);
  pnTitle->setFont(titleFont);

  StatPanel = new QWidget(this);
  StatPanel->setObjectName("StatPanel");
  // The bar starts hidden; BarShown reads that state.
  chLeft = new TPerfBarCanvas(*this);
  chLeft->hide();
  Chart = new TPerfChartCanvas(*this);
  auto* charts = new QHBoxLayout(StatPanel);
  charts->setContentsMargins(0, 0, 0, 0);
  charts->setSpacing(0);
  charts->addWidget(chLeft);
  charts->addWidget(Chart, 1);

  ChartSB = new QScrollBar(Qt::Horizontal, this);
  ChartSB->setObjectName("ChartSB");
  ChartSB->setEnabled(false);
  connect(ChartSB, &QScrollBar::valueChanged, this,
          [this](int position) { ChartSBChange(position); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(pnTitle);
  layout->addWidget(StatPanel, 1);
  layout->addWidget(ChartSB);
  // This must run after pnTitle, Chart and chLeft exist, because ApplySettings colours the title
  // and repaints both canvases; here it applies the default settings.
  ApplySettings(FSettings);
}

TfrPerformanceChart::~TfrPerformanceChart() = default;

// isHidden, not isVisible, so the answer does not depend on whether the frame itself is shown yet.
bool TfrPerformanceChart::BarShown() const { return !chLeft->isHidden(); }

void TfrPerformanceChart::SetInfo(const TStatDataInfo& info) {
  FModel.SetInfo(info);
  ShowModel();
  if (OnInfoChanged) OnInfoChanged(this, info);
}

// Only ShowPoints is needed here, since a new sample leaves the title unchanged.
void TfrPerformanceChart::AddSample(std::uint32_t tick, bool jump, bool error, std::int64_t lba) {
  FModel.AddSample(tick, jump, error, lba);
  ShowPoints();
}

void TfrPerformanceChart::AddPoint(bool error, double x, double y, bool afterGap) {
  FModel.AddPoint(error, x, y, afterGap);
  ShowPoints();
}

void TfrPerformanceChart::ResetView() {
  FModel.ResetView();
  ShowModel();
}

void TfrPerformanceChart::SetRange(std::int64_t size) {
  FModel.SetRange(size);
  ShowModel();
}

void TfrPerformanceChart::RangeTest() {
  FModel.RangeTest();
  ShowModel();
}

void TfrPerformanceChart::RangeMax() {
  FModel.RangeMax();
  ShowModel();
}

// The main chart repaints too, because it draws its rotated unit title only while the bar is
// hidden.
void TfrPerformanceChart::ShowBar(bool shown) {
  chLeft->setVisible(shown);
  Chart->update();
}

// The settings are stored before the repaints because both canvases read Settings() while
// painting. The title takes the chart colour as its background and the series colour as its text.
void TfrPerformanceChart::ApplySettings(const TChartSettings& settings) {
  FSettings = settings;
  QPalette palette = pnTitle->palette();
  palette.setColor(QPalette::Window, ColorOf(settings.ChartColor));
  palette.setColor(QPalette::WindowText, ColorOf(settings.SeriesColor));
  pnTitle->setPalette(palette);
  Chart->update();
  chLeft->update();
}

void TfrPerformanceChart::BuildTrend(int order) {
  // The wait box lives until return, and also until an exception leaves BuildTrend.
  const TWaitScopeW wait(LoadChartStringW(kTextTrendBuilding));
  FModel.BuildTrend(order);
  Chart->update();
}

// The size is passed in and out. The dialog bounds it by MaxLBA + 1, the drive's sector count, and
// a cancel leaves the model untouched.
void TfrPerformanceChart::EditVisibleArea() {
  std::int64_t size = FModel.VisSize();
  if (!TfrmPerformanceChartVisArea::Execute(LoadChartStringW(kTextVisibleArea), size,
                                            FModel.Info().MaxLBA + 1, this))
    return;
  FModel.SetVisibleSize(size);
  ShowModel();
}

void TfrPerformanceChart::SaveToFile(const std::u16string& fileName) {
  // The lock is held for the whole save, because the test's thread writes the profile under the
  // same lock.
  std::lock_guard lock(FProfile->Lock);
  SaveChartFile(fileName, FModel.Info(), FModel.Series(), FProfile->Profile.Get());
}

TUnkeptText TfrPerformanceChart::UnkeptInFile() const {
  std::lock_guard lock(FProfile->Lock);
  return UnkeptInChartFile(FModel.Info(), FProfile->Profile.Get());
}

void TfrPerformanceChart::LoadFromFile(const std::u16string& fileName) {
  // Read everything into new objects first: a damaged file leaves the page untouched.
  ComPtr<IVBProfile> profile = CoVBProfile::Create();
  TChartFileData data = LoadChartFile(fileName, profile.Get());
  TPerfChartModel model;
  // Everything is built in local objects; the page is touched only after loading and checking
  // succeed.
  model.ShowLoaded(data.Info, data.Points);
  {
    // The lock covers only the swap, since the new profile was filled unlocked while no other
    // thread could see it.
    std::lock_guard lock(FProfile->Lock);
    FProfile->Profile = std::move(profile);
  }
  FModel = std::move(model);
  ShowModel();
  if (OnInfoChanged) OnInfoChanged(this, FModel.Info());
}

void TfrPerformanceChart::ShowProfile() {
  ComPtr<IVBProfile> profile;
  {
    std::lock_guard lock(FProfile->Lock);
    // The clone is taken under the lock. The description is added and the dialog runs outside it,
    // so an open dialog does not hold up the test's thread.
    OleCheck(FProfile->Profile->Clone(&profile));
  }
  SetChartBaseCategory(profile.Get(), FModel);
  TfrmPerformanceChartProfileExt::Execute(FModel.Info().TestName, {}, profile.Get(), this);
}

void TfrPerformanceChart::ShowModel() {
  pnTitle->setText(QString::fromStdU16String(FModel.Title()));
  // ShowPoints touches the bar only when the model's scroll state differs from FShownScroll, so
  // this marks the remembered state as stale.
  FShownScroll.Max = -1;  // the bar is set again in full
  ShowPoints();
}

void TfrPerformanceChart::ShowPoints() {
  const TChartScroll& scroll = FModel.Scroll();
  if (!(scroll == FShownScroll)) {
    // setRange and setValue can emit valueChanged. Without the flag, ChartSBChange would push the
    // bar's transient values back into the model.
    FUpdating = true;
    // The range is floored at 0 because the model's Max can be negative.
    ChartSB->setRange(0, std::max(scroll.Max, 0));
    ChartSB->setValue(scroll.Position);
    ChartSB->setSingleStep(scroll.SmallChange);
    ChartSB->setPageStep(scroll.LargeChange);
    ChartSB->setEnabled(scroll.Enabled);
    FUpdating = false;
    FShownScroll = scroll;
  }
  Chart->update();
  if (BarShown()) chLeft->update();
}

void TfrPerformanceChart::ChartSBChange(int position) {
  // Changes made by ShowPoints itself are ignored.
  if (FUpdating) return;
  try {
    // An impossible range raises in the model. It is reported in a dialog here instead of leaving
    // the Qt signal handler.
    FModel.ScrollTo(position);
    // The scroll state is recorded so that the next ShowPoints does not set the bar again.
    FShownScroll = FModel.Scroll();
    Chart->update();
  } catch (const std::exception& e) {
    MessageDlgW(QString::fromUtf8(e.what()).toStdU16String(), mtError, MsgDlgBtn(mbOK), mbOK);
  }
}
