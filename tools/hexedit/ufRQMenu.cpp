#include "tools/hexedit/ufRQMenu.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "platform/win32/Exceptions.h"
#include "tools/hexedit/uRQShared.h"

namespace {

constexpr int kMargin = 8;

}  // namespace

TfrmRQMenu::TfrmRQMenu() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmRQMenu"));
  rgMenu = new QGroupBox(this);
  rgMenu->setObjectName(QStringLiteral("rgMenu"));
  FChoices = new QButtonGroup(this);
  // The buttons are placed by hand, anchored to the bottom right.
  const TDialogButtons buttons =
      MakeOkCancel(*this, QString::fromStdU16String(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  setFixedSize(kClientWidth, kClientHeight);
}

void TfrmRQMenu::SetItems(const OleVariant& items, int columns) {
  if (columns == 0) throw Exception("Division by zero");
  if (columns < 0) throw Exception("A menu cannot have " + std::to_string(columns) + " columns");
  const LONG low = items.ArrayLowBound();
  const LONG high = items.ArrayHighBound();
  const int count = static_cast<int>(high - low + 1);
  const int rows = (count + columns - 1) / columns;
  auto* grid = new QGridLayout(rgMenu);
  for (int i = 0; i < count; ++i) {
    auto* choice =
        new QRadioButton(QString::fromStdU16String(items.ArrayGet(low + i).ToWide()), rgMenu);
    choice->setObjectName(QStringLiteral("rbItem%1").arg(i));
    FChoices->addButton(choice, i);
    grid->addWidget(choice, rows ? i % rows : 0,
                    rows ? i / rows : 0);  // columns fill top to bottom
  }
  for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
  // Rows beyond the first widen the form by a step each; a column count above the items shrinks it.
  const int grow = (count / columns - 1) * kRowStep;
  setFixedSize(kClientWidth, kClientHeight + grow);
}

void TfrmRQMenu::resizeEvent(QResizeEvent* event) {
  TAncCommonWForm::resizeEvent(event);
  const int buttonsTop = height() - kMargin - kPickerButtonHeight;
  rgMenu->setGeometry(kMargin, kMargin, width() - 2 * kMargin, height() - kClientHeight + 52);
  btCancel->setGeometry(width() - kMargin - kPickerButtonWidth, buttonsTop, kPickerButtonWidth,
                        kPickerButtonHeight);
  btOk->setGeometry(width() - kMargin - 2 * kPickerButtonWidth - 6, buttonsTop, kPickerButtonWidth,
                    kPickerButtonHeight);
}

bool TfrmRQMenu::Execute(const std::u16string& caption, const std::u16string& groupCaption,
                         const OleVariant& items, int columns, std::int32_t& index) {
  TfrmRQMenu form;
  form.SetItems(items, columns);
  form.setWindowTitle(QString::fromStdU16String(caption));
  form.rgMenu->setTitle(QString::fromStdU16String(groupCaption));
  if (QAbstractButton* selected = form.FChoices->button(index)) selected->setChecked(true);
  if (form.exec() != QDialog::Accepted) return false;
  index = form.FChoices->checkedId();
  return true;
}
