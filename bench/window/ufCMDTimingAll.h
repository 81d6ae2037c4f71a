// TfrmCMDTimingAll: the "Timing map parameters" dialog over the block-time thresholds of
// verify, read and write, and the loading and saving of one threshold pair in the settings.
#pragma once

#include <QDialog>
#include <array>
#include <string_view>

#include "bench/engine/TestParams.h"
#include "bench/window/uMainSettings.h"
#include "typelibs/Prefstore.h"

class QCheckBox;
class QSpinBox;

// Reads "TmGood" and "TmSlow" of `section`, each defaulting to the pair's current value. A
// stored pair that is negative or out of order (good above slow) would misclass every block,
// so it leaves the pair as it was; so does a value that cannot be read, which raises.
void LoadTiming(IPrefstoreObject* store, std::u16string_view section, TBlockTiming& pair);
void SaveTiming(IPrefstoreObject* store, std::u16string_view section, const TBlockTiming& pair);

class TfrmCMDTimingAll : public QDialog {
 public:
  explicit TfrmCMDTimingAll(const TExpressSettings& look, QWidget* owner = nullptr);

  // Shows the dialog on the record's thresholds. On OK stores the three pairs into the record
  // and, with "Save as default", writes them to the settings when there are any; returns
  // whether OK was pressed.
  static bool ExecuteTimingDialog(const TExpressSettings& look, IPrefstoreObject* store,
                                  TTestParams& params, QWidget* owner = nullptr);

  void SetTimings(const TTestParams& params);
  void GetTimings(TTestParams& params) const;
  bool SaveAsDefault() const;

 private:
  // One operation's edits: good (up to), with delay (up to) and its mirror, slowing down (over).
  struct TTimingRow {
    QSpinBox* good;
    QSpinBox* slow;
    QSpinBox* down;
    int lastGood;
  };

  void GoodChanged(TTimingRow& row, int good);
  void ShowPair(TTimingRow& row, const TBlockTiming& pair);

  std::array<TTimingRow, 3> FRows{};
  QCheckBox* FSaveAsDefault;
};
