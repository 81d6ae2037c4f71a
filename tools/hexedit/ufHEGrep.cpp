#include "tools/hexedit/ufHEGrep.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <set>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "tools/hexedit/uHexEditorTexts.h"

TfrmHEGrep::TfrmHEGrep() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmHEGrep"));
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  edExpression = new QLineEdit(this);
  edExpression->setObjectName(QStringLiteral("edExpression"));
  cbCategory = new QComboBox(this);
  cbCategory->setObjectName(QStringLiteral("cbCategory"));
  cbCategory->setEditable(true);
  auto* form = new QFormLayout;
  form->addRow(Q(hetName45162()), edName);
  form->addRow(Q(hetExpression45163()), edExpression);
  form->addRow(Q(hetCategory45164()), cbCategory);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(AddOkCancel(*this, Q(hetCancel())).Row);
  setMinimumWidth(420);
}

bool TfrmHEGrep::Execute(const QString& caption, TGrepRefItem& item, const TGrepRef& list) {
  TfrmHEGrep form;
  form.setWindowTitle(caption);
  std::set<std::string> categories;
  for (const TGrepRefItem& other : list)
    if (!other.Category.empty()) categories.insert(other.Category);
  for (const std::string& category : categories)
    form.cbCategory->addItem(QString::fromStdString(category));
  form.edName->setText(QString::fromStdString(item.Name));
  form.edExpression->setText(QString::fromStdString(item.Expression));
  form.cbCategory->setCurrentText(QString::fromStdString(item.Category));
  if (form.exec() != QDialog::Accepted) return false;
  item.Name = form.edName->text().toStdString();
  item.Expression = form.edExpression->text().toStdString();
  item.Category = form.cbCategory->currentText().toStdString();
  return true;
}
