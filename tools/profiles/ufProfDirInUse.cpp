#include "tools/profiles/ufProfDirInUse.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/profiles/uProfileForms.h"

namespace {

QLabel* Label(QWidget* parent, const char* name, const std::u16string& text) {
  auto* label = new QLabel(Q(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QLineEdit* Field(QWidget* parent, const char* name, const QString& text) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(true);
  SetFieldColor(edit, false);
  return edit;
}

}  // namespace

TfrmProfDirInUse::TfrmProfDirInUse(const std::u16string& newName, const THDDProfile& existing,
                                   int choice)
    : TAncCommonForm(MainForm()) {
  setObjectName(QStringLiteral("frmProfDirInUse"));
  setWindowTitle(QStringLiteral("Внимание!"));
  auto* fields = new QGridLayout;
  fields->addWidget(Label(this, "lbDesk0", lngByCreatingProfile1()), 0, 0);
  fields->addWidget(Field(this, "edNewProfile", Q(newName)), 0, 1);
  fields->addWidget(Label(this, "lbDesk1", lngSelectedFolder()), 1, 0);
  fields->addWidget(Field(this, "edDir", QString::fromStdString(existing.Directory())), 1, 1);
  fields->addWidget(Label(this, "lbDesk2", lngIsAlreadyInUseInProfile2()), 2, 0);
  fields->addWidget(Field(this, "edProfileExists", Q(existing.Name)), 2, 1);
  fields->setColumnStretch(1, 1);
  rbSelExists = new QRadioButton(Q(lngUseProfile2()), this);
  rbSelExists->setObjectName(QStringLiteral("rbSelExists"));
  rbRenameExists = new QRadioButton(Q(lngRenameProfile2InTo1Recomended()), this);
  rbRenameExists->setObjectName(QStringLiteral("rbRenameExists"));
  (choice == dcUseExisting ? rbSelExists : rbRenameExists)->setChecked(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addSpacing(6);
  layout->addWidget(Label(this, "lbDesk3", lngBecauseTwoProfilesCantHaveTheSaveFolder()));
  layout->addWidget(rbSelExists);
  layout->addWidget(rbRenameExists);
  layout->addLayout(AddOkCancel(*this, Q(lngCancel())).Row);
  setMinimumWidth(560);
}

int TfrmProfDirInUse::Choice() const {
  return rbSelExists->isChecked() ? dcUseExisting : dcRenameExisting;
}

bool ExecuteProfDirInUse(const std::u16string& newName, const THDDProfile& existing, int& choice) {
  TfrmProfDirInUse form(newName, existing, choice);
  if (form.exec() != QDialog::Accepted) return false;
  choice = form.Choice();
  return true;
}
