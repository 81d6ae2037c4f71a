// TfrmPerfomanceChartSettings: the dialog over a chart window's display settings (colours of
// the background, the rate line, the trend and the axes, and the line width); and the loading
// and saving of those settings in the host's settings store.
#pragma once

#include "common/AncCommonW.h"
#include "tools/chart/uPerfChartTypes.h"
#include "typelibs/Prefstore.h"

class QSpinBox;
class TColorBox;

// The section of the settings store that keeps them.
inline constexpr char16_t kChartSettingsSection[] = u"Settings\\PerfomanceChart";

// Reads the settings, each missing value as its default; raises when the store fails.
TChartSettings LoadChartSettings(IPrefstoreObject* store);
void SaveChartSettings(IPrefstoreObject* store, const TChartSettings& settings);

class TfrmPerfomanceChartSettings : public TAncCommonWForm {
 public:
  explicit TfrmPerfomanceChartSettings(QWidget* owner = nullptr);

  // Shows the dialog on the settings; true and the new values in `settings` when confirmed.
  static bool Execute(TChartSettings& settings, QWidget* owner = nullptr);

  void SetSettings(const TChartSettings& settings);
  TChartSettings Settings() const;

 private:
  TColorBox* cbBackground = nullptr;
  TColorBox* cbSeries = nullptr;
  TColorBox* cbTrand = nullptr;
  TColorBox* cbAxis = nullptr;
  QSpinBox* udSerWidth = nullptr;
};
