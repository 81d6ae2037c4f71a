#include "bench/window/ufCMDTimingAll.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "bench/options/uPrefstoreValues.h"
#include "common/ColorBox.h"
#include "common/ssDialogButtons.h"

namespace {

constexpr int kMaxMilliseconds = 1000;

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
  edit->setSuffix(" ms");  // a block's time: the unit is not obvious
  return edit;
}

}  // namespace

const std::array<TTimingOperation, 3>& TimingOperations() { return kOperations; }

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

TTimingEditRow::TTimingEditRow(QWidget* owner, const QString& suffix)
    : QObject(owner),
      Good(NewMillisecondsEdit(owner, "seGood" + suffix)),
      Slow(NewMillisecondsEdit(owner, "seSlow" + suffix)),
      // Over the slow threshold a block counts as slowing down: the edit mirrors the second.
      Down(NewMillisecondsEdit(owner, "seDown" + suffix)) {
  Down->setReadOnly(true);
  Down->setButtonSymbols(QAbstractSpinBox::NoButtons);
  connect(Good, &QSpinBox::valueChanged, this, &TTimingEditRow::GoodChanged);
  connect(Slow, &QSpinBox::valueChanged, Down, &QSpinBox::setValue);
}

void TTimingEditRow::Show(const TBlockTiming& pair) {
  const QSignalBlocker blockGood(Good);
  Good->setValue(pair.Good);
  FLastGood = Good->value();
  // The slow edit never goes below the good one, so a pair out of order is shown mended.
  Slow->setMinimum(FLastGood);
  Slow->setValue(pair.Slow);
  Down->setValue(Slow->value());
}

TBlockTiming TTimingEditRow::Pair() const { return {Good->value(), Slow->value()}; }

void TTimingEditRow::GoodChanged(int good) {
  const int moved = Slow->value() + (good - FLastGood);
  FLastGood = good;
  Slow->setMinimum(good);
  Slow->setValue(moved);
}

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

TfrmCMDTimingAll::TfrmCMDTimingAll(const TExpressSettings& look, QWidget* owner) : QDialog(owner) {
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
    const int line = static_cast<int>(index) + 2;
    TTimingEditRow* row = FRows[index] = new TTimingEditRow(this, kOperations[index].name);
    grid->addWidget(new QLabel(kOperations[index].caption, this), line, 0);
    grid->addWidget(row->Good, line, 1);
    grid->addWidget(row->Slow, line, 2);
    grid->addWidget(row->Down, line, 3);
  }

  FSaveAsDefault = new QCheckBox("Save as default", this);
  FSaveAsDefault->setObjectName("chbSaveAsDefault");
  QHBoxLayout* buttons = AddOkCancel(*this, "Cancel", "Ok").Row;
  buttons->insertWidget(0, FSaveAsDefault);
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
    FRows[index]->Show(params.*kOperations[index].pair);
}

void TfrmCMDTimingAll::GetTimings(TTestParams& params) const {
  for (std::size_t index = 0; index < kOperations.size(); ++index)
    params.*kOperations[index].pair = FRows[index]->Pair();
}

bool TfrmCMDTimingAll::SaveAsDefault() const { return FSaveAsDefault->isChecked(); }
