/*
 * A modal dialog that asks for a script folder's name: a labelled line edit above the OK/Cancel
 * row. It refuses an empty name through NameGiven. EditFolderName runs it and copies the text back
 * only on OK.
 */
#include "tools/script/ScriptDirEdit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "tools/script/ScriptCommand.h"

TScriptDirEditForm::TScriptDirEditForm(const std::string& caption, const std::string& name,
                                       QWidget* owner)
    : TAncCommonForm(owner) {
  setWindowTitle(QString::fromStdString(caption));
  edName = new QLineEdit(QString::fromStdString(name), this);
  edName->setObjectName(QStringLiteral("edName"));
  edName->setMinimumWidth(260);
  QHBoxLayout* buttons = AddOkCancel(*this, QStringLiteral("Cancel"), QStringLiteral("Ok")).Row;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Script folder name"), this));
  layout->addWidget(edName);
  layout->addLayout(buttons);
}

void TScriptDirEditForm::accept() {
  if (NameGiven(*edName, "Enter a name for the folder.")) TAncCommonForm::accept();
}

// The dialog starts from the current name, so OK without an edit returns the same text and true.
bool EditFolderName(const std::string& caption, std::string& name) {
  TScriptDirEditForm form(caption, name, MainForm());
  if (form.exec() != QDialog::Accepted) return false;
  name = form.edName->text().toStdString();
  return true;
}
