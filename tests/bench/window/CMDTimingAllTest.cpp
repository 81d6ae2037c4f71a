/*
 * Checks storing timing pairs in the settings store and the timing dialog. LoadTiming keeps the
 * given pair unless the stored values are usable, and SaveTiming writes both names of a section.
 * The dialog mends out-of-order pairs, shifts the slow edit by as much as the good edit moves,
 * keeps slow at or above good, and writes the stores only on Ok with save-as-default.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "bench/options/uPrefstoreValues.h"
#include "bench/window/ufCMDTimingAll.h"
#include "common/ColorBox.h"
#include "tests/bench/window/BenchWindowTestEnvironment.h"

namespace {

constexpr char16_t kVerify[] = u"Timing\\Verify";

// A missing control is reported under its name as a failure, and null is still returned.
template <class Control>
Control* Find(QWidget& form, const char* name) {
  auto* control = form.findChild<Control*>(QString::fromLatin1(name));
  EXPECT_TRUE(control) << name;
  return control;
}

std::function<bool()> Show(IPrefstoreObject* store, TTestParams& params) {
  return [store, &params] { return TfrmCMDTimingAll::ExecuteTimingDialog({}, store, params); };
}

// Reads with a default of -1, so -1 means the value was never written.
int Stored(IPrefstoreObject* store, const char16_t* section, const char16_t* name) {
  return ReadPrefValue(store, section, name, OleVariant(-1)).ToInt();
}

TEST(LoadTiming, KeepsThePairWhenNothingOrAnUnusablePairIsStored) {
  struct Case {
    const char* what;
    std::int32_t good, slow;  // -2 leaves the value unwritten
    TBlockTiming expected;
  };
  // A good value alone is taken, with slow kept at 20. Good above slow, or a negative good, leaves
  // the whole pair at {5, 20}.
  const Case cases[] = {
      {"nothing stored", -2, -2, {5, 20}}, {"both stored", 7, 40, {7, 40}},
      {"good alone", 12, -2, {12, 20}},    {"good above slow", 50, 30, {5, 20}},
      {"negative", -1, 30, {5, 20}},
  };
  for (const auto& c : cases) {
    auto store = FreshSettingsStore();
    if (c.good != -2) WritePrefValue(store.Get(), kVerify, u"TmGood", OleVariant(c.good));
    if (c.slow != -2) WritePrefValue(store.Get(), kVerify, u"TmSlow", OleVariant(c.slow));
    TBlockTiming pair{5, 20};
    LoadTiming(store.Get(), kVerify, pair);
    EXPECT_EQ(pair.Good, c.expected.Good) << c.what;
    EXPECT_EQ(pair.Slow, c.expected.Slow) << c.what;
  }
}

TEST(SaveTiming, WritesBothNamesOfTheSection) {
  auto store = FreshSettingsStore();
  SaveTiming(store.Get(), u"Timing\\Read", {15, 45});
  TBlockTiming pair{0, 0};
  LoadTiming(store.Get(), u"Timing\\Read", pair);
  EXPECT_EQ(pair.Good, 15);
  EXPECT_EQ(pair.Slow, 45);
}

TEST(TimingDialog, ShowsThePairsAndMovesTheSlowThresholdWithTheGoodOne) {
  TExpressSettings look;
  look.ClSlow = 0x00FF00;
  TfrmCMDTimingAll form(look);
  TTestParams params;
  params.ReadTiming = {40, 10};  // out of order: shown mended
  form.SetTimings(params);

  EXPECT_EQ(form.windowTitle(), "Timing map parameters");
  EXPECT_EQ(Find<QLabel>(form, "pnSlow")->palette().color(QPalette::Window), QColor(0, 255, 0));
  EXPECT_EQ(Find<QSpinBox>(form, "seGoodVerify")->value(), 5);
  EXPECT_EQ(Find<QSpinBox>(form, "seSlowVerify")->value(), 20);
  EXPECT_EQ(Find<QSpinBox>(form, "seDownWrite")->value(), 30);
  // {40, 10} comes back as slow 40: slow is raised to good.
  EXPECT_EQ(Find<QSpinBox>(form, "seSlowRead")->value(), 40);

  auto* good = Find<QSpinBox>(form, "seGoodWrite");
  auto* slow = Find<QSpinBox>(form, "seSlowWrite");
  auto* down = Find<QSpinBox>(form, "seDownWrite");
  // Good moves from 10 to 25 and slow from 30 to 45. Down follows slow.
  good->setValue(25);  // +15
  EXPECT_EQ(slow->value(), 45);
  good->setValue(5);  // -20
  EXPECT_EQ(slow->value(), 25);
  slow->setValue(60);
  EXPECT_EQ(down->value(), 60);
  slow->setValue(1);  // never below good
  EXPECT_EQ(slow->value(), 5);
  slow->setValue(600);
  // Good going from 5 to 990 is +985, which would take slow from 600 to 1585, but it stops at
  // 1000.
  good->setValue(990);  // the move stops at the edit's top
  EXPECT_EQ(slow->value(), 1000);
  EXPECT_EQ(down->value(), 1000);
  SaveScreenshot(form, "TimingMapParameters");

  // Reads the edits back, including the mended read pair {40, 40}.
  form.GetTimings(params);
  EXPECT_EQ(params.WriteTiming.Good, 990);
  EXPECT_EQ(params.WriteTiming.Slow, 1000);
  EXPECT_EQ(params.ReadTiming.Good, 40);
  EXPECT_EQ(params.ReadTiming.Slow, 40);
}

TEST(TimingDialog, OkWithSaveAsDefaultStoresTheRecordAndAllThreeSections) {
  auto store = FreshSettingsStore();
  TTestParams params;
  // Good moves from 5 to 8, so slow moves from 20 to 23. The read and write sections are stored
  // with their defaults, slow 30 and good 10.
  EXPECT_TRUE(WhileModal(Show(store.Get(), params), [](QDialog& form) {
    EXPECT_TRUE(Find<QPushButton>(form, "btOk")->isDefault());
    Find<QSpinBox>(form, "seGoodVerify")->setValue(8);
    Find<QCheckBox>(form, "chbSaveAsDefault")->setChecked(true);
    Find<QPushButton>(form, "btOk")->click();
  }));
  EXPECT_EQ(params.VerifyTiming.Good, 8);
  EXPECT_EQ(params.VerifyTiming.Slow, 23);
  EXPECT_EQ(Stored(store.Get(), kVerify, u"TmGood"), 8);
  EXPECT_EQ(Stored(store.Get(), kVerify, u"TmSlow"), 23);
  EXPECT_EQ(Stored(store.Get(), u"Timing\\Read", u"TmSlow"), 30);
  EXPECT_EQ(Stored(store.Get(), u"Timing\\Write", u"TmGood"), 10);
}

TEST(TimingDialog, OkWithoutSaveAsDefaultOrCancelWritesNoSettings) {
  struct Case {
    const char* button;
    bool confirmed;
    std::int32_t verifyGood;
  };
  // Ok returns true and updates params to 9 but stores nothing. Cancel returns false and leaves
  // params at the default 5.
  for (const Case c : {Case{"btOk", true, 9}, Case{"btCancel", false, 5}}) {
    auto store = FreshSettingsStore();
    TTestParams params;
    EXPECT_EQ(WhileModal(Show(store.Get(), params),
                         [&](QDialog& form) {
                           Find<QSpinBox>(form, "seGoodVerify")->setValue(9);
                           Find<QPushButton>(form, c.button)->click();
                         }),
              c.confirmed)
        << c.button;
    EXPECT_EQ(params.VerifyTiming.Good, c.verifyGood) << c.button;
    EXPECT_EQ(Stored(store.Get(), kVerify, u"TmGood"), -1) << c.button;
  }
}

}  // namespace
