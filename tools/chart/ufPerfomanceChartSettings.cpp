#include "tools/chart/ufPerfomanceChartSettings.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "common/ColorBox.h"
#include "common/ssDialogButtons.h"
#include "platform/com/Bstr.h"
#include "tools/chart/uPerfChartModel.h"

namespace {

constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 6;

QString Text(int id) { return QString::fromStdU16String(LoadChartStringW(id)); }

DWORD ReadColor(IPrefstoreObject* store, const char16_t* name, DWORD fallback) {
  LONG value = 0;
  OleCheck(store->ReadInteger(BStr(kChartSettingsSection), BStr(name), static_cast<LONG>(fallback),
                              &value));
  return static_cast<DWORD>(value) & 0xFFFFFF;
}

}  // namespace

TChartSettings LoadChartSettings(IPrefstoreObject* store) {
  const TChartSettings defaults{0xFFFFFF, 0xFF0000, 0x0000FF, 0, 1};
  TChartSettings settings;
  settings.ChartColor = ReadColor(store, u"ChartColor", defaults.ChartColor);
  settings.SeriesColor = ReadColor(store, u"SeriesColor", defaults.SeriesColor);
  settings.TrandColor = ReadColor(store, u"TrandColor", defaults.TrandColor);
  settings.AxisColor = ReadColor(store, u"AxisColor", defaults.AxisColor);
  LONG width = defaults.SerWidth;
  OleCheck(store->ReadInteger(BStr(kChartSettingsSection), BStr(u"SerWidth"), width, &width));
  // A width out of the dialog's range would draw nothing or a bar.
  settings.SerWidth = static_cast<WORD>(std::clamp<LONG>(width, kMinWidth, kMaxWidth));
  return settings;
}

void SaveChartSettings(IPrefstoreObject* store, const TChartSettings& settings) {
  const BStr section(kChartSettingsSection);
  OleCheck(
      store->WriteInteger(section, BStr(u"ChartColor"), static_cast<LONG>(settings.ChartColor)));
  OleCheck(
      store->WriteInteger(section, BStr(u"SeriesColor"), static_cast<LONG>(settings.SeriesColor)));
  OleCheck(
      store->WriteInteger(section, BStr(u"TrandColor"), static_cast<LONG>(settings.TrandColor)));
  OleCheck(store->WriteInteger(section, BStr(u"AxisColor"), static_cast<LONG>(settings.AxisColor)));
  OleCheck(store->WriteInteger(section, BStr(u"SerWidth"), settings.SerWidth));
}

TfrmPerfomanceChartSettings::TfrmPerfomanceChartSettings(QWidget* owner) : TAncCommonWForm(owner) {
  setObjectName("frmPerfomanceChartSettings");
  setWindowTitle(Text(kTextVisualizationParameters));
  const auto colorBox = [this](const char* name) {
    auto* box = new TColorBox(this);
    box->setObjectName(name);
    return box;
  };
  const auto label = [this](int text, const char* name) {
    auto* result = new QLabel(Text(text), this);
    result->setObjectName(name);
    return result;
  };
  cbBackground = colorBox("cbBackground");
  cbSeries = colorBox("cbSeries");
  cbTrand = colorBox("cbTrand");
  cbAxis = colorBox("cbAxis");
  udSerWidth = new QSpinBox(this);
  udSerWidth->setObjectName("udSerWidth");
  udSerWidth->setRange(kMinWidth, kMaxWidth);

  auto* form = new QFormLayout;
  form->addRow(label(kTextWindowColor, "lbBackground"), cbBackground);
  form->addRow(label(kTextChartColor, "lbSeries"), cbSeries);
  form->addRow(label(kTextTrendColor, "lbTrand"), cbTrand);
  form->addRow(label(kTextAxes, "lbAxis"), cbAxis);
  form->addRow(label(kTextGraphThickness, "lbSerWidth"), udSerWidth);

  const TDialogButtons buttons = AddOkCancel(*this, Text(kTextCancel), "Ok");
  buttons.Ok->setObjectName("OkButton");
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons.Row);
}

void TfrmPerfomanceChartSettings::SetSettings(const TChartSettings& settings) {
  cbBackground->SetSelected(static_cast<TColor>(settings.ChartColor));
  cbSeries->SetSelected(static_cast<TColor>(settings.SeriesColor));
  cbTrand->SetSelected(static_cast<TColor>(settings.TrandColor));
  cbAxis->SetSelected(static_cast<TColor>(settings.AxisColor));
  udSerWidth->setValue(settings.SerWidth);
}

TChartSettings TfrmPerfomanceChartSettings::Settings() const {
  TChartSettings settings;
  settings.ChartColor = static_cast<DWORD>(cbBackground->Selected());
  settings.SeriesColor = static_cast<DWORD>(cbSeries->Selected());
  settings.TrandColor = static_cast<DWORD>(cbTrand->Selected());
  settings.AxisColor = static_cast<DWORD>(cbAxis->Selected());
  settings.SerWidth = static_cast<WORD>(udSerWidth->value());
  return settings;
}

bool TfrmPerfomanceChartSettings::Execute(TChartSettings& settings, QWidget* owner) {
  TfrmPerfomanceChartSettings form(owner);
  form.SetSettings(settings);
  if (form.exec() != QDialog::Accepted) return false;
  settings = form.Settings();
  return true;
}
