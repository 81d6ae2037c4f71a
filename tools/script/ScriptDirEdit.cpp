#include "tools/script/ScriptDirEdit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tools/script/ScriptCommand.h"

TScriptDirEditForm::TScriptDirEditForm(const std::string& caption, const std::string& name, QWidget* owner)
    : TAncCommonForm(owner) {
  setWindowTitle(QString::fromStdString(caption));
  edName = new QLineEdit(QString::fromStdString(name), this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMinimumWidth(260);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btOk"));
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Script folder name"), this));
  layout->addWidget(edName);
  layout->addWidget(buttons);
}

void TScriptDirEditForm::accept() {
  if (NameGiven(*edName, "Enter a name for the folder.")) TAncCommonForm::accept();
}

bool EditFolderName(const std::string& caption, std::string& name) {
  TScriptDirEditForm form(caption, name, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  name = form.edName->text().toStdString();
  return true;
}
