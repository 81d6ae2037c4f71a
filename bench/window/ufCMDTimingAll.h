// TfrmCMDTimingAll: the "Timing map parameters" dialog over the block-time thresholds of
// verify, read and write, and the loading and saving of one threshold pair in the settings.
#pragma once

#include <QDialog>
#include <QObject>
#include <array>
#include <string_view>

#include "bench/engine/TestParams.h"
#include "bench/options/uMainSettings.h"
#include "typelibs/Prefstore.h"

class QCheckBox;
class QLabel;
class QSpinBox;

// An operation whose blocks are timed: its caption, the settings section of its thresholds and
// its pair in the test record.
struct TTimingOperation {
  const char* caption;
  const char* name;
  const char16_t* section;
  TBlockTiming TTestParams::*pair;
};
// Verifying, Reading, Writing, by the record's Operation.
const std::array<TTimingOperation, 3>& TimingOperations();

// One operation's three edits of 0 to 1000 ms: good (up to), with delay (up to), and slowing
// down (over), which mirrors the second. Moving the good threshold moves the slow one by the
// same amount; the slow one never goes below the good one. Named seGood, seSlow, seDown and
// the suffix; owned by the owner widget.
class TTimingEditRow : public QObject {
 public:
  TTimingEditRow(QWidget* owner, const QString& suffix);

  void Show(const TBlockTiming& pair);
  TBlockTiming Pair() const;

  QSpinBox* Good;
  QSpinBox* Slow;
  QSpinBox* Down;

 private:
  void GoodChanged(int good);
  int FLastGood = 0;
};

// A small panel in a colour of the timing map.
QLabel* NewColorPanel(QWidget* owner, const char* name, TColor color);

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
  std::array<TTimingEditRow*, 3> FRows{};
  QCheckBox* FSaveAsDefault;
};
