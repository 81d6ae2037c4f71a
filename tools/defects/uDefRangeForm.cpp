#include "tools/defects/uDefRangeForm.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/uCommonLang.h"
#include "tools/defects/uDefNumberEdit.h"

TDefRangeFields BuildRangeForm(QDialog& form, const QString& caption, const char* firstLabel,
                               const QString& firstText, const char* firstEdit,
                               const char* lastLabel, const QString& lastText,
                               const char* lastEdit) {
  form.setWindowTitle(caption);
  const TDefRangeFields fields{new TDefNumberEdit(&form, firstEdit),
                               new TDefNumberEdit(&form, lastEdit)};
  auto* grid = new QGridLayout;
  int column = 0;
  for (const auto& [name, text, edit] : {std::tuple{firstLabel, firstText, fields.First},
                                         std::tuple{lastLabel, lastText, fields.Last}}) {
    auto* label = new QLabel(text, &form);
    label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(edit);
    grid->addWidget(label, 0, column);
    grid->addWidget(edit, 1, column++);
  }
  const TDialogButtons dialogButtons = AddOkCancel(form, QString::fromStdU16String(lngCancel()));
  auto* buttons = dialogButtons.Row;
  auto* layout = new QVBoxLayout(&form);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  return fields;
}
