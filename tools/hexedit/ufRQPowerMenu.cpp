#include "tools/hexedit/ufRQPowerMenu.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tools/hexedit/uRQShared.h"
#include "typelibs/CollectionLib.h"

namespace {

std::vector<std::u16string> TextsOf(const OleVariant& array) {
  std::vector<std::u16string> texts;
  for (LONG i = array.ArrayLowBound(), high = array.ArrayHighBound(); i <= high; ++i)
    texts.push_back(array.ArrayGet(i).ToWide());
  return texts;
}

OleVariant IntegerArray(const std::vector<int>& values) {
  OleVariant array = OleVariant::AdoptArray(
      SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i)
    array.ArrayPut(static_cast<LONG>(i), OleVariant(values[i]));
  return array;
}

}  // namespace

std::vector<int> TMenuColumn::Ticked() const {
  std::vector<int> ticked;
  for (int row = 0; row < List->count(); ++row)
    if (List->item(row)->checkState() == Qt::Checked) ticked.push_back(row);
  return ticked;
}

TMenuColumn& TMenuColumnSet::Add(QWidget& dialog, const std::u16string& title,
                                 const std::vector<std::u16string>& entries) {
  const int index = Count();
  auto* label = new QLabel(QString::fromStdU16String(title), &dialog);
  label->setObjectName(QStringLiteral("lbColumn%1").arg(index));
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("clbColumn%1").arg(index));
  for (const std::u16string& entry : entries) {
    auto* item = new QListWidgetItem(QString::fromStdU16String(entry), list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  FColumns.push_back({label, list});
  return FColumns.back();
}

void TMenuColumnSet::Arrange(int& rows, int& rowHeight) const {
  rows = 0;
  for (const TMenuColumn& column : FColumns) rows = std::max(rows, column.List->count());
  rows = std::min(rows, kMaxRows);
  QListWidget& first = *FColumns.front().List;
  rowHeight = first.count() > 0 ? first.sizeHintForRow(0) : first.fontMetrics().height() + 2;
  const int width = FColumns.size() == 1 ? 200 : 150;
  int left = kGap;
  for (const TMenuColumn& column : FColumns) {
    column.List->setGeometry(left, kListTop, width, rows * rowHeight + 4);
    column.Title->setGeometry(left, kTitleTop, width, kListTop - kTitleTop);
    left += width + kGap;
  }
}

int TMenuColumnSet::Right() const {
  const QRect last = FColumns.back().List->geometry();
  return last.x() + last.width();
}

TfrmRQPowerMenu::TfrmRQPowerMenu() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmRQPowerMenu"));
  chbSummaryOnly = new QCheckBox(QString::fromStdU16String(lngSummaryOnly()), this);
  chbSummaryOnly->setObjectName(QStringLiteral("chbSummaryOnly"));
  const TDialogButtons buttons =
      MakeOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
}

void TfrmRQPowerMenu::Arrange() {
  constexpr int gap = TMenuColumnSet::kGap;
  int rows = 0, rowHeight = 0, width = 2 * kPickerButtonWidth + 3 * gap;
  if (FColumns.Count() > 0) {
    FColumns.Arrange(rows, rowHeight);
    width = std::max(width, FColumns.Right() + gap);
  }
  const int checkHeight = chbSummaryOnly->sizeHint().height();
  chbSummaryOnly->setGeometry(gap, rows * rowHeight + 34, width - 2 * gap, checkHeight);
  const int buttonsTop = rows * rowHeight + checkHeight + 40;
  btCancel->setGeometry(width - gap - kPickerButtonWidth, buttonsTop, kPickerButtonWidth,
                        kPickerButtonHeight);
  btOk->setGeometry(width - 2 * (gap + kPickerButtonWidth), buttonsTop, kPickerButtonWidth,
                    kPickerButtonHeight);
  setFixedSize(width, buttonsTop + kPickerButtonHeight + gap);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

bool TfrmRQPowerMenu::Execute(const std::u16string& caption, IVBCollection* items,
                              IVBCollection* results, bool& summaryOnly) {
  if (!items || !results) throw Exception("The menu has no items or no results collection");
  TfrmRQPowerMenu form;
  form.setWindowTitle(QString::fromStdU16String(caption));
  const LONG resultCount = CountOf(*results);
  for (LONG i = 0, count = CountOf(*items); i < count; ++i) {
    const OleVariant item = ItemOf(*items, i);
    const LONG low = item.ArrayLowBound();
    const TMenuColumn& column =
        form.FColumns.Add(form, item.ArrayGet(low).ToWide(), TextsOf(item.ArrayGet(low + 1)));
    if (i >= resultCount) continue;
    const OleVariant ticks = ItemOf(*results, i);
    if (!ticks.IsArray()) continue;
    for (LONG t = ticks.ArrayLowBound(), high = ticks.ArrayHighBound(); t <= high; ++t)
      if (QListWidgetItem* ticked = column.List->item(ticks.ArrayGet(t).ToInt()))
        ticked->setCheckState(Qt::Checked);
  }
  form.Arrange();
  form.chbSummaryOnly->setChecked(summaryOnly);
  if (form.exec() != QDialog::Accepted) return false;
  summaryOnly = form.chbSummaryOnly->isChecked();
  OleCheck(results->Clear());
  for (int i = 0; i < form.FColumns.Count(); ++i)
    OleCheck(results->Add(IntegerArray(form.FColumns[i].Ticked())));
  return true;
}
