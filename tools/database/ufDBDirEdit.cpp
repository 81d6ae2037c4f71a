/*
 * Edits a folder's name in a small dialog that also shows the folder's key and last modification
 * date as read-only fields. Execute fills the fields and runs the dialog. accept checks the name
 * with DBFolderNameError and then hands it to the optional store callback. Only when both succeed
 * does the dialog close and Execute copy the edited name back to the caller.
 */
#include "tools/database/ufDBDirEdit.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/ssDialogButtons.h"
#include "common/ssDlgExtW.h"
#include "common/ssQtText.h"
#include "common/uCommonLang.h"
#include "tools/database/uDBFailures.h"
#include "tools/database/uDBNames.h"

namespace {

QLineEdit* NewEdit(QWidget& parent, const char* name, bool readOnly) {
  auto* edit = new QLineEdit(&parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(readOnly);
  // Each edit is at least 40 digit characters wide.
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);
  return edit;
}

}  // namespace

TfrmDBDirEdit::TfrmDBDirEdit() : TAncCommonWForm(MainForm()) {
  setObjectName(QStringLiteral("frmDBDirEdit"));
  edFolderKey = NewEdit(*this, "edFolderKey", true);
  edName = NewEdit(*this, "edName", false);
  edDate = NewEdit(*this, "edDate", true);
  const TDialogButtons buttons = AddOkCancel(*this, Q(lngCancel()), QStringLiteral("Ok"));
  btOk = buttons.Ok;
  btCancel = buttons.Cancel;
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Folder ID"), edFolderKey);
  fields->addRow(Q(lngFolderName()), edName);
  fields->addRow(Q(lngLastModificationDate()), edDate);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons.Row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A name rejected by DBFolderNameError, or a failure thrown by the store callback, keeps the
// dialog open with focus on the name. With no callback set, only the check runs.
void TfrmDBDirEdit::accept() {
  const std::u16string name = edName->text().toStdU16String();
  if (const std::u16string error = DBFolderNameError(name); !error.empty()) {
    MessageDlgW(error, mtError, MsgDlgBtn(mbOK), mbOK);
    edName->setFocus();
    return;
  }
  try {
    if (FStore) FStore(name);
  } catch (const std::exception& error) {
    ShowDBFailure(error);
    edName->setFocus();
    return;
  }
  TAncCommonWForm::accept();
}

bool TfrmDBDirEdit::Execute(const std::u16string& caption, const std::u16string& folderKey,
                            std::u16string& name, const std::u16string& lastModified,
                            const TStore& store) {
  TfrmDBDirEdit form;
  form.FStore = store;
  form.setWindowTitle(Q(caption));
  form.edFolderKey->setText(Q(folderKey));
  form.edName->setText(Q(name));
  form.edDate->setText(Q(lastModified));
  // Focus is requested before exec, so the name field is focused when the dialog opens.
  form.edName->setFocus();
  // On Cancel, name keeps the caller's value.
  if (form.exec() != QDialog::Accepted) return false;
  name = form.edName->text().toStdU16String();
  return true;
}
