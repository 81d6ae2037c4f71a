#include "bench/window/ufCMDTimingAll.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "bench/window/uPrefstoreValues.h"
#include "common/ColorBox.h"

namespace {

constexpr int kMaxMilliseconds = 1000;

struct TTimingOperation {
  const char* caption;
  const char* name;
  const char16_t* section;
  TBlockTiming TTestParams::*pair;
};
constexpr std::array<TTimingOperation, 3> kOperations{{
    {"Verifying", "Verify", u"Timing\\Verify", &TTestParams::VerifyTiming},
    {"Reading", "Read", u"Timing\\Read", &TTestParams::ReadTiming},
    {"Writing", "Write", u"Timing\\Write", &TTestParams::WriteTiming},
}};

std::int32_t ReadMilliseconds(IPrefstoreObject* store, std::u16string_view section,
                              std::u16string_view name, std::int32_t current) {
  return ReadPrefValue(store, section, name, OleVariant(current)).ToInt();
}

QSpinBox* NewMillisecondsEdit(QWidget* owner, const QString& name) {
  auto* edit = new QSpinBox(owner);
  edit->setObjectName(name);
  edit->setRange(0, kMaxMilliseconds);
  return edit;
}

QLabel* NewColorPanel(QWidget* owner, const char* name, TColor color) {
  auto* panel = new QLabel(owner);
  panel->setObjectName(name);
  panel->setFixedHeight(12);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, ColorFromTColor(color));
  panel->setPalette(palette);
  return panel;
}

}  // namespace

void LoadTiming(IPrefstoreObject* store, std::u16string_view section, TBlockTiming& pair) {
  const std::int32_t good = ReadMilliseconds(store, section, u"TmGood", pair.Good);
  const std::int32_t slow = ReadMilliseconds(store, section, u"TmSlow", pair.Slow);
  if (good < 0 || slow < good) return;
  pair = {good, slow};
}

void SaveTiming(IPrefstoreObject* store, std::u16string_view section, const TBlockTiming& pair) {
  WritePrefValue(store, section, u"TmGood", OleVariant(pair.Good));
  WritePrefValue(store, section, u"TmSlow", OleVariant(pair.Slow));
}

TfrmCMDTimingAll::TfrmCMDTimingAll(const TExpressSettings& look, QWidget* owner)
    : QDialog(owner) {
  setObjectName("frmCMDTimingAll");
  setWindowTitle("Timing map parameters");

  auto* grid = new QGridLayout;
  const char* const columns[] = {"Good (up to)", "With delay (up to)", "With slowing down (over)"};
  for (int column = 0; column < 3; ++column)
    grid->addWidget(new QLabel(columns[column], this), 0, column + 1);
  grid->addWidget(NewColorPanel(this, "pnGood", look.ClGood), 1, 1);
  grid->addWidget(NewColorPanel(this, "pnSlow", look.ClSlow), 1, 2);
  grid->addWidget(NewColorPanel(this, "pnDown", look.ClDown), 1, 3);
  for (std::size_t index = 0; index < kOperations.size(); ++index) {
    const QString name = kOperations[index].name;
    const int line = static_cast<int>(index) + 2;
    TTimingRow& row = FRows[index];
    row.good = NewMillisecondsEdit(this, "seGood" + name);
    row.slow = NewMillisecondsEdit(this, "seSlow" + name);
    // Over the slow threshold a block counts as slowing down: the column mirrors the second.
    row.down = NewMillisecondsEdit(this, "seDown" + name);
    row.down->setReadOnly(true);
    row.down->setButtonSymbols(QAbstractSpinBox::NoButtons);
    grid->addWidget(new QLabel(kOperations[index].caption, this), line, 0);
    grid->addWidget(row.good, line, 1);
    grid->addWidget(row.slow, line, 2);
    grid->addWidget(row.down, line, 3);
    connect(row.good, &QSpinBox::valueChanged, this,
            [this, &row](int good) { GoodChanged(row, good); });
    connect(row.slow, &QSpinBox::valueChanged, row.down, &QSpinBox::setValue);
  }

  FSaveAsDefault = new QCheckBox("Save as default", this);
  FSaveAsDefault->setObjectName("chbSaveAsDefault");
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("btOk");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btCancel");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FSaveAsDefault);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

bool TfrmCMDTimingAll::ExecuteTimingDialog(const TExpressSettings& look, IPrefstoreObject* store,
                                           TTestParams& params, QWidget* owner) {
  TfrmCMDTimingAll form(look, owner);
  form.SetTimings(params);
  if (form.exec() != QDialog::Accepted) return false;
  form.GetTimings(params);
  if (form.SaveAsDefault() && store)
    for (const auto& operation : kOperations)
      SaveTiming(store, operation.section, params.*operation.pair);
  return true;
}

void TfrmCMDTimingAll::SetTimings(const TTestParams& params) {
  for (std::size_t index = 0; index < kOperations.size(); ++index)
    ShowPair(FRows[index], params.*kOperations[index].pair);
}

void TfrmCMDTimingAll::GetTimings(TTestParams& params) const {
  for (std::size_t index = 0; index < kOperations.size(); ++index)
    params.*kOperations[index].pair = {FRows[index].good->value(), FRows[index].slow->value()};
}

bool TfrmCMDTimingAll::SaveAsDefault() const { return FSaveAsDefault->isChecked(); }

void TfrmCMDTimingAll::ShowPair(TTimingRow& row, const TBlockTiming& pair) {
  const QSignalBlocker blockGood(row.good);
  row.good->setValue(pair.Good);
  row.lastGood = row.good->value();
  // The slow edit never goes below the good one, so a pair out of order is shown mended.
  row.slow->setMinimum(row.lastGood);
  row.slow->setValue(pair.Slow);
  row.down->setValue(row.slow->value());
}

void TfrmCMDTimingAll::GoodChanged(TTimingRow& row, int good) {
  const int moved = row.slow->value() + (good - row.lastGood);
  row.lastGood = good;
  row.slow->setMinimum(good);
  row.slow->setValue(moved);
}
